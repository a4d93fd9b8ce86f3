#include "tools/editor.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/archive.h"
#include "game/world/map_grid.h"
#include "game/world/objects.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/headless_gui.h"
#include "support/map_attr_builder.h"
#include "support/placement_file.h"
#include "support/temp_dir.h"
#include "support/tools_world.h"
#include "tools/overlay.h"
#include "tools/tools_state.h"

namespace {

using qmr::test::AttrRecordSpec;
using qmr::test::CaptureOutput;
using qmr::test::HeadlessGui;
using qmr::test::MapAttrBuilder;
using qmr::test::PlacementFileBuilder;
using qmr::test::ReadFile;
using qmr::test::ScopedCurrentDir;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;
using qmr::test::ToolsWorld;
using qmr::test::ToolsWorldSpec;

// The editor over a real current map: its collision data with a grid built
// on it, the placement file in the game archive and the objects it spawned
// in the object manager. Runs in a temporary working folder so "mods" lands
// there.
class EditorTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    cwd_.emplace(dir_.path());
    env_.Unset("QMR_MODS");
    Editor_State() = EditorState{};
    Editor_View() = EditorView{};
    ToolsState& t = Tools_State();
    t.editor_open = t.photo_on = t.graphics_open = t.free_camera_on = false;
    calls_.gui_init = [] {
      if (ImGui::GetCurrentContext() == nullptr) ImGui::CreateContext();
      ImGui::GetIO().Fonts->Build();
    };
    Tools_SetCalls(&calls_);
  }

  void TearDown() override {
    cwd_.reset();
    if (Tools_State().editor_open) {
      Tools_State().editor_open = false;
      hal::gs::Renderer_SetPresentHook(nullptr);
    }
    Tools_SetCalls(nullptr);
    world_.reset();
    ObjectKinds_Forget();  // a map read without a world reads the kinds of no archive
    Archive_ForgetOverrideDirs();  // a save lists the edits' folder, relative to this case's directory
    GuestMemoryTest::TearDown();
  }

  // Map 7 ("m07.mdl") with these attribute bytes ("map/m07.atr", the live
  // copy in guest memory with a grid built over it) and this placement file,
  // current and seen from a camera; the editor given its record and loaded.
  void Map(const std::vector<std::uint8_t>& attributes, const std::vector<std::uint8_t>& placements) {
    spec_.attributes = attributes;
    spec_.placements = placements;
    world_.reset();
    world_ = std::make_unique<ToolsWorld>(spec_);
    ASSERT_TRUE(world_->ok());
    ASSERT_TRUE(Tools_GetMapInfo(&info_));
    attr_ = info_.attributes;
    grid_ = Guest_Addr(info_.grid);
    Editor_SetMapInfo(info_);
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

  ToolsCalls calls_ = Tools_BuiltCalls();
  ToolsWorldSpec spec_;
  std::unique_ptr<ToolsWorld> world_;
  ToolsMapInfo info_;
  TempDir dir_;
  ScopedEnv env_;
  std::optional<ScopedCurrentDir> cwd_;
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
  const std::vector<GuestAddr> objects = world_->ObjectAddresses();
  Editor_PushUndo();
  s.attr.SetCellType(0, 0, 20);
  s.cells_dirty = true;
  Editor_Undo();
  EXPECT_EQ(s.attr.CellType(0, 0), 10);
  EXPECT_FALSE(s.cells_dirty);
  EXPECT_EQ(world_->ObjectAddresses(), objects);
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
  spec_.placement_file = "object\\m07Iom";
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
  EXPECT_EQ(world_->Objects(), world_->ObjectsOf(std::vector<std::uint8_t>(saved.begin(), saved.end())));
}

