#pragma once
// The end of a game frame: sizing the frame to the window, the in-between
// pictures that raise the display rate above the game's own, the game frame
// itself, shots and photo, presentation, pacing to the game's rate, and
// keeping the frame as the previous one for the next pairing.
#include <cstdint>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/video_settings.h"

namespace hal::gs {

// Runs once per game frame after its records are complete. May end the
// process (QMR_EXIT_FRAME).
void Renderer_EndFrame();

// The previous game frame as the in-between pictures blend from it: null
// while it holds no records.
const FrameRecording* Renderer_PreviousFrame();
const FrameLighting& Renderer_PreviousLighting();
// Forgets the previous frame and the pacing (for tests: the program ends
// frames from one start to its exit).
void FrameEnd_ResetForTest();

// How a picture is drawn: the previous frame (null for the game frame
// itself) and the blend factor. Null puts back Renderer_DrawFrame.
using DrawFrameFunction = void (*)(const FrameRecording* previous, float factor);
void FrameEnd_SetDrawFrame(DrawFrameFunction draw);

// The plain arithmetic of the frame end.

// Pictures per game frame (1 .. 16) for the video settings at game rate
// `game_fps` on a display of `display_hz`.
std::int32_t FrameEnd_PictureCount(const VideoSettings& v, std::int32_t game_fps,
                                   std::int32_t display_hz, bool fast, bool shot_between);
// True when in-between pictures follow the clock rather than i / count.
bool FrameEnd_Paced(const VideoSettings& v, bool fast);
// The game frame's period in milliseconds.
double FrameEnd_Period(std::int32_t game_fps);
// The blend factor of a paced in-between picture at `now`; false when the
// frame is too far gone for another one.
bool FrameEnd_PacedFactor(double now, double frame_start, double period, std::int32_t game_fps,
                          std::int32_t display_hz, float& factor);
// The next frame's start: one period on, or `now` after a stall.
double FrameEnd_NextStart(double frame_start, double period, double now);

}  // namespace hal::gs
