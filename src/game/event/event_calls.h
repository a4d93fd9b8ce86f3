#pragma once
// The one call the event built-ins make into the field through a table:
// putting a character on the field (Character.Load). The entry is the
// field's own function; tests put a recording fake in. Every other call of
// the event host goes to its part directly.
#include <cstdint>

#include "guest/memory.h"

struct EventCalls {
  // Puts the character a spawn record describes on the field.
  void (*field_add_chara)(GuestAddr field, GuestAddr record, std::int32_t kind, std::int32_t flag);
};

EventCalls& Event_Calls();
// Puts every entry back to its default (for tests).
void Event_ResetCalls();
