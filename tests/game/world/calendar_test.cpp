/*
 * These tests drive the calendar record from Calendar_Get through period, day, rest, overtime,
 * freeze, sync and deadline changes. Each test checks the fields it reads in the game state that
 * kGuestGameStateWord points to. The fixture writes the image's period band table and identity
 * matrix, zeroes a fresh game state, and links a tick counter to the player's status at offset
 * 208. Only then does it fetch the record, because the calendar reads all of these. In the game
 * state, day, period and band are the bytes at 256–258, the rest counter and its maximum are at
 * 264/266, and the clock is the i16 at 268. TearDown frees the record so each test starts with a
 * new one.
 */
#include "game/world/calendar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/world/actor_table.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace calendar;

// The band of each period as the image gives it; distinct so that a wrong
// index shows.
constexpr std::int32_t kBands[5] = {10, 11, 12, 13, 14};

// This is kept at file scope and cleared in TearDown so that no test sees the previous test's
// status address.
GuestAddr g_status = 0;

class CalendarTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    for (GuestAddr p = 0; p < 5; ++p) Guest_WriteI32(kGuestPeriodBandTable + 4 * p, kBands[p]);
    for (GuestAddr k = 0; k < 16; ++k) Guest_WriteF32(kGuestIdentityMatrix + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    s_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    // The game state is zeroed so that every field a test does not set reads 0. Without this,
    // results would depend on heap leftovers.
    std::memset(Guest_Ptr(s_), 0, kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, s_);
    // The player's record: id 0 in the actor table.
    g_status = CharaStatus_Get(ActorTable_Get(), 0);
    // The tick counter is a separate allocation reached through the status word at 208.
    // ThePeriodIsOverAt900 clears that word to test the case with no counter.
    ticks_ = Guest_Addr(Guest_Alloc(4));
    Guest_WriteI32(ticks_, 0);
    Guest_WriteU32(g_status + 208, ticks_);
    c_ = Calendar_Get();
    // SetUp stops here if the record cannot be made, since every test uses c_.
    ASSERT_NE(c_, 0u);
  }
  void TearDown() override {
    // Freeing here makes the next test's Calendar_Get build a new zeroed record rather than return
    // this one.
    Calendar_Free();
    g_status = 0;
    GuestMemoryTest::TearDown();
  }
  void SetDay(std::int32_t day, std::int32_t period) {
    Guest_WriteU8(s_ + 256, static_cast<std::uint8_t>(day));
    Guest_WriteU8(s_ + 257, static_cast<std::uint8_t>(period));
  }
  // These readers sign-extend the bytes, so a byte written from a negative day or period reads
  // back as negative.
  std::int32_t Day() const { return static_cast<std::int8_t>(Guest_ReadU8(s_ + 256)); }
  std::int32_t Period() const { return static_cast<std::int8_t>(Guest_ReadU8(s_ + 257)); }
  std::int32_t Band() const { return static_cast<std::int8_t>(Guest_ReadU8(s_ + 258)); }
  std::int16_t Clock() const { return Guest_ReadI16(s_ + 268); }
  void SetClock(std::int32_t v) { Guest_WriteI16(s_ + 268, static_cast<std::int16_t>(v)); }
  std::int32_t Ticks() const { return Guest_ReadI32(ticks_); }
  void SetTicks(std::int32_t v) { Guest_WriteI32(ticks_, v); }
  // Flag n is one byte at 1856 + n. The step table checks flag 255.
  std::uint8_t Flag(std::uint32_t n) const { return Guest_ReadU8(s_ + 1856 + n); }

  GuestAddr s_ = 0, c_ = 0, ticks_ = 0;
};

enum class Op { Pass, Advance, AdvanceQuiet, AdvancePeriods, NextDay };

// In each step, rest is the counter at 264, pending goes into kPendingPeriods, and n is the count
// for AdvancePeriods. want_result is the returned value, which stays 0 for NextDay because that
// call returns nothing.
struct Step {
  const char* what;
  std::int32_t day, period, rest, pending, n;
  Op op;
  std::int32_t want_day, want_period, want_result;
};

