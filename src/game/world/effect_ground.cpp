/*
 * Runs the ground-level effect classes. A character's shadow is stretched between two bones and
 * laid on the map ground, and a pool grows and fades. A spray follows a bone and each frame
 * releases puffs and falling drops as new effects appended to the effect manager. Dust rises and
 * spreads. Each class's Start, Update and Draw is registered at a guest address. Start fills
 * fields at fixed offsets that Update advances, and Draw projects four corners from a table and
 * passes a quad to the effect_draw helpers. Ground heights come from MapGrid_AttrAt through one
 * fixed scratch vector, and every Draw sets its own blend mode before drawing.
 */
#include "game/world/effect_ground.h"

#include <cmath>

#include "game/world/bones.h"
#include "game/world/camera.h"
#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effect_words.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"

using namespace effects;
using namespace effect_words;

namespace {

// kAt and kVelocity are 16-byte vectors. kLifetime keeps the starting frame count that Effect_Fade
// compares with kFrames.
constexpr std::uint32_t kAt = 0x10, kVelocity = 0x20, kSize = 0x30, kLifetime = 0x34, kDropState = 0x38;
// Shadow: the character, the hidden flag and the sprite index.
constexpr std::uint32_t kShadowStatus = 0xc, kShadowSprite = 0x14;
// Pool: its normal and the 120 it keeps.
constexpr std::uint32_t kPoolNormalField = 0x20;
// Spray: the character and the type.
constexpr std::uint32_t kSprayStatus = 0x30, kSprayType = 0x34;
// kShadowBoneA and kShadowBoneB are the two bones the shadow spans. The spray rides kSprayBone.
constexpr std::int32_t kShadowBoneA = 3, kShadowBoneB = 6, kSprayBone = 7;
constexpr std::int32_t kDropFalling = 0, kDropLanded = 1, kDropOffGrid = 2;
constexpr std::uint32_t kAttrOutside = kAttrBlocked;
constexpr float kGravity = 0.0245f;

// The world matrix of bone N of a status record (the position its last
// row); 0 when the status, its bone set or that bone is missing.
GuestAddr BoneMatrix(GuestAddr status, std::int32_t bone) { return Bones_Bone(Bones_OfStatus(status), bone); }

bool OptionsAllow() {
  // Pools and sprays start only when the options record exists, its pools_and_sprays field lies in
  // guest memory and that field is nonzero.
  const GameOptions options{U32(kGuestOptionsWord)};
  return options && Guest_InRange(options.pools_and_sprays().addr(), 4) && options.pools_and_sprays() != 0;
}

// The ground height under a point, through a scratch vector in guest memory:
// a fixed one, as every shadow asks twice a frame and a heap block would cost
// a walk of the heap each time.
constexpr GuestAddr kGroundPoint = kGuestScratchStart + 0x3F00;
bool GroundUnder(GuestAddr holder, const float p[4], float& height, std::uint32_t* flags = nullptr) {
  // The shared scratch vector is rewritten on each call, so a result holds only until the next
  // call. When false is returned, height and flags are left as they were.
  WriteVec(kGroundPoint, p);
  const GuestAddr attr = MapGrid_AttrAt(holder, kGroundPoint);
  const MapAttrRecord record{attr};
  if (attr == 0 || !Guest_InRange(record.height().addr(), 4)) return false;
  height = record.height();
  if (flags != nullptr) *flags = static_cast<std::uint32_t>(record.flags().get());
  return true;
}

// (x, y, z) made unit length; a zero vector stays zero.
void Normalise3(float v[4]) {
  // Only x, y and z are touched; w keeps its value.
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) v[i] = len > 0.0f ? v[i] / len : 0.0f;
}

// `n` corners of a table scaled by `size`, turned by the inverse view
// rotation when asked, moved to `at` and projected; the number that failed.
int Corners(GuestAddr table, float size, bool turn, const float at[4], EffectPoint points[4]) {
  // Without turning, the identity rows keep the table offsets on the world axes. All four
  // components of each 16-byte table entry are scaled by size, w included.
  float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  if (turn) Effect_ReadRows(kInverseRotation, rows);
  int failed = 0;
  for (std::uint32_t i = 0; i < 4; ++i) {
    float c[4], p[4];
    ReadVec(table + 16 * i, c);
    for (float& k : c) k *= size;
    Effect_Place(c, rows, at, p);
    if (!Effect_Project(p, points[i])) ++failed;
  }
  return failed;
}

