// The sword storage screen with a scripted pad: loading and its failures,
// the menu, the carried page with its cards and actions, the storage list
// with its pages, rows, tabs and windows, and the sort orders.
#include "game/ui/sword_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/chara/item_db.h"
#include "game/ui/sword_card.h"
#include "game/ui/window_manager.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace ss = sword_storage;

// Pad bit masks as SetPad0 takes them; each test presses one of them at a time through Press.
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kFlip = 0x80;

// ArchiveWriter::Add takes a string, so the byte vector of a HUD sheet is copied into one byte by
// byte.
std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Appends each value as four bytes, low byte first: 500 goes in as F4 01 00 00. The layout file is
// only these words, one after another.
void Words(std::string& out, std::initializer_list<std::int32_t> values) {
  for (const std::int32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * k) & 0xFF));
}

// Asset 91: backdrop, menu, card slots, list and row blocks.
std::string LayoutFile() {
  // The tests read back single words of this file. The menu block's seventh word (200) lands at
  // kMenuLayout + 24. The card slots' eleventh word (6) lands at kSlotTable + 40. The rows block's
  // last word (4) becomes kRowFade.
  std::string f;
  Words(f, {128, 128, 128, 128, 128, 128, 40, 20, 60, 40, 500, 40});       // backdrop
  Words(f, {100, 100, 100, 160, 100, 220, 200, 40});                       // menu
  Words(f, {100, 200, 250, 200, 400, 200, 10, 10, 4, 64, 6});              // card slots
  Words(f, {40, 60, 600, 380, 26, 500, 390, 40, 30, 200, 30, 450, 100});  // list
  Words(f, {50, 70, 300, 70, 380, 70, 460, 70, 4});                        // rows
  return f;
}

// Each test builds one screen on the host heap. SetUp leaves the carried slots empty and the
// storage capacity at 20, which is two pages of ten rows.
class SwordStorageTest : public UiScreenTest {
 protected:
  void SetUp() override {
    UiScreenTest::SetUp();
    CarriedSwords_Clear(state_);
    // An order entry of -1 marks an empty carried slot. CarriedCount counts the entries that are
    // not -1, so all three must be reset here.
    for (GuestAddr k = 0; k < 3; ++k) Guest_WriteI16(state_ + game_state::kCarriedOrder + 2 * k, -1);
    Guest_WriteI16(state_ + game_state::kStoredCapacity, 20);
    font_.width = 320;
    font_.height = 256;
    // Supplies the message range the screen draws from. The tests look for texts such as m204 in
    // the font's calls.
    SetMessages(0, 239);
    // NewSword reuses this single record buffer, so the address it returns holds a given sword
    // only until the next NewSword call.
    scratch_ = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    // TearDown destroys this screen. A test that builds a second one must first destroy the first
    // itself, as the carried-techniques half of StoringTheLastCarriedSwordReturnsToTheMenu does.
    screen_ = SwordStorage_Ctor(Guest_Addr(Host_Malloc(ss::kSize)));
  }
  void TearDown() override {
    SwordStorage_Dtor(screen_, 1);
    UiScreenTest::TearDown();
  }

