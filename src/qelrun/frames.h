#pragma once
// qelrun's frame loop: frames run back to back, each giving every thread
// `steps_per_frame` steps.
#include "qel/vm.h"

namespace qelrun {

// The game's frames per second, for the seconds in the report.
inline constexpr double kFramesPerSecond = 30.0;
// Ten minutes of game time.
inline constexpr int kDefaultFrameBudget = 18000;

// Runs frames while `frames` < `budget`; a frame after which threads remain
// counts, the frame in which the last thread ends does not.
void run_frames(qel::VM& vm, int& frames, int budget);

// --frames: leading blanks, an optional sign, then decimal digits up to the
// first other character; no digits give 0, and values past an int are held
// to its range.
int read_frame_count(const char* text);

}  // namespace qelrun
