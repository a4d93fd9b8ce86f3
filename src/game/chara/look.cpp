/*
 * Turns a character's head toward a target point and bends its legs so the feet rest on raised
 * ground, working directly on the bone records of a bone set. Quaternions are four floats with w
 * last; the small helpers (Mul, Conj, Turn, SetHalfAngle) and Quat_FromTo / Quat_FromMatrix build
 * every rotation used. A look record cycles through mode 0 (off), 1 (looking, entered by
 * CharaLook_Start) and 2 (easing back, entered by CharaLook_Release); CharaLook_Solve then
 * rewrites the head bone's rotation and rebuilds the set's matrices. Chara_PlaceFeet probes the
 * map grid under each foot and calls Leg_Reach, a two-bone solve that writes hip and knee world
 * matrices and the foot position.
 */
#include "game/chara/look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/chara/motion_player.h"
#include "game/world/map_grid.h"
#include "guest/image_constants.h"
#include "native/matrix.h"

using namespace look;

namespace {

constexpr float kQuarterPi = 0.78539816f;
constexpr float kHalfPi = 1.5707963f;
// Compared with acos(w), which is half a turn's angle, so these limits apply to half-angles.
constexpr float kConeHalf = 0.47996554f;

// acos of a value that rounding may have pushed past -1..1.
float SafeAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

float Len3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Normalize3(float* v) {
  const float l = Len3(v);
  // A zero vector stays zero rather than dividing by zero.
  for (int k = 0; k < 3; ++k) v[k] = l != 0.0f ? v[k] / l : 0.0f;
}

// out = a (x) b.
void Mul(const float* a, const float* b, float* out) {
  float r[4] = {a[0], a[1], a[2], a[3]};
  Quat_MulRight(r, b);
  std::memcpy(out, r, sizeof r);
}

void Conj(const float* q, float* out) {
  out[0] = -q[0];
  out[1] = -q[1];
  out[2] = -q[2];
  out[3] = q[3];
}

// q (x) v (x) q*, v with its own w.
void Turn(const float* q, const float* v, float* out) {
  // Rotates v by q; callers pass direction vectors with w 0.
  float c[4];
  Conj(q, c);
  float t[4];
  Mul(q, v, t);
  Mul(t, c, out);
}

// The turn of half-angle `half` about the axis of q.
void SetHalfAngle(float* q, float half) {
  // Keeps q's axis and replaces its angle; a q with a zero axis becomes a pure cos(half) scalar.
  float axis[3] = {q[0], q[1], q[2]};
  Normalize3(axis);
  const float s = std::sin(half);
  for (int k = 0; k < 3; ++k) q[k] = axis[k] * s;
  q[3] = std::cos(half);
}

GuestAddr Bones(GuestAddr bone_set, std::int32_t& count) {
  count = 0;
  const auto set = GuestPtr<BoneSet>(bone_set);
  if (!set.Reachable()) return 0;
  const std::int32_t n = set->count();
  const GuestAddr bones = set->bones().get().addr();
  // Fails, with count 0, on an unreachable set, no bones, or an array not wholly inside guest
  // memory; the size checked is capped at 0x10000 records.
  if (n <= 0 || bones == 0 || !Guest_InRange(bones, static_cast<std::uint32_t>(std::min(n, 0x10000)) * BoneRecord::kSize))
    return 0;
  count = n;
  return bones;
}

GuestAddr Bone(GuestAddr bones, std::int32_t i) { return bones + static_cast<std::uint32_t>(i) * BoneRecord::kSize; }
float* F(GuestAddr a) { return static_cast<float*>(Guest_Ptr(a)); }

}  // namespace

// ---- Quaternions -----------------------------------------------------------------

void Quat_FromTo(float* out, const float* u, const float* v) {
  // Expects unit u and v. The general case uses axis u×v, whose length is sin θ, scaled to
  // sin(θ/2), with w = cos(θ/2).
  const float d = Dot3(u, v);
  // Nearly parallel: the identity turn.
  if (d > 0.999999f) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  if (d < -0.999999f) {
    // Nearly opposite: a half turn (w 0) about some axis perpendicular to u; (u1, -u0, 0) fails
    // when u lies along z, so (-u2, 0, u0) is used there.
    const float l = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    if (l >= 0.000001f) {
      out[0] = u[1] / l;
      out[1] = -u[0] / l;
      out[2] = 0.0f;
    } else {
      const float o = std::sqrt(u[0] * u[0] + u[2] * u[2]);
      out[0] = o != 0.0f ? -u[2] / o : 0.0f;
      out[1] = 0.0f;
      out[2] = o != 0.0f ? u[0] / o : 0.0f;
    }
    out[3] = 0.0f;
    return;
  }
  float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  float s = std::sqrt((1.0f - d) / 2.0f);
  const float cl = Len3(c);
  if (cl != 0.0f) s /= cl;
  out[0] = c[0] * s;
  out[1] = c[1] * s;
  out[2] = c[2] * s;
  out[3] = std::sqrt((d + 1.0f) / 2.0f);
}

