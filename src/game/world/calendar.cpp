/*
 * Keeps the game's calendar of days, five periods a day and a period clock, in guest memory. The
 * game state holds day, period, clock and time band, while a zeroed record from Calendar_Get holds
 * the frozen flag, refill flag, overtime mark, gathered overtime ticks, marked clock and pending
 * periods. Ticks the player's status counts are folded into the clock at sync, freeze or overtime
 * steps and then cleared. The advancing calls work out a new day and period, wrap past period 4
 * with WrapDay, write the result through ChangePeriod (which also resets clock, band and pending
 * ticks) and finish by expiring dated requests.
 */
#include "game/world/calendar.h"

#include <algorithm>
#include <cstring>

#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/image_constants.h"

namespace {

using namespace calendar;

// Index of the game flag raised when play moves on from the last day.
constexpr std::uint32_t kDayOverFlag = 255;
// Mark indices that ResetMarks zeroes whenever periods are skipped or a day changes.
constexpr std::uint32_t kPeriodMarks[] = {46, 50, 51, 52, 53, 42, 43, 44, 34, 35, 36, 92, 33};
// The two marks whose difference the state keeps.
constexpr std::uint32_t kMarkA = 47, kMarkB = 48;
// Days stop at 9: later wraps keep the day at 9 and raise flag 255 instead.
constexpr std::int32_t kLastDay = 9;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// Only the low byte of v is stored.
void WI8(GuestAddr a, std::int32_t v) { Guest_WriteU8(a, static_cast<std::uint8_t>(v)); }
// The calendar takes the day and period bytes as signed.
std::int32_t I8(std::uint8_t v) { return static_cast<std::int8_t>(v); }
// Keeps the low 16 bits, so 40000 becomes -25536; every clock, hp and rest write goes through it.
std::int16_t I16(std::int32_t v) { return static_cast<std::int16_t>(v); }

// A zero game-state word gives a GameState that tests false, which is what the `!s` early returns
// rely on.
GameState State() { return GameState{Guest_ReadU32(kGuestGameStateWord)}; }
// The status CharaStatus_Find returns for 0 is used as the player's throughout.
CharaStatus PlayerStatus() { return CharaStatus{CharaStatus_Find(0)}; }

// The player's pending-tick counter, 0 when there is none.
GuestAddr TickCounter() {
  // With no player status there is no counter, and Pending reads 0.
  const CharaStatus status = PlayerStatus();
  const GuestAddr counter = status ? status.body_clock().get().addr() : 0;
  // A counter pointer outside guest memory is treated as no counter, so neither Pending nor
  // ClearPending touches it.
  return counter != 0 && Guest_InRange(counter, 4) ? counter : 0;
}
std::int32_t Pending() {
  const GuestAddr counter = TickCounter();
  return counter != 0 ? I32(counter) : 0;
}
void ClearPending() {
  if (const GuestAddr counter = TickCounter()) WI32(counter, 0);
}
// The clock is an i16: only the counter's low half goes in.
void AddPendingToClock(GameState s) { s.period_clock() = I16(s.period_clock() + static_cast<std::int16_t>(Pending())); }

// A saved game may hold any period: the band table has five entries.
std::int32_t Period(GameState s) { return std::clamp(I8(s.period()), 0, 4); }
// Reads the period's entry from the five-entry guest band table; callers pass Period() or a period
// already wrapped into 0..4.
std::int32_t Band(std::int32_t period) { return I32(kGuestPeriodBandTable + 4 * static_cast<GuestAddr>(period)); }
// Read as signed, like the period.
std::int32_t Day(GameState s) { return I8(s.day()); }

// A drop of the stored hp is counted as hp lost.
void StoreHp(GameState s, std::int32_t hp) {
  // Example: health 500 stored as 300 adds 200 to hp_lost; a rise adds nothing.
  const std::int32_t before = s.health();
  s.health() = I16(hp);
  if (hp < before) s.hp_lost() = I16(s.hp_lost() + (before - hp));
}

// The day after `day` when the period ran past 4, with the period it lands
// on; leaving the last day sets the game's flag 255 and stays there.
void WrapDay(GameState s, std::int32_t* day, std::int32_t* period) {
  // Raised before the day moves, so it marks leaving day 9; the min below keeps the day at 9.
  if (*day == kLastDay) WI8(GameState_Flags(s.addr(), kDayOverFlag), 1);
  // Day 4 always lands on day 5 at period 4, whatever the overflow. Otherwise the overflow is
  // kept: day 3 at period 6 becomes day 4 at period 1.
  if (*day == 4) {
    *day = 5;
    *period = 4;
  } else {
    *day = std::min(*day + 1, kLastDay);
    *period -= 5;
  }
}

// Clock, condition and pending ticks restart so nothing counted in the old period carries into the
// new one.
void ChangePeriod(GameState s, std::int32_t day, std::int32_t period) {
  s.period() = static_cast<std::uint8_t>(period);
  s.day() = static_cast<std::uint8_t>(day);
  s.time_band() = static_cast<std::uint8_t>(Band(period));
  s.condition() = 0;
  s.period_clock() = 0;
  ClearPending();
}

// Besides the listed marks, clears the game's event word and drops the game-state item range.
void ResetMarks(GameState s) {
  s.ClearEvent();
  for (std::uint32_t mark : kPeriodMarks) WI8(GameState_Marks(s.addr(), mark), 0);
  ItemSlots_DropRange(s.addr());
}

// Counts one rest and adds its time: 25 for a spent day, 5 per period elsewhere.
void AddRest(GameState s, std::int32_t time) {
  s.rest_count() = I16(s.rest_count() + 1);
  s.rest_time() = I16(s.rest_time() + time);
}

}  // namespace

