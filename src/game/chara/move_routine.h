#pragma once
// Movement routines: what an AI routine steps (stand, walk to a point or a
// character, patrol, leave, follow, watch, walk in).
#include <cstdint>

#include "guest/memory.h"

// The movement routine of `type` built from the parameters record, or 0.
GuestAddr MoveRoutine_Create(std::int32_t type, GuestAddr params);
