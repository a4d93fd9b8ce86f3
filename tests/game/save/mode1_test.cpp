// The load screen, driven headless: the game's lists at their addresses,
// pad input frame by frame, recording windows, sprite group and sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/mode1_rows.h"
#include "game/save/save_image.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/card_screen_fixture.h"
#include "support/guest_heap_fill.h"
#include "support/recording_font.h"
#include "support/save_builders.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::CaptureOutput;
using qmr::test::CardScreenTest;
using qmr::test::SetPad0;
using qmr::test::WriteCardList;

// Pad bits for up and down. The tests pass them either as pressed buttons or as stick input, the
// fourth argument of SetPad0.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000;

// Drives a whole load screen frame by frame, with the game's card lists written at their
// addresses. QMR_SAVE points at a host save file, and QMR_MOVIES starts set to 1.
class LoadScreen : public CardScreenTest {
 protected:
  void SetUp() override {
    CardScreenTest::SetUp();
    qmr::test::WriteLoadScreenLists();
    Guest_WriteI32(kGuestFrameRate, 30);
    env_.Set("QMR_MOVIES", "1").Unset("QMR_GIVE_ITEMS").Set("QMR_SAVE", (card_ / "none.sav").string());
    SetGameText(283, u"(new)");
    SetPad0(0, 0);
  }
  void TearDown() override {
    // Tests that destroy a screen themselves set screen_ back to 0, so it is never destroyed
    // twice.
    if (screen_ != 0) Mode1_Dtor(screen_, 1);
    CardScreenTest::TearDown();
    // The load delay is reset after the base teardown because one test raises it through
    // QMR_LOAD_DELAY.
    hal::gs::Sprites_ResetLoadDelay();
  }
  // A save on the card with `played` slots (first word 2, a name, counters),
  // `last` as the last used slot.
  std::string PutSave(std::initializer_list<std::uint32_t> played, std::uint32_t last) {
    // Builds the image in a separate writer screen. Each listed slot gets first byte 2, the
    // one-letter name 'A' + slot at 1152, a byte at 3000 and the option byte 0x20 + slot at offset
    // 40. Slot 1, for example, gives 'B' and 0x21.
    const GuestAddr writer = NewScreen();
    auto* image = static_cast<std::uint8_t*>(Guest_Ptr(writer + mc::kImage));
    for (std::uint32_t slot : played) {
      std::uint8_t* s = image + SaveSlot_Offset(slot);
      s[0] = 2;
      s[1152] = static_cast<std::uint8_t>('A' + slot);
      s[1153] = 0;
      s[3000] = static_cast<std::uint8_t>(0x10 + slot);
      image[SaveOption_Offset(slot) + 40] = static_cast<std::uint8_t>(0x20 + slot);
    }
    // The last used slot is the image's second word, at offset 4.
    std::memcpy(image + 4, &last, 4);
    qmr::test::ResumSaveImage(image);
    // Runs a card write list on the writer screen, which must finish with 0, and then returns the
    // card file's bytes.
    EXPECT_EQ(RunList(writer, WriteCardList(0x3e0000, {{0, 0}, {3, 0}})), 0);
    return CardFile();
  }
  GuestAddr Open() {
    screen_ = Mode1_Init(Guest_Addr(Guest_Alloc(kMode1Size)));
    Mode1_Start(screen_);
    return screen_;
  }
  std::int32_t Phase() const { return Guest_ReadI32(screen_ + mc::kPhase); }
  // The press is held for one Mode1_Update and one draw, then released, so each press acts once.
  // The result is Update's value.
  std::int32_t Frame(std::uint16_t pressed = 0, std::uint16_t stick = 0) {
    SetPad0(0, pressed, 0, stick);
    const std::int32_t more = Mode1_Update(screen_);
    Mode1_Draw(screen_);
    SetPad0(0, 0);
    return more;
  }
  bool RunTo(std::int32_t phase, int frames = 300) {
    // Stops as soon as the phase is reached. The return tells whether it was reached within the
    // given number of frames.
    for (int i = 0; i < frames && Phase() != phase; ++i) Frame();
    return Phase() == phase;
  }
  // Presses `button` on the first frame of a waiting list (the list must be
  // waiting for a button: a few idle frames first).
  void Press(std::uint16_t button, std::uint16_t stick = 0) {
    for (int i = 0; i < 4; ++i) Frame();
    Frame(button, stick);
  }
  std::int32_t Selected() const { return Guest_ReadI32(screen_ + m1::kSelected); }
  std::u16string RowText(std::int32_t i) { return McText_Read(Mode1_Row(screen_, i)->text, 2048); }