// Made lazily; a failed allocation stores 0, so the next call tries again.
GuestAddr Calendar_Get() {
  if (const GuestAddr c = Guest_ReadU32(kGuestCalendarWord)) return c;
  const GuestAddr c = Guest_Addr(Guest_Alloc(kSize));
  if (c != 0) std::memset(Guest_Ptr(c), 0, kSize);
  Guest_WriteU32(kGuestCalendarWord, c);
  return c;
}

// Zeroing the word lets the next Calendar_Get allocate a fresh record.
void Calendar_Free() {
  if (const GuestAddr c = Guest_ReadU32(kGuestCalendarWord)) Guest_Free(Guest_Ptr(c));
  Guest_WriteU32(kGuestCalendarWord, 0);
}

void Calendar_SetFrozen(GuestAddr c, std::int32_t on) {
  // An unchanged state returns before anything is touched, so pending ticks are not folded or
  // dropped twice.
  if (c == 0 || I32(c + kFrozen) == on) return;
  WI32(c + kFrozen, on);
  if (on != 0) {
    // Freezing first moves the pending ticks into the clock; unfreezing only discards them below.
    if (const GameState s = State()) AddPendingToClock(s);
  }
  ClearPending();
}

// Setting the clock to 900 makes PeriodOver and the unmarked UpdateOvertime answer 1 from the next
// check.
void Calendar_EndPeriod(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return;
  s.period_clock() = I16(kClockEnd);
  ClearPending();
}

std::int32_t Calendar_PeriodOver(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return 0;
  // Summed in 64 bits so a large pending count cannot overflow. Example: clock 880 with 25 pending
  // gives 905, past 899, so 1.
  return static_cast<std::int64_t>(s.period_clock()) + Pending() > kClockEnd - 1 ? 1 : 0;
}

std::int32_t Calendar_CheckOvertime(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return 0;
  // Once marked, the answer is the mark (1) instead of the clock.
  if (const std::int32_t mark = I32(c + kMark); mark != 0) return mark;
  // Pending ticks are counted here but stay in the counter.
  const auto clock = static_cast<std::int32_t>(s.period_clock() + static_cast<std::int64_t>(Pending()));
  const float threshold = s.difficulty() != 0 ? 630.0f : 495.0f;
  // Example: difficulty 0 and clock 500 reach 495, so the mark is set, the tick count restarts and
  // 500 becomes the marked clock; 500 is returned.
  if (static_cast<float>(clock) >= threshold) {
    WI32(c + kMark, 1);
    WI32(c + kOvertimeTicks, 0);
    WI32(c + kMarkedClock, clock);
  }
  return clock;
}

std::int32_t Calendar_UpdateOvertime(GuestAddr c) {
  const GameState s = State();
  // A frozen calendar runs no overtime and answers 0.
  if (c == 0 || !s || I32(c + kFrozen) != 0) return 0;
  // Unmarked, the answer is the same test PeriodOver makes.
  if (I32(c + kMark) == 0)
    return static_cast<std::int64_t>(s.period_clock()) + Pending() > kClockEnd - 1 ? 1 : 0;
  // The clock stands at the mark while the player's ticks pile up.
  WI32(c + kOvertimeTicks, static_cast<std::int32_t>(Guest_ReadU32(c + kOvertimeTicks) +
                                                     static_cast<std::uint32_t>(Pending())));
  // Each marked frame pulls the clock back to the marked value, so pending ticks feed only the
  // overtime count.
  s.period_clock() = I16(I32(c + kMarkedClock));
  ClearPending();
  // Example: marked at 500 with difficulty 0, the hold ends once 905 ticks have gathered; event
  // kind 4 ends it at once.
  const float hold = s.difficulty() != 0 ? 270.0f : 405.0f;
  if (s.event_kind() == 4 ||
      static_cast<float>(I32(c + kOvertimeTicks)) >= static_cast<float>(I32(c + kMarkedClock)) + hold) {
    // Releasing leaves the clock at the mark and clears mark and ticks, so later frames take the
    // unmarked branch.
    s.period_clock() = I16(I32(c + kMarkedClock));
    ClearPending();
    WI32(c + kMark, 0);
    WI32(c + kOvertimeTicks, 0);
  }
  // While marked the step answers 0, so the period never reads as over.
  return 0;
}

