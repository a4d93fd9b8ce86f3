/*
 * Keeps a stage's outside map and inside map, and the guest word kGuestInsideWord picks which one
 * is current (only the value 1 means inside). LoadMap replaces one side's map object and records
 * its number, and Stage_Reset*Load sets that side's step to 0. Stage_StepLoading then moves the
 * current side forward one stage per call: sky, look and water, model, attributes, then grid and
 * routes. Before each stage it waits on Map_LoadDone, and it returns 1 once the load is finished.
 * Stage_Init must run first, and Stage_Free destroys both maps, the own cell and the route maps.
 */
#include "game/world/stage.h"

#include <cstring>

#include "files/game_data.h"
#include "game/world/map_grid.h"
#include "game/world/routes.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/light.h"
#include "native/native_map.h"
#include "native/world_draw.h"
#include "native/world_hooks.h"

namespace {

// Any value other than exactly 1, including 0 and 2, counts as outside.
bool Inside() { return Guest_ReadI32(kGuestInsideWord) == 1; }

// Address 0 becomes nullptr, so a missing optional file name can be skipped with a plain null
// test.
const char* Name(GuestAddr at) { return at == 0 ? nullptr : static_cast<const char*>(Guest_Ptr(at)); }

// The inside or outside map word and number.
GuestPtrField<MapObject> MapOf(const Stage& st, bool inside) { return inside ? st.inside_map() : st.outside_map(); }
GuestField<std::int32_t> NumberOf(const Stage& st, bool inside) {
  return inside ? st.inside_number() : st.outside_number();
}
GuestField<std::int32_t> StepOf(const Stage& st, bool inside) { return inside ? st.inside_step() : st.outside_step(); }

// Leaves the side's step field alone. A load only starts stepping after Stage_ResetOutsideLoad or
// Stage_ResetInsideLoad sets that step to 0.
void LoadMap(GuestAddr s, std::int32_t number, bool inside) {
  const Stage st{s};
  GuestPtrField<MapObject> slot = MapOf(st, inside);
  // The old map is destroyed and its slot cleared before the new allocation. If the allocation
  // fails, the slot ends at 0 and does not keep the destroyed address.
  if (const GuestPtr<MapObject> old = slot) {
    Map_Destroy(old.addr(), 1);
    slot = nullptr;
  }
  // The game state keeps the number last loaded on each side.
  if (const GameState game{Guest_ReadU32(kGuestGameStateWord)})
    (inside ? game.current_map() : game.setup_map()) = number;
  // The number is recorded even when the allocation below fails.
  NumberOf(st, inside) = number;
  const GuestAddr block = Guest_Addr(Guest_Alloc(kMapObjectSize));
  // Map_Ctor runs only on a real block, and a failed Guest_Alloc leaves the map 0.
  const GuestAddr map = block != 0 ? Map_Ctor(block) : 0;
  slot = GuestPtr<MapObject>(map);
  if (map == 0) return;
  const GuestAddr data = GameData_Get();
  // Sky scale and water height come from the map info at once, before any file is loaded by the
  // steps.
  Map_SetSkyScale(MapInfo_GetSkyScale(data, number), map);
  Map_SetWaterHeight(MapInfo_GetWaterHeight(data, number), map);
}

}  // namespace

// A step of -1 means nothing is loading. With the inside word at 0, the outside side is current.
// If the 4-byte cell cannot be allocated, own_cell stays 0. Returns the storage so it can be used
// as a constructor result.
GuestAddr Stage_Init(GuestAddr s) {
  const Stage st{s};
  Routes_Init(st.routes());
  st.outside_number() = 0;
  st.inside_number() = 0;
  st.outside_step() = -1;
  st.inside_step() = -1;
  Guest_WriteI32(kGuestInsideWord, 0);
  st.fixed_grid() = 0;
  st.outside_map() = nullptr;
  st.inside_map() = nullptr;
  const GuestAddr cell = Guest_Addr(Guest_Alloc(4));
  if (cell != 0) MapGrid_Clear(cell);
  st.own_cell() = GuestPtr<MapGridCell>(cell);
  return s;
}

// Empties both map slots, the own cell and the route maps. The storage itself is freed only when
// the low 16 bits of flag, read as signed, are positive: 1 frees it, while 0 and 0x8000 (which
// reads as negative) keep it.
void Stage_Free(GuestAddr s, std::int32_t flag) {
  if (s == 0) return;
  const Stage st{s};
  for (GuestPtrField<MapObject> slot : {st.outside_map(), st.inside_map()}) {
    if (const GuestPtr<MapObject> map = slot) Map_Destroy(map.addr(), 1);
    slot = nullptr;
  }
  MapGrid_Free(st.own_cell().get().addr(), 1);
  st.own_cell() = nullptr;
  // The route maps hold graphs and tables on the guest heap: they go too.
  Routes_Clear(st.routes());
  if (static_cast<std::int16_t>(flag & 0xffff) > 0) Guest_Free(Guest_Ptr(s));
}

