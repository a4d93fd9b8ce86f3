// The name entry screen over small character lists with a scripted pad:
// loading, typing and deleting, the cursor over the grid and the button,
// scrolling, and character lists in the wrong form.
#include "game/ui/name_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace ne = name_entry;
namespace nc = name_cursor;
namespace ng = name_grid;

// These are the pad bits for the four directions, and on the next line for confirm, back, delete
// and moving the caret left, as fed to PressAndRelease.
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10, kDelete = 0x20, kCaretLeft = 0x4;

// Copies the built bytes into a string for the archive writer.
std::string Str(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// `count` distinct characters from 'A' on, 15 a line.
std::vector<std::u16string> Lines(int count) {
  std::vector<std::u16string> lines;
  for (int k = 0; k < count; ++k) {
    // A new line starts every 15 characters, so 40 gives lines of 15, 15 and 10.
    if (k % 15 == 0) lines.emplace_back();
    lines.back().push_back(static_cast<char16_t>(u'A' + k));
  }
  return lines;
}

// Layout 0: element 1, the name box (2), the button (10), the two labels'
// places (20, 21), an element of sub-id 0 and the two arrows (sub-ids 2, 3).
std::string Layout() {
  std::vector<LayoutElement> e;
  e.push_back(LayoutRect(2, 1, 1, -300, 200, -280, 180));
  e.push_back(LayoutRect(2, 2, 1, -100, 150, 100, 130));
  e.push_back(LayoutRect(2, 10, 1, 200, 50, 260, 30));
  e.push_back(LayoutRect(2, 20, 1, -200, -150, -190, -160));
  e.push_back(LayoutRect(2, 21, 1, 100, -150, 110, -160));
  e.push_back(LayoutRect(2, 30, 0, 0, 0, 4, 4));
  e.push_back(LayoutRect(2, 31, 2, 120, 150, 130, 140));
  e.push_back(LayoutRect(2, 32, 3, -130, 150, -120, 140));
  return Str(BuildLayout(e, {}));
}

// The screen is built once per test in SetUp from a host allocation and destroyed in TearDown with
// 1 as the second argument. Tests that need a fresh screen repeat that pair themselves.
class NameEntryTest : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    Guest_WriteI32(ne::kGuestRepeatDelays, 12);
    Guest_WriteI32(ne::kGuestRepeatDelays + 4, 4);
    screen_ = NameEntry_Ctor(Guest_Addr(Host_Malloc(ne::kSize)));
  }
  void TearDown() override {
    NameEntry_Dtor(screen_, 1);
    UiFrameTest::TearDown();
  }

  // Opens the screen over `characters` (bytes of asset 71) and runs it up to
  // its first running frame; the state it ends in.
  std::int32_t Start(const std::string& characters, std::u16string initial = u"") {
    // The archive holds the layout table (named as asset 44), the layout, a four-cell HUD sheet
    // and the character list. The screen finds the list and the sheet through their asset numbers.
    ArchiveWriter w;
    w.Add("Us/ui/table.bin", Str(BuildLayoutTable({{"ui/name.lay", "ui/name.bpm"}})))
        .Add("Us/ui/name.lay", Layout())
        .Add("Us/ui/name.bpm", Str(HudSheet(4)))
        .Add("Us/ui/chars.txt", characters);
    // Silences any output printed while the archive is opened and the screen loads.
    CaptureOutput quiet;
    EXPECT_TRUE(archive_.Open(w));
    archive_.NameAsset(44, "ui/table.bin");
    archive_.NameAsset(ne::kCharacterAsset, "ui/chars.txt");
    archive_.NameAsset(ne::kSpriteAsset, "ui/name.bpm");
    GuestAddr name = 0;
    // The initial name lives in a temporary guest block that is freed right after Open, so the
    // later checks of Name() rely on the screen keeping its own copy.
    if (!initial.empty()) name = PutGuestText(Guest_Addr(Guest_Alloc(64)), initial);
    EXPECT_TRUE(NameEntry_Open(screen_, name, 0));
    if (name != 0) Guest_Free(Guest_Ptr(name));
    // Runs at most ten updates, stopping at state 4 (running) or 0 (finished); the last result is
    // kept in last_.
    for (int k = 0; k < 10 && State() != 4 && State() != 0; ++k) last_ = NameEntry_Update(screen_);
    return State();
  }
  // One frame with `buttons` newly pressed and held, then one without, so
  // that the next press fires again. The first frame's result.
  std::int32_t Press(std::uint16_t buttons) {
    return PressAndRelease(buttons, [&] { return NameEntry_Update(screen_); });
  }
  void PressAll(std::initializer_list<std::uint16_t> buttons) {
    for (const std::uint16_t b : buttons) Press(b);
  }

  std::int32_t State() const { return Guest_ReadI32(screen_ + ne::kState); }
  std::int32_t Focus() const { return Guest_ReadI32(screen_ + ne::kFocus); }
  std::int32_t Column() const { return Guest_ReadI32(screen_ + ne::kCursor + nc::kColumn); }
  std::int32_t Row() const { return Guest_ReadI32(screen_ + ne::kCursor + nc::kRow); }
  std::int32_t Scroll() const { return Guest_ReadI32(screen_ + ne::kCursor + nc::kScroll); }
  // The name is read as up to 16 characters; the caret below is a 16-bit word.
  std::u16string Name() const { return GuestText(screen_ + ne::kName, 16); }
  std::int32_t Caret() const { return Guest_ReadI16(screen_ + ne::kCaret); }
  // Places the cursor directly, without the movement rules or sounds, to set up a case.
  void Put(std::int32_t column, std::int32_t row, std::int32_t scroll = 0) {
    Guest_WriteI32(screen_ + ne::kCursor + nc::kColumn, column);
    Guest_WriteI32(screen_ + ne::kCursor + nc::kRow, row);
    Guest_WriteI32(screen_ + ne::kCursor + nc::kScroll, scroll);
  }

  GameArchive archive_;
  RecordingFont font_;
  UiRecorder rec_;
  GuestAddr screen_ = 0;
  std::int32_t last_ = 0;
};

