// The game data tables: parsers of every table format, the lookups with
// their defaults, loading through the archive and release.
#include "files/game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "guest/containers.h"
#include "guest/game_state.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
using namespace game_data;

// The table in a heap block of exactly its size, so that any read past its
// end is caught by the address sanitizer.
class Exact {
 public:
  // Copies the string into a block of exactly s.size() bytes; an empty string gives a zero-length
  // block, so a parser handed size 0 must read no byte at all.
  explicit Exact(const std::string& s) : size_(static_cast<std::uint32_t>(s.size())), p_(new std::uint8_t[s.size()]) {
    std::memcpy(p_.get(), s.data(), s.size());
  }
  const std::uint8_t* data() const { return p_.get(); }
  std::uint32_t size() const { return size_; }

 private:
  std::uint32_t size_;
  std::unique_ptr<std::uint8_t[]> p_;
};

using ParseFn = void (*)(GuestAddr, const std::uint8_t*, std::uint32_t);
// The bytes are freed when Parse returns, so anything a parser keeps from the table must already
// be copied into guest memory by then.
void Parse(ParseFn parse, GuestAddr data, const std::string& table) {
  const Exact bytes(table);
  parse(data, bytes.data(), bytes.size());
}

std::string Text(GuestAddr p) { return p == 0 ? "<none>" : static_cast<const char*>(Guest_Ptr(p)); }

// Every field gets a value unlike its default, so each version test can tell a field read from the
// table from one left at its default; the id feeds the file names, e.g. id 511 gives
// "map/m511.bin".
MapRecord FullRecord(std::uint32_t id) {
  MapRecord r;
  r.id_word = id;
  r.model = "map/m" + std::to_string(id) + ".bin";
  r.attr = "map/a" + std::to_string(id) + ".bin";
  r.sky = "sky.bin";
  r.water = "water.bin";
  r.sky_scale = 2.5f;
  r.water_height = -3.0f;
  r.scalar_flag = 1;
  r.scalar = 700.0f;
  r.fill = 0x80102030;
  // Light words run 1 to 32 with none zero, so they never match the default pattern a table
  // without lights leaves.
  for (int i = 0; i < 32; ++i) r.lights[i] = static_cast<float>(i + 1);
  r.colour = {0.25f, 0.5f, 0.75f, 1.0f};
  return r;
}

class GameDataTest : public GuestMemoryTest {
 protected:
  // The heap is walked before GameData_Get, so the TearDown check covers the record, its pools and
  // every table a test parses.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    before_ = WalkGuestHeap();
    data_ = GameData_Get();
    ASSERT_NE(data_, 0u);
  }
  // Release runs before the heap comparison; a test passes it only if releasing frees everything
  // the test made through the game data.
  void TearDown() override {
    GameData_Release();
    EXPECT_TRUE(GuestHeapUnchangedSince(before_));
    GuestMemoryTest::TearDown();
  }
  // A game-state record whose current map (first side) is `map`.
  void SetCurrentMap(std::int32_t map, std::int32_t second_side_map = -100) {
    // The record is allocated once and reused by later calls; the global word is pointed at it on
    // every call.
    if (state_ == 0) state_ = Guest_Addr(Host_Malloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    // The point-set lookup reads these two words as the first and second side's map, picking the
    // second when kGuestInsideWord is 1; the default second side, -100, has no per-map entry in
    // any table here.
    Guest_WriteI32(state_ + 28292, map);
    Guest_WriteI32(state_ + 28296, second_side_map);
  }
  void FreeState() {
    // Zeroing state_ lets a later SetCurrentMap allocate a fresh record.
    if (state_ != 0) Host_Free(Guest_Ptr(state_));
    state_ = 0;
  }

  GuestHeapReport before_;
  GuestAddr data_ = 0;
  GuestAddr state_ = 0;
};

