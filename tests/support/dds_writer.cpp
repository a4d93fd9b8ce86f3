/*
 * Builds minimal DDS files and sizes block-compressed mip chains, so a texture-pack test can pair
 * a header with exactly the data its levels need.
 */
#include "support/dds_writer.h"

#include <algorithm>

#include "support/le_bytes.h"

namespace qmr::test {

std::string DdsFile(std::string_view fourcc, std::uint32_t width, std::uint32_t height,
                    std::uint32_t mip_count, std::string_view data) {
  std::string s(128, '\0');
  s.replace(0, 4, "DDS ");
  // 124 is the header size counted after the magic, and the 32 at offset 76 is the size of the
  // pixel-format block.
  PutAt<std::uint32_t>(s, 4, 124);
  PutAt<std::uint32_t>(s, 8, 0x000A1007);  // caps, height, width, pixel format, mip count, linear size
  PutAt<std::uint32_t>(s, 12, height);
  PutAt<std::uint32_t>(s, 16, width);
  PutAt<std::uint32_t>(s, 28, mip_count);
  PutAt<std::uint32_t>(s, 76, 32);
  PutAt<std::uint32_t>(s, 80, 0x4);  // the pixel format is a four-character code
  // A code shorter than four characters is padded with spaces, and a longer one is cut to four.
  for (std::size_t i = 0; i < 4; ++i) s[84 + i] = i < fourcc.size() ? fourcc[i] : ' ';
  PutAt<std::uint32_t>(s, 108, 0x401008);  // texture, mipmap, complex
  s.append(data);
  return s;
}

std::size_t DdsChainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::size_t block) {
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < levels; ++i) {
    // Each level rounds its sides up to whole 4x4 blocks, and the sides halve but never drop below
    // 1. For a 10x6 DXT1 image with three levels: 3*2*8 + 2*1*8 + 1*1*8 = 72 bytes.
    total += std::size_t{(width + 3) / 4} * ((height + 3) / 4) * block;
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return total;
}

}  // namespace qmr::test
