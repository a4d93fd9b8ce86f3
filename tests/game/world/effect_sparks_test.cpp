/*
 * Exercises the spark family: sparks, impacts that throw them, rings, flashes with their streaks,
 * the glint and the glare. Each test builds an effect with Effect_New or a maker function, calls
 * its Start, Update or Draw directly, and reads fields by offset: kind at +0, frames left at +4,
 * position from +0x10, velocity from +0x20. Point lights the effects add are read back from
 * Lights_List. Impacts and flashes spawn children into manager_, which Live counts by vtable.
 * SetUp clears the grid word, so sparks see no ground unless a test stores a holder there.
 */
#include "game/world/effect_sparks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/point_lights.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/effect_fixture.h"
#include "support/effect_image.h"
#include "support/guest_memory.h"

namespace {

using qmr::test::PutVector;

class Sparks : public qmr::test::EffectManagerTest {
 protected:
  void SetUp() override {
    EffectManagerTest::SetUp();
    Guest_WriteU32(effects::kGridWord, 0);
  }
  // Live effects of manager_ that carry the given vtable.
  std::vector<GuestAddr> Live(std::uint32_t vtable) const { return qmr::test::LiveEffects(manager_, vtable); }
  static GuestAddr Vec(float x, float y, float z, float w = 1.0f) { return qmr::test::NewVector(x, y, z, w); }
  // Builds a 48-byte set-up: position (1, y, 2, 1), direction (0, 0, 0.09, 0) and a type word at
  // +32.
  static GuestAddr Setup(float y, std::int32_t type) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(48));
    PutVector(s, 1, y, 2, 1);
    PutVector(s + 16, 0, 0, 0.09f, 0);
    Guest_WriteI32(s + 32, type);
    return s;
  }
};

TEST_F(Sparks, FallingSparksBounceAtHalfSpeedOnlyOverAGridFastOnesSlow) {
  const GuestAddr holder = Guest_Addr(Guest_Alloc(64));  // no grid: the ground at 0
  // Puts a spark into falling mode (+0x34 = 1) with 10 frames, 0.05 above the ground and moving
  // down at 0.1.
  const auto falling = [](GuestAddr spark) {
    Guest_WriteI32(spark + 0x34, 1);
    Guest_WriteI32(spark + 4, 10);
    PutVector(spark + 0x10, 0, 0.05f, 0, 1);
    PutVector(spark + 0x20, 0, -0.1f, 0, 0);
  };
  const GuestAddr spark = Effect_New(64, 1, effects::kSparkVtable);
  falling(spark);
  Guest_WriteU32(effects::kGridWord, holder);
  // With the holder in place, the spark drops to -0.05, below the ground at 0, and bounces.
  EXPECT_EQ(Spark_Update(spark), 1);
  EXPECT_NEAR(Guest_ReadF32(spark + 0x14), -0.05f, 1e-6f);
  // Gravity of 0.03266667 is added before the bounce reverses and halves the velocity: (-0.1 -
  // 0.0327) × -0.5 ≈ 0.0663 upward.
  EXPECT_NEAR(Guest_ReadF32(spark + 0x24), (-0.1f - 0.03266667f) * -0.5f, 1e-6f);
  EXPECT_EQ(Guest_ReadI32(spark + 4), 9);

  // Above the ground it keeps falling; without a holder it falls through.
  falling(spark);
  PutVector(spark + 0x10, 0, 1, 0, 1);
  Spark_Update(spark);
  // Only gravity is applied here: -0.1 - 0.03266667.
  EXPECT_NEAR(Guest_ReadF32(spark + 0x24), -0.13266667f, 1e-6f);
  falling(spark);
  Guest_WriteU32(effects::kGridWord, 0);
  Spark_Update(spark);
  EXPECT_NEAR(Guest_ReadF32(spark + 0x24), -0.13266667f, 1e-6f);

  // A fast spark slows by a fifth each frame; frames end at 0.
  Guest_WriteI32(spark + 0x34, 0);
  PutVector(spark + 0x20, 1, 2, 3, 4);
  Guest_WriteI32(spark + 4, 0);
  // With no frames left, Update returns 0, which ends the spark.
  EXPECT_EQ(Spark_Update(spark), 0);
  // A non-falling spark scales its velocity by 0.8, so the fourth component 4 becomes 3.2.
  EXPECT_FLOAT_EQ(Guest_ReadF32(spark + 0x2c), 3.2f);
  Guest_Free(Guest_Ptr(spark));
}

