#pragma once
// A recording stand-in for what the game interface hands the graphics device
// and the sound layer: installed into Ui_Calls() and the sprite sets' draws
// for a test's lifetime, it keeps a decoded copy of every packet at the
// moment of the call. Besides the GS recorder's ops (support/platform_calls.h)
// it records "SpriteDraw" and "SpriteDrawEx" (handle in address, index in
// tex0, one vertex: position, depth, colour).
#include <cstdint>
#include <string>
#include <vector>

#include "game/ui/ui_calls.h"
#include "hal/gs/sprite_set.h"
#include "support/platform_calls.h"

namespace qmr::test {

class UiRecorder {
 public:
  UiRecorder();
  ~UiRecorder();
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;

  // The calls of one kind, in order.
  std::vector<RecordedCall> Of(const std::string& op) const;
  // Sound effects played, by id.
  std::vector<std::int32_t> sounds;
  std::vector<RecordedCall> calls;

 private:
  UiRecorder* outer_;
  const hal::gs::SpriteSetCalls* sprites_before_;
};

}  // namespace qmr::test
