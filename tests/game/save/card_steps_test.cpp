/*
 * Drives a card screen's command lists over a card folder and checks what each mode leaves on the
 * card, in guest memory and in the screen's result fields. The fixture writes lists of 8-byte
 * commands (mode, argument) at kList and runs them on one screen made in SetUp. After a failed
 * test, the screen's step counter shows where the damage was found. Later tests step the screen
 * frame by frame with McScreen_Step, changing card flags, pad state or the guest heap between
 * frames. They also call MemCard_Run and McScreen_CheckStatus directly to cover status masks.
 */
#include "game/save/card_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/save/card_library.h"
#include "game/save/mc_screen.h"
#include "game/save/save_image.h"
#include "guest/heap.h"
#include "support/card_screen_fixture.h"
#include "support/guest_heap_fill.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::CardScreenTest;
using qmr::test::SetPad0;
using qmr::test::WriteCardList;

// Guest address where every test writes its command list; the same address is reused by each Run
// and WriteCardList call.
constexpr GuestAddr kList = 0x3e0000;  // command lists live in the image

// Every test shares one screen, made after the base fixture's setup so that the card folder and
// guest memory already exist.
class CardSteps : public CardScreenTest {
 protected:
  void SetUp() override {
    CardScreenTest::SetUp();
    screen_ = NewScreen();
  }
  // Runs a list of the given modes (argument 0).
  std::int32_t Run(std::initializer_list<std::int32_t> modes) {
    GuestAddr p = kList;
    for (std::int32_t m : modes) {
      Guest_WriteI32(p, m);
      Guest_WriteI32(p + 4, 0);
      p += 8;
    }
    // Only the mode word closes the list: {0, 1} fills kList to kList+15 and writes 22 at
    // kList+16, the mode at which a list ends.
    Guest_WriteI32(p, 22);
    return RunList(screen_, kList);
  }
  // Reads one past the step that failed: damage found at step 6 reads as 7, and damage found at
  // step 2 reads as 3.
  std::int32_t Step() const { return Guest_ReadI32(screen_ + mc::kStep); }
  // Points straight into the screen's save image of kSaveImageSize bytes; writing through it
  // changes what modes 3 and 5 put on the card.
  std::uint8_t* Image() const { return static_cast<std::uint8_t*>(Guest_Ptr(screen_ + mc::kImage)); }
  // A sound save on the card, written by mode 3.
  void WriteSave() { ASSERT_EQ(Run({0, 3}), 0); }

  // Guest address of the screen; it is 0 until SetUp runs.
  GuestAddr screen_ = 0;
};

TEST_F(CardSteps, AnEmptyCardHasNoSaveFolder) {
  EXPECT_EQ(Run({0, 1}), kMcNoSaveDir);
  // With no save folder, a need for 8001 units of space turns the answer from "no folder" into "no
  // space".
  Guest_WriteI32(screen_ + mc::kNeededSpace, 8001);
  EXPECT_EQ(Run({0, 1}), kMcNoSpace);
}

TEST_F(CardSteps, AWrittenSaveTestsSoundAndEveryDamageIsFound) {
  WriteSave();
  EXPECT_EQ(CardFile().size(), kSaveImageSize);
  EXPECT_EQ(0, std::memcmp(CardFile().data(), Image(), kSaveImageSize));
  EXPECT_EQ(CardFile("quill2.ico"), icon_);
  EXPECT_EQ(CardFile("icon.sys").size(), 964u);
  // A sound save written by mode 3 tests clean before any damage is made.
  EXPECT_EQ(Run({0, 1}), 0);

  // One byte of the icon description: found when it is compared (step 6).
  std::string icon_sys = CardFile("icon.sys");
  icon_sys[500] ^= 1;
  card_.Write("BAVRKQ-99017/icon.sys", icon_sys);
  EXPECT_EQ(Run({0, 1}), kMcBroken);
  EXPECT_EQ(Step(), 7);
  icon_sys[500] ^= 1;
  card_.Write("BAVRKQ-99017/icon.sys", icon_sys);

  // One byte of the icon: found at step 10; its length already at step 2.
  std::string icon = icon_;
  icon[3] ^= 1;
  card_.Write("BAVRKQ-99017/quill2.ico", icon);
  EXPECT_EQ(Run({0, 1}), kMcBroken);
  EXPECT_EQ(Step(), 11);
  // One extra byte changes only the length, which is caught at step 2, long before the content
  // compare.
  card_.Write("BAVRKQ-99017/quill2.ico", icon_ + "x");
  EXPECT_EQ(Run({0, 1}), kMcBroken);
  EXPECT_EQ(Step(), 3);
  card_.Write("BAVRKQ-99017/quill2.ico", icon_);

  // Fewer than five entries in the folder is a broken save.
  fs::remove(SaveFilePath());
  EXPECT_EQ(Run({0, 1}), kMcBroken);
  EXPECT_EQ(Step(), 3);
}