TEST_F(Sparks, SparkStartTakesItsLifetimeByType) {
  for (std::int32_t type : {0, 1, 2}) {
    const GuestAddr spark = Effect_New(64, 1, effects::kSparkVtable);
    // Writing -5 beforehand shows which types set their own lifetime.
    Guest_WriteI32(spark + 4, -5);
    EXPECT_EQ(Spark_Start(spark, Setup(3, type)), 1);
    const std::int32_t frames = Guest_ReadI32(spark + 4);
    const std::int32_t low[3] = {7, 15, -5}, high[3] = {10, 30, -5};  // type 2 sets no frames
    EXPECT_TRUE(frames >= low[type] && frames <= high[type]) << frames;
    // For types 0 and 1, +0x30 keeps the starting lifetime.
    EXPECT_EQ(Guest_ReadI32(spark + 0x30), type != 2 ? frames : 0);
    EXPECT_FLOAT_EQ(Guest_ReadF32(spark + 0x14), 3.0f);
    // The direction plus a tenth of a random unit vector.
    const float dz = Guest_ReadF32(spark + 0x28) - 0.09f;
    const float dx = Guest_ReadF32(spark + 0x20), dy = Guest_ReadF32(spark + 0x24);
    // Removing the 0.09 of the set-up direction leaves a vector of length 0.1.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.1f, 1e-5f);
    Guest_Free(Guest_Ptr(spark));
  }
}

TEST_F(Sparks, ImpactsThrowSparksBySubTypeAtStartAndEachUpdate) {
  struct Case {
    std::int32_t sub, frames, sparks, falling;
  };
  // Each case gives the impact's frames, how many sparks each throw makes and how many of those
  // fall; sub-types 2 and 3 behave alike, and 4 throws none.
  for (const Case c : {Case{0, 3, 8, 0}, Case{1, 4, 13, 4}, Case{2, 5, 18, 8}, Case{3, 5, 18, 8}, Case{4, 3, 0, 0}}) {
    SCOPED_TRACE(c.sub);
    // Clearing for each case keeps the spark and light counts to this case alone.
    Effects_Clear(manager_);
    Lights_ResetForTest();
    const GuestAddr impact = Effect_New(64, 1, effects::kImpactVtable);
    EXPECT_EQ(Impact_Start(impact, Setup(0.5f, c.sub)), 1);
    // Start has already run one update, so one frame is used.
    EXPECT_EQ(Guest_ReadI32(impact + 4), c.frames - 1);  // one update run already
    ASSERT_EQ(Live(effects::kSparkVtable).size(), static_cast<std::size_t>(c.sparks));
    std::int32_t falling = 0;
    for (GuestAddr s : Live(effects::kSparkVtable)) {
      falling += Guest_ReadI32(s + 0x34);
      EXPECT_EQ(Guest_ReadI32(s), 1);
      EXPECT_FLOAT_EQ(Guest_ReadF32(s + 0x18), 2.0f);
    }
    EXPECT_EQ(falling, c.falling);
    ASSERT_EQ(Lights_List().size(), 1u);
    // Each impact adds one light with flags 9 and full green, lasting as many frames as the
    // impact.
    EXPECT_EQ(Lights_List()[0].flags, 9);
    EXPECT_EQ(Lights_List()[0].total_frames, c.frames);
    EXPECT_FLOAT_EQ(Lights_List()[0].colour[1], 1.0f);
    EXPECT_EQ(Impact_Update(impact), 1);
    // Each update throws the same number of sparks again.
    EXPECT_EQ(Live(effects::kSparkVtable).size(), static_cast<std::size_t>(2 * c.sparks));
    Guest_Free(Guest_Ptr(impact));
  }
}

TEST_F(Sparks, RingsTakeTheirSizeClassAndLightFromTheGrade) {
  struct Case {
    std::int32_t a, size, light_frames;
  };
  // A grade below 0 gives size 0 and no light, and a grade above 2 gives size 2 and no light; for
  // grades 0 to 2 the light lasts 6 + 2 × grade frames, so 6 for grade 0 and 10 for grade 2.
  for (const Case c : {Case{-1, 0, 0}, Case{0, 0, 6}, Case{2, 2, 10}, Case{3, 2, 0}, Case{7, 2, 0}}) {
    SCOPED_TRACE(c.a);
    Lights_ResetForTest();
    const GuestAddr ring = Effect_New(48, 1, effects::kRingVtable);
    // Writing 9 first ensures the size read back comes from Start.
    Guest_WriteI32(ring + 0x20, 9);
    EXPECT_EQ(Ring_Start(ring, Vec(1, 2, 3), c.a), 1);
    EXPECT_EQ(Guest_ReadI32(ring + 4), 6);
    EXPECT_EQ(Guest_ReadI32(ring + 0x20), c.size);
    EXPECT_FLOAT_EQ(Guest_ReadF32(ring + 0x18), 3.0f);
    if (c.light_frames == 0) {
      EXPECT_TRUE(Lights_List().empty());
    } else {
      ASSERT_EQ(Lights_List().size(), 1u);
      EXPECT_EQ(Lights_List()[0].total_frames, c.light_frames);
      EXPECT_FLOAT_EQ(Lights_List()[0].colour[2], 0.0f);
    }
    Guest_Free(Guest_Ptr(ring));
  }
}