// The first Get in SetUp created the record, so this Get must hand back the same address rather
// than a second record.
TEST_F(GameDataTest, CreationReservesThePoolsAndPublishesTheRecord) {
  EXPECT_EQ(Guest_ReadU32(kGuestGameDataWord), data_);
  EXPECT_EQ(GameData_Get(), data_);
  EXPECT_EQ(Guest_ReadI32(data_ + kUnused), -1);
  EXPECT_EQ(Guest_ReadI32(data_ + kLoaded), 0);
  // The three pool sizes in order; each pool's descriptor lies 48 bytes after the previous one.
  const std::uint32_t sizes[3] = {0x2C0000, 0x170000, 0xA0000};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const GuestAddr pool = Guest_ReadU32(kGuestPoolWords + 4 * i);
    ASSERT_NE(pool, 0u);
    EXPECT_EQ(pool % 16, 0u);
    const GuestAddr d = kGuestPoolDescriptors + 48 * i;
    EXPECT_EQ(Guest_ReadU32(d), pool);
    EXPECT_EQ(Guest_ReadU32(d + 4), sizes[i]);
    EXPECT_EQ(Guest_ReadU32(d + 8), 64u);
    EXPECT_EQ(Guest_ReadU32(d + 12), 64u);
    EXPECT_EQ(Guest_ReadU32(pool), 0u);
    // The pool's second word counts its 64-byte units after the first 64 bytes: 0x2C0000 is 45056
    // units, less one, so 45055.
    EXPECT_EQ(Guest_ReadU32(pool + 4), (sizes[i] - 64) / 64);
  }
}

TEST_F(GameDataTest, ReleaseFreesEverythingAndTheNextGetStartsAgain) {
  // One table of every kind is parsed first, so the release below has something of each kind to
  // free.
  Parse(GameData_ParseMaps, data_, MapTable(6, {FullRecord(1), FullRecord(2)}));
  Parse(GameData_ParseAreas, data_, AreaTable(0x00020001, {{1, 0, {{2, "exit"}}}, {2, 0, {{1, ""}}}}));
  Parse(GameData_ParsePointSets, data_, PointSetTable({{{1, 2, 3, 4}}}, {{5, {{1, 1, 1, 1}}}}));
  Parse(GameData_ParsePointGroups, data_, PointGroupTable({{{7, {{1, 2, 3, 4}}}}, {}}));
  Parse(GameData_ParseAreaTargets, data_, AreaTargetTable({{{1, 2, 3, 4}}, {}}));
  GameData_Release();
  EXPECT_EQ(Guest_ReadU32(kGuestGameDataWord), 0u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Guest_ReadU32(kGuestPoolWords + 4 * i), 0u);
  EXPECT_TRUE(GuestHeapUnchangedSince(before_));
  // A Get after release creates a new record, which TearDown then releases again.
  data_ = GameData_Get();
  EXPECT_NE(data_, 0u);
}

