/*
 * Tests the smoke family: emitters by type, and the smoke, steam, heavy, block and burst puffs and
 * sparks they release, driven through the manager and by calling setup, update and draw directly.
 * The fixture writes every class's vtable into the image. Sprites names the smoke, flame and spark
 * sprites and loads three entries, so a sprite index of 2 is "fire". Emission tests count live
 * effects per vtable after a set number of updates, and draw tests read the first vertex's colour
 * from the last packet.
 */
#include "game/world/effect_smoke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "support/effect_image.h"
#include "support/effect_scene.h"

namespace {

using qmr::test::PutVector;

class Smoke : public qmr::test::EffectSceneTest {
 protected:
  void SetUp() override {
    EffectSceneTest::SetUp();
    Init();
    // The image's vtables of the classes point at the registered functions.
    qmr::test::EffectImage_WriteVtables();
  }
  void Sprites() {
    SetUpView();
    Guest_WriteU64(effects::kSmokeSpriteName, qmr::test::SpriteName("smoke"));
    Guest_WriteU64(effects::kFlameSpriteName, qmr::test::SpriteName("fire"));
    Guest_WriteU64(effects::kSmokeSparkSpriteName, qmr::test::SpriteName("spark"));
    LoadSprites({{0, 0, 16, 16, 0, 0, "spark"}, {0, 0, 16, 16, 0, 0, "smoke"}, {0, 0, 8, 8, 0, 1, "fire"}});
  }
  // A smoke emitter of `type`, as the map object makes it.
  GuestAddr Emitter(std::int32_t type, float y = -1, float z = 8) {
    // The newest emitter is the last one in the live list.
    Effects_AddSmokeEmitter(qmr::test::NewVector(0, y, z), type);
    return qmr::test::LiveEffects(manager_, effects::kSmokeEmitterVtable).back();
  }
  std::size_t Count(std::uint32_t vtable) const { return qmr::test::LiveEffects(manager_, vtable).size(); }
  // The top byte of vertex 0's colour is its alpha.
  static std::uint32_t Alpha() { return Guest_ReadU32(EffectDraw_Packet() + 16 + 8) >> 24; }
  // The default block is 80 bytes; block puffs get 96 and sparks 64.
  static GuestAddr Puff(std::uint32_t vtable, std::uint32_t size = 80) {
    return Effect_New(size, 1, vtable);
  }
};

TEST_F(Smoke, EmissionsOverOneTurnOfTheCounter) {
  struct Case {
    std::int32_t type;
    std::size_t smoke, steam, heavy, block, spark;
  } cases[] = {
      {0, 8, 0, 0, 0, 21},  // puffs at multiples of 8, sparks of 3, from 60 down to 0
      {1, 31, 0, 0, 0, 0},  {2, 0, 31, 0, 0, 0},  {3, 0, 0, 55 + 30, 0, 0},
      {4, 0, 0, 0, 62, 0},  {5, 0, 0, 0, 61 + 21, 0}, {6, 0, 0, 0, 31, 0}, {7, 0, 0, 0, 31, 0},
  };
  // The manager is cleared for each case so every count belongs to one emitter type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Effects_Clear(manager_);
    const GuestAddr e = Emitter(c.type);
    // Starting the counter at 60 makes 61 updates one full turn, from 60 down through 0 and back
    // to 60.
    Guest_WriteI32(e + 4, 60);
    for (int i = 0; i < 61; ++i) ASSERT_EQ(SmokeEmitter_Update(e), 1);
    // The prefill takes the first update of type 3, without a step.
    EXPECT_EQ(Guest_ReadI32(e + 4), c.type == 3 ? 0 : 60);
    EXPECT_EQ(Count(effects::kSmokePuffVtable), c.smoke);
    EXPECT_EQ(Count(effects::kSteamPuffVtable), c.steam);
    EXPECT_EQ(Count(effects::kHeavySmokeVtable), c.heavy);
    EXPECT_EQ(Count(effects::kBlockPuffVtable), c.block);
    EXPECT_EQ(Count(effects::kSmokeSparkVtable), c.spark);
  }
  // Type 7's flames, the last case's.
  const GuestAddr flame = qmr::test::LiveEffects(manager_, effects::kBlockPuffVtable).front();
  // The flames are colour 0x40ff, blended additively, with size 0.7.
  EXPECT_EQ(Guest_ReadU32(flame + 0x40), 0x40ffu);
  EXPECT_EQ(Guest_ReadI32(flame + 0x3c), effects::kBlendAdditive);
  EXPECT_EQ(Guest_ReadF32(flame + 0x30), 0.7f);
}

