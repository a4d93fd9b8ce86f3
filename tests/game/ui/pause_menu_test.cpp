// The pause menu driven over a fake page class, and its frame: slides,
// results, settling, gauges and drawing.
#include "game/ui/pause_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_resources.h"
#include "game/ui/menu_text.h"
#include "game/ui/status_page.h"
#include "game/ui/swords_page.h"
#include "game/ui/text_item.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"
#include "support/synthetic_image.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace mn = menu;
namespace mf = menu_frame;
namespace fg = frame_gauge;
namespace mp = menu_page;

// The stand-in page class, written at the three real pages' vtable words so
// the real constructors give it to the pages they make: every call is noted
// as "<what> <type>", a page turns ready after a number of its own Updates,
// the shown page can be told to set a result in its next Update, and its
// destructor ends with the real page's own.
struct Fakes {
  // Each entry reads "<what> <type>", with the type taken from TypeOf. Tests compare whole
  // sequences against it, so Settle clears it first to leave only the calls a test makes itself.
  std::vector<std::string> log;
  // Indexed by page type. FakeUpdate sets the page's kReady once that page's own Update count
  // reaches this value, so 1 makes a page ready on its first Update.
  std::int32_t ready_after[3] = {1, 1, 1};  // 0: never
  // Indexed by page type. FakeLoad returns false for a type marked here, which is how a test makes
  // the first page fail to load.
  bool refuse[3] = {};
  // Counts FakeUpdate calls per page address. FakeDtor erases the entry, so a page later allocated
  // at the same address starts again from zero.
  std::map<GuestAddr, std::int32_t> updates;
  // A one-shot request. FakeUpdate copies both values into the menu only while the updated page is
  // the menu's current page, then resets code to 0 so the request is delivered once.
  std::int32_t code = 0, argument = 0;
};
// The host functions are plain functions with no captured state, so they reach the fixture's Fakes
// through this pointer. SetUp sets it and TearDown clears it.
Fakes* g_fakes = nullptr;

// The order here fixes the type numbers used throughout: 0 is the swords page, 1 the items page
// and 2 the status page.
constexpr GuestAddr kPageVtables[3] = {swords_page::kVtableWord, items_page::kVtableWord, status_page::kVtableWord};

// Identifies a page by comparing its vtable word against kPageVtables. It returns -1 when none of
// the three match.
std::int32_t TypeOf(GuestAddr page) {
  const GuestAddr vtable = Guest_ReadU32(page + mp::kVtable);
  for (std::int32_t t = 0; t < 3; ++t)
    if (kPageVtables[t] == vtable) return t;
  return -1;
}

// For example, an Update of the items page is logged as "update 1".
std::string Name(const char* what, GuestAddr page) { return std::string(what) + " " + std::to_string(TypeOf(page)); }

// Logs the destruction and drops the page's Update count, then hands over to the real destructor
// for that type. The real page's own teardown and any freeing selected by flag therefore still
// run.
GuestAddr FakeDtor(GuestAddr page, std::int32_t flag) {
  g_fakes->log.push_back(Name("destroy", page));
  g_fakes->updates.erase(page);
  switch (TypeOf(page)) {
    case 0:
      return SwordsPage_Dtor(page, flag);
    case 1:
      return ItemsPage_Dtor(page, flag);
    default:
      return StatusPage_Dtor(page, flag);
  }
}
// Clears kReady so a page only turns ready through FakeUpdate. A load reports success unless
// refuse is set for its type.
bool FakeLoad(GuestAddr page) {
  g_fakes->log.push_back(Name("load", page));
  Guest_WriteI16(page + mp::kReady, 0);  // ready only after its Updates
  return !g_fakes->refuse[TypeOf(page)];
}
void FakeEnter(GuestAddr page) { g_fakes->log.push_back(Name("enter", page)); }
void FakeDraw(GuestAddr page) { g_fakes->log.push_back(Name("draw", page)); }
// Counts this page's Updates and raises kReady once ready_after is reached. It then reaches the
// owning menu through the page's kMenu pointer to deliver a pending request.
void FakeUpdate(GuestAddr page) {
  g_fakes->log.push_back(Name("update", page));
  const std::int32_t n = ++g_fakes->updates[page];
  const std::int32_t after = g_fakes->ready_after[TypeOf(page)];
  if (after != 0 && n >= after) Guest_WriteI16(page + mp::kReady, 1);
  const GuestAddr m = Guest_ReadU32(page + mp::kMenu);
  if (g_fakes->code != 0 && Guest_ReadU32(m + mn::kPage) == page) {
    Guest_WriteI32(m + mn::kCode, g_fakes->code);
    Guest_WriteI32(m + mn::kArgument, g_fakes->argument);
    g_fakes->code = 0;
  }
}
void FakeRefresh(GuestAddr page) { g_fakes->log.push_back(Name("refresh", page)); }

