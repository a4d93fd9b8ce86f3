// The archive's two decoders: LZSS and LZO1X.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <random>
#include <string>
#include <vector>

#include "files/archive_decode.h"
#include "support/archive_writer.h"

namespace {

using namespace qmr::test;

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string Lzss(std::string_view packed, std::uint32_t size) {
  Bytes out = B("stale bytes of an earlier read");
  Archive_DecodeLzss(B(packed), out, size);
  return S(out);
}

TEST(Lzss, EdgeCases) {
  const std::string ref_a_18("\xEE\xFF", 2);  // slot 0xFEE (the first output byte), 18 bytes
  const struct {
    const char* what;
    std::string packed;
    std::uint32_t size;
    std::string want;
  } cases[] = {
      {"size 0 reads nothing", std::string("\xFF" "abc", 4), 0, ""},
      {"empty input is all padding", "", 3, std::string(3, '\0')},
      {"a reference at the start reads the zero fill", std::string("\x02\x00\x00" "A", 4), 4,
       std::string("\0\0\0A", 4)},
      {"a repeat of its own output", "\x01" "a" + ref_a_18, 19, std::string(19, 'a')},
      {"a reference cut at the size", "\x01" "a" + ref_a_18, 5, "aaaaa"},
      {"one byte left where a reference needs two", std::string("\x01" "x\x05", 3), 4,
       std::string("x\0\0\0", 4)},
      {"literals stop at the size", "\xFF" "abcdef", 3, "abc"},
      {"input that ends early is zero-padded", "\x03" "ab", 4, std::string("ab\0\0", 4)},
      {"a new flag byte after eight items", "\xFF" "abcdefgh" "\x01" "i", 9, "abcdefghi"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lzss(c.packed, c.size), c.want) << c.what;
}

TEST(Lzss, ReferenceAWholeWindowBack) {
  // After 4096 output bytes the write slot is 0xFEE again: a reference to it
  // reads the byte written 4096 bytes earlier, before it is overwritten.
  std::string packed, plain;
  for (int i = 0; i < 4096; ++i) {
    if (i % 8 == 0) packed += '\xFF';
    plain += static_cast<char>(i % 251);
    packed += plain.back();
  }
  packed += std::string("\x00\xEE\xF0", 3);  // reference to slot 0xFEE, 3 bytes
  plain += plain.substr(0, 3);
  EXPECT_EQ(Lzss(packed, 4099), plain);
}

TEST(Lzss, EncoderOutputReadsBack) {
  // The test-side encoder really uses references (window wrap included).
  EXPECT_LT(PackLzss(WordText(20000)).size(), 20000u / 2);
  for (const std::string& plain : {WordText(20000), NoiseBytes(9000), std::string(10000, 'z'), WordText(5) + NoiseBytes(3)}) {
    EXPECT_EQ(Lzss(PackLzss(plain), static_cast<std::uint32_t>(plain.size())), plain);
  }
}

// Our decoder's verdict and output.
struct LzoResult {
  bool ok;
  std::string out;
};
LzoResult Lzo(std::string_view packed, std::size_t expected) {
  Bytes out = B("stale");
  const bool ok = Archive_DecodeLzo1x(B(packed), out, expected);
  return {ok, S(out)};
}

TEST(Lzo1x, LiblzoStreamsReadBack) {
  const std::string inputs[] = {"", "x", WordText(100), WordText(300000), NoiseBytes(70000), std::string(100000, '\0'),
                                WordText(2000) + NoiseBytes(2000) + WordText(2000, 7)};
  for (const std::string& plain : inputs) {
    for (bool best : {false, true}) {
      const LzoResult r = Lzo(PackLzo1x(plain, best), plain.size());
      EXPECT_TRUE(r.ok) << plain.size() << " best " << best;
      EXPECT_TRUE(r.out == plain) << plain.size() << " best " << best;
    }
  }
}

TEST(Lzo1x, EdgeCases) {
  const std::string end("\x11\x00\x00", 3);
  const std::string hello = PackLzo1x("hello, hello, hello, hello");
  const struct {
    const char* what;
    std::string packed;
    std::size_t expected;
    bool ok;
    std::string out;  // what `out` holds afterwards
  } cases[] = {
      {"end of stream alone, size 0", end, 0, true, ""},
      {"end of stream alone, size 1", end, 1, false, ""},
      {"empty packed data", "", 0, false, ""},
      {"trailing bytes after the end", hello + "junk", 26, true, "hello, hello, hello, hello"},
      {"one byte short of the size", hello, 27, false, "hello, hello, hello, hello"},
      {"a look-behind past the output", std::string("\x12" "A\x44\x00", 4) + end, 3, false, "A"},
      {"the end instruction cut short", "\x12" "A" + end.substr(0, 2), 1, false, "A"},
      {"no end instruction", "\x12" "A", 1, false, "A"},
      {"a literal run cut short keeps what it read", std::string("\x00\x01" "abc", 5), 100, false, "abc"},
      {"a length extension that never ends", std::string("\x00\x00\x00", 3), 1000, false, ""},
  };
  for (const auto& c : cases) {
    const LzoResult r = Lzo(c.packed, c.expected);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(Lzo1x, NeverGrowsPastTheExpectedSize) {
  // 4 MB of zeros pack into a few KB; told the entry holds 1000 bytes, the
  // decoder stops there instead of unpacking all of it.
  const std::string packed = PackLzo1x(std::string(4 << 20, '\0'));
  Bytes out;
  EXPECT_FALSE(Archive_DecodeLzo1x(B(packed), out, 1000));
  EXPECT_LE(out.size(), 1000u);
  EXPECT_LE(out.capacity(), 4096u);

  // A tiny entry claiming nearly 4 GiB gets no buffer of that size.
  EXPECT_FALSE(Archive_DecodeLzo1x(B(PackLzo1x("tiny")), out, 0xFFFFFFF0u));
  EXPECT_EQ(S(out), "tiny");
  EXPECT_LE(out.capacity(), 1u << 20);
}

TEST(Lzo1x, AgreesWithLiblzoOnDamagedStreams) {
  // Damaged copies of real streams: where liblzo's checked decoder accepts a
  // stream in a buffer of the expected size, so do we, with the same bytes.
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  std::mt19937 rng(5);
  const std::string plains[] = {WordText(3000, 3), NoiseBytes(500, 4) + WordText(1500, 5), std::string(2000, 'q')};
  int agreed_ok = 0;
  for (const std::string& plain : plains) {
    const std::string good = PackLzo1x(plain, true);
    for (int round = 0; round < 3000; ++round) {
      std::string bad = good;
      const int flips = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
      if (rng() % 4 == 0) bad.resize(rng() % bad.size());
      const std::size_t expected = plain.size() + (rng() % 5 == 0 ? rng() % 7 : 0) - (rng() % 5 == 0 ? 3 : 0);

      std::vector<unsigned char> ref(expected + 1);
      lzo_uint ref_len = expected;
      const int rc = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(),
                                           ref.data(), &ref_len, nullptr);
      const bool ref_ok = (rc == LZO_E_OK || rc == LZO_E_INPUT_NOT_CONSUMED) && ref_len == expected;

      const LzoResult ours = Lzo(bad, expected);
      ASSERT_EQ(ours.ok, ref_ok) << "round " << round << " rc " << rc;
      if (ref_ok) {
        ++agreed_ok;
        ASSERT_EQ(ours.out, std::string(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(ref_len)));
      }
    }
  }
  EXPECT_GT(agreed_ok, 0);
}

}  // namespace
