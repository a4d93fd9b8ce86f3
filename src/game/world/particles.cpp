/*
 * Implements the particle and emitter behaviours of the effect system, bound to guest addresses by
 * the registrations at the end. Each update an emitter fills the shared emit buffer with a
 * position and a direction, picks a record from the effect manager's particle table, creates a
 * particle whose vtable follows the record's shape, and calls its start slot with the buffer and
 * the record before appending it to the manager. A particle's record drives the rest:
 * Particle_Start sets velocity, position, scale and lifetime from it; Particle_Update moves and
 * slows the particle; Particle_Colour fades it by remaining frames and sets the blend; the draw
 * functions project corner tables and draw the record's sprite.
 */
#include "game/world/particles.h"

#include <cmath>

#include "game/world/effect_draw.h"
#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/heap.h"

using namespace effects;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
float F32(GuestAddr a) { return Guest_ReadF32(a); }

// The 32 bytes through which emitters hand {position, direction} to the
// particles they start: made on the first emission and kept.
GuestKeptBlock emit_buffer(32);

// Four floats at consecutive words: x, y, z and w.
void ReadVec(GuestAddr a, float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) v[i] = F32(a + 4 * i);
}
void WriteVec(GuestAddr a, const float v[4]) {
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteF32(a + 4 * i, v[i]);
}
// 16 bytes, when the source lies in guest memory; else false.
bool CopyVec(GuestAddr to, GuestAddr from) {
  // Copies four words; a null source or one outside guest memory leaves the destination as it was.
  if (from == 0 || !Guest_InRange(from, 16)) return false;
  for (std::uint32_t i = 0; i < 16; i += 4) Guest_WriteU32(to + i, U32(from + i));
  return true;
}

void Normalise3(float v[4]) {
  // A zero-length vector is left as it is; w is never touched.
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len > 0.0f)
    for (int i = 0; i < 3; ++i) v[i] /= len;
}

void ReadMatrix(GuestAddr a, float m[16]) {
  for (std::uint32_t i = 0; i < 16; ++i) m[i] = F32(a + 4 * i);
}

// Integer division that answers the dividend (its low 8 bits) for 0.
std::int32_t Div(std::int32_t a, std::int32_t b) { return b == 0 ? (a & 0xff) : a / b; }

// Corner k of a table in the world: scaled by the size, turned by the
// orientation (and by the view's inverse rotation when `face`), moved to the
// position; then projected. False when the projection fails.
struct Frame {
  float orientation[16], view[16], position[4], size;
  bool face;
};
Frame FrameOf(GuestAddr p, bool face) {
  Frame f;
  ReadMatrix(p + kParticleOrientation, f.orientation);
  if (face) ReadMatrix(kInverseRotation, f.view);
  ReadVec(p + kParticlePosition, f.position);
  f.size = F32(p + kParticleScale);
  f.face = face;
  return f;
}
// Row vector times a row-major matrix: out[k] sums v[i] * m[4i + k], so the fourth row supplies
// translation when w is 1.
void Times(const float v[4], const float m[16], float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = v[0] * m[k] + v[1] * m[4 + k] + v[2] * m[8 + k] + v[3] * m[12 + k];
}
// Corner table entries are 16 bytes; only x, y and z are scaled, so the table's w decides how much
// of the orientation's fourth row is added. The position, w included, is added afterwards.
bool Corner(const Frame& f, GuestAddr table, std::uint32_t k, EffectPoint& out) {
  float c[4];
  ReadVec(table + 16 * k, c);
  for (int i = 0; i < 3; ++i) c[i] *= f.size;
  float turned[4];
  Times(c, f.orientation, turned);
  if (f.face) {
    Times(turned, f.view, c);
    for (int i = 0; i < 4; ++i) turned[i] = c[i];
  }
  for (int i = 0; i < 4; ++i) turned[i] += f.position[i];
  return Effect_Project(turned, out);
}

GuestAddr RecordOf(GuestAddr p) { return U32(p + kParticleRecord); }

