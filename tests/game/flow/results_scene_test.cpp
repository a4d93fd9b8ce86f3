#include "game/flow/results_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "flow_fakes.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/card_kit.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/rank_table.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"

namespace {

namespace pn = results_panel;
using qmr::test::RankCondition;
using qmr::test::RankSpec;

constexpr std::uint16_t kCross = 0x40;

class Results : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    qmr::test::SyntheticImage_WriteResultsTables();
    flow_fake::InstallForScreens();
    Pad_GetManager();
    flow_fake::RegisterScenes();
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    CarriedSwords_Clear(state_);
    Guest_WriteU16(state_ + 2152, 0xffff);  // no ending
  }
  void TearDown() override {
    ResultRankTable().clear();
    MessageTable_Get()->messages.clear();
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }
  void Table(const std::vector<RankSpec>& ranks, std::int32_t conditions) {
    const auto bytes = qmr::test::BuildRankTable(ranks, conditions);
    ResultRankTable_Parse(bytes);
  }
  GuestAddr state_ = 0;
};

// ---- Rating, rank table, rank choice, points ----

TEST_F(Results, Rating) {
  struct Case {
    std::int32_t q, e;
    std::uint16_t ending;
    std::int8_t day, level;
    std::uint8_t extra;
    float rating;
  };
  const Case cases[] = {
      {0, 0, 0xffff, 0, 0, 0, 15.0f},     // q = 1: day 0 (0.1) + difficulty 0 (0.05)
      {0, 0, 0, 0, 0, 0, 75.0f},          // ending 0: 0.7
      {0, 0, 1, 0, 0, 0, 95.0f},          // ending 1: 0.9
      {0, 0, 14, 3, 0, 0, 45.0f},         // ending 14: the day table (day 3: 0.4)
      {0, 0, 0xffff, 9, 2, 0, 115.0f},    // day 9 (1.0) + 0.15
      {0, 0, 0xffff, 0, 1, 1, 30.0f},     // +260 set: 0.2 whatever the difficulty
      {300, 100, 1, 0, 0, 0, 120.0f},     // 3 x 0.9 + 0.05: above 120 shows 120
      {1, 1000, 0xffff, 0, 0, 0, 5.01f},  // 0.001 x 0.1 + 0.05
      {-50, 1, 0xffff, 0, 0, 0, 5.0f},    // below 5 shows 5
      {0, 0, 0xffff, 12, 7, 0, 15.0f},    // day and difficulty out of range: entry 0
      {0, 0, 0xffff, -1, -1, 0, 15.0f},
  };
  for (const Case& c : cases) {
    Guest_WriteI32(state_ + 292, c.q);
    Guest_WriteI32(state_ + 296, c.e);
    Guest_WriteU16(state_ + 2152, c.ending);
    Guest_WriteU8(state_ + 256, static_cast<std::uint8_t>(c.day));
    Guest_WriteU8(state_ + 261, static_cast<std::uint8_t>(c.level));
    Guest_WriteU8(state_ + 260, c.extra);
    EXPECT_NEAR(Results_Rating(state_), c.rating, 1e-3f) << c.q << "/" << c.e << " ending " << c.ending;
  }
}

