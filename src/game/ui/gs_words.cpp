#include "game/ui/gs_words.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::uint64_t Tex0(GuestAddr record, std::uint32_t palette) {
  std::uint64_t t = std::uint64_t{Guest_ReadU16(record + 4)} & 0x3FFF;
  t |= (std::uint64_t{Guest_ReadU16(record + 6)} & 0x3F) << 14;
  t |= (std::uint64_t{Guest_ReadU8(record + 2)} & 0x3F) << 20;
  t |= (std::uint64_t{Guest_ReadU16(record + 8)} & 0xF) << 26;
  t |= (std::uint64_t{Guest_ReadU16(record + 10)} & 0xF) << 30;
  t |= std::uint64_t{1} << 34;
  t |= ((std::uint64_t{Guest_ReadU16(record + 30)} + palette) & 0x3FFF) << 37;
  t |= std::uint64_t{1} << 61;
  return t;
}

void PutFlatVertex(GuestAddr at, std::uint32_t colour, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  Guest_WriteU32(at, colour);
  Guest_WriteF32(at + 4, 1.0f);
  Guest_WriteU16(at + 8, static_cast<std::uint16_t>(x));
  Guest_WriteU16(at + 10, static_cast<std::uint16_t>(y));
  Guest_WriteU32(at + 12, depth);
}

bool HasTextureRecord(GuestAddr block, std::int64_t index) {
  if (block == 0 || index < 0) return false;
  for (std::int64_t i = 0;; ++i) {
    const GuestAddr r = block + static_cast<GuestAddr>(48 * i);
    if (!Guest_InRange(r, 48)) return false;
    if (i == index) return true;
    if (Guest_ReadU16(r + 40) < 2) return false;
  }
}

std::int32_t Trunc(float f) {
  if (std::isnan(f)) return 0;
  return static_cast<std::int32_t>(std::clamp(f, -2147483520.0f, 2147483520.0f));
}

}  // namespace ui
