#pragma once
// Builders of the sound formats: PS-ADPCM blocks, SShd/SSbd stream files and
// VGS1 sample banks, made byte by byte for tests, fuzz seeds and benchmarks.
// Header-only: fuzz targets and benchmarks do not link the test kit.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/le_bytes.h"

namespace qmr::test {

// One 16-byte PS-ADPCM block: byte 0 = filter * 16 + shift, byte 1 = flags,
// then the 28 four-bit samples low nibble first (missing ones are 0).
std::string AdpcmBlock(int filter, int shift, int flags, std::initializer_list<int> nibbles);
// A block whose 28 samples all carry the same nibble.
std::string AdpcmFill(int filter, int shift, int flags, int nibble);

struct StreamFile {
  std::uint32_t rate = 48000;
  std::int32_t channels = 1;
  std::int32_t interleave = 16;
  std::string body;               // the SSbd payload
  // s: bytes of the SShd chunk after its 8-byte header; up to 64 KiB the
  // chunk is padded to it.
  std::uint32_t headerSize = 16;
  // Body size written into the SSbd header; by default the body's own size.
  std::int64_t bodySizeField = -1;
  std::string Bytes() const;
};

struct BankSample {
  std::uint16_t rate = 48000;
  std::string data;  // PS-ADPCM bytes
  // When set, the entry points this many bytes past the file's end instead.
  std::uint32_t pastEnd = 0;
};
// A "VGS1" bank with its entries and the data right after them.
std::string SoundBank(const std::vector<BankSample>& samples);

// ---- definitions (header-only so that fuzz targets and benchmarks can use it)

inline std::string AdpcmBlock(int filter, int shift, int flags, std::initializer_list<int> nibbles) {
  std::string b(16, '\0');
  b[0] = static_cast<char>((filter << 4) | (shift & 0xf));
  b[1] = static_cast<char>(flags);
  int i = 0;
  for (int n : nibbles) {
    if (i >= 28) break;
    auto& byte = reinterpret_cast<unsigned char&>(b[2 + i / 2]);
    byte = static_cast<unsigned char>(byte | ((n & 0xf) << ((i & 1) ? 4 : 0)));
    ++i;
  }
  return b;
}

inline std::string AdpcmFill(int filter, int shift, int flags, int nibble) {
  std::string b(16, static_cast<char>((nibble & 0xf) * 0x11));
  b[0] = static_cast<char>((filter << 4) | (shift & 0xf));
  b[1] = static_cast<char>(flags);
  return b;
}

inline std::string StreamFile::Bytes() const {
  std::string s = "SShd";
  PutU32(s, headerSize);
  PutU32(s, 0);  // format kind
  PutU32(s, rate);
  PutU32(s, static_cast<std::uint32_t>(channels));
  PutU32(s, static_cast<std::uint32_t>(interleave));
  // A header size beyond any real one is written as a lie, without padding.
  if (headerSize > 16 && headerSize <= 0x10000) s.append(headerSize - 16, '\0');
  s += "SSbd";
  PutU32(s, bodySizeField >= 0 ? static_cast<std::uint32_t>(bodySizeField) : static_cast<std::uint32_t>(body.size()));
  s += body;
  return s;
}

inline std::string SoundBank(const std::vector<BankSample>& samples) {
  const std::uint32_t base = 16 + 12 * static_cast<std::uint32_t>(samples.size());
  std::string data;
  std::string s = "VGS1";
  PutU32(s, static_cast<std::uint32_t>(samples.size()));
  PutU32(s, base);
  PutU32(s, 0);
  std::uint32_t total = 0;
  for (const BankSample& b : samples) total += static_cast<std::uint32_t>(b.data.size());
  for (const BankSample& b : samples) {
    PutU16(s, 0);
    PutU16(s, b.rate);
    if (b.pastEnd != 0) {
      PutU32(s, total + b.pastEnd);
    } else {
      PutU32(s, static_cast<std::uint32_t>(data.size()));
      data += b.data;
    }
    PutU32(s, static_cast<std::uint32_t>(b.data.size()));
  }
  return s + data;
}

}  // namespace qmr::test
