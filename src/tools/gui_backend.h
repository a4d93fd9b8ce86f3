#pragma once
// The GUI's back ends, our own: window events into the GUI's input state
// (mouse, wheel, text, keys by scan code), and its draw lists drawn with the
// renderer's OpenGL entry points and one small program, into whatever
// framebuffer is bound (the window's, from the present hook).
#include <SDL.h>

struct ImDrawData;

// Creates the GUI context and the back ends (the program, buffers and font
// texture are made at the first frame, inside the present hook where the GL
// context is current).
void GuiBackend_Init();
// Display size, frame time and mouse position of the new GUI frame.
void GuiBackend_NewFrame();
// Draws a finished GUI frame.
void GuiBackend_Render(ImDrawData* data);
// Feeds one window event to the GUI.
void GuiBackend_Event(const SDL_Event& event);

// The event part alone, for tests with a context of their own.
void GuiBackend_FeedEvent(const SDL_Event& event);