void DrawQuad(GuestAddr name, const EffectPoint points[4], std::uint8_t flags, std::uint32_t colour) {
  EffectQuad quad;
  quad.flags = flags;
  quad.colour = colour;
  for (int i = 0; i < 4; ++i) quad.points[i] = points[i];
  EffectSprite_DrawQuad(U32(kSpriteSetWord), EffectSprite_Index(EffectSprite_Find(name, nullptr)), quad);
}

// Only a name pointer that is nonzero and has 8 readable bytes is passed on.
GuestAddr SpriteNameAt(GuestAddr word) {
  const GuestAddr name = U32(word);
  return name != 0 && Guest_InRange(name, 8) ? name : 0;
}

// A puff or drop released by a spray, appended; skipped when the heap is out.
template <typename Start>
void Release(std::uint32_t vtable, GuestAddr from, const float velocity[4], Start start) {
  // The velocity is written to a temporary heap vector because the Start functions read it from
  // guest memory. It is freed right after Start copies it. If appending fails the new effect is
  // freed, so nothing leaks whichever step gives out.
  const GuestAddr manager = U32(kManagerWord);
  if (manager == 0) return;
  const GuestAddr e = Effect_New(64, 22, vtable);
  if (e == 0) return;
  const GuestAddr v = Guest_Addr(Guest_Alloc(16));
  if (v == 0) {
    Guest_Free(Guest_Ptr(e));
    return;
  }
  WriteVec(v, velocity);
  start(e, from, v);
  Guest_Free(Guest_Ptr(v));
  if (Effects_Append(manager, e) == 0) Guest_Free(Guest_Ptr(e));
}

}  // namespace

std::int32_t Shadow_Start(GuestAddr e, GuestAddr status, GuestAddr) {
  Guest_WriteU32(e + kShadowStatus, status);
  const GuestAddr name = SpriteNameAt(kShadowSpriteWord);
  // An index of -1 when no name is set makes every later draw of this shadow a no-op.
  WI32(e + kShadowSprite, name != 0 ? EffectSprite_Index(EffectSprite_Find(name, nullptr)) : -1);
  return 0;
}

std::int32_t Shadow_Update(GuestAddr e) { return I32(e + kKind) != 0 ? 1 : 0; }

std::int32_t Shadow_Draw(GuestAddr e) {
  // Draw always reports 1. It skips drawing for a zero kind, a set hidden flag, or while
  // World_ShadowsActive reports true.
  if (I32(e + kKind) == 0 || I32(e + kHidden) != 0 || World_ShadowsActive()) return 1;
  const GuestAddr status = U32(e + kShadowStatus);
  const GuestAddr ma = BoneMatrix(status, kShadowBoneA), mb = BoneMatrix(status, kShadowBoneB);
  if (ma == 0 || mb == 0) return 1;
  float a[4], b[4];
  // Offset 48 is row 3 of each bone matrix, the bone's position.
  ReadVec(ma + 48, a);
  ReadVec(mb + 48, b);
  if (const GuestAddr holder = U32(kGridWord)) {
    float h = 0.0f;
    // Each end is lifted 0.03 above the ground found under it. Without a ground record it keeps
    // the bone's height.
    if (GroundUnder(holder, a, h)) a[1] = h + 0.03f;
    if (GroundUnder(holder, b, h)) b[1] = h + 0.03f;
  }
  float d[4], n[4], s[4], u[4];
  for (int i = 0; i < 4; ++i) d[i] = n[i] = a[i] - b[i];
  Normalise3(n);
  ReadVec(kShadowAcross, u);
  // s is the cross product of the bone line d with the kShadowAcross vector, giving the quad's
  // sideways direction. It is then normalised to a half-width of 0.22.
  s[0] = d[1] * u[2] - d[2] * u[1];
  s[1] = d[2] * u[0] - d[0] * u[2];
  s[2] = d[0] * u[1] - d[1] * u[0];
  Normalise3(s);
  for (int i = 0; i < 3; ++i) s[i] *= 0.22f;
  s[3] = 0.0f;
  float ext[4];
  // The quad reaches 0.18 past each bone along the bone line.
  for (int i = 0; i < 3; ++i) ext[i] = 0.18f * n[i];
  ext[3] = a[3] - b[3];
  EffectPoint points[4];
  int failed = 0;
  // Corners 0 and 2 sit past bone A and corners 1 and 3 past bone B, on opposite sides, in the
  // strip order DrawQuad expects.
  const float signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int c = 0; c < 4; ++c) {
    const float* base = signs[c][0] > 0 ? a : b;
    float p[4];
    for (int i = 0; i < 4; ++i) p[i] = base[i] + signs[c][0] * ext[i] + signs[c][1] * s[i];
    if (!Effect_Project(p, points[c])) ++failed;
  }
  // The shadow is drawn unless all four corners fail.
  if (failed > 3) return 1;
  Effects_SetBlend(kBlendSubtractive);
  EffectQuad quad;
  quad.flags = 1;
  quad.colour = 0x80808080u;
  for (int i = 0; i < 4; ++i) quad.points[i] = points[i];
  EffectSprite_DrawQuad(U32(kSpriteSetWord), I32(e + kShadowSprite), quad);
  return 1;
}

