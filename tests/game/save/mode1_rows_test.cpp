/*
 * Tests the load screen's rows: how they are built from the guest row table, the pulse that
 * colours a selection, the turning of pixels into 1/16-pixel screen units, the slot list and
 * detail texts, slot messages, drawing through a recording font, and the yes/no question. The
 * Mode1Rows fixture gives each test a screen in phase 5 whose sprite group's layout is loaded and
 * hidden. WriteRowTable fills the table that Mode1_BuildRows reads, and the tests build the rows
 * before any other helper touches them. The expectations show card text n as "Tn".
 */
#include "game/save/mode1_rows.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "game/ui/sprite_group.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "support/card_screen_fixture.h"
#include "support/save_builders.h"
#include "support/guest_heap_fill.h"
#include "support/recording_font.h"
#include "support/capture.h"

namespace {

using qmr::test::CardScreenTest;
using qmr::test::RecordingFont;

// Writes the row table: `rows` entries {_, _, text, colour, x, y, flags}, the
// text of row i being card text 20 + i, then the end mark.
void WriteRowTable(std::int32_t rows, std::uint32_t flags = 0x000001) {
  // Each entry is 28 bytes. The loop fills offsets 0, 8, 12, 16, 20 and 24 and leaves offset 4 as
  // it is. Row 4, for example, sits at table + 112 with text 24, x 360 and y 204.
  for (std::int32_t i = 0; i < rows; ++i) {
    const GuestAddr e = kMode1RowTable + 28 * static_cast<GuestAddr>(i);
    Guest_WriteI32(e + 0, 0);
    Guest_WriteI32(e + 8, 20 + i);
    Guest_WriteU32(e + 12, 0x80101010u + static_cast<std::uint32_t>(i));
    Guest_WriteI32(e + 16, 320 + 10 * i);
    Guest_WriteI32(e + 20, 224 - 5 * i);
    Guest_WriteU32(e + 24, flags);
  }
  // The mark goes in the first word of the entry after the last row, so with rows = 0 the table is
  // only its end mark.
  Guest_WriteI32(kMode1RowTable + 28 * static_cast<GuestAddr>(rows), kMode1RowTableEnd);
}

// Gives each test a fresh screen with a loaded, fully hidden sprite group attached. Shown() then
// reports only the elements that the code under test makes visible.
class Mode1Rows : public CardScreenTest {
 protected:
  void SetUp() override {
    CardScreenTest::SetUp();
    screen_ = NewScreen(kMode1Size);
    group_ = SpriteGroup_Init(Guest_Addr(Guest_Alloc(sprite_group::kSize)));
    Guest_WriteI32(group_ + sprite_group::kId, 9);
    // Polls the layout load at most ten times, stopping as soon as it reports a nonzero result.
    // The assert after it makes every test start with the layout ready.
    for (int i = 0; i < 10 && SpriteGroup_Load(group_) == 0; ++i) {
    }
    ASSERT_EQ(SpriteGroup_Load(group_), 1) << "the load screen's layout is ready";
    for (std::int32_t id = 0; id <= 18; ++id) SpriteGroup_Hide(group_, id);  // nothing shown yet
    // Phase 5 is kept because the drawing test shows that phase 0 draws no rows at all.
    Guest_WriteU32(screen_ + m1::kSpriteGroup, group_);
    Guest_WriteI32(screen_ + mc::kPhase, 5);
    // Texts 283 and 284 are the fallbacks the expectations look for: "(new)" for a fresh slot row
    // and "(no sword)" in the details.
    SetGameText(283, u"(new)");
    SetGameText(284, u"(no sword)");
  }
  void TearDown() override {
    // Host state is forgotten before the sprite group is freed and before the base fixture tears
    // the heap down.
    Mode1_ForgetHost(screen_);
    SpriteGroup_Free(group_, 1);
    CardScreenTest::TearDown();
  }
  // Reads at most 2048 units from the row's text buffer.
  std::u16string RowText(std::int32_t i) { return McText_Read(Mode1_Row(screen_, i)->text, 2048); }
  // The slot's address inside the screen's own save image, which is the copy that the row helpers
  // read.
  GuestAddr Slot(std::int32_t i) const { return screen_ + mc::kImage + SaveSlot_Offset(static_cast<std::uint32_t>(i)); }
  // Recomputes the image's sums after raw writes. The edited slots then read as valid, and the
  // tests depend on that for a slot's played texts and details.
  void Resum() { qmr::test::ResumSaveImage(static_cast<std::uint8_t*>(Guest_Ptr(screen_ + mc::kImage))); }