TEST_F(EditorTest, SavingWithNothingChangedStillMakesTheModAndRegistersIt) {
  Map(SmallAttributes(), TwoPlacements());
  for (const char* mods : {"0", "", "1"}) {
    std::filesystem::remove_all(dir_ / "mods");
    ScopedEnv env;
    env.Set("QMR_MODS", mods);
    Editor_Save();
    EXPECT_EQ(Editor_State().status, "Nothing to save.") << mods;
    EXPECT_EQ(ReadFile(dir_ / "mods/level_edits/mod.ini"), kLevelEditsModIni) << mods;
    // The mod's files folder is read before the archive.
    dir_.Write("mods/level_edits/files/Us/probe.bin", "mod");
    std::vector<std::uint8_t> probe;
    EXPECT_TRUE(Archive_ReadOverrideOnly("probe.bin", probe)) << mods;
    EXPECT_EQ(std::string(probe.begin(), probe.end()), "mod") << mods;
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
  // The probe name is our own: the folder above the test folder is shared.
  for (const char* name : {"../../qmr-escape-probe", "Common/../../../qmr-escape-probe",
                           "Us/a/../../../../qmr-escape-probe"}) {
    s.placement_file = name;
    s.placements_dirty = true;
    s.cells_dirty = false;
    Editor_Save();
    EXPECT_EQ(s.status, "Could not write to mods/level_edits.") << name;
    EXPECT_TRUE(s.placements_dirty) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "qmr-escape-probe"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mods/qmr-escape-probe"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "qmr-escape-probe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "mods/level_edits/mod.ini"));
}

TEST_F(EditorTest, OpenAndCloseKeepTheModel) {
  Editor_Open();  // no map yet
  EXPECT_FALSE(Tools_State().editor_open);
  Map(SmallAttributes(), TwoPlacements());
  world_->Look({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -2.0f});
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
  world_->SetFile("map/m07.atr", saved);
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
  EXPECT_EQ(world_->Objects(), world_->ObjectsOf(TwoPlacements()));
  // A saved copy of another length leaves the live data alone.
  s.attr.SetCellType(1, 1, 20);
  saved.push_back(0);
  world_->SetFile("map/m07.atr", saved);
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
    Editor_SetMapInfo(info_);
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
    info_.map_id = 3;
    info_.grid = nullptr;
    info_.attributes = live.data();
    info_.attributes_size = static_cast<std::uint32_t>(live.size());
    Editor_SetMapInfo(info_);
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

namespace {

// The window, markers and mouse over a 20 x 20 grid of 1-unit cells whose
// origin cell is 10, seen straight down by a camera with no perspective: one
// unit is 32 points across and 22.4 down, world (0, y, 0) at (320, 224); the
// mouse ray comes down from y 15.
class EditorViewTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The world's kinds, read from their table: a crate, a door of class 1
    // and a kind whose class lies outside 0..9.
    spec_.kinds = {{.name = "obj\\crate01.mdl", .display_name = u"Crate", .size = {1.0f, 0.8f, 1.0f}},
                   {.name = "a/b/door.mdl", .display_name = u"T\u00fcr", .size = {0.0f, 0.0f, 0.0f}, .klass = 1},
                   {.name = "plain", .size = {0.0f, 0.0f, 0.0f}, .klass = 12}};
    // The world's own view looks down at the grid's middle from above and
    // behind; the cases that work out screen positions give the editor the
    // straight-down view below instead.
    spec_.eye = {0.0f, 15.0f, 8.0f};
    spec_.forward = {0.0f, -15.0f, -8.0f};
    hal::gs::RendererState& r = hal::gs::Renderer_State();
    r.game_width = 640;
    r.frame_game_width = 640.0f;
    const std::int32_t rect[4] = {0, 0, 640, 448};
    std::copy(rect, rect + 4, r.output_rect);
    AttrRecordSpec ground;
    ground.id = 1;
    ground.height = 2.0f;
    AttrRecordSpec wall;
    wall.id = 2;
    wall.flags = 2;
    wall.height = 2.0f;
    Map(MapAttrBuilder(20, 20, 100.0f, 10, 10).Record(ground).Record(wall).Point(1, 0, 2, 0).Point(2, 0.5f, 2, 0)
            .Fill(1).Build(),
        PlacementFileBuilder().Add(0, 0.0f, 2.0f, 0.0f).Add(1, 3.0f, 2.0f, 0.0f).Build());
    Editor_RefreshKinds();
    const float m[16] = {0.1f, 0, 0, 0, 0, 0, -0.1f, 0, 0, -0.1f, 0, 0, 0, 0, 0.5f, 1};
    std::copy(m, m + 16, info_.view_projection);
    Editor_SetMapInfo(info_);
  }

  static EditorInput Click(float x, float y) {
    EditorInput in;
    in.mouse[0] = x;
    in.mouse[1] = y;
    in.left_down = in.left_clicked = true;
    return in;
  }
  static EditorInput Key(int scancode, bool ctrl = false, bool shift = false) {
    EditorInput in;
    in.pressed[scancode] = true;
    in.ctrl = ctrl;
    in.shift = shift;
    return in;
  }
  // The mouse on the ground at world x, z (y 2), as the pick would find it.
  static void Ground(float x, float z) {
    EditorView& v = Editor_View();
    v.mouse_on_ground = true;
    v.ground[0] = x;
    v.ground[1] = 2.0f;
    v.ground[2] = z;
  }
  static int CellsOfType(std::int16_t id) {
    int n = 0;
    for (int z = 0; z < 20; ++z) {
      for (int x = 0; x < 20; ++x) n += Editor_State().attr.CellType(x, z) == id;
    }
    return n;
  }

};

