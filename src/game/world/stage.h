#pragma once
// The Stage: the field's outside map and inside map of the current area, one
// of them current (the inside map while guest word 0x2ee518 is 1), loaded
// step by step over frames through the native map.
#include <cstdint>

#include "game/world/map_grid.h"
#include "game/world/routes.h"
#include "guest/containers.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kStageSize = 128;
inline constexpr GuestAddr kGuestFogDistance = 0x2edd28;

namespace stage {
inline constexpr std::uint32_t kFixedGrid = 0;
inline constexpr std::uint32_t kOutsideNumber = 4;
inline constexpr std::uint32_t kInsideNumber = 8;
inline constexpr std::uint32_t kOutsideStep = 12;
inline constexpr std::uint32_t kInsideStep = 16;
inline constexpr std::uint32_t kOutsideMap = 20;
inline constexpr std::uint32_t kInsideMap = 24;
inline constexpr std::uint32_t kOwnCell = 28;
inline constexpr std::uint32_t kRoutes = 32;  // six GMaps
}  // namespace stage

struct MapObject;

// The Stage's fields.
struct Stage : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kStageSize;
  // Non-zero: the Stage's own cell is the current grid.
  GuestField<std::uint32_t> fixed_grid() const { return At<std::uint32_t>(stage::kFixedGrid); }
  GuestField<std::int32_t> outside_number() const { return At<std::int32_t>(stage::kOutsideNumber); }
  GuestField<std::int32_t> inside_number() const { return At<std::int32_t>(stage::kInsideNumber); }
  // Load steps: 0..5 while loading, -1 loaded.
  GuestField<std::int32_t> outside_step() const { return At<std::int32_t>(stage::kOutsideStep); }
  GuestField<std::int32_t> inside_step() const { return At<std::int32_t>(stage::kInsideStep); }
  // The guest map objects (112 bytes, made by Map_Ctor), 0 none.
  GuestPtrField<MapObject> outside_map() const { return PtrAt<MapObject>(stage::kOutsideMap); }
  GuestPtrField<MapObject> inside_map() const { return PtrAt<MapObject>(stage::kInsideMap); }
  // The Stage's own grid cell, holding no grid.
  GuestPtrField<MapGridCell> own_cell() const { return PtrAt<MapGridCell>(stage::kOwnCell); }
  // The six route GMaps (outside and inside sets), embedded here.
  GuestAddr routes() const { return addr() + stage::kRoutes; }
  // The route graph, the search's work map and the next-hop table of a side
  // (0 outside, 1 inside).
  GuestAddr route_graph(std::uint32_t side) const { return routes() + routes::kGraphs + routes::kSideSize * side; }
  GuestAddr route_work(std::uint32_t side) const { return routes() + routes::kWorks + routes::kSideSize * side; }
  GuestAddr next_hops(std::uint32_t side) const { return routes() + routes::kTables + routes::kSideSize * side; }
};

GuestAddr Stage_Init(GuestAddr storage);
void Stage_Free(GuestAddr stage, std::int32_t flag);
GuestAddr Stage_CurrentGrid(GuestAddr stage);
void Stage_LoadOutsideMap(GuestAddr stage, std::int32_t number);
void Stage_LoadInsideMap(GuestAddr stage, std::int32_t number);
void Stage_ResetOutsideLoad(GuestAddr stage, std::int32_t number);
void Stage_ResetInsideLoad(GuestAddr stage, std::int32_t number);
std::int32_t Stage_StepLoading(GuestAddr stage);
void Stage_ApplyMapLook(GuestAddr stage, std::int32_t number);
void Stage_Draw(GuestAddr stage, GuestAddr position, GuestAddr camera, GuestAddr view);
