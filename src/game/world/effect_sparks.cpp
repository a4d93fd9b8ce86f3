/*
 * Implements the start, update and draw class functions of seven guest combat effects and
 * registers them at their guest addresses. Start writes position, velocity, lifetime and
 * effect-specific fields into the guest object and, for several effects, adds a point light.
 * Update advances the effect and returns Effect_CountDown's result or, for the glint, its own end
 * flag. Draw projects the effect and emits a sprite, fan, line, billboard or quads, usually with
 * alpha from Effect_Fade. Impacts throw sparks and flashes throw streaks by allocating new effects
 * and appending them to the manager in kManagerWord, freeing any object the append refuses.
 */
#include "game/world/effect_sparks.h"

#include <algorithm>
#include <cmath>

#include "game/ui/sprite_group.h"
#include "game/world/bones.h"
#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effect_words.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"

using namespace effects;
using namespace effect_words;

namespace {

// Adds a point light of colour (r, g, b) at `at` for `frames` frames; the flags are passed
// straight to Lights_Add.
void Light(const float at[4], float r, float g, float b, std::int32_t flags, std::int32_t frames) {
  const float colour[4] = {r, g, b, 0.0f};
  Lights_Add(at, colour, flags, frames);
}


// Spark fields.
constexpr std::uint32_t kAt = 0x10, kVelocity = 0x20, kLifetime = 0x30, kSparkType = 0x34;
// Spark types: fast sparks slow by a factor of 0.8 per update, while falling sparks gain gravity
// and bounce off the ground.
constexpr std::int32_t kSparkFast = 0, kSparkFalling = 1;
// Impact: the sparks' direction and the sub-type.
constexpr std::uint32_t kImpactSub = 0x30;
// Ring and flash fields.
constexpr std::uint32_t kRingClass = 0x20;
constexpr std::uint32_t kFlashFade = 0x20, kFlashSize = 0x24, kFlashColour = 0x28;
constexpr std::uint32_t kStreakColour = 0x34;
// Glare: lifetime and position.
constexpr std::uint32_t kGlareLifetime = 0xc, kGlareAt = 0x20;
// Glint: orientation, scale, status.
constexpr std::uint32_t kGlintRows = 0x10, kGlintScale = 0x50, kGlintStatus = 0x54, kGlintSpare = 0x58;
constexpr std::int32_t kGlintBone = 21;
constexpr std::uint64_t kGlintSprite = 0x20207572696b696dull;  // "mikiru  "

// Velocity is the direction jittered by a random unit vector scaled by 0.1. Falling sparks live 15
// to 30 frames and fast ones 7 to 10. Any other type leaves the object's lifetime and frame words
// as they were.
void StartSpark(GuestAddr e, const float at[4], const float direction[4], std::int32_t type) {
  float r[4];
  Effect_RandomUnit(r);
  float v[4];
  for (int i = 0; i < 4; ++i) v[i] = direction[i] + 0.1f * r[i];
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, v);
  WI32(e + kSparkType, type);
  std::int32_t frames = -1;
  if (type == kSparkFalling) frames = (Host_Rand() & 15) + 15;
  if (type == kSparkFast) frames = (Host_Rand() & 3) + 7;
  if (frames >= 0) {
    WI32(e + kLifetime, frames);
    WI32(e + kFrames, frames);
  }
}

// One spark appended to the manager; skipped when the heap has no room.
void ThrowSpark(GuestAddr impact, std::int32_t type) {
  // A spark is dropped without notice when there is no manager or Effect_New fails.
  const GuestAddr manager = U32(kManagerWord);
  if (manager == 0) return;
  const GuestAddr e = Effect_New(64, 1, kSparkVtable);
  if (e == 0) return;
  float at[4], d[4];
  ReadVec(impact + kAt, at);
  ReadVec(impact + kVelocity, d);
  StartSpark(e, at, d, type);
  // When the append refuses the spark, the spark is freed because no list holds it.
  if (Effects_Append(manager, e) == 0) Guest_Free(Guest_Ptr(e));
}

void ThrowSparks(GuestAddr impact, std::int32_t type, int n) {
  for (int i = 0; i < n; ++i) ThrowSpark(impact, type);
}

}  // namespace