TEST_F(CalendarTest, PeriodsAndDaysMoveOnAsEachOperationSays) {
  // The expected values trace a day of five periods. For example, 10 pending from day 1 period 0
  // is exactly two days and ends at 3/0, while 9 pending ends at 2/4. Every move onto day 5 lands
  // on period 4, and day 9 never advances. The results seen are 1 when only the period moves and
  // 17 when period 4 rolls over (even on day 9). A result of 49 comes when a rest counter of 1
  // spends the day.
  const Step steps[] = {
      {"a period passes", 2, 1, 5, 0, 0, Op::Pass, 2, 2, 1},
      {"period 4 goes to period 0 of the next day", 2, 4, 5, 0, 0, Op::Pass, 3, 0, 17},
      {"day 4 goes to day 5 at period 4", 4, 4, 5, 0, 0, Op::Pass, 5, 4, 17},
      {"rest counter 1 spends a whole day", 2, 3, 1, 0, 0, Op::Pass, 3, 3, 49},
      {"a spent day from day 4 lands on period 4", 4, 1, 0, 0, 0, Op::Pass, 5, 4, 49},
      {"the last day stays", 9, 4, 5, 0, 0, Op::Pass, 9, 0, 17},
      {"a loaded period outside 0..4 reads as 4", 2, 7, 5, 0, 0, Op::Pass, 3, 0, 17},
      {"a loaded negative period reads as 0", 2, -3, 5, 0, 0, Op::Pass, 2, 1, 1},
      {"rest three periods", 2, 1, 5, 0, 3, Op::AdvancePeriods, 2, 4, 1},
      {"rest past the day's end", 2, 3, 5, 0, 3, Op::AdvancePeriods, 3, 1, 17},
      {"rest of 6 moves nothing", 2, 3, 5, 0, 6, Op::AdvancePeriods, 2, 3, 1},
      {"rest of 0 moves nothing", 2, 3, 5, 0, 0, Op::AdvancePeriods, 2, 3, 1},
      {"next day keeps the period", 2, 3, 5, 0, 0, Op::NextDay, 3, 3, 0},
      {"next day from day 4 lands on period 4", 4, 0, 5, 0, 0, Op::NextDay, 5, 4, 0},
      {"next day on the last day stays", 9, 2, 5, 0, 0, Op::NextDay, 9, 2, 0},
      {"two pending periods", 1, 1, 5, 2, 0, Op::Advance, 1, 3, 1},
      {"10 pending from period 0 end two days later", 1, 0, 5, 10, 0, Op::Advance, 3, 0, 17},
      {"9 pending from period 0", 1, 0, 5, 9, 0, Op::Advance, 2, 4, 17},
      {"pending periods reaching day 5 end on period 4", 4, 3, 5, 2, 0, Op::Advance, 5, 4, 17},
      {"many pending periods stop at the last day", 8, 0, 5, 40, 0, Op::Advance, 9, 0, 17},
      {"nothing pending", 2, 1, 5, 0, 0, Op::Advance, 2, 1, 0},
      {"a negative pending count is nothing", 2, 1, 5, -3, 0, Op::Advance, 2, 1, 0},
  };
  for (const Step& t : steps) {
    SCOPED_TRACE(t.what);
    SetDay(t.day, t.period);
    // The value 99 is not in kBands, so an unchanged band can be told from a rewritten one.
    Guest_WriteU8(s_ + 258, 99);
    // Each step rewrites every input, including the maximum 8, flag 255, clock 400 and ticks 30.
    // Nothing carries over from the step before, and any untouched value stays recognisable.
    Guest_WriteI16(s_ + 264, static_cast<std::int16_t>(t.rest));
    Guest_WriteI16(s_ + 266, 8);
    Guest_WriteI32(c_ + kPendingPeriods, t.pending);
    Guest_WriteU8(s_ + 1856 + 255, 0);
    SetClock(400);
    SetTicks(30);
    std::int32_t result = 0;
    switch (t.op) {
      case Op::Pass: result = Calendar_PassPeriod(c_); break;
      case Op::Advance: result = Calendar_Advance(c_, 0); break;
      case Op::AdvanceQuiet: result = Calendar_Advance(c_, 1); break;
      case Op::AdvancePeriods: result = Calendar_AdvancePeriods(c_, t.n); break;
      case Op::NextDay: Calendar_NextDay(c_); break;
    }
    EXPECT_EQ(Day(), t.want_day);
    EXPECT_EQ(Period(), t.want_period);
    EXPECT_EQ(result, t.want_result);
    // Every operation drains the pending count, even a negative one or one with nothing to do.
    EXPECT_EQ(Guest_ReadI32(c_ + kPendingPeriods), 0);
    // NextDay counts as moved although its result stays 0. Moving is what resets the band, clock
    // and ticks.
    const bool moved = t.want_result != 0 || t.op == Op::NextDay;
    if (moved) {
      // The band comes from the table entry of the resulting period, not the starting one.
      EXPECT_EQ(Band(), kBands[t.want_period]);
      EXPECT_EQ(Clock(), 0);
      EXPECT_EQ(Ticks(), 0);
    } else {
      EXPECT_EQ(Band(), 99);
      EXPECT_EQ(Clock(), 400);
      EXPECT_EQ(Ticks(), 30);
    }
    // Every case on the last day runs past it.
    EXPECT_EQ(Flag(255), t.day == 9 ? 1 : 0);
  }
}