// Drives the real Menu_* and Frame_* functions over guest memory. The three page types are
// constructed for real but answer through the Fakes functions.
class PauseMenuTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Clears every QMR_ environment variable for the test and registers Sprites_ResetLoadDelay to
    // run whenever the environment changes.
    env_.UnsetAll("QMR_").OnChange(hal::gs::Sprites_ResetLoadDelay);
    g_fakes = &fakes_;
    // The menu and frame vtables carry only their destructor entry, which is what Guest_Destroy
    // calls.
    SyntheticImage_WriteVtable(mn::kVtableWord, {mn::kDtorAddress});
    SyntheticImage_WriteVtable(mf::kVtableWord, {mf::kDtorAddress});
    // This is the default rate. Open overwrites it with its fps argument before building.
    Guest_WriteU32(kGuestFrameRate, 30);
    // The game state is published through kGuestGameStateWord. The drawing test rewrites the two
    // words at 264 and 266 to 15 and then expects 15 separators.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    Guest_WriteI16(state_ + 264, 4);
    Guest_WriteI16(state_ + 266, 10);
    // In the status record, the word at 64 is the value the gauge test raises from 100 to 130, and
    // the word at 66 is the maximum shown after the slash ("130/1000").
    status_ = Guest_Addr(Guest_Alloc(224));
    Guest_WriteI16(status_ + 64, 100);
    Guest_WriteI16(status_ + 66, 1000);
    MessageTable_Get()->messages.clear();
    // Message 2 holds the slash text that appears between the value and the maximum in the gauge's
    // text.
    MessageTable_Get()->messages[2] = PutGuestText(kSyntheticScratch, u"/");
    // What the real pages write in the frame when they take an item over.
    GuestAddr text = kSyntheticScratch + 16;
    // Messages 1, 23 and 146 are laid out at 16-byte steps after the slash. The slide test checks
    // m23 as the caption after request 7 and m1 as the items page's bare text.
    for (const auto& [n, s] : {std::pair{1, u"m1"}, {23, u"m23"}, {146, u"m146"}}) {
      MessageTable_Get()->messages[n] = PutGuestText(text, s);
      text += 16;
    }
    // The vtables must be in place before Open runs, so that the real page constructors install
    // the fake class.
    WriteStandInPages();
  }
  // The stand-in class at the three pages' vtable words.
  static void WriteStandInPages() {
    // All three page types get the same six slots, in this order: destructor, load, enter, draw,
    // update and refresh.
    for (const GuestAddr word : kPageVtables)
      SyntheticImage_WriteHostVtable(word, {GuestFn(&FakeDtor), GuestFn(&FakeLoad), GuestFn(&FakeEnter),
                                            GuestFn(&FakeDraw), GuestFn(&FakeUpdate), GuestFn(&FakeRefresh)});
  }
  // Tests that destroy their own menu reset menu_ to 0, so the menu is not destroyed twice here.
  void TearDown() override {
    if (menu_ != 0) Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
    MessageTable_Get()->messages.clear();
    g_fakes = nullptr;
    GuestMemoryTest::TearDown();
  }

  // The context carries pointers to the carried swords and to the status record. It is freed as
  // soon as Menu_Build returns. The first argument picks the page type to open on.
  void Open(std::int32_t first = 0, std::int32_t fps = 30) {
    Guest_WriteU32(kGuestFrameRate, static_cast<std::uint32_t>(fps));
    const GuestAddr context = Guest_Addr(Guest_Alloc(menu_context::kSize));
    Guest_WriteU32(context + menu_context::kCarried, state_ + game_state::kCarriedSwords);
    Guest_WriteU32(context + menu_context::kStatus, status_);
    menu_ = Guest_Addr(Guest_Alloc(mn::kSize));
    Menu_Init(menu_);
    CaptureOutput quiet;
    Menu_Build(menu_, context, first, 1, 0, 0, 0);
    Guest_Free(Guest_Ptr(context));
  }
  // Returns 0 while the menu keeps running. Once it closes or hands a request to the scene, it
  // returns the address of the menu's kCode word.
  GuestAddr Step() {
    CaptureOutput quiet;
    return Menu_Update(menu_);
  }
  // Steps until the menu runs with every page loaded.
  void Settle() {
    // Stops as soon as the state is 4 and no preload is pending. If 10 steps pass without that,
    // the test fails at the next line.
    for (int k = 0; k < 10 && !(I32(mn::kState) == 4 && Guest_ReadU32(menu_ + mn::kPreloaded) == 0); ++k) Step();
    ASSERT_EQ(I32(mn::kState), 4);
    fakes_.log.clear();
  }
  std::int32_t I32(GuestAddr off) const { return Guest_ReadI32(menu_ + off); }
  GuestAddr Frame() const { return Guest_ReadU32(menu_ + mn::kFrame); }
  // Returns an empty string when the description has no rep.
  std::u16string FrameText() const {
    const GuestAddr rep = GString_Rep(Frame() + mf::kDescription);
    return rep != 0 ? ui::GuestText(GStringRep_Data(rep)) : u"";
  }
  // The menu keeps one 4-byte page pointer per type, indexed 0 to 2.
  GuestAddr PageOf(std::int32_t type) const { return Guest_ReadU32(menu_ + mn::kPages + 4 * static_cast<GuestAddr>(type)); }

  ScopedEnv env_;
  Fakes fakes_;
  RecordingFont font_;
  GuestAddr state_ = 0, status_ = 0, menu_ = 0;
};