std::int32_t Spark_Start(GuestAddr spark, GuestAddr setup) {
  float at[4], d[4];
  ReadVec(setup, at);
  ReadVec(setup + 16, d);
  StartSpark(spark, at, d, I32(setup + 32));
  return 1;
}

std::int32_t Spark_Update(GuestAddr e) {
  float at[4], v[4];
  ReadMoved(e + kAt, e + kVelocity, at, v);
  WriteVec(e + kAt, at);
  const std::int32_t type = I32(e + kSparkType);
  if (type == kSparkFalling) {
    // Gravity applied to falling sparks on each update.
    v[1] -= 0.03266667f;
    if (const GuestAddr grid = U32(kGridWord)) {
      const GuestAddr attr = MapGrid_AttrAt(grid, e + kAt);
      // Bounce: when the ground height of the grid cell under the spark is above its new y, the
      // vertical velocity reverses at half speed, so -0.2 becomes 0.1. The height word is read
      // only when it lies inside guest memory.
      if (attr != 0 && Guest_InRange(MapAttrRecord{attr}.height().addr(), 4) && MapAttrRecord{attr}.height() > at[1])
        v[1] *= -0.5f;
    }
  } else if (type == kSparkFast) {
    for (float& c : v) c *= 0.8f;
  }
  WriteVec(e + kVelocity, v);
  return Effect_CountDown(e);
}

std::int32_t Spark_Draw(GuestAddr e) {
  Effects_SetBlend(kBlendNormal);
  float at[4];
  ReadVec(e + kAt, at);
  EffectPoint p;
  // An off-screen spark draws nothing but stays alive.
  if (!Effect_Project(at, p)) return 1;
  const std::uint32_t alpha = Effect_Fade(I32(e + kFrames), I32(e + kLifetime));
  const GuestAddr name = U32(kSparkSpriteWord);
  // A zero sprite-name word yields EffectSprite_Index(0), and a negative index skips the draw.
  const std::int32_t index = EffectSprite_Index(name != 0 ? EffectSprite_Find(name, nullptr) : 0);
  if (index < 0) return 1;
  // Depth is the projected z shifted right by 4. The colour is 0x808090 with the fade as alpha in
  // the top byte.
  Sprite_DrawCellAt(U32(kSpriteSetWord), index, 1, p.x, p.y, static_cast<std::uint32_t>(p.z) >> 4, -1, -1,
                    0x808090u | alpha << 24);
  return 1;
}

std::int32_t Impact_Start(GuestAddr e, GuestAddr setup) {
  float at[4], d[4];
  ReadVec(setup, at);
  ReadVec(setup + 16, d);
  WriteVec(e + kAt, at);
  WriteVec(e + kVelocity, d);
  const std::int32_t sub = I32(setup + 32);
  WI32(e + kImpactSub, sub);
  // Sub-types 2 and 3 last 5 frames, sub-type 1 lasts 4 and every other value 3. The white light
  // lasts the same number of frames.
  const std::int32_t frames = sub == 2 || sub == 3 ? 5 : sub == 1 ? 4 : 3;
  WI32(e + kFrames, frames);
  Light(at, 1.0f, 1.0f, 1.0f, 9, frames);
  // Runs one update immediately, so the first sparks are thrown in the start frame; that update
  // also calls Effect_CountDown once.
  Impact_Update(e);
  return 1;
}

std::int32_t Impact_Update(GuestAddr e) {
  const std::int32_t sub = I32(e + kImpactSub);
  // Each update throws 18 sparks for sub-types 2 and 3, 13 for sub-type 1, 8 for sub-type 0 and
  // none for any other value.
  if (sub == 2 || sub == 3) {
    ThrowSparks(e, kSparkFalling, 4);
    ThrowSparks(e, kSparkFast, 1);
    ThrowSparks(e, kSparkFalling, 4);
    ThrowSparks(e, kSparkFast, 1);
    ThrowSparks(e, kSparkFast, 8);
  } else if (sub == 1) {
    ThrowSparks(e, kSparkFalling, 4);
    ThrowSparks(e, kSparkFast, 1);
    ThrowSparks(e, kSparkFast, 8);
  } else if (sub == 0) {
    ThrowSparks(e, kSparkFast, 8);
  }
  return Effect_CountDown(e);
}