TEST_F(CalendarTest, ASpentDayAsksForARefillThatTheSyncGives) {
  SetDay(2, 2);
  Guest_WriteI16(s_ + 264, 1);
  Guest_WriteI16(s_ + 266, 6);
  // The rest counter of 1 runs out, so the pass spends a whole day: 2/2 becomes 3/2.
  EXPECT_EQ(Calendar_PassPeriod(c_), 49);
  EXPECT_EQ(Guest_ReadI16(s_ + 264), 0);
  EXPECT_EQ(Guest_ReadI32(c_ + kRefill), 1);
  EXPECT_EQ(Guest_ReadI16(s_ + 2148), 1);
  EXPECT_EQ(Guest_ReadI16(s_ + 2128), 25);
  // The sync gives the refill: the rest counter becomes the maximum 6, and the request word goes
  // back to 0.
  Calendar_SyncState(c_);
  EXPECT_EQ(Guest_ReadI16(s_ + 264), 6);
  EXPECT_EQ(Guest_ReadI32(c_ + kRefill), 0);

  // A negative maximum is taken as it is; a plain pass caps at the maximum.
  Guest_WriteI16(s_ + 264, 1);
  Guest_WriteI16(s_ + 266, -2);
  Calendar_PassPeriod(c_);
  EXPECT_EQ(Guest_ReadI16(s_ + 264), -2);
  // A rest of 9 above a maximum of 4 is cut to 4 by a plain pass, without spending a day.
  Guest_WriteI16(s_ + 264, 9);
  Guest_WriteI16(s_ + 266, 4);
  EXPECT_EQ(Calendar_PassPeriod(c_) & 32, 0);
  EXPECT_EQ(Guest_ReadI16(s_ + 264), 4);
}

TEST_F(CalendarTest, RestingHealsTheStoredAndThePlayersHealth) {
  SetDay(2, 0);
  // The stored health and its maximum are the i16s at 270/272. The player status keeps its own
  // pair at 64/66, and a rest fills both to their maximums.
  Guest_WriteI16(s_ + 270, 1000);
  Guest_WriteI16(s_ + 272, 1500);
  Guest_WriteI16(s_ + 264, 1);
  Guest_WriteI16(s_ + 266, 5);
  Guest_WriteI16(g_status + 64, 1000);
  Guest_WriteI16(g_status + 66, 1200);
  EXPECT_EQ(Calendar_AdvancePeriods(c_, 3), 1);
  EXPECT_EQ(Guest_ReadI16(s_ + 270), 1500);
  EXPECT_EQ(Guest_ReadI16(g_status + 64), 1200);
  EXPECT_EQ(Guest_ReadI16(s_ + 264), 5);  // 1 + 6 capped at the maximum
  EXPECT_EQ(Guest_ReadI16(s_ + 2148), 1);
  // Three periods at 5 each give 15. Nothing was above its maximum, so 2132 stays 0.
  EXPECT_EQ(Guest_ReadI16(s_ + 2128), 15);
  EXPECT_EQ(Guest_ReadI16(s_ + 2132), 0);

  // Stored health above its maximum comes down and counts as lost.
  Guest_WriteI16(s_ + 270, 1800);
  Calendar_AdvancePeriods(c_, 6);
  EXPECT_EQ(Guest_ReadI16(s_ + 270), 1500);
  // The loss counted is 1800 - 1500 = 300.
  EXPECT_EQ(Guest_ReadI16(s_ + 2132), 300);

  Guest_WriteI16(s_ + 270, 100);
  Guest_WriteI16(g_status + 64, 5);
  // NextDay heals both in the same way and also asks for a rest refill.
  Calendar_NextDay(c_);
  EXPECT_EQ(Guest_ReadI16(s_ + 270), 1500);
  EXPECT_EQ(Guest_ReadI16(g_status + 64), 1200);
  EXPECT_EQ(Guest_ReadI32(c_ + kRefill), 1);
}

