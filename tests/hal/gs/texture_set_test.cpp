#include "hal/gs/texture_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal/gs/recording.h"
#include "hal/gs/tex_decode.h"
#include "support/capture.h"
#include "support/texture_builders.h"
#include "support/texture_capture.h"
#include "support/texture_pack_fake.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using qmr::test::CaptureOutput;
using qmr::test::CapturingTextures;
using qmr::test::FakeTexturePack;
using qmr::test::PatternPalette;
using qmr::test::PatternTexels;
using qmr::test::TexRecordSpec;
using qmr::test::TextureBlockBuilder;
using Bytes = std::vector<std::uint8_t>;

// Adds a small indexed texture (up to 128 x 64 8-bit or 128 x 128 4-bit)
// uploaded as the game does: one page of synthesizer memory sent as 32-bit
// rows of width / 2 words, read back with a buffer width of one page.
std::size_t AddSwizzled(TextureBlockBuilder& b, int bits, std::uint16_t log2_w, std::uint16_t log2_h,
                        const Bytes& texels, const Bytes& clut) {
  const std::uint32_t w = 1u << log2_w, h = 1u << log2_h;
  const Bytes memory = bits == 8 ? qmr::test::PlaceT8(texels, w, h, 1, 8192)
                                 : qmr::test::PlaceT4(texels, w, h, 1, 8192);
  const std::uint32_t e = w / 2;
  const Bytes upload = qmr::test::UploadFromMemory(memory, 1, e, 8192 / 4 / e);
  TexRecordSpec spec;
  spec.format = bits == 8 ? 0x13 : 0x14;
  spec.log2_width = log2_w;
  spec.log2_height = log2_h;
  spec.upload_width = 1;
  return b.Add(spec, upload, clut);
}

TexRecordSpec Spec(std::uint8_t format, std::uint16_t log2_w, std::uint16_t log2_h) {
  TexRecordSpec s;
  s.format = format;
  s.log2_width = log2_w;
  s.log2_height = log2_h;
  return s;
}

// --- Walking the block -----------------------------------------------------

TEST(TextureSetLoad, RejectsMalformedBlocks) {
  const Bytes one_record = [] {
    TextureBlockBuilder b;
    b.Add(Spec(0x13, 4, 4));
    return b.Build();
  }();
  Bytes promises_more = one_record;
  promises_more[40] = 2;  // a successor that is not there
  Bytes huge_count = qmr::test::BuildBpm({}, one_record);
  const std::uint32_t n = 0xffffffffu;
  std::memcpy(&huge_count[4], &n, 4);
  // One sprite: the table fits (48 bytes) but not a record after it (96).
  Bytes short_bpm = qmr::test::BuildBpm({{}}, {});
  short_bpm.resize(95);

  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"under 64 bytes", Bytes(63, 0)},
      {"continuation beyond the file", promises_more},
      {"sprite count beyond the file", huge_count},
      {"no record after the sprite table", short_bpm},
  };
  for (const auto& c : cases) {
    TextureSet set;
    set.entries.resize(3);
    set.sprites.assign(2, SpriteRef{});  // resize(2) makes g++ 12 at -O3 warn falsely
    EXPECT_FALSE(TextureSet_Load(set, c.bytes)) << c.what;
    EXPECT_TRUE(set.entries.empty()) << c.what;
    EXPECT_TRUE(set.sprites.empty()) << c.what;
  }
}

