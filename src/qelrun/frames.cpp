#include "qelrun/frames.h"

#include <climits>
#include <cstdlib>

#include "qelrun/builtins.h"

namespace qelrun {

void run_frames(qel::VM& vm, int& frames, int budget) {
  while (frames < budget) {
    // Read anew each frame: Wait and Rapid change it while threads run.
    if (vm.RunThreads(steps_per_frame)) return;
    ++frames;
  }
}

int read_frame_count(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace qelrun
