/*
 * Builds the graphics-device packets for the effect classes. Sprites are looked up by 8-byte name
 * in the sprite set whose handle sits at kSpriteSetWord. A sprite's texture record becomes a TEX0
 * word and its cell becomes 1/16-texel UVs, and the vertices go into one kept guest packet that
 * the device reads. The higher helpers place corners through a row matrix, project them with
 * View_ProjectToScreen and drop quads whose corners fail to land. The blend mode is cached in a
 * guest word so the device is touched only on a change. Accessory draws wrap their work in depth
 * test on with additive blend, then restore normal blend and a zero test register.
 */
#include "game/world/effect_draw.h"

#include <algorithm>
#include <cmath>

#include "game/world/camera.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"

using namespace effects;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

// kMaxVertices caps every packet: Effect_DrawVertices clips n to it, and a ten-point fan fills it
// exactly.
constexpr std::uint32_t kVertexSize = 24, kMaxVertices = 10;
constexpr std::uint32_t kRibbonSlots = 32;

// The device reads packets from guest memory only: one buffer, kept while
// the heap lives.
constexpr std::uint32_t kPacketSize = 16 + kVertexSize * kMaxVertices;
// Every draw in this unit writes into this one buffer and submits it within the same call, so one
// packet is always handed to the device before the next overwrites it.
GuestKeptBlock packet(kPacketSize);

GuestAddr Packet() { return packet.Get(); }

// The display environment word is read again on each call rather than kept.
GuestAddr Env() { return U32(kGuestDisplayWord); }

// The sprite records and texture records of a sprite-set handle.
struct SpriteSet {
  // records and textures are guest addresses of the two tables; count is the number of sprite
  // records.
  GuestAddr records = 0, textures = 0;
  std::int32_t count = 0;
};
SpriteSet SetOf(GuestAddr handle) {
  // A zero handle yields an all-zero set. count is forced to 0 when there are no records, so every
  // loop over the set does nothing.
  SpriteSet s;
  if (handle == 0) return s;
  const hal::gs::SpriteSetHandle h{handle};
  s.textures = h.block().get().addr();
  s.records = h.records().get().addr();
  s.count = s.records != 0 ? static_cast<std::int32_t>(h.count().get()) : 0;
  return s;
}
hal::gs::SpriteRecord RecordOf(const SpriteSet& s, std::uint32_t i) {
  // No bounds check here; the callers compare the index with count first.
  return hal::gs::SpriteRecord{s.records + hal::gs::SpriteRecord::kSize * i};
}

// TEX0 of a sprite record over its texture record; false when the texture
// record lies outside guest memory.
bool Tex0Of(const SpriteSet& s, GuestAddr sprite, std::uint64_t& tex0) {
  // The sprite's texture field picks its texture record. The word packs texture id at bit 0,
  // buffer width at 14, format at 20, log2 width and height at 26 and 30, and the palette base
  // plus the sprite's own palette offset at 37, with the constant bits 34 and 61 set as shown.
  const hal::gs::SpriteRecord r{sprite};
  const hal::gs::GsTextureRecord t{s.textures + hal::gs::GsTextureRecord::kSize * r.texture()};
  if (!Guest_InRange(t.addr(), hal::gs::GsTextureRecord::kSize)) return false;
  tex0 = std::uint64_t{t.texture_id()} | std::uint64_t{t.buffer_width()} << 14 | std::uint64_t{t.format()} << 20 |
         std::uint64_t{t.log2_width()} << 26 | std::uint64_t{t.log2_height()} << 30 | 1ull << 34 |
         (std::uint64_t{t.palette_base()} + r.palette()) << 37 | 1ull << 61;
  return true;
}

using Vertex = EffectVertex;

