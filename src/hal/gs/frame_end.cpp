/*
 * Ends one game frame through a fixed sequence of steps: size the frame, decide how many pictures
 * the frame gets, draw the in-between pictures blended from the previous recording, draw the game
 * frame, then handle the cull trace, photo, shots and exit frame, then present and pace to the
 * game's period. State carried from one frame to the next lives in one FrameEnd reached through
 * F(): the clock start, the display rate, the previous recording and lighting, and the draw hook.
 * The pure arithmetic functions hold the decisions so they can be tested without a clock or a
 * window.
 */
#include "hal/gs/frame_end.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "hal/gs/frame_draw.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/pairing.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/screenshot.h"

namespace hal::gs {
namespace {

// Upper bound on pictures per game frame, applied in FrameEnd_PictureCount.
constexpr std::int32_t kMaxPictures = 16;

struct FrameEnd {
  // Start of the current game frame's period on the NowMs clock; in-between waits and the paced
  // factor are measured from it.
  double frame_start = 0.0;  // ms
  // Refreshed only in frames that may have in-between pictures, so between such frames it keeps
  // its last reading.
  std::int32_t display_hz = 60;
  FrameRecording previous;
  FrameLighting previous_lighting;
  DrawFrameFunction draw = &Renderer_DrawFrame;
};

FrameEnd& F() {
  static FrameEnd* f = new FrameEnd();  // never destroyed: the exit hook may still draw
  return *f;
}

double NowMs() {
  return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
         static_cast<double>(SDL_GetPerformanceFrequency());
}

// Sleeps in whole milliseconds until `target`; never busy-waits.
void WaitUntil(double target) {
  // Under a millisecond ahead means no sleep, and SDL_Delay truncates: 2.7 ms ahead sleeps 2 ms,
  // so the wake can land slightly before the target.
  const double ahead = target - NowMs();
  if (ahead >= 1.0) SDL_Delay(static_cast<Uint32>(ahead));
}

std::int32_t DisplayRate(SDL_Window* window) {
  SDL_DisplayMode mode;
  // 60 Hz is the fallback when there is no window, the display or its mode can't be read, or the
  // rate is reported as unknown (0).
  if (window == nullptr) return 60;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
    return 60;
  return mode.refresh_rate;
}

// The frame's textures at a new size; the distance target follows the frame
// size itself when the lighting set-up next needs it.
void ResizeFrameTextures(GlRenderer& g, std::int32_t w, std::int32_t h) {
  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g.frame_colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, g.frame_depth);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  // The last-frame texture is resized only once it exists; CopyToLastFrame creates it lazily.
  if (g.last_texture != 0) {
    glBindTexture(GL_TEXTURE_2D, g.last_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // The made size lets SizeFrame skip reallocation until the frame size actually changes.
  g.frame_made_width = w;
  g.frame_made_height = h;
}

// Step 2: the frame's size from the window and the video settings.
void SizeFrame(RendererState& s, const VideoSettings& v) {
  int dw = 0, dh = 0;
  if (s.window != nullptr) SDL_GL_GetDrawableSize(s.window, &dw, &dh);
  const FrameGeometry fg = Video_FrameGeometry(v, dw, dh, s.game_width, s.game_height);
  s.frame_game_width = fg.game_pixels_wide;
  s.side_margin = fg.side_margin;
  if (fg.width != s.frame_width || fg.height != s.frame_height) {
    s.frame_width = fg.width;
    s.frame_height = fg.height;
    // The size message is skipped on frame 0, so only later changes are printed.
    if (s.frame_number > 0)
      std::printf("[GS] frame %d x %d (%.0f x %d of the game's pixels)\n", fg.width, fg.height,
                  double(fg.game_pixels_wide), s.game_height);
  }
  GlRenderer& g = Renderer_Gl();
  // Before GL is ready the textures are not made; the made size stays stale and the check repeats
  // next frame.
  if (g.ready && (g.frame_made_width != s.frame_width || g.frame_made_height != s.frame_height))
    ResizeFrameTextures(g, s.frame_width, s.frame_height);
}

// Step 11: the finished game frame, kept for Renderer_ReadFrame.
void CopyToLastFrame() {
  GlRenderer& g = Renderer_Gl();
  if (!g.ready) return;
  const std::int32_t w = g.frame_made_width, h = g.frame_made_height;
  // The target is created on the first copy at the made size.
  if (g.last_fbo == 0) Renderer_EnsureTarget(&g.last_fbo, &g.last_texture, w, h);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, g.frame_fbo);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.last_fbo);
  gl::BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binding both read and draw back to the frame buffer keeps later drawing aimed at the frame.
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
}

void DropPrevious(FrameEnd& f) {
  FrameRecording& p = f.previous;
  p.records.clear();
  p.sprite_vertices.clear();
  p.vertices.clear();
  // Each pairing entry is emptied in place, so its key and storage survive for reuse.
  for (auto& entry : p.pairing) entry.second.clear();
  f.previous_lighting.lights.clear();
  f.previous_lighting.lights_set = false;
  f.previous_lighting.weather_set = false;
}

// Step 14 with in-between pictures on: this frame becomes the previous one.
// Swapping keeps every buffer's memory for the next recording.
void KeepAsPrevious(FrameEnd& f, FrameRecording& current) {
  // The index is built while the frame is still current, so after the swap the previous frame
  // carries it into the next pairing.
  Pairing_BuildIndex(current);
  std::swap(f.previous, current);
  current.generation = f.previous.generation;
  current.records.clear();
  current.sprite_vertices.clear();
  current.vertices.clear();
  for (auto& entry : current.pairing) entry.second.clear();
  // Particle sources are cleared only here; DropPrevious leaves them alone.
  current.particle_sources.clear();
  f.previous_lighting = Renderer_FrameLighting();
}

}  // namespace

