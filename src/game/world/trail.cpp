/*
 * Holds a sword trail as a ring of kEntries blade pairs, each pair having points A and B, inside a
 * guest effect record. Trail_AddSegment transforms each sample by a matrix. A sample on an empty
 * trail is appended as it is. A sample on a short trail adds three Bezier points from the last raw
 * sample. Once four entries are held, a sample rewrites the last entry and appends
 * Hermite-smoothed points. Trail_Update fades every entry and moves the tail past entries that
 * reach zero alpha. Trail_Draw projects the entries after the tail into one shared vertex buffer
 * and submits a strip. A unit-wide set tracks the trails made by Trail_New until Trail_Dtor drops
 * them.
 */
#include "game/world/trail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "game/world/effect_draw.h"
#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"

using namespace trail;

namespace {

// A point as x, y, z, w. Cross always leaves w at 0.
struct V4 {
  float v[4] = {0, 0, 0, 0};
};
V4 operator+(const V4& a, const V4& b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
V4 operator-(const V4& a, const V4& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}}; }
V4 operator*(float s, const V4& a) { return {{s * a.v[0], s * a.v[1], s * a.v[2], s * a.v[3]}}; }
V4 Cross(const V4& a, const V4& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0], 0}};
}
float Length3(const V4& a) { return std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]); }

V4 Read(GuestAddr at) {
  V4 r;
  std::memcpy(r.v, Guest_Ptr(at), sizeof r.v);
  return r;
}
void Write(GuestAddr at, const V4& p) { std::memcpy(Guest_Ptr(at), p.v, sizeof p.v); }

struct Pair {
  V4 a, b;
};

// Each entry takes 32 bytes, A then B. The index is wrapped, so callers may pass head + k or other
// values of 64 and above.
GuestAddr EntryA(GuestAddr t, std::uint32_t i) { return t + kRing + 32 * (i % kEntries); }
GuestAddr EntryB(GuestAddr t, std::uint32_t i) { return EntryA(t, i) + 16; }
Pair Entry(GuestAddr t, std::uint32_t i) { return {Read(EntryA(t, i)), Read(EntryB(t, i))}; }
void SetEntry(GuestAddr t, std::uint32_t i, const Pair& p) {
  Write(EntryA(t, i), p.a);
  Write(EntryB(t, i), p.b);
}

// The modulo keeps a corrupt byte above 63 inside the ring.
std::uint32_t Tail(GuestAddr t) { return Guest_ReadU8(t + kTail) % kEntries; }
std::uint32_t Head(GuestAddr t) { return Guest_ReadU8(t + kHead) % kEntries; }

// Writes at the head and advances it; the oldest entry goes when the head
// reaches the tail.
void Append(GuestAddr t, const Pair& p) {
  const std::uint32_t head = Head(t);
  SetEntry(t, head, p);
  Guest_WriteU8(t + kAlpha + head, kNewAlpha);
  const std::uint32_t next = (head + 1) % kEntries;
  Guest_WriteU8(t + kHead, static_cast<std::uint8_t>(next));
  if (next == Tail(t)) Guest_WriteU8(t + kTail, static_cast<std::uint8_t>((next + 1) % kEntries));
}

// Row vector times the 4x4 row matrix.
V4 Transform(const V4& p, const float m[16]) {
  V4 r;
  for (int k = 0; k < 4; ++k) r.v[k] = p.v[0] * m[k] + p.v[1] * m[4 + k] + p.v[2] * m[8 + k] + p.v[3] * m[12 + k];
  return r;
}

// The three inserted points of the curve start: a cubic Bezier from the last
// raw sample to the new one, leaving the old blade along Th and reaching the
// new one along Tn.
void AddCurveStart(GuestAddr t, const Pair& now) {
  // (next + 3) & 3 is the history slot written last. For example, a next slot of 1 gives slot 0.
  const std::uint32_t slot = (Guest_ReadU8(t + kNextSample) + 3u) & 3u;
  const Pair old{Read(t + kHistory + 32 * slot), Read(t + kHistory + 32 * slot + 16)};
  const V4 u = now.a - now.b, c = old.a - old.b;
  const V4 w = Cross(u, c);
  // w is normal to both blades. th lies in the old blade's turning plane, perpendicular to the old
  // blade, and tn does the same for the new blade. Neither tangent is normalised.
  const V4 th = Cross(w, c), tn = Cross(u, w);
  // Cubic Bernstein weights at t = 1/4, 1/2 and 3/4. For example, the first weight is (3/4)^3 =
  // 27/64.
  static constexpr float kWeights[3][4] = {{27.0f / 64, 27.0f / 64, 9.0f / 64, 1.0f / 64},
                                           {1.0f / 8, 3.0f / 8, 3.0f / 8, 1.0f / 8},
                                           {1.0f / 64, 9.0f / 64, 27.0f / 64, 27.0f / 64}};
  auto bezier = [](const V4& p0, const V4& p1, const V4& p2, const V4& p3, const float (&k)[4]) {
    V4 r = k[0] * p0 + k[1] * p1 + k[2] * p2 + k[3] * p3;
    // w is forced to 1 so the point stays a position.
    r.v[3] = 1.0f;
    return r;
  };
  for (const auto& k : kWeights)
    Append(t, {bezier(old.a, old.a + th, now.a + tn, now.a, k), bezier(old.b, old.b + th, now.b + tn, now.b, k)});
}