void Send(std::uint64_t tex0, std::uint64_t prim, Vertex* v, std::uint32_t n, std::uint32_t colour) {
  // Every vertex colour is overwritten with the one colour, so quads and fans drawn through Send
  // are always uniformly tinted.
  for (std::uint32_t i = 0; i < n; ++i) v[i].colour = colour;
  Effect_DrawVertices(tex0, prim, v, n);
}

}  // namespace

void Effect_DrawVertices(std::uint64_t tex0, std::uint64_t prim, const EffectVertex* v, std::uint32_t n) {
  // The packet is a 16-byte header (TEX0, then prim) and 24 bytes per vertex. Each vertex holds
  // UVs as u16 at +0 and +2 after its first 8 bytes are cleared, colour at +8, Q at +12, and X and
  // Y as u16 at +16 and +18. Depth goes at +20 shifted right by 4, so 0xfff000 is stored as
  // 0xfff00. Without a packet buffer nothing is drawn.
  const GuestAddr p = Packet();
  if (p == 0) return;
  n = std::min(n, kMaxVertices);
  Guest_WriteU64(p, tex0);
  Guest_WriteU64(p + 8, prim);
  for (std::uint32_t i = 0; i < n; ++i) {
    const GuestAddr o = p + 16 + kVertexSize * i;
    Guest_WriteU64(o, 0);
    Guest_WriteU16(o, static_cast<std::uint16_t>(v[i].u));
    Guest_WriteU16(o + 2, static_cast<std::uint16_t>(v[i].v));
    Guest_WriteU32(o + 8, v[i].colour);
    Guest_WriteF32(o + 0xc, v[i].q);
    Guest_WriteU16(o + 0x10, static_cast<std::uint16_t>(v[i].at.x));
    Guest_WriteU16(o + 0x12, static_cast<std::uint16_t>(v[i].at.y));
    Guest_WriteU32(o + 0x14, static_cast<std::uint32_t>(v[i].at.z) >> 4);
  }
  hal::gs::GsDevice_DrawTexturedPrim(Env(), p, static_cast<std::int32_t>(n));
}

namespace {

// The cell of a sprite record in 1/16 texels, at texel centres.
struct Cell {
  std::uint32_t ua, va, ub, vb;
};
Cell CellOf(GuestAddr sprite) {
  // The cell spans from the first texel's centre to the last one's. For u 32 and w 16, ua is
  // 32*16+8 = 520 and ub is 520+15*16 = 760, that is texels 32.5 to 47.5.
  const hal::gs::SpriteRecord r{sprite};
  const std::uint32_t u = r.u(), v = r.v(), w = r.w(), h = r.h();
  Cell c;
  c.ua = u * 16 + 8;
  c.va = v * 16 + 8;
  c.ub = c.ua + (w - 1) * 16;
  c.vb = c.va + (h - 1) * 16;
  return c;
}

// Row vector (x, y, z, w) times the rows, plus the position.
void Place(const float c[4], const float rows[4][4], const float position[4], float out[4]) {
  // c[3] also scales row 3, so c with w 1 picks up the rows' translation and w 0 uses only the
  // rotation rows before the position is added.
  for (int k = 0; k < 4; ++k)
    out[k] = c[0] * rows[0][k] + c[1] * rows[1][k] + c[2] * rows[2][k] + c[3] * rows[3][k] + position[k];
}


// The cell's corners in strip order for a quad (or its first three).
void SendCell(std::uint64_t tex0, GuestAddr sprite, const EffectPoint* points, std::uint32_t n,
              std::uint32_t colour) {
  // A missing sprite draws nothing. Callers may pass the result of a failed lookup directly.
  if (sprite == 0) return;
  const Cell c = CellOf(sprite);
  // Corners 0 and 2 take the far V (vb) and 1 and 3 the near V. This is the reverse of
  // EffectSprite_DrawQuad, which starts at va.
  const std::uint32_t uv[4][2] = {{c.ua, c.vb}, {c.ua, c.va}, {c.ub, c.vb}, {c.ub, c.va}};
  Vertex vx[4];
  for (std::uint32_t i = 0; i < n; ++i) {
    vx[i].u = uv[i][0];
    vx[i].v = uv[i][1];
    vx[i].at = points[i];
  }
  Send(tex0, kPrimStrip, vx, n, colour);
}

void ReadRows(GuestAddr at, float rows[4][4]) {
  for (std::uint32_t i = 0; i < 16; ++i) rows[i / 4][i % 4] = Guest_ReadF32(at + 4 * i);
}

bool EffectSpritesLoaded() { return hal::gs::SpriteSet_IsLoaded(U32(kSpriteSetWord)); }

void BeginAccessory() {
  hal::gs::Gs_WriteRegister(Env(), hal::gs::kGsRegisterTest1, kDepthTestOn);
  Effects_SetBlend(kBlendAdditive);
}
void EndAccessory() {
  Effects_SetBlend(kBlendNormal);
  hal::gs::Gs_WriteRegister(Env(), hal::gs::kGsRegisterTest1, 0);
}

}  // namespace