// The square and the triangle face the camera and need every corner on
// screen; then the record's sprite in this frame's colour.
template <std::uint32_t N>
void DrawFacing(GuestAddr p, GuestAddr table,
                void (*draw)(std::uint64_t, GuestAddr, const EffectPoint*, std::uint32_t)) {
  const GuestAddr rec = RecordOf(p);
  if (rec == 0) return;
  const Frame f = FrameOf(p, true);
  EffectPoint points[N];
  for (std::uint32_t k = 0; k < N; ++k)
    if (!Corner(f, table, k, points[k])) return;
  std::uint64_t tex0 = 0;
  // Particle_Colour, which also sets the blend, runs only when a sprite is found.
  if (const GuestAddr sprite = EffectSprite_Find(rec + kRecordSprite, &tex0))
    draw(tex0, sprite, points, Particle_Colour(p));
}

}  // namespace

// The record word is written even when the record is 0, and then nothing else is set.
std::int32_t Particle_Start(GuestAddr p, GuestAddr source, GuestAddr record) {
  Guest_WriteU32(p + kParticleRecord, record);
  if (record == 0) return 0;
  float from[4] = {}, dir[4] = {};
  // A source lacking 32 readable bytes leaves both the start point and the direction zero.
  if (Guest_InRange(source, 32)) {
    ReadVec(source, from);
    ReadVec(source + 16, dir);
  }
  float r[4];
  Effect_RandomUnit(r);
  const float s = F32(record + kRecordWeight);
  float v[4];
  // The weight blends the given direction with a random one. Worked example: a weight of 1 keeps
  // the direction, 0 takes the random unit, 0.5 takes half of each. A zero direction with weight 1
  // stays zero through Normalise3, so the particle starts still.
  for (int i = 0; i < 3; ++i) v[i] = dir[i] * s + r[i] * (1.0f - s);
  v[3] = dir[3];
  Normalise3(v);
  const float speed = F32(record + kRecordSpeed);
  for (int i = 0; i < 3; ++i) v[i] *= speed;
  WriteVec(p + kParticleVelocity, v);

  Effect_WriteIdentity(p + kParticleOrientation);

  Effect_RandomUnit(r);
  const float spread = F32(record + kRecordSpread);
  // The start point is scattered by up to `spread` in a random direction; w is 0.
  const float at[4] = {from[0] + r[0] * spread, from[1] + r[1] * spread, from[2] + r[2] * spread, 0.0f};
  WriteVec(p + kParticlePosition, at);

  Guest_WriteF32(p + kParticleScale, F32(record + kRecordSize));
  Guest_WriteF32(p + kParticleScale + 4, 0.0f);
  // The lifetime byte goes to both words: kFrames counts down, kParticleLifetime keeps the total,
  // and Particle_Colour uses both.
  const std::int32_t life = Guest_ReadU8(record + kRecordLifetime);
  Guest_WriteI32(p + kFrames, life);
  Guest_WriteI32(p + kParticleLifetime, life);
  return 1;
}

std::int32_t Particle_Update(GuestAddr p) {
  const std::int32_t frames = Guest_ReadI32(p + kFrames);
  // Answers 0 once the frames have run out, without moving.
  if (frames <= 0) return 0;
  Guest_WriteI32(p + kFrames, frames - 1);
  float at[4], v[4];
  ReadVec(p + kParticlePosition, at);
  ReadVec(p + kParticleVelocity, v);
  // The position moves by the velocity from before this update's gravity and drag, w included.
  for (int i = 0; i < 4; ++i) at[i] += v[i];
  WriteVec(p + kParticlePosition, at);
  const GuestAddr rec = RecordOf(p);
  // Without a record the particle drifts with unchanged velocity.
  if (rec == 0) return 1;
  // Gravity lowers y, then drag scales all three axes. Worked example: y velocity 1.0, gravity 0.1
  // and drag 0.9 give 0.81.
  v[1] -= F32(rec + kRecordGravity);
  const float drag = F32(rec + kRecordDrag);
  for (int i = 0; i < 3; ++i) v[i] *= drag;
  WriteVec(p + kParticleVelocity, v);

  Effect_Spin(p + kParticleOrientation, F32(rec + kRecordSpin), F32(rec + kRecordSpin + 4),
              F32(rec + kRecordSpin + 8));
  // Growth compounds: 1.1 for ten updates scales the size by about 2.59.
  Guest_WriteF32(p + kParticleScale, F32(p + kParticleScale) * F32(rec + kRecordGrowth));
  return 1;
}

