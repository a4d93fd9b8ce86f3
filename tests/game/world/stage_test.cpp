/*
 * Checks how the stage loads maps, using an in-memory archive that holds a map table with two
 * records and their files. Map 1 has a valid model, sky and attribute file. Map 2 names a model
 * file with unreadable content. The test drives Stage_StepLoading call by call and then checks the
 * current grid, the map object and the fog and fill values written to guest memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/game_data.h"
#include "game/world/stage.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/native_map.h"
#include "native/world_draw.h"
#include "native/world_hooks.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/model_builders.h"

namespace {

// Turns builder bytes into a string so they can be stored as an archive entry.
std::string Str(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

class StageTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::MapRecord good, broken;
    good.id_word = 1;
    good.model = "map/m1.bin";
    good.attr = "map/a1.bin";
    good.sky = "map/sky.bin";
    good.fill = 0x80112233u;
    good.scalar_flag = 1;
    // A scalar of -1.0 leaves the guest fog distance unchanged, which the test checks after
    // loading map 1.
    good.scalar = -1.0f;
    broken.id_word = 2;
    broken.model = "map/bad.bin";
    broken.scalar_flag = 1;
    // This scalar becomes the fog distance once map 2 is loaded, giving 300.0.
    broken.scalar = 300.0f;
    qmr::test::MapCellSpec cell;
    // One cell holding a single three-entry batch, so map 1's model yields a non-null grid behind
    // its grid holder.
    cell.first.push_back(qmr::test::MeshOf(qmr::test::VifStream().Batch({{}, {}, {}})));
    qmr::test::ArchiveWriter w;
    w.Add("Us/tables/maps.bin", qmr::test::MapTable(6, {good, broken}))
        .Add("Us/map/m1.bin", Str(qmr::test::ModelFileBuilder(3).Cell(cell).Build()))
        .Add("Us/map/sky.bin", Str(qmr::test::ModelFileBuilder(1).PadTo(64).Build()))
        .Add("Us/map/bad.bin", "broken")
        .Add("Us/map/a1.bin", Str(qmr::test::MapAttrBuilder(2, 2).Record({}).Fill(0).Build()));
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kMapTableAsset, "tables/maps.bin");
    // Runs after the archive is open and the table asset is named, because the map table is read
    // through that asset.
    GameData_Load(GameData_Get(), 0);
    stage_ = Stage_Init(Guest_Addr(Guest_Alloc(kStageSize)));
  }
  void TearDown() override {
    Stage_Free(stage_, 1);
    GameData_Release();
    GuestMemoryTest::TearDown();
  }
  // Returns the 1-based number of the call on which loading first reports completion, or -1 if ten
  // calls are not enough; map 1 gives 6.
  int CallsUntilLoaded() {
    for (int i = 1; i <= 10; ++i)
      if (Stage_StepLoading(stage_) == 1) return i;
    return -1;
  }
  qmr::test::GameArchive archive_;
  GuestAddr stage_ = 0;
};

TEST_F(StageTest, LoadsInSixCallsOrFourWhenTheModelFails) {
  // With no map loaded, the current grid falls back to the stage's own cell.
  EXPECT_EQ(Stage_CurrentGrid(stage_), Guest_ReadU32(stage_ + stage::kOwnCell));  // no map: the own cell, never 0
  EXPECT_NE(Stage_CurrentGrid(stage_), 0u);
  EXPECT_EQ(Stage_StepLoading(stage_), 0);                         // no current map
  Guest_WriteF32(kGuestFogDistance, 77.0f);
  Stage_LoadOutsideMap(stage_, 1);
  Stage_ResetOutsideLoad(stage_, 1);
  EXPECT_EQ(CallsUntilLoaded(), 6);
  // A finished outside load leaves its step counter at -1.
  EXPECT_EQ(Guest_ReadI32(stage_ + stage::kOutsideStep), -1);
  EXPECT_EQ(Stage_StepLoading(stage_), 1);
  const GuestAddr map = Guest_ReadU32(stage_ + stage::kOutsideMap);
  EXPECT_EQ(Stage_CurrentGrid(stage_), Guest_ReadU32(map + map_object::kGridHolder));  // the cell, not its slot
  EXPECT_NE(Guest_ReadU32(map + map_object::kGridHolder), 0u);
  EXPECT_NE(Guest_ReadU32(Guest_ReadU32(map + map_object::kGridHolder)), 0u);  // the grid
  EXPECT_EQ(Map_Current(), Map_Find(map));
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80112233u);
  EXPECT_EQ(Guest_ReadF32(kGuestFogDistance), 77.0f);  // -1.0 keeps it

  // The same area again: the first map object goes, loading starts at step 0.
  Stage_LoadOutsideMap(stage_, 1);
  EXPECT_NE(Guest_ReadU32(stage_ + stage::kOutsideMap), 0u);
  Stage_ResetOutsideLoad(stage_, 1);
  EXPECT_EQ(Guest_ReadI32(stage_ + stage::kOutsideStep), 0);

  // An inside map whose model fails: four calls, no grid; its look applies.
  Guest_WriteI32(kGuestInsideWord, 1);
  Stage_LoadInsideMap(stage_, 2);
  Stage_ResetInsideLoad(stage_, 2);
  EXPECT_EQ(CallsUntilLoaded(), 4);
  const GuestAddr inside = Guest_ReadU32(stage_ + stage::kInsideMap);
  EXPECT_EQ(Stage_CurrentGrid(stage_), Guest_ReadU32(inside + map_object::kGridHolder));
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(inside + map_object::kGridHolder)), 0u);
  EXPECT_EQ(Guest_ReadF32(kGuestFogDistance), 300.0f);
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80112233u);  // clear colour 0 keeps it

  // Leaving the interior: the outside look at once.
  Guest_WriteI32(kGuestInsideWord, 0);
  Stage_ApplyMapLook(stage_, 1);
  EXPECT_EQ(Guest_ReadF32(kGuestFogDistance), 300.0f);
  // Id 99 has no record, so default values are applied; the fill colour still reads 0x80112233.
  Stage_ApplyMapLook(stage_, 99);  // no record: default blocks, nothing kept changes
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80112233u);
}

}  // namespace