TEST_F(Sparks, FlashesLightTheirColourAndThrowTenStreaks) {
  struct Case {
    std::uint32_t given, colour;
    float r, g, b;
  };
  // A given colour of 0 becomes 0x808080; any other colour loses its top byte. The light takes red
  // from the lowest byte, so 0x709050 gives red 0x50, green 0x90 and blue 0x70, each divided by
  // 255.
  for (const Case c : {Case{0, 0x808080, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f},
                       Case{0x80709050, 0x709050, 0x50 / 255.0f, 0x90 / 255.0f, 0x70 / 255.0f}}) {
    SCOPED_TRACE(c.given);
    Effects_Clear(manager_);
    Lights_ResetForTest();
    const GuestAddr flash = Effect_New(48, 18, effects::kFlashVtable);
    EXPECT_EQ(Flash_Start(flash, Vec(1, 2, 3), c.given), 1);
    EXPECT_EQ(Guest_ReadU32(flash + 0x28), c.colour);
    EXPECT_EQ(Guest_ReadI32(flash + 0x20), 4);
    EXPECT_FLOAT_EQ(Guest_ReadF32(flash + 0x24), 0.4f);
    // The flash lasts 7 frames, and its light lasts the same.
    EXPECT_EQ(Guest_ReadI32(flash + 4), 7);
    ASSERT_EQ(Lights_List().size(), 1u);
    const PointLight& l = Lights_List()[0];
    EXPECT_FLOAT_EQ(l.colour[0], c.r);
    EXPECT_FLOAT_EQ(l.colour[1], c.g);
    EXPECT_FLOAT_EQ(l.colour[2], c.b);
    EXPECT_EQ(l.flags, 9);
    EXPECT_EQ(l.total_frames, 7);
    const auto streaks = Live(effects::kStreakVtable);
    ASSERT_EQ(streaks.size(), 10u);
    for (GuestAddr s : streaks) {
      EXPECT_EQ(Guest_ReadI32(s), 18);
      EXPECT_EQ(Guest_ReadU32(s + 0x34), c.colour);
      const std::int32_t frames = Guest_ReadI32(s + 4);
      EXPECT_TRUE(frames >= 3 && frames <= 6) << frames;
      EXPECT_EQ(Guest_ReadI32(s + 0x30), frames);
      const float x = Guest_ReadF32(s + 0x20), y = Guest_ReadF32(s + 0x24), z = Guest_ReadF32(s + 0x28);
      // Each streak flies at speed 0.45 with a zero fourth component, starting at height 2.
      EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 0.45f, 1e-5f);
      EXPECT_FLOAT_EQ(Guest_ReadF32(s + 0x2c), 0.0f);
      EXPECT_FLOAT_EQ(Guest_ReadF32(s + 0x14), 2.0f);
    }
    // The flash shrinks only once fewer frames than its fade are left.
    for (int i = 0; i < 4; ++i) Flash_Update(flash);
    // After four updates the scale is still 0.4; the fifth update is the first to multiply it by
    // 0.98.
    EXPECT_FLOAT_EQ(Guest_ReadF32(flash + 0x24), 0.4f);
    Flash_Update(flash);
    EXPECT_FLOAT_EQ(Guest_ReadF32(flash + 0x24), 0.4f * 0.98f);
    Guest_Free(Guest_Ptr(flash));
  }
}