TEST_F(CalendarTest, PeriodMarksAndPerishablesGoWithEveryChangeButADoor) {
  // This lambda sets the word at 284, five marks in the bytes at 1728 + n, and four bytes at
  // 344–347.
  auto dirty = [this] {
    Guest_WriteI32(s_ + 284, 0x40001);
    for (std::uint32_t n : {46u, 50u, 33u, 92u, 45u}) Guest_WriteU8(s_ + 1728 + n, 1);
    Guest_WriteU8(s_ + 344, 5);
    Guest_WriteU8(s_ + 345, 23);
    Guest_WriteU8(s_ + 346, 29);
    Guest_WriteU8(s_ + 347, 30);
  };
  auto clean = [this] {
    return Guest_ReadI32(s_ + 284) == 0 && Guest_ReadU8(s_ + 1728 + 46) == 0 && Guest_ReadU8(s_ + 1728 + 92) == 0 &&
           Guest_ReadU8(s_ + 1728 + 33) == 0 && Guest_ReadU8(s_ + 345) == 0 && Guest_ReadU8(s_ + 346) == 0;
  };
  SetDay(2, 0);
  dirty();
  // A plain pass alone leaves these fields set. Only the explicit reset clears them here.
  Calendar_PassPeriod(c_);
  EXPECT_FALSE(clean());
  Calendar_ResetPeriodMarks(c_);
  EXPECT_TRUE(clean());
  EXPECT_EQ(Guest_ReadU8(s_ + 1728 + 45), 1);  // not a period mark
  std::vector<std::uint8_t> left;
  for (GuestAddr k = 0; k < 4; ++k)
    if (const std::uint8_t v = Guest_ReadU8(s_ + 344 + k)) left.push_back(v);
  // Of the four bytes 5, 23, 29 and 30, the reset clears 23 and 29 and keeps the others in their
  // order.
  EXPECT_EQ(left, (std::vector<std::uint8_t>{5, 30}));

  // AdvancePeriods, NextDay and Advance each clear the same fields without a separate reset call.
  dirty();
  Calendar_AdvancePeriods(c_, 1);
  EXPECT_TRUE(clean());
  dirty();
  Calendar_NextDay(c_);
  EXPECT_TRUE(clean());
  dirty();
  Guest_WriteI32(c_ + kPendingPeriods, 1);
  // Row 3's first entry is disturbed so that restoring the identity matrix shows in the
  // comparison.
  Guest_WriteF32(s_ + game_state::kMatrix + 48, 7.0f);
  Calendar_Advance(c_, 0);
  EXPECT_TRUE(clean());
  // The stored player matrix is put back to the default.
  EXPECT_EQ(std::memcmp(Guest_Ptr(s_ + game_state::kMatrix), Guest_Ptr(kGuestIdentityMatrix), 64), 0);
}

TEST_F(CalendarTest, AnAdvanceCountsAsARestUnlessFlagged) {
  SetDay(2, 0);
  Guest_WriteI32(c_ + kPendingPeriods, 2);
  // kMark is set before the advance to show that the advance keeps it.
  Guest_WriteI32(c_ + kMark, 1);
  Calendar_Advance(c_, 0);
  EXPECT_EQ(Guest_ReadI16(s_ + 2148), 1);
  // Two pending periods at 5 each give 10.
  EXPECT_EQ(Guest_ReadI16(s_ + 2128), 10);
  EXPECT_EQ(Guest_ReadI32(c_ + kMark), 1);  // the advance leaves overtime alone
  Guest_WriteI32(c_ + kPendingPeriods, 2);
  // With the quiet flag the rest figures stay at 1 and 10, but the two periods still move: 2
  // becomes 4.
  Calendar_Advance(c_, 1);
  EXPECT_EQ(Guest_ReadI16(s_ + 2148), 1);
  EXPECT_EQ(Guest_ReadI16(s_ + 2128), 10);
  EXPECT_EQ(Period(), 4);
}

