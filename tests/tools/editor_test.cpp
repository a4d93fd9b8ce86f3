#include "tools/editor.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/placement_file.h"
#include "support/temp_dir.h"
#include "tools/overlay.h"
#include "tools/tools_state.h"

namespace {

using qmr::test::AttrRecordSpec;
using qmr::test::CaptureOutput;
using qmr::test::MapAttrBuilder;
using qmr::test::PlacementFileBuilder;
using qmr::test::ReadFile;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

// What the fakes saw and answer.
struct World {
  bool have_map = true;
  std::string placement_file = "object/m07Iom";
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::vector<std::uint8_t>> resets;  // Objects_Reset's bytes, in order
  std::vector<std::string> override_dirs;
  ToolsMapInfo info;
};
World* w = nullptr;

// The editor over a map in guest memory: attribute data with a grid built on
// it, the placement file in a fake archive, the objects and override folders
// recorded. Runs in a temporary working folder so "mods" lands there.
class EditorTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    w = &world_;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    env_.Unset("QMR_MODS");
    Editor_State() = EditorState{};
    Editor_View() = EditorView{};
    ToolsState& t = Tools_State();
    t.editor_open = t.photo_on = t.graphics_open = t.free_camera_on = false;
    EditorCalls& c = Editor_Calls();
    c.placement_file = [](std::int32_t) { return w->placement_file; };
    c.objects_reset = [](const std::uint8_t* b, std::size_t n) { w->resets.emplace_back(b, b + n); };
    c.archive_read = [](std::string_view name, std::vector<std::uint8_t>& out) {
      const auto it = w->files.find(std::string(name));
      if (it == w->files.end()) return false;
      out = it->second;
      return true;
    };
    c.add_override_dir = [](std::string_view d) { w->override_dirs.emplace_back(d); };
    ToolsCalls& tc = Tools_Calls();
    tc.gui_init = [] {
      if (ImGui::GetCurrentContext() == nullptr) ImGui::CreateContext();
      ImGui::GetIO().Fonts->Build();
    };
    tc.world_get_map_info = [](ToolsMapInfo* out) {
      if (!w->have_map) return false;
      *out = w->info;
      return true;
    };
  }

  void TearDown() override {
    std::filesystem::current_path(previous_dir_);
    if (Tools_State().editor_open) {
      Tools_State().editor_open = false;
      hal::gs::Renderer_SetPresentHook(nullptr);
    }
    GuestMemoryTest::TearDown();
  }

  // Map 7 with these attribute bytes (copied into guest memory, a grid built
  // over them) and this placement file.
  void Map(const std::vector<std::uint8_t>& attributes, const std::vector<std::uint8_t>& placements) {
    attr_ = static_cast<std::uint8_t*>(Guest_Alloc(static_cast<std::uint32_t>(attributes.size())));
    ASSERT_NE(attr_, nullptr);
    std::memcpy(attr_, attributes.data(), attributes.size());
    const GuestAddr holder = Guest_Addr(Guest_Alloc(4));
    MapGrid_Clear(holder);
    MapGrid_Load(holder, Guest_Addr(attr_));
    grid_ = Guest_ReadU32(holder);
    ToolsMapInfo& info = world_.info;
    info.map_id = 7;
    info.model_file = "m07.mdl";
    info.attribute_file = "map/m07.atr";
    info.grid = static_cast<MapGrid*>(Guest_Ptr(grid_));
    info.attributes = attr_;
    info.attributes_size = static_cast<std::uint32_t>(attributes.size());
    world_.files[world_.placement_file] = placements;
    Editor_SetMapInfo(info);
    Editor_LoadMap();
  }

  // A 4 x 3 grid of 1-unit cells, two types, two points.
  static std::vector<std::uint8_t> SmallAttributes() {
    AttrRecordSpec ground;
    ground.id = 10;
    ground.height = 0.5f;
    AttrRecordSpec wall;
    wall.id = 20;
    wall.flags = 2;
    wall.height = 3.0f;
    return MapAttrBuilder(4, 3, 100.0f, 0, 0)
        .Point(1, 0.5f, 0.0f, 0.5f)
        .Point(2, 1.5f, 0.0f, 0.5f)
        .Record(ground)
        .Record(wall)
        .Fill(10)
        .Cell(3, 2, 20)
        .Build();
  }

  static std::vector<std::uint8_t> TwoPlacements() {
    return PlacementFileBuilder().Add(1, 0.5f, 0.0f, 0.5f).Add(2, 1.5f, 0.0f, 1.5f).Build();
  }

  // The grid's own copy of point i.
  float GridPointX(int i) const {
    return Guest_ReadF32(Guest_ReadU32(grid_ + map_grid::kGridPoints) + 32u * i + 16);
  }

  World world_;
  TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path previous_dir_;
  std::uint8_t* attr_ = nullptr;
  GuestAddr grid_ = 0;
  std::unique_ptr<CaptureOutput> out_ = std::make_unique<CaptureOutput>();
};