TEST(TextureSetLoad, ReadsSpritesAndOneEntryPerRecord) {
  TextureBlockBuilder b;
  b.Add(Spec(0x13, 4, 3));
  b.Add(Spec(0x14, 5, 6));
  b.Add(Spec(0x00, 15, 0));  // sides are capped at 1024 texels
  const Bytes bpm = qmr::test::BuildBpm({{1, 2, 3, 4, 5, 6}, {-1, 0, 16, 16, 0, 2}}, b.Build());
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, bpm));
  ASSERT_EQ(set.sprites.size(), 2u);
  EXPECT_EQ(set.sprites[0].u, 1);
  EXPECT_EQ(set.sprites[0].v, 2);
  EXPECT_EQ(set.sprites[0].w, 3);
  EXPECT_EQ(set.sprites[0].h, 4);
  EXPECT_EQ(set.sprites[0].palette, 5);
  EXPECT_EQ(set.sprites[0].texture, 6);
  EXPECT_EQ(set.sprites[1].u, -1);
  ASSERT_EQ(set.entries.size(), 3u);
  EXPECT_EQ(set.entries[0].width, 16);
  EXPECT_EQ(set.entries[0].height, 8);
  EXPECT_EQ(set.entries[1].format, 0x14);
  EXPECT_EQ(set.entries[2].width, 1024);
  EXPECT_EQ(set.entries[2].height, 1);
  for (const auto& e : set.entries) EXPECT_TRUE(e.index_pixels.empty() && e.colour_pixels.empty());

  // The same texture block without the sprite table: no sprites. A second
  // load drops what the first one read.
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  EXPECT_TRUE(set.sprites.empty());
  EXPECT_EQ(set.entries.size(), 3u);
}

TEST(TextureSetLoad, StopsAtAContinuationOfOne) {
  Bytes block = [] {
    TextureBlockBuilder b;
    b.Add(Spec(0x13, 4, 4));
    b.Add(Spec(0x13, 4, 4));
    return b.Build();
  }();
  block[40] = 1;
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, block));
  EXPECT_EQ(set.entries.size(), 1u);
}

// --- Decoding --------------------------------------------------------------

// 8-bit and 4-bit textures uploaded as 32-bit data decode back to their
// texels, for every way the read buffer width is chosen.
TEST(TextureSetDecode, SwizzledIndexedTexturesRoundTrip) {
  struct Case {
    int bits;
    std::uint16_t log2_w, log2_h, tbw, upload_width;
    std::uint32_t bw;  // the buffer width the texels are read with
    std::uint32_t pages;
  };
  const Case cases[] = {
      {8, 8, 8, 4, 2, 2, 8},  // TBW / 2
      {8, 8, 8, 2, 2, 2, 8},  // TBW x 64 narrower than the texture: upload width
      {8, 7, 6, 0, 1, 1, 1},  // no TBW
      {8, 8, 6, 1, 2, 2, 2},  // TBW of 1
      {8, 4, 4, 0, 1, 1, 1},
      {4, 7, 7, 2, 1, 1, 1},
      {4, 8, 7, 4, 2, 2, 2},
      {4, 5, 5, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit " << (1 << c.log2_w) << "x" << (1 << c.log2_h)
                                    << " tbw " << c.tbw);
    FakeTexturePack pack;  // installed: textures are hashed too
    const std::uint32_t w = 1u << c.log2_w, h = 1u << c.log2_h;
    const Bytes texels = PatternTexels(w, h, c.bits);
    const Bytes memory = c.bits == 8 ? qmr::test::PlaceT8(texels, w, h, c.bw, c.pages * 8192)
                                     : qmr::test::PlaceT4(texels, w, h, c.bw, c.pages * 8192);
    const std::uint32_t e = w / 2;  // the row width the decoder assumes
    const Bytes upload =
        qmr::test::UploadFromMemory(memory, c.upload_width, e, c.pages * 8192 / 4 / e);
    TexRecordSpec spec = Spec(c.bits == 8 ? 0x13 : 0x14, c.log2_w, c.log2_h);
    spec.tbw = c.tbw;
    spec.upload_width = c.upload_width;
    TextureBlockBuilder b;
    b.Add(spec, upload);
    TextureSet set;
    ASSERT_TRUE(TextureSet_Load(set, b.Build()));
    const TextureEntry& entry = set.entries.at(0);
    EXPECT_EQ(entry.index_pixels, texels);
    EXPECT_TRUE(entry.hashed);
    const std::int32_t format = c.bits == 8 ? 19 : 20;
    EXPECT_EQ(entry.data_hash, Tex_HashLinear(memory, format, c.log2_w, c.log2_h, c.bw, texels));
    EXPECT_EQ(entry.descriptor, std::uint32_t(c.log2_w << 6 | c.log2_h << 10 | format));
  }
}

