#pragma once
// What the game's system library does at boot and at the end of each frame:
// the global records and their set-up, and the frame's hand-over to the mods
// and the renderer.
#include <cstdint>

#include "guest/memory.h"

// Creates the game's global records (display context, window manager,
// effect manager, GameState, options record, HUD manager, the talk pack of
// asset 138), starts the techniques, waits for the menu resources and the
// swords data, sets the options' defaults and the frame-rate words. A record
// the heap cannot supply leaves 0 in its word and is not initialised.
void Host_SystemInit();
// Calls `poll` until it reports done (not 0), at most 10000 times; running
// out is not reported.
void Host_PollUntilDone(std::int32_t (*poll)());
// Runs the mods' frame callbacks, then ends the renderer's frame. The display
// env comes first and is not read.
std::int32_t Gs_EndFrame(GuestAddr env, std::uint32_t ignored);