// Cubic Hermite from S1 to S2 with the tangents m1 and m2.
V4 Hermite(float s, const V4& s1, const V4& m1, const V4& s2, const V4& m2) {
  const float s2_ = s * s, s3 = s2_ * s;
  // The Hermite basis. At s = 0 the result is s1, and at s = 1 it is s2.
  const float h00 = 2 * s3 - 3 * s2_ + 1, h10 = s3 - 2 * s2_ + s, h01 = -2 * s3 + 3 * s2_, h11 = s3 - s2_;
  return h00 * s1 + h10 * m1 + h01 * s2 + h11 * m2;
}

// The smoothing of the path S1 -> S2 once four entries are held: S2 moves to
// the curve's first quarter, two curve points follow with the blade kept at
// its present length, then S2 itself and the new sample.
void AddSmoothed(GuestAddr t, const Pair& now) {
  const std::uint32_t head = Head(t);
  const std::uint32_t i0 = (head + kEntries - 3) % kEntries, i1 = (head + kEntries - 2) % kEntries,
                      i2 = (head + kEntries - 1) % kEntries;
  const Pair s0 = Entry(t, i0), s1 = Entry(t, i1), s2 = Entry(t, i2);
  const V4 m1a = 0.5f * (s2.a - s0.a), m2a = 0.5f * (now.a - s1.a);
  const V4 m1b = 0.5f * (s2.b - s0.b), m2b = 0.5f * (now.b - s1.b);
  auto at = [&](float s) {
    return Pair{Hermite(s, s1.a, m1a, s2.a, m2a), Hermite(s, s1.b, m1b, s2.b, m2b)};
  };
  // The new sample's blade length: the C(0.5) and C(0.75) points are forced to it.
  const float blade = Length3(now.b - now.a);
  // The A point at the blade's length from B along the curve's direction; where
  // the two tracks meet there is no direction and the curve's own A stays.
  auto kept_length = [blade](const Pair& h) {
    const V4 d = h.a - h.b;
    const float length = Length3(d);
    // Written as a negated test, so a NaN length also keeps the curve's own A.
    if (!(length > 0.0f)) return h;
    Pair r{h.b + (blade / length) * d, h.b};
    r.a.v[3] = h.b.v[3] + blade * d.v[3];
    return r;
  };
  SetEntry(t, i2, at(0.25f));
  Append(t, kept_length(at(0.5f)));
  Append(t, kept_length(at(0.75f)));
  Append(t, s2);
  Append(t, now);
}

// One vertex buffer for both strips, in guest memory where the device reads
// it: TEX0 and PRIM (the plain strip only PRIM), then up to 126 vertices.
constexpr std::uint32_t kMaxVertices = 2 * (kEntries - 1);
// A textured vertex is 24 bytes: UV, colour, q, XY and Z. A plain vertex is 16 bytes and has no
// UV. The textured header takes 16 bytes and the plain header takes 8.
constexpr std::uint32_t kTexturedStride = 24, kPlainStride = 16;
constexpr std::uint64_t kPrimTextured = 0x15c, kPrimPlain = 0x14c;
constexpr std::uint32_t kGrey = 0x808080;

// Shared by every trail. A stale trail or buffer address left over from an old guest heap would
// survive here without Trail_ResetForTest.
struct UnitState {
  std::set<GuestAddr> live;
  GuestAddr buffer = 0;
};
UnitState state;

GuestAddr Buffer() {
  // Allocated once, on first use, and sized for the textured worst case so both strip kinds fit.
  // If the allocation fails, it stays 0 and is tried again on the next call.
  if (state.buffer == 0) state.buffer = Guest_Addr(Guest_Alloc(16 + kTexturedStride * kMaxVertices));
  return state.buffer;
}

}  // namespace

std::uint32_t Trail_Count(GuestAddr t) {
  // For example, head 5 and tail 62 give (5 + 64 - 62) % 64 = 7. The max keeps an emptied ring,
  // with head equal to tail, at 1.
  const std::uint32_t n = (Head(t) + kEntries - Tail(t)) % kEntries;
  return std::max(n, 1u);
}