TEST_F(GameDataTest, MapRecordsOfEveryVersion) {
  // Per the checks below, file names are present from version 1, sky and water names from 4, their
  // two words from 5, the scalar from 6, fill colour from 1, lights from 2 and the map colour from
  // 3; a missing field keeps its default.
  for (std::uint16_t version = 0; version <= 7; ++version) {
    SCOPED_TRACE(version);
    Parse(GameData_ParseMaps, data_, MapTable(version, {FullRecord(0x1FF)}));
    ASSERT_EQ(Guest_ReadI32(data_ + kMaps), 1);
    // The record's id word is 0x1FF; its low byte 0xFF read as signed is -1, which is how the
    // lookup matches it.
    const GuestAddr m = GameData_FindMap(data_, -1);  // the low byte, signed
    ASSERT_NE(m, 0u);
    EXPECT_EQ(Text(Guest_ReadU32(m + kModelFile)), "map/m511.bin");
    EXPECT_EQ(Text(Guest_ReadU32(m + kAttrFile)), "map/a511.bin");
    const bool names = version >= 4, words = version >= 5;
    EXPECT_EQ(Text(Guest_ReadU32(m + kSkyFile)), names ? "sky.bin" : "<none>");
    EXPECT_EQ(Text(Guest_ReadU32(m + kWaterFile)), names ? "water.bin" : "<none>");
    EXPECT_EQ(Guest_ReadF32(m + kSkyScale), words ? 2.5f : 0.0f);
    EXPECT_EQ(Guest_ReadF32(m + kWaterHeight), words ? -3.0f : 0.0f);
    EXPECT_EQ(Guest_ReadF32(m + kScalar), version >= 6 ? 700.0f : -1.0f);
    EXPECT_EQ(Guest_ReadU32(m + kFillColor), version >= 1 ? 0x80102030u : 0u);
    const bool lights = version >= 2;
    for (int i = 0; i < 32; ++i) {
      // Without a light table the 32 words are zero except words 12 to 14, which are 0.5, and word
      // 15, which is 1.0; e.g. i = 13 gives 0.5.
      const float expected = lights ? static_cast<float>(i + 1)
                                    : (i >= 12 && i < 16 ? (i == 15 ? 1.0f : 0.5f) : 0.0f);
      EXPECT_EQ(Guest_ReadF32(m + kLightColors + 4 * i), expected) << "light word " << i;
    }
    // Offset 8 is the colour's third component, 0.75 in FullRecord.
    EXPECT_EQ(Guest_ReadF32(m + kMapColor + 8), version >= 3 ? 0.75f : 0.0f);
  }
}

TEST_F(GameDataTest, EmptyNamesInVersionFiveCarryNoWordsAndLaterFieldsLineUp) {
  MapRecord no_sky = FullRecord(1), no_water = FullRecord(2), neither = FullRecord(3);
  no_sky.sky = "";
  no_water.water = "";
  neither.sky = neither.water = "";
  // In version 5 an empty sky or water name carries no scale or height word, so a parser that read
  // one anyway would shift every later field; record 4 after the three short ones proves nothing
  // shifted.
  Parse(GameData_ParseMaps, data_, MapTable(5, {no_sky, no_water, neither, FullRecord(4)}));
  ASSERT_EQ(Guest_ReadI32(data_ + kMaps), 4);
  for (std::int32_t id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    const GuestAddr m = GameData_FindMap(data_, id);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(Text(MapInfo_GetModelFile(data_, id)), "map/m" + std::to_string(id) + ".bin");
    EXPECT_EQ(MapInfo_GetSkyFile(data_, id) == 0, id == 1 || id == 3);
    EXPECT_EQ(MapInfo_GetWaterFile(data_, id) == 0, id == 2 || id == 3);
    // Id 1 lacks a sky name and so its sky scale; id 3 lacks both names and both words.
    EXPECT_EQ(MapInfo_GetSkyScale(data_, id), id == 1 || id == 3 ? 0.0f : 2.5f);
    EXPECT_EQ(MapInfo_GetWaterHeight(data_, id), id == 2 || id == 3 ? 0.0f : -3.0f);
    EXPECT_EQ(MapInfo_GetFillColor(data_, id), 0x80102030u);
    // Offset 60 into the directions holds 32.0, the last of the 32 light words, so the directions
    // are the second sixteen words of the record's lights.
    EXPECT_EQ(Guest_ReadF32(MapInfo_GetLightDirections(data_, id) + 60), 32.0f);
    // Offset 12 is the colour's fourth component, 1.0.
    EXPECT_EQ(Guest_ReadF32(MapInfo_GetColor(data_, id) + 12), 1.0f);
  }
}

TEST_F(GameDataTest, VersionSixFlagZeroLeavesTheScalarUnset) {
  MapRecord r = FullRecord(9);
  r.scalar_flag = 0;
  // Record 10 follows the one with flag 0, so its scalar and fill show that the flag-0 record left
  // the following record in line.
  Parse(GameData_ParseMaps, data_, MapTable(6, {r, FullRecord(10)}));
  EXPECT_EQ(MapInfo_GetScalar(data_, 9), -1.0f);
  EXPECT_EQ(MapInfo_GetScalar(data_, 10), 700.0f);
  EXPECT_EQ(MapInfo_GetFillColor(data_, 10), 0x80102030u);
}

