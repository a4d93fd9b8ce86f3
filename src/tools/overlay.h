#pragma once
// The tools overlay's share of the window's events.
#include <SDL.h>

// Sees every window event before the game does; true when the tools took it
// (their function keys, input while a tool window is open) and the game must
// not see it.
bool Tools_OnEvent(const SDL_Event& event);
