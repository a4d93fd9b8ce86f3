#include "game/world/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "support/capture.h"
#include "support/effect_image.h"
#include "support/effect_scene.h"

namespace {

using qmr::test::ParticleRecordSpec;
using qmr::test::PutVector;

constexpr GuestAddr kSource = 0x3e0200;  // {position, direction}
constexpr std::uint32_t kParticleUpdate = 0x1719f0;

class Particles : public qmr::test::EffectSceneTest {
 protected:
  // The manager over a particle table; the particle and emitter vtables of
  // the image point at the registered functions.
  void Open(const std::vector<ParticleRecordSpec>& records) {
    Init({{10, qmr::test::ParticleTable(records)}});
    const std::uint32_t draws[] = {0x171710, 0x170d90, 0x1710f0, 0x1714d0};
    const std::uint8_t shapes[] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i)
      qmr::test::PutEffectVtable(effects::Effects_ParticleVtable(shapes[i]), 0x171ef0, 0x171ac0, kParticleUpdate,
                                 draws[i]);
    qmr::test::PutEffectVtable(effects::kEmitterVtable, 0x17c800, 0x17c780, 0x17c660, 0x17c650);
  }
  GuestAddr Record(std::uint32_t i) const {
    return Guest_ReadU32(table_ + effects::kTableRecords) + effects::kParticleRecordSize * i;
  }
  // A particle of record i started from kSource.
  GuestAddr Start(std::uint32_t i) {
    const GuestAddr p = Guest_Addr(Guest_Alloc(effects::kParticleBytes));
    Guest_WriteI32(p, 25);
    Particle_Start(p, kSource, Record(i));
    return p;
  }
  static std::vector<float> Vec(GuestAddr a) {
    return {Guest_ReadF32(a), Guest_ReadF32(a + 4), Guest_ReadF32(a + 8), Guest_ReadF32(a + 12)};
  }
  static float Length3(GuestAddr a) {
    const std::vector<float> v = Vec(a);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  }
};

TEST_F(Particles, StartFollowsTheRecord) {
  Open({{.weight = 1.0f, .speed = 0.5f, .size = 0.3f, .lifetime = 12},
        {.weight = 0.0f, .speed = 0.25f, .spread = 2.0f, .lifetime = 7}});
  PutVector(kSource, 1, 2, 3, 1);
  PutVector(kSource + 16, 0, 0, 4, 1);

  // Weight 1: along the given direction at the record's speed.
  const GuestAddr along = Start(0);
  EXPECT_EQ(Vec(along + effects::kParticleVelocity), (std::vector<float>{0, 0, 0.5f, 1}));
  EXPECT_EQ(Vec(along + effects::kParticlePosition), (std::vector<float>{1, 2, 3, 0}));
  EXPECT_EQ(Guest_ReadF32(along + effects::kParticleScale), 0.3f);
  EXPECT_EQ(Guest_ReadI32(along + 4), 12);
  EXPECT_EQ(Guest_ReadI32(along + effects::kParticleLifetime), 12);
  EXPECT_EQ(Vec(along + effects::kParticleOrientation + 16), (std::vector<float>{0, 1, 0, 0}));

  // Weight 0: random directions, still at the speed; the start is spread
  // over a sphere of the record's radius.
  for (int i = 0; i < 20; ++i) {
    const GuestAddr p = Start(1);
    EXPECT_NEAR(Length3(p + effects::kParticleVelocity), 0.25f, 1e-5f);
    const std::vector<float> at = Vec(p + effects::kParticlePosition);
    EXPECT_NEAR(std::hypot(at[0] - 1, at[1] - 2, at[2] - 3), 2.0f, 1e-5f);
  }

  // No record: 0, and the particle ends at its first update.
  const GuestAddr none = Guest_Addr(Guest_Alloc(effects::kParticleBytes));
  EXPECT_EQ(Particle_Start(none, kSource, 0), 0);
  EXPECT_EQ(Particle_Update(none), 0);
}

TEST_F(Particles, UpdateMovesDragsSpinsAndGrows) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  Open({{.spin = {0, kQuarter, kQuarter}, .growth = 2.0f, .drag = 0.5f, .weight = 1.0f, .speed = 1.0f,
         .size = 0.25f, .gravity = 0.1f, .lifetime = 2}});
  PutVector(kSource, 0, 0, 0, 0);
  PutVector(kSource + 16, 0, 1, 0, 0);
  const GuestAddr p = Start(0);
  ASSERT_EQ(Particle_Update(p), 1);
  EXPECT_EQ(Vec(p + effects::kParticlePosition), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(Vec(p + effects::kParticleVelocity), (std::vector<float>{0, 0.45f, 0, 0}));
  EXPECT_EQ(Guest_ReadF32(p + effects::kParticleScale), 0.5f);
  // About z first, then y: row 0 goes to y, row 1 to z.
  const std::vector<float> rows[2] = {Vec(p + effects::kParticleOrientation),
                                      Vec(p + effects::kParticleOrientation + 16)};
  const float want[2][3] = {{0, 1, 0}, {0, 0, 1}};
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows[r][k], want[r][k], 1e-6f) << r << k;
  EXPECT_EQ(Particle_Update(p), 1);
  EXPECT_EQ(Guest_ReadI32(p + 4), 0);
  EXPECT_EQ(Particle_Update(p), 0);
}