// The cell itself (the word that holds the grid), not the slot holding it:
// readers of the grid take the cell.
GuestAddr Stage_CurrentGrid(GuestAddr s) {
  const Stage st{s};
  const GuestAddr own = st.own_cell().get().addr();
  // A non-zero fixed_grid overrides every map, even a loaded one.
  if (st.fixed_grid() != 0) return own;
  const GuestPtr<MapObject> outside = st.outside_map(), inside = st.inside_map();
  auto cell = [](GuestPtr<MapObject> map) { return map->grid_holder().get().addr(); };
  // When the inside word is 1 but no inside map exists, the outside map's cell is used. When
  // neither map exists, the stage's own cell is returned.
  if (Inside() && inside) return cell(inside);
  if (outside) return cell(outside);
  if (inside) return cell(inside);
  return own;
}

void Stage_LoadOutsideMap(GuestAddr s, std::int32_t number) { LoadMap(s, number, false); }
void Stage_LoadInsideMap(GuestAddr s, std::int32_t number) { LoadMap(s, number, true); }

// Touches no map: it only sets the number and a step of 0, so the next Stage_StepLoading call
// starts with the sky file.
void Stage_ResetOutsideLoad(GuestAddr s, std::int32_t number) {
  Stage{s}.outside_number() = number;
  Stage{s}.outside_step() = 0;
}

void Stage_ResetInsideLoad(GuestAddr s, std::int32_t number) {
  Stage{s}.inside_number() = number;
  Stage{s}.inside_step() = 0;
}

// Returns 0 while a load is in progress or when the current side has no map. It returns 1 once,
// when the step passes 5, and resets the step to -1. A call with the step already at -1 also
// returns 1 straight away.
std::int32_t Stage_StepLoading(GuestAddr s) {
  const bool inside = Inside();
  const Stage st{s};
  const GuestAddr map = MapOf(st, inside).get().addr();
  if (map == 0) return 0;
  const std::int32_t number = NumberOf(st, inside);
  GuestField<std::int32_t> step_cell = StepOf(st, inside);
  const std::int32_t step = step_cell;
  static constexpr std::int32_t kDoneKind[5] = {-1, 0, 1, 2, 3};
  // Step n waits on done kind n - 1 (step 0 on -1). A 0 answer returns without advancing, so the
  // next call asks again. Steps 5 and -1 skip the wait.
  if (step >= 0 && step <= 4 && Map_LoadDone(map, 0, kDoneKind[step]) == 0) return 0;
  const GuestAddr data = GameData_Get();
  switch (step) {
    case 0:
      if (const char* sky = Name(MapInfo_GetSkyFile(data, number))) Map_LoadFile(map, sky, 0);
      step_cell = 1;
      return 0;
    case 1:
      Stage_ApplyMapLook(s, number);
      if (const char* water = Name(MapInfo_GetWaterFile(data, number))) Map_LoadFile(map, water, 1);
      step_cell = 2;
      return 0;
    case 2: {
      const std::int32_t ok = Map_LoadFile(map, Name(MapInfo_GetModelFile(data, number)), inside ? 6 : 2);
      // A failed model load jumps to step 5, which skips the attribute and grid steps. The next
      // call then finishes the load.
      step_cell = ok ? 3 : 5;
      return 0;
    }
    case 3:
      Map_LoadFile(map, Name(MapInfo_GetAttrFile(data, number)), 3);
      Map_SyncModelFlag(map, MapObject{map}.sync_word());
      step_cell = 4;
      return 0;
    case 4:
      // The grid is built from the map's attribute copy. The route graph is built before the
      // next-hop table.
      Map_BuildGridAndActivate(map, MapObject{map}.attr_copy().get().addr());
      Routes_BuildAreaGraph(s);
      Routes_BuildAreaTable(s);
      step_cell = 5;
      return 0;
    default:
      // Covers step 5, step -1 and any value outside 0..5.
      step_cell = -1;
      return 1;
  }
}

// A clear colour of 0 leaves the fill colour unchanged, and a fog distance of exactly -1 keeps the
// current one. The 16 fog bytes are always copied. The stage argument is unused.
void Stage_ApplyMapLook(GuestAddr /*stage*/, std::int32_t number) {
  const GuestAddr data = GameData_Get();
  if (const std::uint32_t clear = MapInfo_GetClearColour(data, number)) Guest_WriteU32(kGuestFillColour, clear);
  Light_SetFromGame(0, MapInfo_GetLightDirections(data, number), MapInfo_GetLightColors(data, number));
  std::memmove(Guest_Ptr(kGuestFogBlock), Guest_Ptr(MapInfo_GetColor(data, number)), 16);
  const float distance = MapInfo_GetFogDistance(data, number);
  if (distance != -1.0f) Guest_WriteF32(kGuestFogDistance, distance);
}

void Stage_Draw(GuestAddr s, GuestAddr position, GuestAddr camera, GuestAddr view) {
  // Draws only the current side's map, and draws nothing when that side has none.
  if (const GuestAddr map = MapOf(Stage{s}, Inside()).get().addr()) World_Draw(map, position, camera, view);
}
