// The card check screen (Mode0) and the save screen, driven headless over
// the game's lists written at their addresses.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game/save/card_library.h"
#include "game/save/card_steps.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/at_once.h"
#include "support/capture.h"
#include "support/card_screen_fixture.h"
#include "support/save_builders.h"

namespace {

namespace fs = std::filesystem;
using qmr::test::CardScreenTest;
using qmr::test::ReadFile;
using qmr::test::SetPad0;
using qmr::test::WriteCardList;

constexpr GuestAddr kErrorArg = 0x2dacd4, kNoticeArg = 0x2dacf4, kSlotArg = 0x2daae4;

class CardScreens : public CardScreenTest {
 protected:
  void SetUp() override {
    CardScreenTest::SetUp();
    UseCardScreenLists();
  }
  void TearDown() override {
    for (GuestAddr s : own_) McScreen_Dtor(s, 1);
    CardScreenTest::TearDown();
  }
  // A sound save on the card: a fresh image with `slots` (0..2) played.
  std::string PutSave(std::initializer_list<std::uint32_t> played = {}) {
    const GuestAddr writer = NewScreen();
    auto* image = static_cast<std::uint8_t*>(Guest_Ptr(writer + mc::kImage));
    for (std::uint32_t slot : played) {
      image[SaveSlot_Offset(slot)] = 2;  // first word 2: played, not finished
      image[SaveSlot_Offset(slot) + 1152] = 'P';
      image[SaveSlot_Offset(slot) + 300] = static_cast<std::uint8_t>(slot + 1);
    }
    qmr::test::ResumSaveImage(image);
    EXPECT_EQ(RunList(writer, WriteCardList(0x3e0000, {{0, 0}, {3, 0}})), 0);
    return CardFile();
  }
  GuestAddr NewMode0() {
    const GuestAddr s = Mode0_Init(Guest_Addr(Guest_Alloc(kMode0Size)));
    Mode0_Reset(s);
    own_.push_back(s);
    return s;
  }
  GuestAddr NewSaveScreen(std::int32_t after_results) {
    const GuestAddr s = SaveScreen_Init(Guest_Addr(Guest_Alloc(kSaveScreenSize)), after_results);
    SaveScreen_Reset(s);
    own_.push_back(s);
    return s;
  }
  std::int32_t Phase(GuestAddr s) const { return Guest_ReadI32(s + mc::kPhase); }
  // Runs `update` until it returns 0 (at most `frames` frames); the phases
  // seen, each once per change.
  template <typename Update>
  std::vector<std::int32_t> RunUntilDone(Update update, GuestAddr s, int frames = 400) {
    std::vector<std::int32_t> phases{Phase(s)};
    for (int i = 0; i < frames; ++i) {
      calls_->Apply();
      const std::int32_t more = update(s);
      if (Phase(s) != phases.back()) phases.push_back(Phase(s));
      if (more == 0) {
        done_ = true;
        return phases;
      }
    }
    done_ = false;
    return phases;
  }
  // Steps until the phase is `phase` (at most `frames`); whether it got there.
  template <typename Update>
  bool RunTo(Update update, GuestAddr s, std::int32_t phase, int frames = 400) {
    for (int i = 0; i < frames && Phase(s) != phase; ++i) {
      calls_->Apply();
      update(s);
    }
    return Phase(s) == phase;
  }