TEST_F(GameDataTest, UnknownMapsGiveTheDefaults) {
  Parse(GameData_ParseMaps, data_, MapTable(6, {FullRecord(1)}));
  // Both global words are dirtied first, so the lookups below must rewrite them rather than merely
  // read them.
  Guest_WriteU32(kGuestMapFillWord, 0x1234);
  Guest_WriteF32(kGuestIdentityLightColors + 4, 9.0f);  // rewritten by the next call
  EXPECT_EQ(MapInfo_GetFillColor(data_, 2), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestMapFillWord), 0u);
  EXPECT_EQ(MapInfo_GetModelFile(data_, 2), 0u);
  EXPECT_EQ(MapInfo_GetWaterHeight(data_, 2), 0.0f);
  // An unknown map gives a scalar of 0, while a known map whose table lacks the scalar gives -1.
  EXPECT_EQ(MapInfo_GetScalar(data_, 2), 0.0f);
  EXPECT_EQ(MapInfo_GetColor(data_, 2), kGuestDefaultMapColor);
  for (const auto& [get, block] : {std::pair{&MapInfo_GetLightColors, kGuestIdentityLightColors},
                                   std::pair{&MapInfo_GetLightDirections, kGuestIdentityLightDirections}}) {
    ASSERT_EQ(get(data_, 2), block);
    // Each default block is 16 floats that are 1 only at indices 0, 5, 10 and 15, the diagonal of
    // a 4x4 identity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Guest_ReadF32(block + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
  }
  EXPECT_EQ(MapInfo_GetLightColors(data_, 1), GameData_FindMap(data_, 1) + kLightColors);
  // A null game-data record finds no map and yields 0.
  EXPECT_EQ(GameData_FindMap(0, 1), 0u);
}

TEST_F(GameDataTest, AreaGroupsFollowTheHeader) {
  std::vector<AreaRecord> six;
  for (int i = 0; i < 6; ++i) six.push_back({10 + i, 0, {{i, "e" + std::to_string(i)}}});
  // The header's high half, 2, is the group count and its low half, 3, the areas per group, so six
  // records fill two groups of three.
  Parse(GameData_ParseAreas, data_, AreaTable(0x00020003, six));
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas0), 3);
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas1), 3);
  // Arguments are area then group: area 2 of group 0 is the third record, id 12; area 0 of group 1
  // is the fourth, id 13.
  EXPECT_EQ(GameData_AreaMap(data_, 2, 0), 12);
  EXPECT_EQ(GameData_AreaMap(data_, 0, 1), 13);
  // Arguments are area, exit, group: exit 0 of area 2 in group 1 is the sixth record's "e5".
  EXPECT_EQ(Text(GameData_AreaExitName(data_, 2, 0, 1)), "e5");

  // With one group in the header, the six records make only one group of three and the second
  // group stays empty.
  Parse(GameData_ParseAreas, data_, AreaTable(0x00010003, six));
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas0), 3);
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas1), 0);
  EXPECT_EQ(GameData_AreaMap(data_, 0, 1), -1);
}

TEST_F(GameDataTest, AreaExitsAndTheirMisses) {
  Parse(GameData_ParseAreas, data_,
        AreaTable(0x00020001, {{4, 77, {{8, "door"}, {-1, ""}, {9, "gate"}}}, {5, 0, {}}}));
  EXPECT_EQ(Guest_ReadU32(GList_NodeValue(GList_First(data_ + kAreas0)) + 4), 77u);
  EXPECT_EQ(GameData_AreaExitTarget(data_, 0, 0, 0), 8);
  EXPECT_EQ(GameData_AreaExitTarget(data_, 0, 2, 0), 9);
  EXPECT_EQ(Text(GameData_AreaExitName(data_, 0, 2, 0)), "gate");
  EXPECT_EQ(GameData_AreaExitName(data_, 0, 1, 0), 0u);  // empty text
  // Exit indices outside 0..2 give -1 whether too large or negative.
  EXPECT_EQ(GameData_AreaExitTarget(data_, 0, 3, 0), -1);
  EXPECT_EQ(GameData_AreaExitTarget(data_, 0, -1, 0), -1);
  EXPECT_EQ(GameData_AreaExitTarget(data_, 1, 0, 0), -1);  // index = count
  EXPECT_EQ(GameData_AreaMap(data_, 1, 0), -1);
  EXPECT_EQ(GameData_AreaMap(data_, -1, 0), -1);
  EXPECT_EQ(GameData_AreaMap(data_, 0, 2), -1);
  // The second group's only area is the record with id 5, which has no exits, so its exit name
  // below is 0.
  EXPECT_EQ(GameData_AreaMap(data_, 0, 1), 5);
  EXPECT_EQ(GameData_AreaExitName(data_, 0, 0, 1), 0u);
}