TEST(TextureSetDecode, TexturesAreHashedOnlyWithAPackInstalled) {
  TextureBlockBuilder b;
  AddSwizzled(b, 8, 4, 4, PatternTexels(16, 16, 8), {});
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  EXPECT_FALSE(set.entries[0].hashed);
  EXPECT_EQ(set.entries[0].index_pixels, PatternTexels(16, 16, 8));
}

TEST(TextureSetDecode, EightBitFallbacks) {
  FakeTexturePack pack;  // none of these is ever hashed
  const Bytes plain = PatternTexels(16, 8, 8);  // 8 rows of 16 bytes
  Bytes wide_rows(8 * 20);                      // 8 rows of 20 bytes for a 16-wide texture
  for (std::size_t i = 0; i < wide_rows.size(); ++i) wide_rows[i] = static_cast<std::uint8_t>(i);
  const Bytes raw = PatternTexels(16, 16, 8);

  TextureBlockBuilder b;
  TexRecordSpec s = Spec(0x13, 4, 4);
  s.row_width = 16;
  s.row_count = 8;
  b.Add(s, plain);  // 0: plain image, 8 of 16 rows
  s.row_width = 20;
  b.Add(s, wide_rows);  // 1: plain image with rows wider than the texture
  b.Add(Spec(0x13, 4, 4), raw);  // 2: no upload width: the bytes in order
  s.row_count = 3;  // rows x width differs from the size, no upload width
  b.Add(s, raw);  // 3: the bytes in order
  b.Add(Spec(0x13, 4, 4), Bytes(255, 7));  // 4: too short for anything
  b.Add(Spec(0x1b, 4, 4), raw);             // 5: 8-bit high: the bytes in order
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));

  Bytes expect0(256, 0);
  std::memcpy(expect0.data(), plain.data(), plain.size());
  EXPECT_EQ(set.entries[0].index_pixels, expect0);
  Bytes expect1(256, 0);
  for (int row = 0; row < 8; ++row) std::memcpy(&expect1[row * 16], &wide_rows[row * 20], 16);
  EXPECT_EQ(set.entries[1].index_pixels, expect1);
  EXPECT_EQ(set.entries[2].index_pixels, raw);
  EXPECT_EQ(set.entries[3].index_pixels, raw);
  EXPECT_TRUE(set.entries[4].index_pixels.empty());
  EXPECT_EQ(set.entries[5].index_pixels, raw);
  for (const auto& e : set.entries) EXPECT_FALSE(e.hashed);
}

TEST(TextureSetDecode, ColourRowsFollowTheUploadRowWidth) {
  auto words = [](std::size_t n) {
    Bytes b(n * 4);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i + 1);
    return b;
  };
  TextureBlockBuilder b;
  b.Add(Spec(0x00, 2, 2), words(16));  // 0: 4 x 4, rows of the width
  TexRecordSpec s = Spec(0x00, 2, 2);
  s.row_width = 8;
  b.Add(s, words(32));  // 1: rows of 8 words, the first 4 taken
  s.row_width = 2;
  b.Add(s, words(8));  // 2: rows of 2 words, the rest of each row 0
  b.Add(Spec(0x00, 2, 2), words(8));  // 3: data for only 2 rows
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));

  EXPECT_EQ(set.entries[0].colour_pixels, words(16));
  Bytes expect1(64), all1 = words(32);
  for (int row = 0; row < 4; ++row) std::memcpy(&expect1[row * 16], &all1[row * 32], 16);
  EXPECT_EQ(set.entries[1].colour_pixels, expect1);
  Bytes expect2(64, 0), all2 = words(8);
  for (int row = 0; row < 4; ++row) std::memcpy(&expect2[row * 16], &all2[row * 8], 8);
  EXPECT_EQ(set.entries[2].colour_pixels, expect2);
  Bytes expect3(64, 0), all3 = words(8);
  std::memcpy(expect3.data(), all3.data(), 32);
  EXPECT_EQ(set.entries[3].colour_pixels, expect3);
  for (const auto& e : set.entries) EXPECT_TRUE(e.index_pixels.empty());
}

