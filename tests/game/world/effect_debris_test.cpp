/*
 * Tests the debris effects (shards, splinters, fireflies and candle flames) by driving their
 * start, update and draw functions on guest memory and reading their fields back at fixed offsets.
 * The Debris fixture serves two one-bone models and a texture block as files, writes each class's
 * vtable into the image, and can load three sprites. Some tests go through the effect manager with
 * Effects_Add*, Effects_Update and Effects_Draw. Others call one class's functions on a block from
 * Effect_New. Drawing is checked through the primitive count and the vertices of the last packet.
 */
#include "game/world/effect_debris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/object_model.h"
#include "support/effect_image.h"
#include "support/effect_scene.h"
#include "support/model_builders.h"
#include "support/world_frame.h"

namespace {

using qmr::test::PutVector;

// The splinters' two models, told apart by where their triangle lies on the bone.
constexpr float kCrateMark = 0.25f, kPotMark = 0.5f;

// Reads n consecutive 32-bit floats, 4 bytes apart, from guest address a, so stored vectors and
// 4x4 matrices can be compared as a whole.
std::vector<float> Floats(GuestAddr a, std::uint32_t n) {
  std::vector<float> v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back(Guest_ReadF32(a + 4 * i));
  return v;
}

class Debris : public qmr::test::EffectSceneTest {
 protected:
  // Object models are reset here and again in TearDown, around the scene's own set-up and
  // tear-down.
  void SetUp() override {
    EffectSceneTest::SetUp();
    ObjectModels_ResetForTest();
    // files_ holds file contents as strings, so the builders' byte vectors are copied into
    // std::string unchanged.
    const auto text = [](const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); };
    // The crate and pot models differ only in their mark, which lets the splinter draw test tell
    // which one was drawn from its vertex positions.
    files_ = {{"Common/effect/kibako01.mdl", text(qmr::test::OneBoneModel(0.0f, kCrateMark, true))},
              {"Common/effect/tubo01.mdl", text(qmr::test::OneBoneModel(0.0f, kPotMark, true))},
              {"Common/Effect/Effect.BPM", text(qmr::test::OneTextureBlock())}};
    Init();
    // A zero grid word means there is no ground holder; the splinter test installs one only for
    // its bounce cases.
    Guest_WriteU32(effects::kGridWord, 0);
    // The image's vtables of the classes point at the registered functions.
    qmr::test::PutEffectVtable(effects::kShardsVtable, 0x24c2e0, 0x24c1f0, 0x24c1c0, 0x24c1b0);
    qmr::test::PutEffectVtable(effects::kShardVtable, 0x24c640, 0x24c580, 0x24c4e0, 0x24c380);
    qmr::test::PutEffectVtable(effects::kSplinterVtable, 0x29b2f0, 0x29b200, 0x29b120, 0x29b060);
    qmr::test::PutEffectVtable(effects::kFireflyVtable, 0x2baeb0, 0x2bae50, 0x2bac90, 0x2baaa0);
    qmr::test::PutEffectVtable(effects::kCandleFlameVtable, 0x2b2da0, 0x2b2d80, 0x2b2d70, 0x2b2ac0);
  }
  void TearDown() override {
    ObjectModels_ResetForTest();
    EffectSceneTest::TearDown();
  }
  // The flame is 16 x 16 and the fly 4 x 8; the firefly test's corner arithmetic depends on those
  // sizes, and "katana" is named by neither effect.
  void Sprites() {
    SetUpView();
    Guest_WriteU64(effects::kCandleSpriteName, qmr::test::SpriteName("flame"));
    Guest_WriteU64(effects::kFireflySpriteName, qmr::test::SpriteName("fly"));
    LoadSprites({{0, 0, 16, 16, 0, 0, "flame"}, {0, 0, 4, 8, 0, 0, "fly"}, {0, 0, 8, 8, 0, 1, "katana"}});
  }
  // Counts the manager's live effects whose vtable matches.
  std::size_t Count(std::uint32_t vtable) const { return qmr::test::LiveEffects(manager_, vtable).size(); }
  // The last packet's vertex i: colour, X and Y.
  static std::uint32_t Colour(std::uint32_t i) { return Guest_ReadU32(EffectDraw_Packet() + 16 + 24 * i + 8); }
  static std::int32_t X(std::uint32_t i) { return Guest_ReadU16(EffectDraw_Packet() + 16 + 24 * i + 0x10); }
  static std::int32_t Y(std::uint32_t i) { return Guest_ReadU16(EffectDraw_Packet() + 16 + 24 * i + 0x12); }
};

