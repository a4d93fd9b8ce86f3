/*
 * Replaces the world table's routine action entry with one that records each action and its
 * argument, then returns what the test's answer function gives.
 */
#include "support/routine_actions.h"

#include "game/world/world_calls.h"
#include "guest/call.h"

namespace qmr::test {

namespace {
std::int32_t (*g_answer)(GuestAddr, RoutineAction, std::int32_t) = nullptr;
}  // namespace

RoutineCalls& RoutineActionsAsked() {
  static RoutineCalls calls;
  return calls;
}

void RecordRoutineActions(std::int32_t (*answer)(GuestAddr body, RoutineAction action, std::int32_t arg)) {
  // The record is a single static list, so it is cleared at every start.
  RoutineActionsAsked().clear();
  g_answer = answer;
  World_Calls().routine_action = [](GuestAddr body, RoutineAction action, std::int32_t arg) {
    RoutineActionsAsked().push_back({action, arg});
    return g_answer(body, action, arg);
  };
}

std::int32_t Routine_CallSlot(GuestAddr r, std::uint32_t slot, GuestAddr b) {
  return GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(r, 0, slot), r, b);
}

}  // namespace qmr::test
