/*
 * Runs a map's smoke emitters and the puffs they release. Each frame SmokeEmitter_Update reads the
 * emitter's type and countdown counter and, on the frames that counter selects, creates puffs
 * through Emit, which allocates them and appends them to the effect manager. A set-up function
 * then gives each puff its position, velocity, size and lifetime. After that the puff's own update
 * drifts it with the manager's wind and counts it down, and its draw fades it by frames left
 * against lifetime. Every class function is registered at its guest address so guest code can call
 * it.
 */
#include "game/world/effect_smoke.h"

#include <cmath>

#include "game/world/effect_draw.h"
#include "game/world/effect_words.h"
#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"

using namespace effects;
using namespace effect_words;

namespace {

// Emitter: the counter is the frames word.
constexpr std::uint32_t kEmitterAt = 0x10, kSmokeType = 0x20, kPrefill = 0x24;
// Puffs (smoke 80 bytes, block 96 bytes) and the spark (64 bytes).
constexpr std::uint32_t kAt = 0x10, kVelocity = 0x20, kSize = 0x30, kLift = 0x34, kLifetime = 0x38,
                        kBlend = 0x3c, kColour = 0x40, kSprite = 0x50;
// Sparks keep their lifetime at 0x34, where a puff keeps its lift, so the spark's blend and colour
// sit four bytes lower than a puff's.
constexpr std::uint32_t kSparkLifetime = 0x34, kSparkBlend = 0x38, kSparkColour = 0x3c;
constexpr std::uint32_t kSmokeSize = 80, kBlockSize = 96, kSparkSize = 64;

// The manager's wind, of which puffs drift a tenth a frame.
void Wind(float wind[4]) {
  // Wind stays zero while the manager word is 0, so puffs then move by their own velocity only.
  const EffectManager manager{U32(kManagerWord)};
  for (int i = 0; i < 4; ++i) wind[i] = 0.0f;
  if (manager) ReadVec(manager.wind().addr(), wind);
}

// `from` + k R for x, y and z (w kept).
void Offset(const float from[4], float k, const float r[4], float out[4]) {
  for (int i = 0; i < 3; ++i) out[i] = from[i] + k * r[i];
  out[3] = from[3];
}

// Position and velocity of a set-up: `from` + reach R, then the random
// velocity k R' lifted by `rise`; frames and lifetime given first.
void Place(GuestAddr e, std::uint32_t lifetime_at, std::int32_t lifetime, const float from[4], float reach,
           float k, float rise) {
  // Frames and lifetime start equal, so the countdown and the alpha both begin at full life.
  WI32(e + kFrames, lifetime);
  WI32(e + lifetime_at, lifetime);
  float r[4], at[4];
  Effect_RandomUnit(r);
  Offset(from, reach, r, at);
  WriteVec(e + kAt, at);
  Effect_RandomUnit(r);
  // The velocity is a random direction scaled by k, with `rise` added to y. For SmokePuff, r =
  // (0,1,0) gives (0, 0.025, 0).
  const float v[4] = {k * r[0], k * r[1] + rise, k * r[2], 0.0f};
  WriteVec(e + kVelocity, v);
}

float Sway(std::int32_t frames) {
  // This converts frames × 10 degrees to radians, giving an amplitude of 0.01 and a period of 36
  // frames. At frames 9 the sine is about 1, so x shifts by 0.01.
  return 0.01f * std::sin(static_cast<float>(frames) * 10.0f * 3.14f / 180.0f);
}

// Drift with the wind: damped sideways, lifted upward by `lift`, growing.
std::int32_t Drift(GuestAddr e, float lift, float growth, bool sway) {
  float at[4], v[4], wind[4];
  ReadVec(e + kAt, at);
  ReadVec(e + kVelocity, v);
  Wind(wind);
  // The move uses this frame's velocity before damping, plus a tenth of the wind.
  for (int i = 0; i < 3; ++i) at[i] += 0.1f * wind[i] + v[i];
  if (sway) at[0] += Sway(I32(e + kFrames));
  v[0] *= 0.99f;
  v[2] *= 0.99f;
  // Damping, then adding lift, drives the vertical speed toward 100 × lift. A lift of 0.001
  // settles at 0.1 a frame.
  v[1] = v[1] * 0.99f + lift;
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, F32(e + kSize) + growth);
  return Effect_CountDown(e);
}

