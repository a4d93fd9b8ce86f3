#include "game/world/calendar.h"

#include <algorithm>
#include <cstring>

#include "game/world/actor_table.h"
#include "guest/game_state.h"
#include "guest/heap.h"

namespace {

using namespace calendar;

// Game state fields the calendar keeps.
constexpr std::uint32_t kDay = 256, kPeriod = 257, kBand = 258, kDifficulty = 261;
constexpr std::uint32_t kRest = 264, kRestMax = 266, kClock = 268, kHp = 270, kHpMax = 272;
constexpr std::uint32_t kEventWord = 284, kEventKind = 286;
constexpr std::uint32_t kRequestState = 2044, kRequestRecords = 2075;
constexpr std::uint32_t kValueA = 1775, kValueB = 1776, kSyncA = 2120, kSyncB = 2122;
constexpr std::uint32_t kRestTime = 2128, kHpLost = 2132, kRestCount = 2148, kGaugeWord = 28288;
constexpr std::uint32_t kDayOverFlag = 255;
constexpr std::uint32_t kPeriodMarks[] = {46, 50, 51, 52, 53, 42, 43, 44, 34, 35, 36, 92, 33};
// CharaStatus: hp, its maximum, the name and the tick counter's address.
constexpr std::uint32_t kStatusHp = 64, kStatusHpMax = 66, kStatusName = 160, kStatusTicks = 208;
constexpr std::int32_t kLastDay = 9;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
std::int16_t I16(GuestAddr a) { return Guest_ReadI16(a); }
void WI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
void WI16(GuestAddr a, std::int32_t v) { Guest_WriteI16(a, static_cast<std::int16_t>(v)); }
void WI8(GuestAddr a, std::int32_t v) { Guest_WriteU8(a, static_cast<std::uint8_t>(v)); }
std::int32_t I8(GuestAddr a) { return static_cast<std::int8_t>(Guest_ReadU8(a)); }

GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }
GuestAddr PlayerStatus() { return CharaStatus_Find(0); }

// The player's pending-tick counter, 0 when there is none.
GuestAddr TickCounter() {
  const GuestAddr status = PlayerStatus();
  const GuestAddr counter = status != 0 ? Guest_ReadU32(status + kStatusTicks) : 0;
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
void AddPendingToClock(GuestAddr s) {
  WI16(s + kClock, I16(s + kClock) + static_cast<std::int16_t>(Pending()));
}

// A saved game may hold any period: the band table has five entries.
std::int32_t Period(GuestAddr s) { return std::clamp(I8(s + kPeriod), 0, 4); }
std::int32_t Band(std::int32_t period) { return I32(kGuestPeriodBandTable + 4 * static_cast<GuestAddr>(period)); }
std::int32_t Day(GuestAddr s) { return I8(s + kDay); }

// A drop of the stored hp is counted as hp lost.
void StoreHp(GuestAddr s, std::int32_t hp) {
  const std::int32_t before = I16(s + kHp);
  WI16(s + kHp, hp);
  if (hp < before) WI16(s + kHpLost, I16(s + kHpLost) + (before - hp));
}

// The day after `day` when the period ran past 4, with the period it lands
// on; leaving the last day sets the game's flag 255 and stays there.
void WrapDay(GuestAddr s, std::int32_t* day, std::int32_t* period) {
  if (*day == kLastDay) WI8(GameState_Flags(s, kDayOverFlag), 1);
  if (*day == 4) {
    *day = 5;
    *period = 4;
  } else {
    *day = std::min(*day + 1, kLastDay);
    *period -= 5;
  }
}

void ChangePeriod(GuestAddr s, std::int32_t day, std::int32_t period) {
  WI8(s + kPeriod, period);
  WI8(s + kDay, day);
  WI8(s + kBand, Band(period));
  WI32(s + kGaugeWord, 0);
  WI16(s + kClock, 0);
  ClearPending();
}

void ResetMarks(GuestAddr s) {
  WI32(s + kEventWord, 0);
  for (std::uint32_t mark : kPeriodMarks) WI8(GameState_Marks(s, mark), 0);
  ItemSlots_DropRange(s);
}

void AddRest(GuestAddr s, std::int32_t time) {
  WI16(s + kRestCount, I16(s + kRestCount) + 1);
  WI16(s + kRestTime, I16(s + kRestTime) + time);
}

}  // namespace