TEST_F(EditorViewTest, PaintingWithBrushesStrokesAndTakingATypeUnderTheMouse) {
  EditorState& s = Editor_State();
  EditorView& v = Editor_View();
  s.mode = 1;
  v.selected_type = 2;
  struct Case {
    std::int32_t brush;
    float x, z;                 // world; cell = trunc + 10
    std::int32_t lx, hx, lz, hz;  // the cells painted
  };
  const Case cases[] = {
      {1, 2.5f, 2.5f, 12, 12, 12, 12},
      {2, 2.5f, 2.5f, 12, 13, 12, 13},
      {3, 2.5f, 2.5f, 11, 13, 11, 13},
      {4, 2.5f, 2.5f, 11, 14, 11, 14},
      {3, 9.5f, 9.5f, 18, 19, 18, 19},  // cells past the grid's edge are skipped
  };
  for (const Case& c : cases) {
    Editor_LoadMap();  // a fresh model over the same data
    for (int z = 0; z < 20; ++z) {
      for (int x = 0; x < 20; ++x) s.attr.SetCellType(x, z, 1);
    }
    v.brush = c.brush;
    Ground(c.x, c.z);
    Editor_HandleInput(Click(0, 0));
    EXPECT_EQ(CellsOfType(2), (c.hx - c.lx + 1) * (c.hz - c.lz + 1)) << c.brush;
    EXPECT_EQ(s.attr.CellType(c.lx, c.lz), 2) << c.brush;
    EXPECT_EQ(s.attr.CellType(c.hx, c.hz), 2) << c.brush;
    EXPECT_TRUE(s.cells_dirty);
    Editor_HandleInput(EditorInput{});  // released
  }

  // A stroke over several frames is one undo entry; its undo takes it all back.
  Editor_LoadMap();
  v.brush = 1;
  Ground(0.5f, 0.5f);
  const int before = CellsOfType(2);
  Editor_HandleInput(Click(0, 0));
  for (float x = 1.5f; x < 5.0f; x += 1.0f) {
    Ground(x, 0.5f);
    EditorInput held;
    held.left_down = true;
    held.mouse_delta[0] = 32.0f;
    Editor_HandleInput(held);
  }
  Editor_HandleInput(EditorInput{});
  EXPECT_EQ(s.undo.size(), 1u);
  EXPECT_EQ(CellsOfType(2), before + 5);
  Editor_Undo();
  EXPECT_EQ(CellsOfType(2), before);

  // Ctrl+click takes the type under the mouse and paints nothing.
  s.attr.SetCellType(15, 15, 2);
  v.selected_type = 1;
  Ground(5.5f, 5.5f);
  EditorInput take = Click(0, 0);
  take.ctrl = true;
  Editor_HandleInput(take);
  EXPECT_EQ(v.selected_type, 2);
  EXPECT_TRUE(s.undo.empty());
  Editor_HandleInput(EditorInput{});

  // A type that is not in the table: its entry is pushed, no cell changes.
  v.selected_type = 99;
  const int twos = CellsOfType(2);
  Editor_HandleInput(Click(0, 0));
  EXPECT_EQ(s.undo.size(), 1u);
  EXPECT_EQ(CellsOfType(2), twos);
  EXPECT_EQ(CellsOfType(99), 0);
}