// Smoke's alpha: fading in over ten frames, then out with the frames left.
std::uint32_t SmokeAlpha(std::int32_t frames, std::int32_t lifetime) {
  // Frames count down from lifetime. For the first ten frames the second formula ramps up, and
  // after that alpha falls with frames/lifetime. With lifetime 40: frames 40 gives 0, 35 gives 48,
  // 31 gives 86, 30 gives 72 and 20 gives 48. The zero test keeps a zero lifetime from dividing.
  if (frames < lifetime - 9) return static_cast<std::uint32_t>(lifetime != 0 ? frames * 96 / lifetime : 0);
  return static_cast<std::uint32_t>((lifetime - frames) * 96 / 10);
}

// The alpha replaces the colour's top byte over its RGB. The offset defaults fit the puff layout,
// and sparks pass their own.
void DrawPuff(GuestAddr e, std::int32_t index, std::uint8_t flags, std::uint32_t alpha,
              std::uint32_t blend_at = kBlend, std::uint32_t colour_at = kColour) {
  Effects_SetBlend(I32(e + blend_at));
  float at[4];
  ReadVec(e + kAt, at);
  Effect_DrawFacingSquare(index, F32(e + kSize), at, flags, (U32(e + colour_at) & 0xffffffu) | alpha << 24);
}

// The sprite is looked up by name on every call.
std::int32_t SpriteNamed(GuestAddr name) { return EffectSprite_Index(EffectSprite_Find(name, nullptr)); }

// A new puff appended to the manager: 0 when the heap or the list has no
// room (that puff is skipped).
GuestAddr Emit(std::uint32_t size, std::uint32_t vtable) {
  const GuestAddr manager = U32(kManagerWord);
  if (manager == 0) return 0;
  const GuestAddr e = Effect_New(size, 1, vtable);
  if (e == 0) return 0;
  // The list refused the puff, and the caller gets 0 and keeps no hold on it, so the block is
  // freed here.
  if (Effects_Append(manager, e) == 0) {
    Guest_Free(Guest_Ptr(e));
    return 0;
  }
  return e;
}

// The emitter's position moved by k R on the ground plane.
void Flat(const float p[4], float k, float out[4]) {
  float r[4];
  Effect_RandomUnit(r);
  out[0] = p[0] + k * r[0];
  out[1] = p[1];
  out[2] = p[2] + k * r[2];
  out[3] = p[3];
}

void EmitBlock(std::uint32_t vtable, const PuffBlock& block) {
  // When Emit returns 0 the block is dropped without notice.
  if (const GuestAddr e = Emit(kBlockSize, vtable)) Puff_SetupFromBlock(e, block);
}

PuffBlock Block(const float at[4], float size, float rise, float spread, std::int32_t sprite, std::uint32_t colour,
                std::int32_t blend, std::int32_t lifetime, float lift = 0.0001f) {
  PuffBlock b{};
  for (int i = 0; i < 4; ++i) b.position[i] = at[i];
  b.size = size;
  b.rise = rise;
  b.lift = lift;
  b.spread = spread;
  b.sprite = sprite;
  b.colour = colour;
  b.blend = blend;
  b.lifetime = lifetime;
  return b;
}

void EmitHeavy(const float p[4]) {
  float at[4];
  Flat(p, 0.15f, at);
  if (const GuestAddr e = Emit(kSmokeSize, kHeavySmokeVtable)) HeavySmoke_Setup(e, at, 0.2f);
}

// A type-3 plume starts full: 55 puffs as if made every other frame.
void Prefill(const float p[4]) {
  // i takes the values 0, 2, … 108, and puff i is aged by i updates. The oldest has thus lived 108
  // frames, as if the plume had emitted every other frame.
  for (std::int32_t i = 0; i < 2 * kPlumePuffs; i += 2) {
    float at[4];
    Flat(p, 0.15f, at);
    const GuestAddr e = Emit(kSmokeSize, kHeavySmokeVtable);
    // A failed allocation leaves a gap in the plume rather than retrying.
    if (e == 0) continue;
    HeavySmoke_Setup(e, at, 0.2f);
    for (std::int32_t k = 0; k < i; ++k) HeavySmoke_Update(e);
  }
}

}  // namespace

