#pragma once
// The crowd spawner: which characters populate an area for the day and
// period (fixed actors, conditional actors and a crowd split over three
// teams), each with a parameter template under a model budget, a sword and
// its talk data from the talk pack; and the re-placement of the characters
// the talk system marks. Its data files (crowd tables 45, point sets 46 to 48,
// spawn rules 64) are read once and kept in guest memory in the game's
// layouts.
#include <cstddef>
#include <cstdint>

#include "game/world/field.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kSpawnerSize = 88;
inline constexpr std::uint32_t kSpawnRuleSize = 448;
inline constexpr std::uint32_t kCrowdTableAsset = 45;
inline constexpr std::uint32_t kPointSetAssets[3] = {46, 47, 48};
inline constexpr std::uint32_t kSpawnRulesAsset = 64;

// Guest words of the spawner's data.
inline constexpr GuestAddr kGuestSpawnDataLoaded = 0x2ee5e8;
inline constexpr GuestAddr kGuestSpawnPointCount = 0x2ee5ec;
inline constexpr GuestAddr kGuestCrowdTables = 0x2ee5f0;  // band 0, band 1
inline constexpr GuestAddr kGuestSpawnPointTables = 0x309f90;
inline constexpr GuestAddr kGuestSpawnRules = 0x309fb0;
inline constexpr GuestAddr kGuestTalkNames = 0x2d7d10;

namespace spawner {
// Spawner fields.
inline constexpr std::uint32_t kBudget = 0, kCrowd = 4, kWeight = 8, kShares = 12, kCounts = 24;
inline constexpr std::uint32_t kActors = 36, kTalkCache = 48, kTemplatesInUse = 64, kModelsInUse = 76;
// SpawnRule fields.
inline constexpr std::uint32_t kName = 0, kMinPoints = 4, kRepeat = 8, kTeam = 12, kGroup = 16, kChosen = 20;
inline constexpr std::uint32_t kFixed = 24, kInterior = 28, kRoom = 32, kConditional = 36, kAreas = 40;
inline constexpr std::uint32_t kPeriods = 80, kStateTests = 280, kNeedA = 304, kNeedB = 308, kRequests = 312;
inline constexpr std::uint32_t kLists = 376;  // six GLists
inline constexpr std::uint32_t kPlacement = field::kSpawnPlacement;  // of a SpawnRecord
}  // namespace spawner

// An entry of a point-set table (one per area): its points, four f32 each.
struct SpawnPoints : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  static constexpr std::uint32_t kPointSize = 16;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0); }
  // A copy of the points (the first of count), 0 when the count is 0.
  GuestPtrField<GuestArray<float, 4>> points() const { return PtrAt<GuestArray<float, 4>>(4); }
};

// The spawner as the gameplay scene reads it.
struct Spawner : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kSpawnerSize;
  // The GList of the SpawnRecords the last build made.
  GuestAddr actors() const { return addr() + spawner::kActors; }
};

// An actor's unpacked talk data, a cell the spawner caches per name.
struct TalkData : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  // The unpacked bytes (a block of size + 4).
  GuestPtrField<GuestField<std::uint8_t>> bytes() const { return PtrAt<GuestField<std::uint8_t>>(0); }
  GuestField<std::int32_t> size() const { return At<std::int32_t>(4); }
};

GuestAddr Spawner_Init(GuestAddr storage);
void Spawner_BuildCrowd(GuestAddr spawner);
// Re-places the actors marked for placement on the field's chara list and
// hands their talk data to the registry.
void Spawner_PlaceCrowd(GuestAddr spawner, GuestAddr field, GuestAddr registry);
void Spawner_MarkForPlacement(GuestAddr spawner, GuestAddr chara_list, std::int32_t id);
// Frees the records and the cached talk data; the spawner too when the flag
// (as i16) is positive.
void Spawner_Free(GuestAddr spawner, std::int32_t flag);
// Frees the data files' tables and rules.
void Spawner_FreeData();
// A template id from a GList of candidate ids, 0 none.
std::int32_t Spawner_PickTemplate(GuestAddr spawner, GuestAddr candidates);
void Spawner_AddActor(GuestAddr spawner, GuestAddr rule, std::int32_t index, std::int32_t template_id,
                      std::int32_t interior);
// Unpacks a talk-pack entry of `available` bytes into `output` (a block of
// the entry's unpacked size + 4). False, with nothing written, for an entry
// whose end word or size does not fit.
bool Spawner_UnpackTalk(GuestAddr output, GuestAddr entry, std::uint32_t available);

// The data files' parsers over their bytes (the load reads and calls them;
// the fuzz target calls them directly). A record that does not fit ends the
// file with what was read.
void Spawner_ParseCrowdTable(const std::uint8_t* bytes, std::size_t size);
void Spawner_ParsePointSets(std::uint32_t which, const std::uint8_t* bytes, std::size_t size);
void Spawner_ParseRules(const std::uint8_t* bytes, std::size_t size);
// The number of area records in point-set table `which` (0..2; 0 for any
// other or before the file is read).
std::uint32_t Spawner_PointSetAreas(std::int32_t which);
// Forgets the host's record counts of the tables (for tests over a fresh
// guest heap).
void Spawner_Forget();