GuestAddr Calendar_Get() {
  if (const GuestAddr c = Guest_ReadU32(kGuestCalendarWord)) return c;
  const GuestAddr c = Guest_Addr(Guest_Alloc(kSize));
  if (c != 0) std::memset(Guest_Ptr(c), 0, kSize);
  Guest_WriteU32(kGuestCalendarWord, c);
  return c;
}

void Calendar_Free() {
  if (const GuestAddr c = Guest_ReadU32(kGuestCalendarWord)) Guest_Free(Guest_Ptr(c));
  Guest_WriteU32(kGuestCalendarWord, 0);
}

void Calendar_SetFrozen(GuestAddr c, std::int32_t on) {
  if (c == 0 || I32(c + kFrozen) == on) return;
  WI32(c + kFrozen, on);
  if (on != 0) {
    if (const GuestAddr s = State()) AddPendingToClock(s);
  }
  ClearPending();
}

void Calendar_EndPeriod(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return;
  WI16(s + kClock, kClockEnd);
  ClearPending();
}

std::int32_t Calendar_PeriodOver(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return 0;
  return static_cast<std::int64_t>(I16(s + kClock)) + Pending() > kClockEnd - 1 ? 1 : 0;
}

std::int32_t Calendar_CheckOvertime(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return 0;
  if (const std::int32_t mark = I32(c + kMark); mark != 0) return mark;
  const auto clock = static_cast<std::int32_t>(I16(s + kClock) + static_cast<std::int64_t>(Pending()));
  const float threshold = Guest_ReadU8(s + kDifficulty) != 0 ? 630.0f : 495.0f;
  if (static_cast<float>(clock) >= threshold) {
    WI32(c + kMark, 1);
    WI32(c + kOvertimeTicks, 0);
    WI32(c + kMarkedClock, clock);
  }
  return clock;
}

std::int32_t Calendar_UpdateOvertime(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0 || I32(c + kFrozen) != 0) return 0;
  if (I32(c + kMark) == 0)
    return static_cast<std::int64_t>(I16(s + kClock)) + Pending() > kClockEnd - 1 ? 1 : 0;
  // The clock stands at the mark while the player's ticks pile up.
  WI32(c + kOvertimeTicks, static_cast<std::int32_t>(Guest_ReadU32(c + kOvertimeTicks) +
                                                     static_cast<std::uint32_t>(Pending())));
  WI16(s + kClock, I32(c + kMarkedClock));
  ClearPending();
  const float hold = Guest_ReadU8(s + kDifficulty) != 0 ? 270.0f : 405.0f;
  if (I16(s + kEventKind) == 4 ||
      static_cast<float>(I32(c + kOvertimeTicks)) >= static_cast<float>(I32(c + kMarkedClock)) + hold) {
    WI16(s + kClock, I32(c + kMarkedClock));
    ClearPending();
    WI32(c + kMark, 0);
    WI32(c + kOvertimeTicks, 0);
  }
  return 0;
}

std::int32_t Calendar_PassPeriod(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return 0;
  std::int32_t day = Day(s), period = Period(s), result = kPeriodPassed;
  const std::int32_t rest = I16(s + kRest) - 1;
  if (rest > 0) {
    WI16(s + kRest, std::min<std::int32_t>(rest, I16(s + kRestMax)));
    WI32(c + kRefill, 0);
    period += 1;
  } else {
    // The rest counter is spent: a whole day goes by.
    WI16(s + kRest, std::min<std::int32_t>(I16(s + kRestMax), 0));
    WI32(c + kRefill, 1);
    AddRest(s, 25);
    period += 5;
    result |= kDaySpent;
  }
  if (period > 4) {
    WrapDay(s, &day, &period);
    result |= kDayChanged;
  }
  WI32(c + kMark, 0);
  ChangePeriod(s, day, period);
  Calendar_ExpireRequests();
  return result;
}

std::int32_t Calendar_AdvancePeriods(GuestAddr c, std::int32_t n) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return 0;
  std::int32_t day = Day(s), period = Period(s);
  std::int32_t hp = I16(s + kHp), rest = I16(s + kRest);
  if (n >= 1 && n <= 5) {
    period += n;
    hp += 200 * n;
    rest += 2 * n;
  }
  std::int32_t result = kPeriodPassed;
  if (period > 4) {
    WrapDay(s, &day, &period);
    result |= kDayChanged;
  }
  WI32(c + kMark, 0);
  const std::int32_t hp_max = I16(s + kHpMax);
  hp = std::min(hp_max, hp);
  if (const GuestAddr status = PlayerStatus())
    WI16(status + kStatusHp, std::min<std::int32_t>(I16(status + kStatusHpMax), hp));
  StoreHp(s, std::min(hp_max, hp));
  WI32(s + kGaugeWord, 0);
  WI16(s + kRest, std::min<std::int32_t>(std::max(rest, 0), I16(s + kRestMax)));
  ChangePeriod(s, day, period);
  ResetMarks(s);
  AddRest(s, 5 * n);
  Calendar_ExpireRequests();
  return result;
}