  std::vector<GuestAddr> own_;
  bool done_ = false;
};

using Phases = std::vector<std::int32_t>;

TEST_F(CardScreens, CheckOfASoundSaveEndsAfterTheFirstList) {
  PutSave();
  const GuestAddr s = NewMode0();
  EXPECT_EQ(Guest_ReadU32(s), kMode0Vtable);
  EXPECT_EQ(RunUntilDone(Mode0_Update, s), (Phases{0, 1, 3}));
  EXPECT_TRUE(done_);
  EXPECT_EQ(Mode0_Update(s), 0);
}

TEST_F(CardScreens, CheckOfAnEmptyCardAsksAboutTheSaveFolder) {
  const GuestAddr s = NewMode0();
  ASSERT_TRUE(RunTo(Mode0_Update, s, 6));
  // Row 0 of the question: room is checked, then the save is written.
  calls_->Choose(0);
  const Phases phases = RunUntilDone(Mode0_Update, s);
  EXPECT_TRUE(done_);
  EXPECT_EQ(phases, (Phases{6, 2, 3}));
  EXPECT_EQ(CardFile().size(), kSaveImageSize);
  EXPECT_EQ(calls_->Opened().back().caption, u"T13");
}

TEST_F(CardScreens, CheckOfABrokenSave) {
  PutSave();
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", "short");
  const GuestAddr s = NewMode0();
  auto* image = static_cast<std::uint8_t*>(Guest_Ptr(s + mc::kImage));
  image[SaveSlot_Offset(0) + 99] = 7;
  EXPECT_EQ(RunUntilDone(Mode0_Update, s), (Phases{0, 1, 3})) << "room for a new save: the check ends";
  EXPECT_TRUE(done_);
  for (std::uint32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(SaveSlot_Verify(image, slot), 0u);
  EXPECT_EQ(image[SaveSlot_Offset(0) + 99], 0) << "the image was made fresh";

  const GuestAddr full = NewMode0();
  ASSERT_TRUE(RunTo(Mode0_Update, full, 1));
  Guest_WriteI32(full + mc::kNeededSpace, 8001);
  ASSERT_TRUE(RunTo(Mode0_Update, full, 10));
  EXPECT_EQ(Guest_ReadI32(kErrorArg), 50);
}

TEST_F(CardScreens, CheckAfterAnErrorMessage) {
  for (bool changed : {true, false}) {
    SCOPED_TRACE(changed);
    MemCard_Reset(0);
    const GuestAddr s = NewMode0();
    ASSERT_TRUE(RunTo(Mode0_Update, s, 1));
    Guest_WriteI32(s + mc::kPhase, 10);
    Guest_WriteI32(s + mc::kSubState, 0);
    Guest_WriteI32(kErrorArg, 24);
    SetPad0(0, 0);
    for (int i = 0; i < 4; ++i) Mode0_Update(s);
    if (changed) MemCard_ClearFlags(0, 0x2000);
    SetPad0(0, kMcConfirm);
    for (int i = 0; i < 3 && Phase(s) == 10; ++i) Mode0_Update(s);
    EXPECT_EQ(Phase(s), changed ? 1 : 8);
    MemCard_Reset(0);
  }
}

TEST_F(CardScreens, CheckPhasesGoBackToTheTestOnUnexpectedEnds) {
  // The no-space question ends with a status it does not expect.
  WriteCardList(0x2da9d0, {{10, 0}});
  const GuestAddr s = NewMode0();
  ASSERT_TRUE(RunTo(Mode0_Update, s, 1));
  Guest_WriteI32(s + mc::kPhase, 7);
  Guest_WriteI32(s + mc::kSubState, 0);
  MemCard_Reset(0);
  MemCard_ClearFlags(0, 0x2000);  // a card of another kind: 0x80000400
  Mode0_Update(s);
  EXPECT_EQ(Phase(s), 7);
  for (int i = 0; i < 6 && Phase(s) == 7; ++i) Mode0_Update(s);
  EXPECT_EQ(Phase(s), 1);
}

TEST_F(CardScreens, ScreensWithoutTheirFilesFinish) {
  OpenArchive(&texts_, 0);
  const GuestAddr check = NewMode0();
  const GuestAddr save = NewSaveScreen(0);
  int frames = 0;
  while (Mode0_Update(check) != 0 && frames < 10) ++frames;
  EXPECT_LT(frames, 10);
  frames = 0;
  while (SaveScreen_Update(save) != 0 && frames < 10) ++frames;
  EXPECT_LT(frames, 10);
  EXPECT_EQ(Guest_ReadI32(save + kSaveScreenResult), 0);
  EXPECT_FALSE(fs::exists(card_ / "BAVRKQ-99017"));
}

TEST_F(CardScreens, SavingIntoAFreshSlotRewritesOnlyThatSlot) {
  const std::string before = PutSave({0, 2});
  Guest_WriteI32(kSelectedSlotWord, 1);
  for (std::uint32_t i = 0; i < kSaveSlotSize; ++i) Guest_WriteU8(state_ + i, static_cast<std::uint8_t>(i % 97));
  Guest_WriteU32(state_, 2);
  Guest_WriteU8(state_ + 256, 3);
  Guest_WriteU8(state_ + 257, 1);
  Guest_WriteU8(state_ + 261, 0);
  for (std::uint32_t off : {262u, 264u, 266u, 270u, 272u, 278u}) Guest_WriteI16(state_ + off, 5);
  const GuestAddr s = NewSaveScreen(0);
  EXPECT_EQ(Guest_ReadU32(s), kSaveScreenVtable);
  EXPECT_EQ(Guest_ReadI32(kMcMessageYWord), 20);
  ASSERT_TRUE(RunTo(SaveScreen_Update, s, 3));
  EXPECT_EQ(Guest_ReadI32(kSlotArg), 25);
  ASSERT_TRUE(calls_->Find(Guest_ReadU32(s + 86256)).has_value()) << "the description box";
  calls_->Choose(0);
  const Phases phases = RunUntilDone(SaveScreen_Update, s);
  EXPECT_EQ(phases, (Phases{3, 4, 11, 5}));
  EXPECT_EQ(Guest_ReadI32(s + kSaveScreenResult), 1) << "the final question's first row";

  const std::string after = CardFile();
  ASSERT_EQ(after.size(), kSaveImageSize);
  for (std::uint32_t slot : {0u, 2u}) {
    EXPECT_EQ(before.compare(SaveSlot_Offset(slot), kSaveSlotSize, after, SaveSlot_Offset(slot), kSaveSlotSize), 0);
    EXPECT_EQ(before.compare(SaveOption_Offset(slot), 64, after, SaveOption_Offset(slot), 64), 0);
  }
  EXPECT_EQ(0, std::memcmp(after.data() + SaveSlot_Offset(1) + 300, Guest_Ptr(state_ + 300), 1000));
  std::vector<std::uint8_t> image(after.begin(), after.end());
  EXPECT_EQ(SaveFile_Accept(image.data()), 0u);
  EXPECT_EQ(SaveSlot_Verify(image.data(), 1), 0u);
}

TEST_F(CardScreens, SavingOntoACardWithoutTheSaveFolder) {
  Guest_WriteI32(kSelectedSlotWord, 2);
  Guest_WriteU32(state_, 2);
  Guest_WriteU8(state_ + 1152, 'Z');
  calls_->Choose(0);
  WriteCardList(0x2da970, {{1, 0}});  // no save folder yet: asks to prepare the card
  const GuestAddr s = NewSaveScreen(0);
  const Phases phases = RunUntilDone(SaveScreen_Update, s);
  EXPECT_EQ(phases, (Phases{0, 1, 7, 6, 2, 11, 5}));
  const std::string file = CardFile();
  ASSERT_EQ(file.size(), kSaveImageSize);
  EXPECT_EQ(static_cast<std::uint8_t>(file[SaveSlot_Offset(2)]), 2);
  EXPECT_EQ(file[SaveSlot_Offset(2) + 1152], 'Z');
  EXPECT_EQ(static_cast<std::uint8_t>(file[SaveSlot_Offset(0)]), 3) << "fresh slots around it";
  EXPECT_EQ(static_cast<std::uint8_t>(file[SaveSlot_Offset(1)]), 3);
}

TEST_F(CardScreens, TheFinalQuestionsSecondRowGoesBackToPlay) {
  PutSave();
  calls_->Choose(0);
  const GuestAddr s = NewSaveScreen(0);
  ASSERT_TRUE(RunTo(SaveScreen_Update, s, 11));
  calls_->Choose(1);
  RunUntilDone(SaveScreen_Update, s);
  EXPECT_TRUE(done_);
  EXPECT_EQ(Guest_ReadI32(s + kSaveScreenResult), 0);
}

TEST_F(CardScreens, AfterTheResultsTheScreenEndsAfterTheCountdown) {
  PutSave();
  Guest_WriteI32(kGuestFrameRate, 7);  // F: the success message's frames
  calls_->Choose(0);
  const GuestAddr s = NewSaveScreen(1);
  ASSERT_TRUE(RunTo(SaveScreen_Update, s, 4));
  for (int i = 0; i < 50 && Guest_ReadI32(s + mc::kSubState) < 3; ++i) SaveScreen_Update(s);
  ASSERT_EQ(Guest_ReadI32(s + mc::kSubState), 3) << "the message is up";
  int frames = 0;
  while (Phase(s) == 4) {
    SaveScreen_Update(s);
    ++frames;
  }
  EXPECT_EQ(frames, 8) << "F + 1 frames";
  EXPECT_EQ(Phase(s), 5);
  EXPECT_EQ(SaveScreen_Update(s), 0);
}

TEST_F(CardScreens, AFinishedGameIsDescribedByItsEnding) {
  texts_[51] = u"Slot %s %n, day %d";
  texts_[78] = u"The end";
  OpenArchive(&texts_, 1500);
  Guest_WriteU32(state_, 1);
  for (const char16_t* name : {u"", u"Ann"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    for (std::size_t i = 0; i < 17; ++i)
      Guest_WriteU16(state_ + 1152 + 2 * static_cast<GuestAddr>(i), i < std::char_traits<char16_t>::length(name) ? name[i] : 0);
    const GuestAddr s = NewSaveScreen(0);
    ASSERT_TRUE(RunTo(SaveScreen_Update, s, 1, 10));
    const std::u16string want = name[0] == 0 ? u" The end\"" : u"Slot 1 Ann The end\"";
    EXPECT_EQ(McScreen_GetText(s, 51), want);
    ASSERT_FALSE(calls_->Opened().empty());
    EXPECT_EQ(calls_->Opened().back().caption, want);
    EXPECT_EQ(calls_->Opened().back().y, 120);
  }
}

TEST_F(CardScreens, SlotMessagesByTheChosenSlot) {
  PutSave({0});
  struct Case {
    std::int32_t slot;
    bool swapped_before;  // card flag 0x400
    std::int32_t want;
  };
  for (Case c : {Case{1, false, 25}, Case{1, true, 17}, Case{0, false, 27}, Case{0, true, 16}, Case{2, false, 45},
                 Case{2, true, 20}}) {
    SCOPED_TRACE(c.slot);
    std::string file = PutSave({0});
    if (c.slot == 2) {
      file[SaveSlot_Offset(2) + 5000] ^= 1;  // broken beside valid slots
      card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
    }
    Guest_WriteI32(kSelectedSlotWord, c.slot);
    // The test list without its reset, so that an earlier swap's mark stays.
    WriteCardList(0x2da920, {{1, 0}, {4, 0}});
    MemCard_Reset(0);
    if (c.swapped_before) MemCard_SetFlags(0, 0x400);
    const GuestAddr s = NewSaveScreen(0);
    ASSERT_TRUE(RunTo(SaveScreen_Update, s, 3));
    EXPECT_EQ(Guest_ReadI32(kSlotArg), c.want);
  }
}

// An unusable save overwritten after the player's yes holds the running
// game, which loads back whole; the success message tells the truth.
TEST_F(CardScreens, OverwritingAnUnusableSaveStoresTheRunningGame) {
  PutSave({0});
  card_.Write("BAVRKQ-99017/BAVRKQ-99017", "short");
  Guest_WriteI32(kSelectedSlotWord, 1);
  for (std::uint32_t i = 0; i < kGameStateSize; ++i) Guest_WriteU8(state_ + i, static_cast<std::uint8_t>(i % 97));
  Guest_WriteU8(options_ + 40, 0x55);
  WriteCardList(0x2dab50, {{16, 1}, {17, 2}, {11, 0}});  // overwrite it? yes
  const std::vector<std::uint8_t> game(static_cast<const std::uint8_t*>(Guest_Ptr(state_)),
                                       static_cast<const std::uint8_t*>(Guest_Ptr(state_)) + kSaveSlotSize);
  calls_->Choose(0);
  const GuestAddr s = NewSaveScreen(0);
  EXPECT_EQ(RunUntilDone(SaveScreen_Update, s), (Phases{0, 1, 14, 12, 11, 5}));
  bool told = false;
  for (const auto& w : calls_->Opened()) told = told || w.caption == u"T13";
  EXPECT_TRUE(told) << "the success message";

  // Loaded back as the game does with its load screen switched off.
  std::memset(Guest_Ptr(state_), 0, kGameStateSize);
  Guest_WriteU8(options_ + 40, 0);
  Guest_WriteI32(kSelectedSlotWord, 0);
  env_.Set("QMR_MOVIES", "0").Set("QMR_SAVE", (card_ / "none.sav").string()).Unset("QMR_GIVE_ITEMS");
  std::string out;
  {
    qmr::test::CaptureOutput capture;
    Mode1_Dtor(Mode1_Init(Guest_Addr(Guest_Alloc(kMode1Size))), 1);
    out = capture.out();
  }
  EXPECT_EQ(out, "[save] loaded slot 2 from the memory card directory\n");
  EXPECT_EQ(Guest_ReadI32(kSelectedSlotWord), 1);
  std::vector<std::uint8_t> loaded(static_cast<const std::uint8_t*>(Guest_Ptr(state_)),
                                   static_cast<const std::uint8_t*>(Guest_Ptr(state_)) + kSaveSlotSize);
  std::memset(loaded.data() + 236, 0, 4);
  std::vector<std::uint8_t> want = game;
  std::memset(want.data() + 236, 0, 4);
  EXPECT_TRUE(loaded == want) << "the running game, all but its cleared sum word";
  EXPECT_EQ(Guest_ReadU8(options_ + 40), 0x55);
}

// A file of zeros and a save of a later format pass the card's file test but
// hold no game this build can take: the player is asked before anything is
// written over them, and nothing is loaded.
TEST_F(CardScreens, FilesThatHoldNoUsableGameAreAskedAbout) {
  struct Case {
    const char* name;
    bool zeros;
    std::uint32_t format;
    const char* note;
  };
  const Case cases[] = {
      {"all zero", true, 0, "[save] the save file holds no game (its slots are all zero): treated as unusable\n"},
      {"format 101", false, 101, "[save] the save file has format 101, newer than this build's 100: treated as unusable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = PutSave({0});
    if (c.zeros) file.assign(kSaveImageSize, '\0');
    std::memcpy(file.data(), &c.format, 4);
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", file);
    MemCard_Reset(0);
    const GuestAddr s = NewSaveScreen(0);
    std::string out;
    {
      qmr::test::CaptureOutput capture;
      EXPECT_TRUE(RunTo(SaveScreen_Update, s, 14));
      out = capture.out();
    }
    EXPECT_NE(out.find(c.note), std::string::npos) << out;
    EXPECT_EQ(CardFile(), file) << "never rewritten unasked";
  }
}

// A boot check that cannot write its save tries again and again; the log
// says once which card folder and why.
TEST_F(CardScreens, ACheckThatCannotWriteSaysWhyOnce) {
  const std::string file = card_.Write("plain", "not a folder").string();
  env_.Set("QMR_CARD", file);
  calls_->Choose(0);
  const GuestAddr s = NewMode0();
  int writes = 0;
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    for (int frame = 0; frame < 400; ++frame) {
      if (Phase(s) == 2 && Guest_ReadI32(s + mc::kSubState) == 0) ++writes;
      calls_->Apply();
      ASSERT_EQ(Mode0_Update(s), 1);
    }
    err = capture.err();
  }
  EXPECT_GE(writes, 3) << "the check keeps trying";
  EXPECT_EQ(err, "[save] cannot save to the card folder " + file + ": Not a directory\n");
}

TEST_F(CardScreens, SaveScreenGuards) {
  // A slot outside 0..2: message 30, nothing written.
  const std::string before = PutSave();
  Guest_WriteI32(kSelectedSlotWord, 3);
  calls_->Choose(0);
  const GuestAddr s = NewSaveScreen(0);
  ASSERT_TRUE(RunTo(SaveScreen_Update, s, 4));
  SaveScreen_Update(s);
  EXPECT_EQ(Phase(s), 9);
  EXPECT_EQ(Guest_ReadI32(kNoticeArg), 30);
  EXPECT_EQ(CardFile(), before);

  // An unexpected end of phase 7's question goes back to the card test.
  fs::remove_all(card_ / "BAVRKQ-99017");
  WriteCardList(0x2dab10, {{10, 0}});
  Guest_WriteI32(kSelectedSlotWord, 0);
  const GuestAddr t = NewSaveScreen(0);
  ASSERT_TRUE(RunTo(SaveScreen_Update, t, 7));
  MemCard_ClearFlags(0, 0x2000);  // a card of another kind: 0x80000400
  for (int i = 0; i < 6 && Phase(t) == 7; ++i) SaveScreen_Update(t);
  EXPECT_EQ(Phase(t), 1);
}


// The running game of a player named by `mark`, into slot `slot`.
void SetRunningGame(GuestAddr state, char mark, std::int32_t slot) {
  Guest_WriteI32(kSelectedSlotWord, slot);
  Guest_WriteU32(state, 2);
  Guest_WriteU8(state + 1152, static_cast<std::uint8_t>(mark));
  Guest_WriteU8(state + 1153, 0);
}

// The whole-file write of an unusable save after the player's yes keeps the
// backup the last save that held a game: a later build's save, whatever its
// size, is kept beside it under its own name, also after further saves. An
// emptied save file gives way to the backup before the card is read.
TEST_F(CardScreens, OverwritingAnUnusableSaveNeverCostsTheLastGoodSave) {
  struct Case {
    const char* name;
    bool newer;
    std::size_t size;  // of the later build's save
  };
  for (const Case c : {Case{"emptied", false, 0}, Case{"a later build's", true, kSaveImageSize},
                       Case{"a later build's of another size", true, 90000}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(card_ / "BAVRKQ-99017");
    for (const char* kept : {".BAVRKQ-99017.bak", ".BAVRKQ-99017.newer", ".BAVRKQ-99017.damaged"})
      fs::remove(card_ / kept);
    const std::string good = PutSave({0});
    const std::string later = PutSave({0, 1});
    ASSERT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.bak") == good);
    std::string bad;
    if (c.newer) {
      bad = later;
      bad[0] = 101;
      bad.resize(c.size, 'x');
    }
    card_.Write("BAVRKQ-99017/BAVRKQ-99017", bad);
    MemCard_Reset(0);
    SetRunningGame(state_, 'R', 1);
    WriteCardList(0x2dab50, {{16, 1}, {17, 2}, {11, 0}});  // overwrite it? yes
    calls_->Choose(0);
    qmr::test::CaptureOutput capture;
    const GuestAddr s = NewSaveScreen(0);
    // The emptied file: the backup is back, and its slot 1 rewritten.
    EXPECT_EQ(RunUntilDone(SaveScreen_Update, s),
              c.newer ? (Phases{0, 1, 14, 12, 11, 5}) : (Phases{0, 1, 3, 4, 11, 5}));
    const std::string now = CardFile();
    EXPECT_EQ(SaveFile_Classify(reinterpret_cast<const std::uint8_t*>(now.data()), now.size()), SaveFileKind::kHoldsGame);
    EXPECT_EQ(now[SaveSlot_Offset(1) + 1152], 'R');
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.bak") == good) << "never the emptied or later file";
    if (c.newer) {
      EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == bad);
    } else {
      EXPECT_TRUE(now.compare(SaveSlot_Offset(0), kSaveSlotSize, good, SaveSlot_Offset(0), kSaveSlotSize) == 0);
      EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.damaged").empty());
    }

    // One more save (a slot rewrite now): the backup is the save just made,
    // and the later build's save is still there.
    WriteCardList(0x2dab50, {{11, 0}});
    const GuestAddr t = NewSaveScreen(0);
    EXPECT_EQ(RunUntilDone(SaveScreen_Update, t), (Phases{0, 1, 3, 4, 11, 5}));
    EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.bak") == now);
    if (c.newer) {
      EXPECT_TRUE(ReadFile(card_ / ".BAVRKQ-99017.newer") == bad);
    }
  }
}

// A delete and write stopped at any card call leaves a save the card test
// accepts, old or new: a missing save file comes back from the backup and
// missing icon files are written again before the card is read.
TEST_F(CardScreens, ADeleteAndWriteStoppedAtAnyCallLeavesALoadableSave) {
  for (int stop = 0; stop <= 20; ++stop) {
    SCOPED_TRACE(stop);
    fs::remove_all(card_ / "BAVRKQ-99017");
    fs::remove(card_ / ".BAVRKQ-99017.bak");
    const std::string old_save = PutSave({0});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const GuestAddr writer = NewScreen();
      auto* image = static_cast<std::uint8_t*>(Guest_Ptr(writer + mc::kImage));
      image[SaveSlot_Offset(0)] = 2;
      image[SaveSlot_Offset(0) + 1152] = 'N';
      qmr::test::ResumSaveImage(image);
      // Delete the save, then write the new one: each driver step makes at
      // most one card call.
      McScreen_BeginList(writer, WriteCardList(0x3e0000, {{19, 0}, {0, 0}, {3, 0}}));
      for (int i = 0; i < stop && Guest_ReadI32(writer + mc::kDriver) == mc::kDriverRunning; ++i) McScreen_Step(writer);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string out;
    GuestAddr reader = 0;
    {
      qmr::test::CaptureOutput capture;
      reader = NewScreen();
      out = capture.out();
    }
    EXPECT_EQ(RunList(reader, WriteCardList(0x3e0000, {{0, 0}, {1, 0}, {4, 0}})), 0) << out;
    EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 1) << "at most one line says what was put back: " << out;
    EXPECT_TRUE(out.empty() || out.rfind("[save] ", 0) == 0) << out;
    const char mark = static_cast<char>(Guest_ReadU8(reader + mc::kImage + SaveSlot_Offset(0) + 1152));
    EXPECT_TRUE(mark == 'N' || (mark == 'P' && CardFile() == old_save)) << mark;
    McScreen_Dtor(reader, 1);
    screens_.pop_back();
  }
}

// A quit (window closed, Escape, SIGTERM) while the boot's or the save
// screen's command list writes a save waits for the list to end: the card
// never holds part of a save's files.
TEST_F(CardScreens, AQuitWhileASaveIsWrittenWaitsForTheWholeSave) {
  enum Quit { kWindowClosed, kEscape, kTerminated };
  for (const Quit quit : {kWindowClosed, kEscape, kTerminated}) {
    SCOPED_TRACE(quit);
    fs::remove_all(card_ / "BAVRKQ-99017");
    SetRunningGame(state_, 'Q', 0);
    calls_->Choose(0);
    WriteCardList(0x2da970, {{1, 0}});  // no save folder yet: asks to prepare the card
    const GuestAddr s = NewSaveScreen(0);
    ASSERT_TRUE(RunTo(SaveScreen_Update, s, 2));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (SDL_Init(SDL_INIT_EVENTS) != 0) _exit(5);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      bool asked = false;
      for (int frame = 0; frame < 400; ++frame) {
        // Once the save file is written and before the icon files are.
        if (!asked && Guest_ReadI32(s + mc::kMode) == 3 && Guest_ReadI32(s + mc::kStep) == 4) {
          asked = true;
          if (quit == kTerminated) {
            raise(SIGTERM);
          } else {
            SDL_Event e{};
            e.type = quit == kWindowClosed ? SDL_QUIT : SDL_KEYDOWN;
            e.key.keysym.sym = SDLK_ESCAPE;
            SDL_PushEvent(&e);
          }
        }
        Pad_ReadAll();
        SetPad0(0, kMcConfirm);
        calls_->Apply();
        SaveScreen_Update(s);
      }
      _exit(asked ? 3 : 4);  // never quit
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a clean exit";
    EXPECT_EQ(CardFile().size(), kSaveImageSize);
    EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/quill2.ico").size(), 1500u);
    EXPECT_EQ(ReadFile(card_ / "BAVRKQ-99017/icon.sys").size(), mc::kIconSysSize);
    McScreen_Dtor(s, 1);
    own_.pop_back();
  }
}

// Two processes saving the running game onto one card folder at once: the
// card ends with one whole save or the other, each told "written" only for
// a file that was whole on the card, and nothing left beside them.
TEST_F(CardScreens, TwoProcessesSavingAtOnceLeaveOneWholeSave) {
  PutSave({0});
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::vector<int> told = qmr::test::RunInProcessesAtOnce(2, [this](int w) {
      SetRunningGame(state_, w == 0 ? 'x' : 'y', 0);
      calls_->Choose(0);
      const GuestAddr s = NewSaveScreen(0);
      return RunUntilDone(SaveScreen_Update, s) == Phases{0, 1, 3, 4, 11, 5} ? 0 : 1;
    });
    EXPECT_EQ(told, (std::vector<int>{0, 0})) << "each told the save was written";
    const std::string now = CardFile();
    ASSERT_EQ(now.size(), kSaveImageSize);
    EXPECT_EQ(SaveFile_Classify(reinterpret_cast<const std::uint8_t*>(now.data()), now.size()), SaveFileKind::kHoldsGame);
    EXPECT_TRUE(now[SaveSlot_Offset(0) + 1152] == 'x' || now[SaveSlot_Offset(0) + 1152] == 'y');
    const GuestAddr reader = NewScreen();
    EXPECT_EQ(RunList(reader, WriteCardList(0x3e0000, {{0, 0}, {1, 0}, {4, 0}})), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(card_.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".BAVRKQ-99017.bak", "BAVRKQ-99017", "BAVRKQ-99017", "icon.sys",
                                               "quill2.ico"}));
  }
}

}  // namespace
