#pragma once
// The user's video settings, their application to the window, and the
// presentation of a finished frame in the window.
#include <cstdint>
#include <string>

namespace hal::gs {

struct VideoSettings {
  float aspect = 0.0f;          // 0 the game's 4:3 filling the window; >0 that shape with bars; <0 the window's
  std::int32_t height = 448;    // frame height; below 1 follows the window
  std::int32_t fps = 0;         // 0 one picture per game frame; >0 that rate; <0 the display's
  std::uint8_t vsync = 1;
  std::uint8_t fullscreen = 0;  // desktop full screen
  std::int32_t window_width = 0;   // 0: leave the window size alone
  std::int32_t window_height = 0;
  std::uint8_t wide_hud = 0;
};

// The frame that the settings ask for in a drawable of dw x dh.
struct FrameGeometry {
  float game_pixels_wide;  // W': the frame's width in game pixels
  float side_margin;       // (W' - game width) / 2
  std::int32_t width;      // in pixels
  std::int32_t height;
};
FrameGeometry Video_FrameGeometry(const VideoSettings& v, std::int32_t dw, std::int32_t dh,
                                  std::int32_t game_width = 640, std::int32_t game_height = 448);

// Where a frame W' game pixels wide goes in a drawable of dw x dh: {x0, y0,
// x1, y1}, y from the bottom. Returns true when it fills the drawable exactly.
bool Video_OutputRect(float aspect, float game_pixels_wide, std::int32_t dw, std::int32_t dh,
                      std::int32_t out[4], std::int32_t game_width = 640);

void Renderer_ApplyVideo(const VideoSettings* v);
void Renderer_GetVideo(VideoSettings* out);
void Renderer_ToggleFullscreen();
void Renderer_SetFrameRate(std::int32_t fps, bool vsync);

// Shows the finished frame: black bars where it does not fill the window, the
// present hook, the swap.
void Renderer_Present();

// Deletes the context, destroys the window and shuts SDL down.
void Renderer_Shutdown();

// Photo mode: the next finished frame is written as a PNG at `path`; and the
// weather and dust time stands still while frozen.
void Renderer_RequestPhoto(const char* path);
const std::string& Renderer_PendingPhoto();
void Renderer_ClearPendingPhoto();
void Renderer_SetFrozen(bool frozen);
bool Renderer_IsFrozen();

}  // namespace hal::gs
