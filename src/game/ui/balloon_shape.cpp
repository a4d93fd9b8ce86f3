/*
 * Builds and draws randomised outline polygons in guest memory, each kept as a growable array of
 * integer points whose entry 0 is the centre. A Build method empties the array, pushes the centre,
 * then walks a padded rectangle and drops points at random spacing. Shape and RoughShape use
 * straight edges and CloudShape uses Hermite curves. Shape_Jitter then pushes alternate points
 * outward and closes the loop by repeating point 1. A Draw method turns the points into one fan
 * primitive in the scratch packet area, offset by the position record that Shape_CallDraw writes
 * further along that area before dispatching through the guest vtable.
 */
#include "game/ui/balloon_shape.h"

#include <cmath>

#include "game/ui/gs_words.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"

namespace bs = balloon_shape;

namespace {

struct Point {
  std::int32_t x, y;
};

std::int32_t Count(GuestAddr shape) { return Guest_ReadI32(shape + bs::kCount); }
// Points are 8 bytes apart, x at +0 and y at +4, so point 3 sits 24 bytes past the array data.
GuestAddr PointAt(GuestAddr shape, std::int32_t k) {
  return Guest_ReadU32(shape + bs::kData) + 8 * static_cast<GuestAddr>(k);
}
Point Get(GuestAddr shape, std::int32_t k) {
  const GuestAddr p = PointAt(shape, k);
  return {Guest_ReadI32(p), Guest_ReadI32(p + 4)};
}
void Push(GuestAddr shape, Point p) { GArray_Push(shape + bs::kPoints, &p, sizeof p); }

// rand % n as the game takes it (signed remainder; the generator is never
// negative).
std::int32_t RandMod(std::int32_t n) { return n == 0 ? 0 : Host_Rand() % n; }

GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }

// Writes one primitive header, then a 16-byte vertex per point: colour, a zero word, 16-bit x and
// y offset by the record's position, and 32-bit depth. At most 100 points fill 8 + 1600 = 1608
// bytes, which stays below the record that Shape_CallDraw places at 0x3F00 in the same area.
void DrawFan(GuestAddr shape, GuestAddr record, std::uint32_t colour, std::int32_t depth_offset, bool puff) {
  if (shape == 0) return;
  std::int32_t n = Count(shape);
  // Nothing is drawn for an empty shape or for one whose array Destroy has freed.
  if (n <= 0 || Guest_ReadU32(shape + bs::kData) == 0) return;
  if (n > bs::kMaxFanPoints) n = bs::kMaxFanPoints;
  const float scale = Guest_ReadF32(shape + bs::kScale);
  const std::int32_t rx = Guest_ReadI32(record), ry = Guest_ReadI32(record + 4);
  // The offset is added in unsigned arithmetic, so Shape_Draw's -1 gives depth minus one, and
  // depth 0 wraps to the largest value.
  const std::uint32_t z = Guest_ReadU32(record + 8) + static_cast<std::uint32_t>(depth_offset);
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, bs::kFanPrim);
  for (std::int32_t k = 0; k < n; ++k) {
    const Point p = Get(shape, k);
    std::int32_t x = ui::Trunc(static_cast<float>(p.x) * scale);
    std::int32_t y = ui::Trunc(static_cast<float>(p.y) * scale);
    // Puffing moves each coordinate 16 further from zero, with zero counted as positive: (-30, 0)
    // becomes (-46, 16), and the centre becomes (16, 16).
    if (puff) {
      x += x >= 0 ? 16 : -16;
      y += y >= 0 ? 16 : -16;
    }
    const GuestAddr v = packet + 8 + 16 * static_cast<GuestAddr>(k);
    Guest_WriteU32(v, colour);
    Guest_WriteU32(v + 4, 0);
    // Only the low 16 bits of each screen position are stored.
    Guest_WriteU16(v + 8, static_cast<std::uint16_t>(x + rx));
    Guest_WriteU16(v + 10, static_cast<std::uint16_t>(y + ry));
    Guest_WriteU32(v + 12, z);
  }
  hal::gs::Gs_DrawPrimList(Display(), packet, n);
}

// Empties the count, frees the point storage, clears the data pointer and the array's first word,
// then passes the object and the caller's flag to the guest's end-of-destruction step.
GuestAddr Destroy(GuestAddr shape, std::int32_t flag) {
  if (shape == 0) return 0;
  Guest_WriteI32(shape + bs::kCount, 0);
  Guest_Free(Guest_Ptr(Guest_ReadU32(shape + bs::kData)));
  Guest_WriteU32(shape + bs::kData, 0);
  Guest_WriteI32(shape, 0);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(shape), flag));
}

}  // namespace

GuestAddr Shape_New(GuestAddr vtable) {
  const GuestAddr s = Guest_Addr(Guest_Alloc(bs::kSize));
  if (s == 0) return 0;
  // Scale 1.0 makes DrawFan use the stored points as they are.
  Guest_WriteF32(s + bs::kScale, 1.0f);
  Guest_WriteU32(s + bs::kVtable, vtable);
  return s;
}

