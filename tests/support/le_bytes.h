#pragma once
// The one byte writer of the files tests build: numbers little-endian (the
// game's order), into a byte string or a byte vector, appended or put at an
// offset. The type is always named (Append<std::uint16_t>(out, v), or the
// PutU32 family), so that a value's own type never decides how many bytes
// it takes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qmr::test {

// The `n` low bytes of `v`, lowest first, at `at`; the buffer grows to fit.
template <typename Bytes>
void PutLE(Bytes& out, std::size_t at, std::uint64_t v, std::size_t n) {
  if (out.size() < at + n) out.resize(at + n);
  for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<typename Bytes::value_type>(v >> (8 * i));
}

// The same at the end.
template <typename Bytes>
void AppendLE(Bytes& out, std::uint64_t v, std::size_t n) {
  PutLE(out, out.size(), v, n);
}

namespace le_detail {
template <typename T>
std::uint64_t Bits(T v) {
  static_assert(std::is_arithmetic_v<T> && sizeof(T) <= 8, "numbers of at most 8 bytes");
  if constexpr (std::is_floating_point_v<T>) {
    if constexpr (sizeof(T) == 4) return std::bit_cast<std::uint32_t>(v);
    else return std::bit_cast<std::uint64_t>(v);
  } else {
    return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
  }
}
}  // namespace le_detail

// A number of type T (an integer or a float) at `at`, growing the buffer.
template <typename T, typename Bytes>
void PutAt(Bytes& out, std::size_t at, std::type_identity_t<T> v) {
  PutLE(out, at, le_detail::Bits<T>(v), sizeof(T));
}

// A number of type T at the end.
template <typename T, typename Bytes>
void Append(Bytes& out, std::type_identity_t<T> v) {
  PutAt<T>(out, out.size(), v);
}

// A field of a record whose type is the file's own width (a spec typed to
// the layout): its type decides, at `at` or at the end.
template <typename T, typename Bytes>
void PutField(Bytes& out, std::size_t at, T v) {
  PutAt<T>(out, at, v);
}
template <typename T, typename Bytes>
void AppendField(Bytes& out, T v) {
  Append<T>(out, v);
}

// The usual widths at the end.
template <typename Bytes>
void PutU16(Bytes& out, std::uint16_t v) { Append<std::uint16_t>(out, v); }
template <typename Bytes>
void PutI16(Bytes& out, std::int16_t v) { Append<std::int16_t>(out, v); }
template <typename Bytes>
void PutU32(Bytes& out, std::uint32_t v) { Append<std::uint32_t>(out, v); }
template <typename Bytes>
void PutI32(Bytes& out, std::int32_t v) { Append<std::int32_t>(out, v); }
template <typename Bytes>
void PutF32(Bytes& out, float v) { Append<float>(out, v); }

// A 32-bit byte count and the bytes, at the end.
template <typename Bytes>
void PutSized(Bytes& out, std::string_view bytes) {
  PutU32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// UTF-16 units at the end, without a terminator.
template <typename Bytes>
void AppendText16(Bytes& out, std::u16string_view text) {
  for (const char16_t c : text) Append<std::uint16_t>(out, c);
}

}  // namespace qmr::test
