/*
 * Checks how SwordChoice_Pick turns a kind into a sword, using a table built as a synthetic
 * archive asset. Each row has a kind and four columns of (sword, percent) pairs. The column comes
 * from the hard flag and difficulty bytes of the game state, and a draw of Host_Rand() % 100 picks
 * the first pair whose running percent sum reaches it. Each test first clears the cached table and
 * the random state, so every test parses its own asset and sees the same draws.
 */
#include "game/chara/sword_choice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"

namespace {

using namespace qmr::test;

class SwordChoiceTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    SwordChoice_Forget();
    Host_ResetRand();
    // Pick reads the hard flag and difficulty from this block, found through the guest game state
    // word.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
  }
  void TearDown() override {
    SwordChoice_Forget();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }
  // archive_ is kept as an optional so a test can drop the asset and show that rows already parsed
  // stay.
  void Table(const std::string& asset) {
    ArchiveWriter w;
    w.Add("Us/chara/66.bin", asset);
    archive_.emplace();
    ASSERT_TRUE(archive_->Open(w));
    archive_->NameAsset(kSwordChoiceAsset, "chara/66.bin");
  }
  void Difficulty(std::uint8_t hard, std::int8_t difficulty) {
    // The difficulty byte holds the signed value's bit pattern, so -1 is stored as 255.
    Guest_WriteU8(state_ + 260, hard);
    Guest_WriteU8(state_ + 261, static_cast<std::uint8_t>(difficulty));
  }
  // The draw the next pick makes after seeding with `seed`.
  static std::int32_t DrawFor(std::uint32_t seed) {
    Host_SeedRand(seed);
    const std::int32_t r = Host_Rand() % 100;
    // Reseeding undoes the draw taken above, so the next pick sees the same value r.
    Host_SeedRand(seed);
    return r;
  }

  GuestAddr state_ = 0;
  std::optional<GameArchive> archive_;
};

// Column 0 of kind 3 is {(5, 60), (7, 40)}; the other columns name the column.
SwordChoiceRowSpec KindThree() {
  SwordChoiceRowSpec r{.kind = 3};
  r.columns[0] = {{5, 60}, {7, 40}};
  r.columns[1] = {{11, 100}};
  r.columns[2] = {{12, 100}};
  r.columns[3] = {{13, 100}};
  return r;
}

TEST_F(SwordChoiceTest, TheDrawChoosesThePairWhoseRunningSumReachesIt) {
  Table(SwordChoiceAsset({KindThree()}));
  bool seen[100] = {};
  for (std::uint32_t seed = 1; seed < 2000; ++seed) {
    SwordChoice_Reset();
    const std::int32_t r = DrawFor(seed);
    seen[r] = true;
    // The running sum is 60 after sword 5. So draw 60 reaches it and gives 5, while draw 61 passes
    // it and gives 7.
    EXPECT_EQ(SwordChoice_Pick(0, 3), r <= 60 ? 5 : 7) << "draw " << r;
  }
  // Both sides of the boundary must have come up among the seeds for the loop to prove the edge.
  EXPECT_TRUE(seen[60] && seen[61]);  // the edge itself was drawn
  EXPECT_EQ(SwordChoice_Pick(0, 4), -1);  // no row of that kind
}

TEST_F(SwordChoiceTest, TheColumnFollowsTheHardFlagAndTheDifficulty) {
  Table(SwordChoiceAsset({KindThree()}));
  struct Case {
    std::uint8_t hard;
    std::int8_t difficulty;
    std::int32_t sword;  // 5 or 7 for column 0
  };
  // A hard flag of 1 selects column 3 at any difficulty. Otherwise difficulties 1 to 3 select
  // columns 1 to 3, and -1 or 4 fall back to a draw in column 0.
  for (const Case& c : {Case{1, 0, 13}, Case{1, 2, 13}, Case{0, 1, 11}, Case{0, 2, 12}, Case{0, 3, 13},
                        Case{0, -1, 0}, Case{0, 4, 0}}) {
    Difficulty(c.hard, c.difficulty);
    const std::int32_t s = SwordChoice_Pick(0, 3);
    if (c.sword == 0)
      EXPECT_TRUE(s == 5 || s == 7) << int{c.difficulty};
    else
      EXPECT_EQ(s, c.sword) << int{c.hard} << " " << int{c.difficulty};
  }
}

TEST_F(SwordChoiceTest, ARowWithoutAChoiceHandsOnToTheNextRowOfTheKind) {
  SwordChoiceRowSpec short_row{.kind = 2};
  short_row.columns[0] = {{-1, 100}, {8, 0}};  // an empty pair's percent does not count
  SwordChoiceRowSpec full{.kind = 2};
  full.columns[0] = {{9, 100}};
  Table(SwordChoiceAsset({short_row, full}));
  for (std::uint32_t seed = 1; seed < 50; ++seed) {
    const std::int32_t r = DrawFor(seed);
    // The sum stays 0 through both pairs, so only draw 0 reaches it and gives 8. Any other draw
    // leaves the row without a choice, and the next row of kind 2 gives 9.
    EXPECT_EQ(SwordChoice_Pick(0, 2), r == 0 ? 8 : 9);
  }
  SwordChoice_Forget();
  Table(SwordChoiceAsset({short_row}));
  // The seed is chosen so the draw is not 0, leaving the lone short row with no choice.
  Host_SeedRand(DrawFor(1) == 0 ? 2 : 1);
  EXPECT_EQ(SwordChoice_Pick(0, 2), -1);
}

