#include "support/dds_writer.h"

#include <algorithm>

namespace qmr::test {
namespace {

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace

std::string DdsFile(std::string_view fourcc, std::uint32_t width, std::uint32_t height,
                    std::uint32_t mip_count, std::string_view data) {
  std::string s(128, '\0');
  s.replace(0, 4, "DDS ");
  Put32(s, 4, 124);
  Put32(s, 8, 0x000A1007);  // caps, height, width, pixel format, mip count, linear size
  Put32(s, 12, height);
  Put32(s, 16, width);
  Put32(s, 28, mip_count);
  Put32(s, 76, 32);
  Put32(s, 80, 0x4);  // the pixel format is a four-character code
  for (std::size_t i = 0; i < 4; ++i) s[84 + i] = i < fourcc.size() ? fourcc[i] : ' ';
  Put32(s, 108, 0x401008);  // texture, mipmap, complex
  s.append(data);
  return s;
}

std::size_t DdsChainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::size_t block) {
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < levels; ++i) {
    total += std::size_t{(width + 3) / 4} * ((height + 3) / 4) * block;
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
  }
  return total;
}

}  // namespace qmr::test