GuestAddr EffectSprite_Find(GuestAddr name, std::uint64_t* tex0) {
  return name != 0 && Guest_InRange(name, 8) ? EffectSprite_FindName(Guest_ReadU64(name), tex0) : 0;
}

std::int32_t EffectSprite_Index(GuestAddr sprite) {
  const SpriteSet s = SetOf(U32(kSpriteSetWord));
  // Only a lower bound is checked. An address past the last record still gives an index, which
  // EffectSprite_DrawQuad then rejects against count.
  if (sprite == 0 || s.records == 0 || sprite < s.records) return -1;
  return static_cast<std::int32_t>((sprite - s.records) / hal::gs::SpriteRecord::kSize);
}

GuestAddr EffectSprite_FindName(std::uint64_t wanted, std::uint64_t* tex0) {
  const SpriteSet s = SetOf(U32(kSpriteSetWord));
  if (s.textures == 0 || s.records == 0) return 0;
  // A linear scan where the first record with the name wins. If that record's texture record lies
  // outside guest memory the search ends with 0 instead of trying later matches.
  for (std::int32_t i = 0; i < s.count; ++i) {
    const hal::gs::SpriteRecord r = RecordOf(s, static_cast<std::uint32_t>(i));
    if (r.name() != wanted) continue;
    std::uint64_t t = 0;
    if (!Tex0Of(s, r.addr(), t)) return 0;
    if (tex0 != nullptr) *tex0 = t;
    return r.addr();
  }
  return 0;
}

void EffectSprite_DrawQuad(GuestAddr handle, std::int32_t index, const EffectQuad& quad) {
  const SpriteSet s = SetOf(handle);
  if (s.textures == 0 || s.records == 0 || index < 0 || index >= s.count) return;
  const hal::gs::SpriteRecord r = RecordOf(s, static_cast<std::uint32_t>(index));
  std::uint64_t tex0 = 0;
  if (!Tex0Of(s, r.addr(), tex0)) return;
  // Bit 0 insets the UVs by half a texel at the near edges. For u 32 and w 16, bit 0 set gives ua
  // 520 and ub 752, and bit 0 clear gives 512 and 768.
  const std::uint32_t c = quad.flags & 1u;
  const std::uint32_t u = r.u(), v = r.v(), w = r.w(), h = r.h();
  const std::uint32_t ua = 16 * u + 8 * c, va = 16 * v + 8 * c, ub = 16 * (u + w - c), vb = 16 * (v + h - c);
  const std::uint32_t uv[4][2] = {{ua, va}, {ua, vb}, {ub, va}, {ub, vb}};
  // Bit 1 sends only the first three points, a single triangle of the strip.
  const std::uint32_t n = (quad.flags & 2u) != 0 ? 3 : 4;
  Vertex vx[4];
  for (std::uint32_t i = 0; i < n; ++i) {
    vx[i].u = uv[i][0];
    vx[i].v = uv[i][1];
    vx[i].q = 0.0f;
    vx[i].at = quad.points[i];
    // Clearing the low four bits of X and Y puts each corner on a multiple of 16 screen units.
    vx[i].at.x &= ~15;
    vx[i].at.y &= ~15;
  }
  Send(tex0, kPrimStrip, vx, n, quad.colour);
}

