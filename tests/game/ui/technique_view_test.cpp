// The technique view over a small technique table built in code: loading and opening,
// scrolling and its limits, what chains and groups draw, the links and their
// ends, the completion mark and the input line of each kind of command.
#include "game/ui/technique_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/tech_table_kit.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace tv = technique_view;

constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr std::uint32_t kLocked = 0x80686D69, kLearntBase = 0x80ACB2BE, kLearntUpgrade = 0x804F788F;
constexpr std::uint32_t kLinkKnown = 0x802323A2, kLinkDark = 0x80000000;

std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Layout 5: the box (3, 170 x 60), the bar ends and middle (0, 11), and an
// element each of sub-ids 0, 1 and 2.
std::string Layout() {
  std::vector<LayoutElement> e;
  e.push_back(LayoutRect(2, 3, 1, 0, 0, 170, -60));
  e.push_back(LayoutRect(2, 0, 1, 0, 0, 20, -20));
  e.push_back(LayoutRect(2, 11, 1, 0, 0, 20, -20));
  e.push_back(LayoutRect(2, 20, 0, -300, 200, 300, -200));
  e.push_back(LayoutRect(2, 21, 1, 0, 0, 4, -4));
  e.push_back(LayoutRect(2, 22, 2, 0, 0, 4, -4));
  return Str(BuildLayout(e, {}));
}

std::vector<std::pair<std::string, std::string>> LayoutTable() {
  std::vector<std::pair<std::string, std::string>> t(6, {"ui/none.lay", "ui/none.bpm"});
  t[5] = {"ui/tech.lay", "ui/tech.bpm"};
  return t;
}

class TechniqueViewTest : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    Guest_WriteI32(kGuestPictureWidth, 640);
    record_ = state_ + game_state::kCarriedSwords;
    Guest_WriteI32(record_ + sword::kKind, 7);
    SetMessages(357, 375);
    Tech_Init();  // the technique object made (emptying the tables) before a test fills one
    view_ = TechniqueView_Ctor(Guest_Addr(Host_Malloc(tv::kSize)));
  }
  void TearDown() override {
    TechniqueView_Dtor(view_, 1);
    UiScreenTest::TearDown();
  }

  // The archive with the view's layout and the technique files of kinds 0
  // to 7, their list read.
  void OpenArchive() {
    ArchiveWriter w;
    w.Add("Us/ui/table.bin", Str(BuildLayoutTable(LayoutTable())))
        .Add("Us/ui/tech.lay", Layout())
        .Add("Us/ui/tech.bpm", Str(HudSheet(4)));
    TechTableKit::AddFiles(w, 8);
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(44, "ui/table.bin");
    archive_.NameAsset(kTechFileListAsset, TechTableKit::kListName);
    Tech_Init();
  }
  // Opens the view on the first carried sword and updates it until loaded;
  // the table holds kind 7's file already unless it is to be read.
  void Ready(bool read_file = false) {
    OpenArchive();
    if (!read_file) tech_.Loaded(7);
    ASSERT_EQ(TechniqueView_OpenCarried(view_, 0), 1);
    for (int k = 0; k < 10 && Guest_ReadU8(view_ + tv::kLoaded) == 0; ++k) TechniqueView_Update(view_);
    ASSERT_EQ(Guest_ReadU8(view_ + tv::kLoaded), 1);
  }
  void Hold(std::uint16_t buttons, int frames) {
    SetPad0(buttons);
    for (int k = 0; k < frames; ++k) TechniqueView_Update(view_);
    SetPad0(0);
  }
  std::int16_t H() const { return Guest_ReadI16(view_ + tv::kScrollX); }
  std::int16_t V() const { return Guest_ReadI16(view_ + tv::kScrollY); }
  void SetState(std::int32_t id, std::uint8_t s) {
    Guest_WriteU8(record_ + sword::kTechFlags + static_cast<GuestAddr>(id), s);
  }
  const std::uint8_t* States() const {
    return static_cast<const std::uint8_t*>(Guest_Ptr(record_ + sword::kTechFlags));
  }

  // The box frames drawn, as {column, colour}: the frame blocks' top-left
  // corner against the columns of an unscrolled tree.
  std::vector<std::pair<int, std::uint32_t>> Frames() const {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const RecordedCall& c : rec_.Of("Prims")) {
      if (c.vertices.size() != 4) continue;
      const std::uint32_t colour = c.vertices[0].colour;
      if (colour != kLocked && colour != kLearntBase && colour != kLearntUpgrade) continue;
      for (int col = 0; col < 8; ++col)
        if (c.vertices[0].x == static_cast<std::uint16_t>(hal::gs::Gs_ScreenX(16 * (193 * col - 295), 0)))
          out.emplace_back(col, colour);
    }
    return out;
  }

  GameArchive archive_;
  TechTableKit tech_{tv::kTableSlot};
  RecordingFont font_;
  UiRecorder rec_;
  GuestAddr record_ = 0, view_ = 0;
};