  std::set<std::int32_t> Shown() const { return qmr::test::CardCollaborators::Shown(group_); }

  GuestAddr screen_ = 0, group_ = 0;
};

// A default pulse starts at value 1.0 going up. Its first step runs past 1.0, is held at 1.0 and
// turns down; after that it moves by 0.025 per step.
TEST(Mode1Pulse, StepsBetweenBaseAndTop) {
  Mode1Pulse pulse;
  EXPECT_EQ(Mode1Pulse_Step(pulse, kPulseSelection), 0x80d7e4d3u);
  EXPECT_EQ(pulse.direction, -1) << "past 1.0 it turns";
  EXPECT_FLOAT_EQ(pulse.value, 1.0f);
  // Each step returns the colour for the value it started from and then moves the value. The
  // colour therefore lags one step behind: this step still gives the 1.0 colour while the value
  // drops to 0.975.
  EXPECT_EQ(Mode1Pulse_Step(pulse, kPulseSelection), 0x80d7e4d3u);
  EXPECT_FLOAT_EQ(pulse.value, 0.975f);
  // 0.975: trunc(211 x 0.975 + 160 x 0.025) = 209, 228 -> 226, 215 -> 214.
  EXPECT_EQ(Mode1Pulse_Step(pulse, kPulseSelection), 0x80d6e2d1u);
  EXPECT_FLOAT_EQ(pulse.value, 0.95f);

  // The menu pulse moves 0.05 per step. Starting at 0.25 going down, it reaches 0.2 and keeps its
  // direction.
  Mode1Pulse menu{-1, 0.25f};
  Mode1Pulse_Step(menu, kPulseMenu);
  EXPECT_FLOAT_EQ(menu.value, 0.2f);
  EXPECT_EQ(menu.direction, -1);
  Mode1Pulse_Step(menu, kPulseMenu);
  EXPECT_EQ(menu.direction, 1) << "below the 0.2 floor it turns at the floor";
  EXPECT_FLOAT_EQ(menu.value, 0.2f);
  // The colour at the 0.2 floor has channels 40, 33 and 29, reading from the low byte up, with the
  // same 0x80 top byte.
  EXPECT_EQ(Mode1Pulse_Step(menu, kPulseMenu), 0x80000000u | (29u << 16) | (33u << 8) | 40u);

  // Only the top byte is checked, so a NaN value still gives a colour word with its 0x80 top byte.
  Mode1Pulse broken{1, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(Mode1Pulse_Step(broken, kPulseAnswer) >> 24, 0x80u) << "a broken value gives a colour, nothing worse";
}

TEST_F(Mode1Rows, RowsComeFromTheTable) {
  // Flags 0x010101 set all three of visible, highlighted and plain, which the row-4 expectations
  // check.
  WriteRowTable(15, 0x010101);
  Mode1_BuildRows(screen_);
  ASSERT_EQ(Mode1_Rows(screen_).size(), 15u);
  const Mode1Row& r4 = *Mode1_Row(screen_, 4);
  // The build subtracts 320 from x and 224 from y. For row 4 the table holds x 360 and y 204,
  // giving 40 and -20.
  EXPECT_FLOAT_EQ(r4.x, 40.0f);
  EXPECT_FLOAT_EQ(r4.y, -20.0f);
  // The colour word is copied unchanged: 0x80101010 + 4 for row 4.
  EXPECT_EQ(r4.colour, 0x80101014u);
  EXPECT_EQ(r4.visible, 1);
  EXPECT_EQ(r4.highlighted, 1);
  EXPECT_EQ(r4.plain, 1);
  EXPECT_EQ(RowText(4), u"T24");
  // Row 0 is a slot row. After its table text it gets text 59 when its slot is valid.
  EXPECT_EQ(RowText(0), u"T20T59") << "slot rows add text 59 for a valid slot";
  // This raw write is not followed by Resum. After the rebuild, row 1's suffix turns from text 59
  // into text 69.
  Guest_WriteI16(Slot(1) + 262, -1);
  Mode1_BuildRows(screen_);
  EXPECT_EQ(RowText(1), u"T21T69");
}

// A table without its end mark is read no further than its own 16 entries
// (the game's command lists follow it), and positions far outside any screen
// are drawn without overflowing the 1/16-pixel sums.
TEST_F(Mode1Rows, ATableWithoutItsEndMarkStopsAtItsData) {
  // Sixteen entries fill the table up to kMode1RowTableLimit and leave no room for an end mark.
  WriteRowTable(16, 0x010101);
  // Row 3 gets the widest int32 positions, so x - 320 and y - 224 must be done in float rather
  // than in int arithmetic.
  Guest_WriteI32(kMode1RowTable + 28 * 3 + 16, std::numeric_limits<std::int32_t>::max());
  Guest_WriteI32(kMode1RowTable + 28 * 3 + 20, std::numeric_limits<std::int32_t>::min());
  Guest_WriteI32(kMode1RowTable + 28 * 15 + 16, 1649755904);
  // What follows the table is no row, nor does it end the table.
  for (GuestAddr a = kMode1RowTableLimit; a < kMode1RowTableLimit + 28 * 4; a += 4) Guest_WriteU32(a, 0x01010101);
  std::string out;
  {
    qmr::test::CaptureOutput capture;
    Mode1_BuildRows(screen_);
    out = capture.out();
  }
  ASSERT_EQ(Mode1_Rows(screen_).size(), 16u);
  // The missing end mark is reported once, with the table's address and the number of entries
  // read.
  EXPECT_EQ(out, "[save] the load screen's row table (0x2da6a0) has no end mark; its 16 entries are read\n");
  EXPECT_FLOAT_EQ(Mode1_Row(screen_, 3)->x, 2147483647.0f - 320.0f);
  EXPECT_FLOAT_EQ(Mode1_Row(screen_, 3)->y, -2147483648.0f - 224.0f);
  RecordingFont font;
  Mode1_Draw(screen_);
  std::vector<std::int32_t> xs;
  for (const auto& c : font.calls)
    if (c.op == "DrawText") xs.push_back(c.x);
  // Every shown row makes two DrawText calls, a shadow and the text itself. The fifteen shown rows
  // give 30 calls, and row 8 is never drawn.
  ASSERT_EQ(xs.size(), 30u) << "each row but row 8, with its shadow";
  // xs[7] is row 3's unshadowed draw. Its huge x goes through Mode1_ScreenUnits and is held at the
  // unit limit, so adding the shadow offset cannot overflow.
  EXPECT_EQ(xs[7], hal::gs::Gs_ScreenX(Mode1_ScreenUnits(2147483647.0f), 0));
  EXPECT_EQ(xs[29], hal::gs::Gs_ScreenX(Mode1_ScreenUnits(1649755904.0f - 320.0f), 0));
}

// Units are the pixel count truncated toward zero and then multiplied by 16, held within ±(16 <<
// 20); infinity and NaN give 0. For example, -10.7 truncates to -10 and gives -160, and 0.9 gives
// 0.
TEST(Mode1ScreenUnits, TruncatedPixelsHeldFarOffScreen) {
  const struct {
    float pixels;
    std::int32_t units;
  } cases[] = {{40.0f, 640},
               {-10.7f, -160},
               {0.9f, 0},
               {1649755904.0f, 16 << 20},
               {-3e9f, -(16 << 20)},
               {std::numeric_limits<float>::infinity(), 0},
               {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) EXPECT_EQ(Mode1_ScreenUnits(c.pixels), c.units) << c.pixels;
}

TEST_F(Mode1Rows, SlotListShowsEachSlotsState) {
  WriteRowTable(15);
  Mode1_BuildRows(screen_);
  // A first word of 2 marks slot 1 as played, so its row shows the slot's name rather than
  // "(new)".
  Guest_WriteU32(Slot(1), 2);
  for (GuestAddr i = 0; i < 20; ++i) Guest_WriteU16(Slot(1) + 1152 + 2 * i, u'N');  // read to 16 units
  // A raw value at offset 270 of slot 2. It gives that row the suffix text 79 and its own colour,
  // 0x80464678.
  Guest_WriteI16(Slot(2) + 270, -4);
  Resum();
  // With slot 1 selected, its row takes the selection pulse's top colour. Fresh slot 0 takes
  // 0x806a615a.
  Guest_WriteI32(screen_ + m1::kSelected, 1);
  Mode1_ShowSlotList(screen_);
  EXPECT_EQ(RowText(0), u"T65(new)");
  EXPECT_EQ(RowText(1), u"T66" + std::u16string(16, u'N'));
  EXPECT_EQ(RowText(2), u"T67T79");
  EXPECT_EQ(Mode1_Row(screen_, 0)->colour, 0x806a615au);
  EXPECT_EQ(Mode1_Row(screen_, 1)->colour, 0x80d7e4d3u);
  EXPECT_EQ(Mode1_Row(screen_, 2)->colour, 0x80464678u);
  EXPECT_TRUE(Shown().count(5) && Shown().count(4));
  // The cursor, element 4, is offset to (8, -78) for selected slot 1.
  const auto cursor = qmr::test::CardCollaborators::Offset(group_, 4);
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->first, 8);
  EXPECT_EQ(cursor->second, -78);
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kDetailsShown), 1) << "slot 1 is played and valid";
  EXPECT_TRUE(Shown().count(0));