// One shards controller spawns 30 shards at the given point and then drops out at its first
// update, while the shards live on by their own frame counts.
TEST_F(Debris, ShardsBurstThirtyAtOnceAndTheBurstEndsAtItsNextUpdate) {
  const GuestAddr at = qmr::test::NewVector(1, 2, 3);
  Effects_AddShards(at);
  ASSERT_EQ(Count(effects::kShardVtable), 30u);
  ASSERT_EQ(Count(effects::kShardsVtable), 1u);
  for (const GuestAddr shard : qmr::test::LiveEffects(manager_, effects::kShardVtable)) {
    // The word at +4 is the frame counter, which the shard decrements each update.
    const std::int32_t frames = Guest_ReadI32(shard + 4);
    EXPECT_TRUE(frames >= 17 && frames <= 20) << frames;
    EXPECT_EQ(Floats(shard + 0x10, 3), (std::vector<float>{1, 2, 3}));
    const float vy = Guest_ReadF32(shard + 0x24);
    EXPECT_TRUE(vy > 0.04f && vy < 0.36f) << vy;  // thrown up by 0.2 plus up to 0.15
    // Every shard gets the same 0.04 at 0x70.
    EXPECT_EQ(Guest_ReadF32(shard + 0x70), 0.04f);
    // The orientation at 0x30 starts as the identity.
    EXPECT_EQ(Floats(shard + 0x30, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  }
  Effects_Update(manager_, 0);
  EXPECT_EQ(Count(effects::kShardsVtable), 0u);
  EXPECT_EQ(Count(effects::kShardVtable), 30u);
  // updates counts the update already made; the cap of 40 makes a shard that never expires fail
  // the test instead of looping forever.
  int updates = 1;
  while (!Live().empty() && updates < 40) {
    Effects_Update(manager_, 0);
    ++updates;
  }
  // A shard goes at the update after its count runs out, so counts of 17 to 20 give 18 to 21
  // updates before the list is empty.
  EXPECT_TRUE(updates >= 18 && updates <= 21) << updates;
  Guest_Free(Guest_Ptr(at));
}

TEST_F(Debris, ShardsFallTumbleAndFlickerGrey) {
  Sprites();
  // A 128-byte block is enough for every field the shard reads or writes.
  const GuestAddr shard = Effect_New(128, 1, effects::kShardVtable);
  Shard_Start(shard, qmr::test::NewVector(0, 0, 5));
  PutVector(shard + 0x20, 0.1f, 0.2f, 0, 0);
  Guest_WriteI32(shard + 4, 13);
  EXPECT_EQ(Shard_Update(shard), 1);
  // Gravity of 0.0245 comes off vy before the step, so y goes from 0 to 0.1755; the velocity is
  // then damped by 0.98, giving vy 0.1755 * 0.98 and vx 0.1 * 0.98 = 0.098.
  EXPECT_NEAR(Guest_ReadF32(shard + 0x14), 0.2f - 0.0245f, 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(shard + 0x24), (0.2f - 0.0245f) * 0.98f, 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(shard + 0x20), 0.098f, 1e-6f);
  // Turned 0.6 about y and 0.4 about x: still a rotation.
  const std::vector<float> m = Floats(shard + 0x30, 16);
  // Each of the first three rows must keep unit length after the tumble.
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(std::hypot(m[4 * r], m[4 * r + 1], m[4 * r + 2]), 1.0f, 1e-5f) << r;
  // m[0] moving away from 1 shows that the update really turned the matrix.
  EXPECT_NE(m[0], 1.0f);

  // The position is put back in front of the eye so the draw is not culled.
  PutVector(shard + 0x10, 0, 0, 5, 1);
  Shard_Draw(shard);  // 12 frames left: grey 4 x 16
  ASSERT_EQ(Prims(), 1u);
  EXPECT_EQ(Colour(0), 0x80404040u);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendNormal);
  // At 8 frames left the grey falls to 0: the flicker follows the frame counter.
  Guest_WriteI32(shard + 4, 8);
  Shard_Draw(shard);
  EXPECT_EQ(Colour(0), 0x80000000u);
  PutVector(shard + 0x10, 0, 0, -5, 1);  // behind the eye
  Shard_Draw(shard);
  // The draw behind the eye adds no primitive, so the count stays at 2.
  EXPECT_EQ(Prims(), 2u);
  Guest_Free(Guest_Ptr(shard));
}

TEST_F(Debris, SplintersBounceOnlyWhileFallingAtHalfSpeed) {
  // A splinter block is 144 bytes, and Splinter_Start's last argument selects its model.
  const GuestAddr splinter = Effect_New(144, 1, effects::kSplinterVtable);
  Splinter_Start(splinter, qmr::test::NewVector(4, 5, 6), 1);
  for (int k = 0; k < 3; ++k) {
    // A stride of 20 bytes steps one row and one column, so these reads are the diagonal of the
    // 4x4 orientation at 0x10; each scale lies within 0.51 to 2.49.
    const float scale = Guest_ReadF32(splinter + 0x10 + 20 * static_cast<std::uint32_t>(k));
    EXPECT_TRUE(scale >= 0.51f && scale <= 2.49f) << scale;
  }
  // 0x4c is the matrix's last element, left at 1.
  EXPECT_EQ(Guest_ReadF32(splinter + 0x4c), 1.0f);
  EXPECT_EQ(Floats(splinter + 0x50, 3), (std::vector<float>{4, 5, 6}));
  const float vy = Guest_ReadF32(splinter + 0x64);
  EXPECT_TRUE(vy >= 0.15f && vy <= 0.25f) << vy;
  // The spin vector at 0x70 is at most 0.18 long.
  EXPECT_LE(std::hypot(Guest_ReadF32(splinter + 0x70), Guest_ReadF32(splinter + 0x74), Guest_ReadF32(splinter + 0x78)),
            0.18f + 1e-6f);

  // The ground at 0 under an empty holder.
  const GuestAddr holder = Guest_Addr(Guest_Alloc(64));
  // With the holder installed, the ground lies at height 0.
  Guest_WriteU32(effects::kGridWord, holder);
  struct Case {
    // after is the vy expected once one update has run from y and vy; a bounce keeps half the
    // speed and reverses it, and it happens only when below the ground and falling.
    float y, vy, after;
  } cases[] = {
      {-1.0f, -0.1f, (-0.1f - 0.024500001f) * -0.5f},  // falling below the ground: bounces
      {-1.0f, 0.1f, 0.1f - 0.024500001f},             // rising below it: no bounce
      {1.0f, -0.1f, -0.1f - 0.024500001f},            // falling above it
  };
  for (const Case& c : cases) {
    // The counter is reset to 5 for each case so the update keeps the splinter alive; every case
    // must leave it at 4.
    Guest_WriteI32(splinter + 4, 5);
    PutVector(splinter + 0x50, 0, c.y, 0, 1);
    PutVector(splinter + 0x60, 0, c.vy, 0, 0);
    EXPECT_EQ(Splinter_Update(splinter), 1);
    EXPECT_NEAR(Guest_ReadF32(splinter + 0x64), c.after, 1e-6f) << c.y << " " << c.vy;
    EXPECT_EQ(Guest_ReadI32(splinter + 4), 4);
  }
  Guest_WriteU32(effects::kGridWord, 0);
  Guest_WriteI32(splinter + 4, 0);
  // With the counter at 0 the update returns 0, marking the splinter as finished.
  EXPECT_EQ(Splinter_Update(splinter), 0);
  Guest_Free(Guest_Ptr(splinter));
}

TEST_F(Debris, SplintersDrawTheirModelWithTheEffectTextures) {
  const GuestAddr splinter = Effect_New(144, 1, effects::kSplinterVtable);
  // Models 0 and 1 are the crate and the pot; 2 and -1 have no model, so the draw still returns 1
  // but records nothing.
  for (const std::int32_t model : {0, 1, 2, -1}) {
    SCOPED_TRACE(model);
    // A fresh world frame for each model keeps each case's draws apart.
    qmr::test::BeginWorldFrame();
    Splinter_Start(splinter, qmr::test::NewVector(4, 5, 6), model);
    EXPECT_EQ(Splinter_Draw(splinter), 1);
    const auto draws = qmr::test::WorldFrameDraws();
    if (model != 0 && model != 1) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    // The crate's or the pot's model, textured from the effect textures.
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 3u);
    EXPECT_NE(draws[0].texture, 0u);
    // Its corners (mark, 0, 0), (mark, 1, 0), (mark, 0, 1) through rows 0 to 2
    // of the orientation and the position as the last row.
    const float mark = model == 0 ? kCrateMark : kPotMark;
    // rows holds matrix rows 0 to 2 (12 floats) and at the position.
    const std::vector<float> rows = Floats(splinter + 0x10, 12), at = Floats(splinter + 0x50, 3);
    const auto& v = draws[0].vertices;
    const float corner0[3] = {v[0].x, v[0].y, v[0].z};
    for (int k = 0; k < 3; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      // Corner 0 is (mark, 0, 0), so it lands at mark times row 0 plus the position.
      EXPECT_NEAR(corner0[k], mark * rows[uk] + at[uk], 1e-5f) << k;
    }
    // Corner 1 differs from corner 0 by (0, 1, 0), so their difference is row 1; the next three
    // checks do the same with corner 2 and row 2.
    EXPECT_NEAR(v[1].x - v[0].x, rows[4], 1e-5f);
    EXPECT_NEAR(v[1].y - v[0].y, rows[5], 1e-5f);
    EXPECT_NEAR(v[1].z - v[0].z, rows[6], 1e-5f);
    EXPECT_NEAR(v[2].x - v[0].x, rows[8], 1e-5f);
    EXPECT_NEAR(v[2].y - v[0].y, rows[9], 1e-5f);
    EXPECT_NEAR(v[2].z - v[0].z, rows[10], 1e-5f);
  }
  Guest_Free(Guest_Ptr(splinter));
}