const FrameRecording* Renderer_PreviousFrame() {
  // A previous frame that recorded nothing is treated as no previous frame.
  return F().previous.records.empty() ? nullptr : &F().previous;
}

const FrameLighting& Renderer_PreviousLighting() { return F().previous_lighting; }

void FrameEnd_ResetForTest() {
  FrameEnd& f = F();
  DropPrevious(f);
  f.frame_start = 0.0;
}

void FrameEnd_SetDrawFrame(DrawFrameFunction draw) {
  F().draw = draw != nullptr ? draw : &Renderer_DrawFrame;
}

std::int32_t FrameEnd_PictureCount(const VideoSettings& v, std::int32_t game_fps,
                                   std::int32_t display_hz, bool fast, bool shot_between) {
  // An fps of 0 turns in-between pictures off, and fast mode allows them only when shots between
  // frames are requested.
  if (v.fps == 0 || (fast && !shot_between)) return 1;
  const std::int64_t u = game_fps < 1 ? 30 : game_fps;
  const std::int64_t hz = display_hz > 0 ? display_hz : 60;
  std::int64_t n;
  if (v.fps < 0) {
    // Following the display rounds up: u=30, hz=144 gives 173/30 = 5 pictures.
    n = (u + hz - 1) / u;
  } else {
    // A set rate rounds to the nearest multiple: fps=120, u=30 gives 4; with vsync at 60 Hz, 120 >
    // 61, so n drops to 60/30 = 2.
    n = (v.fps + u / 2) / u;
    if (v.vsync && u * n > hz + 1) n = hz / u;
  }
  return n >= 2 ? static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxPictures)) : 1;
}

bool FrameEnd_Paced(const VideoSettings& v, bool fast) { return v.fps < 0 && v.vsync && !fast; }

double FrameEnd_Period(std::int32_t game_fps) {
  return game_fps < 1 ? 1000.0 / 30.0 : 1000.0 / game_fps;
}

bool FrameEnd_PacedFactor(double now, double frame_start, double period, std::int32_t game_fps,
                          std::int32_t display_hz, float& factor) {
  const double hz = display_hz > 0 ? display_hz : 60;
  // x is the elapsed fraction of the period; limit stops pictures when less than half a refresh
  // remains: u=30, hz=60 gives 0.75.
  const double x = (now - frame_start) / period;
  const double limit = 1.0 - (game_fps < 1 ? 15.0 : game_fps * 0.5) / hz;
  if (x >= limit) return false;
  factor = x < 0.0 ? 0.0f : static_cast<float>(x);
  return true;
}

