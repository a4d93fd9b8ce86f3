#pragma once
// DDS files for texture-pack tests: a 128-byte header with the given sides,
// mip count and four-character code, then the data as given.
#include <cstdint>
#include <string>
#include <string_view>

namespace qmr::test {

std::string DdsFile(std::string_view fourcc, std::uint32_t width, std::uint32_t height,
                    std::uint32_t mip_count, std::string_view data);

// Bytes of the whole mip chain of a width x height image in blocks of
// `block` bytes (8 for DXT1, 16 for DXT3 and DXT5), for `levels` levels.
std::size_t DdsChainBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                          std::size_t block);

}  // namespace qmr::test
