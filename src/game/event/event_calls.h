#pragma once
// The two calls the event built-ins make into the field through a table:
// entering a map (Map.Load) and putting a character on the field
// (Character.Load). Each entry is the field's own function; tests put
// recording fakes in. Every other call of the event host goes to its part
// directly.
#include <cstdint>

#include "guest/memory.h"

struct EventCalls {
  // Enters `map` on the field (loads its stage, objects and lights).
  std::int32_t (*field_enter_map)(GuestAddr field, std::int32_t map);
  // Puts the character a spawn record describes on the field.
  void (*field_add_chara)(GuestAddr field, GuestAddr record, std::int32_t kind, std::int32_t flag);
};

EventCalls& Event_Calls();
// Puts every entry back to its default (for tests).
void Event_ResetCalls();