std::int32_t Impact_Draw(GuestAddr) { return 1; }

std::int32_t Ring_Start(GuestAddr e, GuestAddr position, std::int32_t a) {
  WI32(e + kFrames, 6);
  float at[4];
  ReadVec(position, at);
  WriteVec(e + kAt, at);
  // A negative class stores size class 0 and adds no light. Classes 0 to 2 add a yellow light for
  // 6, 8 or 10 frames. Classes 3 and above draw as class 2 without a light.
  if (a < 0) {
    WI32(e + kRingClass, 0);
  } else {
    WI32(e + kRingClass, std::min(a, 2));
    if (a < 3) Light(at, 1.0f, 1.0f, 0.0f, 9, 2 * a + 6);
  }
  return 1;
}

std::int32_t Ring_Update(GuestAddr e) { return Effect_CountDown(e); }

std::int32_t Ring_Draw(GuestAddr e) {
  static constexpr float kGrowth[3] = {7, 8, 10};
  static constexpr std::uint8_t kCorners[10] = {3, 2, 0, 1, 0, 2, 0, 1, 0, 2};
  const std::int32_t frames = I32(e + kFrames);
  const std::int32_t size = std::clamp(I32(e + kRingClass), 0, 2);
  // Scale grows linearly over the six frames: at frames = 6 it is 8 × 0.04 = 0.32, and at frames =
  // 0 for class 2 it is (10 + 8) × 0.04 = 0.72.
  const float b = (static_cast<float>(6 - frames) / 6.0f * kGrowth[size] + 8.0f) * 0.04f;
  float rows[4][4], at[4];
  Effect_ReadRows(kInverseRotation, rows);
  ReadVec(e + kAt, at);
  EffectPoint points[10];
  bool any = false;
  for (std::uint32_t i = 0; i < 10; ++i) {
    float c[4], p[4];
    ReadVec(kRingPoints + 16 * i, c);
    for (float& k : c) k *= b;
    // Each ring point is scaled, turned by the inverse view rotation and offset to the ring's
    // position.
    Effect_Place(c, rows, at, p);
    // The fan is drawn if any one of the ten points projects, and every point is given the same
    // constant depth.
    any = Effect_Project(p, points[i]) || any;
    points[i].z = 0xfff0000;
  }
  if (!any) return 1;
  Effects_SetBlend(kBlendAdditive);
  std::uint64_t tex0 = 0;
  const GuestAddr sprite = EffectSprite_Find(kRingSpriteName, &tex0);
  Effect_DrawFan(tex0, sprite, points, kCorners, 0x808080u | Effect_Fade(frames, 6) << 24);
  return 1;
}

std::int32_t Streak_Start(GuestAddr e, GuestAddr position, std::uint32_t colour) {
  Guest_WriteU32(e + kStreakColour, colour);
  float at[4], r[4];
  ReadVec(position, at);
  WriteVec(e + kAt, at);
  Effect_RandomUnit(r);
  // Streaks fly out in a random direction at speed 0.45, with w set to zero.
  for (float& c : r) c *= 0.45f;
  r[3] = 0.0f;
  WriteVec(e + kVelocity, r);
  // Lifetime is 3 to 6 frames.
  const std::int32_t frames = (Host_Rand() & 3) + 3;
  WI32(e + kLifetime, frames);
  WI32(e + kFrames, frames);
  return 1;
}

std::int32_t Streak_Update(GuestAddr e) {
  float at[4], v[4];
  ReadMoved(e + kAt, e + kVelocity, at, v);
  WriteVec(e + kAt, at);
  return Effect_CountDown(e);
}