// Opening on page 1: the first Step builds the frame, and the second loads, updates and enters
// page 1 before starting the load of page 0. Each later frame updates the pending preload, starts
// the next one and updates the shown page.
TEST_F(PauseMenuTest, OpensOnTheFirstPageThenPreloadsTheOthersOneAFrame) {
  Open(1);
  Step();  // the frame is built: state 2 with the first page loaded
  EXPECT_EQ(I32(mn::kState), 2);
  EXPECT_EQ(Guest_ReadU32(menu_ + mn::kPage), PageOf(1));
  Step();
  EXPECT_EQ(I32(mn::kState), 3);
  EXPECT_EQ(fakes_.log, (std::vector<std::string>{"load 1", "update 1", "enter 1", "load 0"}));
  fakes_.log.clear();
  Step();
  EXPECT_EQ(fakes_.log, (std::vector<std::string>{"update 0", "load 2", "update 1"}));
  Settle();
  EXPECT_NE(PageOf(0), 0u);
  EXPECT_NE(PageOf(2), 0u);
}

// For each frame rate, the table gives the step on which kIndex switches to the new page and the
// step on which kSlide returns to 0. At 30 fps these are steps 7 and 15. Each case destroys its
// menu and resets menu_ so the next Open starts fresh.
TEST_F(PauseMenuTest, ASlideChangesThePageHalfWayAndEndsAfterItsLength) {
  const struct {
    std::int32_t fps, change, last;
  } cases[] = {{30, 7, 15}, {60, 14, 29}, {25, 5, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    Open(0, c.fps);
    Settle();
    Menu_SelectPage(menu_, 1);
    std::int32_t changed = -1, ended = -1;
    for (std::int32_t frame = 1; frame <= 40 && ended < 0; ++frame) {
      Step();
      if (changed < 0 && I32(mn::kIndex) == 1) changed = frame;
      if (I32(mn::kSlide) == 0) ended = frame;
    }
    EXPECT_EQ(changed, c.change);
    EXPECT_EQ(ended, c.last);
    EXPECT_EQ(Guest_ReadU32(menu_ + mn::kPage), PageOf(1));
    EXPECT_EQ(I32(mn::kFrom), -1);
    Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
    menu_ = 0;
  }
}

// After three frames the second request is dropped: kTo stays 1 and the counter keeps counting.
// After eight frames it is accepted: the slide restarts from page 1, now shown, with the counter
// at 0.
TEST_F(PauseMenuTest, ASecondShoulderPressWaitsForHalfWayThenSlidesOnFromThePageNowShown) {
  Open();
  Settle();
  Menu_SelectPage(menu_, 1);
  for (int k = 0; k < 3; ++k) Step();
  Menu_SelectPage(menu_, 2);  // before half-way: ignored
  EXPECT_EQ(I32(mn::kTo), 1);
  EXPECT_EQ(Guest_ReadI16(menu_ + mn::kCounter), 3);
  for (int k = 0; k < 5; ++k) Step();  // frame 8, past half-way
  Menu_SelectPage(menu_, 2);
  EXPECT_EQ(I32(mn::kFrom), 1);
  EXPECT_EQ(I32(mn::kTo), 2);
  EXPECT_EQ(Guest_ReadI16(menu_ + mn::kCounter), 0);
  EXPECT_EQ(I32(mn::kSlide), 1);
}

// The value rises from 100 to 130, and the frame is targeted at the new status. For two frames the
// page is neither refreshed nor updated. On the third the gauge arrives, and the page is refreshed
// before its Update.
TEST_F(PauseMenuTest, WhileGaugeARollsThePageWaitsAndIsRefreshedWhenItSettles) {
  Open(1);
  Settle();
  Guest_WriteI16(status_ + 64, 130);  // healed by 30: three frames at step 10
  Frame_TargetStatus(Frame());
  Step();
  Step();
  EXPECT_TRUE(fakes_.log.empty());
  Step();
  EXPECT_EQ(fakes_.log, (std::vector<std::string>{"refresh 1", "update 1"}));
  EXPECT_EQ(ui::GuestText(TextItem_ShownText(Frame() + mf::kTexts + 4 * kTextItemSize)), u"130/1000");
}

// The money is a signed 16-bit word (a money pickup may take it below 0).
TEST_F(PauseMenuTest, TheFrameShowsTheMoneyAsASignedNumberFollowedByItsUnit) {
  // Message 5 is the unit appended after the number. Text item 7 is rebuilt by Frame_BuildTexts
  // for each value.
  MessageTable_Get()->messages[5] = PutGuestText(kSyntheticScratch + 128, u"G");
  Open();
  for (const auto& [money, shown] : {std::pair{std::int16_t{9999}, u"9999G"}, {std::int16_t{0}, u"0G"},
                                     {std::int16_t{-250}, u"-250G"}}) {
    Guest_WriteI16(state_ + 262, money);
    Frame_BuildTexts(Frame());
    EXPECT_EQ(ui::GuestText(TextItem_ShownText(Frame() + mf::kTexts + 7 * kTextItemSize)), shown) << money;
  }
}

// Request 7 keeps the menu open (Step returns 0) and starts slide kind 2 toward the swords page,
// which receives the argument 22. Request 8 starts kind 3 toward the items page. Request 3 leaves
// the menu, returning the code with its argument in the following word.
TEST_F(PauseMenuTest, PageRequestsSevenAndEightSlideWithinTheMenuOthersGoToTheScene) {
  Open(1);
  Settle();
  fakes_.code = 7;
  fakes_.argument = 22;
  EXPECT_EQ(Step(), 0u);
  EXPECT_EQ(I32(mn::kSlide), 2);
  EXPECT_EQ(I32(mn::kTo), 0);
  for (int k = 0; k < 7; ++k) Step();
  EXPECT_EQ(I32(mn::kIndex), 0);
  // The swords page took the item over: it applies item 22, and says so in
  // the frame.
  EXPECT_EQ(Guest_ReadI32(PageOf(0) + swords_page::kItem), 22);
  EXPECT_EQ(Guest_ReadI32(PageOf(0) + swords_page::kApplying), 1);
  EXPECT_EQ(ui::GuestText(Guest_ReadU32(Frame() + mf::kCaption2)), u"m23");
  EXPECT_EQ(I32(mn::kCarry), 0);
  for (int k = 0; k < 8; ++k) Step();
  ASSERT_EQ(I32(mn::kSlide), 0);

  fakes_.log.clear();
  fakes_.code = 8;
  EXPECT_EQ(Step(), 0u);
  EXPECT_EQ(I32(mn::kSlide), 3);
  for (int k = 0; k < 7; ++k) Step();
  EXPECT_EQ(I32(mn::kIndex), 1);
  // The items page showed its current entry (none: the bare text) with its
  // own captions.
  EXPECT_EQ(FrameText(), u"m1");
  EXPECT_EQ(Guest_ReadU32(Frame() + mf::kCaption2), Guest_ReadU32(Frame() + mf::kPageCaption2));
  for (int k = 0; k < 8; ++k) Step();

  fakes_.code = 3;
  fakes_.argument = 0x1234;
  const GuestAddr result = Step();
  ASSERT_EQ(result, menu_ + mn::kCode);
  EXPECT_EQ(Guest_ReadI32(result), 3);
  EXPECT_EQ(Guest_ReadI32(result + 4), 0x1234);
}

// A refused load, an index past the three pages, and a negative index all end the same way: within
// five steps the menu returns code 1.
TEST_F(PauseMenuTest, AMenuWithoutItsFirstPageClosesItself) {
  const struct {
    const char* why;
    std::int32_t first;
    bool refuse;
  } cases[] = {{"load refused", 0, true}, {"page index from a save", 7, false}, {"negative index", -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fakes_.refuse[0] = c.refuse;
    Open(c.first);
    GuestAddr result = 0;
    for (int k = 0; k < 5 && result == 0; ++k) result = Step();
    ASSERT_EQ(result, menu_ + mn::kCode);
    EXPECT_EQ(Guest_ReadI32(result), 1);
    Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
    menu_ = 0;
  }
}

TEST_F(PauseMenuTest, APageThatNeverTurnsReadyNeitherStallsTheSlideNorTheDestructionAndNothingLeaks) {
  // These shared objects are created before the heap snapshot, so they are not counted as leaks.
  MenuResources_Get();  // the shared record stays for the process
  Pad_GetManager();     // and so does the pad manager the swords page keeps
  const GuestHeapReport with_resources = WalkGuestHeap();
  // The status page never turns ready, so its preload stays pending. State 3 after four steps
  // shows the menu is still preloading.
  fakes_.ready_after[2] = 0;
  Open(0);
  for (int k = 0; k < 4; ++k) Step();
  ASSERT_EQ(I32(mn::kState), 3);
  Menu_SelectPage(menu_, 1);
  for (int k = 0; k < 7; ++k) Step();
  EXPECT_EQ(I32(mn::kIndex), 1);
  EXPECT_EQ(Guest_ReadU32(menu_ + mn::kPreloaded), PageOf(2));
  Guest_Destroy(Guest_Ptr(menu_), mn::kVtable, 1);
  menu_ = 0;
  // The pending page is destroyed exactly once, and the heap returns to the snapshot.
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "destroy 2"), 1);
  EXPECT_TRUE(GuestHeapUnchangedSince(with_resources));
}

