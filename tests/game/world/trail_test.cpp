#include "game/world/trail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/world/effect_draw.h"
#include "game/world/effects.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "native/view.h"
#include "support/guest_memory.h"

namespace {

struct Point {
  float x, y, z, w;
};

class Trail : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Trail_ResetForTest();
    Effects_ResetForTest();
    manager_ = Guest_Addr(Guest_Alloc(effects::kManagerSize));
    GList_Init(manager_ + effects::kLive);
    GList_Init(manager_ + effects::kSecond);
    Guest_WriteU32(effects::kManagerWord, manager_);
    // The image's vtable of the class, over the registered functions.
    const std::uint32_t slots[4] = {0x17e4c0, 0x17e4b0, 0x17e430, 0x17dfd0};
    for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteU32(trail::kVtable + 8 + 4 * k, slots[k]);
    matrix_ = Guest_Addr(Guest_Alloc(64));
    a_ = Guest_Addr(Guest_Alloc(16));
    b_ = Guest_Addr(Guest_Alloc(16));
    Blade({0, 1, 0, 1}, {0, 0, 0, 1});
  }
  void TearDown() override {
    Effects_Clear(manager_);
    Guest_Free(Guest_Ptr(manager_));
    for (GuestAddr p : {matrix_, a_, b_}) Guest_Free(Guest_Ptr(p));
    Trail_ResetForTest();
    Effects_ResetForTest();
    GuestMemoryTest::TearDown();
  }

  void Blade(Point a, Point b) {
    std::memcpy(Guest_Ptr(a_), &a, 16);
    std::memcpy(Guest_Ptr(b_), &b, 16);
  }
  // Adds a sample with the blade moved to (x, y, z).
  void Sample(GuestAddr t, float x, float y = 0, float z = 0) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(Guest_Ptr(matrix_), m, sizeof m);
    Trail_AddSegment(t, matrix_, a_, b_);
  }
  static Point At(GuestAddr t, std::uint32_t i, int side) {
    Point p;
    std::memcpy(&p, Guest_Ptr(t + trail::kRing + 32 * (i % 64) + 16 * side), 16);
    return p;
  }
  static std::uint32_t Head(GuestAddr t) { return Guest_ReadU8(t + trail::kHead); }
  static std::uint32_t Tail(GuestAddr t) { return Guest_ReadU8(t + trail::kTail); }
  static std::uint8_t Alpha(GuestAddr t, std::uint32_t i) { return Guest_ReadU8(t + trail::kAlpha + i % 64); }
  // The held entries from the oldest drawn one to the newest.
  static std::vector<std::uint32_t> Held(GuestAddr t) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = (Tail(t) + 1) % 64; i != Head(t); i = (i + 1) % 64) out.push_back(i);
    return out;
  }

  GuestAddr manager_ = 0, matrix_ = 0, a_ = 0, b_ = 0;
};