bool Effect_Project(const float point[4], EffectPoint& out) {
  // out is copied in first, so a point the projection leaves untouched keeps its old values. The
  // result is copied back either way.
  std::int32_t s[4] = {out.x, out.y, out.z, out.w};
  const bool on = View_ProjectToScreen(0, s, point);
  out = {s[0], s[1], s[2], s[3]};
  return on;
}

void Effect_DrawQuadTex(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[4], std::uint32_t colour) {
  SendCell(tex0, sprite, points, 4, colour);
}

void Effect_DrawTriangleTex(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[3], std::uint32_t colour) {
  SendCell(tex0, sprite, points, 3, colour);
}

void Effect_DrawLine(std::uint64_t prim, const EffectPoint points[2], std::uint32_t colour) {
  // Lines take the plain primitive-list path with no TEX0. The 64-bit colour is followed by X and
  // Y as u16 and the depth shifted right by 4, 16 bytes a point after an 8-byte prim word.
  const GuestAddr p = Packet();
  if (p == 0) return;
  constexpr std::uint32_t kStride = 16;  // RGBAQ, XYZ2
  Guest_WriteU64(p, prim);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const GuestAddr o = p + 8 + kStride * i;
    Guest_WriteU64(o, colour);
    Guest_WriteU16(o + 8, static_cast<std::uint16_t>(points[i].x));
    Guest_WriteU16(o + 10, static_cast<std::uint16_t>(points[i].y));
    Guest_WriteU32(o + 12, static_cast<std::uint32_t>(points[i].z) >> 4);
  }
  hal::gs::Gs_DrawPrimList(Env(), p, 2);
}

void Effect_DrawFan(std::uint64_t tex0, GuestAddr sprite, const EffectPoint points[10],
                    const std::uint8_t corners[10], std::uint32_t colour) {
  if (sprite == 0) return;
  const Cell c = CellOf(sprite);
  Vertex vx[kMaxVertices];
  for (std::uint32_t i = 0; i < kMaxVertices; ++i) {
    // Each corner byte picks the near or far edge of the cell independently, so the ten fan points
    // can reuse the four cell corners in any order.
    vx[i].u = (corners[i] & 1u) != 0 ? c.ub : c.ua;
    vx[i].v = (corners[i] & 2u) != 0 ? c.vb : c.va;
    vx[i].at = points[i];
  }
  Send(tex0, kPrimFan, vx, kMaxVertices, colour);
}

void Effect_DrawBillboard(GuestAddr name, const float corners[4][4], const float rows[4][4],
                          const float position[4], std::uint32_t colour, bool far_depth) {
  EffectQuad quad;
  quad.flags = 1;
  quad.colour = colour;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    float p[4];
    Place(corners[i], rows, position, p);
    // Effect_Project is evaluated before `|| any`, so every corner is projected even after one has
    // already succeeded.
    any = Effect_Project(p, quad.points[i]) || any;
    // Far depth is applied after projection and overrides whatever depth the projection produced.
    if (far_depth) quad.points[i].z = 0xfff000;
  }
  if (!any) return;
  // An unknown name makes Find return 0 and Index return -1, and DrawQuad then draws nothing.
  EffectSprite_DrawQuad(U32(kSpriteSetWord), EffectSprite_Index(EffectSprite_Find(name, nullptr)), quad);
}