  GuestAddr screen_ = 0;
};

// With QMR_MOVIES at 0, Open loads the last used slot at once. The message counts slots from 1, so
// slot index 1 is reported as slot 2.
TEST_F(LoadScreen, SwitchedOffItLoadsTheLastUsedSlotAtOnce) {
  PutSave({0, 1}, 1);
  env_.Set("QMR_MOVIES", "0");
  std::string out;
  {
    CaptureOutput capture;
    Open();
    out = capture.out();
  }
  EXPECT_EQ(out, "[save] loaded slot 2 from the memory card directory\n");
  EXPECT_EQ(Guest_ReadI32(kSelectedSlotWord), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + 1152), 'B');
  // The copy in the game state has its sum word at 236 cleared, while the slot's other bytes ('B',
  // and 0x21 in the options) come over.
  EXPECT_EQ(Guest_ReadU32(state_ + 236), 0u) << "the sum word is cleared in the copy";
  EXPECT_EQ(Guest_ReadU8(options_ + 40), 0x21);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Guest_ReadU8(screen_ + kMode1LoadedByte), 1);
  qmr::test::RecordingFont font;
  Mode1_Draw(screen_);
  EXPECT_TRUE(font.calls.empty());
  // After a direct load nothing is drawn and no draw is counted.
  EXPECT_EQ(calls_->Draws(), 0u);
}