TEST_F(Smoke, TypeOneFirstEmitsWhenItsCounterReachesFour) {
  const GuestAddr e = Emitter(1);
  // A type 1 emitter starts its counter at 5; the first manager update releases nothing and the
  // second releases one puff.
  EXPECT_EQ(Guest_ReadI32(e + 4), 5);
  Effects_Update(manager_, 0);
  EXPECT_EQ(Count(effects::kSmokePuffVtable), 0u);
  Effects_Update(manager_, 0);
  const auto puffs = qmr::test::LiveEffects(manager_, effects::kSmokePuffVtable);
  ASSERT_EQ(puffs.size(), 1u);
  // The puff is white and uses normal blending.
  EXPECT_EQ(Guest_ReadU32(puffs[0] + 0x40), 0xffffffu);
  EXPECT_EQ(Guest_ReadI32(puffs[0] + 0x3c), effects::kBlendNormal);
  // Made in the walk, so updated once already.
  EXPECT_EQ(Guest_ReadI32(puffs[0] + 4), Guest_ReadI32(puffs[0] + 0x38) - 1);
}

TEST_F(Smoke, PlumeOfTypeThreeIsFullInItsFirstDrawnFrame) {
  Sprites();
  const GuestAddr e = Emitter(3, -4, 40);
  Effects_Update(manager_, 0);
  // The emitter's word at 0x24 reads 0 after its first update.
  EXPECT_EQ(Guest_ReadI32(e + 0x24), 0);
  const auto puffs = qmr::test::LiveEffects(manager_, effects::kHeavySmokeVtable);
  ASSERT_EQ(puffs.size(), 55u);
  std::set<std::int32_t> ages;
  for (const GuestAddr p : puffs) {
    // A puff's age is its total at 0x38 minus the frames left at +4.
    ages.insert(Guest_ReadI32(p + 0x38) - Guest_ReadI32(p + 4));
    EXPECT_EQ(Guest_ReadI32(p + 0x3c), effects::kBlendNormal);
    EXPECT_EQ(Guest_ReadU32(p + 0x40), 0u);
  }
  // Advanced by 0, 2, ... 108 steps, and once more in the walk.
  std::set<std::int32_t> expected;
  // The expected ages are the odd numbers 1 to 109.
  for (std::int32_t i = 0; i < 110; i += 2) expected.insert(i + 1);
  EXPECT_EQ(ages, expected);
  // The oldest has risen farthest and grown most.
  const GuestAddr oldest = puffs.back();
  EXPECT_GT(Guest_ReadF32(oldest + 0x14), Guest_ReadF32(puffs.front() + 0x14) + 1.0f);
  // 109 steps of 0.005 growth from 0.2 give about 0.745.
  EXPECT_NEAR(Guest_ReadF32(oldest + 0x30), 0.2f + 0.005f * 109, 1e-4f);
  Effects_Draw(manager_);
  // All 55 puffs draw in the first draw.
  EXPECT_EQ(Prims(), 55u);
}

TEST_F(Smoke, PuffsRiseAboutTwoHundredthsAFrameAndDriftWithATenthOfTheWind) {
  for (const float wind : {0.0f, 0.5f}) {
    SCOPED_TRACE(wind);
    // The wind sits in the manager at kWind.
    PutVector(manager_ + effects::kWind, wind, 0, 0, 0);
    const GuestAddr p = Puff(effects::kSmokePuffVtable);
    const float at[4] = {0, 0, 0, 1};
    SmokePuff_Setup(p, at, 2);
    // Set-up with kind 2 gives size 0.3, a life of 30 to 45 frames, and a start within 0.05 of the
    // given point.
    EXPECT_EQ(Guest_ReadF32(p + 0x30), 0.3f);
    const std::int32_t life = Guest_ReadI32(p + 0x38);
    EXPECT_TRUE(life >= 30 && life <= 45) << life;
    EXPECT_LE(std::hypot(Guest_ReadF32(p + 0x10), Guest_ReadF32(p + 0x14), Guest_ReadF32(p + 0x18)),
              0.05f + 1e-6f);
    float y = Guest_ReadF32(p + 0x14), x = Guest_ReadF32(p + 0x10);
    for (int i = 0; i < 10; ++i) {
      const float vx = Guest_ReadF32(p + 0x20);
      const std::int32_t frames = Guest_ReadI32(p + 4);
      ASSERT_EQ(Smoke_Update(p), 1);
      const float ny = Guest_ReadF32(p + 0x14), nx = Guest_ReadF32(p + 0x10);
      EXPECT_NEAR(ny - y, 0.024f, 0.01f) << i;  // 0.02 and 0.005 at random, lifted 0.001 a frame
      // Each x step is a tenth of the wind plus vx plus a 0.01 sway, which uses the frame count
      // from before the update as 10 degrees per frame, with pi taken as 3.14.
      EXPECT_NEAR(nx - x, 0.1f * wind + vx + 0.01f * std::sin(frames * 10.0f * 3.14f / 180.0f), 1e-5f) << i;
      y = ny;
      x = nx;
    }
    // Ten updates grow the size by 0.002 each, from 0.3 to 0.32.
    EXPECT_NEAR(Guest_ReadF32(p + 0x30), 0.32f, 1e-5f);
    Guest_Free(Guest_Ptr(p));
  }
}