TEST_F(TechniqueViewTest, OpeningRequestsTheKindsFileAndWaitsForTableAndLayout) {
  OpenArchive();
  const GuestAddr obj = Guest_ReadU32(kTechObjectWord);
  const std::string short_list = TechFileList(TechTableKit::Paths(7));
  // What the request answers: -1 (no file for kind 7), 3 (another file
  // pending), 1 (kind 7's file loaded) or 2 (kind 7's file read, waiting).
  const struct {
    std::int32_t request;
    bool opens;
  } cases[] = {{-1, false}, {3, false}, {1, true}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    TechniqueView_Dtor(view_, 1);
    view_ = TechniqueView_Ctor(Guest_Addr(Host_Malloc(tv::kSize)));
    if (c.request == -1) Tech_ParseFileList(reinterpret_cast<const std::uint8_t*>(short_list.data()), short_list.size());
    if (c.request == 3) {
      ASSERT_EQ(Tech_RequestLoad(obj, 0, 0), 2);
    }
    if (c.request == 1) tech_.Loaded(7);
    EXPECT_EQ(TechniqueView_Open(view_, record_), c.opens);
    EXPECT_EQ(Guest_ReadU8(view_ + tv::kOpened), c.opens ? 1 : 0);
    // The kind asked for is the record's: the table waits for or holds its file.
    EXPECT_EQ(tech_.table.file, c.opens ? 7 : -1);
    if (c.request == -1) Tech_Init();
    if (c.request == 3) {
      ASSERT_EQ(Tech_FinishLoad(obj, 0), 1);
    }
  }
  EXPECT_TRUE(TechniqueView_Open(view_, 0));  // already open
  // Nor does a sword of another kind ask for its file while the view is open.
  Guest_WriteI32(record_ + sword::kKind, 6);
  EXPECT_TRUE(TechniqueView_Open(view_, record_));
  Guest_WriteI32(record_ + sword::kKind, 7);
  EXPECT_EQ(tech_.table.file, 7);
  ASSERT_EQ(Tech_FinishLoad(obj, 0), 1);  // kind 7's file goes to another table

  TechniqueView_Dtor(view_, 1);
  view_ = TechniqueView_Ctor(Guest_Addr(Host_Malloc(tv::kSize)));
  EXPECT_FALSE(TechniqueView_Open(view_, 0));
  EXPECT_EQ(TechniqueView_OpenCarried(view_, 3), 0);

  // A finish that says nothing is pending (another table took the file)
  // holds the view before its layout.
  ASSERT_EQ(TechniqueView_OpenCarried(view_, 0), 1);
  ASSERT_EQ(Tech_FinishLoad(obj, 0), 1);
  for (int k = 0; k < 5; ++k) TechniqueView_Update(view_);
  EXPECT_EQ(Guest_ReadU8(view_ + tv::kLoaded), 0);
  EXPECT_EQ(tech_.table.file, 7);
  TechniqueView_Dtor(view_, 1);
  EXPECT_EQ(tech_.table.file, -1);  // released
  view_ = TechniqueView_Ctor(Guest_Addr(Host_Malloc(tv::kSize)));
  Ready(true);
  EXPECT_EQ(tech_.table.state, 1);  // kind 7's file read into the table
  EXPECT_EQ(tech_.table.file, 7);
}

