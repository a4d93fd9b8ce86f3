/*
 * Builds a PNG file in memory without any compression. Png_Encode puts filter byte 0 before each
 * RGB row and wraps the bytes in stored deflate blocks of at most 65535 bytes. These sit inside a
 * zlib stream with an Adler-32 trailer. It then emits the signature and IHDR, IDAT and IEND
 * chunks, each closed by Png_Crc32 over type and data. Png_Write encodes the whole file first,
 * then writes it with one fwrite.
 */
#include "hal/gs/png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace hal::gs {
namespace {

// The length field of a stored block is 16 bits wide, so one block holds at most 65535 bytes.
constexpr std::size_t kStoredMax = 65535;

const std::array<std::uint32_t, 256>& CrcTable() {
  // The table is built once, on first use.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// PNG stores lengths, sizes and checksums big-endian.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// Length, type, data and the CRC over type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data,
              std::size_t size) {
  PutU32(out, static_cast<std::uint32_t>(size));
  // The chunk CRC covers type and data but not the length, so the start of the type is remembered.
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size != 0) out.insert(out.end(), data, data + size);
  PutU32(out, Png_Crc32(out.data() + type_at, size + 4));
}

}  // namespace

std::uint32_t Png_Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  const auto& t = CrcTable();
  // The complement before and after lets a result be passed back as crc to continue over more
  // data.
  std::uint32_t c = ~crc;
  for (std::size_t i = 0; i < size; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t Png_Adler32(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kMod = 65521;
  // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
  constexpr std::size_t kRun = 5552;
  // a starts at 1, so no data gives 1.
  std::uint32_t a = 1, b = 0;
  while (size > 0) {
    const std::size_t n = std::min(size, kRun);
    for (std::size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    // Reducing after each run of at most 5552 bytes keeps both sums within 32 bits.
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  // For bytes {1, 2}: a goes 2 then 4, b goes 2 then 6, giving 0x00060004.
  return (b << 16) | a;
}

void Png_Encode(const std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                std::vector<std::uint8_t>& out) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t h = height > 0 ? static_cast<std::size_t>(height) : 0;
  const std::size_t row = 3 * w;

  // Image data: a filter byte 0 before every row.
  std::vector<std::uint8_t> data(h * (row + 1));
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* line = data.data() + y * (row + 1);
    line[0] = 0;
    // A null rgb leaves the rows zero, which is black.
    if (rgb != nullptr && row != 0) std::memcpy(line + 1, rgb + y * row, row);
  }

  // zlib stream: header, stored blocks (at least one), Adler-32.
  const std::size_t blocks = std::max<std::size_t>(1, (data.size() + kStoredMax - 1) / kStoredMax);
  std::vector<std::uint8_t> z;
  z.reserve(2 + 5 * blocks + data.size() + 4);
  // 0x78 0x01 selects deflate with a 32K window. 0x7801 = 30721 = 31 * 991, which satisfies the
  // header check.
  z.push_back(0x78);
  z.push_back(0x01);
  std::size_t at = 0;
  // A do-while, so empty data still emits one final block of length 0.
  do {
    const std::size_t n = std::min(data.size() - at, kStoredMax);
    const bool last = at + n == data.size();
    const std::uint16_t len = static_cast<std::uint16_t>(n);
    const std::uint16_t nlen = static_cast<std::uint16_t>(~len);
    // The first byte sets BFINAL on the last block and BTYPE 00 (stored). LEN and its complement
    // NLEN follow little-endian.
    const std::uint8_t head[5] = {static_cast<std::uint8_t>(last ? 1 : 0),
                                  static_cast<std::uint8_t>(len & 0xFF),
                                  static_cast<std::uint8_t>(len >> 8),
                                  static_cast<std::uint8_t>(nlen & 0xFF),
                                  static_cast<std::uint8_t>(nlen >> 8)};
    z.insert(z.end(), head, head + 5);
    z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
             data.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < data.size());
  PutU32(z, Png_Adler32(data.data(), data.size()));

  out.clear();
  // 8 bytes of signature, 25 for the IHDR chunk (4+4+13+4), and 12 bytes of length, type and CRC
  // for each of IDAT and IEND.
  out.reserve(8 + 25 + 12 + z.size() + 12);
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.insert(out.end(), kSignature, kSignature + 8);
  std::uint8_t ihdr[13];
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
  }
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // truecolour
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // no filtering beyond the per-row byte
  ihdr[12] = 0;  // not interlaced
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  PutChunk(out, "IDAT", z.data(), z.size());
  PutChunk(out, "IEND", nullptr, 0);
}

bool Png_Write(const char* path, const std::uint8_t* rgb, std::int32_t width,
               std::int32_t height) {
  if (path == nullptr) return false;
  std::vector<std::uint8_t> file;
  Png_Encode(rgb, width, height, file);
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  std::fwrite(file.data(), 1, file.size(), f);
  return std::fclose(f) == 0;
}

}  // namespace hal::gs