TEST_F(Smoke, SmokeFadesInOverTenFramesThenOut) {
  Sprites();
  const GuestAddr p = Puff(effects::kSmokePuffVtable);
  const float at[4] = {0, 0, 5, 1};
  SmokePuff_Setup(p, at, 2);
  const std::int32_t life = Guest_ReadI32(p + 0x38);
  std::vector<std::uint32_t> alphas;
  for (int i = 0; i < 12; ++i) {
    Smoke_Update(p);
    // The position is reset each frame so the puff stays in view at z 5.
    PutVector(p + 0x10, 0, 0, 5, 1);
    Smoke_Draw(p);
    ASSERT_EQ(Prims(), static_cast<std::size_t>(i + 1));
    alphas.push_back(Alpha());
  }
  // For updates 1 to 9 the alpha is k * 96 / 10 truncated, e.g. 9.6 becomes 9 and 19.2 becomes 19.
  EXPECT_EQ(std::vector<std::uint32_t>(alphas.begin(), alphas.begin() + 9),
            (std::vector<std::uint32_t>{9, 19, 28, 38, 48, 57, 67, 76, 86}));
  // From update 10 on it fades as (life - k) * 96 / life.
  EXPECT_EQ(alphas[9], static_cast<std::uint32_t>((life - 10) * 96 / life));
  EXPECT_EQ(alphas[11], static_cast<std::uint32_t>((life - 12) * 96 / life));
  Guest_Free(Guest_Ptr(p));
}

TEST_F(Smoke, TypeEightBurstsTenOnceAndEndsHigherTypesEndAtOnce) {
  const GuestAddr e = Emitter(8);
  // A type 8 emitter's first update returns 0.
  EXPECT_EQ(SmokeEmitter_Update(e), 0);
  const auto burst = qmr::test::LiveEffects(manager_, effects::kBurstPuffVtable);
  ASSERT_EQ(burst.size(), 10u);
  for (const GuestAddr p : burst) {
    // Each of its 10 burst puffs lives 32 frames, has colour 0x85ecff, and moves at speed 0.1 with
    // a w of 0.
    EXPECT_EQ(Guest_ReadI32(p + 4), 32);
    EXPECT_EQ(Guest_ReadI32(p + 0x38), 32);
    EXPECT_EQ(Guest_ReadU32(p + 0x40), 0x85ecffu);
    EXPECT_NEAR(std::hypot(Guest_ReadF32(p + 0x20), Guest_ReadF32(p + 0x24), Guest_ReadF32(p + 0x28)), 0.1f, 1e-5f);
    EXPECT_EQ(Guest_ReadF32(p + 0x2c), 0.0f);
    EXPECT_EQ(Guest_ReadI32(p + 0x50), -1);  // no sprite set loaded
  }
  // Through the manager: gone after its one update, the burst slows by 0.6.
  Effects_Update(manager_, 0);
  EXPECT_EQ(Count(effects::kSmokeEmitterVtable), 0u);
  // After one update the speed is 0.1 * 0.6 = 0.06.
  EXPECT_NEAR(std::hypot(Guest_ReadF32(burst[0] + 0x20), Guest_ReadF32(burst[0] + 0x24),
                         Guest_ReadF32(burst[0] + 0x28)),
              0.06f, 1e-5f);

  // Types 9, 40 and -1 end at their first update without adding any effect.
  for (const std::int32_t type : {9, 40, -1}) {
    const GuestAddr high = Emitter(type);
    const std::size_t before = qmr::test::LiveEffects(manager_).size();
    EXPECT_EQ(SmokeEmitter_Update(high), 0) << type;
    EXPECT_EQ(qmr::test::LiveEffects(manager_).size(), before) << type;
  }
}

