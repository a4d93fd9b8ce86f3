#pragma once
// GameData: the game's singleton of its static world description, five tables
// of the archive loaded into guest memory (maps, areas with their exits,
// point sets, keyed point groups, area target points), with the lookups the
// game makes over them. It also reserves the game library's three pools.
#include <cstdint>

#include "guest/containers.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr GuestAddr kGuestGameDataWord = 0x2EE504;
inline constexpr GuestAddr kGuestPoolWords = 0x2EE508;        // three u32
inline constexpr GuestAddr kGuestPoolDescriptors = 0x308C64;  // three, 48 bytes apart
inline constexpr GuestAddr kGuestMapFillWord = 0x2EE514;
// The inside flag: 1 while the player is in an interior, whose map is the
// second side (variant) of the stage's map; 0 outside.
inline constexpr GuestAddr kGuestInsideWord = 0x2EE518;
inline constexpr GuestAddr kGuestIdentityLightColors = 0x308CE0;
inline constexpr GuestAddr kGuestIdentityLightDirections = 0x308D20;
inline constexpr GuestAddr kGuestDefaultMapColor = 0x2D1D30;

inline constexpr std::uint32_t kMapTableAsset = 34;
inline constexpr std::uint32_t kAreaTableAsset = 35;
inline constexpr std::uint32_t kPointSetAsset = 37;
inline constexpr std::uint32_t kPointGroupAsset = 38;
inline constexpr std::uint32_t kAreaTargetAsset = 39;

namespace game_data {
// The record's fields the game reads.
inline constexpr std::uint32_t kDefaultSets = 0;   // u32 table of 12-byte entries
inline constexpr std::uint32_t kMapSets = 4;       // u32 table of 12-byte entries
inline constexpr std::uint32_t kAreaTargets = 8;   // u32 table of 12-byte entries
inline constexpr std::uint32_t kCleared = 12;
inline constexpr std::uint32_t kPointGroups = 16;  // u32 array of GArrays
inline constexpr std::uint32_t kLoaded = 20;
inline constexpr std::uint32_t kAreaCount = 24;    // asset 37's count, then asset 39's
inline constexpr std::uint32_t kMapSetCount = 28;
inline constexpr std::uint32_t kUnused = 32;
inline constexpr std::uint32_t kMaps = 36;         // GList of MapInfo
inline constexpr std::uint32_t kAreas0 = 48;       // GList of area records
inline constexpr std::uint32_t kAreas1 = 60;
inline constexpr std::uint32_t kSize = 72;         // the game's view of the record
// Host-kept words after the game's 72 bytes: each table's own entry count,
// since +24 is shared by two tables and holds only the last one parsed.
inline constexpr std::uint32_t kOwnDefaultSetCount = 72;
inline constexpr std::uint32_t kOwnAreaTargetCount = 76;
inline constexpr std::uint32_t kAllocSize = 80;

// MapInfo, 192 bytes.
inline constexpr std::uint32_t kMapInfoSize = 192;
inline constexpr std::uint32_t kModelFile = 0;
inline constexpr std::uint32_t kAttrFile = 4;
inline constexpr std::uint32_t kSkyFile = 8;
inline constexpr std::uint32_t kWaterFile = 12;
inline constexpr std::uint32_t kWaterHeight = 16;
inline constexpr std::uint32_t kSkyScale = 20;
inline constexpr std::uint32_t kScalar = 24;
inline constexpr std::uint32_t kMapId = 28;
inline constexpr std::uint32_t kFillColor = 32;
inline constexpr std::uint32_t kLightColors = 48;
inline constexpr std::uint32_t kLightDirections = 112;
inline constexpr std::uint32_t kMapColor = 176;

// Area record, 24 bytes: +0 map id, +4 second word, +8 GMap of exits.
inline constexpr std::uint32_t kAreaSize = 24;
inline constexpr std::uint32_t kAreaExits = 8;
// Exit, 8 bytes: +0 target, +4 text (0 when empty).
inline constexpr std::uint32_t kExitSize = 8;
// Point-set entry, 12 bytes: +0 key, +4 point count, +8 points (16 bytes each).
inline constexpr std::uint32_t kPointSetSize = 12;
inline constexpr std::uint32_t kPointSetKey = 0;
inline constexpr std::uint32_t kPointSetCount = 4;
inline constexpr std::uint32_t kPointSetPoints = 8;
inline constexpr std::uint32_t kPointSize = 16;
}  // namespace game_data