std::uint32_t Particle_Colour(GuestAddr p) {
  const GuestAddr rec = RecordOf(p);
  if (rec == 0) return 0;
  const std::uint32_t c = U32(rec + kRecordColour);
  // The mode's low two bits choose the blend, set on every call before any alpha is computed; bits
  // 0x30 choose how alpha follows the remaining frames d against the lifetime e.
  const std::uint8_t mode = Guest_ReadU8(rec + kRecordMode);
  const std::int32_t blend = mode & 3;
  if (blend == 3) {
    Guest_WriteI32(kBlendWord, 3);  // leaves the device's blend as it is
  } else {
    Effects_SetBlend(blend);
  }
  const std::int32_t d = Guest_ReadI32(p + kFrames), e = Guest_ReadI32(p + kParticleLifetime);
  // Each 8-bit channel is halved; `half` is the top byte halved, 0..127.
  const std::uint32_t rgb = (c >> 1) & 0x7f7f7fu;
  const std::int32_t half = static_cast<std::int32_t>(c >> 25);
  std::int32_t alpha = 0;
  switch (mode & 0x30) {
    case 0x00: return (c >> 1) & 0x7f7f7f7fu;
    // Worked example: half 64, d 10 and e 20 give 32, falling as d counts down.
    case 0x10: alpha = Div(half * d, e); break;
    case 0x20: alpha = 128 - Div(half * d, e); break;
    default: {
      const std::int32_t l = e / 2;
      // The split is at half the lifetime. Worked example: half 100, e 20 (l 10): d 15 gives 128 -
      // 50 = 78, and d 5 gives 50. A lifetime under 2 makes l 0, so Div answers its dividend's low
      // byte.
      alpha = d <= l ? Div(half * d, l) : 128 - Div(half * (d - l), l);
      break;
    }
  }
  return static_cast<std::uint32_t>(alpha) << 24 | rgb;
}

std::int32_t Particle_DrawSquare(GuestAddr p) {
  DrawFacing<4>(p, kSquareCorners, &Effect_DrawQuadTex);
  return 1;
}

std::int32_t Particle_DrawTriangle(GuestAddr p) {
  DrawFacing<3>(p, kTriangleCorners, &Effect_DrawTriangleTex);
  return 1;
}

std::int32_t Particle_DrawRing(GuestAddr p) {
  const GuestAddr rec = RecordOf(p);
  if (rec == 0) return 1;
  // The ring is turned by its own orientation only, not towards the camera.
  const Frame f = FrameOf(p, false);
  EffectPoint points[10];
  std::uint8_t corners[10];
  std::int32_t failed = 0;
  for (std::uint32_t k = 0; k < 10; ++k) {
    failed += Corner(f, kRingCorners, k, points[k]) ? 0 : 1;
    // Each corner's flag: bit 0 when its U word is nonzero, bit 1 when its V word is.
    corners[k] = static_cast<std::uint8_t>((Guest_ReadI32(kRingCornerU + 4 * k) != 0 ? 1 : 0) |
                                           (Guest_ReadI32(kRingCornerV + 4 * k) != 0 ? 2 : 0));
  }
  // Drawn while at most five of the ten corners fail projection.
  if (failed > 5) return 1;
  std::uint64_t tex0 = 0;
  if (const GuestAddr sprite = EffectSprite_Find(rec + kRecordSprite, &tex0))
    Effect_DrawFan(tex0, sprite, points, corners, Particle_Colour(p));
  return 1;
}

std::int32_t Particle_DrawStreak(GuestAddr p) {
  if (RecordOf(p) == 0) return 1;
  float a[4], v[4];
  ReadVec(p + kParticlePosition, a);
  ReadVec(p + kParticleVelocity, v);
  // The stored w is replaced by 1 for both ends.
  a[3] = 1.0f;
  // The streak runs from the position to two velocity steps ahead; it is skipped when either end
  // fails projection.
  const float b[4] = {a[0] + 2 * v[0], a[1] + 2 * v[1], a[2] + 2 * v[2], 1.0f};
  EffectPoint ends[2];
  if (!Effect_Project(a, ends[0]) || !Effect_Project(b, ends[1])) return 1;
  Effect_DrawLine(kPrimLine, ends, Particle_Colour(p));
  return 1;
}