void Quat_FromMatrix(float* out, const float* m) {
  const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[4], m11 = m[5], m12 = m[6], m20 = m[8], m21 = m[9],
              m22 = m[10];
  const float trace = m00 + m11 + m22;
  // Solves from the largest of trace and the three diagonal terms, so s is never taken from a
  // small root that would blow up t.
  if (trace >= 0.0f) {
    const float s = std::sqrt(trace + 1.0f), t = 0.5f / s;
    out[3] = s / 2.0f;
    out[0] = (m12 - m21) * t;
    out[1] = (m20 - m02) * t;
    out[2] = (m01 - m10) * t;
  } else {
    const int lead = m00 < m11 ? (m11 >= m22 ? 1 : 2) : (m00 >= m22 ? 0 : 2);
    if (lead == 0) {
      const float s = std::sqrt(m00 - m11 - m22 + 1.0f), t = 0.5f / s;
      out[0] = s / 2.0f;
      out[1] = (m10 + m01) * t;
      out[2] = (m02 + m20) * t;
      out[3] = (m12 - m21) * t;
    } else if (lead == 1) {
      const float s = std::sqrt(m11 - m22 - m00 + 1.0f), t = 0.5f / s;
      out[1] = s / 2.0f;
      out[2] = (m21 + m12) * t;
      out[0] = (m10 + m01) * t;
      out[3] = (m20 - m02) * t;
    } else {
      const float s = std::sqrt(m22 - m00 - m11 + 1.0f), t = 0.5f / s;
      out[2] = s / 2.0f;
      out[0] = (m02 + m20) * t;
      out[1] = (m21 + m12) * t;
      out[3] = (m01 - m10) * t;
    }
  }
  // Removes rounding drift from the matrix and the square roots.
  Quat_Normalize(out);
}

// ---- Look-at -----------------------------------------------------------------------

void CharaLook_Init(GuestAddr look) {
  Guest_WriteU16(look + kMode, 0);
  Guest_WriteF32(look + kLimit, kTurnLimit);
  std::memcpy(Guest_Ptr(look + kTarget), Guest_Ptr(kGuestDefaultVector), 16);
  std::memcpy(Guest_Ptr(look + kKept), Guest_Ptr(kGuestDefaultVector), 16);
  // Offset 0x2C has no named constant; it is only zeroed here.
  Guest_WriteF32(look + 0x2C, 0.0f);
}

std::uint32_t CharaLook_GetMode(GuestAddr look) { return Guest_ReadU16(look + kMode); }

void CharaLook_Start(GuestAddr look, GuestAddr bone_set) {
  Guest_WriteU16(look + kMode, 1);
  std::int32_t count = 0;
  const GuestAddr bones = Bones(bone_set, count);
  // Saves the head's current rotation so the first solve starts from the posed head, not the
  // default.
  if (bones != 0 && count > kHead) std::memcpy(Guest_Ptr(look + kKept), Guest_Ptr(BoneRecord{Bone(bones, kHead)}.quat().addr()), 16);
}

void CharaLook_SetTarget(GuestAddr look, const float* point) { std::memcpy(Guest_Ptr(look + kTarget), point, 16); }

void CharaLook_Release(GuestAddr look) {
  Guest_WriteU16(look + kMode, 2);
  // The counter runs down from kEaseFrames during mode 2.
  Guest_WriteI16(look + kCounter, kEaseFrames);
}

