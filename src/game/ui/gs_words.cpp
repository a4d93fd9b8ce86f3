/*
 * Builds graphics-device register words and small untextured primitive packets, and walks runs of
 * texture records. Tex0 packs fields of a texture record into TEX0 bit fields. PutFlatVertex
 * writes the 16-byte vertices that DrawRect and DrawShadedRect place after a 64-bit header in
 * kPacketArea. Those packets go to Gs_DrawPrimList on the display read from kGuestDisplayWord.
 * Every call rebuilds the packet at the same address, so each packet must be drawn before the next
 * one is built.
 */
#include "game/ui/gs_words.h"

#include <algorithm>
#include <cmath>

#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/texture_set.h"

namespace ui {

// Field layout: TBP in bits 0–13, TBW in 14–19, PSM in 20–25, TW in 26–29, TH in 30–33, TCC in bit
// 34, CBP in 37–50 and CLD as 1 at bit 61. Each field is masked, so an overflowing sum wraps
// instead of spilling into its neighbour. For example, a palette base of 0x3FFF plus palette 1
// gives CBP 0.
std::uint64_t Tex0(GuestAddr record, std::uint32_t palette) {
  const hal::gs::GsTextureRecord r{record};
  std::uint64_t t = std::uint64_t{r.texture_id().get()} & 0x3FFF;
  t |= (std::uint64_t{r.buffer_width().get()} & 0x3F) << 14;
  t |= (std::uint64_t{r.format().get()} & 0x3F) << 20;
  t |= (std::uint64_t{r.log2_width().get()} & 0xF) << 26;
  t |= (std::uint64_t{r.log2_height().get()} & 0xF) << 30;
  t |= std::uint64_t{1} << 34;
  t |= ((std::uint64_t{r.palette_base().get()} + palette) & 0x3FFF) << 37;
  t |= std::uint64_t{1} << 61;
  return t;
}

// The 16-bit stores keep only the low half of x and y, so a position of 0x10010 lands as 0x0010.
void PutFlatVertex(GuestAddr at, std::uint32_t colour, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  Guest_WriteU32(at, colour);
  Guest_WriteF32(at + 4, 1.0f);
  Guest_WriteU16(at + 8, static_cast<std::uint16_t>(x));
  Guest_WriteU16(at + 10, static_cast<std::uint16_t>(y));
  Guest_WriteU32(at + 12, depth);
}

void DrawRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
              std::uint32_t colour) {
  const GuestAddr packet = kPacketArea;
  // One header word, then two vertices at +8 and +24 give the rectangle's opposite corners.
  Guest_WriteU64(packet, 334);
  PutFlatVertex(packet + 8, colour, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), depth);
  PutFlatVertex(packet + 24, colour, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), depth);
  hal::gs::Gs_DrawPrimList(Guest_ReadU32(kGuestDisplayWord), packet, 2);
}

void DrawShadedRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
                    std::uint32_t top, std::uint32_t bottom) {
  const GuestAddr packet = kPacketArea;
  Guest_WriteU64(packet, 0x4C);
  // The vertices go in the order top-left, top-right, bottom-left, bottom-right. The loop gives
  // `top` to the first two and `bottom` to the last two, so the colour runs from top to bottom.
  const std::int64_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (GuestAddr k = 0; k < 4; ++k)
    PutFlatVertex(packet + 8 + 16 * k, k < 2 ? top : bottom, static_cast<std::int32_t>(xs[k]),
                  static_cast<std::int32_t>(ys[k]), depth);
  hal::gs::Gs_DrawPrimList(Guest_ReadU32(kGuestDisplayWord), packet, 4);
}

// Each record's range is checked before it is looked at, so a run that leaves guest memory ends
// with false. Index i is tested before the continuation word, so the record that ends the run
// still counts. For example, with continuations 3, 2, 1, index 2 is true and index 3 is false.
bool HasTextureRecord(GuestAddr block, std::int64_t index) {
  if (block == 0 || index < 0) return false;
  for (std::int64_t i = 0;; ++i) {
    const hal::gs::GsTextureRecord r{block + static_cast<GuestAddr>(hal::gs::GsTextureRecord::kSize * i)};
    if (!Guest_InRange(r.addr(), hal::gs::GsTextureRecord::kSize)) return false;
    if (i == index) return true;
    if (r.continuation() < 2) return false;
  }
}

// NaN maps to 0. The clamp limit 2147483520 is the largest float below 2^31, so the cast is
// defined for any input; 3e9f gives 2147483520.
std::int32_t Trunc(float f) {
  if (std::isnan(f)) return 0;
  return static_cast<std::int32_t>(std::clamp(f, -2147483520.0f, 2147483520.0f));
}

}  // namespace ui
