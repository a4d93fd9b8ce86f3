#pragma once
// The host companion of each of the game's map objects: the map, sky and
// water data the native world drawer needs, its fog words, file names, map
// id and ground-light grid. The stage calls these where the game's own code
// would construct, load and destroy a map.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/map_grid.h"
#include "guest/guest_field.h"
#include "guest/memory.h"
#include "hal/gs/texture_set.h"
#include "native/native_model.h"

inline constexpr std::uint32_t kMapObjectSize = 0x70;

namespace map_object {
inline constexpr std::uint32_t kSyncWord = 0x04;     // i32
inline constexpr std::uint32_t kAttrCopy = 0x0c;     // u32 guest copy of the attribute file
inline constexpr std::uint32_t kGridHolder = 0x18;   // u32 grid holder
inline constexpr std::uint32_t kModelLoaded = 0x2c;  // u8
}  // namespace map_object

// A guest copy of a map's attribute file (points, header, records, cells),
// which the map grid is built over.
struct MapAttrFile;

// The game's map object, as the stage and the native map read it.
struct MapObject : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kMapObjectSize;
  // The word the stage hands Map_SyncModelFlag, which does not read it.
  GuestField<std::int32_t> sync_word() const { return At<std::int32_t>(map_object::kSyncWord); }
  // The guest copy of the attribute file the grid is built over (0 none).
  GuestPtrField<MapAttrFile> attr_copy() const { return PtrAt<MapAttrFile>(map_object::kAttrCopy); }
  // The word holding the map's grid.
  GuestPtrField<MapGridCell> grid_holder() const { return PtrAt<MapGridCell>(map_object::kGridHolder); }
  GuestField<std::uint8_t> model_loaded() const { return At<std::uint8_t>(map_object::kModelLoaded); }
};

// The ground light under the map (built by the ground-light grid).
struct GroundLightGrid {
  bool built = false;
  float origin_x = 0, origin_z = 0;
  std::int32_t width = 0, depth = 0;
  std::vector<float> cells;           // up to three layers a cell: height and light
  std::vector<std::uint8_t> layers;   // layer count of each cell
};

struct NativeMap {
  NativeModel model;
  std::int32_t model_loaded = 0;
  std::uint32_t fog_colour = 0x80000000u;
  float fog[4] = {};
  GuestAddr grid_holder = 0;
  std::int32_t reserved[2] = {0, 0};
  std::int32_t map_id = -1;
  std::string model_file, attr_file;
  // The live copy of the attribute file (the map object's +0x0c) and its
  // exact length, which the level editor reads and changes in place.
  GuestAddr attr_data = 0;
  std::uint32_t attr_size = 0;
  NativeModel sky;
  std::uint8_t sky_present = 0;
  float sky_scale = 1.0f;
  float sky_angle = 0.0f;  // degrees
  std::uint8_t sky_half_turn = 0;
  hal::gs::TextureSet water;
  std::uint8_t water_present = 0;
  float water_height = -0.5f;
  std::int32_t water_counter = 0;
  float water_scroll = 0.0f;
  GroundLightGrid ground;

  NativeMap() { model.type = -1; }
};

GuestAddr Map_Ctor(GuestAddr map);
GuestAddr Map_Destroy(GuestAddr map, std::int32_t flag);
// 1 when the step's file was taken: kind 0 sky model, 1 water frames, 2 or
// 6 map model, 3 attribute data.
std::int32_t Map_LoadFile(GuestAddr map, const char* name, std::int32_t kind);
std::int32_t Map_LoadDone(GuestAddr map, std::int32_t unused, std::int32_t kind);
void Map_SyncModelFlag(GuestAddr map, std::int32_t unused);
NativeMap* Map_BuildGridAndActivate(GuestAddr map, GuestAddr attr_data);
void Map_SetSkyScale(float scale, GuestAddr map);
void Map_SetWaterHeight(float height, GuestAddr map);

// Prints "[stub] <text>" the first time a text is given.
void World_StubNote(const char* text);

// The map object's companion, or null.
NativeMap* Map_Find(GuestAddr map);
// The map the world is drawn from, or null; the world pass makes the map it
// draws current.
NativeMap* Map_Current();
void Map_SetCurrent(NativeMap* map);