std::int32_t Calendar_PassPeriod(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return 0;
  // The result starts with kPeriodPassed; the day bits are or-ed in below.
  std::int32_t day = Day(s), period = Period(s), result = kPeriodPassed;
  // The rest counter pays for periods: with 3 left it drops to 2 and one period passes.
  const std::int32_t rest = s.rest() - 1;
  if (rest > 0) {
    s.rest() = I16(std::min<std::int32_t>(rest, s.rest_max()));
    WI32(c + kRefill, 0);
    period += 1;
  } else {
    // The rest counter is spent: a whole day goes by.
    s.rest() = I16(std::min<std::int32_t>(s.rest_max(), 0));
    // Makes the next SyncState refill the rest counter to its maximum.
    WI32(c + kRefill, 1);
    AddRest(s, 25);
    // Adding 5 always overflows, so WrapDay gives the next day at the same period; with a day
    // change the result is 1|16|32 = 49.
    period += 5;
    result |= kDaySpent;
  }
  if (period > 4) {
    WrapDay(s, &day, &period);
    result |= kDayChanged;
  }
  // Any overtime mark ends with the period.
  WI32(c + kMark, 0);
  ChangePeriod(s, day, period);
  // Runs after ChangePeriod, so deadlines are checked against the new day and period.
  Calendar_ExpireRequests();
  return result;
}

std::int32_t Calendar_AdvancePeriods(GuestAddr c, std::int32_t n) {
  const GameState s = State();
  if (c == 0 || !s) return 0;
  std::int32_t day = Day(s), period = Period(s);
  std::int32_t hp = s.health(), rest = s.rest();
  // Only 1..5 moves the period and heals; any other n still rewrites the period, resets marks and
  // expires requests. Each period adds 200 hp and 2 rest.
  if (n >= 1 && n <= 5) {
    period += n;
    hp += 200 * n;
    rest += 2 * n;
  }
  std::int32_t result = kPeriodPassed;
  // Example: n=3 at period 3 gives 6, which wraps to period 1 of the next day and returns 17.
  if (period > 4) {
    WrapDay(s, &day, &period);
    result |= kDayChanged;
  }
  WI32(c + kMark, 0);
  const std::int32_t hp_max = s.health_max();
  // Hp is capped by the game's maximum, and the status's copy also by the status's own maximum.
  hp = std::min(hp_max, hp);
  if (const CharaStatus status = PlayerStatus()) status.hp() = I16(std::min<std::int32_t>(status.hp_max(), hp));
  StoreHp(s, std::min(hp_max, hp));
  s.condition() = 0;
  // The rest counter is kept within 0..rest_max.
  s.rest() = I16(std::min<std::int32_t>(std::max(rest, 0), s.rest_max()));
  ChangePeriod(s, day, period);
  ResetMarks(s);
  AddRest(s, 5 * n);
  Calendar_ExpireRequests();
  return result;
}

void Calendar_NextDay(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return;
  WI32(c + kRefill, 1);
  // Adding 5 always overflows, so the day moves on and the period stays the same.
  std::int32_t day = Day(s), period = Period(s) + 5;
  WrapDay(s, &day, &period);
  WI32(c + kMark, 0);
  ChangePeriod(s, day, period);
  ResetMarks(s);
  const std::int32_t hp_max = s.health_max();
  // A full heal; StoreHp counts nothing lost since hp only rises to the maximum.
  StoreHp(s, hp_max);
  if (const CharaStatus status = PlayerStatus()) status.hp() = I16(std::min<std::int32_t>(status.hp_max(), hp_max));
  AddRest(s, 25);
  Calendar_ExpireRequests();
}