TEST_F(Results, RankTableRecordsThatDoNotFitEndIt) {
  RankSpec a{"RANK/A.BPM", {1, 2, 3, 4}, {RankCondition(1, 5)}};
  RankSpec b{std::string("RANK/B\0\0", 8), {5, 6, 7, 8}, {}};
  auto bytes = qmr::test::BuildRankTable({a, b}, 2);
  ResultRankTable_Parse(bytes);
  ASSERT_EQ(ResultRankTable().size(), 2u);
  EXPECT_EQ(ResultRankTable()[0].name, "RANK/A.BPM");
  EXPECT_EQ(ResultRankTable()[1].name, "RANK/B");  // trailing zero bytes are not part of it
  EXPECT_EQ(ResultRankTable()[1].base[3], 8);
  EXPECT_EQ(ResultRankTable()[0].conditions, (std::vector<std::uint32_t>{RankCondition(1, 5), 0}));

  // Cut inside the second record: the first stays.
  ResultRankTable_Parse(std::span(bytes).first(bytes.size() - 1));
  EXPECT_EQ(ResultRankTable().size(), 1u);
  // More records claimed than there are, a name length past the data, a
  // condition count past it, nothing at all: each parse starts empty.
  ResultRankTable_Parse(qmr::test::BuildRankTable({a}, 2, 0x7fffffff));
  EXPECT_EQ(ResultRankTable().size(), 1u);
  auto long_name = qmr::test::BuildRankTable({a}, 0);
  long_name[8] = long_name[9] = long_name[10] = long_name[11] = 0xff;
  ResultRankTable_Parse(long_name);
  EXPECT_TRUE(ResultRankTable().empty());
  auto many_conditions = qmr::test::BuildRankTable({a}, 0);
  many_conditions[7] = 0x40;  // 0x40000000 conditions per record
  ResultRankTable_Parse(many_conditions);
  EXPECT_TRUE(ResultRankTable().empty());
  ResultRankTable_Parse(std::span(bytes).first(7));
  EXPECT_TRUE(ResultRankTable().empty());
  ResultRankTable_Parse(qmr::test::BuildRankTable({a}, 2, 0));
  EXPECT_TRUE(ResultRankTable().empty());
}

TEST_F(Results, TheFirstRankWhoseConditionsAllHoldIsChosen) {
  Table({{"A", {}, {RankCondition(1, 5), RankCondition(2, 100)}},
         {"B", {}, {RankCondition(0, 999), RankCondition(-19, 0)}},
         {"C", {}, {RankCondition(18, 50)}}},
        2);
  struct Case {
    std::uint16_t kills;
    std::int16_t money;
    std::uint16_t ending;
    std::int32_t rating10;
    std::int32_t rank;
  };
  for (const Case c : {Case{5, 100, 0, 0, 0}, Case{5, 99, 0xffff, 0, 1},  // -19 with 0 holds for no ending
                       Case{4, 100, 14, 0, 1}, Case{4, 100, 13, 500, 2},  // rating 50.0
                       Case{4, 100, 13, 499, 0}}) {                       // none holds: rank 0
    Guest_WriteU16(state_ + 2126, c.kills);
    Guest_WriteI16(state_ + 262, c.money);
    Guest_WriteU16(state_ + 2152, c.ending);
    EXPECT_EQ(Results_ChooseRank(state_, c.rating10), c.rank) << c.kills << " " << c.money << " " << c.ending;
  }
  EXPECT_EQ(Results_ConditionValue(state_, 0, 22), 0);
  Guest_WriteU8(state_ + 261, 2);
  EXPECT_EQ(Results_ConditionValue(state_, 0, 21), 2);
  Guest_WriteU8(state_ + 260, 1);
  EXPECT_EQ(Results_ConditionValue(state_, 0, 21), 3);
}

TEST_F(Results, RankCountsStopAt99AndOnlyCountTheThirtyRanks) {
  Guest_WriteU8(state_ + 44 + 5, 98);
  Guest_WriteU8(state_ + 44 + 6, 99);
  Results_CountRank(state_, 5);
  Results_CountRank(state_, 6);
  Results_CountRank(state_, 29);
  EXPECT_EQ(Guest_ReadU8(state_ + 44 + 5), 99);
  EXPECT_EQ(Guest_ReadU8(state_ + 44 + 6), 99);
  EXPECT_EQ(Guest_ReadU8(state_ + 44 + 29), 1);
  for (std::int32_t index : {30, 31, 32, 200, -1}) Results_CountRank(state_, index);
  EXPECT_EQ(Guest_ReadU8(state_ + 44), 0);
  EXPECT_EQ(Guest_ReadU8(state_ + 74), 0);
  EXPECT_EQ(Guest_ReadU8(state_ + 75), 0);
}