std::int32_t Streak_Draw(GuestAddr e) {
  float a[4], v[4], b[4];
  ReadVec(e + kAt, a);
  ReadVec(e + kVelocity, v);
  // The line runs from the position to two velocity steps ahead; at x = 1 with vx = 0.45, the far
  // end is at x = 1.9.
  for (int i = 0; i < 4; ++i) b[i] = a[i] + 2.0f * v[i];
  EffectPoint pa, pb;
  const bool on_a = Effect_Project(a, pa), on_b = Effect_Project(b, pb);
  // The streak is drawn when at least one end projects.
  if (!on_a && !on_b) return 1;
  Effects_SetBlend(kBlendNormal);
  // The far depth at both ends (the line shifts it right by 4).
  pa.z = pb.z = static_cast<std::int32_t>(kFarDepth << 4);
  const EffectPoint ends[2] = {pa, pb};
  Effect_DrawLine(kStreakPrim, ends,
                  (Guest_ReadU32(e + kStreakColour) & 0xffffffu) | Effect_Fade(I32(e + kFrames), I32(e + kLifetime)) << 24);
  return 1;
}

std::int32_t Flash_Start(GuestAddr e, GuestAddr position, std::uint32_t c) {
  float at[4];
  ReadVec(position, at);
  WriteVec(e + kAt, at);
  // A colour of 0 means grey 0x808080, used for both the billboard and its streaks.
  const std::uint32_t colour = c != 0 ? c & 0xffffffu : 0x808080u;
  Guest_WriteU32(e + kFlashColour, colour);
  WI32(e + kFlashFade, 4);
  WF32(e + kFlashSize, 0.4f);
  WI32(e + kFrames, 7);
  // Light channels are read from the low byte up: the r argument takes bits 0–7, g bits 8–15 and b
  // bits 16–23, each scaled to the range 0 to 1.
  const auto channel = [c](int shift) { return static_cast<float>((c >> shift) & 0xffu) / 255.0f; };
  if (c != 0)
    Light(at, channel(0), channel(8), channel(16), 9, 7);
  else
    Light(at, 128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 9, 7);
  const GuestAddr manager = U32(kManagerWord);
  // Ten streaks share the flash's colour. A failed allocation is skipped rather than retried, and
  // no streaks are made without a manager.
  for (int i = 0; i < 10 && manager != 0; ++i) {
    const GuestAddr s = Effect_New(64, 18, kStreakVtable);
    if (s == 0) continue;
    Streak_Start(s, e + kAt, colour);
    if (Effects_Append(manager, s) == 0) Guest_Free(Guest_Ptr(s));
  }
  return 1;
}

std::int32_t Flash_Update(GuestAddr e) {
  // During the last kFlashFade frames the size shrinks by 2% per update.
  if (I32(e + kFrames) < I32(e + kFlashFade)) WF32(e + kFlashSize, F32(e + kFlashSize) * 0.98f);
  return Effect_CountDown(e);
}

std::int32_t Flash_Draw(GuestAddr e) {
  const float size = F32(e + kFlashSize);
  float corners[4][4], rows[4][4], at[4];
  for (std::uint32_t i = 0; i < 4; ++i) {
    ReadVec(kFlashCorners + 16 * i, corners[i]);
    for (float& k : corners[i]) k *= size;
  }
  Effect_ReadRows(kInverseRotation, rows);
  ReadVec(e + kAt, at);
  const std::int32_t frames = I32(e + kFrames), fade = I32(e + kFlashFade);
  // Alpha stays at the full 0x80 until the fade window begins, then follows Effect_Fade over those
  // frames.
  const std::uint32_t alpha = frames < fade ? Effect_Fade(frames, fade) : 0x80u;
  Effects_SetBlend(kBlendAdditive);
  Effect_DrawBillboard(U32(kFlashSpriteWord), corners, rows, at,
                       (Guest_ReadU32(e + kFlashColour) & 0xffffffu) | alpha << 24, true);
  return 1;
}

std::int32_t Glare_Start(GuestAddr e, GuestAddr position) {
  WI32(e + kGlareLifetime, 7);
  WI32(e + kFrames, 7);
  float at[4];
  ReadVec(position, at);
  WriteVec(e + kGlareAt, at);
  return 1;
}

std::int32_t Glare_Update(GuestAddr e) { return Effect_CountDown(e); }

