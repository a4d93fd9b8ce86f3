/*
 * Checks the PNG and PPM writers and the screenshot frame list. Two small readers take an encoded
 * PNG apart. Chunks splits the file after its signature into chunks and checks each one's CRC.
 * Inflate walks the uncompressed stored blocks inside the image data chunk and checks the closing
 * Adler-32, so the tests can compare raw scanlines with the input pixels. The frame-list tests set
 * environment variables through a scoped helper that puts them back afterwards.
 */
#include "hal/gs/screenshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "hal/gs/png_writer.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace hal::gs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the four bytes from at as one unsigned big-endian value; the caller must keep at + 3
// inside b.
std::uint32_t BigEndian(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// One chunk as Chunks found it; crc_ok records whether the stored CRC matched the one computed.
struct Chunk {
  std::string type;
  Bytes data;
  bool crc_ok;
};

// The chunks of a PNG file, each with its CRC checked.
std::vector<Chunk> Chunks(const Bytes& file) {
  // Each chunk is a four-byte big-endian length, a four-byte type, that many data bytes and a
  // four-byte CRC, so it takes 12 bytes beyond its data; parsing starts past the eight-byte
  // signature.
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t len = BigEndian(file, at);
    Chunk c;
    c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    c.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
    // The CRC covers the type and the data, len + 4 bytes from the type, and is stored big-endian
    // right after the data.
    c.crc_ok = Png_Crc32(&file[at + 4], len + 4) == BigEndian(file, at + 8 + len);
    chunks.push_back(std::move(c));
    at += 12 + len;
  }
  // Stopping exactly at the end means no partial chunk or stray bytes follow the last chunk.
  EXPECT_EQ(at, file.size());
  return chunks;
}

// One stored block: whether its final flag was set, and its length.
struct Block {
  bool final;
  std::size_t length;
};

// Walks the stored blocks of a zlib stream; returns the data and its blocks.
Bytes Inflate(const Bytes& z, std::vector<Block>& blocks) {
  // A stored block has a header byte whose bit 0 marks the final block and whose other bits must
  // be zero. Then come a little-endian 16-bit length, its ones' complement and that many raw
  // bytes. The loop ends after the block marked final.
  Bytes data;
  EXPECT_GE(z.size(), 6u);
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  std::size_t at = 2;
  for (bool last = false; !last;) {
    // z.at throws on a header past the end, so a stream without a final block fails the test
    // instead of reading beyond it.
    last = z.at(at) & 1;
    EXPECT_EQ(z[at] >> 1, 0) << "stored block type";
    const std::size_t n = z.at(at + 1) | z.at(at + 2) << 8;
    const std::size_t complement = z.at(at + 3) | z.at(at + 4) << 8;
    EXPECT_EQ(n ^ 0xFFFF, complement);
    data.insert(data.end(), z.begin() + static_cast<std::ptrdiff_t>(at + 5),
                z.begin() + static_cast<std::ptrdiff_t>(at + 5 + n));
    blocks.push_back({last, n});
    at += 5 + n;
  }
  // After the last block exactly four bytes remain, the big-endian Adler-32 of all the data.
  EXPECT_EQ(at + 4, z.size());
  EXPECT_EQ(BigEndian(z, at), Png_Adler32(data.data(), data.size()));
  return data;
}

TEST(Png, ChecksumsMatchTheirKnownValues) {
  const char* digits = "123456789";
  EXPECT_EQ(Png_Crc32(reinterpret_cast<const std::uint8_t*>(digits), 9), 0xCBF43926u);
  const char* word = "Wikipedia";
  EXPECT_EQ(Png_Adler32(reinterpret_cast<const std::uint8_t*>(word), 9), 0x11E60398u);
  // An empty input, even through a null pointer, gives the starting value 1.
  EXPECT_EQ(Png_Adler32(nullptr, 0), 1u);
  // Long runs of 0xFF: the sums must be reduced before they overflow.
  const Bytes ones(1 << 20, 0xFF);
  // The reference sums are reduced modulo 65521 at every byte in 64-bit arithmetic; over 1 << 20
  // bytes of 0xFF an unreduced 32-bit b would overflow.
  std::uint64_t a = 1, b = 0;
  for (std::uint8_t x : ones) {
    a = (a + x) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(Png_Adler32(ones.data(), ones.size()), (b << 16 | a));
}

TEST(Png, OnePixelHoldsFourBytesInOneFinalBlock) {
  const std::uint8_t rgb[3] = {10, 20, 30};
  Bytes file;
  Png_Encode(rgb, 1, 1, file);
  const Bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
  ASSERT_TRUE(std::equal(signature.begin(), signature.end(), file.begin()));
  const auto chunks = Chunks(file);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "IDAT");
  // The single row is filter byte 0 and then the three colour bytes. The image data is therefore
  // one final stored block of length 4 (complement 0xFFFB), followed by the Adler-32 of those four
  // bytes.
  const std::uint32_t adler = Png_Adler32(Bytes{0, 10, 20, 30}.data(), 4);
  EXPECT_EQ(chunks[1].data,
            (Bytes{0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 10, 20, 30, static_cast<std::uint8_t>(adler >> 24),
                   static_cast<std::uint8_t>(adler >> 16), static_cast<std::uint8_t>(adler >> 8),
                   static_cast<std::uint8_t>(adler)}));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());
  for (const Chunk& c : chunks) EXPECT_TRUE(c.crc_ok) << c.type;
}

