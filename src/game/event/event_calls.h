#pragma once
// The calls the event host and its built-ins make into other parts of the
// program. Each entry is that part's own function, or a small adapter that
// fixes one of its arguments; tests put recording fakes in.
#include <cstdint>
#include <string_view>

#include "guest/memory.h"

struct EventCalls {
  // The world.
  void (*field_remove_chara)(GuestAddr field, std::int32_t id);

  std::int32_t (*field_enter_map)(GuestAddr field, std::int32_t map);

  // Characters entering and leaving the field, their templates, their
  // swords and accessories, objects given to them, their bones and turning.
  void (*field_add_chara)(GuestAddr field, GuestAddr record, std::int32_t kind, std::int32_t flag);
  // A route through the stage grid's waypoints between a path record's points.
  void (*route_build)(GuestAddr route_map, GuestAddr record, GuestAddr grid);

  // The chara list's by-id routines and sword (an absent id does nothing,
  // answers 0).
  std::int32_t (*chara_list_set_routine)(GuestAddr list, std::int32_t id, std::int32_t kind, std::int32_t type,
                                         GuestAddr record);
};

EventCalls& Event_Calls();
// Puts every entry back to its default (for tests).
void Event_ResetCalls();