std::int32_t Shape_CallBuild(GuestAddr shape, std::int32_t width, std::int32_t height) {
  return GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t, std::int32_t)>(
      Guest_Ptr(shape), bs::kVtable, bs::kSlotBuild, shape, width, height);
}

// Fills the 16-byte record {x, y, depth, 0} that DrawFan reads, then calls the vtable's Draw slot
// with it.
std::int32_t Shape_CallDraw(GuestAddr shape, std::int32_t x, std::int32_t y, std::uint32_t depth,
                            std::uint32_t colour) {
  // The record lies past the fan's packet in the scratch area.
  const GuestAddr record = ui::kPacketArea + 0x3F00;
  Guest_WriteI32(record, x);
  Guest_WriteI32(record + 4, y);
  Guest_WriteU32(record + 8, depth);
  Guest_WriteU32(record + 12, 0);
  return GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr, std::uint32_t)>(Guest_Ptr(shape), bs::kVtable,
                                                                              bs::kSlotDraw, shape, record, colour);
}

void Shape_Delete(GuestAddr shape) {
  if (shape != 0) Guest_Destroy(Guest_Ptr(shape), bs::kVtable, 1);
}

void Shape_BuildOutline(GuestAddr shape, std::int32_t width, std::int32_t height, bool carry, float spread,
                        std::int32_t range, float factor) {
  // Resetting the count keeps the array's storage, and point 0 goes in first as the fan's centre.
  Guest_WriteI32(shape + bs::kCount, 0);
  Push(shape, {0, 0});
  const std::int32_t hw = width >> 1, hh = height >> 1;
  // The rectangle lies 44 units outside the half-size box and is listed clockwise on screen (y
  // grows down), closed by repeating the first corner. For non-negative sizes every edge is at
  // least 88 long, so length is never zero.
  const Point corner[5] = {{-44 - hw, -44 - hh}, {hw + 44, -44 - hh}, {hw + 44, hh + 44}, {-44 - hw, hh + 44},
                           {-44 - hw, -44 - hh}};
  float t = 0;
  for (int k = 0; k < 4;) {
    const float dx = static_cast<float>(corner[k + 1].x - corner[k].x);
    const float dy = static_cast<float>(corner[k + 1].y - corner[k].y);
    const float length = std::sqrt(dx * dx + dy * dy);
    while (t < 1) {
      Push(shape, {corner[k].x + ui::Trunc(t * dx), corner[k].y + ui::Trunc(t * dy)});
      // Each step covers (80 to 159) * 128 * 0.02, which is 204.8 to 407 units of edge, expressed
      // as a fraction of this edge; on a 488-long edge t grows by about 0.42 to 0.83.
      t += static_cast<float>(RandMod(80) + 80) * (128.0f / length) * 0.02f;
    }
    // Without carry, each edge starts afresh at its own corner, and the closing point comes only
    // from Shape_Jitter.
    if (!carry) {
      t = 0;
      ++k;
      continue;
    }
    // The overshoot runs on into the next edges; past the last one the
    // outline ends at the first corner.
    while (t >= 1 && k < 4) {
      t -= 1;
      // A leftover of 2 or more skips whole edges, and the fraction is reused on the next edge
      // whatever that edge's length.
      if (++k == 4) Push(shape, corner[4]);
    }
  }
  Shape_Jitter(shape, spread, 40, range, factor);
}