TEST_F(SwordChoiceTest, PastSixTypesInUseNothingNewIsChosen) {
  SwordChoiceRowSpec r{.kind = 1};
  r.columns[0] = {{40, 100}};
  Table(SwordChoiceAsset({r}));
  for (std::int32_t t = 20; t < 26; ++t) SwordChoice_AddInUse(0, t);
  SwordChoice_AddInUse(0, 20);  // already there
  ASSERT_EQ(SwordChoice_InUseCount(), 6u);
  // Six in use still draw, and the seventh is added.
  EXPECT_EQ(SwordChoice_Pick(0, 1), 40);
  EXPECT_EQ(SwordChoice_InUseCount(), 7u);
  Host_ResetRand();
  const std::int32_t before = Host_Rand();
  // Resetting again means the pick below consumes no draw exactly when the next value still equals
  // before.
  Host_ResetRand();
  // Seven in use: the first type when listed, without a draw.
  EXPECT_EQ(SwordChoice_Pick(0, 1), 40);
  EXPECT_EQ(Host_Rand(), before);
  SwordChoice_Reset();
  for (std::int32_t t = 20; t < 27; ++t) SwordChoice_AddInUse(0, t);
  EXPECT_EQ(SwordChoice_Pick(0, 1), 26);  // else the last one added
  EXPECT_EQ(SwordChoice_InUseCount(), 7u);
  // Picking a type in use does not add it again.
  SwordChoice_Reset();
  SwordChoice_AddInUse(0, 40);
  EXPECT_EQ(SwordChoice_Pick(0, 1), 40);
  EXPECT_EQ(SwordChoice_InUseCount(), 1u);
}

TEST_F(SwordChoiceTest, TheTableIsReadOnceAndOnlyWholeCountedRows) {
  SwordChoiceRowSpec a{.kind = 1}, b{.kind = 2}, c{.kind = 3};
  a.columns[0] = {{1, 100}};
  b.columns[0] = {{2, 100}};
  c.columns[0] = {{3, 100}};
  std::string asset = SwordChoiceAsset({a, b, c}, 2);  // the count stops at two rows
  Table(asset);
  EXPECT_EQ(SwordChoice_Pick(0, 1), 1);
  EXPECT_EQ(SwordChoice_Pick(0, 2), 2);
  EXPECT_EQ(SwordChoice_Pick(0, 3), -1);
  archive_.reset();  // read once: the rows stay
  EXPECT_EQ(SwordChoice_Pick(0, 2), 2);

  // A 4-byte count is followed by 324-byte rows. Cutting one byte from the second row leaves only
  // the first row whole.
  SwordChoice_ParseTable(reinterpret_cast<const std::uint8_t*>(asset.data()), 4 + 324 + 323);  // cut row
  EXPECT_EQ(SwordChoice_Pick(0, 1), 1);
  EXPECT_EQ(SwordChoice_Pick(0, 2), -1);
  // Three bytes cannot hold the count, so no rows are kept.
  SwordChoice_ParseTable(reinterpret_cast<const std::uint8_t*>(asset.data()), 3);
  EXPECT_EQ(SwordChoice_Pick(0, 1), -1);

  SwordChoice_Forget();  // a missing asset leaves no rows and is not retried
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(ArchiveWriter{}.Add("Us/other.bin", "x")));
  EXPECT_EQ(SwordChoice_Pick(0, 1), -1);
  // The asset becoming available afterwards does not help, because the failed read is not
  // repeated.
  Table(asset);
  EXPECT_EQ(SwordChoice_Pick(0, 1), -1);
}

TEST_F(SwordChoiceTest, TheTraceNamesKindColumnSwordAndTypesInUse) {
  SwordChoiceRowSpec r{.kind = 6};
  r.columns[2] = {{14, 100}};
  Table(SwordChoiceAsset({r}));
  Difficulty(0, 2);
  SwordChoice_AddInUse(0, 3);
  ScopedEnv env;
  env.Set("QMR_TRACE_SWORDS", "1");
  CaptureOutput out;
  EXPECT_EQ(SwordChoice_Pick(0, 6), 14);
  std::fflush(stdout);
  // The trace line is printed only while QMR_TRACE_SWORDS is set, and it counts the types in use
  // before the pick.
  EXPECT_EQ(out.out(), "[swords] kind 6, difficulty 2: sword 14 (1 types in use)\n");
}

}  // namespace