std::int32_t Glare_Draw(GuestAddr e) {
  float rows[4][4], at[4];
  Effect_ReadRows(kInverseRotation, rows);
  ReadVec(e + kGlareAt, at);
  at[3] = 0.0f;
  EffectVertex v[8];
  int failed = 0;
  const std::int32_t width = I32(kGuestPictureWidth), height = I32(kGuestPictureHeight);
  const std::int32_t left = hal::gs::Gs_ScreenX(0, 0), top = hal::gs::Gs_ScreenY(0, 0);
  for (std::uint32_t i = 0; i < 8; ++i) {
    float c[4], p[4];
    ReadVec(kGlarePoints + 16 * i, c);
    // The glare's eight points are halved and placed around its position with w = 0, then given w
    // = 1 for projection.
    for (int k = 0; k < 3; ++k) c[k] *= 0.5f;
    c[3] = 0.0f;
    Effect_Place(c, rows, at, p);
    p[3] = 1.0f;
    if (!Effect_Project(p, v[i].at)) ++failed;
    v[i].at.z = kFarDepth;
    // The u and v values come from the projected screen position plus 8 times the picture's width
    // or height, minus the screen origin.
    v[i].u = static_cast<std::uint32_t>(v[i].at.x + 8 * width - left);
    v[i].v = static_cast<std::uint32_t>(v[i].at.y + 8 * height - top);
    v[i].q = 1.0f;
    v[i].colour = 0x80000000u;
  }
  // The draw is skipped when six or more of the eight points fail to project.
  if (failed >= 6) return 1;
  const std::int32_t lifetime = I32(e + kGlareLifetime);
  // The angle falls from 180 to 0 over the glare's life, so the brightness sin(angle) × 30 + 65
  // goes from 65 up to 95 and back down. At frames 3 of 7 the angle is 77, giving about 94.
  const std::int32_t angle = lifetime != 0 ? I32(e + kFrames) * 180 / lifetime : 0;
  const std::uint32_t g =
      static_cast<std::uint32_t>(static_cast<std::int32_t>(
          std::sin(static_cast<float>(angle) * 3.1415927f / 180.0f) * 30.0f + 65.0f)) &
      0xffu;
  // Only the fan's first vertex gets this brightness; the other vertices keep colour 0x80000000.
  v[0].colour = 0x80000000u | g << 16 | g << 8 | g;
  Effects_SetBlend(kBlendAdditive);
  const std::uint64_t tex0 =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(width) >> 6) << 14 | 0x268100000ull;
  Effect_DrawVertices(tex0, kPrimFan, v, 8);
  return 1;
}