TEST_F(GameDataTest, PointSetsByIndexOrByTheCurrentMap) {
  // Three default entries and no per-map ones: each entry is a word, a point count and a pointer
  // to points of 16 bytes.
  Parse(GameData_ParsePointSets, data_, PointSetTable({{{1, 0, 0, 1}}, {}, {{3, 0, 0, 1}, {4, 0, 0, 1}}}));
  EXPECT_EQ(Guest_ReadI32(data_ + kAreaCount), 3);
  EXPECT_EQ(Guest_ReadI32(data_ + kMapSetCount), 0);
  const GuestAddr third = GameData_GetPointSet(data_, 2);
  ASSERT_NE(third, 0u);
  EXPECT_EQ(Guest_ReadI32(third), 2);
  EXPECT_EQ(Guest_ReadI32(third + 4), 2);
  // The pointer plus 16 is the second point, whose first value is 4.
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(third + 8) + 16), 4.0f);
  const GuestAddr empty = GameData_GetPointSet(data_, 1);
  EXPECT_EQ(Guest_ReadI32(empty + 4), 0);
  EXPECT_EQ(Guest_ReadU32(empty + 8), 0u);
  // Index 3 equals the entry count and -1 is negative; both give 0.
  EXPECT_EQ(GameData_GetPointSet(data_, 3), 0u);
  EXPECT_EQ(GameData_GetPointSet(data_, -1), 0u);

  Parse(GameData_ParsePointSets, data_,
        PointSetTable({{{1, 0, 0, 1}}, {}}, {{30, {{30, 0, 0, 1}}}, {31, {{31, 0, 0, 1}, {31, 1, 0, 1}}}}));
  EXPECT_EQ(Guest_ReadI32(data_ + kMapSetCount), 2);
  SetCurrentMap(31, 30);
  // With a per-map entry for the current map, the index is ignored, even when it is out of range
  // or negative.
  for (std::int32_t n : {0, 1, 5, -3}) {
    const GuestAddr own = GameData_GetPointSet(data_, n);
    ASSERT_NE(own, 0u);
    EXPECT_EQ(Guest_ReadI32(own), 31);
    EXPECT_EQ(Guest_ReadI32(own + 4), 2);
  }
  Guest_WriteU32(kGuestInsideWord, 1);  // the second side's map
  EXPECT_EQ(Guest_ReadI32(GameData_GetPointSet(data_, 0)), 30);
  Guest_WriteU32(kGuestInsideWord, 0);
  // Map 99 has no per-map entry, so the index picks from the two default entries and index 2 is
  // past them.
  SetCurrentMap(99);  // no entry of its own: the default list
  EXPECT_EQ(Guest_ReadI32(GameData_GetPointSet(data_, 1)), 1);
  EXPECT_EQ(GameData_GetPointSet(data_, 2), 0u);
  // The state record must be freed before TearDown.
  FreeState();
}