TEST_F(EditorViewTest, PickingProjectingAndTheGroundUnderTheMouse) {
  EditorState& s = Editor_State();
  float screen[2];
  const float origin[3] = {0.0f, 2.0f, 0.0f};
  ASSERT_TRUE(World_ToScreen(origin, screen));
  EXPECT_FLOAT_EQ(screen[0], 320.0f);
  EXPECT_FLOAT_EQ(screen[1], 224.0f);

  Editor_HandleInput(Click(320.0f + 17.0f, 224.0f));
  EXPECT_EQ(s.selection, 0);
  Editor_HandleInput(EditorInput{});
  Editor_HandleInput(Click(320.0f + 18.0f, 224.0f));
  EXPECT_EQ(s.selection, -1);
  // Two dots as near: the first wins.
  s.placements[1] = s.placements[0];
  s.placements[0].matrix[12] = -0.25f;
  s.placements[1].matrix[12] = 0.25f;
  Editor_HandleInput(Click(320.0f, 224.0f));
  EXPECT_EQ(s.selection, 0);
  // Points by their own list, in Points mode.
  s.mode = 2;
  Editor_HandleInput(Click(320.0f + 16.0f, 224.0f));
  EXPECT_EQ(s.selection, 1);
  EXPECT_TRUE(Editor_View().dragging);

  // The ground under the mouse: the ray comes down onto the grid's height.
  EditorInput in;
  in.mouse[0] = 320.0f + 64.0f;
  in.mouse[1] = 224.0f + 44.8f;
  Editor_PickGround(in);
  ASSERT_TRUE(Editor_View().mouse_on_ground);
  EXPECT_NEAR(Editor_View().ground[0], 2.0f, 1e-3);
  EXPECT_EQ(Editor_View().ground[1], 2.0f);
  EXPECT_NEAR(Editor_View().ground[2], 2.0f, 1e-3);

  // Behind the camera (w at most 0.05) nothing projects and nothing is picked.
  info_.view_projection[15] = 0.05f;
  Editor_SetMapInfo(info_);
  EXPECT_FALSE(World_ToScreen(origin, screen));
  s.mode = 0;
  Editor_HandleInput(Click(320.0f, 224.0f));
  EXPECT_EQ(s.selection, -1);
}

TEST_F(EditorViewTest, DraggingAPlacementKeepsItsHeightAboveTheGround) {
  EditorState& s = Editor_State();
  s.placements[0].matrix[13] = 2.5f;  // half a unit above the ground
  Ground(0.1f, 0.0f);
  Editor_HandleInput(Click(320.0f, 224.0f));
  ASSERT_EQ(s.selection, 0);
  ASSERT_TRUE(Editor_View().dragging);
  EXPECT_EQ(s.undo.size(), 1u);
  Ground(4.1f, 1.0f);
  EditorInput held;
  held.left_down = true;
  Editor_HandleInput(held);  // the mouse did not move: nothing happens
  EXPECT_EQ(s.placements[0].matrix[12], 0.0f);
  held.mouse_delta[1] = 3.0f;
  Editor_HandleInput(held);
  EXPECT_FLOAT_EQ(s.placements[0].matrix[12], 4.0f);
  EXPECT_FLOAT_EQ(s.placements[0].matrix[13], 2.5f);
  EXPECT_FLOAT_EQ(s.placements[0].matrix[14], 1.0f);
  EXPECT_TRUE(s.placements_dirty);
  Editor_HandleInput(EditorInput{});
  EXPECT_FALSE(Editor_View().dragging);

  // Placing: the kind's half height over the ground point.
  Editor_View().placing = true;
  Editor_View().selected_kind = 0;
  Ground(1.0f, 1.0f);
  Editor_HandleInput(Click(0.0f, 0.0f));
  ASSERT_EQ(s.placements.size(), 3u);
  EXPECT_EQ(s.selection, 2);
  EXPECT_FLOAT_EQ(s.placements[2].matrix[13], 2.4f);
  EXPECT_EQ(s.placements[2].kind, 0);
  EXPECT_FALSE(Editor_View().placing);
}

TEST_F(EditorViewTest, KeysTurnCopyAndRemoveTheSelection) {
  EditorState& s = Editor_State();
  s.selection = 0;
  for (int i = 0; i < 3; ++i) Editor_HandleInput(Key(SDL_SCANCODE_R));  // held: three repeats
  EXPECT_NEAR(s.placements[0].matrix[8], std::sin(3 * 0.2617994f), 1e-5);
  Editor_HandleInput(Key(SDL_SCANCODE_R, false, true));
  EXPECT_NEAR(s.placements[0].matrix[8], std::sin(2 * 0.2617994f), 1e-5);
  EXPECT_EQ(s.undo.size(), 4u);
  Editor_HandleInput(Key(SDL_SCANCODE_R, true));
  EXPECT_EQ(s.undo.size(), 4u);
  EditorInput typing = Key(SDL_SCANCODE_R);
  typing.gui_wants_keyboard = true;
  Editor_HandleInput(typing);
  EXPECT_EQ(s.undo.size(), 4u);

  Editor_HandleInput(Key(SDL_SCANCODE_D, true));
  ASSERT_EQ(s.placements.size(), 3u);
  EXPECT_EQ(s.selection, 2);
  EXPECT_EQ(s.placements[2].matrix[12], s.placements[0].matrix[12] + 0.5f);
  Editor_HandleInput(Key(SDL_SCANCODE_DELETE));
  EXPECT_EQ(s.placements.size(), 2u);
  EXPECT_EQ(s.selection, -1);
  Editor_HandleInput(Key(SDL_SCANCODE_Z, true));
  EXPECT_EQ(s.placements.size(), 3u);
  EXPECT_EQ(s.status, "Undone.");
}

