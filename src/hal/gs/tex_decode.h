#pragma once
// The graphics synthesizer's memory layout, as far as the texture layer reads
// it: where a 32-bit upload lands, where 8-bit and 4-bit texels are found, and
// the block-order hash that names replacement textures.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hal::gs {

// The synthesizer's memory: 4 MiB in 8192-byte pages of 256-byte blocks.
inline constexpr std::size_t kGsMemoryBytes = std::size_t{4} << 20;
inline constexpr std::uint32_t kGsPageBytes = 8192;
inline constexpr std::uint32_t kGsBlockBytes = 256;

// Block of a 32-bit or 8-bit page by block row (0..3) and block column (0..7).
extern const std::uint8_t kGsBlockTable32[4][8];
// Block of a 4-bit page by block row (0..7) and block column (0..3).
extern const std::uint8_t kGsBlockTable4[8][4];
// Word of a 32-bit block by row (0..7) and column (0..7).
extern const std::uint8_t kGsWordTable32[8][8];

// Byte address of 8-bit texel (x, y) in an image `bw` pages wide.
inline std::uint64_t Tex_Address8(std::uint32_t x, std::uint32_t y, std::uint32_t bw) {
  const std::uint64_t page = (x >> 7) + std::uint64_t{y >> 6} * bw;
  const std::uint32_t block = kGsBlockTable32[(y >> 4) & 3][(x >> 4) & 7];
  const std::uint32_t column = (y & 15) >> 2;
  std::uint32_t r = (x >> 1) & 3;
  if (((y >> 1) ^ (y >> 2)) & 1) r = (r + 2) & 3;
  return page * 8192 + block * 256 + column * 64 + r * 16 + (x & 1) * 4 + ((x >> 3) & 1) * 2 +
         (y & 1) * 8 + ((y >> 1) & 1);
}

// Nibble address of 4-bit texel (x, y) in an image `bw` pages wide.
inline std::uint64_t Tex_Address4(std::uint32_t x, std::uint32_t y, std::uint32_t bw) {
  const std::uint64_t page = (x >> 7) + std::uint64_t{y >> 7} * bw;
  const std::uint32_t block = kGsBlockTable4[(y >> 4) & 7][(x >> 5) & 3];
  const std::uint32_t column = (y & 15) >> 2;
  std::uint32_t r = (x >> 1) & 3;
  if (((y >> 1) ^ (y >> 2)) & 1) r = (r + 2) & 3;
  return page * 16384 + block * 512 + column * 128 + r * 32 + (y & 1) * 16 + (x & 1) * 8 +
         ((x >> 3) & 3) * 2 + ((y >> 1) & 1);
}

// The synthesizer's memory after a 32-bit upload of `size` bytes from `data`:
// rows of `row_width` words (buffer_width x 64 when 0) placed into a buffer
// `buffer_width` pages wide. Only as much memory as the upload reaches is
// returned, never more than the synthesizer has; bytes past the end read as 0.
std::vector<std::uint8_t> Tex_SwizzleCT32(const std::uint8_t* data, std::size_t size,
                                          std::uint32_t buffer_width, std::uint32_t row_width);

// XXH3-64 (seed 0, default secret) of bytes.
std::uint64_t Tex_Hash(std::span<const std::uint8_t> bytes);

// The data hash of a texture of pixel format `format` and size 2^log2_width x
// 2^log2_height read from `image` (a buffer `bw` pages wide) in block order;
// bytes past the image count as 0. A texture smaller than one block hashes
// `fallback` instead.
std::uint64_t Tex_HashLinear(std::span<const std::uint8_t> image, std::int32_t format,
                             std::uint32_t log2_width, std::uint32_t log2_height,
                             std::uint32_t bw, std::span<const std::uint8_t> fallback);

}  // namespace hal::gs