TEST_F(EditorTest, FiftyUndosRestoreAndTheFiftyFirstHasNothing) {
  Map(SmallAttributes(), TwoPlacements());
  EditorState& s = Editor_State();
  for (int i = 0; i < 51; ++i) {
    Editor_PushUndo();
    s.placements[0].matrix[12] = static_cast<float>(i + 1);
    Editor_ApplyPlacements();
  }
  EXPECT_EQ(s.undo.size(), 50u);
  for (int i = 50; i >= 1; --i) {
    Editor_Undo();
    EXPECT_EQ(s.status, "Undone.");
    EXPECT_EQ(s.placements[0].matrix[12], static_cast<float>(i));  // the oldest entry was dropped
  }
  Editor_Undo();
  EXPECT_EQ(s.status, "Nothing to undo.");
  EXPECT_EQ(s.placements[0].matrix[12], 1.0f);

  // An edit of cells alone: its undo puts the cell back and respawns nothing.
  const std::size_t resets = world_.resets.size();
  Editor_PushUndo();
  s.attr.SetCellType(0, 0, 20);
  s.cells_dirty = true;
  Editor_Undo();
  EXPECT_EQ(s.attr.CellType(0, 0), 10);
  EXPECT_FALSE(s.cells_dirty);
  EXPECT_EQ(world_.resets.size(), resets);
}

TEST_F(EditorTest, UndoRestoresPointsIntoTheGridAndDropsASelectionPastTheEnd) {
  Map(SmallAttributes(), TwoPlacements());
  EditorState& s = Editor_State();
  Editor_PushUndo();
  const float moved[3] = {2.5f, 1.0f, 2.5f};
  s.attr.SetPointPos(1, moved);
  Editor_SyncPoint(1);
  EXPECT_EQ(GridPointX(1), 2.5f);
  EXPECT_TRUE(s.cells_dirty);
  Editor_PushUndo();
  s.placements.push_back(s.placements[0]);
  s.selection = 2;
  Editor_ApplyPlacements();
  Editor_Undo();
  EXPECT_EQ(s.selection, -1);
  EXPECT_EQ(s.placements.size(), 2u);
  Editor_Undo();
  EXPECT_EQ(GridPointX(1), 1.5f);
  EXPECT_FALSE(s.cells_dirty);
  EXPECT_FALSE(s.placements_dirty);
}