TEST_F(Results, Points) {
  Table({{"A", {100, 200, 300, 400}, {}}}, 0);
  EXPECT_EQ(Results_Points(state_, 0), 100);
  Guest_WriteU8(state_ + 261, 2);
  EXPECT_EQ(Results_Points(state_, 0), 300);
  Guest_WriteU8(state_ + 261, 3);  // out of range: difficulty 0
  EXPECT_EQ(Results_Points(state_, 0), 100);
  Guest_WriteU8(state_ + 260, 1);
  EXPECT_EQ(Results_Points(state_, 0), 400);
  Guest_WriteU8(state_ + 260, 0);
  Guest_WriteI16(state_ + 272, 120);  // health 120 against 100 at the start: 20 / 5
  Guest_WriteU16(state_ + 2154, 100);
  Guest_WriteI16(state_ + 266, 7);  // and 3 more of +266: 60
  Guest_WriteU16(state_ + 2156, 4);
  EXPECT_EQ(Results_Points(state_, 0), 100 + 4 + 60);
  Guest_WriteU16(state_ + 2154, 130);  // less than at the start: nothing
  Guest_WriteU16(state_ + 2156, 9);
  ItemSlots_Add(state_, 1, 29);
  ItemSlots_Add(state_, 1, 31);
  ItemSlots_Add(state_, 1, 30);
  EXPECT_EQ(Results_Points(state_, 0), 200);
  EXPECT_EQ(Results_Points(state_, 1), 0);  // no such rank
  ResultRankTable().clear();
  EXPECT_EQ(Results_Points(state_, 0), 0);
}

// ---- The panel's count-in and unlocks ----

class ResultsPanelTest : public Results {
 protected:
  void SetUp() override {
    Results::SetUp();
    Guest_WriteI32(state_ + 8, 900);
    panel_ = ResultsPanel_Create();
    ASSERT_NE(panel_, 0u);
    Guest_WriteI32(panel_ + pn::kLoadStep, 5);
    Layout(30, 10);
    Layout(31, 5);
    Layout(32, 5);
    Guest_WriteI32(panel_ + pn::kPoints, 250);
    Guest_WriteI32(panel_ + pn::kNewTotal, 1150);
  }
  void TearDown() override {
    ResultsPanel_Delete(panel_);
    Results::TearDown();
  }
  void Layout(int k, std::int32_t v) { Guest_WriteI32(panel_ + pn::kLayout + 4 * static_cast<GuestAddr>(k), v); }
  bool Frame(bool cross = false) {
    flow_fake::S().pressed = cross ? kCross : 0;
    return ResultsPanel_Update(panel_);
  }
  std::int32_t Step() const { return Guest_ReadI32(panel_ + pn::kStep); }
  std::int32_t UnlockCount() const { return static_cast<std::int32_t>(Guest_ReadU32(panel_ + pn::kUnlocks + 4)); }
  GuestAddr panel_ = 0;
};

TEST_F(ResultsPanelTest, CrossEndsEachCountInStepButTheFirstAtOnce) {
  for (int i = 0; i < 10; ++i) Frame(true);  // step 0 waits its delay, Cross or not
  EXPECT_EQ(Step(), 0);
  Frame(true);
  EXPECT_EQ(Step(), 1);
  for (int step = 1; step <= 7; ++step) {
    Frame(true);
    EXPECT_EQ(Step(), step + 1);
  }
  // Cross in step 7 moved every remaining point at once.
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kToCount), 0);
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kTotalShown), 1150);
  EXPECT_FLOAT_EQ(Guest_ReadF32(panel_ + pn::kShown), Guest_ReadF32(panel_ + pn::kRating));
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kRankAlpha), 128);
}

