/*
 * Reads the shot and exit-frame settings from the environment into one file-local Shots record,
 * then answers for each frame whether to take a shot or exit. It also writes pictures of the frame
 * framebuffer: PPM shots with a name the caller picks, and PNG photos for requests served through
 * Renderer_PendingPhoto. Renderer_ReadShotList fills the record and marks it read, and
 * Screenshot_ResetForTest empties it. Both writers take RGB pixels from Renderer_ReadFrameRgb,
 * which gives nothing until Renderer_Init has made the frame framebuffer.
 */
#include "hal/gs/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hal/gs/gl_entry.h"
#include "hal/gs/png_writer.h"
#include "hal/gs/renderer.h"
#include "hal/gs/video_settings.h"

namespace hal::gs {
namespace {

struct Shots {
  bool read = false;
  std::vector<std::int32_t> frames;  // sorted, unique
  std::int32_t exit_frame = -1;
};

Shots& S() {
  static Shots shots;
  return shots;
}

// atoi without its undefined overflow: out-of-range values saturate.
std::int32_t AtoI(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

std::vector<std::int32_t> Screenshot_ParseList(const char* text) {
  std::vector<std::int32_t> frames;
  if (text == nullptr) return frames;
  // Each element is parsed from its start to the next comma. For example, "30, 10,30" reads 30, 10
  // and 30, since strtol skips leading spaces, and ends up as 10, 30; "10," adds a frame 0 as
  // well.
  for (const char* p = text;;) {
    frames.push_back(AtoI(p));
    p = std::strchr(p, ',');
    if (p == nullptr) break;
    ++p;
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

std::int32_t Renderer_ReadShotList() {
  Shots& s = S();
  s.read = true;
  // An unset QMR_SHOTS keeps whatever list was there before.
  if (const char* shots = std::getenv("QMR_SHOTS")) s.frames = Screenshot_ParseList(shots);
  const char* exit_frame = std::getenv("QMR_EXIT_FRAME");
  if (exit_frame == nullptr) return 0;
  s.exit_frame = AtoI(exit_frame);
  return s.exit_frame;
}

void Screenshot_ResetForTest() { S() = Shots{}; }

bool Renderer_ShotListRead() { return S().read; }

bool Renderer_IsShotFrame(std::int32_t frame) {
  const auto& f = S().frames;
  // A binary search is valid because ParseList returns the list sorted.
  return std::binary_search(f.begin(), f.end(), frame);
}

std::int32_t Renderer_ExitFrame() { return S().exit_frame; }

bool Renderer_ReadFrameRgb(std::vector<std::uint8_t>& rgb, std::int32_t& width,
                           std::int32_t& height) {
  const GlRenderer& g = Renderer_Gl();
  // The size read is the frame's made size, not the game size, so shots keep the frame's full
  // resolution.
  if (!g.ready || g.frame_fbo == 0) return false;
  width = g.frame_made_width;
  height = g.frame_made_height;
  // Three bytes per pixel; with PACK_ALIGNMENT 1 below, rows such as 3 * 321 bytes have no
  // padding.
  rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  GLint bound = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, g.frame_fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // The earlier read binding is put back, so drawing code that reads from its own framebuffer is
  // not disturbed.
  gl::BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
  return true;
}

bool Ppm_Write(const std::string& path, const std::uint8_t* rgb, std::int32_t width,
               std::int32_t height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  const std::size_t bytes =
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 3;
  // With zero or negative size only the header is written.
  if (bytes != 0) std::fwrite(rgb, 1, bytes, f);
  return std::fclose(f) == 0;
}

void Renderer_WritePpm(const char* name) {
  std::vector<std::uint8_t> rgb;
  std::int32_t w = 0, h = 0;
  if (!Renderer_ReadFrameRgb(rgb, w, h)) return;
  const char* dir = std::getenv("QMR_SHOT_DIR");
  char path[512];
  // Paths of more than 511 characters are cut short by snprintf.
  std::snprintf(path, sizeof path, "%s/%s.ppm", dir ? dir : ".", name);
  if (!Ppm_Write(path, rgb.data(), w, h)) return;
  std::printf("[GS] wrote %s\n", path);
}

namespace {

PhotoOutcome& LastPhoto() {
  static PhotoOutcome outcome;
  return outcome;
}

}  // namespace

const PhotoOutcome& Renderer_LastPhoto() { return LastPhoto(); }

// Nothing happens when no path is pending. Otherwise the outcome is recorded and the request
// cleared even when writing failed, so a failed photo is not tried again.
void Renderer_ServePhoto() {
  const std::string path = Renderer_PendingPhoto();
  if (path.empty()) return;
  std::vector<std::uint8_t> rgb;
  std::int32_t w = 0, h = 0;
  // && stops early, so no PNG is attempted when no frame could be read.
  const bool saved = Renderer_ReadFrameRgb(rgb, w, h) && Png_Write(path.c_str(), rgb.data(), w, h);
  std::printf("[photo] %s %s\n", saved ? "saved" : "could not write", path.c_str());
  std::fflush(stdout);
  PhotoOutcome& last = LastPhoto();
  last.path = path;
  last.saved = saved;
  ++last.served;
  Renderer_ClearPendingPhoto();
}

}  // namespace hal::gs