TEST_F(EditorTest, WholeRecordsOnlyAndTheHeaderAndTrailingBytesSurviveASave) {
  const std::vector<std::uint8_t> header = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<std::uint8_t> tail = {0xee, 0xdd, 0xcc};
  // The count promises five records; two and a part of a third are there.
  std::vector<std::uint8_t> file =
      PlacementFileBuilder().Add(1, 0, 0, 0).Add(2, 1, 0, 1).Add(3, 2, 0, 2).Count(5).Header(header).Build();
  file.resize(file.size() - 77);
  file.insert(file.end(), tail.begin(), tail.end());
  world_.placement_file = "object\\m07Iom";
  Map(SmallAttributes(), file);
  EditorState& s = Editor_State();
  ASSERT_EQ(s.placements.size(), 2u);
  EXPECT_EQ(s.trailing.size(), 3u + 3u);  // the 3 bytes left of the cut record, then the tail

  Editor_PushUndo();
  Placement_RotateY(s.placements[1], 1.5707964f);
  Editor_ApplyPlacements();
  EXPECT_NEAR(s.placements[1].matrix[2], -1.0f, 1e-6);  // x axis turned onto -z
  EXPECT_NEAR(s.placements[1].matrix[8], 1.0f, 1e-6);   // z axis onto +x
  EXPECT_EQ(s.placements[1].matrix[12], 1.0f);          // the position stays
  Editor_Save();
  EXPECT_EQ(s.status, "Saved to mods/level_edits/files: Us/object/m07Iom");
  EXPECT_FALSE(s.placements_dirty);
  const std::string saved = ReadFile(dir_ / "mods/level_edits/files/Us/object/m07Iom");
  ASSERT_EQ(saved.size(), 16u + 2 * 80u + 6u);
  std::int32_t count = 0;
  std::memcpy(&count, saved.data(), 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(saved.substr(4, 12), std::string(header.begin(), header.end()));
  EXPECT_EQ(saved.substr(16, 80), std::string(reinterpret_cast<const char*>(file.data()) + 16, 80));
  EXPECT_EQ(saved.substr(saved.size() - 3), std::string(tail.begin(), tail.end()));
  EXPECT_EQ(world_.resets.back(), std::vector<std::uint8_t>(saved.begin(), saved.end()));
}

TEST_F(EditorTest, SavingWithNothingChangedStillMakesTheModAndRegistersIt) {
  Map(SmallAttributes(), TwoPlacements());
  for (const char* mods : {"0", "", "1"}) {
    std::filesystem::remove_all(dir_ / "mods");
    world_.override_dirs.clear();
    ScopedEnv env;
    env.Set("QMR_MODS", mods);
    Editor_Save();
    EXPECT_EQ(Editor_State().status, "Nothing to save.") << mods;
    EXPECT_EQ(ReadFile(dir_ / "mods/level_edits/mod.ini"), kLevelEditsModIni) << mods;
    EXPECT_EQ(world_.override_dirs, std::vector<std::string>{"mods/level_edits/files"}) << mods;
  }
  EXPECT_EQ(std::strlen(kLevelEditsModIni), 234u);
  // Another folder by name; an existing mod.ini is never touched.
  dir_.Write("elsewhere/level_edits/mod.ini", "[mod]\nenabled = 0\n");
  const std::string elsewhere = (dir_ / "elsewhere").string();
  ScopedEnv env;
  env.Set("QMR_MODS", elsewhere);
  Editor_State().cells_dirty = true;
  Editor_Save();
  EXPECT_EQ(Editor_State().status, "Saved to " + elsewhere + "/level_edits/files: Us/map/m07.atr");
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/level_edits/mod.ini"), "[mod]\nenabled = 0\n");
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/level_edits/files/Us/map/m07.atr"),
            std::string(reinterpret_cast<const char*>(attr_), Editor_State().info.attributes_size));
  EXPECT_EQ(out_->out(), "[editor] map 7: m07.mdl, 2 placements (object/m07Iom), collision map/m07.atr\n"
                         "[editor] Nothing to save.\n[editor] Nothing to save.\n[editor] Nothing to save.\n"
                         "[editor] Saved to " + elsewhere + "/level_edits/files: Us/map/m07.atr\n");
}

