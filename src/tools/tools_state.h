#pragma once
// What the tool windows share: which tools are open, the toast, the free
// camera that replaces the game's while a tool flies, the clock and GUI back
// ends they run on, and the world's map record as they read it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "native/map_info.h"

struct EditorKind;
struct ImDrawData;
union SDL_Event;

struct ToolsState {
  bool editor_open = false;
  bool photo_on = false;
  bool graphics_open = false;
  bool gui_ready = false;
  bool free_camera_on = false;
  std::string toast;
  std::uint32_t toast_end = 0;  // SDL_GetTicks milliseconds
};
ToolsState& Tools_State();

// The free-flying camera; kept for the process, so a tool opened again starts
// from where the last one left it.
struct FreeCamera {
  float position[3] = {0.0f, 5.0f, 0.0f};
  float yaw = 0.0f;     // radians; 0 looks along -z
  float pitch = -0.4f;  // radians, -1.55..1.55 by mouse look
  float speed = 6.0f;   // world units a second
};
FreeCamera& Tools_Camera();

// The frame rate F6 restores when it switches the FPS unlock back on: -1 the
// display's rate, above 0 that rate.
extern std::int32_t KeptFrameRate;

// The clock and the GUI's back ends the tools run on: the built ones, or a
// test's recorder. Tools_SetCalls(nullptr) restores the built ones.
struct ToolsCalls {
  std::uint32_t (*ticks)();         // milliseconds, as SDL_GetTicks
  std::time_t (*now)();             // wall clock for picture names
  void (*gui_init)();               // makes the GUI context and its back ends
  void (*gui_new_frame)();          // the back ends' part of a new GUI frame
  void (*gui_render)(ImDrawData*);  // draws a finished GUI frame
  void (*gui_event)(const SDL_Event& event);  // an event for the GUI
};
void Tools_SetCalls(const ToolsCalls* calls);
const ToolsCalls& Tools_BuiltCalls();
// The calls above, through the calls in place.
std::uint32_t Tools_Ticks();
std::time_t Tools_Now();
void Tools_GuiInit();
void Tools_GuiNewFrame();
void Tools_GuiRender(ImDrawData* data);
void Tools_GuiEvent(const SDL_Event& event);

// The world's map record as the tools read it; false between maps and before
// the first view of one.
bool Tools_GetMapInfo(ToolsMapInfo* out);

// Creates the GUI (no settings file, dark style, alpha 0.95) through
// Tools_GuiInit and marks it ready.
void Tools_InitImGui();

// True while the game must not step: photo mode, or the editor holding it.
bool Tools_IsGameHeld();

// One flight step of the free camera from the GUI's mouse and keys.
void Tools_FlyCamera();

// The free camera's eye, forward and up while a tool flies it (photo mode's
// roll turns up); false, writing nothing, otherwise.
bool Tools_OverrideCamera(float eye[3], float forward[3], float up[3]);

// Puts the free camera where the game's camera is: its eye, and yaw and pitch
// from its forward vector.
void Tools_TakeCamera(const float eye[3], const float forward[3]);

// The camera's forward and right vectors.
void FreeCamera_Forward(const FreeCamera& c, float out[3]);
void FreeCamera_Right(const FreeCamera& c, float out[3]);

// "%.3g" of the value.
std::string FormatFloat(float value);
