#pragma once
// A recording stand-in for the game font: installed for a test's lifetime,
// it notes every call and answers measurements with figures the test sets.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/ui/font.h"

namespace qmr::test {

class RecordingFont {
 public:
  struct Call {
    // "SetColor", "SetSecondColor", "DrawText", "DrawTextCentered", "DrawTextUnscaled",
    // "DrawTextCenteredUnscaled", "MeasureText", "DrawBox"
    std::string op;
    GuestAddr font = 0;
    std::u16string text;        // the text as it was at the call
    std::int32_t x = 0, y = 0;
    std::uint32_t word = 0;     // colour or depth
    float scale = 0, spacing = 0;
  };

  RecordingFont();
  ~RecordingFont();
  RecordingFont(const RecordingFont&) = delete;
  RecordingFont& operator=(const RecordingFont&) = delete;

  // What MeasureText writes to the metrics record (+10, +12), in 1/16 pixels.
  std::uint16_t width = 0, height = 0;
  std::vector<Call> calls;
  // Also told of every call as it is noted (to keep one log with a test's
  // other records).
  std::function<void(const Call&)> on_call;
};

}  // namespace qmr::test