void SmokePuff_Setup(GuestAddr e, const float position[4], std::int32_t blend) {
  WI32(e + kBlend, blend);
  WF32(e + kSize, 0.3f);
  // The lifetime is 30 to 45 frames.
  Place(e, kLifetime, (Host_Rand() & 15) + 30, position, 0.05f, 0.005f, 0.02f);
}

void ScaledPuff_Setup(GuestAddr e, const float position[4], float size, std::int32_t blend) {
  WI32(e + kBlend, blend);
  WF32(e + kSize, size);
  // Reach, speed and rise scale with size. Size 0.05 gives reach 0.008, k 0.0008 and rise 0.03.
  Place(e, kLifetime, (Host_Rand() & 15) + 30, position, 0.16f * size, 0.016f * size, 0.6f * size);
}

void HeavySmoke_Setup(GuestAddr e, const float position[4], float size) {
  WI32(e + kBlend, kBlendNormal);
  // A colour of 0 makes the heavy smoke's RGB black.
  Guest_WriteU32(e + kColour, 0);
  WF32(e + kSize, size);
  // The lifetime is 120 to 183 frames, which is long enough for the 108-frame prefill.
  Place(e, kLifetime, (Host_Rand() & 63) + 120, position, 0.16f * size, 0.016f * size, 0.02f);
}

void Puff_SetupFromBlock(GuestAddr e, const PuffBlock& b) {
  float r[4], at[4];
  Effect_RandomUnit(r);
  // Scatter scales with size: size 0.4 with spread 0.2 offsets by up to 0.08.
  Offset(b.position, b.size * b.spread, r, at);
  WriteVec(e + kAt, at);
  Effect_RandomUnit(r);
  // The random part of the velocity is 40% of the rise.
  const float k = 0.4f * b.rise;
  const float v[4] = {k * r[0], k * r[1] + b.rise, k * r[2], 0.0f};
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, b.size);
  WF32(e + kLift, b.lift);
  WI32(e + kBlend, b.blend);
  Guest_WriteU32(e + kColour, b.colour);
  const std::int32_t life = b.lifetime + (Host_Rand() & 15);
  WI32(e + kLifetime, life);
  WI32(e + kFrames, life);
  // A sprite value of 1 picks the flame sprite. Any other value, 0 or -1 alike, picks smoke.
  WI32(e + kSprite, SpriteNamed(b.sprite == 1 ? kFlameSpriteName : kSmokeSpriteName));
}

void SmokeSpark_Setup(GuestAddr e, const float position[4], std::int32_t blend) {
  WI32(e + kSparkBlend, blend);
  WF32(e + kSize, 0.1f);
  Place(e, kSparkLifetime, (Host_Rand() & 7) + 20, position, 0.05f, 0.005f, 0.02f);
}