TEST_F(ResultsPanelTest, WithoutCrossTheCountInRunsToTheEnd) {
  Guest_WriteI32(panel_ + pn::kNewTotal, 950);  // crosses no threshold
  Guest_WriteI32(panel_ + pn::kPoints, 50);
  int frames = 0;
  while (Step() != 8 && frames < 2000) {
    Frame();
    ++frames;
  }
  ASSERT_EQ(Step(), 8);
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kTotalShown), 950);
  EXPECT_EQ(flow_fake::Count("sound_play_se 27 0 0x3fff"), 4);
  Frame();  // the empty unlock list is done at once
  EXPECT_EQ(UnlockCount(), 0);
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kUnlockState), 2);
  Frame(true);
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kPage), 1);
  for (int i = 0; i < 36; ++i) Frame();
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kPage), 2);
  EXPECT_TRUE(Frame(true));
}

TEST_F(ResultsPanelTest, UnlocksAreTheThresholdsBetweenTheTotals) {
  MessageTable_Get()->messages[250 + 0] = 0x3F8000;
  std::memcpy(Guest_Ptr(0x3F8000), u"one", 8);
  // Old 900, new 21500: thresholds 1000 .. 21000 (n = 0..20), a blank after n = 20.
  Guest_WriteI32(panel_ + pn::kNewTotal, 21500);
  Guest_WriteI32(panel_ + pn::kStep, 8);
  Frame();
  EXPECT_EQ(UnlockCount(), 22);
  const GuestAddr data = Guest_ReadU32(panel_ + pn::kUnlocks + 8);
  EXPECT_EQ(Guest_ReadU32(data), 0x3F8000u);
  EXPECT_EQ(Guest_ReadU32(data + 4 * 21), 0u);
  for (std::int32_t code : {52, 53, 54, 55, 56, 57, 58, 59, 60}) EXPECT_NE(CodeList_Contains(state_, code), 0) << code;

  // Exactly at the old total unlocks nothing; exactly at the new one does.
  ResultsPanel_Delete(panel_);
  Guest_WriteI32(state_ + 8, 1000);
  panel_ = ResultsPanel_Create();
  Guest_WriteI32(panel_ + pn::kLoadStep, 5);
  Guest_WriteI32(panel_ + pn::kNewTotal, 3000);
  Guest_WriteI32(panel_ + pn::kStep, 8);
  Frame();
  EXPECT_EQ(UnlockCount(), 2);  // 2000 and 3000
  // The pair fades in; Cross before the end of the list shows the next pair.
  for (int i = 0; i < 15; ++i) Frame();
  EXPECT_EQ(Guest_ReadI32(panel_ + pn::kUnlockState), 2);
}

TEST_F(ResultsPanelTest, TheStatisticsPageShowsNineValuesAndTenLabelsWithoutAnEnding) {
  qmr::test::RecordingFont font;
  Guest_WriteU32(kGuestFontWord, 0x2F0000);
  for (int i = 0; i < 10; ++i) {
    const GuestAddr text = 0x3F8000 + 16 * static_cast<GuestAddr>(i);
    Guest_WriteU16(text, static_cast<std::uint16_t>('a' + i));
    MessageTable_Get()->messages[240 + i] = text;
  }
  ResultsPanel_Delete(panel_);
  Guest_WriteI16(state_ + 2152, -1);
  Guest_WriteU16(state_ + 2112, 42);
  panel_ = ResultsPanel_Create();
  ResultsPanel_DrawStatsPage(panel_, 1.0f);
  int drawn = 0;
  bool found = false;
  for (const auto& c : font.calls) {
    if (c.op != "DrawTextUnscaled") continue;
    ++drawn;
    found = found || c.text == u"42";
  }
  EXPECT_EQ(drawn, 19);
  EXPECT_TRUE(found);
  ResultsPanel_Delete(panel_);
  Guest_WriteI16(state_ + 2152, 3);
  panel_ = ResultsPanel_Create();
  font.calls.clear();
  ResultsPanel_DrawStatsPage(panel_, 1.0f);
  drawn = 0;
  for (const auto& c : font.calls) drawn += c.op == "DrawTextUnscaled";
  EXPECT_EQ(drawn, 20);
  EXPECT_EQ(Guest_ReadU8(state_ + 28 + 3), 1);  // ending 3 marked reached
}

