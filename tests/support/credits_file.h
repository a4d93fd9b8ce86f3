#pragma once
// Credits files of the end roll, built field by field (header-only so the
// fuzz target's seeds can use it too).
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qmr::test {

struct CreditsFile {
  std::int16_t x = 0, y = 0;
  std::int16_t placement = 0;  // 1 fixed, else scrolling
  std::int16_t end_time = 0;
  std::int16_t hold = 0;
  float speed = 0.0f;
  std::vector<std::pair<std::int16_t, std::int16_t>> cues;  // time, stream id
  std::int32_t cue_count = -1;                               // -1: cues.size()
  std::vector<std::pair<std::int16_t, std::u16string>> lines;  // advance, text

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> out;
    auto i16 = [&out](std::int32_t v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    i16(x);
    i16(y);
    i16(placement);
    i16(end_time);
    i16(hold);
    i16(0);
    std::uint8_t f[4];
    std::memcpy(f, &speed, 4);
    out.insert(out.end(), f, f + 4);
    i16(cue_count >= 0 ? cue_count : static_cast<std::int32_t>(cues.size()));
    for (const auto& [time, id] : cues) {
      i16(time);
      i16(id);
    }
    for (const auto& [advance, text] : lines) {
      i16(advance);
      for (char16_t c : text) i16(c);
      i16(0);
    }
    return out;
  }
};

}  // namespace qmr::test