TEST_F(Trail, FirstSampleThenCurveStartThenSmoothing) {
  const GuestAddr t = Trail_New();
  ASSERT_NE(t, 0u);
  EXPECT_EQ(Guest_ReadI32(t), 16);
  EXPECT_EQ(Guest_ReadU32(t + 8), trail::kVtable);
  EXPECT_EQ(Trail_Count(t), 1u);

  Sample(t, 1);  // stored unchanged
  EXPECT_EQ(Trail_Count(t), 2u);
  EXPECT_EQ(At(t, 1, 0).x, 1.0f);
  EXPECT_EQ(At(t, 1, 0).y, 1.0f);
  EXPECT_EQ(At(t, 1, 1).y, 0.0f);
  EXPECT_EQ(Alpha(t, 1), 128);
  EXPECT_EQ(Guest_ReadU8(t + trail::kNextSample), 1);

  Sample(t, 2);  // three curve points, the sample itself not kept
  EXPECT_EQ(Trail_Count(t), 5u);
  // The blade kept its direction: no tangents, so the curve eases out and in.
  EXPECT_FLOAT_EQ(At(t, 2, 0).x, 1.15625f);
  EXPECT_FLOAT_EQ(At(t, 3, 0).x, 1.5f);
  EXPECT_FLOAT_EQ(At(t, 4, 0).x, 1.84375f);
  EXPECT_EQ(At(t, 4, 0).w, 1.0f);
  EXPECT_EQ(Guest_ReadU8(t + trail::kNextSample), 2);

  Sample(t, 3);  // S2 rewritten, two curve points, S2 again, the sample
  EXPECT_EQ(Trail_Count(t), 9u);
  EXPECT_FLOAT_EQ(At(t, 7, 0).x, 1.84375f);  // S2 as it was
  EXPECT_FLOAT_EQ(At(t, 8, 0).x, 3.0f);
  EXPECT_FLOAT_EQ(At(t, 8, 1).x, 3.0f);
  // S2 rewritten to the curve's first quarter from S1 (m1 = 0.34375, m2 = 0.75).
  EXPECT_FLOAT_EQ(At(t, 4, 0).x, 0.84375f * 1.5f + 0.140625f * 0.34375f + 0.15625f * 1.84375f - 0.046875f * 0.75f);
  EXPECT_LT(At(t, 5, 0).x, At(t, 6, 0).x);
  EXPECT_LT(At(t, 6, 0).x, 1.84375f);
  EXPECT_EQ(Guest_ReadU8(t + trail::kNextSample), 2);  // the smoothing keeps no history
  for (std::uint32_t i : Held(t)) EXPECT_EQ(Alpha(t, i), 128) << i;
}

TEST_F(Trail, AStoppedBladeAddsNothingAndFadesInFourUpdates) {
  const GuestAddr t = Trail_New();
  Sample(t, 1);
  Sample(t, 2);
  Sample(t, 3);
  const std::uint32_t head = Head(t);
  Sample(t, 3.05f);  // within 0.1 of the last entry
  EXPECT_EQ(Head(t), head);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Trail_Update(t), 1);
    EXPECT_GT(Trail_Count(t), 1u) << k;
  }
  EXPECT_EQ(Trail_Update(t), 1);
  EXPECT_EQ(Trail_Count(t), 1u);
  EXPECT_EQ(Trail_Draw(t), 0);

  // After the pause the sequence starts again: one raw entry, then the curve.
  Sample(t, 6);
  EXPECT_EQ(Trail_Count(t), 2u);
  Sample(t, 7);
  EXPECT_EQ(Trail_Count(t), 5u);
}

TEST_F(Trail, AFullRingDropsTheOldest) {
  const GuestAddr t = Trail_New();
  for (int k = 1; k <= 40; ++k) Sample(t, static_cast<float>(k));
  EXPECT_EQ(Trail_Count(t), 63u);
  // The newest entry is the last sample; the oldest held are the latest ones.
  EXPECT_EQ(At(t, Head(t) + 63, 0).x, 40.0f);
  EXPECT_GT(At(t, Tail(t), 0).x, 20.0f);
}

TEST_F(Trail, ABladeMovingAlongALineKeepsEveryPointOnIt) {
  const GuestAddr t = Trail_New();
  for (int k = 1; k <= 12; ++k) Sample(t, 0.5f * static_cast<float>(k), 0.25f * static_cast<float>(k));
  float last = -1;
  for (std::uint32_t i : Held(t)) {
    const Point a = At(t, i, 0), b = At(t, i, 1);
    EXPECT_NEAR(a.y - 0.5f * a.x, 1.0f, 1e-4f) << i;  // A on y = x / 2 + 1
    EXPECT_NEAR(b.y - 0.5f * b.x, 0.0f, 1e-4f) << i;  // B on y = x / 2
    EXPECT_NEAR(a.x, b.x, 1e-4f) << i;                // the blade keeps its length
    EXPECT_EQ(a.z, 0.0f);
    EXPECT_GE(b.x, last - 1e-4f) << i;
    last = b.x;
  }
}