TEST_F(PauseMenuTest, PagesWithoutAClassAreDroppedAndTheMenuCloses) {
  // The pages' classes have no functions.
  for (const GuestAddr word : kPageVtables) SyntheticImage_WriteVtable(word, {0, 0, 0, 0, 0, 0});
  Open(0);
  GuestAddr result = 0;
  for (int k = 0; k < 5 && result == 0; ++k) result = Step();
  ASSERT_NE(result, 0u);
  EXPECT_EQ(Guest_ReadI32(result), 1);
}

// Before Settle, no change is reported and the chosen value reads 255. Writing chosen 2 with 0 in
// hand on the swords page makes Frame_PageChanged true and Frame_CurrentPage return 2.
TEST_F(PauseMenuTest, TheSwordChoiceComesFromTheSwordsPage) {
  Open(0);
  EXPECT_FALSE(Menu_SwordChanged(menu_));
  EXPECT_EQ(Menu_ChosenSword(menu_), 255);
  Settle();
  Guest_WriteU8(PageOf(0) + mp::kSwordsChosen, 2);
  Guest_WriteU8(PageOf(0) + mp::kSwordsInHand, 0);
  EXPECT_TRUE(Frame_PageChanged(menu_));
  EXPECT_EQ(Frame_CurrentPage(menu_), 2);
}