TEST_F(CalendarTest, ThePeriodIsOverAt900) {
  struct Case {
    std::int32_t clock, ticks, over;
  };
  // The period is over when clock plus ticks reaches 900: 850 + 49 = 899 is not over, 850 + 50 is.
  // The tick value 0x10000 alone passes 900, so the sum is not limited to the clock's 16 bits.
  for (const Case& t : {Case{899, 0, 0}, Case{900, 0, 1}, Case{850, 49, 0}, Case{850, 50, 1}, Case{0, 0x10000, 1}}) {
    SCOPED_TRACE(t.clock + t.ticks);
    SetClock(t.clock);
    SetTicks(t.ticks);
    EXPECT_EQ(Calendar_PeriodOver(c_), t.over);
    EXPECT_EQ(Calendar_UpdateOvertime(c_), t.over);
  }
  // Without a tick counter nothing is pending.
  Guest_WriteU32(g_status + 208, 0);
  SetClock(899);
  EXPECT_EQ(Calendar_PeriodOver(c_), 0);
  SetClock(300);
  // Ending the period puts the clock at exactly 900.
  Calendar_EndPeriod(c_);
  EXPECT_EQ(Clock(), 900);
  EXPECT_EQ(Calendar_PeriodOver(c_), 1);
}

TEST_F(CalendarTest, OvertimeHoldsTheClockAtTheMark) {
  struct Case {
    std::uint8_t difficulty;
    std::int32_t below, mark, hold;
  };
  // Difficulty (the byte at 261) picks the mark and the hold: 500 and 405 at difficulty 0, 630 and
  // 270 at difficulty 2. A clock below the mark comes back unchanged and sets no mark.
  for (const Case& t : {Case{0, 494, 500, 405}, Case{2, 629, 630, 270}}) {
    SCOPED_TRACE(t.difficulty);
    Guest_WriteU8(s_ + 261, t.difficulty);
    SetClock(t.below);
    EXPECT_EQ(Calendar_CheckOvertime(c_), t.below);
    EXPECT_EQ(Guest_ReadI32(c_ + kMark), 0);
    // The clock 5 below the mark plus 5 ticks reaches the mark exactly. The check then returns the
    // mark and records it as the marked clock.
    SetClock(t.mark - 5);
    SetTicks(5);
    EXPECT_EQ(Calendar_CheckOvertime(c_), t.mark);
    EXPECT_EQ(Guest_ReadI32(c_ + kMarkedClock), t.mark);
    EXPECT_EQ(Calendar_CheckOvertime(c_), 1);  // marked already
    // The ticks pile up while the clock stands still, until they reach the
    // marked clock and the hold.
    const std::int32_t need = t.mark + t.hold;
    std::int32_t gathered = 0;
    while (gathered + 10 < need) {
      SetTicks(10);
      gathered += 10;
      EXPECT_EQ(Calendar_UpdateOvertime(c_), 0);
      EXPECT_EQ(Clock(), t.mark);
      EXPECT_EQ(Ticks(), 0);
    }
    EXPECT_EQ(Guest_ReadI32(c_ + kOvertimeTicks), gathered);
    SetTicks(need - gathered - 1);
    Calendar_UpdateOvertime(c_);
    EXPECT_EQ(Guest_ReadI32(c_ + kMark), 1);
    SetTicks(1);
    EXPECT_EQ(Calendar_UpdateOvertime(c_), 0);
    EXPECT_EQ(Guest_ReadI32(c_ + kMark), 0);
    EXPECT_EQ(Guest_ReadI32(c_ + kOvertimeTicks), 0);
    EXPECT_EQ(Clock(), t.mark);
  }
  // Event kind 4 ends the hold at once; a period change clears the mark.
  SetClock(600);
  Guest_WriteU8(s_ + 261, 0);
  Calendar_CheckOvertime(c_);
  Guest_WriteI16(s_ + 286, 4);
  Calendar_UpdateOvertime(c_);
  EXPECT_EQ(Guest_ReadI32(c_ + kMark), 0);
  Guest_WriteI32(c_ + kMark, 1);
  // A pass with kMark set by hand shows that a period change clears it.
  Calendar_PassPeriod(c_);
  EXPECT_EQ(Guest_ReadI32(c_ + kMark), 0);
}