TEST_F(GameDataTest, AreaTargetsDoNotWidenThePointSetBound) {
  // Asset 39 is parsed after 37 and leaves its own count in the shared word;
  // the point-set lookup keeps to the point-set table's own count.
  Parse(GameData_ParsePointSets, data_, PointSetTable({{{1, 1, 1, 1}}, {{2, 2, 2, 2}}}));
  // Ten target entries against two point sets, so the shared count word ends at 10.
  std::vector<std::vector<Point>> targets(10, std::vector<Point>{{5, 5, 5, 1}});
  Parse(GameData_ParseAreaTargets, data_, AreaTargetTable(targets));
  EXPECT_EQ(Guest_ReadI32(data_ + kAreaCount), 10);
  EXPECT_EQ(GameData_PointSetCount(data_), 2);
  EXPECT_NE(GameData_GetPointSet(data_, 1), 0u);
  EXPECT_EQ(GameData_GetPointSet(data_, 2), 0u);
  EXPECT_EQ(GameData_GetPointSet(data_, 9), 0u);
  const GuestAddr t = GameData_GetAreaTargets(data_, 9);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(Guest_ReadU32(t), 0u);
  EXPECT_EQ(Guest_ReadI32(t + 4), 1);
  // Target entries are 12 bytes apart in one array, so entry 9 lies 108 bytes past its start.
  EXPECT_EQ(t, Guest_ReadU32(data_ + kAreaTargets) + 12 * 9);
  EXPECT_EQ(GameData_GetAreaTargets(data_, 10), 0u);
}

TEST_F(GameDataTest, KeyedPointGroups) {
  Parse(GameData_ParsePointGroups, data_,
        PointGroupTable({{{7, {{1, 2, 3, 4}}}, {8, {}}}, {}, {{9, {{5, 6, 7, 8}, {9, 9, 9, 9}}}}}));
  // The group array stores its count in the word just before it, and each group is 12 bytes: a
  // word, an item count and a pointer to item pointers.
  const GuestAddr groups = Guest_ReadU32(data_ + kPointGroups);
  ASSERT_NE(groups, 0u);
  EXPECT_EQ(Guest_ReadU32(groups - 4), 3u);
  EXPECT_EQ(Guest_ReadU32(groups + 4), 2u);   // group 0: two items
  EXPECT_EQ(Guest_ReadU32(groups + 16), 0u);  // group 1: none
  // Group 2 starts 24 bytes in; its item-pointer array, read at offset 8, gives item key 9 with
  // two points, the second of whose first value is 9.
  const GuestAddr item = Guest_ReadU32(Guest_ReadU32(groups + 24 + 8));
  EXPECT_EQ(Guest_ReadU32(item), 9u);
  EXPECT_EQ(Guest_ReadI32(item + 4), 2);
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(item + 8) + 16), 9.0f);
  // Group 0's second item pointer leads to key 8, which has no points and so a null point pointer.
  const GuestAddr bare = Guest_ReadU32(Guest_ReadU32(groups + 8) + 4);
  EXPECT_EQ(Guest_ReadU32(bare), 8u);
  EXPECT_EQ(Guest_ReadU32(bare + 8), 0u);
}