// Without a manager it returns 0 before allocating. The head starts at 1 and the tail at 0, so a
// new trail counts 1 and its tail entry is a blank that is never drawn. The memset leaves mode 0
// (gradient) and the hold flag clear.
GuestAddr Trail_New() {
  const GuestAddr manager = Guest_ReadU32(effects::kManagerWord);
  if (manager == 0) return 0;
  const GuestAddr t = Guest_Addr(Guest_Alloc(kSize));
  if (t == 0) return 0;
  std::memset(Guest_Ptr(t), 0, kSize);
  Guest_WriteI32(t + effects::kKind, kKind);
  Guest_WriteU32(t + effects::kVtable, kVtable);
  Guest_WriteU8(t + kHead, 1);
  const GuestAddr list = EffectManager{manager}.live();
  GList_Insert(list, GList_End(list), t);
  state.live.insert(t);
  return t;
}

bool Trail_IsLive(GuestAddr t) { return t != 0 && state.live.count(t) != 0; }

// Clearing the hold flag lets Trail_Draw draw again.
void Trail_SetMode(GuestAddr t, std::int32_t mode) {
  if (t == 0) return;
  Guest_WriteU8(t + kMode, static_cast<std::uint8_t>(mode));
  Guest_WriteU8(t + kHold, 0);
}

// Ignores the call when any address is 0. Tracing a new trail: the first sample is appended (count
// 1 to 2), and the second adds three curve points (count 2 to 5). Every later sample then takes
// the smoothed path.
void Trail_AddSegment(GuestAddr t, GuestAddr matrix, GuestAddr a, GuestAddr b) {
  if (t == 0 || matrix == 0 || a == 0 || b == 0) return;
  float m[16];
  std::memcpy(m, Guest_Ptr(matrix), sizeof m);
  const Pair now{Transform(Read(a), m), Transform(Read(b), m)};
  const std::uint32_t n = Trail_Count(t);
  const std::uint32_t last = (Head(t) + kEntries - 1) % kEntries;
  if (n == 1) {
    Append(t, now);
  } else {
    // A sample within 0.1 of the last A point is dropped, as are smoothed-path samples whose A
    // lies within 0.1 of the last B point.
    if (Length3(Read(EntryA(t, last)) - now.a) < 0.1f) return;
    if (n >= 4) {
      if (Length3(Read(EntryB(t, last)) - now.a) < 0.1f) return;
      AddSmoothed(t, now);
      return;
    }
    AddCurveStart(t, now);
  }
  // Only the first two paths record the raw sample. The smoothed path returns before reaching this
  // point.
  const std::uint32_t slot = Guest_ReadU8(t + kNextSample) & 3u;
  Write(t + kHistory + 32 * slot, now.a);
  Write(t + kHistory + 32 * slot + 16, now.b);
  Guest_WriteU8(t + kNextSample, static_cast<std::uint8_t>((slot + 1) & 3u));
}

void Trail_End(GuestAddr t) {
  // A kind of 0 makes Trail_Update return 0. Addresses not in the live set are left untouched.
  if (Trail_IsLive(t)) Guest_WriteI32(t + effects::kKind, 0);
}

// Unlike Trail_SetMode, this writes the hold value it is given and does not check for a null
// trail.
std::int32_t Trail_Start(GuestAddr t, std::int32_t mode, std::int32_t hold) {
  Guest_WriteU8(t + kMode, static_cast<std::uint8_t>(mode));
  Guest_WriteU8(t + kHold, static_cast<std::uint8_t>(hold));
  return 1;
}

// Alpha falls by 32 per call with a floor of 0, so a 128 entry reaches 0 on the fourth update. The
// loop end is taken before the walk, so moving the tail inside the loop does not change which
// entries are visited. The tail ends at the last zero-alpha entry seen.
std::int32_t Trail_Update(GuestAddr t) {
  if (Guest_ReadI32(t + effects::kKind) == 0) return 0;
  const std::uint32_t head = Head(t);
  for (std::uint32_t i = Tail(t); i != head; i = (i + 1) % kEntries) {
    const GuestAddr alpha = t + kAlpha + i;
    const std::uint8_t a = Guest_ReadU8(alpha);
    if (a > 0) Guest_WriteU8(alpha, static_cast<std::uint8_t>(a > 32 ? a - 32 : 0));
    if (Guest_ReadU8(alpha) == 0) Guest_WriteU8(t + kTail, static_cast<std::uint8_t>(i));
  }
  return 1;
}

