#pragma once
// The calls the field still makes into other parts of the program through a
// table. Each entry is that part's own function, or a small adapter that fixes
// one of its arguments; tests put recording fakes in. New code calls the
// function directly rather than adding an entry to the table.
#include <cstdint>

#include "guest/memory.h"

struct WorldCalls {
  // ---- What the field's frame (game/world/field) calls.

  // The chara list's step of the player's load (1: loaded, the frame's
  // passes run). The loader here always ends a load within one step, so only
  // a fake can hold a frame in its loading branch.
  std::int32_t (*chara_list_step_loading)(GuestAddr list);
};

WorldCalls& World_Calls();
// Puts every entry back to its default (for tests).
void World_ResetCalls();