TEST(TextureSetDecode, ColourTexturesWithAnUploadWidthAreHashed) {
  FakeTexturePack pack;
  Bytes data(64 * 64 * 4);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  TexRecordSpec s = Spec(0x00, 6, 6);
  s.upload_width = 1;
  TextureBlockBuilder b;
  b.Add(s, data);
  b.Add(Spec(0x00, 6, 6), data);  // no upload width: not hashed
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  const auto image = Tex_SwizzleCT32(data.data(), data.size(), 1, 64);
  EXPECT_TRUE(set.entries[0].hashed);
  EXPECT_EQ(set.entries[0].data_hash, Tex_HashLinear(image, 0, 6, 6, 1, data));
  EXPECT_EQ(set.entries[0].descriptor, 6u << 6 | 6u << 10);
  EXPECT_FALSE(set.entries[1].hashed);
}

TEST(TextureSetDecode, RecordsWithoutDataReadFurtherIntoTheLastUpload) {
  // Two 16 x 16 8-bit textures in one page: the second 4 blocks (1024
  // bytes) further on, in a record of its own without data.
  const Bytes a = PatternTexels(16, 16, 8);
  Bytes second(256);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::uint8_t>(255 - i);
  Bytes memory = qmr::test::PlaceT8(a, 16, 16, 1, 8192);
  const Bytes placed = qmr::test::PlaceT8(second, 16, 16, 1, 256);
  std::memcpy(&memory[1024], placed.data(), 256);
  const Bytes upload = qmr::test::UploadFromMemory(memory, 1, 64, 32);

  TextureBlockBuilder b;
  TexRecordSpec s = Spec(0x13, 4, 4);
  s.upload_width = 1;
  s.row_width = 64;  // words per upload row
  s.row_count = 32;
  b.Add(s, upload);
  TexRecordSpec shared = Spec(0x13, 4, 4);
  shared.skip_blocks = 4;
  b.Add(shared);
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  EXPECT_EQ(set.entries[0].index_pixels, a);
  EXPECT_EQ(set.entries[1].index_pixels, second);
}

TEST(TextureSetDecode, RecordsBeforeAnyDataAndOtherFormats) {
  TextureBlockBuilder b;
  b.Add(Spec(0x13, 4, 4));  // 0: nothing uploaded yet
  TexRecordSpec other = Spec(0x02, 4, 4);
  other.upload_width = 1;
  b.Add(other, Bytes(512, 0x55));           // 1: carried, texels 0
  b.Add(Spec(0x02, 4, 4), Bytes(512, 0x55));  // 2: no upload width: nothing
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  EXPECT_TRUE(set.entries[0].index_pixels.empty());
  EXPECT_EQ(set.entries[1].index_pixels, Bytes(256, 0));
  EXPECT_TRUE(set.entries[2].index_pixels.empty());
}