// One waypoint of a point set: x, y, z, w.
struct SetPoint : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kPointSize;
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(0); }
};

// A point set: the waypoints of a map, an area or a point group, which the
// route networks and the movement routines walk.
struct PointSet : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kPointSetSize;
  // The map number (per-map sets), the index (default sets) or the item's key.
  GuestField<std::int32_t> key() const { return At<std::int32_t>(game_data::kPointSetKey); }
  GuestField<std::int32_t> count() const { return At<std::int32_t>(game_data::kPointSetCount); }
  // The count points side by side in one block (0 when there are none).
  GuestPtrField<SetPoint> points() const { return PtrAt<SetPoint>(game_data::kPointSetPoints); }
  // Point i's address; the caller bounds i by the count.
  GuestAddr point(std::uint32_t i) const { return points().get().addr() + SetPoint::kSize * i; }
};

// One map of the map table.
struct MapInfo : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kMapInfoSize;
  // The map's files: zero-terminated names; a map without sky or water has 0.
  GuestPtrField<GuestField<char>> model_file() const { return PtrAt<GuestField<char>>(game_data::kModelFile); }
  GuestPtrField<GuestField<char>> attr_file() const { return PtrAt<GuestField<char>>(game_data::kAttrFile); }
  GuestPtrField<GuestField<char>> sky_file() const { return PtrAt<GuestField<char>>(game_data::kSkyFile); }
  GuestPtrField<GuestField<char>> water_file() const { return PtrAt<GuestField<char>>(game_data::kWaterFile); }
  GuestField<float> water_height() const { return At<float>(game_data::kWaterHeight); }
  GuestField<float> sky_scale() const { return At<float>(game_data::kSkyScale); }
  // Applied by the map's set-up unless it is -1.0.
  GuestField<float> scalar() const { return At<float>(game_data::kScalar); }
  GuestField<std::int32_t> map_id() const { return At<std::int32_t>(game_data::kMapId); }
  // An RGBA word, 0 for none.
  GuestField<std::uint32_t> fill_color() const { return At<std::uint32_t>(game_data::kFillColor); }
  // Four 16-byte vectors each.
  GuestArray<float, 16> light_colors() const { return ArrayAt<float, 16>(game_data::kLightColors); }
  GuestArray<float, 16> light_directions() const { return ArrayAt<float, 16>(game_data::kLightDirections); }
  GuestArray<float, 4> color() const { return ArrayAt<float, 4>(game_data::kMapColor); }
};

// An area's exit: where it leads and its text (0 when empty).
struct ExitInfo : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kExitSize;
  GuestField<std::int32_t> target() const { return At<std::int32_t>(0); }
  GuestPtrField<GuestField<char>> text() const { return PtrAt<GuestField<char>>(4); }
};

// One area record of a group.
struct AreaInfo : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kAreaSize;
  GuestField<std::int32_t> map_id() const { return At<std::int32_t>(0); }
  GuestField<std::uint32_t> second_word() const { return At<std::uint32_t>(4); }
  // The embedded GMap of the exits keyed by their number; each value is an
  // ExitInfo's address.
  GuestAddr exits() const { return addr() + game_data::kAreaExits; }
};

// A keyed point group: a GArray of the guest addresses of its point sets.
struct PointGroup : GArray<GuestPtrField<PointSet>> {
  using GArray::GArray;
  // Set i; the caller bounds i by the count.
  GuestPtr<PointSet> set(std::uint32_t i) const { return at(i).get(); }
};