std::int32_t Trail_Draw(GuestAddr t) {
  const std::uint8_t mode = Guest_ReadU8(t + kMode);
  // Returns 0, and draws nothing, when the trail is held, holds no more than the blank tail entry,
  // or has an unknown mode. It also returns 0 when the sprite, the buffer or a projection fails,
  // or when fewer than four vertices are made.
  if (Guest_ReadU8(t + kHold) != 0 || Trail_Count(t) <= 1 || mode > 2) return 0;
  std::uint64_t tex0 = 0;
  GuestAddr sprite = 0;
  if (mode != 0) {
    sprite = EffectSprite_Find(mode == 2 ? kMode2SpriteName : kMode1SpriteName, &tex0);
    if (sprite == 0) return 0;
  }
  // The sprite's cell in 1/16 texels; the far edges on the last texel.
  std::uint32_t ua = 0, ub = 0, va = 0, vb = 0;
  if (sprite != 0) {
    const hal::gs::SpriteRecord r{sprite};
    const std::uint32_t u = r.u(), v = r.v(), w = r.w(), h = r.h();
    // For example, u = 32 and w = 16 give ua = 520 and ub = 16 * 47 = 752.
    ua = 16 * u + 8;
    ub = 16 * (u + w - 1);
    va = 16 * v + 8;
    vb = 16 * (v + h - 1);
  }

  const GuestAddr p = Buffer();
  if (p == 0) return 0;
  const bool textured = mode != 0;
  const std::uint32_t first = textured ? 16 : 8, stride = textured ? kTexturedStride : kPlainStride;
  std::uint32_t count = 0;
  const std::uint32_t head = Head(t);
  // Starts after the tail, which is never drawn, and stops at 126 vertices, which is 63 entries.
  for (std::uint32_t i = (Tail(t) + 1) % kEntries; i != head && count + 2 <= kMaxVertices; i = (i + 1) % kEntries) {
    const std::uint32_t alpha = Guest_ReadU8(t + kAlpha + i);
    for (int side = 0; side < 2; ++side) {
      const V4 point = Read(side == 0 ? EntryA(t, i) : EntryB(t, i));
      std::int32_t s[4] = {0, 0, 0, 0};
      // A single point that cannot be projected abandons the whole draw.
      if (!View_ProjectToScreen(0, s, point.v)) return 0;
      const GuestAddr o = p + first + stride * count++;
      // The A side gets alpha 0 and the B side gets the entry's alpha, so each strip segment fades
      // from B to A.
      const std::uint32_t colour = kGrey | (side == 0 ? 0u : alpha << 24);
      const std::uint32_t depth = static_cast<std::uint32_t>(s[2]) >> 4;
      if (textured) {
        Guest_WriteU64(o, 0);
        // U alternates between the cell's edges by entry parity. A takes the bottom V and B the
        // top V.
        Guest_WriteU16(o, static_cast<std::uint16_t>(i % 2 == 0 ? ub : ua));
        Guest_WriteU16(o + 2, static_cast<std::uint16_t>(side == 0 ? vb : va));
        Guest_WriteU32(o + 8, colour);
        Guest_WriteF32(o + 0xc, 1.0f);
        Guest_WriteU16(o + 0x10, static_cast<std::uint16_t>(s[0]));
        Guest_WriteU16(o + 0x12, static_cast<std::uint16_t>(s[1]));
        Guest_WriteU32(o + 0x14, depth);
      } else {
        Guest_WriteU32(o, colour);
        Guest_WriteF32(o + 4, 1.0f);
        Guest_WriteU16(o + 8, static_cast<std::uint16_t>(s[0]));
        Guest_WriteU16(o + 10, static_cast<std::uint16_t>(s[1]));
        Guest_WriteU32(o + 12, depth);
      }
    }
  }
  // A strip needs at least two entries, which is four vertices.
  if (count < 4) return 0;
  Effects_SetBlend(effects::kBlendAdditive);
  const GuestAddr env = Guest_ReadU32(kGuestDisplayWord);
  if (textured) {
    // The header words are written only after the vertices succeed, and just before submission.
    Guest_WriteU64(p, tex0);
    Guest_WriteU64(p + 8, kPrimTextured);
    hal::gs::GsDevice_DrawTexturedPrim(env, p, static_cast<std::int32_t>(count));
  } else {
    Guest_WriteU64(p, kPrimPlain);
    hal::gs::Gs_DrawPrimList(env, p, static_cast<std::int32_t>(count));
  }
  return 1;
}

// Drops the trail from the live set before the shared effect destructor runs, so Trail_IsLive is
// already false during and after destruction.
GuestAddr Trail_Dtor(GuestAddr t, std::int32_t flag) {
  state.live.erase(t);
  return Effect_Dtor(t, flag);
}

void Trail_ResetForTest() { state = UnitState{}; }

namespace {
// Registers the four class methods with the guest under their names, each at its own guest
// address.
const GuestRegistrar kRegistrations{{
    {0x17e4c0, GuestFn(&Trail_Dtor), "Trail_Dtor"},
    {0x17e4b0, GuestFn(&Trail_Start), "Trail_Start"},
    {0x17e430, GuestFn(&Trail_Update), "Trail_Update"},
    {0x17dfd0, GuestFn(&Trail_Draw), "Trail_Draw"},
}};
}  // namespace
