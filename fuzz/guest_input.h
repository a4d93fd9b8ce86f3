#pragma once
// What the fuzz targets that read guest memory share: mapping it once, and
// placing an input's bytes flush against the end of main memory, so that a
// read past them faults.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "guest/memory.h"
#include "hal/gs/recording.h"

namespace fuzz_input {

inline constexpr GuestAddr kArea = 0x1F00000;  // main memory above the heap
inline constexpr std::size_t kAreaSize = kGuestMainEnd - kArea;

// Maps guest memory on the first call, with the headless renderer when the
// target draws.
inline void StartOnce(bool renderer) {
  static const bool ready = [renderer] {
    if (!Guest_MapMemory()) std::abort();
    if (renderer) hal::gs::Renderer_StartHeadless();
    return true;
  }();
  (void)ready;
}

struct Placed {
  GuestAddr at;
  std::uint32_t size;
};

// The input's bytes after its first `skip` (which pick what the target does),
// placed at the end of main memory; nothing when the input is shorter than
// `skip` or longer than the area. What the last input left is cleared first,
// so that every run sees the same memory.
inline std::optional<Placed> PlaceAtEnd(const std::uint8_t* data, std::size_t size, std::size_t skip) {
  if (size < skip || size - skip > kAreaSize) return std::nullopt;
  const std::size_t n = size - skip;
  static std::size_t last = kAreaSize;
  std::memset(Guest_Ptr(static_cast<GuestAddr>(kGuestMainEnd - last)), 0, last);
  last = n;
  const auto at = static_cast<GuestAddr>(kGuestMainEnd - n);
  if (n != 0) std::memcpy(Guest_Ptr(at), data + skip, n);
  return Placed{at, static_cast<std::uint32_t>(n)};
}

}  // namespace fuzz_input