TEST_F(ResultsPanelTest, NumbersAreDrawnFromTheRightEdgeLeftwards) {
  // The digits' sheet: sprite i is 10 + i pixels wide, all 20 high.
  auto digits = [&](int count) {
    std::vector<std::pair<std::int16_t, std::int16_t>> sizes;
    for (int i = 0; i < count; ++i) sizes.emplace_back(static_cast<std::int16_t>(10 + i), std::int16_t{20});
    flow_fake::LoadCells(Guest_ReadU32(panel_ + pn::kDigits), sizes);
  };
  digits(13);
  auto cells = [&](std::int32_t value, bool proportional, std::int32_t suffix, std::int32_t decimals) {
    flow_fake::S().log.clear();
    ResultsPanel_DrawNumber(panel_, 1.0f, value, 10000, 5000, 0x80808080, proportional, suffix, decimals);
    return flow_fake::S().log;
  };
  // 12.3 with the sign: the sign, 3, the point, 2, 1; each left of the last.
  EXPECT_EQ(cells(123, true, 11, 1),
            (std::vector<std::string>{"cell 11 " + std::to_string(10000 - 21 * 16) + " 4840 0x80808080",
                                      "cell 3 " + std::to_string(10000 - 34 * 16) + " 4840 0x80808080",
                                      "cell 10 " + std::to_string(10000 - 54 * 16) + " 4840 0x80808080",
                                      "cell 2 " + std::to_string(10000 - 66 * 16) + " 4840 0x80808080",
                                      "cell 1 " + std::to_string(10000 - 77 * 16) + " 4840 0x80808080"}));
  // Monospaced digits step 30 pixels; a value below 10 draws its one digit.
  EXPECT_EQ(cells(7, false, -1, 0),
            (std::vector<std::string>{"cell 7 " + std::to_string(10000 - 30 * 16) + " 4840 0x80808080"}));
  digits(12);  // a missing sprite: nothing at all
  Guest_WriteU8(panel_ + pn::kCached, 0);
  EXPECT_TRUE(cells(5, true, -1, 0).empty());
}

TEST_F(ResultsPanelTest, PositionsALayoutPutsFarOffWrapAsTheGamesArithmeticDoes) {
  std::vector<std::pair<std::int16_t, std::int16_t>> sizes(24, {std::int16_t{10}, std::int16_t{20}});
  flow_fake::LoadCells(Guest_ReadU32(panel_ + pn::kDigits), sizes);
  for (int k = 0; k < 48; ++k) Layout(k, k % 2 == 0 ? INT32_MAX : INT32_MIN);
  Layout(30, 10);
  Layout(31, 5);
  Layout(32, 5);
  flow_fake::S().log.clear();
  ResultsPanel_DrawScorePage(panel_, 1.0f);
  ResultsPanel_DrawStatsPage(panel_, 1.0f);
  // The number at layout 14, 15: its right edge 16 x (2^31 - 1) wraps to 16
  // pixels' worth left of the corner, its centre 16 x -2^31 to the corner.
  const std::int32_t right = (2048 - 320) * 16 - 16, centre = (2048 - 224) * 16;
  EXPECT_EQ(flow_fake::Count("cell 0 " + std::to_string(right - 5 * 16) + " " + std::to_string(centre - 5 * 16) +
                             " 0x801e202a"),
            1);
  // A pen carried past the lowest position wraps too.
  flow_fake::S().log.clear();
  ResultsPanel_DrawNumber(panel_, 1.0f, 1234, INT32_MIN + 16, INT32_MIN, 0x80808080, true, -1, 0);
  ASSERT_EQ(flow_fake::S().log.size(), 4u);
}