  // Hiding everything clears the whole sprite group and the slot and detail rows 0 to 2 and 7 to
  // 11.
  Mode1_HideAll(screen_);
  EXPECT_TRUE(Shown().empty());
  for (std::int32_t i : {0, 1, 2, 7, 8, 9, 10, 11}) EXPECT_EQ(Mode1_Row(screen_, i)->visible, 0) << i;
}

TEST_F(Mode1Rows, DetailsOfAPlayedSlot) {
  WriteRowTable(15);
  Mode1_BuildRows(screen_);
  const GuestAddr s = Slot(2);
  // Slot 2 is marked played, and then the fields that the details read are written one by one.
  Guest_WriteU32(s, 2);
  Guest_WriteU8(s + 256, 6);
  Guest_WriteI16(s + 270, 7);
  Guest_WriteI16(s + 272, 12345);
  Guest_WriteI16(s + 264, 30);
  Guest_WriteI16(s + 266, 400);
  Guest_WriteI16(s + 276, 0);
  Guest_WriteI16(s + 278, 3);
  for (std::uint32_t k = 0; k < 3; ++k) Guest_WriteI16(s + 378 + 2 * k, k == 1 ? 0 : 1);
  Guest_WriteU16(s + 640, u'K');
  Resum();
  Mode1_ShowDetails(screen_, 2);
  EXPECT_EQ(RowText(7), u"T60T68");
  EXPECT_EQ(RowText(9), u"K");
  // Offsets 270 and 272 give row 10: text 63, three ideographic spaces, 7, text 75 and then 12345.
  EXPECT_EQ(RowText(10), u"T63\u3000\u3000\u30007T7512345");
  // Offsets 264 and 266 give row 11: 30 and 400, each placed after its text with ideographic-space
  // padding.
  EXPECT_EQ(RowText(11), u"T64\u3000\u300030T75\u3000400");
  // Text 68 is used for row 7 and then dropped from the screen's replaced texts.
  EXPECT_EQ(McScreen_HostState(screen_).replaced.count(68), 0u) << "the description is forgotten";
  // Of elements 11 to 18, only element 14 is shown for these values.
  for (std::int32_t k = 0; k < 8; ++k) EXPECT_EQ(Shown().count(11 + k), k == 3 ? 1u : 0u) << k;
  EXPECT_TRUE(Shown().count(10) && Shown().count(0));

  for (std::uint32_t k = 0; k < 3; ++k) Guest_WriteI16(s + 378 + 2 * k, 1);
  // With the first word set to 1 and offset 276 set to 1, row 7 becomes text 78, row 9 falls back
  // to text 284 and element 10 is not shown.
  Guest_WriteU32(s, 1);  // a finished game
  Guest_WriteI16(s + 276, 1);
  Resum();
  Mode1_ShowDetails(screen_, 2);
  EXPECT_EQ(RowText(7), u"T78");
  EXPECT_EQ(RowText(9), u"(no sword)");
  EXPECT_FALSE(Shown().count(10)) << "no picture";

  // Slot 0 was never written, so the details are hidden and kDetailsShown goes back to 0.
  Mode1_ShowDetails(screen_, 0);  // fresh: nothing shown
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kDetailsShown), 0);
  EXPECT_FALSE(Shown().count(0));
}