// A damaged save file (here emptied) hides no good backup from the direct
// load: the backup is put back and its last used slot loaded.
TEST_F(LoadScreen, SwitchedOffADamagedSaveGivesWayToTheBackup) {
  // The second save replaces the first. The first, with slot 0 played and last used 0, is the kept
  // save that the direct load falls back on here, which is why 'A' is loaded.
  PutSave({0}, 0);
  PutSave({0, 1}, 1);
  fs::remove(SaveFilePath());
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", "");
  env_.Set("QMR_MOVIES", "0");
  std::string out;
  {
    CaptureOutput capture;
    Open();
    out = capture.out();
  }
  EXPECT_NE(out.find("[save] the save file was damaged, so it is kept as " + card_.str() + "/.BAVRKQ-99017.damaged"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[save] loaded slot 1 from the memory card directory\n"), std::string::npos) << out;
  EXPECT_EQ(Guest_ReadU8(state_ + 1152), 'A');
}

// A broken last used slot the backup holds whole comes back from it before
// the direct load, which then loads it.
TEST_F(LoadScreen, SwitchedOffABrokenLastSlotComesBackFromTheBackup) {
  PutSave({0, 1}, 1);
  // The kept save holds slots 0 and 1 whole. The written file has slot 1, its last used slot, with
  // one bit flipped at offset 9000.
  std::string file = PutSave({0, 1, 2}, 1);
  file[SaveSlot_Offset(1) + 9000] ^= 1;
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
  env_.Set("QMR_MOVIES", "0");
  std::string out;
  {
    CaptureOutput capture;
    Open();
    out = capture.out();
  }
  EXPECT_NE(out.find("[save] slot 2 of the save file was broken, so it is put back from the kept save"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[save] loaded slot 2 from the memory card directory\n"), std::string::npos) << out;
  EXPECT_EQ(Guest_ReadU8(state_ + 1152), 'B');
  // The broken file is kept byte for byte as the .damaged copy.
  EXPECT_TRUE(qmr::test::ReadFile(card_ / ".BAVRKQ-99017.damaged") == file);
}

TEST_F(LoadScreen, SwitchedOffItFallsBackToTheHostSaveFile) {
  struct Case {
    const char* name;
    std::uint32_t format, last;
    bool last_played, break_last, remove;
    bool loads;
    std::uint8_t name_byte;  // of the slot loaded
    bool zeros = false;      // the whole file
    const char* note = "";
    std::size_t kept = kSaveImageSize;  // bytes of the save kept, the rest zero
  };
  // Only the first case loads from the card. With format 7 the last used word (1) is passed over
  // and slot 0's 'A' is loaded. Every other case ends on host.sav.
  const Case cases[] = {
      {"format 7 reads as slot 0", 7, 1, true, false, false, true, 'A'},
      {"fresh last slot", 100, 2, false, false, false, false, 0},
      {"broken last slot", 100, 1, true, true, false, false, 0},
      {"no save file", 100, 0, true, false, true, false, 0},
      {"a later format", 101, 1, true, false, false, false, 0, false, "format 101, newer than this build's 100"},
      {"all zero", 0, 0, true, false, false, false, 0, true, "its slots are all zero"},
      // A save cut short and filled out with zeros: the checksum word is 0,
      // and the last used slot holds no game.
      {"first 8 KiB kept", 100, 2, true, false, false, false, 0, false, "", 8192},
      {"first 4 KiB kept", 100, 1, true, false, false, false, 0, false, "", 4096},
  };
  env_.Set("QMR_MOVIES", "0");
  // The host file is "QMRS" followed by 'H' bytes, so a host load leaves 'H' at state offset 1152.
  card_.Write("host.sav", "QMRS" + std::string(0x7000, 'H'));
  env_.Set("QMR_SAVE", (card_ / "host.sav").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = PutSave({0, 1}, c.last);
    if (c.zeros) file.assign(kSaveImageSize, '\0');
    // The format word is written over the file's first word in every case, including the all-zero
    // one, where it writes 0.
    std::memcpy(file.data(), &c.format, 4);
    if (c.break_last) file[SaveSlot_Offset(c.last) + 9000] ^= 1;
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(c.kept), file.end(), '\0');
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
    // No kept save to mend the file from: the card's own rules decide.
    fs::remove(card_ / ".BAVRKQ-99017.bak");
    if (c.remove) fs::remove(SaveFilePath());
    // The name byte is cleared, so each case's expectation comes from its own load alone.
    Guest_WriteU8(state_ + 1152, 0);
    std::string out;
    {
      CaptureOutput capture;
      Open();
      out = capture.out();
    }
    if (c.loads) {
      EXPECT_EQ(out, "[save] loaded slot 1 from the memory card directory\n");
      EXPECT_EQ(Guest_ReadU8(state_ + 1152), c.name_byte);
    } else {
      EXPECT_NE(out.find("[save] loaded " + (card_ / "host.sav").string()), std::string::npos) << out;
      EXPECT_EQ(Guest_ReadU8(state_ + 1152), 'H');
    }
    // An empty note is always found, because find of an empty string returns 0.
    EXPECT_NE(out.find(c.note), std::string::npos) << out;
    if (!c.remove) {
      EXPECT_EQ(CardFile(), file) << "the card's file is left as it was";
    }
    // Each case's screen is destroyed here and screen_ cleared, so TearDown does not destroy it
    // again.
    Mode1_Dtor(screen_, 1);
    screen_ = 0;
  }
}

TEST_F(LoadScreen, ACardWithoutTheSaveFolderAsksToCreateOne) {
  Open();
  // The check passes through phase 1 and stops at question 15, with kMcNoSaveDir as the list's
  // result.
  ASSERT_TRUE(RunTo(1));
  ASSERT_TRUE(RunTo(15));
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcNoSaveDir);
  // Yes: the card is prepared, the save written and read.
  Press(kMcConfirm);
  // Saying yes prepares the card and writes a full-size save before the slot list, phase 5, comes
  // up.
  ASSERT_TRUE(RunTo(5, 400));
  EXPECT_EQ(CardFile().size(), kSaveImageSize);
}

TEST_F(LoadScreen, TheSlotListStartsOnTheLastUsedSlotAndWraps) {
  PutSave({0, 1, 2}, 2);
  Open();
  ASSERT_TRUE(RunTo(5));
  Frame();
  // The list starts on the stored last used slot, 2.
  EXPECT_EQ(Selected(), 2);
  EXPECT_TRUE(qmr::test::CardCollaborators::Shown(Guest_ReadU32(screen_ + m1::kSpriteGroup)).count(5)) << "the slot list's element";
  EXPECT_EQ(RowText(0), u"T65A");
  EXPECT_EQ(Mode1_Row(screen_, 2)->visible, 1);
  // Down from slot 2 wraps to 0 and up from 0 wraps back to 2. Each move plays sound 2, three in
  // all with the next one.
  Frame(0, kDown);
  EXPECT_EQ(Selected(), 0);
  Frame(0, kUp);
  EXPECT_EQ(Selected(), 2);
  Frame(kUp | kDown);
  EXPECT_EQ(Selected(), 1) << "up and down together count as up";
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kSlot), 1);
  EXPECT_EQ(std::count(calls_->sounds.begin(), calls_->sounds.end(), 2), 3);
  // For a played slot, screen text 18 contains text 80.
  EXPECT_NE(McScreen_GetText(screen_, 18).find(u"T80"), std::u16string::npos) << "a played slot's message";

  // A stored last slot above 2 starts on slot 0.
  Mode1_Dtor(screen_, 1);
  std::string file = CardFile();
  const std::uint32_t last = 7;
  std::memcpy(file.data() + 4, &last, 4);
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
  Open();
  ASSERT_TRUE(RunTo(5));
  EXPECT_EQ(Selected(), 0);
}

