#include "game/chara/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/motion_builders.h"

namespace {

using namespace qmr::test;
using namespace look;

constexpr float kDeg = 3.14159265f / 180.0f;

// ---- Quaternion helpers ------------------------------------------------------------

void Rotate(const float* q, const float* v, float* out) {
  float m[16] = {};
  Quat_ToMatrix(q, m);
  for (int c = 0; c < 3; ++c) out[c] = v[0] * m[c] + v[1] * m[4 + c] + v[2] * m[8 + c];
}

TEST(LookQuat, FromMatrixInvertsToMatrixOnEveryBranch) {
  const float axes[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
  // Small turns (trace positive) and near half turns (each diagonal leads).
  for (const auto& ax : axes) {
    for (const float angle : {0.0f, 30 * kDeg, 170 * kDeg, 179 * kDeg, 180 * kDeg}) {
      const float s = std::sin(angle / 2);
      const float q[4] = {ax[0] * s, ax[1] * s, ax[2] * s, std::cos(angle / 2)};
      float m[16] = {};
      Quat_ToMatrix(q, m);
      float r[4];
      Quat_FromMatrix(r, m);
      const float dot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
      EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << ax[0] << " " << ax[1] << " " << ax[2] << " " << angle;
    }
  }
}

TEST(LookQuat, FromToParallelOppositeAndGeneral) {
  float q[4];
  const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, mz[3] = {0, 0, -1}, mx[3] = {-1, 0, 0};
  Quat_FromTo(q, x, x);
  EXPECT_EQ(q[3], 1.0f);
  EXPECT_EQ(q[0], 0.0f);
  // Opposite: a half turn about an axis perpendicular to u.
  Quat_FromTo(q, x, mx);
  EXPECT_FLOAT_EQ(q[0], 0.0f);
  EXPECT_FLOAT_EQ(q[1], -1.0f);
  EXPECT_EQ(q[3], 0.0f);
  Quat_FromTo(q, z, mz);  // u along z: the axis comes from x and z
  EXPECT_FLOAT_EQ(q[0], -1.0f);
  EXPECT_FLOAT_EQ(q[2], 0.0f);
  const float zero[3] = {0, 0, 0};
  Quat_FromTo(q, zero, zero);
  for (const float c : q) EXPECT_FALSE(std::isnan(c));
  const float u[3] = {0.6f, 0.8f, 0}, v[3] = {0, 0.6f, -0.8f};
  Quat_FromTo(q, u, v);
  float out[3];
  Rotate(q, u, out);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], v[k], 1e-5f);
}

// ---- Look-at on a skeleton ---------------------------------------------------------

// Bone 19 the neck, turned so that the head's -y looks along +z and its z is
// up; bone 20 the head on it; bone 9 the chest, facing +z unless `chest_on_neck`.
class LookTest : public GuestMemoryTest {
 protected:
  void Build(bool chest_on_neck) {
    std::vector<std::int32_t> parents(30, -1);
    parents[kHead] = 19;
    if (chest_on_neck) parents[kChest] = 19;
    set_ = MakeBoneSet(30, parents);
    const float neck[4] = {-std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)};
    const GuestAddr n = BoneAt(set_, 19);
    std::memcpy(Guest_Ptr(n + bones::kQuat), neck, 16);
    float m[16] = {};
    Quat_ToMatrix(neck, m);
    m[13] = 1.5f;
    m[15] = 1.0f;
    std::memcpy(Guest_Ptr(n + bones::kLocal), m, sizeof m);
    Bones_UpdateMatrices(set_, root_);
    look_ = Guest_Addr(Guest_Alloc(kSize));
    CharaLook_Init(look_);
  }
  // The motion poses the head again each frame.
  void Motion() {
    const GuestAddr h = BoneAt(set_, kHead);
    const float id[4] = {0, 0, 0, 1};
    std::memcpy(Guest_Ptr(h + bones::kQuat), id, 16);
    float m[16];
    std::memcpy(m, Guest_Ptr(h + bones::kLocal), sizeof m);
    Quat_ToMatrix(id, m);
    std::memcpy(Guest_Ptr(h + bones::kLocal), m, sizeof m);
  }
  void LookAt(float dx, float dy, float dz) {
    const GuestAddr h = BoneAt(set_, kHead);
    const float p[4] = {Guest_ReadF32(h + 0x30) + dx, Guest_ReadF32(h + 0x34) + dy, Guest_ReadF32(h + 0x38) + dz, 1};
    CharaLook_Start(look_, set_);
    CharaLook_SetTarget(look_, p);
  }
  void Frame() {
    Motion();
    CharaLook_Solve(look_, set_, root_);
  }
  // The head's forward (its -y) in the world.
  void Forward(float* f) const {
    const GuestAddr h = BoneAt(set_, kHead);
    for (int k = 0; k < 3; ++k) f[k] = -Guest_ReadF32(h + 0x10 + 4 * k);
  }
  float Yaw() const {
    float f[3];
    Forward(f);
    return std::atan2(f[0], f[2]) / kDeg;
  }
  float Pitch() const {
    float f[3];
    Forward(f);
    return std::atan2(-f[1], std::sqrt(f[0] * f[0] + f[2] * f[2])) / kDeg;
  }

  float root_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GuestAddr set_ = 0, look_ = 0;
};