TEST_F(Mode1Rows, SlotMessagesAreCutAfterTheirSentence) {
  // The game texts are replaced and the archive is reopened, so each message is built from these
  // strings.
  texts_[18] = u"Pick one.\r\nmore";
  texts_[31] = u"Copy.x";
  texts_[32] = u"No period";
  texts_[33] = u"";
  texts_[80] = u"[";
  texts_[81] = u"easy";
  texts_[82] = u"normal";
  texts_[84] = u"hard";
  OpenArchive(&texts_, 1500);
  const GuestAddr screen = NewScreen(kMode1Size);
  const GuestAddr s1 = screen + mc::kImage + SaveSlot_Offset(1);
  // "Pick one.\r\nmore" is cut right after the CR LF that follows its period.
  Mode1_SetSlotMessage(screen, 18, 0);  // a fresh slot: the sentence alone
  EXPECT_EQ(McScreen_GetText(screen, 18), u"Pick one.\r\n");
  Mode1_SetSlotMessage(screen, 18, 0);
  EXPECT_EQ(McScreen_GetText(screen, 18), u"Pick one.\r\n") << "made from the file's text each time";
  Mode1_SetSlotMessage(screen, 31, 0);
  // "Copy.x" has no CR LF after its period and comes back with one space added.
  EXPECT_EQ(McScreen_GetText(screen, 31), u"Copy.x ");
  Mode1_SetSlotMessage(screen, 32, 0);
  // A text with no period gets three spaces, and an empty text becomes three spaces alone.
  EXPECT_EQ(McScreen_GetText(screen, 32), u"No period   ");
  Mode1_SetSlotMessage(screen, 33, 0);
  EXPECT_EQ(McScreen_GetText(screen, 33), u"   ");

  // Slot 1 is marked played, so its message gets a suffix: text 80 followed by one of texts 81, 82
  // or 84.
  Guest_WriteU32(s1, 2);
  Guest_WriteI8(s1 + 261, 1);
  qmr::test::ResumSaveImage(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)));
  // Byte 261 set to 1 picks text 82.
  Mode1_SetSlotMessage(screen, 32, 1);
  EXPECT_EQ(McScreen_GetText(screen, 32), u"No period   [normal");
  Guest_WriteI8(s1 + 261, 5);
  qmr::test::ResumSaveImage(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)));
  // Byte 261 set to 5 picks text 81.
  Mode1_SetSlotMessage(screen, 32, 1);
  EXPECT_EQ(McScreen_GetText(screen, 32), u"No period   [easy");
  Guest_WriteU8(s1 + 260, 1);
  qmr::test::ResumSaveImage(static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage)));
  // Byte 260 set to 1, with 261 still 5, picks text 84.
  Mode1_SetSlotMessage(screen, 32, 1);
  EXPECT_EQ(McScreen_GetText(screen, 32), u"No period   [hard");
  // With kFreshImage set, the played slot gets no suffix at all.
  Guest_WriteI32(screen + m1::kFreshImage, 1);
  Mode1_SetSlotMessage(screen, 32, 1);
  EXPECT_EQ(McScreen_GetText(screen, 32), u"No period   ");
  // This screen is not screen_, so the fixture's TearDown would not forget its host state.
  Mode1_ForgetHost(screen);
}

