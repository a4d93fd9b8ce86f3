#pragma once
// Constant data of the game's image at fixed guest addresses, which many
// parts of the game read as plain values.
#include "guest/memory.h"

// The 4 x 4 identity matrix (64 bytes): the default of every matrix the game
// resets (new games, stored player matrices, characters, volumes, the display
// context at a scene switch).
inline constexpr GuestAddr kGuestIdentityMatrix = 0x2D1A80;
// Four floats: a default position and starting vector (characters, the wind,
// the camera, the volumes), also the swing-bone force.
inline constexpr GuestAddr kGuestDefaultVector = 0x306900;
