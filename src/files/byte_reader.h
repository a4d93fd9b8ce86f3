#pragma once
// Little-endian reads over a file's bytes held by the host: every read is
// checked against what is left, and the first that does not fit fails the
// reader (it then reads zeros and nothing more).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct ByteReader {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t pos = 0;
  bool ok = true;

  bool Need(std::uint64_t n) {
    if (ok && n <= size - pos) return true;
    ok = false;
    return false;
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v;
    std::memcpy(&v, bytes + pos, 4);
    pos += 4;
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  float F32() {
    const std::uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // `n` bytes, or nothing when they do not fit or `n` is negative.
  const std::uint8_t* Bytes(std::int64_t n) {
    if (n < 0) {
      ok = false;
      return nullptr;
    }
    if (!Need(static_cast<std::uint64_t>(n))) return nullptr;
    const std::uint8_t* p = bytes + pos;
    pos += static_cast<std::size_t>(n);
    return p;
  }
  // An i32 byte length and that many bytes.
  std::string String() {
    const std::int32_t n = I32();
    const std::uint8_t* p = Bytes(n);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
  }
};