TEST_F(EditorTest, AFailedOrRefusedWriteKeepsItsEditAndWritesNothingOutside) {
  Map(SmallAttributes(), TwoPlacements());
  EditorState& s = Editor_State();
  // "mods/level_edits" is a file: nothing under it can be written.
  dir_.Write("mods/level_edits", "x");
  s.placements_dirty = s.cells_dirty = true;
  Editor_Save();
  EXPECT_EQ(s.status, "Could not write to mods/level_edits.");
  EXPECT_TRUE(s.placements_dirty);
  EXPECT_TRUE(s.cells_dirty);
  std::filesystem::remove(dir_ / "mods/level_edits");

  // Names from the game's lists that would climb out of the folder.
  for (const char* name : {"../../x", "Common/../../../x", "Us/a/../../../../x"}) {
    s.placement_file = name;
    s.placements_dirty = true;
    s.cells_dirty = false;
    Editor_Save();
    EXPECT_EQ(s.status, "Could not write to mods/level_edits.") << name;
    EXPECT_TRUE(s.placements_dirty) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mods/x"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "mods/level_edits/mod.ini"));
}

TEST_F(EditorTest, OpenAndCloseKeepTheModel) {
  world_.have_map = false;
  Editor_Open();
  EXPECT_FALSE(Tools_State().editor_open);
  world_.have_map = true;
  Map(SmallAttributes(), TwoPlacements());
  world_.info.eye[0] = 1.0f;
  world_.info.forward[2] = -2.0f;
  Editor_Open();
  EXPECT_TRUE(Tools_State().editor_open);
  EXPECT_TRUE(Tools_State().free_camera_on);
  EXPECT_EQ(hal::gs::Renderer_State().present_hook, &Tools_DrawOverlay);
  EditorState& s = Editor_State();
  Editor_PushUndo();
  s.placements.pop_back();
  Editor_ApplyPlacements();
  Editor_Close();
  EXPECT_FALSE(Tools_State().editor_open);
  EXPECT_EQ(hal::gs::Renderer_State().present_hook, nullptr);
  Editor_Open();
  EXPECT_EQ(s.placements.size(), 1u);
  EXPECT_EQ(s.undo.size(), 1u);
  EXPECT_TRUE(s.placements_dirty);
  Editor_Close();
  const std::string out = out_->out();
  EXPECT_NE(out.find("[editor] F2: there is no map to edit here (walk into the world first)\n"
                     "[editor] map 7"),
            std::string::npos);
  EXPECT_NE(out.find("[editor] camera at 1.00 0.00 0.00, looking 0.00 0.00 -1.00\n[editor] open\n"
                     "[editor] closed with edits not saved (they stay until the map is loaded again)\n"
                     "[editor] closed\n"),
            std::string::npos);
}

TEST_F(EditorTest, ThrowingAwayReadsTheSavedFilesAgain) {
  Map(SmallAttributes(), TwoPlacements());
  EditorState& s = Editor_State();
  std::vector<std::uint8_t> saved = SmallAttributes();
  const float z = 9.0f;
  std::memcpy(saved.data() + 4 + 12, &z, 4);  // point 0's z in the saved copy
  world_.files["map/m07.atr"] = saved;
  Editor_PushUndo();
  s.attr.SetCellType(1, 1, 20);
  s.placements.clear();
  Editor_ApplyPlacements();
  Editor_ThrowAwayEdits();
  EXPECT_EQ(s.status, "Edits since the last save thrown away.");
  EXPECT_EQ(s.attr.CellType(1, 1), 10);
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(grid_ + map_grid::kGridPoints) + 24), 9.0f);
  EXPECT_EQ(s.placements.size(), 2u);
  EXPECT_TRUE(s.undo.empty());
  EXPECT_FALSE(s.cells_dirty || s.placements_dirty);
  EXPECT_EQ(world_.resets.back(), TwoPlacements());
  // A saved copy of another length leaves the live data alone.
  s.attr.SetCellType(1, 1, 20);
  world_.files["map/m07.atr"].push_back(0);
  Editor_ThrowAwayEdits();
  EXPECT_EQ(s.attr.CellType(1, 1), 20);
}

