#pragma once
// The heads-up display manager (84 bytes, guest word 0x2EE69C).
#include "guest/memory.h"

// Initialises the manager in `block` and returns it.
GuestAddr Hud_Init(GuestAddr block);

// Destroys every HUD object of the manager, empties its list and slots and
// frees the HUD sprite set.
void Hud_Clear(GuestAddr hud);