std::int32_t Pool_Start(GuestAddr e, GuestAddr position, GuestAddr normal) {
  if (!OptionsAllow()) {
    WI32(e + kFrames, 0);
    return 0;
  }
  // The pool starts at size 0.2 with 120 frames; kLifetime keeps the same 120.
  WI32(e + kFrames, 120);
  WF32(e + kSize, 0.2f);
  WI32(e + kLifetime, 120);
  float v[4];
  ReadVec(position, v);
  WriteVec(e + kAt, v);
  ReadVec(normal, v);
  WriteVec(e + kPoolNormalField, v);
  return 1;
}

std::int32_t Pool_Update(GuestAddr e) {
  const std::int32_t frames = I32(e + kFrames);
  if (frames == 0) return 0;
  // The pool grows only in its first 60 frames, by 0.03*(60-frames)²/3600 each frame. At 120
  // frames that adds 0.03, and at 61 frames only 0.03/3600.
  if (frames > 60) {
    const float k = static_cast<float>(60 - frames);
    WF32(e + kSize, F32(e + kSize) + k * k / 3600.0f * 0.03f);
  }
  WI32(e + kFrames, frames - 1);
  return 1;
}

std::int32_t Pool_Draw(GuestAddr e) {
  std::uint64_t tex0 = 0;
  const GuestAddr name = SpriteNameAt(kPoolSpriteWord);
  const GuestAddr sprite = name != 0 ? EffectSprite_Find(name, &tex0) : 0;
  if (sprite == 0) return 0;
  Effects_SetBlend(kBlendNormal);
  float at[4];
  ReadVec(e + kAt, at);
  EffectPoint points[4];
  if (Corners(kPoolCorners, F32(e + kSize), false, at, points) >= 3) return 1;
  const std::int32_t frames = I32(e + kFrames);
  // Alpha stays full for the first ten frames and then falls linearly. At 55 frames it is
  // 55*128/110 = 64.
  const std::uint32_t alpha = frames >= 111 ? 0x80u : static_cast<std::uint32_t>(frames * 128 / 110);
  Effect_DrawQuadTex(tex0, sprite, points, 0x808080u | alpha << 24);
  return 1;
}

std::int32_t Spray_Start(GuestAddr e, GuestAddr setup, std::int32_t shake) {
  // The setup block holds the position at 0, the direction at 16, the status at 32 and the type at
  // 36.
  if (!OptionsAllow()) {
    WI32(e + kFrames, 0);
    return 0;
  }
  float p[4], d[4];
  ReadVec(setup, p);
  ReadVec(setup + 16, d);
  Spray_Setup(e, p, d, U32(setup + 32), I32(setup + 36), shake != 0);
  return 1;
}