std::int32_t SmokeEmitter_Update(GuestAddr e) {
  // Reading the type unsigned sends negative types into the `> 8` test too, and those return 0
  // without touching the counter.
  const auto type = static_cast<std::uint32_t>(I32(e + kSmokeType));
  if (type > 8) return 0;
  const std::int32_t w = I32(e + kFrames);
  float p[4], at[4];
  ReadVec(e + kEmitterAt, p);
  switch (type) {
    case 0:
      // Type 0 releases a smoke puff every eighth counter value and an additive spark every third.
      if ((w & 7) == 0) {
        Flat(p, 0.15f, at);
        if (const GuestAddr puff = Emit(kSmokeSize, kSmokePuffVtable)) SmokePuff_Setup(puff, at, kBlendNormal);
      }
      if (w % 3 == 0) {
        Flat(p, 0.15f, at);
        if (const GuestAddr spark = Emit(kSparkSize, kSmokeSparkVtable)) {
          Guest_WriteU32(spark + kSparkColour, 0x404080);
          SmokeSpark_Setup(spark, at, kBlendAdditive);
        }
      }
      break;
    case 1:
    case 2:
      if (w % 2 == 0) {
        const bool steam = type == 2;
        // Steam, type 2, scatters 20 times less than smoke and uses the small scaled puff.
        Flat(p, steam ? 0.0075f : 0.15f, at);
        if (const GuestAddr puff = Emit(kSmokeSize, steam ? kSteamPuffVtable : kSmokePuffVtable)) {
          Guest_WriteU32(puff + kColour, 0xffffff);
          if (steam) ScaledPuff_Setup(puff, at, 0.05f, kBlendNormal);
          else SmokePuff_Setup(puff, at, kBlendNormal);
        }
      }
      break;
    case 3:
      // The prefill flag works once: it fills the plume, clears itself and returns without ticking
      // the counter that frame.
      if (I32(e + kPrefill) == 1) {
        Prefill(p);
        WI32(e + kPrefill, 0);
        return 1;
      }
      if (w % 2 == 0) EmitHeavy(p);
      break;
    case 4:
      if (w % 2 == 0) {
        float r[4];
        Effect_RandomUnit(r);
        // Two puffs go out around one point: a dark normal one 0.3 above and an additive one at
        // the point.
        const float q[4] = {p[0] + 0.2f * r[0], p[1] + 0.02f * r[1], p[2] + 0.2f * r[2], p[3]};
        const float above[4] = {q[0], q[1] + 0.3f, q[2], q[3]};
        EmitBlock(kBlockPuffVtable, Block(above, 0.4f, 0.02f, 0.2f, 0, 0x202020, kBlendNormal, 30));
        EmitBlock(kBlockPuffVtable, Block(q, 0.4f, 0.02f, 0.2f, 0, 0x40ff, kBlendAdditive, 30));
      }
      break;
    case 5: {
      float r[4], q[4];
      Effect_RandomUnit(r);
      Offset(p, 0.05f, r, q);
      // Odd and even frames alternate between an additive puff and a dark one above it. Every
      // third frame also adds a flame, sprite 1, raised 0.1.
      if (w % 2 != 0) {
        EmitBlock(kBlockPuffVtable, Block(q, 0.16f, 0.02f, 0.16f, -1, 0x50ff, kBlendAdditive, 15));
      } else {
        const float above[4] = {q[0], q[1] + 0.3f, q[2], q[3]};
        EmitBlock(kBlockPuffVtable, Block(above, 0.2f, 0.02f, 0.16f, -1, 0x202020, kBlendNormal, 15));
      }
      if (w % 3 == 0) {
        Effect_RandomUnit(r);
        float flame[4];
        Offset(p, 0.05f, r, flame);
        flame[1] += 0.1f;
        EmitBlock(kBlockPuffVtable, Block(flame, 0.14f, 0.02f, 0.16f, 1, 0x4040ff, kBlendAdditive, 30));
      }
      break;
    }
    case 6:
      if (w % 2 == 0) EmitBlock(kBlockPuffVtable, Block(p, 0.4f, 0.02f, 0.16f, -1, 0xffffff, kBlendNormal, 25));
      break;
    case 7:
      if (w % 2 == 0) EmitBlock(kBlockPuffVtable, Block(p, 0.7f, 0.04f, 0.25f, 0, 0x40ff, kBlendAdditive, 15));
      break;
    // Only type 8 reaches this case. It releases one burst with a fixed 32-frame life, removing
    // the random 0 to 15, and a random velocity of 0.1 with no rise. It then returns 0 without
    // ticking the counter.
    default: {
      // A burst of ten, once.
      const PuffBlock b = Block(p, 0.2f, 0.0f, 0.0f, -1, 0x85ecff, kBlendNormal, 32, 0.0f);
      for (int i = 0; i < 10; ++i) {
        const GuestAddr puff = Emit(kBlockSize, kBurstPuffVtable);
        if (puff == 0) continue;
        Puff_SetupFromBlock(puff, b);
        WI32(puff + kLifetime, 32);
        WI32(puff + kFrames, 32);
        float r[4];
        Effect_RandomUnit(r);
        const float v[4] = {0.1f * r[0], 0.1f * r[1], 0.1f * r[2], 0.0f};
        WriteVec(puff + kVelocity, v);
      }
      return 0;
    }
  }
  // The counter runs 60, 59, … 0 and then back to 60, so every pattern of every-n-th frames
  // restarts there.
  WI32(e + kFrames, w == 0 ? kSmokeCounterTop : w - 1);
  return 1;
}

// The emitter itself draws nothing.
std::int32_t SmokeEmitter_Draw(GuestAddr) { return 1; }

