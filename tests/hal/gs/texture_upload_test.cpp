// Decoded textures reach OpenGL unchanged: what GetTexture uploads, read back
// from the GL texture, is the decoded picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/texture_set.h"
#include "support/capture.h"
#include "support/texture_builders.h"

namespace hal::gs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads level 0 of the bound GL texture back as RGBA bytes. A pack alignment of 1 keeps each row
// at exactly width x 4 bytes with no padding, so the result can be compared byte for byte with a
// decoded picture of width x height x 4 bytes.
Bytes ReadBack(std::uint32_t name, std::int32_t width, std::int32_t height) {
  Bytes out(std::size_t(width) * std::size_t(height) * 4);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

TEST(TextureUpload, GlHoldsTheDecodedPixels) {
  QMR_SKIP_WITHOUT_DISPLAY();
  test::StartGl();

  // A 64 x 32 8-bit texture uploaded swizzled, whose palette mixes clear,
  // half and opaque alphas, two 4-bit palettes, and a 32-bit texture with
  // clear texels to bleed into.
  const Bytes t8 = qmr::test::PatternTexels(64, 32, 8);
  Bytes palette = qmr::test::PatternPalette(256);
  // Alpha follows the index modulo 3: 0, 0x40, 0x80, 0, ... So neighbouring palette entries are in
  // turn clear, half and opaque.
  for (std::size_t i = 0; i < 256; ++i) palette[i * 4 + 3] = static_cast<std::uint8_t>(i % 3 * 0x40);
  const Bytes memory = qmr::test::PlaceT8(t8, 64, 32, 1, 8192);
  qmr::test::TexRecordSpec s;
  s.format = 0x13;
  s.log2_width = 6;
  s.log2_height = 5;
  s.upload_width = 1;
  qmr::test::TextureBlockBuilder b;
  // The upload has rows of 32 words, half the width of 64, which is the row width the decoder
  // assumes. 64 such rows fill the one 8192-byte page (64 x 32 x 4 = 8192).
  b.Add(s, qmr::test::UploadFromMemory(memory, 1, 32, 64), palette);

  const Bytes t4 = qmr::test::PatternTexels(32, 32, 4);
  Bytes clut4 = qmr::test::PatternPalette(32);
  s.format = 0x14;
  s.log2_width = 5;
  s.log2_height = 5;
  // Same page arithmetic for the 32-wide 4-bit texture: rows of 16 words, and 128 of them make
  // 8192 bytes.
  b.Add(s, qmr::test::UploadFromMemory(qmr::test::PlaceT4(t4, 32, 32, 1, 8192), 1, 16, 128), clut4);

  Bytes colour(16 * 8 * 4);
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 11);
  // Every fifth texel gets alpha 0 and the rest 0x80, so clear texels sit beside opaque ones and
  // colour can bleed into them.
  for (std::size_t i = 3; i < colour.size(); i += 4) colour[i] = (i / 4) % 5 == 0 ? 0 : 0x80;
  qmr::test::TexRecordSpec c;
  c.log2_width = 4;
  c.log2_height = 3;
  b.Add(c, colour);

  TextureSet set;
  ASSERT_TRUE(TextureSet_Load(set, b.Build()));
  ASSERT_EQ(set.entries[0].index_pixels, t8);
  ASSERT_EQ(set.entries[1].index_pixels, t4);

  struct Case {
    std::uint8_t texture, palette, p;
  };
  // p is the palette number the expected picture is built from. Palette byte 1 of the 4-bit
  // texture gives p 1. Texture 2 is the colour texture and takes no palette.
  for (const Case k : {Case{0, 0, 0}, Case{1, 0, 0}, Case{1, 1, 1}, Case{2, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "texture " << int(k.texture) << " palette " << int(k.palette));
    TextureEntry& e = set.entries[k.texture];
    SpriteRef ref;
    ref.texture = k.texture;
    ref.palette = k.palette;
    const std::uint32_t name = TextureSet_GetTexture(set, ref);
    ASSERT_NE(name, 0u);
    // Colour entries are built with an empty palette, indexed ones with palette p. The read-back
    // must match this exactly, bleeding and alpha scaling included.
    const Bytes expect = Tex_MakeRgba(e, e.colour_pixels.empty() ? Tex_Palette(e, k.p) : Bytes{});
    ASSERT_EQ(expect.size(), std::size_t(e.width) * std::size_t(e.height) * 4);
    EXPECT_EQ(ReadBack(name, e.width, e.height), expect);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace hal::gs