// ---- Frame and gauges ---------------------------------------------------------

GuestAddr Gauge(std::int32_t shown, std::int32_t max, std::int32_t target, std::int32_t target_max, std::int32_t step) {
  // Builds a gauge with a full scale of 1000. The caller supplies the shown value, its maximum,
  // the target, the target's maximum and the step.
  const GuestAddr g = Guest_Addr(Guest_Alloc(fg::kSize));
  Guest_WriteI16(g + fg::kShown, static_cast<std::int16_t>(shown));
  Guest_WriteI16(g + fg::kShownMax, static_cast<std::int16_t>(max));
  Guest_WriteI16(g + fg::kTarget, static_cast<std::int16_t>(target));
  Guest_WriteI16(g + fg::kTargetMax, static_cast<std::int16_t>(target_max));
  Guest_WriteI16(g + fg::kStep, static_cast<std::int16_t>(step));
  Guest_WriteI16(g + fg::kFullScale, 1000);
  return g;
}

// Frames until the gauge arrives (at most 1000).
std::int32_t FramesToArrive(GuestAddr g) {
  // Starting at 1 counts the final call, the one that returns false. So the result is the total
  // number of FrameGauge_Step calls.
  std::int32_t n = 1;
  while (n < 1000 && FrameGauge_Step(g)) ++n;
  return n;
}