std::int32_t Smoke_Update(GuestAddr e) { return Drift(e, 0.001f, 0.002f, true); }
std::int32_t Steam_Update(GuestAddr e) { return Drift(e, 0.0001f, 0.002f, true); }
std::int32_t HeavySmoke_Update(GuestAddr e) { return Drift(e, 0.001f, 0.005f, false); }
// The lift is read from each puff, as set from its block.
std::int32_t Puff_UpdateOrder(GuestAddr e) { return Drift(e, F32(e + kLift), 0.002f, false); }

// There is no wind here, and velocity keeps 60% each frame. The total travel is therefore at most
// 2.5 times the first velocity, or 0.25 for a speed of 0.1.
std::int32_t Burst_Update(GuestAddr e) {
  float at[4], v[4];
  ReadVec(e + kAt, at);
  ReadVec(e + kVelocity, v);
  for (int i = 0; i < 3; ++i) {
    at[i] += v[i];
    v[i] *= 0.6f;
  }
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WF32(e + kSize, F32(e + kSize) + 0.01f);
  return Effect_CountDown(e);
}

// Spark velocity is not damped, and y gains 0.002 every frame.
std::int32_t SmokeSpark_Update(GuestAddr e) {
  float at[4], v[4], wind[4];
  ReadVec(e + kAt, at);
  ReadVec(e + kVelocity, v);
  Wind(wind);
  for (int i = 0; i < 3; ++i) at[i] += 0.1f * wind[i] + v[i];
  at[0] += Sway(I32(e + kFrames));
  v[1] += 0.002f;
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  const float size = F32(e + kSize);
  // Starting from 0.1, the spark reaches about 0.3 within two or three frames and then grows by
  // 0.001.
  WF32(e + kSize, size + (size < 0.3f ? 0.1f : 0.001f));
  return Effect_CountDown(e);
}

std::int32_t Smoke_Draw(GuestAddr e) {
  DrawPuff(e, SpriteNamed(kSmokeSpriteName), 1, SmokeAlpha(I32(e + kFrames), I32(e + kLifetime)));
  return 1;
}

std::int32_t Puff_DrawOrder(GuestAddr e) {
  DrawPuff(e, I32(e + kSprite), 1, SmokeAlpha(I32(e + kFrames), I32(e + kLifetime)));
  return 1;
}

std::int32_t Burst_Draw(GuestAddr e) {
  // Bursts fade through Effect_Fade rather than the ten-frame ramp of SmokeAlpha.
  DrawPuff(e, I32(e + kSprite), 1, Effect_Fade(I32(e + kFrames), I32(e + kLifetime)));
  return 1;
}

std::int32_t SmokeSpark_Draw(GuestAddr e) {
  // The spark passes its own blend and colour offsets, as well as its lifetime offset for the
  // fade.
  DrawPuff(e, SpriteNamed(kSmokeSparkSpriteName), 0, Effect_Fade(I32(e + kFrames), I32(e + kSparkLifetime)),
           kSparkBlend, kSparkColour);
  return 1;
}

namespace {
// These entries tie each guest address to its host function and name.
const GuestRegistrar kRegistrations{{
    {0x23fb10, GuestFn(&SmokeEmitter_Update), "SmokeEmitter_Update"},
    {0x23fb00, GuestFn(&SmokeEmitter_Draw), "SmokeEmitter_Draw"},
    {0x241a90, GuestFn(&Smoke_Update), "Smoke_Update"},
    {0x241670, GuestFn(&Steam_Update), "Steam_Update"},
    {0x2414a0, GuestFn(&HeavySmoke_Update), "HeavySmoke_Update"},
    {0x241290, GuestFn(&Puff_UpdateOrder), "Puff_UpdateOrder"},
    {0x241d80, GuestFn(&Burst_Update), "Burst_Update"},
    {0x2418a0, GuestFn(&Smoke_Draw), "Smoke_Draw"},
    {0x2410c0, GuestFn(&Puff_DrawOrder), "Puff_DrawOrder"},
    {0x241e10, GuestFn(&Burst_Draw), "Burst_Draw"},
    {0x23f820, GuestFn(&SmokeSpark_Update), "SmokeSpark_Update"},
    {0x23f6a0, GuestFn(&SmokeSpark_Draw), "SmokeSpark_Draw"},
}};
}  // namespace