// Offsets and sizes that reach past the file cost only what does not fit.
TEST(TextureSetDecode, DataAndClutOutsideTheFile) {
  TextureBlockBuilder b;
  TexRecordSpec far = Spec(0x13, 4, 4);
  far.data_size = 256;
  far.data_offset = 0xfffffff0u;
  far.clut_size = 0xffffffffu;
  far.clut_offset = 0xffffff00u;
  b.Add(far);
  TexRecordSpec colour = Spec(0x00, 2, 2);
  colour.data_size = 0xffffffffu;  // from offset 0: the rows that lie in the file
  colour.data_offset = 0;
  b.Add(colour);
  b.Add(Spec(0x14, 4, 4), {}, PatternPalette(16));
  Bytes block = b.Build();
  // The last CLUT is cut short by the end of the file.
  block.resize(block.size() - 10);
  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, block));
  EXPECT_TRUE(set.entries[0].index_pixels.empty());
  EXPECT_TRUE(set.entries[0].clut.empty());
  Bytes expect(64);
  std::memcpy(expect.data(), block.data(), 64);
  EXPECT_EQ(set.entries[1].colour_pixels, expect);
  EXPECT_EQ(set.entries[2].clut.size(), 54u);
}

// A small file cannot make the decoder allocate without end: textures of
// 1024 x 1024 sharing one tiny upload stop the load once they would need
// more than any block of the game.
TEST(TextureSetDecode, HostileBlocksFailInsteadOfExhaustingMemory) {
  TextureBlockBuilder b;
  b.Add(Spec(0x00, 10, 10), Bytes(16, 1));
  for (int i = 0; i < 80; ++i) b.Add(Spec(0x00, 10, 10));
  TextureSet set;
  EXPECT_FALSE(TextureSet_Load(set, b.Build()));
  EXPECT_TRUE(set.entries.empty());
}

TEST(TextureSetDecode, ALoweredBudgetRefusesWhatTheUsualOneTakes) {
  TextureBlockBuilder b;
  b.Add(Spec(0x00, 8, 8), Bytes(16, 1));  // 256 x 256 colour texels: 256 KiB
  const Bytes block = b.Build();
  TextureSet set;
  const std::uint64_t usual = TextureSet_SetDecodeBudget(std::uint64_t{256} << 10);
  EXPECT_TRUE(TextureSet_Load(set, block));
  TextureSet_SetDecodeBudget((std::uint64_t{256} << 10) - 1);
  EXPECT_FALSE(TextureSet_Load(set, block));
  EXPECT_TRUE(set.entries.empty());
  EXPECT_EQ(TextureSet_SetDecodeBudget(usual), (std::uint64_t{256} << 10) - 1);
  EXPECT_TRUE(TextureSet_Load(set, block));
  EXPECT_EQ(usual, std::uint64_t{256} << 20);
}

// --- Making textures -------------------------------------------------------

class TextureSetTexture : public ::testing::Test {
 protected:
  TextureSet Load(const Bytes& bytes) {
    TextureSet set;
    EXPECT_TRUE(TextureSet_Load(set, bytes));
    return set;
  }
  static SpriteRef Ref(std::uint8_t texture, std::uint8_t palette) {
    SpriteRef r;
    r.texture = texture;
    r.palette = palette;
    return r;
  }
  const Bytes& Pixels(std::uint32_t name) { return textures_.made.at(name).rgba; }
  CapturingTextures textures_;
};

