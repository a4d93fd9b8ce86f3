/*
 * Keeps one process-wide table of field calls, starting as the field's own functions and
 * restorable to them.
 */
#include "game/event/event_calls.h"

#include "game/world/field.h"

namespace {

EventCalls Defaults() {
  return EventCalls{
      .field_add_chara = &Field_AddChara,
  };
}

}  // namespace

EventCalls& Event_Calls() {
  static EventCalls calls = Defaults();
  return calls;
}

void Event_ResetCalls() { Event_Calls() = Defaults(); }
