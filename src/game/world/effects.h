#pragma once
// The guest effect manager (128 bytes, guest word 0x2EE684) and its world
// effects.
#include <cstdint>

#include "guest/memory.h"

// Constructs the manager in a cleared block; returns its file record (+64).
GuestAddr Effects_Init(GuestAddr manager);

// Starts a world effect of `type` (the render effect's number, above 13);
// returns the new effect's guest address, or 0.
GuestAddr Effects_AddWorldEffect(GuestAddr env, std::uint32_t type, std::uint32_t kind, std::uint32_t index);
// Destroys and frees every live world effect.
void Effects_Clear(GuestAddr env);
// Draws every live world effect.
void Effects_Draw(GuestAddr env);