TEST_F(CardSteps, ReadingTheSave) {
  WriteSave();
  const std::string written = CardFile();
  // The in-memory image is reset and a byte changed, so a read that returns 0 must have replaced
  // the image with what is on the card.
  SaveFile_Init(Image());
  Image()[SaveSlot_Offset(1) + 700] = 0x5a;  // differs from what is on the card
  EXPECT_EQ(Run({0, 4}), 0);
  // Read whole; the valid slots' sum words are cleared once accepted.
  std::string accepted = written;
  // Offset 236 of each slot holds the sum word, which a read zeroes for the slots it accepts; all
  // three slots of a fresh save are accepted.
  for (std::uint32_t slot = 0; slot < 3; ++slot) accepted.replace(SaveSlot_Offset(slot) + 236, 4, 4, '\0');
  EXPECT_EQ(0, std::memcmp(Image(), accepted.data(), kSaveImageSize));

  // A file one byte short fails outright, while a missing file counts as a broken save.
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", written.substr(0, kSaveImageSize - 1));
  EXPECT_EQ(Run({0, 4}), kMcFailed);
  fs::remove(SaveFilePath());
  EXPECT_EQ(Run({0, 4}), kMcBroken);

  // Every slot broken and a checksum that does not match: the read fails.
  std::string broken = written;
  for (std::uint32_t slot = 0; slot < 3; ++slot) broken[SaveSlot_Offset(slot) + 236] ^= 1;
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", broken);
  EXPECT_EQ(Run({0, 4}), kMcBroken);
}

TEST_F(CardSteps, RewritingOneSlotLeavesTheOthersOnDisk) {
  WriteSave();
  const std::string before = CardFile();
  Guest_WriteI32(screen_ + mc::kSlot, 1);
  // Inverting every byte lets each comparison below tell the image's bytes apart from the bytes on
  // disk.
  for (std::uint32_t i = 0; i < kSaveImageSize; ++i) Image()[i] ^= 0xff;  // everything differs
  EXPECT_EQ(Run({0, 5}), 0);
  const std::string after = CardFile();
  ASSERT_EQ(after.size(), kSaveImageSize);
  auto same = [&](std::uint32_t at, std::uint32_t n) { return before.compare(at, n, after, at, n) == 0; };
  auto image = [&](std::uint32_t at, std::uint32_t n) { return std::memcmp(after.data() + at, Image() + at, n) == 0; };
  // Only the 8-byte header, slot 1, option 1 and the checksum come from the image; slots 0 and 2
  // and their options stay as they were on disk.
  EXPECT_TRUE(image(0, 8));
  EXPECT_TRUE(same(SaveSlot_Offset(0), kSaveSlotSize));
  EXPECT_TRUE(image(SaveSlot_Offset(1), kSaveSlotSize));
  EXPECT_TRUE(same(SaveSlot_Offset(2), kSaveSlotSize));
  EXPECT_TRUE(same(SaveOption_Offset(0), 64));
  EXPECT_TRUE(image(SaveOption_Offset(1), 64));
  EXPECT_TRUE(same(SaveOption_Offset(2), 64));
  EXPECT_TRUE(image(kSaveChecksum, 8));

  // A slot outside the image writes nothing.
  for (std::int32_t slot : {3, -1}) {
    Guest_WriteI32(screen_ + mc::kSlot, slot);
    EXPECT_EQ(Run({0, 5}), kMcFailed);
    EXPECT_EQ(CardFile(), after);
    // A refused slot also leaves the card closed.
    EXPECT_FALSE(MemCard_IsOpen());
  }
  // A card problem in the middle drops the half-written file.
  Guest_WriteI32(screen_ + mc::kSlot, 0);
  // XOR with 0x0f makes the image differ from both the earlier file and the inverted image.
  for (std::uint32_t i = 0; i < kSaveImageSize; ++i) Image()[i] ^= 0x0f;
  EXPECT_EQ(Run({0}), 0);
  GuestAddr list = WriteCardList(kList, {{5, 0}});
  McScreen_BeginList(screen_, list);
  for (int frame = 0; frame < 3; ++frame) McScreen_Step(screen_);  // open, header, seek
  // Flag 0x200 marks the card unusable partway through the write, once the seek is done.
  MemCard_SetFlags(0, 0x200);
  for (int frame = 0; frame < 10; ++frame) McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcUnusable);
  EXPECT_FALSE(MemCard_IsOpen());
  // The file on disk is still the one from before the cut-short write.
  EXPECT_EQ(CardFile(), after);
}

