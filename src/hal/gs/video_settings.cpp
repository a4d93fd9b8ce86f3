/*
 * Keeps one process-wide record of the video settings, a pending photo path and a frozen flag,
 * reached only through V(), and turns the settings into window state and frame placement. Apply,
 * toggle and frame-rate calls first write the record, then push it onto the window only when one
 * exists. Video_FrameGeometry sizes the frame from the settings and the drawable, Video_OutputRect
 * places a frame of a given width in the drawable, and Renderer_Present blits the finished frame
 * into that rectangle, runs the present hook and swaps.
 */
#include "hal/gs/video_settings.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"

namespace hal::gs {
namespace {

struct Video {
  VideoSettings settings;
  std::string photo;
  bool frozen = false;
};

Video& V() {
  static Video* video = new Video();  // never destroyed: read until the very end
  return *video;
}

std::int32_t Nearest(double x) { return static_cast<std::int32_t>(std::lround(x)); }

// The picture's shape: the setting, 4:3 for 0, the drawable's for "auto".
// In f32 like the setting itself, so that 16:9 of a 1920 x 1080 drawable is
// exactly 1080 lines high.
float Shape(float aspect, std::int32_t dw, std::int32_t dh) {
  const float s = aspect > 0.0f    ? aspect
                  : aspect == 0.0f ? 4.0f / 3.0f
                                   : static_cast<float>(dw) / static_cast<float>(dh);
  // Shapes outside 4:3 to 3.6 are pulled in: a 1:1 setting or an auto shape from a portrait window
  // becomes 4:3, and a 4:1 setting becomes 3.6.
  return std::clamp(s, 4.0f / 3.0f, 3.6f);
}

void SwapInterval() {
  // With QMR_FAST in the environment, whatever its value, the swap interval is 0 regardless of the
  // vsync setting.
  SDL_GL_SetSwapInterval(std::getenv("QMR_FAST") ? 0 : (V().settings.vsync ? 1 : 0));
}

// Full-screen state first, then size and centring while windowed, then the
// swap interval.
void ApplyToWindow(SDL_Window* window) {
  const VideoSettings& v = V().settings;
  const bool full =
      SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Full screen is only switched when the window's state differs from the setting, so re-applying
  // unchanged settings leaves it alone.
  if (full != (v.fullscreen != 0))
    SDL_SetWindowFullscreen(window, v.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // A 0 in either stored size keeps the window's current size.
  if (!v.fullscreen && v.window_width > 0 && v.window_height > 0) {
    SDL_SetWindowSize(window, v.window_width, v.window_height);
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  SwapInterval();
}

}  // namespace

// Worked for the default 640 x 448 game with a 16:9 setting: s = 1.7778, game_pixels_wide = 640 *
// 1.7778 / 1.3333 = 853.33 and side_margin = 106.67, and a height setting of 448 gives width
// Nearest(448 * 1.7778) = 796.
FrameGeometry Video_FrameGeometry(const VideoSettings& v, std::int32_t dw, std::int32_t dh,
                                  std::int32_t game_width, std::int32_t game_height) {
  if (dw <= 0 || dh <= 0) {
    dw = 1280;
    dh = 960;
  }
  const float s = Shape(v.aspect, dw, dh);
  FrameGeometry f;
  const float wide = static_cast<float>(game_width) * s / (4.0f / 3.0f);
  f.game_pixels_wide = wide;
  f.side_margin = (wide - static_cast<float>(game_width)) / 2.0f;
  // With height below 1 the frame follows the drawable; a fixed shape (>0) whose height would
  // exceed dw / s is cut to that, e.g. 16:9 in 1280 x 1024 gives 720 lines.
  std::int64_t h = v.height;
  if (h < 1) {
    h = dh;
    const float fit = static_cast<float>(dw) / s;
    if (v.aspect > 0.0f && static_cast<float>(dh) > fit) h = static_cast<std::int64_t>(fit);
  }
  f.height = static_cast<std::int32_t>(std::clamp<std::int64_t>(h, 224, 4320));
  // Shape 0 keeps the game's own pixel ratio, so 448 lines of a 640 x 448 game give 640 pixels,
  // not 4:3's 597.
  f.width = v.aspect == 0.0f ? Nearest(double(f.height) * game_width / game_height)
                             : Nearest(static_cast<float>(f.height) * s);
  return f;
}

// Shape 0 stretches over the whole drawable. Otherwise s is recovered from W' (853.33 / 640 * 4 /
// 3 = 1.7778) and the frame fitted: in 1920 x 1200 hfit = 1080, giving {0, 60, 1920, 1140}; in
// 2560 x 1080 hfit would be 1440, so wfit = 1920 and {320, 0, 2240, 1080}.
bool Video_OutputRect(float aspect, float game_pixels_wide, std::int32_t dw, std::int32_t dh,
                      std::int32_t out[4], std::int32_t game_width) {
  if (aspect == 0.0f) {
    out[0] = 0;
    out[1] = 0;
    out[2] = dw;
    out[3] = dh;
    return true;
  }
  const double s = double(game_pixels_wide) / game_width * 4.0 / 3.0;
  const std::int32_t hfit = Nearest(dw / s);
  if (dh >= hfit) {
    const std::int32_t y0 = (dh - hfit) / 2;
    out[0] = 0;
    out[1] = y0;
    out[2] = dw;
    out[3] = y0 + hfit;
    return hfit == dh;
  }
  const std::int32_t wfit = Nearest(dh * s);
  const std::int32_t x0 = (dw - wfit) / 2;
  out[0] = x0;
  out[1] = 0;
  out[2] = x0 + wfit;
  out[3] = dh;
  return wfit == dw;
}

void Renderer_ApplyVideo(const VideoSettings* v) {
  V().settings = *v;
  if (SDL_Window* window = Renderer_GetWindow()) ApplyToWindow(window);
}

void Renderer_GetVideo(VideoSettings* out) { *out = V().settings; }

// Flips only the flag, then re-applies everything, so leaving full screen also restores the stored
// window size and centring.
void Renderer_ToggleFullscreen() {
  V().settings.fullscreen = V().settings.fullscreen ? 0 : 1;
  if (SDL_Window* window = Renderer_GetWindow()) ApplyToWindow(window);
}

// Only the swap interval reaches the window here; fps is just stored.
void Renderer_SetFrameRate(std::int32_t fps, bool vsync) {
  V().settings.fps = fps;
  V().settings.vsync = vsync ? 1 : 0;
  if (Renderer_GetWindow()) SwapInterval();
}

void Renderer_Present() {
  RendererState& s = Renderer_State();
  const GlRenderer& g = Renderer_Gl();
  if (!g.ready || !s.window) return;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(s.window, &dw, &dh);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, g.frame_fbo);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  std::int32_t rect[4];
  const bool fills =
      Video_OutputRect(V().settings.aspect, s.frame_game_width, dw, dh, rect, s.game_width);
  // The whole drawable is cleared to opaque black only when bars remain; a filling rectangle is
  // wholly overwritten by the blit.
  if (!fills) {
    glViewport(0, 0, dw, dh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Row 0 of the frame is the picture's top line: blit it upside down.
  gl::BlitFramebuffer(0, g.frame_made_height, g.frame_made_width, 0, rect[0], rect[1], rect[2],
                      rect[3], GL_COLOR_BUFFER_BIT, GL_LINEAR);
  std::copy(rect, rect + 4, s.output_rect);
  if (s.present_hook) {
    // The hook runs on the default framebuffer with a full-drawable viewport; afterwards frame_fbo
    // is bound for both reading and drawing.
    gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, dw, dh);
    s.present_hook();
    gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  }
  SDL_GL_SwapWindow(s.window);
}

void Renderer_Shutdown() {
  RendererState& s = Renderer_State();
  // From here on no GL call may run: textures given back later are only
  // forgotten.
  Renderer_SetTextureBackend(nullptr);
  Renderer_Gl().ready = false;
  // Both handles are nulled after release, so a second call skips the deletes but still calls
  // SDL_Quit.
  if (s.gl_context) SDL_GL_DeleteContext(s.gl_context);
  if (s.window) SDL_DestroyWindow(s.window);
  s.gl_context = nullptr;
  s.window = nullptr;
  SDL_Quit();
}

void Renderer_RequestPhoto(const char* path) { V().photo = path ? path : ""; }
const std::string& Renderer_PendingPhoto() { return V().photo; }
void Renderer_ClearPendingPhoto() { V().photo.clear(); }
void Renderer_SetFrozen(bool frozen) { V().frozen = frozen; }
bool Renderer_IsFrozen() { return V().frozen; }

}  // namespace hal::gs