TEST_F(Particles, ColourFollowsTheEnvelopeAndSetsTheBlend) {
  // Alpha 0x80: half of it is 64; the channels are halved too.
  struct Case {
    std::uint8_t mode;
    std::int32_t lifetime, frames;
    std::uint32_t colour;
    std::int32_t blend;
  } cases[] = {
      {0x00, 10, 3, 0x40201008, 0},  // constant
      {0x11, 10, 10, 0x40201008, 1},  // fade out: from half alpha
      {0x11, 10, 5, 0x20201008, 1},
      {0x11, 10, 0, 0x00201008, 1},   // to nothing
      {0x22, 10, 10, 0x40201008, 2},  // fade in: from 128 - alpha / 2
      {0x22, 10, 0, 0x80201008, 2},   // to full
      {0x30, 10, 2, 0x19201008, 0},   // in, then out
      {0x30, 10, 5, 0x40201008, 0},
      {0x30, 10, 8, 0x5a201008, 0},
      {0x30, 1, 1, 0x40201008, 0},    // half of 1 is 0: the dividend itself
      {0x10, 0, 3, 0xc0201008, 0},    // no lifetime: the dividend, 8 bits
  };
  Open({{.colour = 0x80402010}});
  const GuestAddr p = Start(0);
  for (const Case& c : cases) {
    Guest_WriteU8(Record(0) + effects::kRecordMode, c.mode);
    Guest_WriteI32(p + effects::kParticleLifetime, c.lifetime);
    Guest_WriteI32(p + 4, c.frames);
    EXPECT_EQ(Particle_Colour(p), c.colour) << std::hex << int{c.mode} << " " << std::dec << c.frames;
    EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), c.blend);
  }
  Guest_WriteU8(Record(0) + effects::kRecordMode, 0x03);
  Particle_Colour(p);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), 3);  // kept as is on the device
}

TEST_F(Particles, ShapesDrawWhileTheirCornersProject) {
  Open({{.sprite = "glow", .size = 1.0f, .colour = 0x80808080, .lifetime = 4}});
  SetUpView();
  LoadSprites({{0, 0, 16, 16, 0, 0, "dot"}, {4, 2, 8, 4, 3, 1, "glow"}});
  PutVector(kSource, 0, 0, 5, 1);
  PutVector(kSource + 16, 0, 0, 1, 0);
  const GuestAddr p = Start(0);
  const auto on = [](std::uint32_t k) { return std::vector<float>{0.1f * static_cast<float>(k), 0, 0, 1}; };
  const std::vector<float> behind = {0, 0, -10, 1};

  // The ring: up to five corners may fail.
  for (std::uint32_t off : {0u, 5u, 6u, 10u}) {
    std::vector<std::vector<float>> corners;
    for (std::uint32_t k = 0; k < 10; ++k) corners.push_back(k < off ? behind : on(k));
    qmr::test::PutVectors(effects::kRingCorners, corners);
    for (std::uint32_t k = 0; k < 10; ++k) {
      Guest_WriteI32(effects::kRingCornerU + 4 * k, static_cast<std::int32_t>(k & 1));
      Guest_WriteI32(effects::kRingCornerV + 4 * k, k == 3 ? 7 : 0);
    }
    const std::size_t before = Prims();
    Particle_DrawRing(p);
    EXPECT_EQ(Prims() - before, off <= 5 ? 1u : 0u) << off;
  }
  const GuestAddr packet = EffectDraw_Packet();
  EXPECT_EQ(Guest_ReadU64(packet + 8), effects::kPrimFan);
  EXPECT_EQ(Guest_ReadU16(packet + 16 + 24 * 1), (4 + 8 - 1) * 16 + 8);  // corner 1: far U
  EXPECT_EQ(Guest_ReadU16(packet + 16 + 24 * 3 + 2), (2 + 4 - 1) * 16 + 8);  // corner 3: far V
  EXPECT_EQ(Guest_ReadU32(packet + 16 + 8), 0x40404040u);

  // The square and the triangle: every corner must project.
  qmr::test::PutVectors(effects::kSquareCorners, {on(0), on(1), on(2), on(3)});
  qmr::test::PutVectors(effects::kTriangleCorners, {on(0), on(1), on(2)});
  std::size_t before = Prims();
  Particle_DrawSquare(p);
  Particle_DrawTriangle(p);
  EXPECT_EQ(Prims() - before, 2u);
  EXPECT_EQ(Guest_ReadU16(packet + 16 + 24 * 2), (4 + 8 - 1) * 16 + 8);  // the triangle's third: (ub, vb)
  EXPECT_EQ(Guest_ReadU16(packet + 16 + 24 * 1 + 2), 2 * 16 + 8);
  qmr::test::PutVectors(effects::kSquareCorners + 48, {behind});
  qmr::test::PutVectors(effects::kTriangleCorners + 32, {behind});
  before = Prims();
  Particle_DrawSquare(p);
  Particle_DrawTriangle(p);
  EXPECT_EQ(Prims() - before, 0u);

  // The streak: a line from the position along twice the velocity, one
  // colour at both ends; nothing when an end is behind the eye.
  before = Prims();
  Particle_DrawStreak(p);
  EXPECT_EQ(Prims() - before, 1u);
  EXPECT_EQ(Guest_ReadU64(packet), effects::kPrimLine);
  EXPECT_EQ(Guest_ReadU32(packet + 8), 0x40404040u);
  EXPECT_EQ(Guest_ReadU32(packet + 24), 0x40404040u);
  PutVector(p + effects::kParticleVelocity, 0, 0, -10, 0);
  Particle_DrawStreak(p);
  EXPECT_EQ(Prims() - before, 1u);

  // Without a record nothing is drawn.
  Guest_WriteU32(p + effects::kParticleRecord, 0);
  for (auto draw : {&Particle_DrawSquare, &Particle_DrawTriangle, &Particle_DrawRing, &Particle_DrawStreak})
    EXPECT_EQ(draw(p), 1);
  EXPECT_EQ(Prims() - before, 1u);
}