// The record itself. Its lists are embedded GLists, handed to the list
// helpers by address.
struct GameData : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = game_data::kSize;
  // The default and per-map point sets and the area targets: tables of
  // entries side by side.
  GuestPtrField<PointSet> default_sets() const { return PtrAt<PointSet>(game_data::kDefaultSets); }
  GuestPtrField<PointSet> map_sets() const { return PtrAt<PointSet>(game_data::kMapSets); }
  GuestPtrField<PointSet> area_targets() const { return PtrAt<PointSet>(game_data::kAreaTargets); }
  GuestField<std::uint32_t> cleared() const { return At<std::uint32_t>(game_data::kCleared); }
  // The first of the point groups, which lie side by side after a 16-byte
  // header whose last word holds their number (0 when there are none).
  GuestPtrField<PointGroup> point_groups() const { return PtrAt<PointGroup>(game_data::kPointGroups); }
  std::uint32_t point_group_count() const { return Guest_Read<std::uint32_t>(point_groups().get().addr() - 4); }
  // Group i; the caller bounds i by the count.
  PointGroup point_group(std::uint32_t i) const { return PointGroup{point_groups().get().addr() + PointGroup::kSize * i}; }
  GuestField<std::int32_t> loaded() const { return At<std::int32_t>(game_data::kLoaded); }
  // The count of the point-set or area-target table parsed last.
  GuestField<std::int32_t> area_count() const { return At<std::int32_t>(game_data::kAreaCount); }
  GuestField<std::int32_t> map_set_count() const { return At<std::int32_t>(game_data::kMapSetCount); }
  GuestField<std::int32_t> unused() const { return At<std::int32_t>(game_data::kUnused); }
  // The GList of MapInfo, and of each group's area records.
  GuestAddr maps() const { return addr() + game_data::kMaps; }
  GuestAddr areas(std::int32_t group) const { return addr() + (group == 0 ? game_data::kAreas0 : game_data::kAreas1); }
  // Each table's own count, kept after the game's bytes.
  GuestField<std::int32_t> own_default_set_count() const { return At<std::int32_t>(game_data::kOwnDefaultSetCount); }
  GuestField<std::int32_t> own_area_target_count() const { return At<std::int32_t>(game_data::kOwnAreaTargetCount); }
};

// The record, created with its pools on first use; 0 when the heap cannot
// supply it.
GuestAddr GameData_Get();
// Reads the five tables from the archive unless they are loaded and `force`
// is 0. A missing table reads as empty.
void GameData_Load(GuestAddr data, std::int32_t force);
// Frees every table, the pools and the record; the singleton word becomes 0.
void GameData_Release();

// The parsers, each over a table's bytes (a host view of the buffer). Each
// frees what an earlier parse of its table left and builds it anew. Every
// count and length is checked against the bytes left; a table cut short
// keeps the entries read whole so far.
void GameData_ParseMaps(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size);
void GameData_ParseAreas(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size);
void GameData_ParsePointSets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size);
void GameData_ParsePointGroups(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size);
void GameData_ParseAreaTargets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size);

// Map lookups: the first MapInfo with the id. Unknown ids give 0 / 0.0.
GuestAddr GameData_FindMap(GuestAddr data, std::int32_t map_id);
GuestAddr MapInfo_GetModelFile(GuestAddr data, std::int32_t map_id);
GuestAddr MapInfo_GetAttrFile(GuestAddr data, std::int32_t map_id);
GuestAddr MapInfo_GetSkyFile(GuestAddr data, std::int32_t map_id);
GuestAddr MapInfo_GetWaterFile(GuestAddr data, std::int32_t map_id);
float MapInfo_GetWaterHeight(GuestAddr data, std::int32_t map_id);
float MapInfo_GetSkyScale(GuestAddr data, std::int32_t map_id);
float MapInfo_GetScalar(GuestAddr data, std::int32_t map_id);
// Clears the guest word 0x2EE514 first.
std::uint32_t MapInfo_GetFillColor(GuestAddr data, std::int32_t map_id);
// The names the world's stage knows them by.
inline std::uint32_t MapInfo_GetClearColour(GuestAddr data, std::int32_t map_id) {
  return MapInfo_GetFillColor(data, map_id);
}
inline float MapInfo_GetFogDistance(GuestAddr data, std::int32_t map_id) { return MapInfo_GetScalar(data, map_id); }
// Rewrite an identity matrix at their default block first, and return that
// block for an unknown id.
GuestAddr MapInfo_GetLightColors(GuestAddr data, std::int32_t map_id);
GuestAddr MapInfo_GetLightDirections(GuestAddr data, std::int32_t map_id);
// The image's default colour for an unknown id.
GuestAddr MapInfo_GetColor(GuestAddr data, std::int32_t map_id);

// Area lookups over group 0 or 1: -1 / -1 / 0 when the record or exit is
// not there (an exit text that is empty is 0 too).
std::int32_t GameData_AreaMap(GuestAddr data, std::int32_t index, std::int32_t group);
std::int32_t GameData_AreaExitTarget(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group);
GuestAddr GameData_AreaExitName(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group);

// The current map's own point set when the per-map table has one, else the
// default entry n, else 0.
GuestAddr GameData_GetPointSet(GuestAddr data, std::int32_t n);
// The area-target entry of `area`, 0 when the table holds no such entry.
GuestAddr GameData_GetAreaTargets(GuestAddr data, std::int32_t area);
// The number of default point sets (asset 37's own count).
std::int32_t GameData_PointSetCount(GuestAddr data);