void CharaLook_Solve(GuestAddr look, GuestAddr bone_set, const float* matrix) {
  if (Guest_ReadU16(look + kMode) == 0) return;
  std::int32_t count = 0;
  const GuestAddr bones = Bones(bone_set, count);
  if (bones == 0 || count <= kHead) return;
  const GuestAddr head = Bone(bones, kHead);
  float* q = F(BoneRecord{head}.quat().addr());
  float* kept = F(look + kKept);
  float* target = F(look + kTarget);
  const float* hpos = F(BoneRecord{head}.position().addr());

  // 1. Easing back into the motion.
  if (Guest_ReadU16(look + kMode) == 2) {
    const std::int16_t counter = Guest_ReadI16(look + kCounter);
    // On the first easing call, kept takes the head rotation the motion just wrote.
    if (counter == kEaseFrames) std::memcpy(kept, q, 16);
    // While easing, the target is the head position plus the matrix's third axis, a point straight
    // ahead.
    for (int k = 0; k < 4; ++k) target[k] = hpos[k] + matrix[8 + k];
    float blend[4];
    std::memcpy(blend, q, sizeof blend);
    Quat_Nlerp(static_cast<float>(counter) / kEaseFrames, blend, kept);
    std::memcpy(q, blend, 16);
    std::memcpy(kept, blend, 16);
    Guest_WriteI16(look + kCounter, static_cast<std::int16_t>(counter - 1));
    // When easing ends but chest and head third axes are still more than slightly apart (dot <
    // 0.98), easing starts over; otherwise the look turns off.
    if (counter <= 1) {
      const float facing = Dot3(F(BoneRecord{Bone(bones, kChest)}.world()[8].addr()), F(BoneRecord{head}.world()[8].addr()));
      if (facing < 0.98f) {
        Guest_WriteI16(look + kCounter, kEaseFrames);
      } else {
        Guest_WriteU16(look + kMode, 0);
        Guest_WriteI16(look + kCounter, 0);
      }
    }
  }

  // 2. Direction, looking down at most about 26.6 degrees.
  float e[4] = {target[0] - hpos[0], target[1] - hpos[1], target[2] - hpos[2], 0.0f};
  const float l = std::sqrt(e[0] * e[0] + e[2] * e[2]);
  // A target steeper than a drop of 0.5 per unit across has its horizontal part stretched: e = (1,
  // -2, 0) gives l = 1, scale 4, so (4, -2, 0), slope exactly -0.5. A target almost straight above
  // or below is left alone.
  if (l >= 0.0001f && e[1] / l <= -0.5f) {
    const float scale = -2.0f * e[1] / l;
    e[0] *= scale;
    e[2] *= scale;
  }
  Normalize3(e);

  // 3. The wanted forward, within the cone.
  const GuestAddr parent = BoneRecord{head}.parent().get().addr();
  float p[4];
  // The head's forward is its parent's -Y; with no parent the character matrix stands in.
  Quat_FromMatrix(p, parent != 0 ? F(BoneRecord{parent}.world().addr()) : matrix);
  const float down[4] = {0, -1, 0, 0}, up[4] = {0, 0, 1, 0};
  float fwd[4];
  Turn(p, down, fwd);
  float r[4];
  Quat_FromTo(r, fwd, e);
  const float v = SafeAcos(r[3]);
  // From a quarter-pi half-angle up the allowed turn shrinks as the target moves behind: v = 1.2
  // gives min(0.37, kConeHalf) = 0.37, and v = pi/2 gives 0.
  if (v >= kQuarterPi) {
    SetHalfAngle(r, std::min(kHalfPi - v, kConeHalf));
  } else if (v > kConeHalf) {
    float axis[3] = {r[0], r[1], r[2]};
    Normalize3(axis);
    // A unit quaternion (0.4617486² + 0.88701² ≈ 1) whose half-angle is about kConeHalf.
    for (int k = 0; k < 3; ++k) r[k] = axis[k] * 0.4617486f;
    r[3] = 0.88701f;
  }
  float n[4];
  Turn(r, fwd, n);
  Normalize3(n);

  // 4. Roll back to the parent's up, then toward the wanted forward.
  float u[4], w[4], wz[4], t[4], w2[4], wf[4], r2[4], tt[4];
  Turn(p, up, u);
  Mul(p, kept, w);
  Turn(w, up, wz);
  // t first rolls the head's up axis (from the kept rotation) onto the parent's up, then r2 swings
  // the rolled forward onto the clamped direction.
  Quat_FromTo(t, wz, u);
  Mul(t, w, w2);
  Turn(w2, down, wf);
  Quat_FromTo(r2, wf, n);
  Mul(t, r2, tt);

  // 5. A few degrees a frame.
  const float limit = Guest_ReadF32(look + kLimit);
  // The limit is on the half-angle, so one call turns at most twice kLimit.
  if (SafeAcos(tt[3]) > limit) SetHalfAngle(tt, limit);

  // 6. The new local rotation.
  float wc[4], k2[4];
  Conj(w, wc);
  // kept · w⁻¹ · tt · w applies the world-space turn tt inside the head's frame.
  Mul(kept, wc, k2);
  Mul(k2, tt, k2);
  Mul(k2, w, k2);
  Quat_Normalize(k2);
  std::memcpy(q, k2, 16);
  std::memcpy(kept, k2, 16);
  float local[16];
  // Starting from the bone's current local matrix keeps any entries Quat_ToMatrix does not write.
  std::memcpy(local, F(BoneRecord{head}.local().addr()), sizeof local);
  Quat_ToMatrix(k2, local);
  std::memcpy(F(BoneRecord{head}.local().addr()), local, sizeof local);
  // World matrices of the head and anything under it follow the new local rotation.
  Bones_UpdateMatrices(bone_set, matrix);
}