TEST_F(Results, EndingIdsPastTheMarksMarkNothing) {
  for (std::uint16_t ending : {16, 200, 0xffff}) {
    Guest_WriteU16(state_ + 2152, ending);
    const GuestAddr panel = ResultsPanel_Create();
    ResultsPanel_Delete(panel);
  }
  for (GuestAddr b = 28; b < 44; ++b) EXPECT_EQ(Guest_ReadU8(state_ + b), 0) << b;
}

// ---- The scene ----

// The scene over the real save screen: an empty card folder, the card texts
// in the scene's archive, the window manager; Cross answers each question.
class ResultsSceneTest : public Results {
 protected:
  void SetUp() override {
    Results::SetUp();
    card_ = std::make_unique<qmr::test::CardSide>();
  }
  void TearDown() override {
    card_.reset();
    Results::TearDown();
  }
  // The save screen's phase, -1 while there is none.
  std::int32_t SavePhase() const {
    const GuestAddr save = Guest_ReadU32(scene_ + results_scene::kSave);
    return save != 0 ? Guest_ReadI32(save + mc::kPhase) : -1;
  }
  // Frames of the main loop's steps (the windows, then the scene's update)
  // with a player who answers the card's first row, until the scene answers
  // 0 (at most `frames`);
  // the save screen's phases, each once per change, and the number of
  // updates that answered 1. Each update answering 1 leaves the scene on
  // its save screen; the scene ends on the update after the screen's end,
  // or at once without one.
  std::vector<std::int32_t> RunSaveScreen(int& running, int frames = 400) {
    std::vector<std::int32_t> phases{SavePhase()};
    running = 0;
    for (int i = 0; i < frames; ++i) {
      const std::int32_t before = SavePhase();
      const GuestAddr save = Guest_ReadU32(scene_ + results_scene::kSave);
      const qmr::test::CardSide::Buttons buttons =
          save != 0 ? qmr::test::CardSide::Answer(save, 0) : qmr::test::CardSide::Buttons{};
      flow_fake::S().held = buttons.held;
      flow_fake::S().pressed = buttons.pressed;
      card_->StepWindows();
      if (Scene_Call(scene_, scene::kSlotUpdate) == 0) {
        EXPECT_TRUE(before == 5 || before == -1) << "ended while the save screen ran: " << before;
        return phases;
      }
      ++running;
      EXPECT_EQ(Phase(), 4);
      if (SavePhase() != phases.back()) phases.push_back(SavePhase());
    }
    ADD_FAILURE() << "the save screen never ended";
    return phases;
  }
  std::unique_ptr<qmr::test::CardSide> card_;

  std::int32_t Update(bool cross = false) {
    flow_fake::S().pressed = cross ? kCross : 0;
    return Scene_Call(scene_, scene::kSlotUpdate);
  }
  std::int32_t Phase() const { return Guest_ReadI32(scene_ + results_scene::kPhase); }
  GuestAddr scene_ = 0;
};