TEST_F(Debris, FireflyTrailHoldsAtMostFifteenPositions) {
  Sprites();
  Effects_AddFirefly(qmr::test::NewVector(0, 0, 5));
  const GuestAddr fly = Live().front();
  // Restarting from its own stored position resets the trail before any update has run.
  Firefly_Start(fly, fly + 0x10);
  Effects_Draw(manager_);
  EXPECT_EQ(Prims(), 0u);  // no trail yet
  std::set<std::int32_t> angles;
  for (int i = 1; i <= 40; ++i) {
    Effects_Update(manager_, 0);
    // Head and tail index a ring of 16 trail positions.
    const std::uint32_t head = Guest_ReadU32(fly + 0x44), tail = Guest_ReadU32(fly + 0x40);
    EXPECT_NE(head, tail);
    // The distance from tail to head, taken modulo 16, grows by one each update and stops at 15,
    // so one slot is always left free and head never equals tail.
    EXPECT_EQ((head + 16 - tail) % 16, static_cast<std::uint32_t>(std::min(i, 15))) << i;
    const std::int32_t angle = Guest_ReadI32(fly + 4);
    // The angle at +4 stays within 0 to 359.
    EXPECT_TRUE(angle >= 0 && angle < 360) << angle;
    angles.insert(angle);
  }
  // More than 20 distinct angles in 40 updates shows that the angle keeps changing.
  EXPECT_GT(angles.size(), 20u);
  // It wanders about its home.
  EXPECT_LT(std::hypot(Guest_ReadF32(fly + 0x20), Guest_ReadF32(fly + 0x24), Guest_ReadF32(fly + 0x28) - 5), 1.0f);

  const std::size_t before = Prims();
  Effects_Draw(manager_);
  // The draw makes one primitive for each of the 15 trail positions.
  EXPECT_EQ(Prims() - before, 15u);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendNormal);  // restored after the pass
  // Half-sides of 12 x (4 / 2) and 12 x (8 / 2) sixteenths, the first corner
  // at (+w, +h); alpha 6 sin(angle) + 12.
  EXPECT_EQ(X(0) - X(2), 48);
  EXPECT_EQ(Y(0) - Y(1), 96);
  // The angle is in degrees, and pi is rounded to 3.1415927.
  const double t = std::sin(Guest_ReadI32(fly + 4) * 3.1415927 / 180.0);
  EXPECT_EQ(Colour(0), 0x0b2020u | static_cast<std::uint32_t>(static_cast<int>(6 * t + 12)) << 24);

  // Without its sprite it draws nothing.
  Guest_WriteU64(effects::kFireflySpriteName, qmr::test::SpriteName("none"));
  Effects_Draw(manager_);
  // No primitive is added when the sprite name matches no loaded sprite.
  EXPECT_EQ(Prims() - before, 15u);
}

