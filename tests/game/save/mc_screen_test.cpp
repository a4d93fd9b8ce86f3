/*
 * Tests the memory-card screen's guest-side behaviour: construction and release, reading the
 * message file and icon, filling message placeholders, describing save slots, opening message
 * boxes and choice windows, drawing messages, and registering destructors. Each test uses the
 * CardScreenTest fixture, which supplies the archive, the texts_ map, NewScreen, the screens_ list
 * it destroys afterwards, and a log of opened and closed windows. The archive and any guest words
 * a screen reads must be set before NewScreen, because construction reads them. Results are
 * checked by reading guest memory at the fixed mc:: offsets.
 */
#include "game/save/mc_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "game/save/save_image.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "support/capture.h"
#include "support/card_screen_fixture.h"
#include "support/recording_font.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::CardScreenTest;
using qmr::test::RecordingFont;

// Adds nothing to the fixture; it gives these tests their own suite name.
class McScreenTest : public CardScreenTest {};

// Widens each byte to one UTF-16 unit, so it only suits ASCII such as "T12".
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The first message buffer's address is stored at kMessageBuffer; its text is read with a limit of
// 4096.
std::u16string MessageBuffer(GuestAddr screen) {
  return McText_Read(Guest_ReadU32(screen + mc::kMessageBuffer), 4096);
}

TEST_F(McScreenTest, ConstructionAndRelease) {
  // The constructor copies the selected slot (2) and raises the live-screen count, so 4 becomes 5.
  Guest_WriteI32(kSelectedSlotWord, 2);
  Guest_WriteI32(kMcScreenCountWord, 4);
  const GuestAddr screen = NewScreen();
  EXPECT_EQ(Guest_ReadU32(screen), kMcScreenVtable);
  EXPECT_EQ(Guest_ReadI32(screen + mc::kSlot), 2);
  EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), 5);
  auto* image = static_cast<std::uint8_t*>(Guest_Ptr(screen + mc::kImage));
  // All three save slots in the screen's embedded image verify as 0 straight after construction.
  for (std::uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(SaveSlot_Verify(image, slot), 0u);
  // Each of these indices starts at -1, meaning nothing is shown yet.
  for (std::uint32_t field : {mc::kMessageIndex, mc::kCaptionIndex, mc::kRow1Index, mc::kRow2Index})
    EXPECT_EQ(Guest_ReadI32(screen + field), -1);
  const GuestAddr buffers = Guest_ReadU32(screen + mc::kMessageBuffer);
  ASSERT_NE(buffers, 0u);
  // Four buffer pointers sit 16 bytes apart in the screen and point into one block, 2048 bytes
  // apart: buffer i is buffers + 2048 * i.
  for (std::uint32_t i = 1; i < 4; ++i) EXPECT_EQ(Guest_ReadU32(screen + mc::kMessageBuffer + 16 * i), buffers + 2048 * i);
  // The icon description: the game's 192 bytes, its title, three icon names.
  const GuestAddr icon_sys = screen + mc::kIconSys;
  // Comparing 11 bytes also checks the terminating zero; the three names are 64 bytes apart.
  EXPECT_EQ(0, std::memcmp(Guest_Ptr(icon_sys + 260), "quill2.ico", 11));
  EXPECT_EQ(0, std::memcmp(Guest_Ptr(icon_sys + 324), "quill2.ico", 11));
  EXPECT_EQ(0, std::memcmp(Guest_Ptr(icon_sys + 388), "quill2.ico", 11));
  // Texts then icon: needed space from the 1500-byte icon.
  EXPECT_EQ(Guest_ReadI32(screen + mc::kDriver), mc::kDriverIdle);
  // The fixture's icon is over 1024 bytes, so this is 90 rather than the 89 seen for smaller
  // icons.
  EXPECT_EQ(Guest_ReadI32(screen + mc::kNeededSpace), 90);
  EXPECT_EQ(McScreen_GetText(screen, 12), U("T12"));

  // Drawing at position 2 loads the font pitch from the low half of kMcLineHeights2 (0x10) and the
  // line height from the high half (0x20).
  Guest_WriteI32(screen + mc::kDrawPosition, 2);
  Guest_WriteI32(screen + mc::kMessageIndex, 3);
  Guest_WriteU32(kMcLineHeights2, 0x00200010);
  {
    RecordingFont font;
    McScreen_DrawMessage(screen);
  }
  EXPECT_EQ(Guest_ReadU16(kGuestFontPitch), 0x10);
  EXPECT_EQ(Guest_ReadU16(kGuestFontLineHeight), 0x20);
  // Emptying screens_ keeps the fixture from destroying this screen a second time after the
  // explicit destructor call.
  screens_.clear();
  McScreen_Dtor(screen, 1);
  // Release puts both font words back to 352 and lowers the count from 5 to 4.
  EXPECT_EQ(Guest_ReadU16(kGuestFontPitch), 352);
  EXPECT_EQ(Guest_ReadU16(kGuestFontLineHeight), 352);
  EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), 4);
}