// Every table cut at every length: nothing is read past the cut (the table
// sits in a block of exactly its size), only whole entries are kept, and a
// parse of the next cut frees the last one's tables.
TEST_F(GameDataTest, TablesCutShortKeepWholeEntriesOnly) {
  struct Case {
    const char* name;
    ParseFn parse;
    std::string table;
    // Counts the entries the last parse kept; the maps case reads one word, the others add up more
    // than one.
    std::function<std::int32_t()> kept;
    std::int32_t whole;
  };
  const std::vector<Case> cases = {
      {"maps", GameData_ParseMaps, MapTable(6, {FullRecord(1), FullRecord(2)}),
       [&] { return Guest_ReadI32(data_ + kMaps); }, 2},
      {"areas", GameData_ParseAreas, AreaTable(0x00020001, {{1, 0, {{2, "a"}, {3, "b"}}}, {4, 0, {{5, ""}}}}),
       [&] { return Guest_ReadI32(data_ + kAreas0) + Guest_ReadI32(data_ + kAreas1); }, 2},
      {"point sets", GameData_ParsePointSets, PointSetTable({{{1, 1, 1, 1}}, {{2, 2, 2, 2}}}, {{7, {{7, 7, 7, 7}}}}),
       [&] { return GameData_PointSetCount(data_) + Guest_ReadI32(data_ + kMapSetCount); }, 3},
      {"groups", GameData_ParsePointGroups, PointGroupTable({{{1, {{1, 1, 1, 1}}}}, {{2, {{2, 2, 2, 2}}}}}),
       [&] {
         const GuestAddr g = Guest_ReadU32(data_ + kPointGroups);
         std::int32_t items = 0;
         // The null check covers cuts too short to make any group array.
         for (std::uint32_t i = 0; g != 0 && i < Guest_ReadU32(g - 4); ++i) items += Guest_ReadI32(g + 12 * i + 4);
         return items;
       },
       2},
      {"targets", GameData_ParseAreaTargets, AreaTargetTable({{{1, 1, 1, 1}}, {{2, 2, 2, 2}, {3, 3, 3, 3}}}),
       [&] { return Guest_ReadI32(data_ + kOwnAreaTargetCount); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t last = 0;
    // The loop includes cut 0, an empty table, and the full length; a kept count that drops as the
    // cut grows means a partial entry was once counted.
    for (std::size_t cut = 0; cut <= c.table.size(); ++cut) {
      Parse(c.parse, data_, c.table.substr(0, cut));
      const std::int32_t kept = c.kept();
      EXPECT_GE(kept, last) << "cut at " << cut;
      last = kept;
    }
    EXPECT_EQ(last, c.whole);
    // A parse of a null table of size 0 must free the previous tables and leave every count at 0.
    c.parse(data_, nullptr, 0);
    EXPECT_EQ(c.kept(), 0);
  }
}

TEST_F(GameDataTest, HugeCountsAllocateNothingTheyCannotFill) {
  const GuestHeapReport empty = WalkGuestHeap();
  TableBytes huge_points;
  huge_points.Word(1).Word(0x10000000);  // one default entry of 2^28 points
  TableBytes huge_groups;
  // A group table claiming 0xFFFFFFFF groups followed by one zero word.
  huge_groups.Word(0xFFFFFFFF).Word(0);
  TableBytes huge_targets;
  huge_targets.Word(0xFFFFFFFF).Word(0);
  TableBytes huge_name;
  // A map table whose record's name length claims 0xFFFFFFFF bytes that are not present.
  huge_name.Word(1 | 6 << 16).Word(1).Word(0xFFFFFFFF);
  TableBytes huge_map_sets;
  // A point-set table claiming 0x7FFFFFFF entries where only one, map 3 with zero points, is
  // present.
  huge_map_sets.Word(0 | 1 << 16).Word(0x7FFFFFFF).Word(3).Word(0);
  for (const auto& [parse, table] : {std::pair{&GameData_ParsePointSets, huge_points.str()},
                                     std::pair{&GameData_ParsePointGroups, huge_groups.str()},
                                     std::pair{&GameData_ParseAreaTargets, huge_targets.str()},
                                     std::pair{&GameData_ParseMaps, huge_name.str()},
                                     std::pair{&GameData_ParsePointSets, huge_map_sets.str()}}) {
    Parse(parse, data_, table);
    // The live heap may grow by less than 4096 bytes per table, so a parser must not size an
    // allocation by a count the remaining bytes cannot back.
    EXPECT_LT(WalkGuestHeap().live_bytes, empty.live_bytes + 4096);
  }
  // The last one: one per-map entry of map 3 with no points is all that fits.
  EXPECT_EQ(Guest_ReadI32(data_ + kMapSetCount), 1);
  // The target table is parsed again so its own count can be read: the single zero-point entry its
  // bytes hold is the only one kept.
  Parse(GameData_ParseAreaTargets, data_, huge_targets.str());
  EXPECT_EQ(Guest_ReadI32(data_ + kOwnAreaTargetCount), 1);
}

TEST_F(GameDataTest, AFullHeapStopsTheParseWithTheEntriesMadeSoFar) {
  const std::string table = MapTable(6, {FullRecord(1), FullRecord(2), FullRecord(3)});
  // The heap is filled after the table string is built, so the parse itself is the first
  // allocation to fail.
  const std::vector<GuestAddr> fill = ExhaustGuestHeap();
  Parse(GameData_ParseMaps, data_, table);
  // No map record could be allocated, so none is counted and no partial record is left behind.
  EXPECT_EQ(Guest_ReadI32(data_ + kMaps), 0);
  ReleaseGuestHeap(fill);
  Parse(GameData_ParseMaps, data_, table);
  EXPECT_EQ(Guest_ReadI32(data_ + kMaps), 3);
}

// A plain test without the fixture, so no record exists before the heap is filled.
TEST(GameDataHeap, AFullHeapLeavesTheWordZero) {
  ResetGuestMemory();
  const std::vector<GuestAddr> fill = ExhaustGuestHeap();
  EXPECT_EQ(GameData_Get(), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestGameDataWord), 0u);
  // A load with a null record and force 1 runs against the full heap and must return with nothing
  // to load into.
  GameData_Load(0, 1);
  ReleaseGuestHeap(fill);
}

class GameDataLoadTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ArchiveWriter w;
    // Archive names carry the "Us/" prefix, while NameAsset below maps each asset number to the
    // name without it; the point table is LZSS-packed so loading goes through unpacking.
    w.Add("Us/tables/maps.bin", MapTable(5, {FullRecord(1), FullRecord(2)}))
        .Add("Us/tables/areas.bin", AreaTable(0x00020001, {{1, 0, {{2, "x"}}}, {2, 0, {}}}))
        .Add("Us/tables/points.bin", PointSetTable({{{1, 1, 1, 1}}}), Packing::kLzss)
        .Add("Us/tables/groups.bin", PointGroupTable({{}}))
        .Add("Us/tables/targets.bin", AreaTargetTable({{}, {}}));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kMapTableAsset, "tables/maps.bin");
    archive_.NameAsset(kAreaTableAsset, "tables/areas.bin");
    archive_.NameAsset(kPointSetAsset, "tables/points.bin");
    archive_.NameAsset(kPointGroupAsset, "tables/groups.bin");
    archive_.NameAsset(kAreaTargetAsset, "tables/targets.bin");
  }
  GameArchive archive_;
};