TEST_F(Debris, CandleFlamesFlickerInHeightAndBrightnessApart) {
  Sprites();
  // The flame is added through the manager and then drawn once after each update.
  Effects_AddCandleFlame(qmr::test::NewVector(0, -0.1f, 5));
  const GuestAddr flame = Live().front();
  EXPECT_EQ(Floats(flame + 0x10, 3), (std::vector<float>{0, -0.1f, 5}));
  std::set<std::uint32_t> alphas;
  std::set<std::int32_t> heights;
  std::set<std::pair<std::uint32_t, std::int32_t>> pairs;
  for (int i = 0; i < 30; ++i) {
    Effects_Update(manager_, 0);
    Effects_Draw(manager_);
    // Prims counts every draw so far, so each frame adds exactly one primitive.
    ASSERT_EQ(Prims(), static_cast<std::size_t>(i + 1));
    const std::uint32_t alpha = Colour(0) >> 24;
    // Alpha flickers between 89 and 126, while the colour stays 0x808080.
    EXPECT_TRUE(alpha >= 89 && alpha <= 126) << alpha;
    EXPECT_EQ(Colour(0) & 0xffffffu, 0x808080u);
    alphas.insert(alpha);
    // The flame's height is the screen distance between vertices 0 and 1.
    heights.insert(std::abs(Y(1) - Y(0)));
    pairs.insert({alpha, std::abs(Y(1) - Y(0))});
  }
  EXPECT_GT(alphas.size(), 5u);
  EXPECT_GT(heights.size(), 5u);
  // More distinct pairs than either set alone means that neither the height nor the alpha is a
  // function of the other.
  EXPECT_GT(pairs.size(), std::max(alphas.size(), heights.size()));
  EXPECT_EQ(Live().size(), 1u);  // lives until cleared
}