TEST_F(Mode1Rows, DrawingRowsAndTheBusyText) {
  WriteRowTable(15);
  Mode1_BuildRows(screen_);
  // Only rows 2, 8 and 12 are left visible. Row 8 keeps its table flags, so it is never drawn,
  // while row 2 is made plain and row 12 highlighted.
  for (std::int32_t i = 0; i < 15; ++i) Mode1_Row(screen_, i)->visible = i == 2 || i == 8 || i == 12;
  Mode1Row& plain = *Mode1_Row(screen_, 2);
  plain.plain = 1;
  plain.highlighted = 1;
  Mode1_Row(screen_, 12)->highlighted = 1;
  Guest_WriteU32(kMode1PlainLineHeights, 0x00300020);
  RecordingFont font;
  Mode1_Draw(screen_);
  // The drawing is counted as one frame's draw however many font calls it makes.
  EXPECT_EQ(calls_->Draws(), 1u);
  // Row 2 plain with its shadow; row 8 never; row 12 as a box with its shadow.
  ASSERT_EQ(font.calls.size(), 6u);
  // A plain row sets the shadow colour and draws its shadow 32 units (2 pixels) to the right. It
  // then sets the row's own colour and draws at its position.
  EXPECT_EQ(font.calls[0].word, 0x7f010101u);
  EXPECT_EQ(font.calls[1].text, RowText(2));
  // Row 2 is at x 20 pixels (340 - 320), so its shadow is at 20 × 16 + 32 units.
  EXPECT_EQ(font.calls[1].x, hal::gs::Gs_ScreenX(20 * 16 + 32, 0));
  EXPECT_EQ(font.calls[2].word, Mode1_Row(screen_, 2)->colour);
  EXPECT_EQ(font.calls[3].word, 0xffffe6u);
  EXPECT_EQ(font.calls[3].x, hal::gs::Gs_ScreenX(20 * 16, 0));
  // Row 2's y of -10 pixels comes from 214 - 224 in the table.
  EXPECT_EQ(font.calls[3].y, hal::gs::Gs_ScreenY(-10 * 16, 0));
  // A highlighted row is drawn as two DrawBox calls: the shadow with word 0xffffe5 and the text
  // with 0xffffe6, both carrying 0x40.
  for (int i : {4, 5}) {
    EXPECT_EQ(font.calls[i].op, "DrawBox");
    EXPECT_EQ(font.calls[i].text, RowText(12));
    EXPECT_FLOAT_EQ(font.calls[i].spacing, 0x40) << "the flags word the game passes";
  }
  EXPECT_EQ(font.calls[4].word, 0xffffe5u);
  // Box positions are kept to their low 16 bits. Row 12 is at 120 pixels (440 - 320) and at -60
  // pixels (164 - 224).
  EXPECT_EQ(font.calls[4].x, hal::gs::Gs_ScreenX(120 * 16 + 32, 0) & 0xffff);
  EXPECT_EQ(font.calls[5].word, 0xffffe6u);
  EXPECT_EQ(font.calls[5].x, hal::gs::Gs_ScreenX(120 * 16, 0) & 0xffff);
  EXPECT_EQ(font.calls[5].y, hal::gs::Gs_ScreenY(-60 * 16, 0) & 0xffff);

  // The busy text: three frames of six from a fresh counter.
  for (std::int32_t i = 0; i < 15; ++i) Mode1_Row(screen_, i)->visible = 0;
  // Over the following twelve frames, the busy text (text 77) is drawn on three frames of every
  // six.
  Mode1_ShowBusy(screen_);
  std::string drawn;
  for (int frame = 0; frame < 12; ++frame) {
    font.calls.clear();
    Mode1_Draw(screen_);
    bool busy = false;
    for (const auto& c : font.calls) busy = busy || (c.op == "DrawTextCentered" && c.text == u"T77");
    drawn += busy ? 'x' : '.';
  }
  // The counter is the process's: from a fresh one the pattern starts
  // "xx...x", from another it is the same pattern shifted.
  EXPECT_NE(std::string("xx...xxx...xxx...xxx...x").find(drawn), std::string::npos) << drawn;

  // Phase 0, or no layout: only the message.
  Guest_WriteI32(screen_ + mc::kPhase, 0);
  font.calls.clear();
  Mode1_Draw(screen_);
  EXPECT_TRUE(font.calls.empty());
  // Thirteen draws: the one above, the twelve busy frames and this one. A frame at phase 0 is
  // still counted even though no rows are drawn.
  EXPECT_EQ(calls_->Draws(), 13u);
}