TEST_F(GameDataLoadTest, LoadsOnceUnlessForced) {
  // The first load, unforced, reads all five tables and sets the loaded flag.
  GameData_Load(data_, 0);
  EXPECT_EQ(Guest_ReadI32(data_ + kLoaded), 1);
  EXPECT_EQ(Guest_ReadI32(data_ + kMaps), 2);
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas1), 1);
  EXPECT_EQ(GameData_PointSetCount(data_), 1);
  // The point table holds one entry, the target table two; targets come last and leave 2 in the
  // shared word.
  EXPECT_EQ(Guest_ReadI32(data_ + kAreaCount), 2);  // asset 39's count, parsed last
  // The map table now names a file the archive lacks: only a forced load
  // reads it again.
  archive_.NameAsset(kMapTableAsset, "tables/gone.bin");
  std::string quiet, forced;
  {
    CaptureOutput out;
    // With the loaded flag set, an unforced load reads nothing and prints nothing, so the missing
    // file goes unnoticed.
    GameData_Load(data_, 0);
    quiet = out.err();
    GameData_Load(data_, 1);
    forced = out.err();
  }
  EXPECT_EQ(quiet, "");
  // The archive note names the full path, then the asset number in hex.
  EXPECT_EQ(forced, "[archive] not found: Us/tables/gone.bin\n[archive] asset 0x22 could not be read\n");
  // The failed map table leaves no maps, yet the area table is still loaded, so one failing asset
  // does not stop the others.
  EXPECT_EQ(Guest_ReadI32(data_ + kMaps), 0);
  EXPECT_EQ(Guest_ReadI32(data_ + kAreas0), 1);
}

}  // namespace