TEST_F(Sparks, TheGlintGrowsToAThirdSpinsAndEndsAtTheTenthFallingUpdate) {
  // The glint is made without a status, so it draws at the origin.
  const GuestAddr glint = Effect_MakeGlint(0);
  ASSERT_NE(glint, 0u);
  std::vector<float> scales;
  int updates = 0;
  // The limit of 100 updates stops the loop should the glint never end.
  while (Glint_Update(glint) != 0 && updates < 100) {
    ++updates;
    scales.push_back(Guest_ReadF32(glint + 0x50));
  }
  // Counts the last update, the one that returned 0.
  ++updates;
  EXPECT_NEAR(scales[0], 0.05f, 1e-6f);
  // The scale starts at 0.05 and reaches 0.33 by the eighth update.
  EXPECT_NEAR(scales[7], 0.33f, 1e-5f);
  EXPECT_NEAR(scales[14], 0.33f, 1e-5f);  // the counter is still above 15
  EXPECT_NEAR(scales[15], 0.29f, 1e-5f);
  // Fifteen growing updates are followed by ten falling ones, and the frames count down from 30 to
  // 5.
  EXPECT_EQ(updates, 15 + 10);
  EXPECT_EQ(Guest_ReadI32(glint + 4), 30 - 25);
  // 25 turns of 0.3 radian about z.
  EXPECT_NEAR(Guest_ReadF32(glint + 0x10), std::cos(7.5f), 1e-4f);
  // The first two components are the cosine and sine of 25 × 0.3 = 7.5 radians.
  EXPECT_NEAR(Guest_ReadF32(glint + 0x14), std::sin(7.5f), 1e-4f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(glint + 0x18), 0.0f);
  Guest_Free(Guest_Ptr(glint));
}

TEST_F(Sparks, GlintLightsItsAnchorOnlyWhereTheBoneIs) {
  const GuestAddr glint = Effect_MakeGlint(0);
  Guest_WriteF32(glint + 0x50, 0.1f);
  // The light's red is 0.33, not the scale of 0.1 written above; the light lasts one frame, with
  // flags 1.
  EXPECT_EQ(Glint_Draw(glint), 1);  // no status: at the origin
  ASSERT_EQ(Lights_List().size(), 1u);
  EXPECT_FLOAT_EQ(Lights_List()[0].colour[0], 0.33f);
  EXPECT_EQ(Lights_List()[0].flags, 1);
  EXPECT_EQ(Lights_List()[0].total_frames, 1);
  EXPECT_FLOAT_EQ(Lights_List()[0].position[3], 1.0f);

  // A skeleton of 21 bones has no bone 21; a status outside guest memory
  // is not followed.
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  Guest_WriteU32(glint + 0x54, status);
  Guest_WriteU32(status + 0xb8, qmr::test::MakeBoneSet(21));
  Lights_ResetForTest();
  Glint_Draw(glint);
  Guest_WriteU32(glint + 0x54, 0xfffffff0u);
  Glint_Draw(glint);
  // Neither draw added a light.
  EXPECT_TRUE(Lights_List().empty());

  Guest_WriteU32(glint + 0x54, status);
  Guest_WriteU32(status + 0xb8, qmr::test::MakeBoneSet(22));
  Glint_Draw(glint);
  ASSERT_EQ(Lights_List().size(), 1u);
  // These readings show that MakeBoneSet places bone i at (i, 2i, 3i), so x 21 and z 63 mean the
  // glint anchors on bone 21.
  EXPECT_FLOAT_EQ(Lights_List()[0].position[0], 21.0f);
  EXPECT_FLOAT_EQ(Lights_List()[0].position[2], 63.0f);
  Guest_Free(Guest_Ptr(glint));
}

TEST_F(Sparks, GlareAndStreakCountTheirFrames) {
  const GuestAddr glare = Effect_MakeGlare(Vec(4, 5, 6));
  // The glare keeps 7 frames at +0xc and its position from +0x20 on, so y 5 reads at +0x24.
  EXPECT_EQ(Guest_ReadI32(glare + 0xc), 7);
  EXPECT_FLOAT_EQ(Guest_ReadF32(glare + 0x24), 5.0f);
  int updates = 0;
  while (Glare_Update(glare) != 0) ++updates;
  // Seven updates return nonzero before one returns 0.
  EXPECT_EQ(updates, 7);
  Guest_Free(Guest_Ptr(glare));

  const GuestAddr streak = Effect_New(64, 18, effects::kStreakVtable);
  Streak_Start(streak, Vec(0, 0, 0), 0x123456);
  // The streak starts at the origin, so after two updates x equals twice the velocity's x.
  float x = Guest_ReadF32(streak + 0x20);
  Streak_Update(streak);
  Streak_Update(streak);
  EXPECT_FLOAT_EQ(Guest_ReadF32(streak + 0x10), 2 * x);
  Guest_Free(Guest_Ptr(streak));
}

}  // namespace