void Spray_Setup(GuestAddr e, const float position[4], const float direction[4], GuestAddr status,
                 std::int32_t type, bool shake) {
  // Frames start at 0, so a type outside 0..3 leaves the spray with nothing to count down.
  WI32(e + kFrames, 0);
  float at[4], v[4];
  for (int i = 0; i < 4; ++i) {
    at[i] = position[i];
    v[i] = direction[i];
  }
  Normalise3(v);
  // The direction becomes a speed of 0.2 plus a fixed upward 0.0436.
  for (int i = 0; i < 3; ++i) v[i] *= 0.2f;
  v[1] += 0.043555558f;
  v[3] = direction[3];
  Guest_WriteU32(e + kSprayStatus, status);
  WI32(e + kSprayType, type);
  // With the bone present, the start point is jittered within 0.1 of the bone. Each velocity
  // component k becomes row k of the bone matrix dotted with the velocity.
  if (const GuestAddr m = BoneMatrix(status, kSprayBone)) {
    float r[4], rows[4][4];
    Effect_RandomUnit(r);
    Effect_ReadRows(m, rows);
    for (int i = 0; i < 3; ++i) at[i] = rows[3][i] + 0.1f * r[i];
    at[3] = rows[3][3] + 0.1f * r[3];
    float turned[3];
    for (int k = 0; k < 3; ++k) turned[k] = rows[k][0] * v[0] + rows[k][1] * v[1] + rows[k][2] * v[2];
    for (int k = 0; k < 3; ++k) v[k] = turned[k];
  }
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  if (type >= 0 && type <= 3) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // A red light is added whose last argument grows with the type: 3, 6, 9 or 12.
    Lights_Add(at, red, 9, 3 * type + 3);
    static constexpr std::int32_t kFramesOf[4] = {3, 6, 9, 90};
    WI32(e + kFrames, kFramesOf[type]);
    const GuestAddr camera = Camera_ManagerWord()->addr();
    // Only types 1 and 2 shake the camera, and only when asked and when a camera manager exists.
    if ((type == 1 || type == 2) && shake && camera != 0)
      Camera_Shake(type == 1 ? 0.01f : 0.02f, camera, 5);
  }
  // Calling Update at once makes the first release and the first frame decrement happen at start.
  Spray_Update(e);
}

std::int32_t Spray_Update(GuestAddr e) {
  const std::int32_t frames = I32(e + kFrames);
  if (frames == 0) return 0;
  WI32(e + kFrames, frames - 1);
  float v[4], m[4];
  ReadVec(e + kVelocity, v);
  // While the bone exists the spray sits at the bone's position without the start jitter. The
  // velocity goes through all four rows, so row 3 adds v[3] times the translation.
  if (const GuestAddr bone = BoneMatrix(U32(e + kSprayStatus), kSprayBone)) {
    float rows[4][4];
    Effect_ReadRows(bone, rows);
    WriteVec(e + kAt, rows[3]);
    for (int k = 0; k < 4; ++k) m[k] = v[0] * rows[0][k] + v[1] * rows[1][k] + v[2] * rows[2][k] + v[3] * rows[3][k];
  } else {
    for (int k = 0; k < 4; ++k) m[k] = v[k];
  }
  // Drops keep the moved velocity's x, z and w but fall at a fixed -0.0327.
  const float drop[4] = {m[0], -0.0327f, m[2], m[3]};
  const auto puff = [&] { Release(kPuffVtable, e + kAt, m, Puff_Start); };
  const auto fall = [&] { Release(kSprayDropVtable, e + kAt, drop, SprayDrop_Start); };
  const std::int32_t type = I32(e + kSprayType);
  // Type 3 releases two extra puff-and-drop pairs, types 1 and 2 one, and type 0 none.
  const int pairs = type == 3 ? 2 : type == 1 || type == 2 ? 1 : 0;
  for (int i = 0; i < pairs; ++i) {
    puff();
    fall();
  }
  if (type >= 0 && type <= 3) {
    // Every other frame adds one drop. For type 2 at 9 frames, frames-1 is 8, so this frame gives
    // three puffs and one drop.
    if (((frames - 1) & 1) != 0) fall();
    puff();
    puff();
  }
  return 1;
}

// Sprays have nothing of their own to draw; their puffs and drops draw themselves.
std::int32_t Spray_Draw(GuestAddr) { return 1; }