TEST_F(Trail, TracksThatMeetLeaveNoNan) {
  Blade({0, 0, 0, 1}, {0, 0, 0, 1});  // A and B one point: no blade direction
  const GuestAddr t = Trail_New();
  for (int k = 1; k <= 8; ++k) Sample(t, static_cast<float>(k), static_cast<float>(k % 2));
  ASSERT_GT(Trail_Count(t), 5u);
  for (std::uint32_t i : Held(t))
    for (int side = 0; side < 2; ++side) {
      const Point p = At(t, i, side);
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w)) << i;
    }
}

TEST_F(Trail, EndingDestroysItAtTheNextUpdateAndForgetsIt) {
  Guest_WriteU32(effects::kManagerWord, 0);
  EXPECT_EQ(Trail_New(), 0u);  // nothing keeps a trail without the manager
  Guest_WriteU32(effects::kManagerWord, manager_);

  const GuestAddr t = Trail_New();
  EXPECT_TRUE(Trail_IsLive(t));
  EXPECT_EQ(GList_NodeValue(GList_First(manager_ + effects::kLive)), t);
  Trail_End(0x12340);  // not a trail: left alone
  Effects_Update(manager_, 0);
  EXPECT_TRUE(Trail_IsLive(t));
  Trail_End(t);
  Effects_Update(manager_, 0);
  EXPECT_FALSE(Trail_IsLive(t));
  EXPECT_EQ(GList_First(manager_ + effects::kLive), GList_End(manager_ + effects::kLive));
  Trail_End(t);  // gone: nothing is written
}

class TrailDrawing : public Trail {
 protected:
  void SetUp() override {
    Trail::SetUp();
    View_ResetForTest();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    // Camera at the origin looking along +z.
    const float cam[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    for (std::uint32_t k = 0; k < 12; ++k) Guest_WriteF32(kCamera + 4 * k, cam[k]);
    View_Compute(kCamera, nullptr, nullptr);
  }
  void TearDown() override {
    View_ResetForTest();
    Trail::TearDown();
  }
  static std::vector<std::int32_t> Strips() {
    std::vector<std::int32_t> out;
    for (const auto& r : hal::gs::Renderer_State().current.records)
      if (r.kind == hal::gs::kDrawGsPrim || r.kind == hal::gs::kDraw2D) out.push_back(r.vertex_count);
    return out;
  }
  static constexpr GuestAddr kCamera = 0x3e0000;
};

TEST_F(TrailDrawing, PlainStripOfTheHeldEntriesUnlessHeldBackOrOffScreen) {
  const GuestAddr t = Trail_New();
  Sample(t, 0.2f, 0, 5);
  EXPECT_EQ(Trail_Draw(t), 0);  // one pair is fewer than four vertices
  Sample(t, 0.6f, 0, 5);
  Trail_Start(t, 0, 1);
  EXPECT_EQ(Trail_Draw(t), 0);  // held back
  EXPECT_EQ(Trail_Update(t), 1);
  EXPECT_EQ(Alpha(t, 1), 96);  // still fading
  Trail_SetMode(t, 0);
  EXPECT_EQ(Trail_Draw(t), 1);
  EXPECT_EQ(Strips(), (std::vector<std::int32_t>{8}));
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendAdditive);

  Trail_SetMode(t, 1);  // textured, but the sprite set has no such sprite
  EXPECT_EQ(Trail_Draw(t), 0);
  Trail_SetMode(t, 3);
  EXPECT_EQ(Trail_Draw(t), 0);

  Trail_SetMode(t, 0);
  Sample(t, 1.0f, 0, -5);  // behind the eye: nothing at all
  EXPECT_EQ(Trail_Draw(t), 0);
  EXPECT_EQ(Strips().size(), 1u);
}

}  // namespace