TEST_F(McScreenTest, TheMessageFileSplitsAtEveryZero) {
  OpenArchive(nullptr, 1);
  archive_.reset();
  qmr::test::ArchiveWriter w;
  // The 13 bytes are read as 16-bit little-endian units, and a zero unit ends each text: "A", then
  // "B" and "C" joined. The trailing "D" has no zero unit and the odd last byte is incomplete, so
  // neither forms a text.
  w.Add("Us/mcard/message.dat", std::string("A\0\0\0B\0C\0\0\0D\0E", 13)).Add("Us/mcard/icon1.ico", "i");
  archive_ = std::make_unique<qmr::test::GameArchive>();
  ASSERT_TRUE(archive_->Open(w));
  const GuestAddr screen = NewScreen();
  EXPECT_EQ(McScreen_HostState(screen).texts.size(), 2u);
  EXPECT_EQ(McScreen_GetText(screen, 0), u"A");
  EXPECT_EQ(McScreen_GetText(screen, 1), u"BC");
  // Indices past the end and negative ones both give an empty text.
  EXPECT_EQ(McScreen_GetText(screen, 2), u"");
  EXPECT_EQ(McScreen_GetText(screen, -1), u"");
  // An entry in replaced takes precedence over the file text until ForgetText removes it.
  McScreen_HostState(screen).replaced[1] = u"new";
  EXPECT_EQ(McScreen_GetText(screen, 1), u"new");
  McScreen_ForgetText(screen, 1);
  EXPECT_EQ(McScreen_GetText(screen, 1), u"BC");
}

TEST_F(McScreenTest, NeededSpaceFromTheIconSize) {
  // Sizes 1 and 1024 give 89 and 1025 gives 90, so the extra unit starts above 1024 bytes.
  for (auto [size, needed] : {std::pair<std::uint32_t, std::int32_t>{1, 89}, {1024, 89}, {1025, 90}}) {
    SCOPED_TRACE(size);
    OpenArchive(&texts_, size);
    const GuestAddr screen = NewScreen();
    EXPECT_EQ(Guest_ReadI32(screen + mc::kNeededSpace), needed);
  }
}

TEST_F(McScreenTest, FilesThatCannotBeReadEndTheWait) {
  for (bool texts : {false, true}) {
    SCOPED_TRACE(texts);
    // With a size of 0, the fixture's icon counts as unreadable here; without texts, message.dat
    // is the missing file.
    OpenArchive(texts ? &texts_ : nullptr, 0);
    std::string out;
    GuestAddr screen = 0;
    {
      CaptureOutput capture;
      screen = NewScreen();
      for (int i = 0; i < 5; ++i) McScreen_Step(screen);
      out = capture.out();
    }
    EXPECT_TRUE(McScreen_FilesMissing(screen));
    // The driver stops at the stage whose file failed, and five steps still print the line only
    // once.
    EXPECT_EQ(Guest_ReadI32(screen + mc::kDriver), texts ? mc::kDriverIcon : mc::kDriverTexts);
    const std::string line = texts ? "[save] mcard/icon1.ico could not be read; the memory-card screen cannot run\n"
                                   : "[save] mcard/message.dat could not be read; the memory-card screen cannot run\n";
    EXPECT_EQ(out, line) << "said once";
  }
}

TEST_F(McScreenTest, MessagesFillTheirPlaceholdersAndAreCut) {
  // The first placeholder becomes the port plus one and the second the needed space: port 0 gives
  // "Card 1 needs 89 KB".
  texts_[5] = u"Card \uff03 needs \uff06 KB";
  texts_[6] = std::u16string(1500, u'x');
  OpenArchive(&texts_, 1);
  const GuestAddr screen = NewScreen();
  McScreen_SetMessage(screen, 5);
  EXPECT_EQ(MessageBuffer(screen), u"Card 1 needs 89 KB");
  EXPECT_EQ(Guest_ReadI32(screen + mc::kMessageIndex), 5);
  Guest_WriteI32(screen + mc::kPort, 1);
  McScreen_SetMessage(screen, 5);
  EXPECT_EQ(MessageBuffer(screen), u"Card 2 needs 89 KB");
  McScreen_SetMessage(screen, -1);
  EXPECT_EQ(MessageBuffer(screen), u"Card 2 needs 89 KB") << "a negative index keeps the text";
  EXPECT_EQ(Guest_ReadI32(screen + mc::kMessageIndex), -1);
  McScreen_SetMessage(screen, 6);
  // The 1500-unit text is cut to 1023 units.
  EXPECT_EQ(MessageBuffer(screen), std::u16string(1023, u'x'));
}