// ---- Feet ---------------------------------------------------------------------------

void Leg_Reach(GuestAddr bone_set, std::int32_t foot, const float* target) {
  if (foot != kFootA && foot != kFootB) return;
  // s mirrors the sideways axes so one solve serves both legs.
  const float s = foot == kFootA ? 1.0f : -1.0f;
  std::int32_t count = 0;
  const GuestAddr bones = Bones(bone_set, count);
  if (bones == 0 || count <= foot) return;
  const GuestAddr fb = Bone(bones, foot);
  const GuestAddr kb = BoneRecord{fb}.parent().get().addr();
  const GuestAddr hb = kb != 0 ? BoneRecord{kb}.parent().get().addr() : 0;
  const GuestAddr bb = hb != 0 ? BoneRecord{hb}.parent().get().addr() : 0;
  // The chain is foot, its parent as knee, the knee's parent as hip, and the hip's parent as base;
  // all four must exist.
  if (bb == 0) return;
  // a serves as the knee-to-foot length and b as the hip-to-knee length.
  const float a = BoneRecord{fb}.height_scale().get();
  const float b = BoneRecord{kb}.height_scale().get();
  // Without real lengths the leg stays as the motion posed it.
  if (!(a > 0.0f) || !(b > 0.0f)) return;

  // 1. Directions from the hip.
  const float* h = F(BoneRecord{hb}.position().addr());
  float uu[4], nn[4], t[4];
  for (int k = 0; k < 4; ++k) {
    uu[k] = F(BoneRecord{fb}.position().addr())[k] - h[k];
    nn[k] = F(BoneRecord{kb}.position().addr())[k] - h[k];
    t[k] = target[k] - h[k];
  }
  Normalize3(uu);
  Normalize3(nn);
  float d = Len3(t);
  if (d == 0.0f) d = 0.000001f;
  for (float& c : t) c /= d;
  float dk[4];
  // The thigh's direction in hip space, assuming its length is b.
  for (int k = 0; k < 4; ++k) dk[k] = F(BoneRecord{kb}.local_position().addr())[k] / b;

  // 2. Knee and hip angles of the reach.
  const float e = std::min(d, a + b - 0.005f);
  // Law of cosines: a = b = e = 1 gives cos θ = -0.5, θ ≈ 2.094, and for phi cos = 0.5, phi ≈
  // 1.047.
  const float theta = SafeAcos((e * e - a * a - b * b) / (2.0f * a * b));
  const float qk[4] = {std::sin(theta / 2.0f), 0, 0, std::cos(theta / 2.0f)};
  const float phi = SafeAcos((a * a - b * b - e * e) / (-2.0f * b * e));
  const float qh[4] = {0, -s * std::sin(phi / 2.0f), 0, std::cos(phi / 2.0f)};
  // A quarter turn about z, signed by s.
  const float qs[4] = {0, 0, 0.70710677f * s, 0.70710677f};

  // 3. The plane of the leg.
  float r1[4], n2[4], r2[4], p[4], pc[4];
  // r1 swings the hip-to-foot line onto the target line; r2 then swings the moved knee direction
  // onto it, and r2's axis is the normal of the leg's plane.
  Quat_FromTo(r1, uu, t);
  Turn(r1, nn, n2);
  Quat_FromTo(r2, n2, t);
  Quat_FromMatrix(p, F(BoneRecord{bb}.world().addr()));
  Conj(p, pc);

  float g[4];
  // An identity or half turn gives no usable plane normal, so the thigh is aimed from the base
  // frame alone.
  if (r2[3] == 0.0f || r2[3] == 1.0f) {
    // 4.
    float dd[4], r4[4];
    Turn(p, dk, dd);
    Quat_FromTo(r4, dd, t);
    Mul(pc, r4, g);
    Mul(g, p, g);
    Mul(g, qh, g);
  } else {
    // 5.
    float m[4] = {r2[0], r2[1], r2[2], 0.0f};
    Normalize3(m);
    // Aligns the base's ±Y with the plane normal so the knee bends within the leg's plane.
    const float y0[4] = {0, s, 0, 0};
    float y[4], r3[4], aa[4], pp[4], ppc[4], d2[4], r5[4];
    Turn(p, y0, y);
    Quat_FromTo(r3, y, m);
    Mul(pc, r3, aa);
    Mul(aa, p, aa);
    Mul(p, aa, pp);
    Conj(pp, ppc);
    Turn(pp, dk, d2);
    Quat_FromTo(r5, d2, t);
    // A half turn from d2 to t falls back to the plane normal as axis with r2's w.
    if (r5[3] == 0.0f) {
      std::memcpy(r5, m, 12);
      r5[3] = r2[3];
    }
    Mul(aa, ppc, g);
    Mul(g, r5, g);
    Mul(g, pp, g);
    Mul(g, qh, g);
  }

  // 6. World matrices of hip and knee, and the foot's position.
  float local[16] = {}, world[16];
  Quat_ToMatrix(g, local);
  std::memcpy(local + 12, F(BoneRecord{hb}.local_position().addr()), 16);
  // Hip world = base world × (hip rotation g with the hip's local position); the knee follows the
  // same way under the hip.
  Mat4_Multiply(world, F(BoneRecord{bb}.world().addr()), local);
  std::memcpy(F(BoneRecord{hb}.world().addr()), world, sizeof world);
  float qkn[4];
  Mul(qs, qk, qkn);
  std::memset(local, 0, sizeof local);
  Quat_ToMatrix(qkn, local);
  std::memcpy(local + 12, F(BoneRecord{kb}.local_position().addr()), 16);
  Mat4_Multiply(world, F(BoneRecord{hb}.world().addr()), local);
  std::memcpy(F(BoneRecord{kb}.world().addr()), world, sizeof world);
  const float* fl = F(BoneRecord{fb}.local_position().addr());
  float pos[4];
  // Column-major product with fl[3] as w, so the knee's translation enters when that is 1.
  for (int c = 0; c < 4; ++c) pos[c] = fl[0] * world[c] + fl[1] * world[4 + c] + fl[2] * world[8 + c] + fl[3] * world[12 + c];
  std::memcpy(F(BoneRecord{fb}.position().addr()), pos, sizeof pos);
  for (const GuestAddr x : {hb, kb, fb})
    BoneRecord{x}.flags() |= motion::kBoneWorldSet;
}

