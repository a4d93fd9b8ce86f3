#pragma once
// Packets of synthesizer register values as the game's 2D code builds them
// for the graphics device, and texture uploads placed in guest memory with
// guest pointers in their records.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

// Synthesizer coordinates (1/16 pixel) of picture pixel (x, y).
constexpr std::uint16_t GsX(std::int32_t x) { return static_cast<std::uint16_t>((x + 1728) * 16); }
constexpr std::uint16_t GsY(std::int32_t y) { return static_cast<std::uint16_t>((y + 1824) * 16); }

// One vertex: position in 1/16 pixel, depth, RGBAQ colour, and texture
// coordinates in 1/16 texel (read only by textured lists).
struct GsPoint {
  std::uint16_t x = 0, y = 0;
  std::uint32_t z = 0;
  std::uint32_t colour = 0x80808080u;
  std::int16_t u = 0, v = 0;
};

// PRIM, then per vertex RGBAQ and XYZ2.
std::vector<std::uint8_t> GsPrimList(std::uint64_t prim, const std::vector<GsPoint>& points);
// TEX0, PRIM, then per vertex UV, RGBAQ (Q 1.0) and XYZ2; two points make a
// 64-byte sprite record.
std::vector<std::uint8_t> GsTexturedList(std::uint64_t tex0, std::uint64_t prim,
                                         const std::vector<GsPoint>& points);

// TEX0 of a texture id with the palette base field `palette_field`.
constexpr std::uint64_t GsTex0(std::uint32_t id, std::uint64_t palette_field) {
  return (palette_field << 37) | id;
}

// A copy of `bytes` on the guest heap (16-aligned).
GuestAddr PutGuestBytes(const std::vector<std::uint8_t>& bytes);

// A texture block (as TextureBlockBuilder makes it, offsets from the block)
// copied to the guest heap with its records' non-zero pixel and CLUT offsets
// turned into guest pointers, as the game hands blocks to the upload.
GuestAddr PutGuestUpload(const std::vector<std::uint8_t>& block);

}  // namespace qmr::test
