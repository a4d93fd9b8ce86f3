#pragma once
// What the routine tests share: the actions a routine asks of the world table,
// recorded in order with their arguments, and a routine's slots called as
// the game calls them. Free of gtest.
#include <cstdint>
#include <utility>
#include <vector>

#include "game/chara/routines.h"
#include "guest/memory.h"

namespace qmr::test {

using RoutineCall = std::pair<RoutineAction, std::int32_t>;
using RoutineCalls = std::vector<RoutineCall>;

// The actions asked since RecordRoutineActions.
RoutineCalls& RoutineActionsAsked();

// Clears the record and has World_Calls().routine_action add every action to
// it, answered by `answer`.
void RecordRoutineActions(std::int32_t (*answer)(GuestAddr body, RoutineAction action, std::int32_t arg));

// Virtual slot `slot` (a byte offset into the vtable) of routine r, called
// with the body b.
std::int32_t Routine_CallSlot(GuestAddr r, std::uint32_t slot, GuestAddr b);

}  // namespace qmr::test