  // Asset A is always named. Leaving out set B or the layout is how the failure tests make loading
  // miss a file.
  void Archive(bool set_b = true, bool layout = true) {
    ArchiveWriter w;
    w.Add("Us/ui/a.bpm", Str(HudSheet(12))).Add("Us/ui/b.bpm", Str(HudSheet(8)));
    w.Add("Us/ui/storage.prm", LayoutFile());
    CaptureOutput quiet;
    // ASSERT_TRUE in a void helper only returns from Archive. Running still goes on to Load after
    // a failed open.
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(ss::kSpriteAssetA, "ui/a.bpm");
    if (set_b) archive_.NameAsset(ss::kSpriteAssetB, "ui/b.bpm");
    if (layout) archive_.NameAsset(ss::kLayoutAsset, "ui/storage.prm");
  }
  // Opens the screen and loads it; the last update's result.
  SwordStorageResult Running(std::int32_t limit = 3, bool set_b = true, bool layout = true) {
    Archive(set_b, layout);
    return Load(limit);
  }
  // Opens the screen with the carry limit, then runs up to 20 updates. It stops at the first
  // nonzero result code or when the state reaches 5, which the tests treat as loaded. A screen
  // that ends early therefore returns its ending code here.
  SwordStorageResult Load(std::int32_t limit = 3) {
    EXPECT_TRUE(SwordStorage_Open(screen_, limit));
    SwordStorageResult r;
    CaptureOutput quiet;
    for (int k = 0; k < 20 && r.code == 0 && I32(ss::kState) != 5; ++k) r = SwordStorage_Update(screen_);
    return r;
  }
  // One frame with the buttons down, then one with them released, each followed by the windows'
  // step. The release frame lets the next Press count as a new press. Only the first frame's
  // result is returned.
  SwordStorageResult Press(std::uint16_t buttons) {
    SwordStorageResult first;
    SetPad0(buttons);
    first = SwordStorage_Update(screen_);
    WindowManager_Update(windows_);
    SetPad0(0);
    SwordStorage_Update(screen_);
    WindowManager_Update(windows_);
    return first;
  }
  void PressAll(std::initializer_list<std::uint16_t> buttons) {
    for (const std::uint16_t b : buttons) Press(b);
  }
  // Frames without input until no page switch runs (at most `frames`).
  void Settle(int frames = 40) {
    SetPad0(0);
    for (int k = 0; k < frames && I32(ss::kTarget) != 0; ++k) {
      SwordStorage_Update(screen_);
      WindowManager_Update(windows_);
    }
  }
  // Confirms row `row` of the window whose word is at `word`.
  SwordStorageResult Choose(GuestAddr word, std::int32_t row) {
    const GuestAddr w = Guest_ReadU32(screen_ + word);
    EXPECT_NE(w, 0u);
    if (w != 0) Guest_WriteI32(w + window::kCursor, row);
    return Press(kConfirm);
  }

