#pragma once
// Pictures written at the end of a frame: numbered PPM shots for scripted
// and test runs (QMR_SHOTS, QMR_SHOT_DIR, QMR_SHOT_BETWEEN), the exit frame
// of QMR_EXIT_FRAME, and the photo that the tools ask for as a PNG.
#include <cstdint>
#include <string>
#include <vector>

namespace hal::gs {

// Reads QMR_SHOTS (comma-separated frame numbers, each read like atoi, so an
// empty element is frame 0) and QMR_EXIT_FRAME. Returns the exit frame read,
// or 0 when QMR_EXIT_FRAME is not set.
std::int32_t Renderer_ReadShotList();
// True once Renderer_ReadShotList has run.
bool Renderer_ShotListRead();
// Forgets the shot list and exit frame read, so the next frame end reads them
// again (tests).
void Screenshot_ResetForTest();
bool Renderer_IsShotFrame(std::int32_t frame);
// -1 when QMR_EXIT_FRAME is not set.
std::int32_t Renderer_ExitFrame();

// Parses a QMR_SHOTS value into sorted unique frame numbers.
std::vector<std::int32_t> Screenshot_ParseList(const char* text);

// The frame framebuffer as RGB, row 0 first (the picture's top line), at the
// internal frame size. False without a GL renderer.
bool Renderer_ReadFrameRgb(std::vector<std::uint8_t>& rgb, std::int32_t& width,
                           std::int32_t& height);

// "P6\n%d %d\n255\n" and the pixels. False when the file cannot be created.
bool Ppm_Write(const std::string& path, const std::uint8_t* rgb, std::int32_t width,
               std::int32_t height);

// Writes the frame as "<QMR_SHOT_DIR or .>/<name>.ppm" and prints
// "[GS] wrote <path>". Nothing is written or printed when it cannot be.
void Renderer_WritePpm(const char* name);

// Serves a pending photo request: the frame as a PNG at the requested path,
// "[photo] saved|could not write <path>", and the request is dropped.
void Renderer_ServePhoto();

// The outcome of the last photo served: its path, whether it was written, and
// how many photos have been served so far (0: none yet).
struct PhotoOutcome {
  std::string path;
  bool saved = false;
  std::uint32_t served = 0;
};
const PhotoOutcome& Renderer_LastPhoto();

}  // namespace hal::gs