TEST_F(TechniqueViewTest, ScrollingStopsAtTheTreesEdgesAndSmallTreesDoNotScroll) {
  const struct {
    std::int16_t columns, rows;
    std::int16_t right_limit, down_limit;
  } cases[] = {{3, 4, 0, 0}, {4, 5, -193, -76}, {6, 7, -579, -228}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    TechniqueView_Dtor(view_, 1);
    view_ = TechniqueView_Ctor(Guest_Addr(Host_Malloc(tv::kSize)));
    tech_.table.columns = c.columns;
    tech_.table.rows = c.rows;
    Ready();
    Hold(kRight, 1);
    Hold(kDown, 1);
    EXPECT_EQ(H(), c.right_limit == 0 ? 0 : -10);
    EXPECT_EQ(V(), c.down_limit == 0 ? 0 : -10);
    Hold(kRight | kDown | 0x10, 100);  // a face button doubles the step
    EXPECT_EQ(Guest_ReadI16(view_ + tv::kStep), 20);
    EXPECT_EQ(H(), c.right_limit);
    EXPECT_EQ(V(), c.down_limit);
    Hold(kLeft | kUp, 100);
    EXPECT_EQ(H(), 0);
    EXPECT_EQ(V(), 0);
    EXPECT_EQ(Guest_ReadI16(view_ + tv::kStep), 10);
  }
}

TEST_F(TechniqueViewTest, AChainShowsItsLearntUpgradeInPlaceOfItsBase) {
  tech_.Add(1, 0, 0);
  tech_.Add(2, 1, 0, 1);
  tech_.Add(3, 2, 0, 2);
  tech_.Chain({1, 2, 3});
  const auto nodes = [&] { return TechniqueView_ChainNodes(tech_.table, States(), tech_.table.families[0]); };
  using N = std::vector<TechniqueNode>;
  EXPECT_EQ(nodes(), (N{{1, false}, {2, false}, {3, false}}));  // nothing learnt: all locked
  SetState(2, 2);
  SetState(3, 2);
  EXPECT_EQ(nodes(), (N{{1, false}, {2, false}, {3, false}}));  // available is not learnt
  SetState(1, 1);
  EXPECT_EQ(nodes(), (N{{1, true}}));
  SetState(2, 1);
  EXPECT_EQ(nodes(), (N{{2, true}}));  // the rest of the chain is skipped
  SetState(1, 0);
  EXPECT_EQ(nodes(), (N{{2, true}}));

  // Drawn: the upgrade's box in the upgrade colour, no box for the base.
  Ready();
  TechniqueView_Draw(view_);
  EXPECT_EQ(Frames(), (std::vector<std::pair<int, std::uint32_t>>{{1, kLearntUpgrade}}));

  // An active chain with nothing it can draw falls back to locked boxes.
  tech_.Chain({3, 40});
  SetState(40, 1);
  EXPECT_EQ(TechniqueView_ChainNodes(tech_.table, States(), tech_.table.families[1]), (N{{3, false}}));
}

TEST_F(TechniqueViewTest, GroupsDrawWholeAndLinksToAGroupEndAtItsFirstMemberBelow64) {
  tech_.Add(1, 0, 0);
  tech_.Add(4, 1, 1);
  tech_.Add(5, 1, 2);
  tech_.Group({70, 65, 4, 5});
  tech_.Group({66, 70});
  tech_.Group({71, 72});
  EXPECT_EQ(TechniqueView_ResolveId(tech_.table, 1), 1);
  EXPECT_EQ(TechniqueView_ResolveId(tech_.table, 70), 4);  // the first group listing it
  EXPECT_EQ(TechniqueView_ResolveId(tech_.table, 65), 4);
  EXPECT_EQ(TechniqueView_ResolveId(tech_.table, 66), -1);  // no member below 64
  EXPECT_EQ(TechniqueView_ResolveId(tech_.table, 99), -1);

  using N = std::vector<TechniqueNode>;
  EXPECT_EQ(TechniqueView_GroupNodes(tech_.table, States(), tech_.table.groups[0]), (N{{4, false}, {5, false}}));
  SetState(5, 1);
  EXPECT_EQ(TechniqueView_GroupNodes(tech_.table, States(), tech_.table.groups[0]), (N{{4, true}, {5, true}}));

  tech_.Link(1, 70).Link(1, 72);
  Ready();
  const auto links = [&](std::int32_t pass) {
    rec_.calls.clear();
    TechniqueView_DrawLink(view_, tech_.table, 0, pass);
    TechniqueView_DrawLink(view_, tech_.table, 1, pass);
    std::vector<std::uint32_t> colours;
    for (const RecordedCall& c : rec_.Of("Prims")) colours.push_back(c.vertices.at(0).colour);
    return colours;
  };
  SetState(1, 1);
  EXPECT_EQ(links(0), std::vector<std::uint32_t>{kLinkDark});  // 4 is not known; 72 has no end
  EXPECT_TRUE(links(1).empty());
  SetState(4, 2);
  EXPECT_EQ(links(0), std::vector<std::uint32_t>{kLinkKnown});
  EXPECT_EQ(links(1), std::vector<std::uint32_t>{kLinkKnown});
}