void Calendar_NextDay(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return;
  WI32(c + kRefill, 1);
  std::int32_t day = Day(s), period = Period(s) + 5;
  WrapDay(s, &day, &period);
  WI32(c + kMark, 0);
  ChangePeriod(s, day, period);
  ResetMarks(s);
  const std::int32_t hp_max = I16(s + kHpMax);
  StoreHp(s, hp_max);
  if (const GuestAddr status = PlayerStatus())
    WI16(status + kStatusHp, std::min<std::int32_t>(I16(status + kStatusHpMax), hp_max));
  AddRest(s, 25);
  Calendar_ExpireRequests();
}

std::int32_t Calendar_Advance(GuestAddr c, std::int32_t flag) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return 0;
  // The count comes from a script: nothing pending below 1.
  const std::int32_t pending = I32(c + kPendingPeriods);
  if (pending <= 0) {
    WI32(c + kPendingPeriods, 0);
    return 0;
  }
  WI32(c + kRefill, 0);
  std::int64_t day = Day(s), total = static_cast<std::int64_t>(Period(s)) + pending;
  std::int32_t result = kPeriodPassed;
  if (total > 4) {
    if (day == kLastDay) WI8(GameState_Flags(s, kDayOverFlag), 1);
    day += total / 5;
    total %= 5;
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
  std::memmove(Guest_Ptr(s + game_state::kMatrix), Guest_Ptr(kGuestNewGameMatrix), 64);
  WI32(c + kPendingPeriods, 0);
  Calendar_ExpireRequests();
  return result;
}

void Calendar_SyncState(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return;
  WI32(c + kFrozen, 0);
  if (I32(c + kRefill) != 0) {
    WI16(s + kRest, I16(s + kRestMax));
    WI32(c + kRefill, 0);
  }
  const GuestAddr status = PlayerStatus();
  if (status != 0 && Guest_ReadU32(status + kStatusName) != 0) {
    AddPendingToClock(s);
    const std::int32_t hp_max = std::min<std::int32_t>(I16(status + kStatusHpMax), 2000);
    WI16(s + kHpMax, hp_max);
    StoreHp(s, std::min<std::int32_t>(hp_max, I16(status + kStatusHp)));
    ClearPending();
  }
  if (I16(s + kEventKind) == 4) {
    WI32(c + kMark, 0);
    WI32(c + kOvertimeTicks, 0);
    WI32(s + kEventWord, 0);
    ItemSlots_DropRange(s);
  }
  const std::int32_t b = I8(s + kValueB), a = I8(s + kValueA);
  WI16(s + kSyncA, std::max(b, 0));
  WI16(s + kSyncB, std::max(a - b, 0));
  WI8(s + kBand, Band(Period(s)));
}

void Calendar_ResetPeriodMarks(GuestAddr c) {
  const GuestAddr s = State();
  if (c == 0 || s == 0) return;
  ResetMarks(s);
}

void Calendar_ExpireRequests() {
  const GuestAddr s = State();
  if (s == 0) return;
  // Deadlines count days and periods from 1.
  const std::int32_t day = Day(s) + 1, period = Period(s) + 1;
  for (GuestAddr k = 0; k < 4; ++k) {
    const GuestAddr r = s + kRequestRecords + 6 * k;
    const std::uint8_t value = Guest_ReadU8(r + 2);
    if (I8(s + kRequestState + k) > 98 || value == 0) continue;
    const std::int32_t deadline_day = I8(r), deadline_period = I8(r + 1);
    if (deadline_day < day || (deadline_day == day && period >= deadline_period)) {
      WI8(s + kRequestState + k, 99);
      WI8(r + 3, value);
      WI8(r, 0);
      WI8(r + 1, 0);
      WI8(r + 2, 0);
    }
  }
  GameState_ClearIfSelectedDone(s);
}
