#pragma once
// Drawing shared by the effect classes: sprites of the effect sprite set
// (guest word 0x2ee51c) found by their 8-byte names, the textured strips and
// fans handed to the graphics device, billboards turned toward the camera,
// the blend-mode cache, and the accessory strips drawn with effect sprites.
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"

namespace effects {
inline constexpr std::uint64_t kPrimStrip = 0x15c, kPrimFan = 0x15d;
// Blend modes of the cache and their GS ALPHA values.
inline constexpr std::int32_t kBlendAdditive = 0, kBlendSubtractive = 1, kBlendNormal = 2;
inline constexpr std::uint64_t kAlphaAdditive = 0x8000000048, kAlphaSubtractive = 0x42,
                               kAlphaNormal = 0x8000000044;
inline constexpr std::uint64_t kDepthTestOn = 0x53001;
// Inverse view rotation (4x4 f32) kept for billboards.
inline constexpr GuestAddr kInverseRotation = 0x309e50;
// Sprite names and tables of the executable image.
inline constexpr GuestAddr kFacingSpriteName = 0x2e8770;
inline constexpr GuestAddr kAccessory3SpriteName = 0x2e8760, kAccessory1SpriteName = 0x2e8780;
inline constexpr GuestAddr kAccessory3Offsets = 0x2db620, kAccessory3CornerU = 0x2db6c0,
                           kAccessory3CornerV = 0x2db6f0;
}  // namespace effects

// A screen point of the view projection: {x, y, depth, 0} in GS units.
struct EffectPoint {
  std::int32_t x = 0, y = 0, z = 0, w = 0;
};

// The block of EffectSprite_DrawQuad: flags (bit 0 texel centres, bit 1 a
// triangle of three points), four points, colour.
struct EffectQuad {
  std::uint8_t flags = 0;
  std::uint8_t pad[15] = {};
  EffectPoint points[4];
  std::uint32_t colour = 0;
};
static_assert(offsetof(EffectQuad, points) == 0x10 && offsetof(EffectQuad, colour) == 0x50);

// The sprite record whose name equals the 8 bytes at `name`, or 0; writes its
// TEX0 word when found and `tex0` is given.
GuestAddr EffectSprite_Find(GuestAddr name, std::uint64_t* tex0);
// The same for a name given as its 8 bytes (little-endian).
GuestAddr EffectSprite_FindName(std::uint64_t name, std::uint64_t* tex0);
// The index of a sprite record of the effect sprite set; -1 for none.
std::int32_t EffectSprite_Index(GuestAddr sprite);

// A vertex of a textured list: texture coordinates in 1/16 texels, Q, the
// screen point and its own colour.
struct EffectVertex {
  std::uint32_t u = 0, v = 0;
  float q = 1.0f;
  EffectPoint at;
  std::uint32_t colour = 0;
};
// Up to ten vertices of `prim` with `tex0` through the device (depth shifted
// right by 4).
void Effect_DrawVertices(std::uint64_t tex0, std::uint64_t prim, const EffectVertex* v, std::uint32_t n);
// Sprite `index` of a sprite set as a strip (or triangle) over the block's
// points, whole pixels, Q 0.
void EffectSprite_DrawQuad(GuestAddr handle, std::int32_t index, const EffectQuad& quad);
// A strip of four points with the sprite's cell, Q 1: UVs (ua, vb), (ua, va),
// (ub, vb), (ub, va); the triangle takes the first three.
void Effect_DrawQuadTex(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[4], std::uint32_t colour);
void Effect_DrawTriangleTex(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[3], std::uint32_t colour);
// An untextured two-point primitive (a line) of one colour through the
// device's primitive list; depths as the projection gave them, shifted by 4.
void Effect_DrawLine(std::uint64_t prim, const EffectPoint points[2], std::uint32_t colour);
// The screen point of a world point (x, y, z, w); false behind the eye (the
// point then keeps what it held) or off the screen (written all the same).
bool Effect_Project(const float point[4], EffectPoint& out);
// A fan of ten points; corner i: bit 0 the cell's far U, bit 1 its far V.
void Effect_DrawFan(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[10],
                    const std::uint8_t corners[10], std::uint32_t colour);
// Four corners (x, y, z, w) placed by the rows and the position, projected,
// and drawn with the sprite named at `name` unless none lands on screen;
// `far_depth` puts every corner at the far depth 0xfff000.
void Effect_DrawBillboard(GuestAddr name, const float corners[4][4], const float rows[4][4],
                          const float position[4], std::uint32_t colour, bool far_depth = false);
// A square of half-side `size` facing the camera at `position`, drawn with
// sprite `index` of the effect sprite set unless three or more of its
// corners fail to project.
void Effect_DrawFacingSquare(std::int32_t index, float size, const float position[4], std::uint8_t flags,
                             std::uint32_t colour);
// A small square facing the camera at `position` (4 x f32).
void Effect_DrawFacingSprite(const float position[4], std::uint32_t colour);
// Rows turning a billboard upright toward the camera's ground position.
void Effect_FacingRows(const float position[4], float rows[4][4]);
// Row vector (x, y, z, w) times the rows, plus the position.
void Effect_Place(const float c[4], const float rows[4][4], const float position[4], float out[4]);
// A 4x4 f32 matrix of guest memory.
void Effect_ReadRows(GuestAddr at, float rows[4][4]);
// Sets the device blend unless the cache holds `mode` already.
void Effects_SetBlend(std::int32_t mode);

// Accessory drawing with effect sprites around the 4x4 matrix at `matrix`.
void Effects_DrawAccessoryType3(GuestAddr matrix);
void Effects_DrawAccessoryType1(GuestAddr matrix, const float heights[2], const std::uint32_t colours[2]);
// Facing sprites along two rings of 32 positions, from `start` to `end`.
void Effects_DrawRibbon(GuestAddr a, GuestAddr b, std::int32_t end, std::int32_t start);

// The unit's packet buffer (made on first use, 0 when the heap is full; tests
// read the last packet there and forget it with the reset).
GuestAddr EffectDraw_Packet();
void EffectDraw_ResetForTest();