TEST_F(ResultsSceneTest, RunsFromTheCountInToTheSaveScreenAndTheBootScene) {
  std::string layout(192, '\0');
  const std::int32_t delays[3] = {2, 2, 2};
  std::memcpy(layout.data() + 4 * 30, delays, sizeof delays);
  const auto table = qmr::test::BuildRankTable({{"RANK/A.BPM", {99000, 0, 0, 0}, {}}}, 1);
  qmr::test::GameArchive archive;
  qmr::test::ArchiveWriter files;
  files.Add("Common/layout.bin", layout).Add("Common/rank.bin", std::string(table.begin(), table.end()));
  qmr::test::CardSide::AddFiles(files);
  ASSERT_TRUE(archive.Open(files));
  archive.NameAsset(96, "Common/layout.bin");
  archive.NameAsset(98, "Common/rank.bin");
  Guest_WriteI32(state_ + 8, 5000);
  Guest_WriteI32(state_ + 0, 2);

  card_->KeepSaveScreenBuffers();
  const auto before = qmr::test::WalkGuestHeap();
  scene_ = Scene_CreateById(25);
  ASSERT_NE(scene_, 0u);
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotStart), 0);
  EXPECT_EQ(RenderEffect_Host().fade.mode, 2);  // held black
  EXPECT_EQ(RenderEffect_Host().fade.covering, 1);
  for (int i = 0; i < 20 && Phase() == 0; ++i) EXPECT_EQ(Update(), 1);
  ASSERT_EQ(Phase(), 1);
  EXPECT_EQ(flow_fake::Count("sprites_named RANK/A.BPM"), 1);
  EXPECT_EQ(Guest_ReadI32(state_ + 8), 99999);  // 5000 + 99000, capped
  EXPECT_EQ(Guest_ReadU8(state_ + 44), 1);       // rank 0 counted
  for (int i = 0; i < 400 && Phase() == 1; ++i) Update(i % 2 == 0);
  ASSERT_EQ(Phase(), 2);
  for (int i = 0; i < 40; ++i) Update();
  EXPECT_EQ(Phase(), 3);
  Update();
  EXPECT_EQ(Phase(), 4);
  EXPECT_EQ(Guest_ReadI32(state_ + 0), 1);
  const GuestAddr save = Guest_ReadU32(scene_ + results_scene::kSave);
  ASSERT_NE(save, 0u);
  EXPECT_EQ(Guest_ReadU32(save), kSaveScreenVtable);
  EXPECT_EQ(Guest_ReadU32(scene_ + results_scene::kPanel), 0u);
  // Opened after the results, the screen saves onto the empty card and ends
  // after its success message, without the in-game final question (11).
  int running = 0;
  EXPECT_EQ(RunSaveScreen(running), (std::vector<std::int32_t>{0, 1, 7, 2, 5}));
  EXPECT_GT(running, 2);
  EXPECT_EQ(Phase(), 5);
  const std::string file = card_->SaveFile();
  ASSERT_EQ(file.size(), kSaveImageSize);
  EXPECT_EQ(static_cast<std::uint8_t>(file[SaveSlot_Offset(0)]), 1) << "the reset game in the selected slot";
  EXPECT_EQ(Guest_ReadU32(scene_ + results_scene::kSave), 0u);
  EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), 0) << "the save screen was deleted";
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), 0);
  Scene_Delete(scene_);
  card_->LetWindowsGo();
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

TEST_F(ResultsSceneTest, AnAssetThatNeverLoadsEndsTheWaitAndTheSaveScreenStillComes) {
  qmr::test::GameArchive archive;  // neither the layout file nor the card's files
  ASSERT_TRUE(archive.Open(qmr::test::ArchiveWriter().Add("Us/other.bin", "x")));
  scene_ = Scene_CreateById(25);  // the layout file never loads
  Scene_Call(scene_, scene::kSlotStart);
  qmr::test::CaptureOutput out;
  int frames = 0;
  while (Phase() == 0 && frames < 1000) {
    Update();
    ++frames;
  }
  EXPECT_EQ(Phase(), 3);
  EXPECT_LE(frames, 3 + 10 * 30 + 1);
  EXPECT_NE(out.out().find("[scene] results: asset 96 did not load"), std::string::npos) << out.out();
  Update();
  EXPECT_EQ(Phase(), 4);
  EXPECT_NE(Guest_ReadU32(scene_ + results_scene::kSave), 0u);
  EXPECT_EQ(Update(), 0);  // without its files the save screen is done at once
  EXPECT_NE(out.out().find("[save] mcard/message.dat could not be read"), std::string::npos) << out.out();
  EXPECT_TRUE(card_->SaveFile().empty());
  Scene_Delete(scene_);
}