float Chara_PlaceFeet(GuestAddr, GuestAddr bone_set, GuestAddr ground, const float* matrix) {
  std::int32_t count = 0;
  const GuestAddr bones = Bones(bone_set, count);
  // The character's height, taken from the matrix's translation.
  const float base = matrix[13];
  float g = 0.0f;
  if (bones == 0 || count <= kFootB) return g;
  for (const std::int32_t foot : {kFootA, kFootB}) {
    const GuestAddr pos = BoneRecord{Bone(bones, foot)}.position().addr();
    const GuestAddr cell = MapGrid_AttrAt(ground, pos);
    // Only cells flagged as ground count.
    if (cell == 0 || (MapAttrRecord{cell}.flags() & kAttrGround) == 0) continue;
    g = MapAttrRecord{cell}.height();
    // Ground more than 0.72 above the character is out of reach and skipped; between 0.5 and 0.72
    // the reach is capped at 0.5 up.
    if (g > base + 0.5f) {
      if (g > base + 0.72f) continue;
      g = base + 0.5f;
    }
    if (g > base) {
      float t[4];
      std::memcpy(t, F(pos), sizeof t);
      t[1] = g + 0.1f;
      // The foot is aimed 0.1 above the ground, keeping its x and z.
      Leg_Reach(bone_set, foot, t);
    }
  }
  // The height of the last ground cell seen, including a height skipped as too high: ground at 0.6
  // then 0.8 above a base of 0 returns 0.8.
  return g;
}