TEST_F(LookTest, InitStartAndRelease) {
  Build(true);
  EXPECT_EQ(CharaLook_GetMode(look_), 0u);
  EXPECT_FLOAT_EQ(Guest_ReadF32(look_ + kLimit), kTurnLimit);
  Frame();  // mode 0 does nothing
  EXPECT_NEAR(Yaw(), 0.0f, 1e-4f);
  LookAt(0, 0, 5);
  EXPECT_EQ(CharaLook_GetMode(look_), 1u);
  for (int i = 0; i < 5; ++i) Frame();
  // Ahead: the head keeps the motion's rotation.
  const float* q = static_cast<const float*>(Guest_Ptr(BoneAt(set_, kHead) + bones::kQuat));
  EXPECT_NEAR(q[3], 1.0f, 1e-5f);
  EXPECT_NEAR(Yaw(), 0.0f, 1e-3f);
  EXPECT_NEAR(Pitch(), 0.0f, 1e-3f);
}

TEST_F(LookTest, ASideTargetIsReachedFiveDegreesAFrameUpToFiftyFive) {
  Build(true);
  LookAt(5, 0, 0);
  for (int i = 1; i <= 14; ++i) {
    Frame();
    EXPECT_NEAR(Yaw(), std::min(5.0f * i, 55.0f), 0.05f) << i;
  }
  EXPECT_NEAR(Pitch(), 0.0f, 0.05f);
}

TEST_F(LookTest, BehindTurnsAlmostNothingAndBelowPitchesAtMostTwentySixPointSix) {
  Build(true);
  LookAt(0.05f, 0, -5);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_LT(std::fabs(Yaw()), 1.0f);
  Build(true);
  LookAt(0, -50, 0.01f);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_NEAR(Pitch(), 26.565f, 0.05f);
  EXPECT_NEAR(Yaw(), 0.0f, 0.05f);
}

TEST_F(LookTest, ReleaseEasesTwentyFramesAndRepeatsUntilTheChestIsFaced) {
  for (const bool chest_on_neck : {true, false}) {
    SCOPED_TRACE(chest_on_neck);
    Build(chest_on_neck);
    LookAt(5, 0, 0);
    for (int i = 0; i < 12; ++i) Frame();
    CharaLook_Release(look_);
    for (int i = 0; i < 19; ++i) Frame();
    EXPECT_EQ(CharaLook_GetMode(look_), 2u);
    EXPECT_EQ(Guest_ReadI16(look_ + kCounter), 1);
    Frame();
    EXPECT_NEAR(Yaw(), 0.0f, 0.05f);
    // The head faces along the neck; its z is up while a free chest's faces ahead.
    EXPECT_EQ(CharaLook_GetMode(look_), chest_on_neck ? 0u : 2u);
    EXPECT_EQ(Guest_ReadI16(look_ + kCounter), chest_on_neck ? 0 : 20);
  }
}

// ---- Feet ------------------------------------------------------------------------------