TEST_F(TextureSetTexture, SixteenColourPalettesMakeOneTextureEach) {
  Bytes clut;
  for (int p = 0; p < 4; ++p) {
    Bytes palette = PatternPalette(16);
    for (std::size_t i = 0; i < palette.size(); i += 4) palette[i + 1] = static_cast<std::uint8_t>(p);
    clut.insert(clut.end(), palette.begin(), palette.end());
  }
  TextureBlockBuilder b;
  const Bytes texels = PatternTexels(16, 16, 4);
  AddSwizzled(b, 4, 4, 4, texels, clut);
  TextureSet set = Load(b.Build());

  const std::uint32_t first = TextureSet_GetTexture(set, Ref(0, 0));
  const std::uint32_t third = TextureSet_GetTexture(set, Ref(0, 3));
  ASSERT_NE(first, 0u);
  ASSERT_NE(third, 0u);
  EXPECT_NE(first, third);
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 3)), third);  // from the cache
  EXPECT_EQ(textures_.made.size(), 2u);
  EXPECT_THAT(set.entries[0].cache, ElementsAre(Pair(0u, first), Pair(3u, third)));

  const Bytes& rgba = Pixels(third);
  ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    EXPECT_EQ(rgba[i * 4 + 0], texels[i]);  // red of entry i is i
    EXPECT_EQ(rgba[i * 4 + 1], 3);          // green marks the palette
    EXPECT_EQ(rgba[i * 4 + 3], 255);        // 0x80 is opaque
  }

  // With replacement textures on, the same palettes are kept apart.
  FakeTexturePack pack;
  const std::uint32_t replaced_first = TextureSet_GetTexture(set, Ref(0, 0));
  TextureSet_GetTexture(set, Ref(0, 3));
  EXPECT_NE(replaced_first, first);
  std::vector<std::uint32_t> keys;
  for (const auto& [key, name] : set.entries[0].cache) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre(0u, 3u, 0x10000u, 0x10003u));
}

TEST_F(TextureSetTexture, WidePalettesSwapIndexBitsThreeAndFour) {
  Bytes texels(256);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i);
  TextureBlockBuilder b;
  TexRecordSpec s = Spec(0x13, 4, 4);
  b.Add(s, texels, PatternPalette(256));
  TextureSet set = Load(b.Build());
  const std::uint32_t name = TextureSet_GetTexture(set, Ref(0, 0));
  ASSERT_NE(name, 0u);
  const Bytes& rgba = Pixels(name);
  for (const auto& [index, entry] : {std::pair{0, 0}, {8, 16}, {16, 8}, {15, 23}, {31, 31},
                                     {40, 48}, {200, 208}, {255, 255}}) {
    EXPECT_EQ(rgba[index * 4], entry) << index;
  }
}

TEST_F(TextureSetTexture, PalettesBeyondTheClutShowNothingAndSaySoOnce) {
  TextureBlockBuilder b;
  b.Add(Spec(0x13, 4, 4), PatternTexels(16, 16, 8), PatternPalette(256));
  TextureSet set = Load(b.Build());
  CaptureOutput out;
  // Palette byte 4 is the second 1024-byte palette.
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 4)), 0u);
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 7)), 0u);
  EXPECT_EQ(out.err(), "[sprites] palette 1 out of range\n");
  EXPECT_TRUE(textures_.made.empty());
  // Palette bytes 0..3 all name the first palette.
  EXPECT_NE(TextureSet_GetTexture(set, Ref(0, 3)), 0u);
}

TEST_F(TextureSetTexture, EntriesWithoutPixelsOrBeyondTheSetGiveNothing) {
  TextureBlockBuilder b;
  b.Add(Spec(0x13, 4, 4));
  TextureSet set = Load(b.Build());
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 0)), 0u);
  EXPECT_TRUE(set.entries[0].cache.empty());
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(1, 0)), 0u);
}

// Pixel (x, 0) of a 4 x 4 colour texture whose other rows are clear.
Bytes ColourTexture(const std::vector<std::array<std::uint8_t, 4>>& first_row) {
  Bytes data(64, 0);
  for (std::size_t x = 0; x < first_row.size(); ++x) std::memcpy(&data[x * 4], first_row[x].data(), 4);
  return data;
}