TEST_F(CardSteps, DeletingASaveWhoseIconIsGone) {
  WriteSave();
  card_.Write("keep.txt", "k");
  // The icon is removed to show that delete still clears the folder, while a file outside the
  // folder is kept.
  fs::remove(SaveFilePath("quill2.ico"));
  EXPECT_EQ(Run({0, 19}), 0);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017"));
  EXPECT_TRUE(fs::exists(card_ / "keep.txt"));
  EXPECT_EQ(Run({0, 19}), 0) << "nothing left to delete is no failure";
}

// MemCard_Run is driven directly with mode 2; the step counter stays at 0 whatever the result.
TEST_F(CardSteps, TheCardStatusNeverAdvances) {
  MemCard_Reset(0);
  Guest_WriteU32(kList, 2);
  Guest_WriteI32(screen_ + mc::kMode, 2);
  Guest_WriteI32(screen_ + mc::kStep, 0);
  Guest_WriteU32(screen_ + mc::kCommand, kList);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MemCard_Run(screen_), 0);
  Guest_WriteI32(screen_ + mc::kNeededSpace, 9000);
  // A need of 9000 units is reported as no space on every run, not only the first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MemCard_Run(screen_), kMcNoSpace);
  EXPECT_EQ(Step(), 0);
  MemCard_SetFlags(0, 0x200);
  EXPECT_EQ(MemCard_Run(screen_), 0) << "no space test on an unusable card";
  // An unknown mode answers busy and leaves the step counter unchanged.
  Guest_WriteI32(screen_ + mc::kMode, 99);
  EXPECT_EQ(MemCard_Run(screen_), kMcBusy);
  EXPECT_EQ(Step(), 0);
}

// Modes 8 and 20 wait for a button; 20 ignores a confirm while up or down is
// held.
TEST_F(CardSteps, WaitsForButtons) {
  for (std::int32_t mode : {8, 20}) {
    SCOPED_TRACE(mode);
    McScreen_BeginList(screen_, WriteCardList(kList, {{mode, 0}}));
    // Two frames without buttons keep the driver running in both modes.
    SetPad0(0, 0);
    McScreen_Step(screen_);
    McScreen_Step(screen_);
    EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mc::kDriverRunning);
    // With the stick held down, mode 8 ends on the confirm but mode 20 keeps waiting.
    SetPad0(0, kMcConfirm, 0x4000);  // down on the stick
    McScreen_Step(screen_);
    EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mode == 8 ? mc::kDriverIdle : mc::kDriverRunning);
    SetPad0(0, kMcConfirm);
    McScreen_Step(screen_);
    EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mc::kDriverIdle);
    EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), 0);
    EXPECT_EQ(Guest_ReadI32(screen_ + mc::kButton), kMcConfirm);
  }
  // Mode 10 records cancel as the button even while bit 0x8 is pressed with it.
  McScreen_BeginList(screen_, WriteCardList(kList, {{10, 0}}));
  MemCard_Reset(0);
  SetPad0(0, 0);
  McScreen_Step(screen_);
  SetPad0(0, kMcCancel | 0x8);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), 0);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kButton), kMcCancel);
  // Mode 9 answers 1 when the card's type changes under it.
  McScreen_BeginList(screen_, WriteCardList(kList, {{9, 0}}));
  SetPad0(0, 0);
  McScreen_Step(screen_);
  // Clearing flag 0x2000 is the type change; StatusMasks shows the same clear reading as the wrong
  // card.
  MemCard_ClearFlags(0, 0x2000);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcCardChanged);
  SetPad0(0, 0);
}