// What the heap cannot supply is left out, never waited for: without a panel
// the scene goes straight to the save screen, and without a save screen it
// ends there.
TEST_F(ResultsSceneTest, WithoutAPanelOrASaveScreenTheSceneStillEnds) {
  qmr::test::GameArchive archive;  // the card's files only
  qmr::test::ArchiveWriter files;
  qmr::test::CardSide::AddFiles(files);
  ASSERT_TRUE(archive.Open(files));
  card_->KeepSaveScreenBuffers();
  for (const bool save_screen : {true, false}) {
    SCOPED_TRACE(save_screen ? "a save screen" : "no save screen");
    flow_fake::S().log.clear();
    Guest_WriteI32(state_ + 0, 2);
    const auto before = qmr::test::WalkGuestHeap();
    scene_ = Scene_CreateById(25);
    ASSERT_NE(scene_, 0u);
    std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap();
    std::int32_t started = -1;
    {
      qmr::test::CaptureOutput quiet;  // the heap's "exhausted" lines
      started = Scene_Call(scene_, scene::kSlotStart);
    }
    EXPECT_EQ(started, 0);
    EXPECT_EQ(Guest_ReadU32(scene_ + results_scene::kPanel), 0u);
    EXPECT_EQ(Phase(), 3);
    if (save_screen) {
      qmr::test::ReleaseGuestHeap(taken);
      taken.clear();
    }
    std::int32_t more = -1;
    {
      qmr::test::CaptureOutput quiet;
      more = Update();
    }
    EXPECT_EQ(more, 1);
    EXPECT_EQ(Phase(), 4);
    EXPECT_EQ(Guest_ReadI32(state_ + 0), 1);  // the game state is reset either way
    EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), save_screen ? 1 : 0);
    EXPECT_EQ(Guest_ReadU32(scene_ + results_scene::kSave) != 0, save_screen);
    int running = 0;
    RunSaveScreen(running);
    EXPECT_EQ(Phase(), 5);
    if (save_screen) {
      EXPECT_GT(running, 0);  // the save screen runs its frames and saves
      EXPECT_EQ(card_->SaveFile().size(), kSaveImageSize);
    } else {
      EXPECT_EQ(running, 0);
    }
    EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), 0);
    // Nothing was drawn of a panel and no asset was asked for.
    Scene_Call(scene_, scene::kSlotDraw);
    EXPECT_EQ(flow_fake::Joined().find("sprites_load"), std::string::npos);
    EXPECT_EQ(Guest_ReadU32(scene_ + results_scene::kSave), 0u);
    qmr::test::ReleaseGuestHeap(taken);
    Scene_Delete(scene_);
    scene_ = 0;
    card_->LetWindowsGo();
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  }
}

TEST_F(ResultsSceneTest, AnEmptyRankTableLeavesNoPictureToWaitFor) {
  const auto table = qmr::test::BuildRankTable({}, 0);
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(qmr::test::ArchiveWriter()
                               .Add("Common/layout.bin", std::string(8, '\x01'))
                               .Add("Common/rank.bin", std::string(table.begin(), table.end()))));
  archive.NameAsset(96, "Common/layout.bin");
  archive.NameAsset(98, "Common/rank.bin");
  Guest_WriteI32(state_ + 8, 700);
  scene_ = Scene_CreateById(25);
  Scene_Call(scene_, scene::kSlotStart);
  for (int i = 0; i < 20 && Phase() == 0; ++i) Update();
  EXPECT_EQ(Phase(), 1);
  EXPECT_EQ(Guest_ReadI32(state_ + 8), 700);  // no points
  EXPECT_EQ(flow_fake::Count("sprites_named RANK/A.BPM"), 0);
  Scene_Delete(scene_);
}

}  // namespace
