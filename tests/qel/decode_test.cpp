#include <gtest/gtest.h>

#include "qel/compile.h"

namespace qel {
namespace {

std::u16string D(std::initializer_list<int> bytes) {
  std::vector<std::uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<std::uint8_t>(b));
  return DecodeSource(v);
}

TEST(QelDecodeSource, ByteOrderMarksChooseTheEncoding) {
  EXPECT_EQ(D({}), u"");
  EXPECT_EQ(D({0xFF, 0xFE}), u"");
  EXPECT_EQ(D({0xFF, 0xFE, 0x41}), u"");  // odd last byte ignored
  EXPECT_EQ(D({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x30, 0x43}), u"A\u3042");
  EXPECT_EQ(D({0xFE, 0xFF, 0x00, 0x41, 0x30, 0x42}), u"A\u3042");
  EXPECT_EQ(D({0xEF, 0xBB, 0xBF}), u"");
  EXPECT_EQ(D({0xEF, 0xBB, 0xBF, 0x61}), u"a");
  EXPECT_EQ(D({0xEF, 0xBB}), u"\u03fb");  // no full mark: plain UTF-8, cut short
  EXPECT_EQ(D({0xFF}), u"\u0007");        // one byte: UTF-8, a cut-off 4-byte lead
}

TEST(QelDecodeSource, LenientUtf8FollowsTheLeadByte) {
  EXPECT_EQ(D({0x61, 0x80, 0xBF}), u"a\u0080\u00bf");  // stray continuation bytes
  EXPECT_EQ(D({0xC3, 0xA9}), u"\u00e9");
  EXPECT_EQ(D({0xE2, 0x82, 0xAC}), u"\u20ac");
  EXPECT_EQ(D({0xF0, 0x9F, 0x98, 0x80, 0x61}), u"?a");  // beyond U+FFFF
  EXPECT_EQ(D({0xF0, 0x80, 0x81, 0x81}), u"\u0041");      // over-long but below 0x10000
  // A lone Latin-1 byte swallows the two bytes after it.
  EXPECT_EQ(D({0xE9, 0x74, 0x65, 0x21}), std::u16string(1, char16_t(0x9d25)) + u"!");
  // Sequences cut off by the end give what their bytes give.
  EXPECT_EQ(D({0x61, 0xC3}), u"a\u0003");
  EXPECT_EQ(D({0xE2, 0x82}), u"\u0082");
  EXPECT_EQ(D({0xF0, 0x9F, 0x98}), std::u16string(1, char16_t((0 << 12) + (0x1F << 6) + 0x18)));
  // Continuation bytes are not validated.
  EXPECT_EQ(D({0xC3, 0x29}), u"\u00e9");
}

}  // namespace
}  // namespace qel