double FrameEnd_NextStart(double frame_start, double period, double now) {
  const double next = frame_start + period;
  // After a stall longer than a period, pacing restarts at now: start 0, period 33.3, now 100
  // gives 100, not 33.3.
  return now - next > period ? now : next;
}

void Renderer_EndFrame() {
  FrameEnd& f = F();
  RendererState& s = Renderer_State();
  VideoSettings v;
  Renderer_GetVideo(&v);
  const bool fast = std::getenv("QMR_FAST") != nullptr;
  const bool shot_between = std::getenv("QMR_SHOT_BETWEEN") != nullptr;

  // 1, 2.
  const double period = FrameEnd_Period(s.game_fps);
  SizeFrame(s, v);

  // 3.
  std::int32_t count = 1;
  if (v.fps != 0 && (!fast || shot_between)) {
    f.display_hz = DisplayRate(s.window);
    count = FrameEnd_PictureCount(v, s.game_fps, f.display_hz, fast, shot_between);
  }

  // 4, 5: the in-between pictures.
  if (count > 1 && !f.previous.records.empty()) {
    Pairing_Run(s.current, Renderer_FrameLighting(), f.previous, f.previous_lighting,
                std::getenv("QMR_TRACE_PAIR") != nullptr);
    const bool paced = FrameEnd_Paced(v, fast);
    if (shot_between && !Renderer_ShotListRead()) Renderer_ReadShotList();
    const bool shoot = shot_between && Renderer_IsShotFrame(s.frame_number);
    for (std::int32_t i = 1; i < count; ++i) {
      // Unpaced factors are evenly spaced: count 4 gives 0.25, 0.5, 0.75; the paced call
      // overwrites the factor and its failure ends the loop.
      float factor = static_cast<float>(i) / static_cast<float>(count);
      if (paced &&
          !FrameEnd_PacedFactor(NowMs(), f.frame_start, period, s.game_fps, f.display_hz, factor))
        break;
      f.draw(&f.previous, factor);
      if (shoot) {
        char name[64];
        std::snprintf(name, sizeof name, "shot_%05d_%d", s.frame_number, i);
        Renderer_WritePpm(name);
      }
      Renderer_Present();
      // Each picture waits until i / count of the period has passed since the frame start.
      if (!fast) WaitUntil(f.frame_start + i * period / count);
    }
  }

  // 6.
  f.draw(nullptr, 1.0f);

  // 7.
  Renderer_TraceCull(s.frame_number);

  // 8 to 10: photo, shots, exit frame.
  Renderer_ServePhoto();
  if (!Renderer_ShotListRead()) Renderer_ReadShotList();
  if (Renderer_IsShotFrame(s.frame_number)) {
    char name[64];
    std::snprintf(name, sizeof name, "shot_%05d", s.frame_number);
    Renderer_WritePpm(name);
  }
  const std::int32_t exit_frame = Renderer_ExitFrame();
  // The exit comes after the shot of that frame, before the frame number advances.
  if (exit_frame >= 0 && s.frame_number >= exit_frame) {
    std::printf("[GS] exit at frame %d\n", s.frame_number);
    std::fflush(stdout);
    std::exit(0);
  }

  // 11, 12.
  ++s.frame_number;
  CopyToLastFrame();
  Renderer_Present();
  if (!fast) WaitUntil(f.frame_start + period);
  f.frame_start = FrameEnd_NextStart(f.frame_start, period, NowMs());

  // 13, 14.
  Renderer_DeleteReleasedTextures();
  // With a single picture the previous frame is dropped, so an old recording is never blended in
  // after the count goes back above 1.
  if (count > 1) {
    KeepAsPrevious(f, s.current);
  } else {
    DropPrevious(f);
  }
}

}  // namespace hal::gs