TEST_F(Smoke, BlockPuffsTakeTheirNumbersAndSprites) {
  Sprites();
  PuffBlock b{{1, 2, 5, 1}, 0.5f, 0.04f, 0.001f, 0.2f, 1, 0x4040ff, 0, 30};
  const GuestAddr p = Puff(effects::kBlockPuffVtable, 96);
  // With the block's sprite field at 1, the puff takes sprite index 2, "fire"; it starts exactly
  // 0.1 from the block's position, with vy within 0.016 of 0.04.
  Puff_SetupFromBlock(p, b);
  EXPECT_EQ(Guest_ReadI32(p + 0x50), 2);  // "fire"
  const std::int32_t life = Guest_ReadI32(p + 0x38);
  EXPECT_TRUE(life >= 30 && life <= 45) << life;
  EXPECT_EQ(Guest_ReadI32(p + 4), life);
  EXPECT_NEAR(std::hypot(Guest_ReadF32(p + 0x10) - 1, Guest_ReadF32(p + 0x14) - 2, Guest_ReadF32(p + 0x18) - 5),
              0.1f, 1e-5f);
  const float vy = Guest_ReadF32(p + 0x24);
  EXPECT_NEAR(vy, 0.04f, 0.016f + 1e-6f);
  Puff_UpdateOrder(p);
  // An update damps vy by 0.99, adds 0.001 and grows the size from 0.5 to 0.502.
  EXPECT_NEAR(Guest_ReadF32(p + 0x24), vy * 0.99f + 0.001f, 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(p + 0x30), 0.502f, 1e-6f);
  PutVector(p + 0x10, 0, 0, 5, 1);
  Puff_DrawOrder(p);
  ASSERT_EQ(Prims(), 1u);
  // After one update the alpha is 9, the colour comes from the block, and blending is additive.
  EXPECT_EQ(Alpha(), 9u);
  EXPECT_EQ(Guest_ReadU32(EffectDraw_Packet() + 16 + 8) & 0xffffffu, 0x4040ffu);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendAdditive);

  b.sprite = -1;
  // A sprite of -1 falls back to the smoke sprite, index 1; once that name matches no sprite, the
  // index becomes -1 and the draw adds nothing.
  Puff_SetupFromBlock(p, b);
  EXPECT_EQ(Guest_ReadI32(p + 0x50), 1);  // "smoke"
  Guest_WriteU64(effects::kSmokeSpriteName, qmr::test::SpriteName("none"));
  Puff_SetupFromBlock(p, b);
  EXPECT_EQ(Guest_ReadI32(p + 0x50), -1);
  Puff_DrawOrder(p);
  EXPECT_EQ(Prims(), 1u);
  Guest_Free(Guest_Ptr(p));
}

TEST_F(Smoke, SparksGrowFastThenSlowAndFade) {
  Sprites();
  const GuestAddr s = Puff(effects::kSmokeSparkVtable, 64);
  const float at[4] = {0, 0, 5, 1};
  SmokeSpark_Setup(s, at, 0);
  // A spark lives 20 to 27 frames, with the total at 0x34, and starts at size 0.1.
  const std::int32_t life = Guest_ReadI32(s + 0x34);
  EXPECT_TRUE(life >= 20 && life <= 27) << life;
  EXPECT_EQ(Guest_ReadF32(s + 0x30), 0.1f);
  const float vy = Guest_ReadF32(s + 0x24);
  SmokeSpark_Update(s);
  // While the size is below 0.3 it grows by 0.1 per update, and after that by 0.001; each update
  // adds 0.002 to vy.
  EXPECT_NEAR(Guest_ReadF32(s + 0x30), 0.2f, 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(s + 0x24), vy + 0.002f, 1e-6f);
  SmokeSpark_Update(s);  // 0.3: no longer below it
  SmokeSpark_Update(s);
  EXPECT_NEAR(Guest_ReadF32(s + 0x30), 0.301f, 1e-6f);
  Guest_WriteU32(s + 0x3c, 0x404080);
  PutVector(s + 0x10, 0, 0, 5, 1);
  SmokeSpark_Draw(s);
  ASSERT_EQ(Prims(), 1u);
  // The colour comes from 0x3c, and after three updates the alpha is (life - 3) * 128 / life.
  EXPECT_EQ(Guest_ReadU32(EffectDraw_Packet() + 16 + 8),
            0x404080u | static_cast<std::uint32_t>((life - 3) * 128 / life) << 24);
  Guest_Free(Guest_Ptr(s));
}

}  // namespace