std::int32_t Puff_Start(GuestAddr e, GuestAddr position, GuestAddr velocity) {
  float at[4], v[4], r[4], r2[4];
  ReadVec(position, at);
  ReadVec(velocity, v);
  Effect_RandomUnit(r);
  Effect_RandomUnit(r2);
  // Position and velocity are jittered by 0.05 and 0.07, and the puff takes one step of its new
  // velocity before it is first drawn.
  for (int i = 0; i < 4; ++i) {
    at[i] += 0.05f * r[i];
    v[i] += 0.07f * r2[i];
    at[i] += v[i];
  }
  at[3] = 1.0f;
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, 0.25f);
  // Lifetimes run from 3 to 10 frames.
  const std::int32_t frames = (Host_Rand() & 7) + 3;
  WI32(e + kLifetime, frames);
  WI32(e + kFrames, frames);
  return 1;
}

std::int32_t Puff_Update(GuestAddr e) {
  float at[4], v[4];
  ReadMoved(e + kAt, e + kVelocity, at, v);
  // Gravity comes first, then all four velocity components are damped by 0.9.
  v[1] -= kGravity;
  for (float& c : v) c *= 0.9f;
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, F32(e + kSize) + 0.005f);
  return Effect_CountDown(e);
}

std::int32_t Puff_Draw(GuestAddr e) {
  float at[4];
  ReadVec(e + kAt, at);
  EffectPoint points[4];
  // A puff is skipped only when all four corners fail; the other classes give up at three.
  if (Corners(kPuffCorners, F32(e + kSize), true, at, points) == 4) return 1;
  std::uint64_t tex0 = 0;
  const GuestAddr name = SpriteNameAt(kPuffSpriteWord);
  const GuestAddr sprite = name != 0 ? EffectSprite_Find(name, &tex0) : 0;
  // With no sprite found, the quad call draws nothing, because a zero sprite is refused there, but
  // the blend has already been set.
  Effects_SetBlend(kBlendNormal);
  Effect_DrawQuadTex(tex0, sprite, points, 0x808080u | Effect_Fade(I32(e + kFrames), I32(e + kLifetime)) << 24);
  return 1;
}

std::int32_t SprayDrop_Start(GuestAddr e, GuestAddr position, GuestAddr velocity) {
  // Lifetimes run from 10 to 41 frames.
  const std::int32_t frames = (Host_Rand() & 31) + 10;
  WI32(e + kLifetime, frames);
  WI32(e + kFrames, frames);
  float at[4], v[4], r[4], r2[4];
  ReadVec(position, at);
  ReadVec(velocity, v);
  Effect_RandomUnit(r);
  Effect_RandomUnit(r2);
  // The vertical spread of the velocity is a tenth of the horizontal spread.
  const float spread[4] = {0.1f, 0.01f, 0.1f, 0.1f};
  for (int i = 0; i < 4; ++i) {
    at[i] += 0.1f * r[i];
    v[i] += spread[i] * r2[i];
    at[i] += v[i];
  }
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, 0.01f);
  return 1;
}

std::int32_t SprayDrop_Update(GuestAddr e) {
  float at[4], v[4];
  ReadVec(e + kAt, at);
  ReadVec(e + kVelocity, v);
  std::int32_t state = I32(e + kDropState);
  // On this path velocity is cut to a tenth each step, so an off-grid drop barely moves except for
  // a small steady sink.
  const auto off_grid_step = [&] {
    for (int i = 0; i < 4; ++i) at[i] += v[i];
    v[1] -= kGravity;
    for (float& c : v) c *= 0.1f;
  };
  if (state == kDropFalling) {
    // Damping comes before gravity here, the reverse of Puff_Update.
    for (int i = 0; i < 4; ++i) at[i] += v[i];
    for (float& c : v) c *= 0.85f;
    v[1] -= kGravity;
    float ground = 0.0f;
    std::uint32_t flags = 0;
    if (const GuestAddr holder = U32(kGridWord); holder != 0 && GroundUnder(holder, at, ground, &flags)) {
      // An outside ground cell makes the drop jump 0.5 sideways. Its velocity is zeroed and one
      // off-grid step runs, leaving v[1] at -0.0245*0.1 = -0.00245.
      if ((flags & kAttrOutside) != 0) {
        state = kDropOffGrid;
        // Sideways along the horizontal direction it had (none without one).
        float h[4] = {v[0], 0.0f, v[2], v[3]};
        Normalise3(h);
        for (int i = 0; i < 4; ++i) at[i] += 0.5f * h[i];
        for (float& c : v) c = 0.0f;
        off_grid_step();
      } else if (ground > at[1]) {
        state = kDropLanded;
        at[1] = ground + 0.03f;
      }
    }
  } else if (state == kDropOffGrid) {
    off_grid_step();
  }
  WI32(e + kDropState, state);
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, F32(e + kSize) + 0.001f);
  return Effect_CountDown(e);
}

