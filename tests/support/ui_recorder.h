#pragma once
// A recording stand-in for what the game interface hands the graphics device
// and the sound layer: installed into Ui_Calls() and the sprite sets' draws
// for a test's lifetime, it keeps a decoded copy of every packet at the
// moment of the call.
#include <cstdint>
#include <string>
#include <vector>

#include "game/ui/ui_calls.h"
#include "hal/gs/sprite_set.h"

namespace qmr::test {

// One vertex as the device would read it: position in 1/16 pixel, depth,
// colour and (textured packets) texture coordinates in 1/16 texel.
struct RecordedVertex {
  std::uint32_t colour = 0;
  std::uint16_t x = 0, y = 0;
  std::uint32_t z = 0;
  std::int16_t u = 0, v = 0;
};

struct RecordedCall {
  // "BeginFrame", "Upload", "EndDraw", "BeforeEndFrame", "BeginPacket",
  // "EndPacket", "Blend", "Prims", "Sprite", "Textured", "FillScreen" (colour
  // in prim), "SpriteDraw" and "SpriteDrawEx" (handle in address, index in
  // tex0, one vertex: position, depth, colour)
  std::string op;
  GuestAddr env = 0;
  GuestAddr address = 0;     // packet, record or upload block
  std::uint64_t tex0 = 0;    // textured packets
  std::uint64_t prim = 0;    // packets; the alpha value of "Blend"
  std::vector<RecordedVertex> vertices;
};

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