TEST_F(CardSteps, ChoicesOpenTheirWindowAndCloseIt) {
  MemCard_Reset(0);
  texts_[30] = u"Load?";
  // The screen is made again once the archive is open; only text 30 is set, so rows 31 and 32 are
  // expected as T31 and T32.
  OpenArchive(&texts_, 1500);
  screen_ = NewScreen();
  // Caption 30, rows 31 and 32, then a choice.
  McScreen_BeginList(screen_, WriteCardList(kList, {{18, 30}, {16, 31}, {17, 32}, {11, 0}}));
  SetPad0(0, 0);
  // Six frames run the caption, the two rows and the choice's window open.
  for (int i = 0; i < 6; ++i) McScreen_Step(screen_);
  ASSERT_EQ(calls_->Opened().size(), 1u);
  EXPECT_EQ(calls_->Opened()[0].caption, u"Load?");
  EXPECT_EQ(calls_->Opened()[0].rows, (std::vector<std::u16string>{u"T31", u"T32"}));
  EXPECT_EQ(calls_->Opened()[0].cursor, 1) << "the second row's text sets the initial row";
  calls_->Choose(0);
  SetPad0(0x1000, kMcConfirm);  // up held: not unhindered
  McScreen_Step(screen_);
  EXPECT_TRUE(calls_->Closed().empty());
  SetPad0(0, kMcConfirm);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kChosenRow), 0);
  // Confirm closes the same window handle that was opened and clears the screen's window field.
  EXPECT_EQ(calls_->Closed(), std::vector<GuestAddr>{calls_->Opened()[0].handle});
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kChoiceWindow), 0u);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), 0);

  // Cancel chooses row 1.
  calls_->Choose(0);
  EXPECT_EQ(McScreen_BeginList(screen_, WriteCardList(kList, {{13, 0}})), 1);
  SetPad0(0, 0);
  McScreen_Step(screen_);
  SetPad0(0, kMcCancel);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kChosenRow), 1);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kButton), kMcCancel);

  // A swapped card ends mode 13 and closes its window; a changed type mode 12.
  McScreen_BeginList(screen_, WriteCardList(kList, {{13, 0}}));
  SetPad0(0, 0);
  McScreen_Step(screen_);
  MemCard_SetFlags(0, 0x800);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcSwapped);
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kChoiceWindow), 0u);
  MemCard_Reset(0);
  McScreen_BeginList(screen_, WriteCardList(kList, {{12, 0}}));
  McScreen_Step(screen_);
  MemCard_SetFlags(0, 0x1000);
  McScreen_Step(screen_);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcCardChanged);
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kChoiceWindow), 0u);
}

