#include "game/event/event_calls.h"

#include "game/chara/chara_list.h"
#include "game/world/field.h"
#include "game/world/routes.h"

namespace {

EventCalls Defaults() {
  return EventCalls{
      .field_remove_chara = &Field_RemoveChara,
      .field_enter_map = &Field_EnterMap,
      .field_add_chara = &Field_AddChara,
      .route_build = &Route_Build,
      .chara_list_set_routine = &CharaList_SetRoutine,
  };
}

}  // namespace

EventCalls& Event_Calls() {
  static EventCalls calls = Defaults();
  return calls;
}

void Event_ResetCalls() { Event_Calls() = Defaults(); }
