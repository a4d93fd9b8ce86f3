/*
 * Loads a host save file, named by QMR_SAVE, over the guest game state, and checks the
 * QMR_GIVE_ITEMS item grant. The fixture fills the state with a byte pattern so that any write
 * shows, and points the game-state word at it. SaveFile builds the magic "QMRS" followed by a
 * record whose day, period and area bytes show up in the load message.
 */
#include "game/save/host_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

class HostSave : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    // The pattern i*13 makes almost every byte differ from its neighbours, so a partial copy is
    // visible.
    for (std::uint32_t i = 0; i < kGameStateSize; ++i) Guest_WriteU8(state_ + i, static_cast<std::uint8_t>(i * 13));
    env_.Unset("QMR_NEW_GAME").Unset("QMR_GIVE_ITEMS").Set("QMR_SAVE", (dir_ / "game.sav").string());
  }
  std::vector<std::uint8_t> State() const {
    const auto* p = static_cast<const std::uint8_t*>(Guest_Ptr(state_));
    return {p, p + kGameStateSize};
  }
  // "QMRS" and a record of `size` bytes: day 0, period 3, area 7.
  std::string SaveFile(std::size_t size) const {
    std::string record(size, '\x05');
    // Only records longer than 259 bytes get these fields; the day byte 0 is printed as day 1.
    if (size > 259) {
      record[256] = 0;
      record[257] = 3;
      record[259] = 7;
    }
    return "QMRS" + record;
  }

  TempDir dir_;
  ScopedEnv env_;
  GuestAddr state_ = 0;
};

TEST_F(HostSave, AWholeFileLoadsOverTheRunningGame) {
  // A 0x7000-byte record loads whole; bytes past it are ignored.
  dir_.Write("game.sav", SaveFile(0x7000) + "ignored tail");
  CaptureOutput out;
  EXPECT_EQ(Save_Load(), 1);
  EXPECT_EQ(out.out(), "[save] loaded " + (dir_ / "game.sav").string() + " (day 1, period 3, area 7)\n");
  const std::string want = SaveFile(0x7000).substr(4);
  EXPECT_EQ(0, std::memcmp(Guest_Ptr(state_), want.data(), want.size()));
}

TEST_F(HostSave, ShortOrForeignFilesChangeNothing) {
  // Three cases: a record one byte short, a file too short to hold the magic, and a wrong magic.
  for (const std::string& bytes : {SaveFile(0x6fff), std::string("QMR"), "QMRT" + SaveFile(0x7000).substr(4)}) {
    dir_.Write("game.sav", bytes);
    const auto before = State();
    CaptureOutput out;
    EXPECT_EQ(Save_Load(), 0);
    EXPECT_EQ(out.out(), "[save] " + (dir_ / "game.sav").string() + " is not a save file of this build\n");
    EXPECT_EQ(State(), before);
  }
}

TEST_F(HostSave, MissingNewGameAndNonFiles) {
  dir_.Write("game.sav", SaveFile(0x7000));
  const auto before = State();
  {
    ScopedEnv new_game;
    // QMR_NEW_GAME, even when set to an empty value, skips the load without a message.
    new_game.Set("QMR_NEW_GAME", "");
    CaptureOutput out;
    EXPECT_EQ(Save_Load(), 0);
    EXPECT_EQ(out.out(), "");
  }
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // A missing path, a folder or a FIFO each loads nothing and prints nothing.
  for (const std::string& path : {(dir_ / "missing").string(), dir_.str(), (dir_ / "fifo").string()}) {
    env_.Set("QMR_SAVE", path);
    CaptureOutput out;
    EXPECT_EQ(Save_Load(), 0) << path;  // a FIFO is never waited on
    EXPECT_EQ(out.out(), "");
  }
  EXPECT_EQ(State(), before);
}

TEST_F(HostSave, AnEmptyQmrSaveMeansTheDefaultName) {
  TempDir cwd;
  cwd.Write("qmr.sav", SaveFile(0x7000));
  // An empty QMR_SAVE falls back to qmr.sav in the current folder, printed as the bare name.
  env_.Set("QMR_SAVE", "");
  CaptureOutput out;
  {
    const qmr::test::ScopedCurrentDir in(cwd.path());
    EXPECT_EQ(Save_Load(), 1);
  }
  EXPECT_EQ(out.out(), "[save] loaded qmr.sav (day 1, period 3, area 7)\n");
}

TEST_F(HostSave, GivenItemsAreHeldToTheGamesRange) {
  // With QMR_GIVE_ITEMS unset, nothing is given.
  EXPECT_EQ(Save_GiveItems(), 0);
  struct Case {
    const char* value;
    std::int32_t count;
  };
  // Counts are clamped to 0..99: "300" and the overflowing value give 99, "-3" and "x" give 0, and
  // leading spaces and trailing junk are skipped.
  for (Case c : {Case{"5", 5}, Case{"300", 99}, Case{"-3", 0}, Case{"  42abc", 42}, Case{"x", 0},
                 Case{"99999999999999999999", 99}}) {
    SCOPED_TRACE(c.value);
    env_.Set("QMR_GIVE_ITEMS", c.value);
    const auto before = State();
    EXPECT_EQ(Save_GiveItems(), c.count);
    auto want = before;
    // 21 item bytes from offset 27840 take the count, and the 21 bytes from 27861 are set to 1.
    for (int i = 0; i < 21; ++i) {
      want[27840 + i] = static_cast<std::uint8_t>(c.count);
      want[27861 + i] = 1;
    }
    EXPECT_EQ(State(), want);
  }
}

}  // namespace