void Shape_Jitter(GuestAddr shape, float spread, std::int32_t base, std::int32_t range, float factor) {
  const std::int32_t count = Count(shape);
  // Point 0 is the centre, so four points are the fewest that give the first triple 1, 2, 3.
  if (count <= 3) return;
  // k visits the odd points 1, 3, 5 and so on; with 10 points the loop stops after k = 7, whose
  // far neighbour 9 is the last point. Only the even points between them move.
  for (std::int32_t step = 0, k = 1; step < count / 2 - 1; ++step, k += 2) {
    const Point a = Get(shape, k), c = Get(shape, k + 2);
    const float dx = static_cast<float>(a.x - c.x), dy = static_cast<float>(a.y - c.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coincident neighbours give no direction to push across.
    if (length == 0) continue;
    const GuestAddr b = PointAt(shape, k + 1);
    // b moves along (-px, py), which is perpendicular to a - c. On a clockwise outline that
    // direction points outward: on the top edge c lies right of a, so dx < 0 and y decreases.
    const std::int32_t px = ui::Trunc(dy * spread / length), py = ui::Trunc(dx * spread / length);
    // The push length is spread * (base to base + range - 1) * factor, and RandMod is never
    // negative, so no point moves inward. Shape_Build's values give 128 * 40..119 * 0.009, about
    // 46 to 137 units.
    const float bx = static_cast<float>(Guest_ReadI32(b)) -
                     static_cast<float>((RandMod(range) + base) * px) * factor;
    const float by = static_cast<float>((RandMod(range) + base) * py) * factor + static_cast<float>(Guest_ReadI32(b + 4));
    Guest_WriteI32(b, ui::Trunc(bx));
    Guest_WriteI32(b + 4, ui::Trunc(by));
  }
  // Repeating point 1 closes the fan.
  Push(shape, Get(shape, 1));
}

std::int32_t CloudShape_Build(GuestAddr shape, std::int32_t width, std::int32_t height) {
  Guest_WriteI32(shape + bs::kCount, 0);
  Push(shape, {0, 0});
  const std::int32_t hw = width >> 1, hh = height >> 1;
  float t = 0;
  // Rotating the corner array makes the current edge run from c[1] to c[2], taking the edges
  // right, bottom, left, top. The tangents are half of c[2] - c[0] and of c[3] - c[1].
  for (int n = 4; n >= 1; --n) {
    Point c[4];
    c[n & 3] = {-hw, -hh};
    c[(n + 1) & 3] = {hw, -hh};
    c[(n + 2) & 3] = {hw, hh};
    c[(n + 3) & 3] = {-hw, hh};
    const Point t1 = {ui::Trunc(static_cast<float>(c[2].x - c[0].x) * 0.5f),
                      ui::Trunc(static_cast<float>(c[2].y - c[0].y) * 0.5f)};
    const Point t2 = {ui::Trunc(static_cast<float>(c[3].x - c[1].x) * 0.5f),
                      ui::Trunc(static_cast<float>(c[3].y - c[1].y) * 0.5f)};
    const float sx = static_cast<float>(c[2].x - c[1].x), sy = static_cast<float>(c[2].y - c[1].y);
    // The step scale is 256 / edge length, shrunk by 0.6, 0.8 and 0.9 while above 0.12. A 400-long
    // edge gives 0.64, 0.384, 0.307, 0.276, so t steps by 0.22 to 0.27; a 2000-long edge stops at
    // 0.0768.
    float s = 256.0f / std::sqrt(sx * sx + sy * sy);
    if (s > 0.12f) s *= 0.6f;
    if (s > 0.12f) s *= 0.8f;
    if (s > 0.12f) s *= 0.9f;
    while (t < 1) {
      const float t2v = t * t, t3 = t2v * t;
      const float h00 = 2 * t3 - 3 * t2v + 1, h01 = -2 * t3 + 3 * t2v, h10 = t3 - 2 * t2v + t, h11 = t3 - t2v;
      // Each basis term is truncated on its own before the four are summed.
      auto at = [&](std::int32_t p1, std::int32_t p2, std::int32_t m1, std::int32_t m2) {
        return ui::Trunc(h01 * static_cast<float>(p2)) + ui::Trunc(h10 * static_cast<float>(m1)) +
               ui::Trunc(h00 * static_cast<float>(p1)) + ui::Trunc(h11 * static_cast<float>(m2));
      };
      Push(shape, {at(c[1].x, c[2].x, t1.x, t2.x), at(c[1].y, c[2].y, t1.y, t2.y)});
      t += static_cast<float>(RandMod(20) + 80) * s * 0.01f;
    }
    // The overshoot carries into the next edge.
    t -= 1;
  }
  // Pushes of 256 * 100..149 * 0.005, from 128 to about 191 units.
  Shape_Jitter(shape, 256.0f, 100, 50, 0.005f);
  return 1;
}

void ShapePoints_DrawFan(GuestAddr shape, GuestAddr record, std::uint32_t colour, std::int32_t depth_offset) {
  DrawFan(shape, record, colour, depth_offset, false);
}

void CloudShape_DrawFan(GuestAddr shape, GuestAddr record, std::uint32_t colour) {
  DrawFan(shape, record, colour, 0, true);
}

GuestAddr Shape_Dtor(GuestAddr shape, std::int32_t flag) { return Destroy(shape, flag); }
std::int32_t Shape_Build(GuestAddr shape, std::int32_t width, std::int32_t height) {
  // Spacing carries across corners, and points are pushed about 46 to 137 units.
  Shape_BuildOutline(shape, width, height, true, 128.0f, 80, 0.009f);
  return 1;
}
std::int32_t Shape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour) {
  ShapePoints_DrawFan(shape, record, colour, -1);
  return 1;
}
GuestAddr RoughShape_Dtor(GuestAddr shape, std::int32_t flag) { return Destroy(shape, flag); }
std::int32_t RoughShape_Build(GuestAddr shape, std::int32_t width, std::int32_t height) {
  // Spacing restarts at each corner, and points are pushed 38.4 to 75.8 units (96 * 40..79 *
  // 0.01).
  Shape_BuildOutline(shape, width, height, false, 96.0f, 40, 0.01f);
  return 1;
}
std::int32_t RoughShape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour) {
  ShapePoints_DrawFan(shape, record, colour, 0);
  return 1;
}
GuestAddr CloudShape_Dtor(GuestAddr shape, std::int32_t flag) { return Destroy(shape, flag); }
std::int32_t CloudShape_Draw(GuestAddr shape, GuestAddr record, std::uint32_t colour) {
  CloudShape_DrawFan(shape, record, colour);
  return 1;
}