void Effect_DrawFacingSprite(const float position[4], std::uint32_t colour) {
  // The corners have w 0, so only the rotation rows turn them. The result is a square of half-side
  // 0.015 around the position.
  static constexpr float kCorners[4][4] = {
      {0.015f, -0.015f, 0, 0}, {0.015f, 0.015f, 0, 0}, {-0.015f, -0.015f, 0, 0}, {-0.015f, 0.015f, 0, 0}};
  float rows[4][4];
  ReadRows(kInverseRotation, rows);
  Effect_DrawBillboard(kFacingSpriteName, kCorners, rows, position, colour);
}

void Effect_DrawFacingSquare(std::int32_t index, float size, const float position[4], std::uint8_t flags,
                             std::uint32_t colour) {
  static constexpr float kCorners[4][2] = {{1, -1}, {1, 1}, {-1, -1}, {-1, 1}};
  float rows[4][4];
  ReadRows(kInverseRotation, rows);
  EffectQuad quad;
  quad.flags = flags;
  quad.colour = colour;
  int failed = 0;
  for (int i = 0; i < 4; ++i) {
    // Here w is 1, so row 3 of the inverse rotation is added along with the position.
    const float c[4] = {kCorners[i][0] * size, kCorners[i][1] * size, 0.0f, 1.0f};
    float p[4];
    Place(c, rows, position, p);
    if (!Effect_Project(p, quad.points[i])) ++failed;
  }
  // The quad is still drawn with one or two corners off screen or behind the eye.
  if (failed >= 3) return;
  EffectSprite_DrawQuad(U32(kSpriteSetWord), index, quad);
}