TEST_F(Mode1Rows, HelpersAreHarmlessOnAShortTable) {
  // With only two rows built, every helper below must leave out the rows the table does not hold
  // instead of reading past them.
  WriteRowTable(2);
  Mode1_BuildRows(screen_);
  Mode1_ShowSlotList(screen_);
  Mode1_ShowDetails(screen_, 0);
  Guest_WriteU32(Slot(0), 2);
  Resum();
  Mode1_ShowDetails(screen_, 0);
  Mode1_ShowYesNo(screen_);
  Mode1_StepYesNo(screen_);
  Mode1_ShowMenu(screen_);
  Mode1_ShowHint(screen_);
  Mode1_RestoreSlotColours(screen_);
  Mode1_HideAll(screen_);
  Mode1_HideYesNo(screen_);
  EXPECT_EQ(Mode1_Rows(screen_).size(), 2u);
  // An empty table gives no rows, and the draw then makes no font calls.
  WriteRowTable(0);
  Mode1_BuildRows(screen_);
  Mode1_ShowSlotList(screen_);
  RecordingFont font;
  Mode1_Draw(screen_);
  EXPECT_TRUE(font.calls.empty());
}

TEST_F(Mode1Rows, ARowWithoutATextBufferIsNeverDrawn) {
  WriteRowTable(15, 0x010001);
  // While the guest heap is exhausted, the build cannot get any text buffer, so every row keeps
  // text 0.
  const auto blocks = qmr::test::ExhaustGuestHeap(16);
  Mode1_BuildRows(screen_);
  qmr::test::ReleaseGuestHeap(blocks);
  ASSERT_EQ(Mode1_Rows(screen_).size(), 15u);
  for (const Mode1Row& row : Mode1_Rows(screen_)) EXPECT_EQ(row.text, 0u);
  // Setting the text of a row without a buffer writes nothing, and the draw still makes no font
  // calls.
  Mode1_SetRowText(screen_, 3, u"nowhere");
  RecordingFont font;
  Mode1_Draw(screen_);
  EXPECT_TRUE(font.calls.empty());
}

