#pragma once
// The calls the native world, the world simulation and the characters make
// into parts of the program that are not built yet (or that tests must
// record). Each entry starts as the real function or, while its part is
// missing, a stand-in that says so once ("[stub] ...") and answers as an
// empty world would; tests put recording fakes in. One table serves
// src/native, src/game/world and src/game/chara.
#include <cstdint>

#include "guest/memory.h"

struct WorldCalls {
  // Entries are added by the parts that call out, next to the part they call.
  std::int32_t unused_ = 0;
};

WorldCalls& World_Calls();
// Puts every entry back to its default (for tests).
void World_ResetCalls();