void Effect_FacingRows(const float position[4], float rows[4][4]) {
  // With no camera manager the camera counts as standing at the origin.
  float cx = 0, cz = 0;
  if (const GuestPtr<CameraManager> manager = Camera_ManagerWord()) {
    cx = manager->view()[0];
    cz = manager->view()[2];
  }
  float dx = cx - position[0], dz = cz - position[2];
  const float length = std::sqrt(dx * dx + dz * dz);
  if (length > 0.0f) {
    dx /= length;
    dz /= length;
  } else {
    dx = dz = 0.0f;
  }
  // A turn about the vertical axis in which row 2 points from the billboard toward the camera on
  // the ground plane. When the camera is straight above, rows 0 and 2 become zero and the
  // billboard collapses to its vertical extent.
  const float out[4][4] = {{dz, 0, -dx, 0}, {0, 1, 0, 0}, {dx, 0, dz, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) rows[i][k] = out[i][k];
}

void Effect_Place(const float c[4], const float rows[4][4], const float position[4], float out[4]) {
  Place(c, rows, position, out);
}
void Effect_ReadRows(GuestAddr at, float rows[4][4]) { ReadRows(at, rows); }

void Effects_SetBlend(std::int32_t mode) {
  // The cache is checked before the range. An out-of-range mode changes neither the device nor the
  // cache.
  if (Guest_ReadI32(kBlendWord) == mode) return;
  static constexpr std::uint64_t kAlpha[3] = {kAlphaAdditive, kAlphaSubtractive, kAlphaNormal};
  if (mode < 0 || mode > 2) return;
  hal::gs::Gs_SetBlend(Env(), kAlpha[mode]);
  Guest_WriteI32(kBlendWord, mode);
}

// Ten fans are stacked along the matrix's row 2 at 0.3, 0.302 … 0.318. Each point adds a table
// offset whose x, y and z are scaled by 0.15 while w is left unscaled. Corner bits come from two
// byte tables at a stride of 4.
void Effects_DrawAccessoryType3(GuestAddr matrix) {
  BeginAccessory();
  std::uint64_t tex0 = 0;
  const GuestAddr sprite = EffectSpritesLoaded() ? EffectSprite_Find(kAccessory3SpriteName, &tex0) : 0;
  if (sprite != 0) {
    float rows[4][4];
    ReadRows(matrix, rows);
    std::uint8_t corners[kMaxVertices];
    for (std::uint32_t i = 0; i < kMaxVertices; ++i) {
      corners[i] = static_cast<std::uint8_t>((Guest_ReadU8(kAccessory3CornerU + 4 * i) & 1u) |
                                             (Guest_ReadU8(kAccessory3CornerV + 4 * i) & 1u) << 1);
    }
    for (int k = 0; k < 10; ++k) {
      const float a = 0.3f + 0.002f * static_cast<float>(k);
      EffectPoint points[kMaxVertices];
      bool any = false;
      for (std::uint32_t i = 0; i < kMaxVertices; ++i) {
        const GuestAddr o = kAccessory3Offsets + 16 * i;
        float p[4];
        for (std::uint32_t c = 0; c < 4; ++c) {
          const float offset = Guest_ReadF32(o + 4 * c);
          // The row-3 translation of the matrix is included, so the fans follow the matrix in the
          // world.
          p[c] = a * rows[2][c] + rows[3][c] + (c < 3 ? 0.15f * offset : offset);
        }
        any = Effect_Project(p, points[i]) || any;
      }
      if (any) Effect_DrawFan(tex0, sprite, points, corners, 0x30405080u);
    }
  }
  EndAccessory();
}

void Effects_DrawAccessoryType1(GuestAddr matrix, const float heights[2], const std::uint32_t colours[2]) {
  BeginAccessory();
  if (EffectSpritesLoaded()) {
    float m[4][4];
    ReadRows(matrix, m);
    static constexpr float kZero[4] = {0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
      // The two anchors are mirrored left and right. Because w is 1 and the position is zero, the
      // matrix's translation alone carries them into the world.
      const float local[4] = {i == 0 ? 0.06f : -0.06f, -0.08f, 0.28f, 1.0f};
      float at[4];
      Place(local, m, kZero, at);
      float rows[4][4];
      Effect_FacingRows(at, rows);
      // Each billboard is 0.04 wide and runs from -0.02 up to heights[i], turned upright toward
      // the camera by Effect_FacingRows.
      const float corners[4][4] = {
          {0.02f, heights[i], 0, 0}, {0.02f, -0.02f, 0, 0}, {-0.02f, heights[i], 0, 0}, {-0.02f, -0.02f, 0, 0}};
      Effect_DrawBillboard(kAccessory1SpriteName, corners, rows, at, colours[i]);
    }
  }
  EndAccessory();
}

void Effects_DrawRibbon(GuestAddr a, GuestAddr b, std::int32_t end, std::int32_t start) {
  // Both ends are taken on the ring, so the walk always meets the end.
  const auto slot = [](std::int32_t i) {
    // A negative index wraps into 0..31, so -1 becomes slot 31.
    return static_cast<std::uint32_t>(((i % 32) + 32) % 32);
  };
  std::uint32_t alpha = 0x10;
  // The walk runs from start up to but excluding end, and nothing is drawn when they share a slot.
  // For start 30 and end 2 it visits slots 30, 31, 0 and 1 with alphas 0x10, 0x13, 0x16 and 0x19.
  for (std::uint32_t s = slot(start), e = slot(end); s != e; s = (s + 1) % kRibbonSlots, alpha += 3) {
    const std::uint32_t colour = 0x010140u | alpha << 24;
    float p[4];
    for (const GuestAddr ring : {b, a}) {
      // Each ring entry is 16 bytes. At every slot ring b is drawn before ring a, both in the
      // slot's colour.
      for (std::uint32_t k = 0; k < 4; ++k) p[k] = Guest_ReadF32(ring + 16 * s + 4 * k);
      Effect_DrawFacingSprite(p, colour);
    }
  }
}

GuestAddr EffectDraw_Packet() { return Packet(); }
// Assigning a new kept block drops the old address, so the next draw makes a buffer on the new
// heap.
void EffectDraw_ResetForTest() { packet = GuestKeptBlock(kPacketSize); }