TEST_F(Mode1Rows, TheYesNoAnswerFlipsWithUpAndDown) {
  WriteRowTable(15);
  Mode1_BuildRows(screen_);
  // The question starts on answer 1. Showing it plays sound 0 and shows hint row 14.
  Guest_WriteI32(screen_ + m1::kAnswer, 1);
  Mode1_ShowYesNo(screen_);
  EXPECT_EQ(calls_->sounds, std::vector<std::int32_t>{0});
  EXPECT_TRUE(Mode1_Row(screen_, 14)->visible) << "the hint comes with it";
  // Up and down pressed together count as up, so the answer moves to 0.
  qmr::test::SetPad0(0, 0x1000 | 0x4000);  // both: up wins
  Mode1_StepYesNo(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kAnswer), 0);
  // The row for the current answer takes the pulse's top colour and is highlighted, and the other
  // row goes to 0x80000000.
  EXPECT_EQ(Mode1_Row(screen_, 12)->colour, 0x80d7e4d3u);
  EXPECT_EQ(Mode1_Row(screen_, 13)->colour, 0x80000000u);
  EXPECT_EQ(Mode1_Row(screen_, 12)->highlighted, 1);
  // Down on the stick moves the answer back to 1. Each change plays sound 2, which is why two 2s
  // follow the opening 0.
  qmr::test::SetPad0(0, 0, 0, 0x4000);
  Mode1_StepYesNo(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kAnswer), 1);
  EXPECT_EQ(calls_->sounds, (std::vector<std::int32_t>{0, 2, 2}));
  Mode1_HideYesNo(screen_);
  EXPECT_FALSE(Mode1_Row(screen_, 12)->visible || Mode1_Row(screen_, 13)->visible || Mode1_Row(screen_, 14)->visible);
}

}  // namespace