TEST_F(McScreenTest, NumbersAsTexts) {
  EXPECT_EQ(McText_FromNumber(-42), u"-42");
  // Numbers shorter than four digits are padded on the left with U+3000; longer ones are
  // unchanged.
  EXPECT_EQ(McText_PadNumber(7), u"\u3000\u3000\u30007");
  EXPECT_EQ(McText_PadNumber(1234), u"1234");
  EXPECT_EQ(McText_PadNumber(12345), u"12345");
}

TEST_F(McScreenTest, SlotDescriptions) {
  // In these templates '*' is dropped, unknown codes such as %x and %q vanish, and a trailing lone
  // % stays.
  texts_[40] = u"%s:%n***";
  texts_[41] = u"a%x**b%";
  texts_[42] = u"%d/%p/%q%";
  OpenArchive(&texts_, 1);
  SetGameText(283, u"New");
  SetGameText(32, u"Dusk");
  const GuestAddr screen = NewScreen();
  const std::u16string name = u"Quill";
  for (std::size_t i = 0; i <= name.size(); ++i) Guest_WriteU16(state_ + 1152 + 2 * static_cast<GuestAddr>(i), i < name.size() ? name[i] : 0);
  Guest_WriteU8(state_ + 256, 4);
  Guest_WriteU8(state_ + 257, 2);

  // %s is the slot number plus one, and %n is game text 283 when the last argument is true, else
  // the name written at state_ + 1152.
  McScreen_DescribeSlot(screen, 40, 0, true);
  EXPECT_EQ(McScreen_GetText(screen, 40), u"1:New");
  McScreen_DescribeSlot(screen, 40, 0, false);
  // Each call starts from the file template, not from the previous result.
  EXPECT_EQ(McScreen_GetText(screen, 40), u"1:Quill") << "the template is the file's text again";
  McScreen_DescribeSlot(screen, 41, 1, false);
  EXPECT_EQ(McScreen_GetText(screen, 41), u"ab%");
  McScreen_DescribeSlot(screen, 42, 2, false);
  // "5" and "Dusk" come from the state bytes written at 256 and 257 and from game text 32.
  EXPECT_EQ(McScreen_GetText(screen, 42), u"5/Dusk/%");

  // A played card slot shows its own name, read to at most 16 units.
  const GuestAddr slot1 = screen + mc::kImage + SaveSlot_Offset(1);
  // A nonzero first word marks the card slot as played, so its own name at offset 1152 replaces
  // the game state's.
  Guest_WriteU32(slot1, 1);
  for (GuestAddr i = 0; i < 40; ++i) Guest_WriteU16(slot1 + 1152 + 2 * i, u'n');
  McScreen_DescribeSlot(screen, 40, 1, true);
  // Forty 'n' units are cut to 16, and slot 1 prints as "2".
  EXPECT_EQ(McScreen_GetText(screen, 40), u"2:" + std::u16string(16, u'n'));
}

TEST_F(McScreenTest, MessageBoxAndChoiceWindow) {
  // The box's y is taken from kMcMessageYWord.
  Guest_WriteI32(kMcMessageYWord, 20);
  const GuestAddr screen = NewScreen();
  McScreen_SetMessage(screen, 7);
  McScreen_ShowMessage(screen);
  ASSERT_EQ(calls_->Opened().size(), 1u);
  const auto box = calls_->Opened()[0];
  EXPECT_FALSE(box.focus);
  EXPECT_EQ(box.caption, u"T7");
  EXPECT_EQ(box.y, 20);
  EXPECT_EQ(box.depth, 0xffffe6u);
  EXPECT_EQ(box.priority, 2);
  EXPECT_EQ(Guest_ReadU32(screen + mc::kMessageBox), box.handle);
  McScreen_ShowMessage(screen);  // a second box replaces the first
  EXPECT_EQ(calls_->Closed(), std::vector<GuestAddr>{box.handle});

  // Rows and caption as the commands set them.
  McText_Store(Guest_ReadU32(screen + mc::kRow1Buffer), u"Yes");
  McText_Store(Guest_ReadU32(screen + mc::kRow2Buffer), u"No");
  McText_Store(Guest_ReadU32(screen + mc::kCaptionBuffer), u"Sure?");
  Guest_WriteI32(screen + mc::kRow1Index, 1);
  Guest_WriteI32(screen + mc::kRow2Index, 2);
  Guest_WriteI32(screen + mc::kCaptionIndex, 3);
  Guest_WriteI32(screen + mc::kInitialRow, 1);
  // The window holds blocks of its own: counted without any window open.
  Window_CloseAll(calls_->manager);
  const GuestAddr before = qmr::test::WalkGuestHeap().live_blocks;
  McScreen_OpenChoice(screen);
  const auto choice = calls_->Opened().back();
  Window_CloseAll(calls_->manager);
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before) << "the description and its rows are given back";
  EXPECT_TRUE(choice.focus);
  EXPECT_EQ(choice.rows, (std::vector<std::u16string>{u"Yes", u"No"}));
  EXPECT_EQ(choice.caption, u"Sure?");
  // With message style 0 the choice window sits at y -100; style 1 below gives 0.
  EXPECT_EQ(choice.y, -100);
  // The cursor starts on kInitialRow.
  EXPECT_EQ(choice.cursor, 1);
  EXPECT_EQ(choice.depth, 0xffffe7u);
  EXPECT_EQ(Guest_ReadU32(screen + mc::kChoiceWindow), choice.handle);

  // A row index of -1 leaves that row out, and a caption index of -1 gives no caption.
  Guest_WriteI32(screen + mc::kRow1Index, -1);
  Guest_WriteI32(screen + mc::kCaptionIndex, -1);
  Guest_WriteI32(screen + mc::kMessageStyle, 1);
  McScreen_OpenChoice(screen);
  EXPECT_EQ(calls_->Opened().back().rows, std::vector<std::u16string>{u"No"});
  EXPECT_FALSE(calls_->Opened().back().has_caption);
  EXPECT_EQ(calls_->Opened().back().y, 0);

  // Drawn messages open no box.
  const std::size_t boxes = calls_->Opened().size();
  // With style 1, ShowMessage opens no box and sets the draw position to 1.
  McScreen_ShowMessage(screen);
  EXPECT_EQ(calls_->Opened().size(), boxes);
  EXPECT_EQ(Guest_ReadI32(screen + mc::kDrawPosition), 1);
}

