#include "game/event/event_calls.h"

#include "game/chara/chara_list.h"

namespace {

EventCalls Defaults() {
  return EventCalls{
      .chara_list_get_status = &CharaList_GetStatus,
  };
}

}  // namespace

EventCalls& Event_Calls() {
  static EventCalls calls = Defaults();
  return calls;
}

void Event_ResetCalls() { Event_Calls() = Defaults(); }
