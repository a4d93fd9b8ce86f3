#pragma once
// Photo mode (F7): the game stands still, the free camera flies, field of
// view, roll and depth of field can be set, and F12 saves the next frame as a
// PNG under "screenshots".
#include <ctime>
#include <string>

struct PhotoSettings {
  float fov = 49.9f;  // degrees, 5..110
  float roll = 0.0f;  // degrees
  bool hide_hud = true;
  float dof = 0.0f;   // depth-of-field strength 0..1, 0 off
  bool focus_middle = true;
  float focus_distance = 5.0f;  // world units
  std::string message;          // shown at the bottom of the window
};
// One set for the process: it survives leaving and entering photo mode.
PhotoSettings& Photo_Settings();

void Photo_Open();
void Photo_Close();
// The photo window and flight, once per overlay frame while photo mode is on.
void Photo_Frame();
// Asks the renderer for the next frame under a new name in "screenshots".
void Tools_TakeScreenshot();
// Copies the depth-of-field settings into the renderer (strength 0 while
// photo mode is off).
void Photo_ApplyDepthOfField();
// 0 while photo mode is off, else the projection factor of its field of view
// (1 at 49.9 degrees).
float Photo_GetFovScale();
// Photo mode is on and hides the HUD.
bool Photo_IsHudHidden();

// The first free picture name for the time `t`: "screenshots/qmr_<date>_<time>.png",
// then "_2", "_3", ... before ".png" while a file of that name exists.
std::string Photo_PictureName(std::time_t t);