TEST_F(EditorTest, CellsAroundTheOriginAndOutside) {
  // Cells of 2 units, the origin at column 5 and row 1, 10 x 4 cells.
  AttrRecordSpec ground;
  ground.id = 3;
  ground.height = 2.0f;
  Map(MapAttrBuilder(10, 4, 200.0f, 5, 1).Record(ground).Fill(3).Cell(9, 3, 4).Build(), {});
  struct Case {
    float x, z;
    std::int32_t cx, cz;
    bool inside;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 5, 1, true},     {1.99f, -1.99f, 5, 1, true}, {-1.99f, 1.99f, 5, 1, true},
      {2.0f, 2.0f, 6, 2, true},     {-2.0f, -2.0f, 4, 0, true},  {-4.1f, 0.0f, 3, 1, true},
      {9.0f, 4.5f, 9, 3, true},     {10.0f, 0.0f, 10, 1, false}, {0.0f, -4.0f, 5, -1, false},
      {-10.5f, 0.0f, 0, 1, true},   {-12.0f, 0.0f, -1, 1, false}, {1e30f, 0.0f, 2147483647, 1, false},
  };
  for (const Case& c : cases) {
    std::int32_t cx = 99, cz = 99;
    EXPECT_EQ(World_ToCell(c.x, c.z, &cx, &cz), c.inside) << c.x << "," << c.z;
    EXPECT_EQ(cx, c.cx) << c.x << "," << c.z;
    EXPECT_EQ(cz, c.cz) << c.x << "," << c.z;
  }
  struct Range {
    std::int32_t cell, origin;
    float low, high;
  };
  const Range ranges[] = {{5, 5, -2, 2}, {6, 5, 2, 4}, {7, 5, 4, 6}, {4, 5, -4, -2}, {3, 5, -6, -4}, {0, 1, -4, -2}};
  for (const Range& r : ranges) {
    float low = 0, high = 0;
    Cell_WorldRange(r.cell, r.origin, &low, &high);
    EXPECT_EQ(low, r.low) << r.cell;
    EXPECT_EQ(high, r.high) << r.cell;
  }
  float h = 0;
  EXPECT_TRUE(Editor_GroundHeightAt(0.5f, 0.5f, &h));
  EXPECT_EQ(h, 2.0f);
  EXPECT_FALSE(Editor_GroundHeightAt(9.0f, 4.5f, &h));  // type 4 is not in the table
  EXPECT_FALSE(Editor_GroundHeightAt(30.0f, 0.0f, &h));

  // A cell size that is not above 0 or not finite gives no cell.
  for (float size : {0.0f, -100.0f, NAN, INFINITY}) {
    std::memcpy(attr_ + 4 + 4, &size, 4);
    Editor_SetMapInfo(world_.info);
    std::int32_t cx = 0, cz = 0;
    EXPECT_FALSE(World_ToCell(0.0f, 0.0f, &cx, &cz)) << size;
    EXPECT_FALSE(Editor_GroundHeightAt(0.0f, 0.0f, &h)) << size;
  }
}

TEST_F(EditorTest, AHostileHeaderEditsNothingAndReadsNothingOutside) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"N huge", MapAttrBuilder(2, 2).Fill(0).RawPoints(0x7fffffff).Build()},
      {"N negative", MapAttrBuilder(2, 2).Fill(0).RawPoints(-1).Build()},
      {"T huge", MapAttrBuilder(2, 2).Fill(0).RawRecords(0x7fffffff).Build()},
      {"cells beyond the data", MapAttrBuilder(2, 2).Fill(0).RawTotal(5000).Build()},
      {"width 0", MapAttrBuilder(2, 2).Fill(0).RawWidth(0).Build()},
      {"three bytes", {1, 0, 0}},
  };
  for (const Case& c : cases) {
    // Exactly the data's bytes in host memory: a read past them is caught.
    std::vector<std::uint8_t> live = c.bytes;
    const std::vector<std::uint8_t> before = live;
    world_.info.map_id = 3;
    world_.info.grid = nullptr;
    world_.info.attributes = live.data();
    world_.info.attributes_size = static_cast<std::uint32_t>(live.size());
    Editor_SetMapInfo(world_.info);
    CaptureOutput capture;
    Editor_LoadMap();
    EXPECT_NE(capture.out().find("[editor] map 3: the collision data does not fit its"), std::string::npos) << c.what;
    EditorState& s = Editor_State();
    std::int32_t cx = 0, cz = 0;
    float h = 0, p[3] = {};
    EXPECT_FALSE(World_ToCell(0.0f, 0.0f, &cx, &cz)) << c.what;
    EXPECT_FALSE(Editor_GroundHeightAt(0.0f, 0.0f, &h)) << c.what;
    EXPECT_FALSE(s.attr.PointPos(0, p)) << c.what;
    s.attr.SetCellType(0, 0, 9);
    s.attr.SetPointPos(0, p);
    s.attr.SetTypeFlags(0, 7);
    Editor_PushUndo();
    EXPECT_TRUE(s.undo.back().attributes.empty()) << c.what;
    Editor_SyncPoint(0);
    Editor_Undo();
    s.cells_dirty = true;
    Editor_Save();
    EXPECT_EQ(s.status, "Nothing to save.") << c.what;
    EXPECT_EQ(live, before) << c.what;
  }
}

}  // namespace