// Pelvis 0 one unit up; hips 1 and 4, knees 2 and 5, feet 3 and 6 hanging
// below them. As in the game's legs, a thigh runs along its hip's x, and a
// knee's frame is rolled a quarter turn about z (toward the leg's side) from
// its hip's, so that both joints open about the hip's y.
class FeetTest : public GuestMemoryTest {
 protected:
  static void SetLocal(GuestAddr bone, const float* rows9, float x, float y, float z) {
    float m[16] = {rows9[0], rows9[1], rows9[2], 0, rows9[3], rows9[4], rows9[5], 0,
                   rows9[6], rows9[7], rows9[8], 0, x, y, z, 1};
    std::memcpy(Guest_Ptr(bone + bones::kLocal), m, sizeof m);
  }
  void Build(float base, float thigh = 0.4f, float shin = 0.4f) {
    set_ = MakeBoneSet(8, {-1, 0, 1, 2, 0, 4, 5, -1});
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float hip[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const float roll_a[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};   // a quarter turn about z
    const float roll_b[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};   // and back the other way
    SetLocal(BoneAt(set_, 0), id, 0, 1, 0);
    SetLocal(BoneAt(set_, 1), hip, 0.1f, 0, 0);
    SetLocal(BoneAt(set_, 2), roll_a, thigh, 0, 0);
    SetLocal(BoneAt(set_, 3), id, 0, -shin, 0);
    SetLocal(BoneAt(set_, 4), hip, -0.1f, 0, 0);
    SetLocal(BoneAt(set_, 5), roll_b, thigh, 0, 0);
    SetLocal(BoneAt(set_, 6), id, 0, shin, 0);
    for (const int knee : {2, 5}) Guest_WriteF32(BoneAt(set_, knee) + bones::kHeightScale, thigh);
    for (const int foot : {3, 6}) Guest_WriteF32(BoneAt(set_, foot) + bones::kHeightScale, shin);
    root_[13] = base;
    Bones_UpdateMatrices(set_, root_);
    holder_ = Guest_Addr(Guest_Alloc(16));  // no grid: flat ground at 0
  }
  float FootY(int foot) const { return Guest_ReadF32(BoneAt(set_, foot) + 0x34); }
  float HipToFoot(int foot) const {
    const GuestAddr f = BoneAt(set_, foot), h = BoneAt(set_, foot - 2);
    (void)0;
    float d = 0;
    for (int k = 0; k < 3; ++k) {
      const float c = Guest_ReadF32(f + 0x30 + 4 * k) - Guest_ReadF32(h + 0x30 + 4 * k);
      d += c * c;
    }
    return std::sqrt(d);
  }
  float root_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GuestAddr set_ = 0, holder_ = 0;
};

TEST_F(FeetTest, GroundAboveLiftsTheFeetUpToTheClampAndTooHighIsIgnored) {
  Build(-0.6f);  // ground 0.6 above the character
  Chara_PlaceFeet(0, set_, holder_, root_);
  for (const int foot : {3, 6}) {
    EXPECT_NEAR(FootY(foot), -0.6f + 0.6f, 1e-4f) << foot;
    EXPECT_NEAR(Guest_ReadF32(BoneAt(set_, foot) + 0x30), foot == 3 ? 0.1f : -0.1f, 1e-4f);
    EXPECT_NEAR(Guest_ReadF32(BoneAt(set_, foot) + 0x38), 0.0f, 1e-4f);
    EXPECT_EQ(Guest_ReadU32(BoneAt(set_, foot) + bones::kFlags), motion::kBoneWorldSet);
    EXPECT_EQ(Guest_ReadU32(BoneAt(set_, foot - 2) + bones::kFlags), motion::kBoneWorldSet);
  }
  // The next update keeps the placed worlds once.
  Bones_UpdateMatrices(set_, root_);
  EXPECT_NEAR(FootY(3), 0.0f, 1e-4f);
  EXPECT_EQ(Guest_ReadU32(BoneAt(set_, 3) + bones::kFlags), 0u);

  Build(-0.8f);
  Chara_PlaceFeet(0, set_, holder_, root_);
  EXPECT_NEAR(FootY(3), -0.8f + 0.2f, 1e-5f);
  EXPECT_EQ(Guest_ReadU32(BoneAt(set_, 3) + bones::kFlags), 0u);
}

TEST_F(FeetTest, ReachStretchesShortOfFullLengthAndNeverGivesNaN) {
  Build(0.0f);
  const float far[4] = {0.1f, -5.0f, 0.3f, 1.0f};
  for (const int foot : {3, 6}) {
    Leg_Reach(set_, foot, far);
    EXPECT_NEAR(HipToFoot(foot), 0.8f - 0.005f, 1e-4f) << foot;
    // Straight toward the target.
    const GuestAddr f = BoneAt(set_, foot), h = BoneAt(set_, foot - 2);
    float to[3], at[3];
    for (int k = 0; k < 3; ++k) {
      to[k] = far[k] - Guest_ReadF32(h + 0x30 + 4 * k);
      at[k] = Guest_ReadF32(f + 0x30 + 4 * k) - Guest_ReadF32(h + 0x30 + 4 * k);
    }
    const float lt = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k] / HipToFoot(foot), to[k] / lt, 1e-3f) << foot << " " << k;
  }
  // A target nearer to the hip than the difference of the lengths.
  Build(0.0f, 0.4f, 0.2f);
  const float near[4] = {0.1f, 0.95f, 0.0f, 1.0f};
  Leg_Reach(set_, 6, near);
  Leg_Reach(set_, 3, near);
  for (const int b : {1, 2, 3, 4, 5, 6})
    for (int k = 0; k < 16; ++k) EXPECT_FALSE(std::isnan(Guest_ReadF32(BoneAt(set_, b) + 4 * k))) << b << " " << k;
  // A shin of length 0 leaves the leg as posed; other bones do nothing.
  Build(0.0f);
  Guest_WriteF32(BoneAt(set_, 3) + bones::kHeightScale, 0.0f);
  std::vector<std::uint8_t> before(4 * bones::kBoneSize);
  std::memcpy(before.data(), Guest_Ptr(BoneAt(set_, 0)), before.size());
  Leg_Reach(set_, 3, far);
  Leg_Reach(set_, 2, far);
  EXPECT_EQ(std::memcmp(before.data(), Guest_Ptr(BoneAt(set_, 0)), before.size()), 0);
}

}  // namespace
