#pragma once
// The calls the field and the characters still make into other parts of the
// program through a table. Each entry is that part's own function, or a small
// adapter that fixes one of its arguments; tests put recording fakes in. One
// table serves src/game/world and src/game/chara. New code calls the function
// directly rather than adding an entry to the table.
#include <cstdint>

#include "guest/memory.h"

enum class RoutineAction : std::int32_t;  // game/chara/routines.h

struct WorldCalls {
  // ---- What the field's frame and drawing (game/world/field) call.

  // Chara list (288 bytes): the per-frame passes and the player's body
  // flags (an absent id answers 0).
  std::int32_t (*chara_list_get_body_flags)(GuestAddr list, std::int32_t id);  // 0
  std::int32_t (*chara_list_step_loading)(GuestAddr list);  // 1: the player is loaded
  std::int32_t (*chara_list_all_ready)(GuestAddr list);

  // ---- What the characters' routines (game/chara: routines, move_routine) call.
  // The action controller's requests of the fight routines.
  std::int32_t (*routine_action)(GuestAddr body, RoutineAction action, std::int32_t arg);
};

WorldCalls& World_Calls();
// Puts every entry back to its default (for tests).
void World_ResetCalls();
