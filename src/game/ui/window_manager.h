#pragma once
// The window manager of the game interface (88 bytes, guest word 0x2EE680).
#include "guest/memory.h"

// Initialises the manager in `block` and returns it.
GuestAddr WindowManager_Init(GuestAddr block);