TEST_F(LoadScreen, LoadingAValidSlot) {
  PutSave({0, 1, 2}, 0);
  // QMR_GIVE_ITEMS is 4, so state byte 27840 reads 4 once the load has finished.
  env_.Set("QMR_GIVE_ITEMS", "4");
  Open();
  ASSERT_TRUE(RunTo(5));
  Frame();
  Frame(0, kDown);  // slot 1
  Press(kMcConfirm);
  // Confirming a slot opens its menu (phase 6), and load opens the question (phase 7).
  ASSERT_EQ(Phase(), 6);
  Press(kMcConfirm);  // menu row 0: load
  ASSERT_EQ(Phase(), 7);
  // Flag 0x400 is set before yes, and the load clears it.
  MemCard_SetFlags(0, 0x400);
  Press(kMcConfirm);  // yes
  ASSERT_EQ(Phase(), 10);
  // The load takes one frame: Update returns 1 once and the phase becomes 12.
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(Phase(), 12);
  EXPECT_EQ(Guest_ReadI32(kSelectedSlotWord), 1);
  const GuestAddr slot = screen_ + mc::kImage + SaveSlot_Offset(1);
  EXPECT_EQ(Guest_ReadU32(slot + 236), 0u);
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kImage + 4), 1u);
  // The whole slot is copied into the game state, and the image's last used word becomes 1.
  EXPECT_EQ(0, std::memcmp(Guest_Ptr(state_), Guest_Ptr(slot), kSaveSlotSize));
  EXPECT_EQ(Guest_ReadU8(options_ + 40), 0x21);
  EXPECT_EQ(MemCard_GetFlags(0) & 0x400, 0u);
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Guest_ReadU8(screen_ + kMode1LoadedByte), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + 27840), 4) << "given items after the load";
  // After that, Update keeps returning 0 and the loaded byte stays at 1.
  EXPECT_EQ(Frame(), 0) << "finished for good";
}