TEST_F(McScreenTest, DrawnMessagesAtTheirTwoPositions) {
  const GuestAddr screen = NewScreen();
  Guest_WriteU32(kMcLineHeights1, 0x01500140);
  McScreen_SetMessage(screen, 9);
  RecordingFont font;
  McScreen_DrawMessage(screen);
  // At draw position 0 the message is a box, so nothing goes to the font.
  EXPECT_TRUE(font.calls.empty()) << "position 0 is a box";
  for (std::int32_t position : {1, 2}) {
    font.calls.clear();
    Guest_WriteI32(screen + mc::kDrawPosition, position);
    McScreen_DrawMessage(screen);
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(font.calls[0].op, "SetColor");
    EXPECT_EQ(font.calls[0].word, 0x809498a0u);
    EXPECT_EQ(font.calls[1].op, "DrawText");
    EXPECT_EQ(font.calls[1].text, u"T9");
    // Position 1 draws at (-4384, 1040) and position 2 at (-4640, -800), both at scale 0.9 after
    // setting the colour.
    EXPECT_EQ(font.calls[1].x, hal::gs::Gs_ScreenX(position == 1 ? -4384 : -4640, 0));
    EXPECT_EQ(font.calls[1].y, hal::gs::Gs_ScreenY(position == 1 ? 1040 : -800, 0));
    EXPECT_FLOAT_EQ(font.calls[1].scale, 0.9f);
  }
  EXPECT_EQ(Guest_ReadU16(kGuestFontPitch), 0);  // position 2 took 0x2ee36c, which is 0 here
  // With no message index, DrawMessage draws nothing.
  Guest_WriteI32(screen + mc::kMessageIndex, -1);
  font.calls.clear();
  McScreen_DrawMessage(screen);
  EXPECT_TRUE(font.calls.empty());
}

TEST_F(McScreenTest, DestructorsAreRegisteredOnRequest) {
  McScreen_RegisterAll();
  // Three addresses share McScreen_Dtor; the mode-1 address only has to be registered to
  // something.
  for (std::uint32_t address : {kMode0DtorAddr, kSaveScreenDtorAddr, kMcScreenDtorAddr})
    EXPECT_EQ(Guest_LookupFn(address), reinterpret_cast<GuestHostFn>(&McScreen_Dtor));
  EXPECT_NE(Guest_LookupFn(kMode1DtorAddr), nullptr);

  // Destroyed through its guest vtable, the screen is released and freed.
  const GuestAddr screen = NewScreen();
  screens_.clear();
  // Places the destructor in vtable slot 8 so the guest call below reaches it.
  Guest_WriteU32(kMcScreenVtable + 8, kMcScreenDtorAddr);
  const auto before = qmr::test::WalkGuestHeap();
  GuestCall<GuestAddr(GuestAddr, std::int32_t)>(Guest_ReadU32(Guest_ReadU32(screen) + 8), screen, 1);
  EXPECT_LT(qmr::test::WalkGuestHeap().live_blocks, before.live_blocks);
  EXPECT_EQ(McScreen_FilesMissing(screen), false);
  // A null screen is accepted and returns 0.
  EXPECT_EQ(McScreen_Dtor(0, 1), 0u);
}

}  // namespace