TEST_F(TechniqueViewTest, LinkStripsRunFromTheFirstBoxsRightSideToTheSecondsLeft) {
  const struct {
    std::int32_t r1, r2;
    std::array<std::int32_t, 4> y;
  } cases[] = {
      {0, 0, {120, 120, 116, 116}},    // level: slant 4
      {0, 1, {120, 50, 110, 40}},      // down one row: slant 10
      {0, 2, {120, -18, 102, -36}},    // down two: slant 18
      {2, 0, {-18, 120, -36, 102}},    // up two
      {0, 3, {120, -108, 116, -112}},  // further: slant 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r2);
    const LinkStrip s = TechniqueView_LinkStrip(c.r1, 1, c.r2, 2, -10, -20);
    EXPECT_EQ(s.x[0], 193 - 138 - 10);
    EXPECT_EQ(s.x[2], s.x[0]);
    EXPECT_EQ(s.x[1], 386 - 295 - 10);
    EXPECT_EQ(s.x[3], s.x[1]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.y[k], c.y[static_cast<std::size_t>(k)] + 20) << k;
  }
}

TEST_F(TechniqueViewTest, TheCompletionMarkNeedsEveryTechniqueKnown) {
  tech_.Add(1, 0, 0);
  tech_.Add(2, 1, 0, 1);
  tech_.Add(9, 0, 1);
  SetState(1, 1);
  SetState(2, 2);
  EXPECT_FALSE(TechniqueView_AllKnown(tech_.table, States()));
  SetState(9, 2);  // available counts as known
  EXPECT_TRUE(TechniqueView_AllKnown(tech_.table, States()));
  tech_.Add(64, 0, 2);  // beyond the sword's state bytes: never known
  EXPECT_FALSE(TechniqueView_AllKnown(tech_.table, States()));
}

TEST_F(TechniqueViewTest, TheInputLineSpellsEachKindOfCommand) {
  const struct {
    std::uint32_t flags;
    std::vector<std::int32_t> line;
  } cases[] = {
      {0x1000, {362}},
      {0x2003, {360, 361, 359, 363}},
      {0x1006, {360, 359, 362, 375, 0}},
      {0x3000, {362, 363}},
      {0x4000, {374, 359, 362}},
      {0x4001, {361, 359, 374, 359, 362}},
      {0x4003, {361, 359, 374, 359, 362}},
      {0x4002, {360, 359, 374, 359, 362}},
      {0x800C, {357, 374, 359, 363}},
      {0x8004, {374, 359, 363}},
      {0x8001, {357, 362, 364, 0, 363}},
      {0x8002, {357, 363}},
      {0x8008, {357}},
      {0x0003, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(TechniqueView_InputLine(c.flags), c.line);
  }
}

TEST_F(TechniqueViewTest, ANodeDrawsItsLineThenMessage358AndTheCost) {
  TechRecord& t = tech_.Add(1, 0, 0, 0, u"Cut");
  t.command = static_cast<std::int16_t>(0x8001);
  t.t = 12;
  t.value = 2;
  tech_.Chain({1});
  SetState(1, 1);
  Ready();
  font_.calls.clear();
  TechniqueView_DrawNode(view_, t);
  std::vector<std::int32_t> xs;
  std::u16string last;
  for (const auto& c : font_.calls) {
    if (c.op != "DrawText" || c.word == 0) continue;
    if (c.y == hal::gs::Gs_ScreenY(-16 * 113, 0)) {
      xs.push_back(c.x);
      last = c.text;
    }
  }
  // 357, 362, 364, (empty), 363, 358 and the cost: six texts, seven places.
  ASSERT_EQ(xs.size(), 6u);
  EXPECT_EQ(xs.back() - xs.front(), 16 * 18 * 6);
  EXPECT_EQ(last, u"12");
}

}  // namespace