TEST_F(LoadScreen, CopyingASlot) {
  const std::string before = PutSave({0, 1}, 0);
  Open();
  ASSERT_TRUE(RunTo(5));
  Press(kMcConfirm);          // slot 0
  Frame();
  Frame(0, kDown);            // menu: copy
  Press(kMcConfirm);
  ASSERT_EQ(Phase(), 8);
  // Choosing the source slot as the target leaves phase 8 with substate 0, so a target must be
  // chosen again.
  Press(kMcConfirm);          // onto itself: choose again
  EXPECT_EQ(Phase(), 8);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kSubState), 0);
  Frame();
  Frame(0, kUp);              // target slot 2
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kTarget), 2);
  Press(kMcConfirm);
  // Substate 2 is the confirmation question after a valid target.
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kSubState), 2);
  Frame();
  Frame(0, kUp);              // answer: yes
  Press(kMcConfirm);
  ASSERT_TRUE(RunTo(6));
  const std::string after = CardFile();
  ASSERT_EQ(after.size(), kSaveImageSize);
  // Slot 2 on the card is now slot 0 of the earlier save byte for byte, along with its 64 option
  // bytes. Slot 1 is unchanged.
  EXPECT_EQ(after.compare(SaveSlot_Offset(2), kSaveSlotSize, before, SaveSlot_Offset(0), kSaveSlotSize), 0)
      << "27968 bytes, the sum word included";
  EXPECT_EQ(after.compare(SaveOption_Offset(2), 64, before, SaveOption_Offset(0), 64), 0);
  EXPECT_EQ(after.compare(SaveSlot_Offset(1), kSaveSlotSize, before, SaveSlot_Offset(1), kSaveSlotSize), 0);
}

TEST_F(LoadScreen, DeletingASlot) {
  PutSave({0, 1, 2}, 1);
  Open();
  ASSERT_TRUE(RunTo(5));
  Press(kMcConfirm);
  Frame();
  Frame(0, kUp);
  Frame(0, kUp);  // menu: delete
  Press(kMcConfirm);
  ASSERT_EQ(Phase(), 9);
  Frame();
  Frame(0, kDown);  // answer: yes
  Press(kMcConfirm);
  ASSERT_TRUE(RunTo(6));
  const std::string file = CardFile();
  std::vector<std::uint8_t> fresh = qmr::test::FreshSaveImage();
  // The deleted slot and its options match a fresh image.
  EXPECT_EQ(std::memcmp(file.data() + SaveSlot_Offset(1), fresh.data() + SaveSlot_Offset(1), kSaveSlotSize), 0);
  EXPECT_EQ(std::memcmp(file.data() + SaveOption_Offset(1), fresh.data() + SaveOption_Offset(1), 64), 0);
  // The deleted slot's row goes back to "(new)", and its details are hidden.
  EXPECT_EQ(RowText(1), u"T66(new)");
  EXPECT_EQ(Guest_ReadI32(screen_ + m1::kDetailsShown), 0);
}

TEST_F(LoadScreen, ALayoutThatNeverLoadsIsGivenUp) {
  // A sprite sheet that is read but never comes ready (the renderer's frames
  // never reach the load delay) keeps the layout from loading.
  load_sheet_ = true;
  OpenArchive(&texts_, 1500);
  env_.Set("QMR_LOAD_DELAY", "1000000");
  hal::gs::Sprites_ResetLoadDelay();
  Guest_WriteI32(kGuestFrameRate, 3);
  PutSave({0}, 0);
  Open();
  std::string out;
  int frames = 0;
  {
    CaptureOutput capture;
    while (Phase() == 0 && frames < 100) {
      Frame();
      ++frames;
    }
    out = capture.out();
  }
  // The screen stays in phase 0 for 31 frames, then goes on without the layout.
  EXPECT_EQ(frames, 31);
  const std::string line = "[save] the load screen's layout did not load; going on without it\n";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  // The note appears once, not on every later frame.
  EXPECT_EQ(out.find(line), out.rfind(line)) << "said once";
  ASSERT_TRUE(RunTo(5));
  qmr::test::RecordingFont font;
  Mode1_Draw(screen_);
  EXPECT_FALSE(font.calls.empty()) << "rows are drawn without the layout";
}

TEST_F(LoadScreen, WithoutASpriteGroupTheScreenStillRuns) {
  PutSave({0}, 0);
  screen_ = Mode1_Init(Guest_Addr(Guest_Alloc(kMode1Size)));
  // With the heap exhausted, Start gets no sprite group and keeps kSpriteGroup at 0, yet the
  // screen still reaches the slot list.
  const auto blocks = qmr::test::ExhaustGuestHeap(16);
  Mode1_Start(screen_);
  qmr::test::ReleaseGuestHeap(blocks);
  EXPECT_EQ(Guest_ReadU32(screen_ + m1::kSpriteGroup), 0u);
  CaptureOutput quiet;
  ASSERT_TRUE(RunTo(5, 400));
}

