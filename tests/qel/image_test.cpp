/*
 * Checks the image that CodeBuffer::Serialize writes and VM::LoadCompiled reads: a 20-byte header
 * of the magic "TH00", an entry word, a length word, a padded-length word and a zero word, then
 * the code padded with zeros. The length counts one byte past the given code, and that byte comes
 * back as a 0 in the loaded buffer. Each load builds a buffer of its own.
 */
#include <gtest/gtest.h>

#include "qel/vm.h"

namespace {

// Reads a little-endian 32-bit word; the top byte is widened before the shift so that 0xFF << 24
// does not overflow int.
std::uint32_t U32(const std::vector<std::uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST(QelImage, SerializeLayout) {
  struct Case {
    size_t n;
    std::uint32_t length, padded;
    size_t total;
  };
  // Length is n + 1 and padded rounds it up to a multiple of four, e.g. n = 4 gives 5 and 8, so
  // the image is 20 + 8 = 28 bytes.
  for (const Case& c : {Case{0, 1, 4, 24}, Case{3, 4, 4, 24}, Case{4, 5, 8, 28}, Case{7, 8, 8, 28}}) {
    std::vector<std::uint8_t> code(c.n, 0xAB);
    auto img = qel::CodeBuffer::Serialize(code);
    ASSERT_EQ(img.size(), c.total) << c.n;
    EXPECT_EQ(std::string(img.begin(), img.begin() + 4), "TH00");
    EXPECT_EQ(U32(img, 4), 0u);
    EXPECT_EQ(U32(img, 8), c.length);
    EXPECT_EQ(U32(img, 12), c.padded);
    EXPECT_EQ(U32(img, 16), 0u);
    for (size_t i = 0; i < c.padded; ++i) EXPECT_EQ(img[20 + i], i < c.n ? 0xAB : 0);
  }
}

TEST(QelImage, LoadRoundTrip) {
  qel::VM vm;
  auto img = qel::CodeBuffer::Serialize({1, 2, 3, 4});
  auto a = vm.LoadCompiled(img, "scr");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->buffer->code, (std::vector<std::uint8_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(a->buffer->name, "scr");
  EXPECT_EQ(a->entry, 0u);
  EXPECT_EQ(a->pc, 0u);
  EXPECT_TRUE(a->attrs.empty());
  auto b = vm.LoadCompiled(img, "scr");
  EXPECT_NE(a->buffer, b->buffer);

  img[4] = 0xFF;  // any entry is accepted
  img[7] = 0xFF;
  auto c = vm.LoadCompiled(img, "e");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->entry, 0xFF0000FFu);
  // ...and such a script runs nothing.
  EXPECT_EQ(vm.Call(nullptr, c, nullptr, nullptr), nullptr);
}

TEST(QelImage, Refused) {
  qel::VM vm;
  auto good = qel::CodeBuffer::Serialize({0x54});
  EXPECT_TRUE(vm.LoadCompiled(good, "x"));
  EXPECT_FALSE(vm.LoadCompiled(std::vector<std::uint8_t>(good.begin(), good.begin() + 19), "x"));
  auto badMagic = good;
  badMagic[3] = '1';
  EXPECT_FALSE(vm.LoadCompiled(badMagic, "x"));
  auto tooLong = good;
  tooLong[8] = static_cast<std::uint8_t>(good.size() - 20 + 1);
  EXPECT_FALSE(vm.LoadCompiled(tooLong, "x"));
  auto huge = good;
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;  // length + 20 would wrap in 32 bits
  EXPECT_FALSE(vm.LoadCompiled(huge, "x"));
  auto exact = good;
  // The one-byte program serializes to 24 bytes, so a length of 4 fills the space after the header
  // exactly and is still accepted.
  exact[8] = static_cast<std::uint8_t>(good.size() - 20);
  EXPECT_TRUE(vm.LoadCompiled(exact, "x"));
}