TEST_F(PauseMenuTest, GaugesRollTowardTheirTargets) {
  // The first step moves the shown value from 100 to 130.
  GuestAddr g = Gauge(100, 1000, 600, 1000, 10);
  EXPECT_TRUE(FrameGauge_Step(g));
  EXPECT_EQ(Guest_ReadI16(g + fg::kShown), 130);
  EXPECT_EQ(FramesToArrive(g), 31);  // 32 frames with the first

  const struct {
    const char* what;
    std::int32_t shown, max, target, target_max, step, frames, end;
  } cases[] = {
      {"gauge B at 60 fps: step 0", 4, 10, 7, 10, 0, 3, 7},
      {"step 0 down by one", 5, 10, 4, 10, 0, 1, 4},
      {"a maximum dropping below the value cuts it", 100, 100, 50, 50, 10, 5, 50},
      {"a target above its maximum arrives cut", 8, 10, 16, 15, 1, 7, 15},
  };
  // In every case the shown value ends at or below its own maximum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g = Gauge(c.shown, c.max, c.target, c.target_max, c.step);
    EXPECT_EQ(FramesToArrive(g), c.frames);
    EXPECT_EQ(Guest_ReadI16(g + fg::kShown), c.end);
    EXPECT_LE(Guest_ReadI16(g + fg::kShown), Guest_ReadI16(g + fg::kShownMax));
  }
  // With the maximum falling from 100 to 50, one step lowers the shown maximum by the step of 10
  // to 90 and cuts the value down with it.
  g = Gauge(100, 100, 50, 50, 10);
  FrameGauge_Step(g);
  EXPECT_EQ(Guest_ReadI16(g + fg::kShownMax), 90);
  EXPECT_EQ(Guest_ReadI16(g + fg::kShown), 90);
}

TEST_F(PauseMenuTest, FrameDrawsGaugeSeparatorsAndTheStageRow) {
  Guest_WriteI16(state_ + 264, 15);
  Guest_WriteI16(state_ + 266, 15);
  Open();
  Step();
  UiRecorder rec;
  Menu_Draw(menu_);
  // Only two-vertex prims are examined. Their width and height are unsigned 16-bit differences,
  // and the colours tell the kinds apart: separators are 1 by 192, the bar starts 32 pixels right
  // and down from gauge B's origin, and the stage box is 160 high.
  std::int32_t separators = 0, bar_width = -1, stage_box = -1;
  const std::uint16_t bx = Guest_ReadU16(Frame() + mf::kGaugeB + fg::kX);
  const std::uint16_t by = Guest_ReadU16(Frame() + mf::kGaugeB + fg::kY);
  for (const RecordedCall& call : rec.Of("Prims")) {
    if (call.vertices.size() != 2) continue;
    const auto& a = call.vertices[0];
    const auto& b = call.vertices[1];
    const std::int32_t w = static_cast<std::uint16_t>(b.x - a.x), h = static_cast<std::uint16_t>(b.y - a.y);
    if (a.colour == 0x7FACB2BEu && w == 1 && h == 192) ++separators;
    if (a.colour == 0x7F181A1Au && a.x == static_cast<std::uint16_t>(bx + 32) &&
        a.y == static_cast<std::uint16_t>(by + 32))
      bar_width = w;
    if (a.colour == 0x7F1A1C20u && h == 160) stage_box = w;
  }
  EXPECT_EQ(separators, 15);
  EXPECT_EQ(bar_width, 2400);
  EXPECT_EQ(stage_box, 64);  // no sword in hand: stage 0
  // The drawing is wrapped in one packet, opened by the first call and closed by the last.
  EXPECT_EQ(rec.calls.front().op, "BeginPacket");
  EXPECT_EQ(rec.calls.back().op, "EndPacket");
}

}  // namespace
