#pragma once
// The options record (256 bytes, guest word 0x2ee68c): the player's settings.
// Its view, GameOptions, lies with the guest records, where the sound front
// end can reach it too.
#include "guest/game_options.h"
#include "guest/memory.h"

// Writes the defaults into the first 64 bytes.
void Options_SetDefaults(GuestAddr options);
// The three levels back to 10, 10, 0.
void Options_ResetLevels(GuestAddr options);