// The rows and last-row counts follow from 15 characters a line. 40 gives 3 rows ending with 10,
// 100 gives 7 rows ending with 10, 15 gives one full row, and 1 gives one row of 1. Text after the
// empty line is ignored. The characters are stored end to end with no line ends, so the last one
// sits at 2 * (count - 1).
TEST_F(NameEntryTest, TheFirstParagraphFillsTheGridWithoutItsLineEnds) {
  const struct {
    int count;
    std::int32_t rows, last;
  } cases[] = {{40, 3, 10}, {100, 7, 10}, {15, 1, 15}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string file = CharacterList(Lines(c.count), u"ignored\r\nafter the empty line");
    // The list is copied into guest memory because the reader takes a guest address and a size.
    const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
    std::memcpy(Guest_Ptr(data), file.data(), file.size());
    const GuestAddr grid = screen_ + ne::kGrid;
    ASSERT_TRUE(NameEntry_ReadCharacters(grid, data, static_cast<std::uint32_t>(file.size())));
    EXPECT_EQ(Guest_ReadI32(grid + ng::kCount), c.count);
    EXPECT_EQ(Guest_ReadI32(grid + ng::kRows), c.rows);
    EXPECT_EQ(Guest_ReadI32(grid + ng::kLastCount), c.last);
    const GuestAddr chars = Guest_ReadU32(grid + ng::kChars);
    EXPECT_EQ(Guest_ReadU16(chars), u'A');
    EXPECT_EQ(Guest_ReadU16(chars + 2 * static_cast<GuestAddr>(c.count - 1)), u'A' + c.count - 1);
    Guest_Free(Guest_Ptr(data));
  }
}

// Each of these lists ends the screen: Start ends in state 0, the next update returns 1, and the
// name given to Open is left untouched.
TEST_F(NameEntryTest, AListInTheWrongFormFinishesAtOnceAndKeepsTheName) {
  const std::string files[] = {
      CharacterList(Lines(40), u"", false),  // no byte-order mark
      CharacterList({u""}, u"ABC"),          // nothing before the empty line
      std::string("\xFF\xFE", 2),            // the mark alone
      std::string("\xFF", 1),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file.size());
    NameEntry_Dtor(screen_, 1);
    screen_ = NameEntry_Ctor(Guest_Addr(Host_Malloc(ne::kSize)));
    EXPECT_EQ(Start(file, u"Kit"), 0);
    EXPECT_EQ(NameEntry_Update(screen_), 1);
    EXPECT_EQ(Name(), u"Kit");
  }
}

