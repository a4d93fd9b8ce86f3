#pragma once
// The enhancement settings: the graphics window (F5), the five savers that
// write them into the built-in mods' settings files, and the pure steps
// behind both (mood links, key/value lists, the FPS section's rules), which
// need no window.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hal/gs/render_settings.h"

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// What the window keeps between frames: the last message of each Save button
// and the mood being edited (0 dawn .. 4 rain).
struct GraphicsWindowState {
  std::string fps_message;
  std::string texture_message;
  std::string lighting_message;
  std::int32_t mood = 0;
};
GraphicsWindowState& Graphics_State();

// Draws the window for one frame and applies what the user changed.
void Graphics_Window();

// The savers. Each returns its message ("Saved to <path>", "Could not write
// <path>", or the not-loaded text) and prints it with its tag.
std::string LightingMod_Save(const hal::gs::RenderSettings& settings);
std::string FpsMod_Save();
std::string TexPack_SaveSetting();
// Everything the Enhancements page can change.
void Enhancements_SaveAll();

// ---- the steps without a window

// After the global sliders moved from `before` to `after`, carries each linked
// change into the five moods of `after` (scaled or shifted).
void MoodLinks_Apply(const hal::gs::RenderSettings& before, hal::gs::RenderSettings& after);

// "low" (below 1025), "high" (below 2049) or "ultra"; and its combo index.
const char* ShadowQuality_Name(std::int32_t map_size);
std::int32_t ShadowQuality_Index(std::int32_t map_size);
// "rain" for 2, "clear" for 1, "auto" otherwise.
const char* Weather_SaveName(std::int32_t weather);
// The 81 keys of the lighting mod's settings, in their order.
SettingPairs LightingMod_Pairs(const hal::gs::RenderSettings& settings);
// fps ("display" below 0, else the rate) and vsync.
SettingPairs FpsMod_Pairs(std::int32_t kept_rate, bool vsync);
// "auto", "16:9", "21:9" or "%.4f" of the aspect.
std::string Aspect_SaveText(float aspect);
// "window" below 1, else the height.
std::string Internal_SaveText(std::int32_t height);

// The FPS section: the "Rate" entry that shows a kept rate, and the rate of
// an entry (-1 for "Display").
std::int32_t FpsRate_Index(std::int32_t kept_rate);
std::int32_t FpsRate_Value(std::int32_t index);
// Reading the video settings: a rate that is not 0 becomes the kept rate.
void GraphicsFps_Sync();
// "On (F6)" flipped to `on`: the kept rate or 0, with the vsync of the moment.
void GraphicsFps_SetOn(bool on);
// "Rate" entry chosen: kept, and in force while the unlock is on.
void GraphicsFps_Choose(std::int32_t index);
// "Wait for the display (vsync)" flipped.
void GraphicsFps_SetVsync(bool vsync);