TEST(Png, StoredBlocksSplitAt65535Bytes) {
  // Each row is 3 * width + 1 bytes. Width 28 gives 85 bytes, and 771 rows make exactly 65535, one
  // block. Width 85 gives 256 bytes, and 256 rows make 65536: one full block and one of 1 byte.
  // Width 0 leaves three filter bytes. Negative sizes give one empty final block.
  struct Case {
    std::int32_t width, height;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {28, 771, {65535}},     // 771 rows of 85 bytes
      {85, 256, {65535, 1}},  // 256 rows of 256 bytes
      {4, 0, {0}},            // no rows: one empty final block
      {0, 3, {3}},            // filter bytes only
      {-5, -5, {0}},
  };
  for (const Case& c : cases) {
    // Negative sizes are clamped to zero only to size the pixel buffer and the expectations;
    // Png_Encode gets them as given.
    const std::size_t w = c.width > 0 ? c.width : 0, h = c.height > 0 ? c.height : 0;
    Bytes rgb(w * h * 3);
    // i * 7 cut to a byte makes neighbouring bytes differ, so a row copied to the wrong place
    // shows up.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    Bytes file;
    Png_Encode(rgb.data(), c.width, c.height, file);
    const auto chunks = Chunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<Block> blocks;
    const Bytes data = Inflate(chunks[1].data, blocks);
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      sizes.push_back(blocks[k].length);
      // Only the last block may carry the final flag.
      EXPECT_EQ(blocks[k].final, k + 1 == blocks.size());
    }
    EXPECT_EQ(sizes, c.blocks) << c.width << "x" << c.height;
    ASSERT_EQ(data.size(), h * (3 * w + 1));
    for (std::size_t y = 0; y < h; ++y) {
      // Every row starts with filter byte 0 and then holds its 3 * w pixel bytes unchanged.
      EXPECT_EQ(data[y * (3 * w + 1)], 0);
      EXPECT_TRUE(std::equal(rgb.begin() + std::ptrdiff_t(y * 3 * w), rgb.begin() + std::ptrdiff_t((y + 1) * 3 * w),
                             data.begin() + std::ptrdiff_t(y * (3 * w + 1) + 1)));
    }
    // With no rows the data is empty and its Adler-32 is the starting value 1.
    if (h == 0) {
      EXPECT_EQ(BigEndian(chunks[1].data, chunks[1].data.size() - 4), 1u);
    }
  }
}

// Png_Write writes the same bytes Png_Encode makes. It returns false when the directory does not
// exist or the path is null.
TEST(Png, WriteReportsWhetherTheFileWasMade) {
  qmr::test::TempDir dir;
  const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  const std::string path = (dir / "two.png").string();
  EXPECT_TRUE(Png_Write(path.c_str(), rgb, 2, 1));
  Bytes expected;
  Png_Encode(rgb, 2, 1, expected);
  const std::string written = qmr::test::ReadFile(path);
  EXPECT_EQ(Bytes(written.begin(), written.end()), expected);
  EXPECT_FALSE(Png_Write((dir / "missing/two.png").string().c_str(), rgb, 2, 1));
  EXPECT_FALSE(Png_Write(nullptr, rgb, 2, 1));
}

TEST(ShotList, ElementsReadLikeAtoi) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> frames;
  } cases[] = {
      {"5,10", {5, 10}},
      {"5,,7", {0, 5, 7}},
      {"", {0}},
      {" 3, -2,x,3", {-2, 0, 3}},
      {"12abc,+4", {4, 12}},
      {"99999999999,-99999999999", {INT32_MIN, INT32_MAX}},
  };
  // Each element is read as atoi reads it: leading spaces and a sign are taken, digits stop at the
  // first other character, and text with no digits gives 0. The list comes back ascending with
  // duplicates dropped, as " 3, -2,x,3" giving {-2, 0, 3} shows. Values beyond 32 bits end at the
  // int32 limits.
  for (const Case& c : cases) EXPECT_EQ(Screenshot_ParseList(c.text), c.frames) << c.text;
}

TEST(ShotList, ReadOnceWithTheExitFrame) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_SHOTS", "5,,7").Unset("QMR_EXIT_FRAME");
  // Nothing is read until Renderer_ReadShotList runs. Without QMR_EXIT_FRAME it returns 0, while
  // Renderer_ExitFrame reports -1.
  EXPECT_FALSE(Renderer_ShotListRead());
  EXPECT_EQ(Renderer_ReadShotList(), 0);
  EXPECT_TRUE(Renderer_ShotListRead());
  EXPECT_EQ(Renderer_ExitFrame(), -1);
  for (std::int32_t f : {0, 5, 7}) EXPECT_TRUE(Renderer_IsShotFrame(f)) << f;
  for (std::int32_t f : {1, 6, 8}) EXPECT_FALSE(Renderer_IsShotFrame(f)) << f;
  // Reading again after the environment changes picks up the new exit frame.
  env.Set("QMR_EXIT_FRAME", "12");
  EXPECT_EQ(Renderer_ReadShotList(), 12);
  EXPECT_EQ(Renderer_ExitFrame(), 12);
}

// A PPM file is a text header with the width, height and 255, then the pixel bytes in the order
// given; a missing directory makes Ppm_Write return false.
TEST(Ppm, HeaderAndRowsAsGiven) {
  qmr::test::TempDir dir;
  const std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(Ppm_Write((dir / "a.ppm").string(), rgb, 2, 2));
  EXPECT_EQ(qmr::test::ReadFile(dir / "a.ppm"),
            std::string("P6\n2 2\n255\n") + std::string(reinterpret_cast<const char*>(rgb), 12));
  EXPECT_FALSE(Ppm_Write((dir / "no/a.ppm").string(), rgb, 2, 2));
}

}  // namespace
}  // namespace hal::gs