std::int32_t Emitter_Start(GuestAddr e, GuestAddr block) {
  // A block lacking 16 readable bytes leaves the emitter unset but still answers 1.
  if (!Guest_InRange(block, 16)) return 1;
  for (std::uint32_t i = 0; i < 16; i += 4) Guest_WriteU32(e + kEmitterBlock + i, U32(block + i));
  // The frame count is the 16-bit field read from the source block at the offset it has in the
  // emitter's copy.
  Guest_WriteI32(e + kFrames, Guest_ReadU16(block + (kEmitterFrames - kEmitterBlock)));
  // The block's first two words are the addresses of the position and direction; either one
  // outside guest memory is not copied.
  CopyVec(e + kEmitterPosition, U32(block));
  CopyVec(e + kEmitterDirection, U32(block + 4));
  return 1;
}

std::int32_t Emitter_Update(GuestAddr e) {
  const std::uint8_t flags = Guest_ReadU8(e + kEmitterFlags);
  const std::uint32_t index = Guest_ReadU16(e + kEmitterRecordIndex);
  // The manager's particle table is looked up once per update; no manager or table gives no
  // records, so every emission is skipped.
  const EffectManager manager{U32(kManagerWord)};
  const GuestPtr<ParticleTable> table = manager ? manager.particles().get() : GuestPtr<ParticleTable>();
  const GuestAddr records = table ? table->records().get().addr() : 0;
  const std::int32_t count = table ? table->count().get() : 0;
  for (std::uint32_t n = Guest_ReadU16(e + kEmitterPerUpdate); n > 0; --n) {
    const GuestAddr buffer = emit_buffer.Get();
    // A buffer that cannot be made ends this update's emissions.
    if (buffer == 0) break;
    // A followed address is read anew for every particle; one that leads
    // outside guest memory skips the emission.
    const bool captured = (flags & kEmitterCaptured) != 0;
    if (!CopyVec(buffer, captured ? e + kEmitterPosition : U32(e + kEmitterFollowPosition)) ||
        !CopyVec(buffer + 16, captured ? e + kEmitterDirection : U32(e + kEmitterFollowDirection)))
      continue;
    // Checked after the copy, so a record index past the table still skips each particle.
    if (records == 0 || count <= 0 || index >= static_cast<std::uint32_t>(count)) continue;
    const GuestAddr rec = records + kParticleRecordSize * index;
    const GuestAddr p = Effect_New(kParticleBytes, 25, Effects_ParticleVtable(Guest_ReadU8(rec + kRecordShape)));
    if (p == 0) continue;
    // The new particle's start slot gets the buffer and the record; its answer is not checked.
    GuestCall<std::int32_t(GuestAddr, GuestAddr, GuestAddr)>(Guest_VirtualAddress(p, kVtable, kSlotStart), p,
                                                            buffer, rec);
    // A particle the manager does not take is freed here.
    if (Effects_Append(manager.addr(), p) == 0) Guest_Free(Guest_Ptr(p));
  }
  if ((flags & kEmitterForever) != 0) return 1;
  // Counts down even from 0. Worked example: 3 frames answer 1, 1 and then 0; 0 frames answer 0 at
  // once.
  const std::int32_t frames = Guest_ReadI32(e + kFrames) - 1;
  Guest_WriteI32(e + kFrames, frames);
  return frames > 0 ? 1 : 0;
}

// Draws nothing and answers 1.
std::int32_t Emitter_Draw(GuestAddr) { return 1; }

// Drops the kept buffer; a new one is made on the next emission.
void Particles_ResetForTest() { emit_buffer = GuestKeptBlock(32); }

namespace {
// Binds each guest address to its host function, so guest calls to those addresses and vtable
// slots holding them reach the code above.
const GuestRegistrar kRegistrations{{
    {0x171ac0, GUEST_FN(Particle_Start)},
    {0x1719f0, GUEST_FN(Particle_Update)},
    {0x171710, GUEST_FN(Particle_DrawSquare)},
    {0x170d90, GUEST_FN(Particle_DrawTriangle)},
    {0x1710f0, GUEST_FN(Particle_DrawRing)},
    {0x1714d0, GUEST_FN(Particle_DrawStreak)},
    {0x17c780, GUEST_FN(Emitter_Start)},
    {0x17c660, GUEST_FN(Emitter_Update)},
    {0x17c650, GUEST_FN(Emitter_Draw)},
}};
}  // namespace
