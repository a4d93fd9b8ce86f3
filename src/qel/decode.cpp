/*
 * Turns source bytes into 16-bit text. A two-byte order mark selects UTF-16 in either byte order.
 * A three-byte UTF-8 mark is skipped. Anything else is read as lenient UTF-8.
 */
#include "qel/compile.h"

namespace qel {
namespace {

std::u16string DecodeUtf16(const std::uint8_t* d, std::size_t n, bool little) {
  std::u16string out;
  out.reserve(n / 2);
  // Starting at 2 skips the byte order mark, and an odd last byte is dropped: with n = 5, only the
  // pair at 2 and 3 is read.
  for (std::size_t i = 2; i + 1 < n; i += 2) {
    unsigned lo = little ? d[i] : d[i + 1];
    unsigned hi = little ? d[i + 1] : d[i];
    out.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return out;
}

// Lenient UTF-8: the lead byte decides the length, continuation bytes only
// give their low six bits, a sequence cut off by the end yields what it has.
std::u16string DecodeUtf8(const std::uint8_t* d, std::size_t n) {
  std::u16string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    unsigned c = d[i];
    std::size_t avail = n - i;
    // Stray continuation bytes (0x80 to 0xBF) fall below 0xC0 and pass through as single units.
    std::size_t want = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::size_t take = want < avail ? want : avail;
    if (want == 1) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    unsigned lead_mask = want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07;
    unsigned long v = c & lead_mask;
    for (std::size_t k = 1; k < take; ++k) v = (v << 6) + (d[i + k] & 0x3F);
    // Values beyond 16 bits become '?': F0 90 80 80 gives 0, then 0x10, 0x400 and 0x10000.
    if (v >= 0x10000) v = '?';
    out.push_back(static_cast<char16_t>(v));
    i += take;
  }
  return out;
}

}  // namespace

std::u16string DecodeSource(const std::uint8_t* d, std::size_t n) {
  if (n == 0) return {};
  if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) return DecodeUtf16(d, n, true);
  if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) return DecodeUtf16(d, n, false);
  if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) return DecodeUtf8(d + 3, n - 3);
  return DecodeUtf8(d, n);
}

std::u16string DecodeSource(const std::vector<std::uint8_t>& bytes) {
  return DecodeSource(bytes.data(), bytes.size());
}

}  // namespace qel
