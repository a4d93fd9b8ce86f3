// The item drop table over arbitrary bytes: every row the count names (and
// one past it), at each level column and over a spread of draws.
#include <cstdint>
#include <cstdlib>

#include "game/world/object_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  std::int64_t sum = 0;
  for (std::int32_t row = -1; row <= 256; ++row)
    for (std::int32_t level : {0, 3, 4, 6, 7, 99})
      for (std::int32_t draw = 0; draw < 100; draw += 33) sum += ItemDrop_Pick(data, size, row, level, draw, 99 - draw);
  (void)sum;
  return 0;
}