// A 20-character name is cut to 14, with the caret at its end. Confirm then adds nothing and plays
// no sound. After a delete the caret is at 13, and the cursor, still on the grid's first cell,
// puts 'A' there.
TEST_F(NameEntryTest, TypingStopsAtFourteenAndALongNameIsCut) {
  ASSERT_EQ(Start(CharacterList(Lines(40)), u"ABCDEFGHIJKLMNOPQRST"), 4);
  EXPECT_EQ(Name(), u"ABCDEFGHIJKLMN");
  EXPECT_EQ(Caret(), 14);
  rec_.sounds.clear();
  Press(kConfirm);
  EXPECT_EQ(Name(), u"ABCDEFGHIJKLMN");
  EXPECT_TRUE(rec_.sounds.empty());
  PressAll({kDelete, kConfirm});  // room again: 'A' goes in at the caret
  EXPECT_EQ(Name(), u"ABCDEFGHIJKLMA");
}

// From caret 4, two moves left give caret 2, and delete takes 'B'. Of the next two deletes, the
// second is at caret 0 and removes nothing. Right then moves the grid cursor to column 1, 'B',
// which confirm inserts at caret 0.
TEST_F(NameEntryTest, DeleteRemovesTheCharacterBeforeTheCaret) {
  ASSERT_EQ(Start(CharacterList(Lines(40)), u"ABCD"), 4);
  PressAll({kCaretLeft, kCaretLeft, kDelete});
  EXPECT_EQ(Name(), u"ACD");
  EXPECT_EQ(Caret(), 1);
  PressAll({kDelete, kDelete});  // the second at the caret 0
  EXPECT_EQ(Name(), u"CD");
  EXPECT_EQ(Caret(), 0);
  PressAll({kRight, kConfirm});  // 'B' inserted at the caret
  EXPECT_EQ(Name(), u"BCD");
  EXPECT_EQ(Caret(), 1);
}

// Left from column 0, and Right from the last character of the last row, both move focus to the
// button; its rectangle's x of 200 comes from layout element 10. From the button, Right enters at
// column 0 and Left at column 14 of row 0. Up on the button stays there and plays sound 3.
TEST_F(NameEntryTest, SidewaysOffTheGridGoesToTheButtonAndBack) {
  ASSERT_EQ(Start(CharacterList(Lines(40))), 4);
  Press(kLeft);  // from column 0
  EXPECT_EQ(Focus(), 1);
  Press(kRight);  // enters at column 0
  EXPECT_EQ(Focus(), 0);
  EXPECT_EQ(Column(), 0);
  Press(kBack);
  EXPECT_EQ(Focus(), 1);
  Press(kLeft);  // enters at the last column
  EXPECT_EQ(Focus(), 0);
  EXPECT_EQ(Column(), 14);
  EXPECT_EQ(Row(), 0);

  Put(9, 2);  // the last character of the last row
  Press(kRight);
  EXPECT_EQ(Focus(), 1);
  EXPECT_EQ(Guest_ReadI32(screen_ + ne::kRect), 200);  // the button's rectangle
  Press(kUp);
  EXPECT_EQ(Focus(), 1);
  EXPECT_EQ(rec_.sounds.back(), 3);
}

// Back moves focus to the button with sound 7 and returns 0. Confirm there plays sound 9, returns
// 1 and keeps the name.
TEST_F(NameEntryTest, BackingOutMovesToTheButtonAndConfirmingThereFinishes) {
  ASSERT_EQ(Start(CharacterList(Lines(40)), u"Jo"), 4);
  EXPECT_EQ(Press(kBack), 0);
  EXPECT_EQ(Focus(), 1);
  EXPECT_EQ(rec_.sounds.back(), 7);
  EXPECT_EQ(Press(kConfirm), 1);
  EXPECT_EQ(rec_.sounds.back(), 9);
  EXPECT_EQ(Name(), u"Jo");
}

