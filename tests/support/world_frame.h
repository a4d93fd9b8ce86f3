#pragma once
// A headless frame of the world: starts a recording frame with the frame
// numbers a test chooses and reads what was drawn back as short lines.
#include <cstdint>
#include <string>
#include <vector>

#include "hal/gs/draw_record.h"

namespace qmr::test {

// Starts the headless renderer on first use and begins a recording frame;
// the renderer's frame number becomes `renderer_frame` and the game frame
// counter (guest word 0x2ee6ac, when guest memory is mapped) `game_frame`.
void BeginWorldFrame(std::int32_t renderer_frame = 2, std::uint32_t game_frame = 0);

// What the frame recorded since BeginWorldFrame, one line a record of the
// kinds the world draws:
//   "view <mode> tag <tag>", "end view", "draw <texture> <vertex count>" (0: untextured),
//   "offset <steps>", "translucent <0|1>", "fog on|off", "clear <rrggbb>",
//   "target <side>", "end target".
std::vector<std::string> WorldFrameLines();

// The 3D draws of the frame, in order, with their vertices.
struct RecordedDraw {
  std::uint32_t texture = 0;
  std::vector<hal::gs::GlVertex3D> vertices;
};
std::vector<RecordedDraw> WorldFrameDraws();

}  // namespace qmr::test