TEST_F(Debris, StartsReadPositionsOnlyInsideGuestMemory) {
  // The block is 336 bytes so that every class's start can write its fields into it.
  const GuestAddr e = Guest_Addr(Guest_Alloc(336));
  for (const GuestAddr bad : {0u, 0xfffffff8u, 0x1ffffffcu}) {
    SCOPED_TRACE(bad);
    // The 9s make any zeroing by the start visible.
    PutVector(e + 0x10, 9, 9, 9, 9);
    Splinter_Start(e, bad, 0);
    // The splinter's position at 0x50 is zeroed, not read from the bad address.
    EXPECT_EQ(Floats(e + 0x50, 4), (std::vector<float>{0, 0, 0, 0}));
    Shard_Start(e, bad);
    CandleFlame_Start(e, bad);
    Firefly_Start(e, bad);
    // After the shard, candle and firefly starts, position and velocity read as zeros.
    EXPECT_EQ(Floats(e + 0x10, 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Floats(e + 0x20, 4), (std::vector<float>{0, 0, 0, 0}));
  }
  // A firefly whose ring indices were overwritten stays inside its ring.
  Guest_WriteU32(e + 0x40, 0x7fffffff);
  Guest_WriteU32(e + 0x44, 0x12345);
  // One update brings both ring indices back into 0 to 15.
  Firefly_Update(e);
  EXPECT_LT(Guest_ReadU32(e + 0x44), 16u);
  EXPECT_LT(Guest_ReadU32(e + 0x40), 16u);
  Guest_Free(Guest_Ptr(e));
}

}  // namespace