// 100 characters make 7 rows, of which six are shown at once. Row 5 is the lowest shown, so the
// sixth Down scrolls instead of moving, and Down from the last row wraps to row 0 at scroll 0. Up
// from row 0 wraps to the last row, which is row 5 at scroll 1. Column 12 is pulled back to 9
// because that row holds ten, and the at-end flag is set.
TEST_F(NameEntryTest, SevenRowsScrollOneRowAtATimeAndUpFromTheTopWrapsToTheEnd) {
  ASSERT_EQ(Start(CharacterList(Lines(100))), 4);
  for (int k = 0; k < 5; ++k) Press(kDown);
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(Scroll(), 0);
  Press(kDown);
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(Scroll(), 1);
  Press(kDown);  // past the last row
  EXPECT_EQ(Row(), 0);
  EXPECT_EQ(Scroll(), 0);

  Put(12, 0);
  Press(kUp);
  EXPECT_EQ(Row(), 5);
  EXPECT_EQ(Scroll(), 1);
  EXPECT_EQ(Column(), 9);  // the last row holds ten
  EXPECT_EQ(Guest_ReadU8(screen_ + ne::kCursor + nc::kAtEnd), 1);
  // The cursor rectangle's y is five row pitches of 31 below 50.
  EXPECT_EQ(Guest_ReadI32(screen_ + ne::kRect + 4), 50 - 31 * 5);
}

// 0xFFFF marks an empty cell. Down from column 4 skips row 1's hole and lands on row 2. Column 7
// is empty in every row, so Down and Up leave the cursor where it was and play nothing. Right from
// column 6 crosses that column and lands on 8.
TEST_F(NameEntryTest, EmptyCellsAreSkippedAndAnEmptyColumnLeavesTheCursorWhereItWas) {
  std::vector<std::u16string> lines = Lines(45);
  lines[1][4] = u'\xFFFF';  // column 4: one hole between two characters
  for (auto& line : lines) line[7] = u'\xFFFF';  // column 7: nothing at all
  ASSERT_EQ(Start(CharacterList(lines)), 4);
  Put(4, 0);
  Press(kDown);
  EXPECT_EQ(Row(), 2);
  rec_.sounds.clear();
  Put(7, 0);
  Press(kDown);
  Press(kUp);
  EXPECT_EQ(Column(), 7);
  EXPECT_EQ(Row(), 0);
  EXPECT_EQ(Scroll(), 0);
  EXPECT_TRUE(rec_.sounds.empty());
  Put(6, 1);
  Press(kRight);  // over the empty column
  EXPECT_EQ(Column(), 8);
}

// With row 0 all empty, Right and Left from the button keep the focus there, and confirm finishes
// with 1.
TEST_F(NameEntryTest, AnEmptyFirstRowKeepsTheFocusOnTheButton) {
  std::vector<std::u16string> lines = Lines(30);
  lines[0] = std::u16string(15, u'\xFFFF');
  ASSERT_EQ(Start(CharacterList(lines)), 4);
  Press(kBack);
  Press(kRight);
  EXPECT_EQ(Focus(), 1);
  Press(kLeft);
  EXPECT_EQ(Focus(), 1);
  EXPECT_EQ(Press(kConfirm), 1);
}

// The name's two characters are drawn unscaled, 13 pixels apart, starting at x = -80. The 20 grid
// characters are drawn scaled, with (22 + 18) pixels between the fifth and the sixth and rows 31
// pixels apart, so grid[15] heads the second row. The caret is one extended sprite, and the cursor
// is four textured corners.
TEST_F(NameEntryTest, DrawsTheNameTheGridAndTheCursorCorners) {
  ASSERT_EQ(Start(CharacterList(Lines(20)), u"Al"), 4);
  font_.calls.clear();
  rec_.calls.clear();
  NameEntry_Draw(screen_);
  std::vector<RecordingFont::Call> name, grid;
  for (const auto& c : font_.calls) {
    if (c.op == "DrawTextCenteredUnscaled") name.push_back(c);
    if (c.op == "DrawTextCentered") grid.push_back(c);
  }
  ASSERT_EQ(name.size(), 2u);
  EXPECT_EQ(name[0].text, u"A");
  EXPECT_EQ(name[1].x - name[0].x, 13 * 16);
  EXPECT_EQ(name[0].x, hal::gs::Gs_ScreenX(16 * -80, 0));
  ASSERT_EQ(grid.size(), 20u);
  EXPECT_EQ(grid[5].x - grid[4].x, (22 + 18) * 16);  // the gap after a group of five
  EXPECT_EQ(grid[15].y - grid[0].y, 31 * 16);
  EXPECT_EQ(rec_.Of("SpriteDrawEx").size(), 1u);  // the caret
  EXPECT_EQ(rec_.Of("Textured").size(), 4u);      // the cursor's corners
}

}  // namespace