TEST_F(TextureSetTexture, ColourAlphasAreScaledAndColourBledIntoClearTexels) {
  TextureBlockBuilder b;
  // Opaque red and blue beside clear texels: scaled to 255 and bled.
  b.Add(Spec(0x00, 2, 2), ColourTexture({{200, 0, 0, 0x80}, {0, 0, 0, 0}, {0, 0, 100, 0x80}, {0, 0, 0, 0}}));
  // One alpha of 100 (scaled to 199): nothing is bled.
  b.Add(Spec(0x00, 2, 2), ColourTexture({{200, 0, 0, 100}, {0, 0, 0, 0}, {0, 0, 100, 0x80}, {0, 0, 0, 0}}));
  TextureSet set = Load(b.Build());

  const Bytes& bled = Pixels(TextureSet_GetTexture(set, Ref(0, 0)));
  EXPECT_THAT(Bytes(bled.begin(), bled.begin() + 16),
              ElementsAre(200, 0, 0, 255, 100, 0, 50, 0, 0, 0, 100, 255, 0, 0, 100, 0));
  // Below the red texel: only red is opaque among its neighbours.
  EXPECT_THAT(Bytes(bled.begin() + 16, bled.begin() + 20), ElementsAre(200, 0, 0, 0));

  const Bytes& plain = Pixels(TextureSet_GetTexture(set, Ref(1, 0)));
  EXPECT_THAT(Bytes(plain.begin(), plain.begin() + 8), ElementsAre(200, 0, 0, 199, 0, 0, 0, 0));
}

TEST(TexBleedColour, FillsOnlyFromOpaqueTexelsOfEarlierPasses) {
  // One row: opaque 200 at x = 0, opaque 100 at x = 3, clear between, and
  // clear texels further right than 4 passes can reach.
  const int w = 9;
  Bytes row(w * 4, 0);
  row[0] = 200;
  row[3] = 255;
  row[12] = 100;
  row[15] = 255;
  Bytes rgba = row;
  Tex_BleedColour(rgba.data(), w, 1);
  std::vector<int> red;
  for (int x = 0; x < w; ++x) red.push_back(rgba[x * 4]);
  // x 1 and 2 each take their own opaque neighbour (a texel filled in a pass
  // does not feed its neighbour in that pass); 4..7 spread 100 in four
  // passes; x 8 is out of reach.
  EXPECT_THAT(red, ElementsAre(200, 200, 100, 100, 100, 100, 100, 100, 0));
  for (int x = 0; x < w; ++x) EXPECT_EQ(rgba[x * 4 + 3], row[x * 4 + 3]);

  // Left alone: all clear, all opaque, or any alpha between.
  for (const Bytes& same : {Bytes(16, 0), Bytes{1, 2, 3, 255, 4, 5, 6, 255},
                            Bytes{1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128}}) {
    Bytes copy = same;
    Tex_BleedColour(copy.data(), static_cast<std::int32_t>(copy.size() / 4), 1);
    EXPECT_EQ(copy, same);
  }
}

// --- Replacement textures --------------------------------------------------

TEST_F(TextureSetTexture, PaletteTexturesAskThePackWithReferenceHashes) {
  FakeTexturePack pack;
  TextureBlockBuilder b;
  AddSwizzled(b, 4, 4, 4, PatternTexels(16, 16, 4), PatternPalette(16));
  AddSwizzled(b, 8, 4, 4, PatternTexels(16, 16, 8), PatternPalette(256));
  TextureSet set = Load(b.Build());
  TextureSet_GetTexture(set, Ref(0, 0));
  TextureSet_GetTexture(set, Ref(1, 0));
  // Palette hashes computed once with the xxhsum tool over the palettes as
  // arranged (the 256-colour one with index bits 3 and 4 exchanged).
  EXPECT_THAT(pack.lookups,
              ElementsAre(FakeTexturePack::Key{set.entries[0].data_hash, 0xc015fe9cfe40bb13u,
                                               4u << 6 | 4u << 10 | 0x14},
                          FakeTexturePack::Key{set.entries[1].data_hash, 0x471457b8c586a668u,
                                               4u << 6 | 4u << 10 | 0x13}));
}