TEST_F(CardSteps, StatusMasks) {
  MemCard_Reset(0);
  struct Case {
    std::uint32_t set;     // flags added after the reset
    std::int32_t result;   // the card's last result
    std::int32_t needed;
    std::uint32_t mask;
    std::int32_t want;
  };
  // Each row resets the card, adds its flags, need and last result, then checks what the mask lets
  // through. For example, a swap gives kMcSwapped under an all-ones mask but 0 under 0x80000080.
  const Case cases[] = {
      {0, 0, 0, 0xffffffff, 0},
      {0x800, 0, 0, 0xffffffff, kMcSwapped},
      {0x800, 0, 0, 0x80000080, 0},  // swap noticed, not reported
      {0x80, 0, 0, 0x80000538, kMcUnformatted},
      {0x80, 0, 0, 0x80000488, 0},
      {0x200, 0, 9000, 0xffffffff, kMcUnusable},
      {0, 0, 9000, 0x80000538, 0},
      {0, 0, 9000, 0x80000488, kMcNoSpace},
      {0, -4, 0, 0x80000538, kMcBroken},
      {0, -4, 0, 0x80000488, kMcFailed},
      {0, -5, 0, 0x80000538, kMcFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.set << " " << c.mask << " " << std::dec << c.result);
    MemCard_Reset(0);
    MemCard_SetFlags(0, c.set);
    Guest_WriteI32(screen_ + mc::kNeededSpace, c.needed);
    // Opening a path that does not exist leaves the last result at -4.
    if (c.result == -4) MemCard_Open(0, "/none", 1);
    if (c.result == -5) {  // a commit that failed: its folder went away
      fs::create_directories(card_ / "d");
      MemCard_Open(0, "/d/f", kMemCardCreate);
      fs::remove_all(card_ / "d");
      MemCard_Close();
    }
    // Checks that each row's setup really produced its result before the mask is tested.
    ASSERT_EQ(MemCard_GetResult(), c.result);
    EXPECT_EQ(McScreen_CheckStatus(screen_, c.mask), c.want);
    // Noticing a swap sets flag 0x400, even under a mask that does not report it.
    if (c.set & 0x800) {
      EXPECT_NE(MemCard_GetFlags(0) & 0x400, 0u);
    }
  }
  MemCard_Reset(0);
  MemCard_ClearFlags(0, 0x2000);
  // With 0x2000 cleared, the full status is the wrong card.
  EXPECT_EQ(McScreen_GetStatus(screen_), kMcWrongCard);
  EXPECT_EQ(McScreen_CheckStatus(screen_, 0x80000080), 0) << "the type is not asked";
}

TEST_F(CardSteps, UnderNewGameNothingIsWritten) {
  // With QMR_NEW_GAME set, the test still finds no folder and the write reports success, yet the
  // card stays empty.
  env_.Set("QMR_NEW_GAME", "1");
  EXPECT_EQ(Run({0, 1}), kMcNoSaveDir);
  EXPECT_EQ(Run({0, 3}), 0);
  EXPECT_TRUE(fs::is_empty(card_.path()));
}

TEST_F(CardSteps, AnIconBufferTheHeapCannotGiveEndsTheTest) {
  WriteSave();
  MemCard_Reset(0);
  McScreen_BeginList(screen_, WriteCardList(kList, {{1, 0}}));
  // Eight frames run steps 0 to 7; the heap is then filled so that the icon buffer wanted at step
  // 8 cannot be given.
  for (int i = 0; i < 8; ++i) McScreen_Step(screen_);  // steps 0..7
  const auto blocks = qmr::test::ExhaustGuestHeap(1024);
  McScreen_Step(screen_);
  // The heap is freed before the checks, so a failed expectation does not starve the tests that
  // follow.
  qmr::test::ReleaseGuestHeap(blocks);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mc::kDriverIdle);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcFailed);
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kTempBuffer), 0u);
  EXPECT_FALSE(MemCard_IsOpen());
}

TEST_F(CardSteps, ListsAdvanceCommandByCommand) {
  MemCard_Reset(0);
  // An empty list never starts: the driver stays idle and the result keeps its busy value.
  EXPECT_EQ(McScreen_BeginList(screen_, WriteCardList(kList, {})), 0) << "an empty list does not run";
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mc::kDriverIdle);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), kMcBusy);

  McScreen_BeginList(screen_, WriteCardList(kList, {{14, 12}, {15, 0}, {6, 0}}));
  // Each frame runs one command and returns the next command's mode; mode 14 with argument 12 puts
  // text 12 in the message buffer.
  EXPECT_EQ(McScreen_Step(screen_), 15) << "the next command's mode";
  EXPECT_EQ(Guest_ReadU32(screen_ + mc::kCommand), kList + 8);
  EXPECT_EQ(McText_Read(Guest_ReadU32(screen_ + mc::kMessageBuffer), 100), u"T12");
  EXPECT_EQ(McScreen_Step(screen_), 6);
  EXPECT_EQ(calls_->Opened().size(), 1u);
  // Mode 6 opens a window and takes one more frame, answering busy, before the closing 22 is
  // reached.
  EXPECT_EQ(McScreen_Step(screen_), kMcBusy);
  EXPECT_EQ(McScreen_Step(screen_), 22);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kDriver), mc::kDriverIdle);
  EXPECT_EQ(Guest_ReadI32(screen_ + mc::kListResult), 0);
  EXPECT_EQ(McScreen_Step(screen_), mc::kDriverIdle);
}

}  // namespace
