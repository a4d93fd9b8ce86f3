#pragma once
// Register words of the graphics device as the interface's packets carry
// them: TEX0 from a 48-byte texture record, UV, XYZ2 and RGBAQ.
#include <cstdint>

#include "guest/memory.h"

namespace ui {

// TEX0 of a texture record (+2 PSM, +4 TBP, +6 TBW, +8 TW, +10 TH, +30 CBP)
// with `palette` added to the CLUT base; TCC and CLD set.
std::uint64_t Tex0(GuestAddr record, std::uint32_t palette);

// u and v in 1/16 texel.
inline std::uint64_t Uv(std::int64_t u, std::int64_t v) {
  return (static_cast<std::uint64_t>(u) & 0xFFFF) | (static_cast<std::uint64_t>(v) & 0xFFFF) << 16;
}
inline std::uint64_t Xyz(std::int64_t x, std::int64_t y, std::uint32_t depth) {
  return (static_cast<std::uint64_t>(x) & 0xFFFF) | (static_cast<std::uint64_t>(y) & 0xFFFF) << 16 |
         std::uint64_t{depth} << 32;
}
// The colour with Q = 1.0.
inline std::uint64_t Rgbaq(std::uint32_t colour) { return colour | std::uint64_t{0x3F800000} << 32; }

// Writes one untextured vertex {colour, Q 1.0, x, y, depth} at `at`.
void PutFlatVertex(GuestAddr at, std::uint32_t colour, std::int32_t x, std::int32_t y, std::uint32_t depth);

// Untextured drawing on the 2D display context: a flat rectangle from
// (x0, y0) to (x1, y1), and one shaded from `top` above to `bottom` below.
void DrawRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
              std::uint32_t colour);
void DrawShadedRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t depth,
                    std::uint32_t top, std::uint32_t bottom);

// Texture records in the run of a block (each +40 the records left; the run
// ends at the first below 2); true when record `index` is one of them.
bool HasTextureRecord(GuestAddr block, std::int64_t index);

// Truncation toward zero of a float from guest data, defined for every value.
std::int32_t Trunc(float f);

// A sum of positions in 1/16 pixel taken in 64 bits and wrapped to 32 as the
// game's own arithmetic wraps, so that a layout file may put a position
// anywhere; and a position moved by whole pixels.
inline std::int32_t ScreenWrapped(std::int64_t sum) { return static_cast<std::int32_t>(sum); }
inline std::int32_t ScreenMoved(std::int64_t at, std::int64_t pixels) { return ScreenWrapped(at + 16 * pixels); }

// Where packets are built: the scratchpad, each consumed before the next.
inline constexpr GuestAddr kPacketArea = kGuestScratchStart;

}  // namespace ui
