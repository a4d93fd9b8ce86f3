/*
 * Models where a 32-bit upload lands in the synthesizer's paged memory, and hashes textures read
 * back from that memory block by block. Tex_SwizzleCT32 scatters each row of words to a page, a
 * block in the page and a word in the block through the layout tables. Tex_HashLinear walks a
 * texture's blocks in the same page layout and feeds each 256-byte block to one XXH3 state.
 * Tex_Hash is a plain XXH3-64 of the bytes.
 */
#include "hal/gs/tex_decode.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

namespace hal::gs {

const std::uint8_t kGsBlockTable32[4][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21},
    {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29},
    {10, 11, 14, 15, 26, 27, 30, 31},
};

const std::uint8_t kGsBlockTable4[8][4] = {
    {0, 2, 8, 10},   {1, 3, 9, 11},   {4, 6, 12, 14},  {5, 7, 13, 15},
    {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31},
};

const std::uint8_t kGsWordTable32[8][8] = {
    {0, 1, 4, 5, 8, 9, 12, 13},         {2, 3, 6, 7, 10, 11, 14, 15},
    {16, 17, 20, 21, 24, 25, 28, 29},   {18, 19, 22, 23, 26, 27, 30, 31},
    {32, 33, 36, 37, 40, 41, 44, 45},   {34, 35, 38, 39, 42, 43, 46, 47},
    {48, 49, 52, 53, 56, 57, 60, 61},   {50, 51, 54, 55, 58, 59, 62, 63},
};

std::vector<std::uint8_t> Tex_SwizzleCT32(const std::uint8_t* data, std::size_t size,
                                          std::uint32_t buffer_width, std::uint32_t row_width) {
  const std::uint64_t b = buffer_width;
  // e is the number of words per row; a row width of 0 means a full buffer row, 64 words for each
  // page of width, so a buffer width of 2 gives 128 words.
  const std::uint64_t e = row_width != 0 ? row_width : b * 64;
  // A row width of 0 with no buffer width has no rows at all.
  const std::uint64_t rows = e != 0 ? size / 4 / e : 0;
  if (rows == 0) return {};

  // Every word lands in a page up to the one of the last row's last word, so
  // the memory past that page would only ever hold zeros.
  const std::uint64_t last_page = b * ((rows - 1) / 32) + (e - 1) / 64;
  // For b = 2, 40 rows of 128 words: last_page = 2 * (39 / 32) + 127 / 64 = 3, so 4 pages (32768
  // bytes) are kept, clamped to the 4 MiB memory.
  const std::uint64_t bytes = std::min<std::uint64_t>((last_page + 1) * kGsPageBytes, kGsMemoryBytes);
  std::vector<std::uint8_t> image(bytes, 0);

  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint8_t* row = data + i * e * 4;
    // A page holds 32 rows of 64 words, so row i starts in page b * (i / 32) of the buffer.
    const std::uint64_t row_page = b * (i / 32);
    const std::uint8_t* blocks = kGsBlockTable32[(i >> 3) & 3];
    const std::uint8_t* words = kGsWordTable32[i & 7];
    for (std::uint64_t j = 0; j < e; ++j) {
      const std::uint64_t dest = (row_page + j / 64) * kGsPageBytes +
                                 std::uint64_t{blocks[(j >> 3) & 7]} * kGsBlockBytes +
                                 std::uint64_t{words[j & 7]} * 4;
      // Past the synthesizer's memory; pages only grow along a row.
      if (dest + 4 > bytes) break;
      std::memcpy(&image[dest], row + j * 4, 4);
    }
  }
  return image;
}

std::uint64_t Tex_Hash(std::span<const std::uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::uint64_t Tex_HashLinear(std::span<const std::uint8_t> image, std::int32_t format,
                             std::uint32_t log2_width, std::uint32_t log2_height,
                             std::uint32_t bw, std::span<const std::uint8_t> fallback) {
  // Texels per 256-byte block: 8x8 for format 0, 16x16 for format 19, 32x16 for format 20, and
  // 8x16 for any other format.
  std::uint32_t block_w = 8, block_h = 16;
  if (format == 0) {
    block_h = 8;
  } else if (format == 19) {
    block_w = 16;
  } else if (format == 20) {
    block_w = 32;
  }
  // The synthesizer's textures are at most 1024 texels on a side.
  const std::uint64_t width = std::uint64_t{1} << std::min(log2_width, 10u);
  const std::uint64_t height = std::uint64_t{1} << std::min(log2_height, 10u);
  if (width < block_w || height < block_h) return Tex_Hash(fallback);

  const std::uint64_t nx = width / block_w;
  const std::uint64_t ny = height / block_h;
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::uint8_t block[kGsBlockBytes];
  for (std::uint64_t i = 0; i < ny; ++i) {
    for (std::uint64_t j = 0; j < nx; ++j) {
      std::uint64_t at;
      // Here i is the block row and j the block column. Format 20 pages are 4 blocks wide and 8
      // tall; the others are 8 wide and 4 tall. For format 20 with i = 9, j = 5 and bw = 2, the
      // block lies in page 2 * 1 + 1 = 3.
      if (format == 20) {
        at = (std::uint64_t{bw} * (i >> 3) + (j >> 2)) * kGsPageBytes +
             std::uint64_t{kGsBlockTable4[i & 7][j & 3]} * kGsBlockBytes;
      } else {
        at = (std::uint64_t{bw} * (i >> 2) + (j >> 3)) * kGsPageBytes +
             std::uint64_t{kGsBlockTable32[i & 3][j & 7]} * kGsBlockBytes;
      }
      if (at + kGsBlockBytes <= image.size()) {
        XXH3_64bits_update(state, image.data() + at, kGsBlockBytes);
        continue;
      }
      // A block cut off by the image's end is padded with zeros, so every block adds exactly 256
      // bytes to the hash.
      std::memset(block, 0, sizeof block);
      if (at < image.size()) std::memcpy(block, image.data() + at, image.size() - at);
      XXH3_64bits_update(state, block, sizeof block);
    }
  }
  const std::uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

}  // namespace hal::gs
