/*
 * Tests the native map loader, which keeps a NativeMap companion for each guest map object:
 * Map_Ctor creates it, Map_Find finds it again, and Map_Destroy removes it. Files are loaded stage
 * by stage with Map_LoadFile and Map_LoadDone (0 sky, 1 water, 2 or 6 model, 3 attributes), after
 * which Map_BuildGridAndActivate builds the attribute grid over the attribute copy and makes the
 * map current. The fixture writes an archive with a map table, good and broken models, a sky,
 * water frames and two attribute files. It loads the game data up front so heap snapshots see only
 * what the map allocates, and the cases compare the log lines each step prints.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/game_data.h"
#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "native/native_map.h"
#include "platform/stub_log.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/model_builders.h"

namespace {

using qmr::test::CaptureOutput;

// Archive entries take strings, so a byte vector is copied into one.
std::string Str(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// A synthetic map: map table with two records (the second names our model),
// a sky, water frames, a map model and an attribute file.
class NativeMapTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Stub_ResetForTest();  // the cases watch for the once-only notes
    // The second record names map/m1.bin, so that model gets map id 1; m2.bin is in no record and
    // gets -1.
    qmr::test::MapRecord other, ours;
    other.model = "map/other.bin";
    ours.model = "map/m1.bin";
    qmr::test::MapCellSpec cell;
    cell.first.push_back(qmr::test::MeshOf(qmr::test::VifStream().Batch({{}, {}, {}})));
    qmr::test::ArchiveWriter w;
    // bad.bin and empty.bin serve the failure cases; zero.bin declares rows with no cells.
    w.Add("Us/tables/maps.bin", qmr::test::MapTable(6, {other, ours}))
        .Add("Us/map/m1.bin", Str(qmr::test::ModelFileBuilder(3).Cell(cell).Build()))
        .Add("Us/map/m2.bin", Str(qmr::test::ModelFileBuilder(3).Cell(cell).Build()))
        .Add("Us/map/bad.bin", "not a model")
        .Add("Us/map/sky.bin", Str(qmr::test::ModelFileBuilder(1).Bone({}).Bone({}).PadTo(64).Build()))
        .Add("Us/map/water.bin", Str(qmr::test::OneTextureBlock()))
        .Add("Us/map/empty.bin", "")
        .Add("Us/map/a1.bin", Str(qmr::test::MapAttrBuilder(2, 2).Record({.id = 0, .height = 3.0f}).Fill(0).Build()))
        .Add("Us/map/zero.bin", Str(qmr::test::MapAttrBuilder(2, 2).RawWidth(0).Build()));
    ASSERT_TRUE(archive_.Open(w));
    // Names the map table's asset id so GameData_Load can find the table in the archive.
    archive_.NameAsset(kMapTableAsset, "tables/maps.bin");
    CaptureOutput quiet;
    GameData_Load(GameData_Get(), 0);  // loaded beforehand: the heap check below is about the map
  }
  void TearDown() override {
    // Game data is released before guest memory is torn down.
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
  // The block is freed by Map_Destroy with flag 1.
  static GuestAddr NewMap() {
    CaptureOutput quiet;
    return Map_Ctor(Guest_Addr(Guest_Alloc(kMapObjectSize)));
  }
  qmr::test::GameArchive archive_;
};

TEST_F(NativeMapTest, LoadsInTheStagesOrderAndLeavesTheHeapAsItWasWhenDestroyed) {
  // Taken before the object is allocated; after Map_Destroy the heap must match it exactly.
  const auto before = qmr::test::WalkGuestHeap();
  CaptureOutput cap;
  const GuestAddr map = Map_Ctor(Guest_Addr(Guest_Alloc(kMapObjectSize)));
  NativeMap* m = Map_Find(map);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->model.type, -1);
  EXPECT_EQ(m->fog_colour, 0x80000000u);
  EXPECT_EQ(m->water_height, -0.5f);
  // A zero sky scale is replaced by 1.
  Map_SetSkyScale(0.0f, map);
  EXPECT_EQ(m->sky_scale, 1.0f);
  Map_SetSkyScale(2.0f, map);
  // Stage 0 loads the sky; its log line reports the scale 2.00 set just before and the sky's 2
  // bones.
  EXPECT_EQ(Map_LoadFile(map, "map/sky.bin", 0), 1);
  EXPECT_EQ(Map_LoadDone(map, 0, 0), 1);
  Map_SetWaterHeight(1.25f, map);
  // The water height set just before is what the water stage reports, along with its one frame.
  EXPECT_EQ(Map_LoadFile(map, "map/water.bin", 1), 1);
  EXPECT_EQ(Map_LoadDone(map, 0, 1), 1);
  EXPECT_EQ(Map_LoadFile(map, "map/m1.bin", 2), 1);
  EXPECT_EQ(Map_LoadDone(map, 0, 2), 1);
  EXPECT_EQ(Guest_ReadU8(map + map_object::kModelLoaded), 1);
  EXPECT_EQ(Map_LoadFile(map, "map/a1.bin", 3), 1);
  EXPECT_EQ(Map_LoadDone(map, 0, 3), 1);
  Map_SyncModelFlag(map, 0);
  // Builds the grid over the copy held in kAttrCopy and returns the companion, which becomes
  // current.
  EXPECT_EQ(Map_BuildGridAndActivate(map, Guest_ReadU32(map + map_object::kAttrCopy)), m);
  EXPECT_EQ(Map_Current(), m);
  EXPECT_EQ(cap.out(),
            "[stub] world: the map loader reads and draws natively (the map state over it is decompiled)\n"
            "[world] sky: map/sky.bin (scale 2.00, 2 bones)\n"
            "[world] water: map/water.bin (1 frames) at 1.25\n"
            "[world] map 1: map/m1.bin\n");
  EXPECT_EQ(m->map_id, 1);
  EXPECT_EQ(m->model_file, "map/m1.bin");
  EXPECT_EQ(m->attr_file, "map/a1.bin");
  EXPECT_TRUE(m->sky_present);
  EXPECT_TRUE(m->water_present);
  EXPECT_EQ(m->model.strips.size(), 1u);
  // The grid answers over the copy.
  const GuestAddr holder = Guest_ReadU32(map + map_object::kGridHolder);
  // A position at guest 0x300000 with x and z of 0.5 falls in the first cell, whose record has
  // height 3.
  Guest_WriteF32(0x300000, 0.5f);
  Guest_WriteF32(0x300008, 0.5f);
  EXPECT_EQ(Guest_ReadF32(MapGrid_AttrAt(holder, 0x300000) + map_grid::kHeight), 3.0f);
  // A second attribute load frees the grid built on the old copy before the copy.
  EXPECT_EQ(Map_LoadFile(map, "map/a1.bin", 3), 1);
  EXPECT_EQ(Guest_ReadU32(holder), 0u);
  EXPECT_EQ(Map_LoadDone(map, 0, 3), 1);

  // Destroying the current map leaves none; the heap is as it was.
  Map_Destroy(map, 1);
  EXPECT_EQ(Map_Current(), nullptr);
  EXPECT_EQ(Map_Find(map), nullptr);
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

TEST_F(NativeMapTest, MissingAndBrokenFiles) {
  const GuestAddr map = NewMap();
  NativeMap* m = Map_Find(map);
  CaptureOutput cap;
  EXPECT_EQ(Map_LoadFile(map, "map/bad.bin", 0), 1);  // a sky that fails still answers 1
  EXPECT_FALSE(m->sky_present);
  EXPECT_EQ(Map_LoadFile(map, "map/empty.bin", 1), 1);  // water without textures: none, silently
  EXPECT_FALSE(m->water_present);
  // A broken model at stage 6 answers 0 and leaves no model loaded.
  EXPECT_EQ(Map_LoadFile(map, "map/bad.bin", 6), 0);
  EXPECT_EQ(m->model_loaded, 0);
  EXPECT_EQ(Map_LoadFile(map, "map/m2.bin", 6), 1);  // not in the map table: id -1, still a model
  EXPECT_EQ(m->map_id, -1);
  // A row of zero cells is refused and leaves no attribute copy.
  EXPECT_EQ(Map_LoadFile(map, "map/zero.bin", 3), 0);
  EXPECT_EQ(Guest_ReadU32(map + map_object::kAttrCopy), 0u);
  // An empty name fails; stage 4 refuses the attribute file that stage 3 accepts.
  EXPECT_EQ(Map_LoadFile(map, "", 0), 0);
  EXPECT_EQ(Map_LoadFile(map, "map/a1.bin", 4), 0);
  EXPECT_EQ(Map_LoadFile(map, "map/a1.bin", 3), 1);
  EXPECT_EQ(cap.out(), "[world] map -1: map/m2.bin\n");
  // Searched rather than compared because stderr holds more than this line.
  EXPECT_EQ(cap.err().find("[world] map map/bad.bin could not be loaded\n") != std::string::npos, true);
  EXPECT_NE(cap.err().find("[world] attribute file map/zero.bin refused: no cells in a row\n"), std::string::npos);
  // Calls for an object without a companion do nothing.
  EXPECT_EQ(Map_LoadFile(0x300000, "map/m1.bin", 2), 0);
  EXPECT_EQ(Map_LoadDone(0x300000, 0, 2), 0);
  EXPECT_EQ(Map_BuildGridAndActivate(0x300000, 0), nullptr);
  Map_Destroy(map, 1);
  Map_Destroy(0, 1);
}

TEST_F(NativeMapTest, AnotherMapBecomesCurrentAndANoteIsPrintedOnce) {
  const GuestAddr a = NewMap(), b = NewMap();
  // Only activation makes a map current; destroying another map leaves it current.
  Map_BuildGridAndActivate(a, 0);
  EXPECT_EQ(Map_Current(), Map_Find(a));
  Map_Destroy(b, 1);
  EXPECT_EQ(Map_Current(), Map_Find(a));
  // Current is cleared before map a is destroyed.
  Map_SetCurrent(nullptr);
  Map_Destroy(a, 1);
  CaptureOutput cap;
  // The same note twice prints once, as SetUp reset the once-only state.
  World_StubNote("event script x not run");
  World_StubNote("event script x not run");
  EXPECT_EQ(cap.out(), "[stub] event script x not run\n");
}

}  // namespace