TEST_F(EditorViewTest, KindLabelsAndLookingAtAPoint) {
  EXPECT_EQ(Editor_KindLabel(0), "#0 Crate  [crate] crate01.mdl");
  EXPECT_EQ(Editor_KindLabel(1), "#1   [door] door.mdl");
  EXPECT_EQ(Editor_KindLabel(2), "#2   [?] plain");
  EXPECT_EQ(Editor_KindLabel(3), "#3 (unknown)");
  EXPECT_EQ(Editor_KindLabel(-1), "#-1 (unknown)");

  FreeCamera& c = Tools_Camera();
  c.yaw = 0.5f;
  const float p[3] = {1.0f, 2.0f, 3.0f};
  Tools_LookAt(p);
  EXPECT_EQ(c.pitch, -0.6f);
  EXPECT_EQ(c.yaw, 0.5f);
  EXPECT_NEAR(c.position[0], 1.0f + 4.126678f * std::sin(0.5f), 1e-5);
  EXPECT_NEAR(c.position[1], 2.0f + 2.8232124f, 1e-5);
  EXPECT_NEAR(c.position[2], 3.0f + 4.126678f * std::cos(0.5f), 1e-5);
  float f[3];
  FreeCamera_Forward(c, f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.position[i] + 5.0f * f[i], p[i], 1e-5);
}

// The whole frame in a headless GUI, every tab shown: Begin and End must pair
// (the GUI asserts otherwise) and switching tabs clears the selection.
TEST_F(EditorViewTest, TheWindowsTabsInAHeadlessGui) {
  const HeadlessGui gui(640.0f, 448.0f);
  ImGuiContext* context = gui.context();
  EditorState& s = Editor_State();
  auto frame = [] {
    ImGui::NewFrame();
    Editor_Frame();
    ImGui::Render();
  };
  s.mode = 2;
  s.selection = 1;
  frame();
  EXPECT_EQ(s.mode, 0);  // the first tab is shown
  EXPECT_EQ(s.selection, -1);
  ImGuiWindow* window = ImGui::FindWindowByName("Level editor (F2)");
  ASSERT_NE(window, nullptr);
  ImGuiTabBar* bar = context->TabBars.GetByKey(window->GetID("modes"));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->Tabs.Size, 3);
  for (const int mode : {1, 2, 0, 2}) {
    s.selection = 0;
    bar->NextSelectedTabId = bar->Tabs[mode].ID;
    frame();
    frame();
    EXPECT_EQ(s.mode, mode);
    EXPECT_EQ(s.selection, -1) << mode;
  }
  // With a selection and the placing ring, then without a map.
  s.mode = 0;
  s.selection = 0;
  Editor_View().placing = true;
  Ground(1.0f, 1.0f);
  frame();
  EXPECT_GT(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);

  // Cells are drawn around the mouse; with a cell size not above 0, none.
  s.mode = 1;
  auto vertices = [&](bool show) {
    Editor_View().show_cells = show;
    frame();
    return ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
  };
  EXPECT_GT(vertices(true), vertices(false));
  const float zero = 0.0f;
  std::memcpy(attr_ + 4 + 2 * 16 + 4, &zero, 4);
  EXPECT_EQ(vertices(true), vertices(false));

  // The hold box holds the game while the editor is open.
  Tools_State().editor_open = true;
  EXPECT_TRUE(Tools_IsGameHeld());
  Editor_View().hold_game = false;
  EXPECT_FALSE(Tools_IsGameHeld());
  Tools_State().editor_open = false;
  world_->Leave();
  frame();
}

}  // namespace