TEST_F(LoadScreen, UnexpectedEndsOfTheQuestionsGoBackToTheCheck) {
  // Each question (15, 16 and 22) is given a list that ends with a card of kind 21.
  for (std::int32_t phase : {15, 16, 22}) {
    SCOPED_TRACE(phase);
    Open();
    ASSERT_TRUE(RunTo(15));
    Guest_WriteI32(screen_ + mc::kPhase, phase);
    Guest_WriteI32(screen_ + mc::kSubState, 0);
    // The question's list ends with a card of another kind.
    WriteCardList(phase == 16 ? 0x2da860 : 0x2da880, {{21, 0}});
    Frame();
    calls_->sounds.clear();
    MemCard_ClearFlags(0, 0x2000);
    for (int i = 0; i < 4 && Phase() == phase; ++i) Frame();
    // Such an end sends the screen back to the check, phase 1, with sound 7.
    EXPECT_EQ(Phase(), 1);
    EXPECT_EQ(calls_->sounds.back(), 7);
    // The card and both question lists are put back, so the next phase starts from the usual
    // lists.
    MemCard_Reset(0);
    WriteCardList(0x2da860, {{20, 0}});
    WriteCardList(0x2da880, {{20, 0}});
    Mode1_Dtor(screen_, 1);
    screen_ = 0;
  }
}

// A row table whose end mark is missing, with a row placed far past any
// screen where the mark belongs: the screen runs and draws, with a note.
TEST_F(LoadScreen, ARowTableWithoutItsEndMarkIsDrawnAllTheSame) {
  const GuestAddr last = kMode1RowTable + 28 * 15;
  Guest_WriteI32(last, 0);  // was -999
  Guest_WriteI32(last + 8, 20);
  Guest_WriteU32(last + 12, 0x80808080);
  // Row 15 is placed far to the right and at the lowest y, where the end mark would be.
  Guest_WriteI32(last + 16, 1649755904 + 320);
  Guest_WriteI32(last + 20, std::numeric_limits<std::int32_t>::min());
  Guest_WriteU32(last + 24, 0x010101);
  PutSave({0}, 0);
  std::string out;
  bool listed = false;
  {
    CaptureOutput capture;
    Open();
    listed = RunTo(5);
    for (int i = 0; i < 3; ++i) Frame();
    out = capture.out();
  }
  EXPECT_TRUE(listed);
  // All sixteen entries become rows, and the missing mark is noted while the screen runs to the
  // slot list.
  EXPECT_EQ(Mode1_Rows(screen_).size(), 16u);
  EXPECT_NE(out.find("[save] the load screen's row table (0x2da6a0) has no end mark"), std::string::npos) << out;
}

TEST_F(LoadScreen, GoingOnWithoutTheCard) {
  Open();
  ASSERT_TRUE(RunTo(15));
  Frame();
  Frame(0, kDown);  // no to creating a save
  Press(kMcConfirm);
  // Saying no to creating a save leads to question 16; saying yes there leads to the notice, phase
  // 20.
  ASSERT_EQ(Phase(), 16);
  Frame();
  Frame(0, kUp);    // yes, go on without it
  Press(kMcConfirm);
  ASSERT_EQ(Phase(), 20);
  Frame();
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kMessageStyle), 2);
  EXPECT_EQ(Guest_ReadI32(0x2dacf4), 40);
  // The notice waits for a button press before the screen moves on to phase 12.
  Press(kMcConfirm);  // the notice waits for a button
  ASSERT_TRUE(RunTo(12));
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Guest_ReadU8(screen_ + kMode1LoadedByte), 1);
  // Going on without the card finishes with the loaded byte set to 1 and selected slot 0.
  EXPECT_EQ(Guest_ReadI32(kSelectedSlotWord), 0);
}

}  // namespace