std::int32_t Glint_Start(GuestAddr e, GuestAddr status) {
  // Writes an identity matrix: elements 0, 5, 10 and 15 are 1.
  for (std::uint32_t i = 0; i < 16; ++i) WF32(e + kGlintRows + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  WI32(e + kFrames, 30);
  WF32(e + kGlintScale, 0.01f);
  Guest_WriteU32(e + kGlintStatus, status);
  WI32(e + kGlintSpare, 0);
  return 1;
}

std::int32_t Glint_Update(GuestAddr e) {
  // Turns the x and y components of every row by 0.3 radians on each update, which spins the glint
  // about z.
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  for (std::uint32_t r = 0; r < 4; ++r) {
    const GuestAddr row = e + kGlintRows + 16 * r;
    const float x = F32(row), y = F32(row + 4);
    WF32(row, x * c - y * s);
    WF32(row + 4, x * s + y * c);
  }
  const std::int32_t counter = I32(e + kFrames);
  WI32(e + kFrames, counter - 1);
  float scale = F32(e + kGlintScale);
  // While the counter is above 15, the scale grows by 0.04 per update until it is no longer below
  // 0.3, ending at 0.01 + 8 × 0.04 = 0.33. After that it shrinks by 0.04 per update, and the glint
  // ends on the first update that finds the scale at or below zero.
  if (counter > 15) {
    if (scale < 0.3f) WF32(e + kGlintScale, scale + 0.04f);
    return 1;
  }
  if (scale <= 0.0f) return 0;
  scale -= 0.04f;
  WF32(e + kGlintScale, scale);
  return 1;
}

std::int32_t Glint_Draw(GuestAddr e) {
  float anchor[4] = {0, 0, 0, 1};
  const GuestAddr status = U32(e + kGlintStatus);
  if (status != 0) {
    // The bone is read only inside guest memory and below the set's count.
    const GuestAddr position = Bones_Position(Bones_OfStatus(status), kGlintBone);
    // When the bone's position is missing, the glint draws nothing this frame.
    if (position == 0) return 1;
    float z[4], t[4];
    ReadVec(position - 16, z);
    ReadVec(position, t);
    // The anchor is the bone's position moved 5% along the row stored 16 bytes before it.
    for (int k = 0; k < 4; ++k) anchor[k] = z[k] * 0.05f + t[k];
  }
  const float scale = F32(e + kGlintScale);
  // The light is 3.3 times the current scale in each channel and lasts a single frame, so it
  // follows the glint's size.
  Light(anchor, 3.3f * scale, 3.3f * scale, 3.3f * scale, 1, 1);
  Effects_SetBlend(kBlendAdditive);
  float view[4][4], orientation[4][4];
  Effect_ReadRows(kInverseRotation, view);
  Effect_ReadRows(e + kGlintRows, orientation);
  static constexpr float kCorners[4][2] = {{1, -0.25f}, {1, 0.25f}, {-1, -0.25f}, {-1, 0.25f}};
  for (int quad = 0; quad < 2; ++quad) {
    // A quarter turn about z for the first quad, a half turn for the second.
    float turned[4][4];
    for (int r = 0; r < 4; ++r) {
      const float x = orientation[r][0], y = orientation[r][1];
      turned[r][0] = quad == 0 ? -y : -x;
      turned[r][1] = quad == 0 ? x : -y;
      turned[r][2] = orientation[r][2];
      turned[r][3] = orientation[r][3];
    }
    EffectQuad q;
    q.flags = 1;
    q.colour = 0x80808080u;
    static constexpr float kZero[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const float c[4] = {kCorners[i][0] * scale, kCorners[i][1] * scale, 0.0f, 1.0f};
      float local[4], p[4];
      Effect_Place(c, turned, kZero, local);
      local[3] = 0.0f;
      Effect_Place(local, view, anchor, p);
      // If any corner fails to project, this quad and any quad after it are abandoned.
      if (!Effect_Project(p, q.points[i])) return 1;
    }
    EffectSprite_DrawQuad(U32(kSpriteSetWord), EffectSprite_Index(EffectSprite_FindName(kGlintSprite, nullptr)), q);
  }
  return 1;
}

namespace {
// Binds each function to its guest address; three entries use named constants that the spawners
// also call.
const GuestRegistrar kRegistrations{{
    {0x239c10, GuestFn(&Spark_Start), "Spark_Start"},
    {0x239b20, GuestFn(&Spark_Update), "Spark_Update"},
    {0x239a40, GuestFn(&Spark_Draw), "Spark_Draw"},
    {0x239860, GuestFn(&Impact_Start), "Impact_Start"},
    {kImpactUpdate, GuestFn(&Impact_Update), "Impact_Update"},
    {0x239490, GuestFn(&Impact_Draw), "Impact_Draw"},
    {0x2bb7f0, GuestFn(&Ring_Start), "Ring_Start"},
    {0x2bb7c0, GuestFn(&Ring_Update), "Ring_Update"},
    {0x2bb7a0, GuestFn(&Ring_Draw), "Ring_Draw"},
    {kStreakStart, GuestFn(&Streak_Start), "Streak_Start"},
    {0x268a50, GuestFn(&Streak_Update), "Streak_Update"},
    {0x2688f0, GuestFn(&Streak_Draw), "Streak_Draw"},
    {kFlashStart, GuestFn(&Flash_Start), "Flash_Start"},
    {0x268d50, GuestFn(&Flash_Update), "Flash_Update"},
    {0x268bc0, GuestFn(&Flash_Draw), "Flash_Draw"},
    {0x22f850, GuestFn(&Glare_Start), "Glare_Start"},
    {0x22f820, GuestFn(&Glare_Update), "Glare_Update"},
    {0x22f330, GuestFn(&Glare_Draw), "Glare_Draw"},
    {0x187450, GuestFn(&Glint_Start), "Glint_Start"},
    {0x187380, GuestFn(&Glint_Update), "Glint_Update"},
    {0x186fe0, GuestFn(&Glint_Draw), "Glint_Draw"},
}};
}  // namespace
