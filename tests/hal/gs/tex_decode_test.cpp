#include "hal/gs/tex_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/texture_builders.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAreArray;

// XXH3-64 values below were computed once with the xxhsum tool (-H3) over the
// same bytes, independently of the library the program calls.

TEST(TexHash, MatchesReferenceVectors) {
  EXPECT_EQ(Tex_Hash({}), 0x2d06800538d394c2u);
  const std::string abc = "abc";
  EXPECT_EQ(Tex_Hash({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            0x78af5f94892f3950u);
}

// Known rows of the synthesizer's column layouts: 8-bit texels of rows 0 and
// 2 and 4-bit texels of row 0 of the first block.
TEST(TexAddress, MatchesTheSynthesizersColumnLayout) {
  const std::uint64_t row0[16] = {0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54};
  const std::uint64_t row2[16] = {33, 37, 49, 53, 1, 5, 17, 21, 35, 39, 51, 55, 3, 7, 19, 23};
  const std::uint64_t row0_4[32] = {0,  8,  32, 40, 64, 72, 96,  104, 2, 10, 34,
                                    42, 66, 74, 98, 106, 4, 12, 36, 44, 68, 76,
                                    100, 108, 6, 14, 38, 46, 70, 78, 102, 110};
  for (std::uint32_t x = 0; x < 16; ++x) {
    EXPECT_EQ(Tex_Address8(x, 0, 1), row0[x]) << x;
    EXPECT_EQ(Tex_Address8(x, 2, 1), row2[x]) << x;
  }
  for (std::uint32_t x = 0; x < 32; ++x) EXPECT_EQ(Tex_Address4(x, 0, 1), row0_4[x]) << x;
  // Block, page and buffer-width steps.
  EXPECT_EQ(Tex_Address8(16, 0, 1), 256u);
  EXPECT_EQ(Tex_Address8(0, 16, 1), 512u);
  EXPECT_EQ(Tex_Address8(128, 0, 2), 8192u);
  EXPECT_EQ(Tex_Address8(0, 64, 2), 2u * 8192u);
  EXPECT_EQ(Tex_Address4(32, 0, 1), 2u * 512u);
  EXPECT_EQ(Tex_Address4(0, 128, 3), 3u * 16384u);
}

// Every texel of a buffer lands on its own address, and the buffer's pages
// are filled without a gap.
TEST(TexAddress, IsABijectionOverWholePages) {
  struct Case {
    int bits;
    std::uint32_t width, height, bw;
  };
  for (const Case c : {Case{8, 128, 64, 1}, Case{8, 256, 128, 2}, Case{4, 128, 128, 1},
                       Case{4, 384, 256, 3}}) {
    std::vector<bool> seen(std::size_t{c.width} * c.height, false);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint64_t a = c.bits == 8 ? Tex_Address8(x, y, c.bw) : Tex_Address4(x, y, c.bw);
        ASSERT_LT(a, seen.size()) << c.bits << " " << x << "," << y;
        ASSERT_FALSE(seen[a]) << c.bits << " " << x << "," << y;
        seen[a] = true;
      }
    }
  }
}

std::vector<std::uint8_t> NumberedWords(std::uint32_t count) {
  std::vector<std::uint8_t> data(std::size_t{count} * 4);
  for (std::uint32_t k = 0; k < count; ++k) std::memcpy(&data[k * 4], &k, 4);
  return data;
}

TEST(TexSwizzleCT32, PlacesEveryWordOfWholePagesOnce) {
  struct Case {
    std::uint32_t b, c, rows;
  };
  for (const Case c : {Case{1, 0, 32}, Case{2, 0, 64}, Case{1, 64, 96}, Case{3, 192, 32}}) {
    const std::uint32_t e = c.c != 0 ? c.c : c.b * 64;
    const auto data = NumberedWords(e * c.rows);
    const auto image = Tex_SwizzleCT32(data.data(), data.size(), c.b, c.c);
    ASSERT_GE(image.size(), data.size());
    std::set<std::uint32_t> words;
    for (std::size_t at = 0; at < data.size(); at += 4) {
      std::uint32_t w;
      std::memcpy(&w, &image[at], 4);
      words.insert(w);
    }
    EXPECT_EQ(words.size(), std::size_t{e} * c.rows) << c.b << " " << c.c;
    // The test-side inverse gives the upload back.
    EXPECT_EQ(qmr::test::UploadFromMemory(image, c.b, c.c, c.rows), data);
  }
}