TEST_F(CalendarTest, FreezingFoldsThePendingTicksAndStopsTheOvertime) {
  SetClock(880);
  // The low half 0x14 is 20, so freezing folds 880 + 20 into a clock of 900.
  SetTicks(0x10014);  // only the low half reaches the clock
  Calendar_SetFrozen(c_, 1);
  EXPECT_EQ(Clock(), 900);
  EXPECT_EQ(Ticks(), 0);
  // The clock is at 900, yet a frozen calendar reports no overtime.
  EXPECT_EQ(Calendar_UpdateOvertime(c_), 0);
  SetTicks(7);
  Calendar_SetFrozen(c_, 1);  // already frozen: nothing
  EXPECT_EQ(Ticks(), 7);
  // Unfreezing drops the 7 pending ticks rather than adding them to the clock.
  Calendar_SetFrozen(c_, 0);
  EXPECT_EQ(Ticks(), 0);
  EXPECT_EQ(Clock(), 900);
  EXPECT_EQ(Calendar_UpdateOvertime(c_), 1);
  Calendar_SetFrozen(c_, 1);
  // The sync clears the frozen flag.
  Calendar_SyncState(c_);
  EXPECT_EQ(Guest_ReadI32(c_ + kFrozen), 0);
}

TEST_F(CalendarTest, SyncFoldsThePlayerIntoTheGameState) {
  SetDay(3, 6);  // a period outside 0..4 from a save
  SetClock(100);
  SetTicks(40);
  Guest_WriteI16(s_ + 270, 900);
  Guest_WriteI16(g_status + 64, 700);
  Guest_WriteI16(g_status + 66, 2600);
  Guest_WriteU8(s_ + 1775, 9);
  Guest_WriteU8(s_ + 1776, 4);
  Guest_WriteU32(g_status + 160, 0);  // the name's characters
  Calendar_SyncState(c_);
  // No name: the player is not folded in.
  EXPECT_EQ(Clock(), 100);
  EXPECT_EQ(Guest_ReadI16(s_ + 270), 900);
  // These values match the byte at 1776 (4) and the byte at 1775 minus it (9 - 4 = 5). In the
  // second sync, 9 - 12 gives 0 at 2122.
  EXPECT_EQ(Guest_ReadI16(s_ + 2120), 4);
  EXPECT_EQ(Guest_ReadI16(s_ + 2122), 5);
  // The saved period 6 is treated as 4 for the band.
  EXPECT_EQ(Band(), kBands[4]);

  Guest_WriteU32(g_status + 160, 0x1234);
  Guest_WriteU8(s_ + 1776, 12);
  Guest_WriteI16(s_ + 286, 4);
  Guest_WriteI32(c_ + kMark, 1);
  Calendar_SyncState(c_);
  // The pending 40 ticks are folded into the clock: 100 + 40 = 140.
  EXPECT_EQ(Clock(), 140);
  EXPECT_EQ(Ticks(), 0);
  // The player's health maximum of 2600 arrives as 2000, and health 700 replaces 900, counting 200
  // as lost. Event kind 4 at 286 clears kMark, and the word at 284 is cleared too.
  EXPECT_EQ(Guest_ReadI16(s_ + 272), 2000);
  EXPECT_EQ(Guest_ReadI16(s_ + 270), 700);
  EXPECT_EQ(Guest_ReadI16(s_ + 2132), 200);
  EXPECT_EQ(Guest_ReadI16(s_ + 2122), 0);
  EXPECT_EQ(Guest_ReadI32(c_ + kMark), 0);
  EXPECT_EQ(Guest_ReadI32(s_ + 284), 0);
}