TEST_F(Particles, EmittersStartTheirParticlesInTheSameWalk) {
  Open({{.weight = 1.0f, .speed = 0.1f, .lifetime = 50}});
  const GuestAddr block = Guest_Addr(Guest_Alloc(16));
  const GuestAddr at = Guest_Addr(Guest_Alloc(32));
  PutVector(at, 1, 2, 3, 1);
  PutVector(at + 16, 1, 0, 0, 0);
  Guest_WriteU32(block, at);
  Guest_WriteU32(block + 4, at + 16);
  Guest_WriteU16(block + 10, 5);  // frames
  Guest_WriteU16(block + 12, 3);  // per update
  const GuestAddr emitter = Effects_AddWorldEffect(manager_, 26, block, 0);
  ASSERT_NE(emitter, 0u);
  EXPECT_EQ(Vec(emitter + effects::kEmitterPosition), (std::vector<float>{1, 2, 3, 1}));
  EXPECT_EQ(Guest_ReadI32(emitter + 4), 5);
  for (int frame = 1; frame <= 6; ++frame) {
    if (frame == 3) PutVector(at, 7, 8, 9, 1);  // followed anew
    Effects_Update(manager_, 0);
    const std::vector<GuestAddr> live = Live();
    const bool emitting = frame < 5;
    ASSERT_EQ(live.size(), std::min(frame, 5) * 3u + (emitting ? 1u : 0u)) << frame;
    EXPECT_EQ(live.front() == emitter, emitting) << frame;
    if (frame <= 5) {
      // The newest three were updated once, in the walk that made them.
      const GuestAddr newest = live.back();
      EXPECT_EQ(Guest_ReadI32(newest + 4), 49) << frame;
      EXPECT_FLOAT_EQ(Guest_ReadF32(newest + effects::kParticlePosition), frame < 3 ? 1.1f : 7.1f) << frame;
    }
  }
}

TEST_F(Particles, EmitterFlagsAndMissingSources) {
  Open({{.weight = 1.0f, .lifetime = 50}});
  PutVector(effects::kBurstDirection, 0, 1, 0, 0);
  const float p[4] = {4, 5, 6, 1};
  // A particle burst (index 2): five frames of one, from the copies it took.
  Effects_AddParticleBurst(2, p);
  const GuestAddr burst = Live().front();
  Guest_WriteU8(burst + effects::kEmitterFlags, 3);  // and never ends by itself
  for (int i = 0; i < 8; ++i) Effects_Update(manager_, 0);
  EXPECT_EQ(Live().size(), 9u);
  EXPECT_EQ(Vec(Live().back() + effects::kParticlePosition), (std::vector<float>{4, 5, 6, 0}));

  // Followed addresses outside guest memory, or a record past the table,
  // emit nothing; the emitter still counts its frames.
  Effects_Clear(manager_);
  const GuestAddr block = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU16(block + 10, 2);
  Guest_WriteU16(block + 12, 1);
  const GuestAddr e = Effects_AddWorldEffect(manager_, 26, block, 0);
  ASSERT_NE(e, 0u);
  Effects_Update(manager_, 0);
  Guest_WriteU32(e + effects::kEmitterFollowPosition, 0xfffffff0u);
  Effects_Update(manager_, 0);
  EXPECT_TRUE(Live().empty());

  const GuestAddr at = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU32(block, at);
  Guest_WriteU32(block + 4, at);
  Guest_WriteU16(block + 8, 1);  // the table has one record
  ASSERT_NE(Effects_AddWorldEffect(manager_, 26, block, 0), 0u);
  Effects_Update(manager_, 0);
  EXPECT_EQ(Live().size(), 1u);  // the emitter alone
}

}  // namespace