std::int32_t SprayDrop_Draw(GuestAddr e) {
  Effects_SetBlend(kBlendNormal);
  float at[4];
  ReadVec(e + kAt, at);
  const bool flat = I32(e + kDropState) == kDropLanded;
  EffectPoint points[4];
  // Landed drops use the flat corner table unturned and lie on the ground. Falling ones face the
  // view.
  if (Corners(flat ? kDropFlatCorners : kDropCorners, F32(e + kSize), !flat, at, points) >= 3) return 1;
  DrawQuad(SpriteNameAt(kDropSpriteWord), points, 0,
           0x808080u | Effect_Fade(I32(e + kFrames), I32(e + kLifetime)) << 24);
  return 1;
}

std::int32_t Dust_Start(GuestAddr e, GuestAddr position, GuestAddr size_at) {
  float at[4], r[4];
  ReadVec(position, at);
  // The dust starts at half the size read from size_at.
  const float size = F32(size_at) * 0.5f;
  WF32(e + kSize, size);
  const float reach = size * 0.5f;
  Effect_RandomUnit(r);
  // The offset is horizontal only, up to half the size. Dust then drifts outward at 0.3 of that
  // offset.
  float v[4] = {reach * r[0], 0.0f, reach * r[2], reach * r[3]};
  for (int i = 0; i < 4; ++i) {
    at[i] += v[i];
    v[i] *= 0.3f;
  }
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  return 1;
}

std::int32_t Dust_Update(GuestAddr e) {
  float at[4], v[4];
  ReadMoved(e + kAt, e + kVelocity, at, v);
  for (float& c : v) c *= 0.8f;
  // Dust is damped by 0.8 and then rises by 0.005 each frame.
  v[1] += 0.005f;
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  // The size grows by 2% a frame, about 1.22 times over ten frames.
  WF32(e + kSize, F32(e + kSize) * 1.02f);
  return Effect_CountDown(e);
}

std::int32_t Dust_Draw(GuestAddr e) {
  Effects_SetBlend(kBlendNormal);
  float at[4];
  ReadVec(e + kAt, at);
  EffectPoint points[4];
  if (Corners(kDustCorners, F32(e + kSize), true, at, points) >= 3) return 1;
  DrawQuad(kDustSpriteName, points, 0, 0x808080u | Effect_Fade(I32(e + kFrames), I32(e + kLifetime)) << 24);
  return 1;
}

namespace {
// Each class's Start, Update and Draw is bound to the guest address the game calls, under the name
// given.
const GuestRegistrar kRegistrations{{
    {0x167400, GuestFn(&Shadow_Start), "Shadow_Start"},
    {0x1673e0, GuestFn(&Shadow_Update), "Shadow_Update"},
    {0x167160, GuestFn(&Shadow_Draw), "Shadow_Draw"},
    {0x187920, GuestFn(&Pool_Start), "Pool_Start"},
    {0x1878a0, GuestFn(&Pool_Update), "Pool_Update"},
    {0x187590, GuestFn(&Pool_Draw), "Pool_Draw"},
    {kSprayStart, GuestFn(&Spray_Start), "Spray_Start"},
    {0x221df0, GuestFn(&Spray_Update), "Spray_Update"},
    {0x221de0, GuestFn(&Spray_Draw), "Spray_Draw"},
    {0x2212b0, GuestFn(&Puff_Start), "Puff_Start"},
    {0x221200, GuestFn(&Puff_Update), "Puff_Update"},
    {0x220f20, GuestFn(&Puff_Draw), "Puff_Draw"},
    {0x22f190, GuestFn(&SprayDrop_Start), "Drop_Start"},
    {0x22efd0, GuestFn(&SprayDrop_Update), "Drop_Update"},
    {0x22eda0, GuestFn(&SprayDrop_Draw), "Drop_Draw"},
    {0x29acc0, GuestFn(&Dust_Start), "Dust_Start"},
    {0x29ac10, GuestFn(&Dust_Update), "Dust_Update"},
    {0x29aaa0, GuestFn(&Dust_Draw), "Dust_Draw"},
}};
}  // namespace