TEST_F(CalendarTest, DeadlinesCountFromOne) {
  // Request 1: deadline day 3, period 2, value 7.
  struct Case {
    std::int32_t day, period;
    bool expired;
  };
  // A deadline of day 3 period 2 expires from day 2 period 1 on, which is one less in each field.
  // Day 2 period 0 and day 1 period 4 are still open.
  for (const Case& t : {Case{1, 4, false}, Case{2, 0, false}, Case{2, 1, true}, Case{3, 0, true}}) {
    SCOPED_TRACE(t.day * 10 + t.period);
    Guest_WriteU8(s_ + 2045, 1);
    Guest_WriteU8(s_ + 2081, 3);
    Guest_WriteU8(s_ + 2082, 2);
    Guest_WriteU8(s_ + 2083, 7);
    Guest_WriteU8(s_ + 2084, 0);
    SetDay(t.day, t.period);
    Calendar_ExpireRequests();
    // On expiry the state becomes 99, the value 7 moves from 2083 to 2084, and the deadline day is
    // cleared.
    EXPECT_EQ(Guest_ReadU8(s_ + 2045), t.expired ? 99 : 1);
    EXPECT_EQ(Guest_ReadU8(s_ + 2084), t.expired ? 7 : 0);
    EXPECT_EQ(Guest_ReadU8(s_ + 2083), t.expired ? 0 : 7);
    EXPECT_EQ(Guest_ReadU8(s_ + 2081), t.expired ? 0 : 3);
  }
  // A closed request and an empty one stay as they are; an expired selected
  // request takes its record with it.
  Guest_WriteU8(s_ + 2044, 99);
  Guest_WriteU8(s_ + 2077, 5);
  Guest_WriteU8(s_ + 2046, 0);
  Guest_WriteU8(s_ + 2087, 0);
  Guest_WriteU8(s_ + 2047, 1);
  Guest_WriteU8(s_ + 2093, 1);
  Guest_WriteU8(s_ + 2094, 1);
  Guest_WriteU8(s_ + 2095, 3);
  Guest_WriteU8(s_ + 2110, 4);
  Guest_WriteU8(s_ + 1500, 8);
  SetDay(1, 0);
  Guest_WriteI32(c_ + kPendingPeriods, 1);
  // The advance runs the same expiry as Calendar_ExpireRequests.
  Calendar_Advance(c_, 0);
  EXPECT_EQ(Guest_ReadU8(s_ + 2077), 5);
  EXPECT_EQ(Guest_ReadU8(s_ + 2046), 0);
  EXPECT_EQ(Guest_ReadU8(s_ + 2047), 99);
  EXPECT_EQ(Guest_ReadU8(s_ + 2110), 0);
  EXPECT_EQ(Guest_ReadU8(s_ + 1500), 0);
}

TEST_F(CalendarTest, WithoutARecordNothingHappens) {
  SetDay(2, 4);
  SetClock(900);
  SetTicks(5);
  Guest_WriteI16(s_ + 264, 3);
  // The whole game state is snapshotted, so any write by a call given a null record shows in the
  // comparison.
  const auto* bytes = static_cast<const std::uint8_t*>(Guest_Ptr(s_));
  const std::vector<std::uint8_t> before(bytes, bytes + kGameStateSize);
  EXPECT_EQ(Calendar_PassPeriod(0), 0);
  EXPECT_EQ(Calendar_AdvancePeriods(0, 2), 0);
  EXPECT_EQ(Calendar_Advance(0, 0), 0);
  EXPECT_EQ(Calendar_PeriodOver(0), 0);
  EXPECT_EQ(Calendar_CheckOvertime(0), 0);
  EXPECT_EQ(Calendar_UpdateOvertime(0), 0);
  Calendar_NextDay(0);
  Calendar_SyncState(0);
  Calendar_ResetPeriodMarks(0);
  Calendar_SetFrozen(0, 1);
  Calendar_EndPeriod(0);
  EXPECT_EQ(std::memcmp(before.data(), Guest_Ptr(s_), kGameStateSize), 0);
  // The tick counter lies outside the game state, so it is checked on its own.
  EXPECT_EQ(Ticks(), 5);
}

TEST_F(CalendarTest, TheRecordIsMadeOnceAndFreed) {
  EXPECT_EQ(Calendar_Get(), c_);
  // The record's address is kept in the word at kGuestCalendarWord, and Free sets that word back
  // to 0.
  EXPECT_EQ(Guest_ReadU32(kGuestCalendarWord), c_);
  Calendar_Free();
  EXPECT_EQ(Guest_ReadU32(kGuestCalendarWord), 0u);
  // With the heap exhausted, Get returns 0 and leaves the word at 0 rather than storing a failed
  // record.
  const std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap(kSize);
  EXPECT_EQ(Calendar_Get(), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestCalendarWord), 0u);
  qmr::test::ReleaseGuestHeap(taken);
  const GuestAddr again = Calendar_Get();
  ASSERT_NE(again, 0u);
  // A record made after a free starts all zero across kSize, so no state from the earlier record
  // survives.
  for (GuestAddr k = 0; k < kSize; k += 4) EXPECT_EQ(Guest_ReadU32(again + k), 0u);
}

}  // namespace
