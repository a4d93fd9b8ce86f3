#pragma once
// The calls the event host and its built-ins make into other parts of the
// program. Each entry starts as that part's function (a spec-named stand-in
// that says so once until the part is built); tests put recording fakes in.
#include <cstdint>

#include "guest/memory.h"

struct EventCalls {
  // Characters.
  GuestAddr (*chara_list_get_status)(GuestAddr list, std::int32_t id);
};

EventCalls& Event_Calls();
// Puts every entry back to its default (for tests).
void Event_ResetCalls();