TEST_F(TextureSetTexture, ReplacementsOfPaletteTexturesAreCutOutsWhenTheirAlphasSayBinary) {
  struct Case {
    std::uint8_t third_alpha;  // alpha of entry 2
    bool third_used;
    bool cutout;
  };
  for (const Case c : {Case{0x40, false, true}, Case{0x40, true, false}, Case{0x80, true, true}}) {
    FakeTexturePack pack;
    Bytes palette = PatternPalette(16);
    palette[3] = 0;      // entry 0 clear
    palette[7] = 0x80;   // entry 1 opaque
    palette[11] = c.third_alpha;
    Bytes texels(256);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = i % (c.third_used ? 3 : 2);
    TextureBlockBuilder b;
    AddSwizzled(b, 4, 4, 4, texels, palette);
    TextureSet set = Load(b.Build());
    const TextureEntry& e = set.entries[0];
    const std::uint32_t replacement =
        pack.AddReplacement(e.data_hash, Tex_Hash(Tex_Palette(e, 0)), e.descriptor);
    EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 0)), replacement);
    EXPECT_EQ(Renderer_IsCutout(replacement), c.cutout) << int(c.third_alpha) << c.third_used;
  }
}

TEST_F(TextureSetTexture, ColourTexturesAreReplacedByTheirDataHash) {
  FakeTexturePack pack;
  TexRecordSpec s = Spec(0x00, 3, 3);
  s.upload_width = 1;
  TextureBlockBuilder b;
  b.Add(s, Bytes(8 * 8 * 4, 0x80));
  TextureSet set = Load(b.Build());
  const TextureEntry& e = set.entries[0];
  ASSERT_TRUE(e.hashed);
  const std::uint32_t replacement = pack.AddReplacement(e.data_hash, 0, e.descriptor);
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 0)), replacement);
  EXPECT_THAT(set.entries[0].cache, ElementsAre(Pair(0x10000u, replacement)));
  // Switched off: the game's own pixels, under the other key.
  pack.active = false;
  const std::uint32_t own = TextureSet_GetTexture(set, Ref(0, 0));
  EXPECT_NE(own, replacement);
  EXPECT_EQ(Pixels(own).size(), 8u * 8u * 4u);
}

TEST_F(TextureSetTexture, EightBitHighTexturesAreNeverReplaced) {
  FakeTexturePack pack;
  TextureBlockBuilder b;
  b.Add(Spec(0x1b, 4, 4), PatternTexels(16, 16, 8), PatternPalette(256));
  TextureSet set = Load(b.Build());
  EXPECT_NE(TextureSet_GetTexture(set, Ref(0, 0)), 0u);
  EXPECT_TRUE(pack.lookups.empty());
}

TEST_F(TextureSetTexture, ReleaseGivesBackAllButThePacksTextures) {
  FakeTexturePack pack;
  TexRecordSpec s = Spec(0x00, 3, 3);
  s.upload_width = 1;
  TextureBlockBuilder b;
  b.Add(s, Bytes(8 * 8 * 4, 0x80));
  AddSwizzled(b, 4, 4, 4, PatternTexels(16, 16, 4), PatternPalette(32));
  TextureSet set = Load(b.Build());
  const std::uint32_t replacement = pack.AddReplacement(set.entries[0].data_hash, 0, set.entries[0].descriptor);
  EXPECT_EQ(TextureSet_GetTexture(set, Ref(0, 0)), replacement);
  const std::uint32_t a = TextureSet_GetTexture(set, Ref(1, 0));
  const std::uint32_t c = TextureSet_GetTexture(set, Ref(1, 1));
  TextureSet_Release(set);
  EXPECT_TRUE(Renderer_IsLiveTexture(replacement));
  EXPECT_FALSE(Renderer_IsLiveTexture(a));
  EXPECT_FALSE(Renderer_IsLiveTexture(c));
  for (const auto& e : set.entries) EXPECT_TRUE(e.cache.empty());
  // The pixels stay: the texture is made again.
  const std::uint32_t again = TextureSet_GetTexture(set, Ref(1, 0));
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, a);
}

}  // namespace
}  // namespace hal::gs
