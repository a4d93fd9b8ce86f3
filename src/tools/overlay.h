#pragma once
// The tools overlay: the function keys (F2, F5 to F9), the routing of window
// events while a tool is open, and the per-frame drawing of the tool windows
// and toasts from the renderer's present.
#include <SDL.h>

// Sees every window event before the game does; true when the tools took it
// and the game must not see it.
bool Tools_OnEvent(const SDL_Event& event);

// The present hook: runs the open tools and draws their windows over the
// finished picture; removes itself when nothing is left to show.
void Tools_DrawOverlay();
