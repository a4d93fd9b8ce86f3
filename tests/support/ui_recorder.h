#pragma once
// A recording stand-in for what the game interface hands the graphics device,
// the sprite sets and the sound layer: for a test's lifetime it records at
// the GS device's seam (the GS recorder's ops, support/platform_calls.h), at
// the sprite sets' draws ("SpriteDraw" and "SpriteDrawEx": handle in address,
// index in tex0, one vertex: position, depth, colour) and at the sound seam.
// Nothing reaches the device or the sound layer.
#include <cstdint>
#include <string>
#include <vector>

#include "hal/gs/sprite_set.h"
#include "support/platform_calls.h"

namespace qmr::test {

class UiRecorder : public GsRecorder {
 public:
  UiRecorder();
  ~UiRecorder();
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;

  // Every sound call; the ids of the sound effects played, in order.
  SoundRecorder sound;
  std::vector<std::int32_t> sounds;

 private:
  UiRecorder* outer_;
  const hal::gs::SpriteSetCalls* sprites_before_;
};

}  // namespace qmr::test