std::int32_t Calendar_Advance(GuestAddr c, std::int32_t flag) {
  const GameState s = State();
  if (c == 0 || !s) return 0;
  // The count comes from a script: nothing pending below 1.
  const std::int32_t pending = I32(c + kPendingPeriods);
  // A zero or negative count from the script is discarded and nothing else changes.
  if (pending <= 0) {
    WI32(c + kPendingPeriods, 0);
    return 0;
  }
  WI32(c + kRefill, 0);
  // 64-bit because pending can be any int a script wrote.
  std::int64_t day = Day(s), total = static_cast<std::int64_t>(Period(s)) + pending;
  std::int32_t result = kPeriodPassed;
  if (total > 4) {
    // The flag is raised only when the advance starts on day 9.
    if (day == kLastDay) WI8(GameState_Flags(s.addr(), kDayOverFlag), 1);
    // Whole days carried: day 2 at period 3 with 8 pending gives total 11, so day 4 at period 1.
    day += total / 5;
    total %= 5;
    // Landing on day 5 forces period 4: day 4 at period 2 with 4 pending gives day 5, period 4
    // rather than 1.
    if (day == 5) {
      total = 4;
    } else {
      day = std::min<std::int64_t>(day, kLastDay);
    }
    result |= kDayChanged;
  }
  ChangePeriod(s, static_cast<std::int32_t>(day), static_cast<std::int32_t>(total));
  ResetMarks(s);
  if (flag == 0) AddRest(s, 5 * pending);
  // Copies the 64-byte guest identity matrix over the game state's matrix.
  std::memmove(Guest_Ptr(s.matrix().addr()), Guest_Ptr(kGuestIdentityMatrix), 64);
  WI32(c + kPendingPeriods, 0);
  Calendar_ExpireRequests();
  return result;
}

void Calendar_SyncState(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return;
  // A sync always unfreezes the calendar.
  WI32(c + kFrozen, 0);
  if (I32(c + kRefill) != 0) {
    s.rest() = s.rest_max();
    WI32(c + kRefill, 0);
  }
  // A status whose name is empty (its first word 0) is no player yet.
  const CharaStatus status = PlayerStatus();
  // Pending ticks go into the clock only when a named player status exists; otherwise they stay
  // pending.
  if (status && Guest_ReadU32(status.name()) != 0) {
    AddPendingToClock(s);
    // The game state's hp maximum is the status's, capped at 2000, and hp follows it through
    // StoreHp so a drop counts as lost.
    const std::int32_t hp_max = std::min<std::int32_t>(status.hp_max(), 2000);
    s.health_max() = I16(hp_max);
    StoreHp(s, std::min<std::int32_t>(hp_max, status.hp()));
    ClearPending();
  }
  // Event kind 4 also ends any overtime and clears the event and item range.
  if (s.event_kind() == 4) {
    WI32(c + kMark, 0);
    WI32(c + kOvertimeTicks, 0);
    s.ClearEvent();
    ItemSlots_DropRange(s.addr());
  }
  // Example: mark A 10 and mark B 3 store 3 and 7; negative values store 0.
  const std::int32_t b = I8(s.marks()[kMarkB]), a = I8(s.marks()[kMarkA]);
  s.sync_a() = I16(std::max(b, 0));
  s.sync_b() = I16(std::max(a - b, 0));
  // The band is taken again from the clamped period, so an out-of-range saved period reads band 0
  // or 4.
  s.time_band() = static_cast<std::uint8_t>(Band(Period(s)));
}

void Calendar_ResetPeriodMarks(GuestAddr c) {
  const GameState s = State();
  if (c == 0 || !s) return;
  ResetMarks(s);
}

void Calendar_ExpireRequests() {
  const GameState s = State();
  if (!s) return;
  // Deadlines count days and periods from 1.
  const std::int32_t day = Day(s) + 1, period = Period(s) + 1;
  for (std::uint32_t k = 0; k < 4; ++k) {
    const DatedRequest r = s.request(k);
    const std::uint8_t value = r.value();
    // States above 98 are already closed, and a value of 0 means the slot holds no request.
    if (s.request_states()[k] > 98 || value == 0) continue;
    const std::int32_t deadline_day = r.deadline_day(), deadline_period = r.deadline_period();
    // Example: now day 3, period 2; a deadline of day 3 period 2 expires, day 3 period 3 stays
    // open.
    if (deadline_day < day || (deadline_day == day && period >= deadline_period)) {
      // A closed request gets state 99 and its value moves to kept_value, which keeps it out of
      // later checks.
      s.request_states()[k] = 99;
      r.kept_value() = value;
      r.deadline_day() = 0;
      r.deadline_period() = 0;
      r.value() = 0;
    }
  }
  GameState_ClearIfSelectedDone(s.addr());
}
