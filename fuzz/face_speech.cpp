// A face's command string over arbitrary bytes: the first byte gives the frame
// rate and the blink flag, the rest are UTF-16 units (a line handed to a
// talking character). The string is read for a few hundred frames; the cursor
// must stay inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/chara/face.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::u16string text((size - 1) / 2, u'\0');
  std::memcpy(text.data(), data + 1, text.size() * 2);
  const std::int32_t fps = static_cast<std::int8_t>(data[0] & 0xFE);
  face::Speech s;
  for (int frame = 0; frame < 300; ++frame) {
    Face_ReadSpeech(text, fps, (data[0] & 1) != 0, s);
    if (s.cursor < 0 || static_cast<std::size_t>(s.cursor) > text.size()) std::abort();
  }
  return 0;
}
