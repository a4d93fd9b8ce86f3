#pragma once
// The game's calendar: days, five periods a day, the period clock (0..900)
// and the time band that follows the period. The state lives in the game
// state and in a 24-byte guest record; the player's action controller counts
// ticks that the calendar folds into the clock at its own moments.
//
// Every operation taking a calendar treats 0 (no record: the heap was full)
// as no calendar at all: it does nothing and answers 0.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace calendar {
inline constexpr std::uint32_t kSize = 24;
inline constexpr std::uint32_t kFrozen = 0;
inline constexpr std::uint32_t kRefill = 4;         // a day passed: the next sync refills the rest counter
inline constexpr std::uint32_t kMark = 8;           // overtime marked (0/1)
inline constexpr std::uint32_t kOvertimeTicks = 12;  // ticks gathered since the mark
inline constexpr std::uint32_t kMarkedClock = 16;
inline constexpr std::uint32_t kPendingPeriods = 20;  // added by the event scripts

// Result bits of the advancing operations.
inline constexpr std::int32_t kPeriodPassed = 1;
inline constexpr std::int32_t kDayChanged = 16;
inline constexpr std::int32_t kDaySpent = 32;

inline constexpr std::int32_t kClockEnd = 900;
}  // namespace calendar

// The calendar record's fields that the scripts reach.
struct Calendar : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = calendar::kSize;
  // Periods the event scripts added, folded in at the next sync.
  GuestField<std::int32_t> pending_periods() const { return At<std::int32_t>(calendar::kPendingPeriods); }
};

inline constexpr GuestAddr kGuestCalendarWord = 0x2ee74c;
inline constexpr GuestAddr kGuestPeriodBandTable = 0x2da160;  // five i32, the band of each period

// The calendar record, made (zeroed) on first use; 0 when the heap cannot
// supply it.
GuestAddr Calendar_Get();
void Calendar_Free();
// Freezing stops the overtime logic; the ticks pending so far go into the
// clock first.
void Calendar_SetFrozen(GuestAddr calendar, std::int32_t on);
// A conversation ends the period: the clock runs out.
void Calendar_EndPeriod(GuestAddr calendar);
// 1 when the clock with the pending ticks has passed 899.
std::int32_t Calendar_PeriodOver(GuestAddr calendar);
// Marks overtime once the clock reaches the threshold (495, or 630 at a
// non-zero difficulty): the mark (1) when already marked, else the clock.
std::int32_t Calendar_CheckOvertime(GuestAddr calendar);
// The per-frame step: while marked the clock stands at the mark until the
// hold has gathered; unmarked, 1 when the period is over.
std::int32_t Calendar_UpdateOvertime(GuestAddr calendar);
// One period passes at a door, or a whole day when the rest counter is
// spent: 1, 17 or 49.
std::int32_t Calendar_PassPeriod(GuestAddr calendar);
// Rests n periods (1..5; other n only reset the period): 17 when the day
// changed, else 1.
std::int32_t Calendar_AdvancePeriods(GuestAddr calendar, std::int32_t n);
// The next day at the same period, the player rested.
void Calendar_NextDay(GuestAddr calendar);
// Advances by the pending periods: 0 when none are pending, else 17 (the day
// changed) or 1. A set flag does not count it as a rest.
std::int32_t Calendar_Advance(GuestAddr calendar, std::int32_t flag);
// Folds the player's state into the game state before the map is left.
void Calendar_SyncState(GuestAddr calendar);
// Clears the event word, the period marks and the perishable items.
void Calendar_ResetPeriodMarks(GuestAddr calendar);
// Closes the dated requests whose deadline has passed.
void Calendar_ExpireRequests();