TEST(TexSwizzleCT32, FirstBlockFollowsTheWordOrder) {
  const auto data = NumberedWords(64 * 32);
  const auto image = Tex_SwizzleCT32(data.data(), data.size(), 1, 0);
  // Row 1, column 0 of the upload is word 2 of block 0; row 0, column 8 is
  // the first word of block 1.
  std::uint32_t w;
  std::memcpy(&w, &image[2 * 4], 4);
  EXPECT_EQ(w, 64u);
  std::memcpy(&w, &image[256], 4);
  EXPECT_EQ(w, 8u);
}

// Sizes from a file never divide by zero nor reach past the synthesizer's
// memory, however large the buffer width or upload.
TEST(TexSwizzleCT32, StaysWithinTheSynthesizersMemory) {
  std::vector<std::uint8_t> data(6u << 20, 0xab);
  struct Case {
    std::size_t size;
    std::uint32_t b, c;
  };
  for (const Case c : {Case{64, 0, 0}, Case{3, 1, 0}, Case{data.size(), 0xffff, 0},
                       Case{data.size(), 0, 1}, Case{data.size(), 0xffff, 0xffff},
                       Case{8192 * 40, 0xffff, 1}}) {
    const auto image = Tex_SwizzleCT32(data.data(), c.size, c.b, c.c);
    EXPECT_LE(image.size(), kGsMemoryBytes) << c.size << " " << c.b << " " << c.c;
  }
  EXPECT_TRUE(Tex_SwizzleCT32(data.data(), 64, 0, 0).empty());
}

// Pixel (x, y) of the 64 x 64 reference picture the vectors were made from.
void ReferencePixel(std::uint32_t x, std::uint32_t y, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(x * 4);
  out[1] = static_cast<std::uint8_t>(y * 4);
  out[2] = static_cast<std::uint8_t>(x * y);
  out[3] = 0x80;
}

TEST(TexHashLinear, HashesA32BitTextureBlockByBlock) {
  // Uploaded with one page of buffer width: two pages, 64 blocks of 8 x 8.
  std::vector<std::uint8_t> linear(64 * 64 * 4);
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) ReferencePixel(x, y, &linear[(y * 64 + x) * 4]);
  }
  const auto image = Tex_SwizzleCT32(linear.data(), linear.size(), 1, 64);
  EXPECT_EQ(Tex_HashLinear(image, 0, 6, 6, 1, linear), 0x56ce4ff08fa61dc8u);
}

TEST(TexHashLinear, SmallTexturesHashTheirFallbackBytes) {
  std::vector<std::uint8_t> colours(4 * 4 * 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) ReferencePixel(x, y, &colours[(y * 4 + x) * 4]);
  }
  EXPECT_EQ(Tex_HashLinear({}, 0, 2, 2, 1, colours), 0x9cf5b431ceb3b1a3u);
  // Narrower than one block of its format in one direction is enough.
  EXPECT_EQ(Tex_HashLinear({}, 20, 4, 6, 1, colours), Tex_Hash(colours));
  EXPECT_EQ(Tex_HashLinear({}, 19, 6, 3, 1, colours), Tex_Hash(colours));
}

// Indexed formats hash whole 256-byte blocks of the image in the page order
// of their own block size; bytes past the image count as 0.
TEST(TexHashLinear, IndexedFormatsHashBlocksOfTheirPages) {
  struct Case {
    std::int32_t format;
    std::uint32_t log2_w, log2_h, bw;
  };
  std::vector<std::uint8_t> image(3 * 8192);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  for (const Case c : {Case{19, 7, 6, 1}, Case{19, 5, 7, 1}, Case{20, 7, 7, 2}, Case{20, 6, 5, 1},
                       Case{2, 4, 6, 1}, Case{19, 8, 8, 2}}) {
    const std::uint32_t bwid = c.format == 19 ? 16 : c.format == 20 ? 32 : 8;
    const std::uint32_t bhgt = 16;
    std::vector<std::uint8_t> expect;
    for (std::uint32_t i = 0; i < (1u << c.log2_h) / bhgt; ++i) {
      for (std::uint32_t j = 0; j < (1u << c.log2_w) / bwid; ++j) {
        // Page of the block, then the block inside the page.
        std::size_t at;
        if (c.format == 20) {
          at = (c.bw * (i / 8) + j / 4) * 8192u + kGsBlockTable4[i % 8][j % 4] * 256u;
        } else {
          at = (c.bw * (i / 4) + j / 8) * 8192u + kGsBlockTable32[i % 4][j % 8] * 256u;
        }
        for (std::size_t k = 0; k < 256; ++k) expect.push_back(at + k < image.size() ? image[at + k] : 0);
      }
    }
    EXPECT_EQ(Tex_HashLinear(image, c.format, c.log2_w, c.log2_h, c.bw, {}), Tex_Hash(expect))
        << c.format << " " << c.log2_w << "x" << c.log2_h;
  }
}

}  // namespace
}  // namespace hal::gs