  // Zeroes the whole record first, so fields other than name, type and attack are always 0.
  GuestAddr NewSword(const std::u16string& name, std::int32_t type, std::int32_t attack = 0) {
    const GuestAddr r = scratch_;
    std::memset(Guest_Ptr(r), 0, kSwordRecordSize);
    PutGuestText(r, name);
    Guest_WriteI32(r + sword::kType, type);
    Guest_WriteI32(r + sword::kAttack, attack);
    return r;
  }
  void Carry(const std::u16string& name) { ASSERT_NE(CarriedSwords_Add(state_, NewSword(name, 1)), 0); }
  void Store(const std::u16string& name, std::int32_t type = 1, std::int32_t attack = 0) {
    ASSERT_NE(StoredSwords_Add(state_, NewSword(name, type, attack)), 0);
  }
  std::u16string StoredName(std::int32_t n) const {
    return GuestText(state_ + game_state::kStoredSwords + kSwordRecordSize * static_cast<GuestAddr>(n), 44);
  }
  std::u16string CarriedName(std::int32_t slot) const {
    return GuestText(state_ + game_state::kCarriedSwords + kSwordRecordSize * static_cast<GuestAddr>(slot), 44);
  }
  std::int32_t StoredCount() const { return Guest_ReadI16(state_ + game_state::kStoredCount); }
  // Counts the three order entries that are not -1, not the records themselves.
  std::int32_t CarriedCount() const {
    std::int32_t n = 0;
    for (GuestAddr k = 0; k < 3; ++k) n += Guest_ReadI16(state_ + game_state::kCarriedOrder + 2 * k) != -1;
    return n;
  }
  std::int32_t I32(GuestAddr off) const { return Guest_ReadI32(screen_ + off); }
  // kCards holds the address of an array of card addresses, four bytes apiece, in the screen's
  // current card order.
  GuestAddr Card(std::int32_t i) const {
    return Guest_ReadU32(Guest_ReadU32(screen_ + ss::kCards) + 4 * static_cast<GuestAddr>(i));
  }
  std::u16string CardName(std::int32_t i) const { return GuestText(Guest_ReadU32(Card(i) + card::kRecord), 44); }
  // The name on the card carrying the in-hand mark, empty when none does.
  std::u16string MarkedCard() const {
    for (std::int32_t i = 0; i < I32(ss::kCardCount); ++i)
      if (Guest_ReadU8(Card(i) + card::kInHand) != 0) return CardName(i);
    return u"";
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> t;
    for (const auto& c : font_.calls)
      if (c.op.rfind("Draw", 0) == 0) t.push_back(c.text);
    return t;
  }
  bool Drew(const std::u16string& text) const {
    const auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  // From the menu into the list (list state 1, the page tab) or the carried page.
  void IntoList() {
    // Menu entry 1 leads to the storage list (page 3). IntoCarried leaves the cursor where it is,
    // at entry 0, which leads to the carried page (page 2).
    Guest_WriteI32(screen_ + ss::kMenuCursor, 1);
    Press(kConfirm);
    Settle();
    ASSERT_EQ(I32(ss::kPage), 3);
  }
  void IntoCarried() {
    Press(kConfirm);
    Settle();
    ASSERT_EQ(I32(ss::kPage), 2);
  }

  GameArchive archive_;
  RecordingFont font_;
  UiRecorder rec_;
  GuestAddr screen_ = 0, scratch_ = 0;
};

TEST_F(SwordStorageTest, LoadingTakesTheLayoutFile) {
  // Before Open no sprite set is loaded, and an update ends with code 1.
  EXPECT_EQ(SwordStorage_Update(screen_).code, 1);  // never opened: no set A
  EXPECT_EQ(Running().code, 0);
  EXPECT_EQ(I32(ss::kState), 5);
  // 4, 6 and 200 are the rows block's last word, the card slots' eleventh word and the menu
  // block's seventh word as written by LayoutFile.
  EXPECT_EQ(I32(ss::kRowFade), 4);
  EXPECT_EQ(I32(ss::kSlotTable + 40), 6);
  EXPECT_EQ(I32(ss::kMenuLayout + 24), 200);
}

TEST_F(SwordStorageTest, AMissingLayoutFileLeavesTheZeroLayout) {
  // Without the layout asset loading still reaches state 5, and every layout word read stays 0.
  EXPECT_EQ(Running(3, true, false).code, 0);
  EXPECT_EQ(I32(ss::kState), 5);
  EXPECT_EQ(I32(ss::kRowFade), 0);
  EXPECT_EQ(I32(ss::kMenuLayout + 24), 0);
}

TEST_F(SwordStorageTest, AMissingBackdropSetEndsTheScreenAsAMissingMenuSetDoes) {
  // A missing set B ends the screen with code 1 and no record, and later updates keep returning 1.
  const SwordStorageResult r = Running(3, false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.record, 0u);
  EXPECT_EQ(SwordStorage_Update(screen_).code, 1);
}

TEST_F(SwordStorageTest, TheCarriedPageWithoutASwordShowsItsMessageAndAnyButtonReturns) {
  Store(u"S");
  ASSERT_EQ(Running().code, 0);
  // Down moves the menu cursor. The second Down lands on the exit entry, and the third wraps to
  // entry 0.
  EXPECT_EQ(Press(kDown).code, 0);
  Press(kDown);  // exit
  // With nothing carried, confirming opens the menu's message box instead of switching. The next
  // confirm closes it.
  EXPECT_EQ(Press(kConfirm).code, 0);  // refused: nothing carried
  EXPECT_NE(I32(ss::kMenuBoxOpen), 0);
  Press(kConfirm);
  EXPECT_EQ(I32(ss::kMenuBoxOpen), 0);

  Press(kDown);  // entry 0
  ASSERT_EQ(I32(ss::kMenuCursor), 0);
  Press(kConfirm);
  Settle();
  // The page stays 1 with the target 2 while the carried state 5 message (m204) shows. Back drops
  // the target to 0 without ever reaching page 2.
  EXPECT_EQ(I32(ss::kPage), 1);  // held while the message shows
  EXPECT_EQ(I32(ss::kTarget), 2);
  EXPECT_EQ(I32(ss::kCarriedState), 5);
  font_.calls.clear();
  SwordStorage_Draw(screen_);
  EXPECT_TRUE(Drew(u"m204"));
  Press(kBack);
  Settle();
  EXPECT_EQ(I32(ss::kPage), 1);
  EXPECT_EQ(I32(ss::kTarget), 0);
}

TEST_F(SwordStorageTest, ThrowingAwayOrStoringTheCardInHandMovesTheMarkToTheCursor) {
  Carry(u"A");
  Carry(u"B");
  Carry(u"C");
  ASSERT_EQ(Running().code, 0);
  IntoCarried();
  EXPECT_EQ(I32(ss::kCardCount), 3);
  EXPECT_EQ(MarkedCard(), u"A");

  Press(kConfirm);
  // Row 0 of the carried window stores the front card's sword. A was in hand, so the mark moves to
  // the card now under the cursor, B.
  Choose(ss::kCarriedWindow, 0);  // into the storage
  EXPECT_EQ(StoredName(0), u"A");
  EXPECT_EQ(I32(ss::kCardCount), 2);
  EXPECT_EQ(CardName(I32(ss::kCursorCard)), u"B");
  EXPECT_EQ(MarkedCard(), u"B");
  EXPECT_EQ(Guest_ReadU8(screen_ + ss::kSlotInHand), 1);

  Press(kDown);  // the cursor to C, then C in hand, then back to B
  Press(kConfirm);
  // Row 1 puts the front card in hand. Confirming it on the card already in hand shows a message
  // (carried state 3) that the next confirm dismisses.
  Choose(ss::kCarriedWindow, 1);
  EXPECT_EQ(MarkedCard(), u"C");
  Press(kUp);
  Press(kConfirm);
  Choose(ss::kCarriedWindow, 1);
  EXPECT_EQ(MarkedCard(), u"B");
  Press(kConfirm);
  Choose(ss::kCarriedWindow, 1);  // already in hand
  EXPECT_EQ(I32(ss::kCarriedState), 3);
  Press(kConfirm);

  Press(kConfirm);
  // Row 2 throws away and asks for a yes at row 0. Throwing away B, which is in hand, hands the
  // mark to C, the one card left.
  Choose(ss::kCarriedWindow, 2);   // throw away B, in hand
  Choose(ss::kCarriedWindow, 0);   // yes
  EXPECT_EQ(I32(ss::kCardCount), 1);
  EXPECT_EQ(MarkedCard(), u"C");
  EXPECT_EQ(CarriedCount(), 1);

  Press(kBack);
  Settle();
  EXPECT_EQ(I32(ss::kPage), 1);
  EXPECT_EQ(CarriedName(CarriedSwords_GetCurrent(state_)), u"C");
}

TEST_F(SwordStorageTest, StoringTheLastCarriedSwordReturnsToTheMenu) {
  Carry(u"A");
  ASSERT_EQ(Running().code, 0);
  IntoCarried();
  Press(kConfirm);
  Choose(ss::kCarriedWindow, 2);
  // The only carried sword cannot be thrown away, though row 0 can still store it. With nothing
  // carried the screen goes back to the menu page.
  Choose(ss::kCarriedWindow, 0);  // the last sword of all cannot go
  EXPECT_EQ(I32(ss::kCarriedState), 3);
  Press(kConfirm);
  Press(kConfirm);
  Choose(ss::kCarriedWindow, 0);
  EXPECT_EQ(StoredCount(), 1);
  EXPECT_EQ(CarriedCount(), 0);
  Settle();
  EXPECT_EQ(I32(ss::kPage), 1);

  // The techniques of a carried sword report its record.
  Guest_WriteI16(state_ + game_state::kStoredCapacity, 0);
  SwordStorage_Dtor(screen_, 1);
  screen_ = SwordStorage_Ctor(Guest_Addr(Host_Malloc(ss::kSize)));
  Carry(u"B");
  ASSERT_EQ(Load().code, 0);
  IntoCarried();
  Press(kConfirm);
  Choose(ss::kCarriedWindow, 0);  // the storage is full
  EXPECT_EQ(I32(ss::kCarriedState), 3);
  Press(kBack);
  Press(kConfirm);
  const SwordStorageResult r = Choose(ss::kCarriedWindow, 3);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(GuestText(r.record, 44), u"B");
}

TEST_F(SwordStorageTest, TakingOutTheLastStoredSwordStepsTheCursorUpOrBackAPage) {
  // Eleven swords fill page 0 with a to j and put k alone at row 0 of page 1.
  for (int k = 0; k < 11; ++k) Store(std::u16string(1, static_cast<char16_t>(u'a' + k)));
  ASSERT_EQ(Running().code, 0);
  IntoList();
  Press(kConfirm);  // into the rows
  EXPECT_EQ(I32(ss::kListState), 2);
  Press(kRight);
  EXPECT_EQ(I32(ss::kListPage), 1);
  Press(kConfirm);
  EXPECT_EQ(I32(ss::kListState), 4);
  // Taking out the only sword on page 1 leaves that page empty. The cursor goes back to page 0,
  // row 9 (j).
  Choose(ss::kListWindow, 0);
  EXPECT_EQ(CarriedName(0), u"k");
  EXPECT_EQ(StoredCount(), 10);
  EXPECT_EQ(I32(ss::kListPage), 0);
  EXPECT_EQ(I32(ss::kRowCursor), 9);
  EXPECT_EQ(I32(ss::kListState), 2);

  Press(kConfirm);
  Choose(ss::kListWindow, 0);  // "j", the last one again: one row up
  EXPECT_EQ(I32(ss::kRowCursor), 8);
  EXPECT_EQ(StoredCount(), 9);
  Press(kConfirm);
  Choose(ss::kListWindow, 0);  // "i"
  Press(kConfirm);
  // With the limit of 3 reached by k, j and i, a fourth take-out is refused (list state 16), and
  // the storage keeps 8 of its 11.
  Choose(ss::kListWindow, 0);  // the carry limit
  EXPECT_EQ(I32(ss::kListState), 16);
  EXPECT_EQ(StoredCount(), 8);
}

TEST_F(SwordStorageTest, AnEmptiedStorageReturnsTheListToItsTabs) {
  Carry(u"A");
  Store(u"s");
  ASSERT_EQ(Running().code, 0);
  IntoList();
  Press(kConfirm);
  Press(kConfirm);
  // Row 1 of the list window throws away, asking first (list state 32). Yes is row 0.
  Choose(ss::kListWindow, 1);  // throw away
  EXPECT_EQ(I32(ss::kListState), 32);
  Choose(ss::kListWindow, 0);
  EXPECT_EQ(StoredCount(), 0);
  EXPECT_EQ(I32(ss::kRowCursor), 0);
  EXPECT_EQ(I32(ss::kListState), 1);
  // Once the last sword is gone the list returns to its tabs (state 1) and the row word goes to 2.
  // A row without a sword then refuses confirm, and Back goes from the rows to the tabs with code
  // 0.
  EXPECT_EQ(Guest_ReadI32(screen_ + ss::kRows), 2);  // the row fades out
  Press(kConfirm);
  Press(kConfirm);  // a row without a sword refuses
  EXPECT_EQ(I32(ss::kListState), 2);
  const SwordStorageResult r = Press(kBack);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(I32(ss::kListState), 1);
}

TEST_F(SwordStorageTest, TheColumnSetSurvivesLeavingAndFollowsTheSortOrder) {
  Carry(u"A");
  Store(u"s");
  Store(u"t");
  ASSERT_EQ(Running().code, 0);
  IntoList();
  EXPECT_EQ(I32(ss::kColumnSet), 0);
  Press(kFlip);
  EXPECT_EQ(I32(ss::kColumnSet), 1);
  Press(kBack);
  Settle();
  // Leaving the list writes the column set into the game state, read here as an i16, and entering
  // again restores it.
  EXPECT_EQ(Guest_ReadI16(state_ + 27778), 1);
  IntoList();
  EXPECT_EQ(I32(ss::kColumnSet), 1);

  Press(kDown);  // the sort tab
  EXPECT_EQ(I32(ss::kTabCursor), 1);
  const struct {
    std::int32_t order, set;
  } cases[] = {{2, 0}, {0, 0}, {5, 1}, {0, 1}, {1, 0}, {6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    Press(kConfirm);
    ASSERT_EQ(I32(ss::kListState), 64);
    Choose(ss::kListWindow, c.order);
    EXPECT_EQ(I32(ss::kListState), 1);
    EXPECT_EQ(I32(ss::kColumnSet), c.set);
  }
}

TEST_F(SwordStorageTest, PagesFollowTheCapacity) {
  const struct {
    std::int16_t capacity;
    std::int32_t last;
  } cases[] = {{20, 1}, {25, 2}, {10, 0}, {1, 0}, {0, 0}, {100, 9}};
  for (const auto& c : cases) EXPECT_EQ(SwordStorage_LastPage(c.capacity), c.last) << c.capacity;

  Carry(u"A");
  Guest_WriteI16(state_ + game_state::kStoredCapacity, 25);
  ASSERT_EQ(Running().code, 0);
  IntoList();
  // The fourth Right stops at page 2. Its right arrow is hidden and its caption is m214.
  PressAll({kRight, kRight, kRight, kRight});
  EXPECT_EQ(I32(ss::kListPage), 2);
  EXPECT_EQ(Guest_ReadU8(screen_ + ss::kRightArrow), 0);
  EXPECT_EQ(Guest_ReadU8(screen_ + ss::kLeftArrow), 1);
  EXPECT_EQ(GuestText(Guest_ReadU32(screen_ + ss::kCaption)), u"m214");
  Press(kConfirm);
  // Down stops at row 9 and never moves on to another page.
  for (int k = 0; k < 10; ++k) Press(kDown);  // past row 9 of the last page
  EXPECT_EQ(I32(ss::kListPage), 2);
  EXPECT_EQ(I32(ss::kRowCursor), 9);
  PressAll({kLeft, kLeft, kLeft});
  EXPECT_EQ(I32(ss::kListPage), 0);
  EXPECT_EQ(Guest_ReadU8(screen_ + ss::kLeftArrow), 0);
}

TEST_F(SwordStorageTest, SortOrderZeroRanksKindsAndBreaksTiesByTheSpecialWord) {
  const struct {
    const char16_t* name;
    std::int32_t type, special;
  } swords[] = {{u"70", 70, 0}, {u"66", 66, 0}, {u"42", 42, 0}, {u"18b", 18, 5},
                {u"69", 69, 0}, {u"43", 43, 0}, {u"18a", 18, 1}, {u"18c", 18, 5}};
  for (const auto& s : swords) {
    Store(s.name, s.type);
    // Offset 140 is the word that breaks ties between swords of the same kind under sort order 0.
    Guest_WriteI32(state_ + game_state::kStoredSwords + kSwordRecordSize * static_cast<GuestAddr>(StoredCount() - 1) + 140,
                   s.special);
  }
  StoredSwords_Sort(0);
  std::vector<std::u16string> names;
  for (std::int32_t n = 0; n < StoredCount(); ++n) names.push_back(StoredName(n));
  // Traced with the ranks below: 18a (rank 18, word 1), then 18b and 18c (word 5, in the order
  // stored), then 69 (19), 70 (20), 42 (44), 66 (45) and 43 (46).
  EXPECT_EQ(names, (std::vector<std::u16string>{u"18a", u"18b", u"18c", u"69", u"70", u"42", u"66", u"43"}));

  const std::pair<std::int32_t, std::int32_t> ranks[] = {{18, 18}, {69, 19}, {70, 20}, {19, 21}, {42, 44},
                                                          {66, 45}, {43, 46}, {62, 65}, {63, 65}, {65, 67},
                                                          {67, 67}, {68, 68}, {71, 71}};
  for (const auto& [type, rank] : ranks) EXPECT_EQ(StoredSwords_KindRank(type), rank) << type;

  StoredSwords_Sort(4);  // attack, descending and stable
  // Every attack is 0 here, so a stable descending sort leaves 18a first.
  EXPECT_EQ(StoredName(0), u"18a");
}

TEST_F(SwordStorageTest, PairsKeepTheirTextShortEnoughForTheBuffer) {
  EXPECT_EQ(SwordStorage_FormatPair(3, u"/", 20), u"3/20");
  // The separator is cut to fit. "-2147483648" takes 11 characters, nine of the 16 separator
  // letters follow, then "7", giving 21 in all.
  EXPECT_EQ(SwordStorage_FormatPair(-2147483647 - 1, u"abcdefghijklmnop", 7), u"-2147483648abcdefghi7");
}

}  // namespace

namespace {

TEST_F(SwordStorageTest, TheListDrawsItsRowsInTheColumnSetChosen) {
  Carry(u"A");
  Store(u"s", 1, 7);
  ASSERT_EQ(Running().code, 0);
  Guest_WriteI32(screen_ + ss::kMenuCursor, 1);
  Press(kConfirm);
  // A few updates into the switch, before it ends, so the draw shows the menu (m197) and the list
  // (m229) together.
  for (int k = 0; k < 4; ++k) SwordStorage_Update(screen_);
  font_.calls.clear();
  SwordStorage_Draw(screen_);  // mid-switch: the menu and the list both
  EXPECT_TRUE(Drew(u"m197"));
  EXPECT_TRUE(Drew(u"m229"));
  Settle();
  const struct {
    std::vector<std::u16string> shown;
  } sets[] = {{{u"m45", u"m46", u"m49", u"s", u"m51", u"0", u"0m20", u"1m220"}},
              {{u"m47", u"m48", u"m50", u"s", u"7"}}};
  for (const auto& set : sets) {
    font_.calls.clear();
    SwordStorage_Draw(screen_);
    for (const auto& text : set.shown) EXPECT_TRUE(Drew(text)) << std::string(text.begin(), text.end());
    Press(kFlip);
  }
}

// A layout may put a tab anywhere: the label's place goes on past 32 bits
// and is drawn where the game's arithmetic wraps it.
TEST_F(SwordStorageTest, ATabALayoutPutsFarOffWrapsAsTheGamesArithmeticDoes) {
  ASSERT_EQ(Running().code, 0);
  const GuestAddr tab = screen_ + ss::kPageTab, anchor = screen_ + ss::kPageTabAnchor;
  Guest_WriteU32(tab + 8, PutGuestText(scratch_, u"tab"));
  const auto draw = [&](std::int32_t x, std::int32_t y) {
    Guest_WriteI32(anchor, x);
    Guest_WriteI32(anchor + 4, y);
    font_.calls.clear();
    // The returned place is kept wide, so the anchors' difference comes out exactly. The label is
    // drawn at 16 times that difference, wrapped to 32 bits.
    const auto at = SwordStorage_DrawTab(screen_, tab, 4, anchor, 0x80);
    std::pair<std::uint32_t, std::uint32_t> drawn{};
    for (const auto& c : font_.calls)
      if (c.text == u"tab") drawn = {static_cast<std::uint32_t>(c.x), static_cast<std::uint32_t>(c.y)};
    return std::pair{at, drawn};
  };
  const auto [near_at, near_drawn] = draw(100, 50);
  const auto [far_at, far_drawn] = draw(INT32_MAX, INT32_MIN);
  EXPECT_EQ(far_at.first - near_at.first, std::int64_t{INT32_MAX} - 100);
  EXPECT_EQ(far_at.second - near_at.second, std::int64_t{INT32_MIN} - 50);
  EXPECT_EQ(far_drawn.first - near_drawn.first, static_cast<std::uint32_t>(16 * (std::int64_t{INT32_MAX} - 100)));
  EXPECT_EQ(far_drawn.second - near_drawn.second, static_cast<std::uint32_t>(16 * (std::int64_t{INT32_MIN} - 50)));
}

}  // namespace

namespace {

TEST_F(SwordStorageTest, ASwordTheCarriedSlotsRefuseStaysStored) {
  Carry(u"A");
  Carry(u"B");
  Carry(u"C");
  Store(u"s");
  // Three slots are already full, so a limit of 4 is never what refuses. The take-out fails on the
  // slots, leaving s stored and the rows active (state 2).
  ASSERT_EQ(Running(4).code, 0);  // a limit above the three slots
  IntoList();
  Press(kConfirm);
  Press(kConfirm);
  Choose(ss::kListWindow, 0);
  EXPECT_EQ(StoredCount(), 1);
  EXPECT_EQ(StoredName(0), u"s");
  EXPECT_EQ(I32(ss::kListState), 2);
}

}  // namespace
