/*
 * Exercises the quaternion helpers, the key-track evaluators, the motion player and the bone-set
 * routines that pose and place a skeleton. Track tests copy one track of a MotionBlob into host
 * memory and call the evaluators directly with a cursor, which each call returns for the next.
 * Player tests put a blob into guest memory with PutMotion, construct a player, Start it on a bone
 * set and a host matrix, then call Step. Step poses the bones, writes the root movement into the
 * 16-byte delta_ and returns the next frame, or -1 once a motion that does not loop has ended.
 */
#include "game/chara/motion_player.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/world/actor_table.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "support/actor_builders.h"
#include "support/guest_memory.h"
#include "support/motion_builders.h"

namespace {

using namespace qmr::test;
using namespace motion;

// Tolerance for values taken through sines, square roots and Hermite weights.
constexpr float kTol = 1e-3f;
// sqrt(0.5) is both the sine and the cosine of 45 degrees, so {0, 0, kS45, kS45} is a quarter turn
// about z.
const float kS45 = std::sqrt(0.5f);

// Track bytes on the host heap, so that a read before or past them is caught.
std::vector<std::uint8_t> TrackBytes(const std::string& blob, std::uint32_t word) {
  // The blob's word at `word` holds the track's offset in the blob; the copy runs from there to
  // the blob's end, so the track ends where the vector does.
  std::uint32_t offset;
  std::memcpy(&offset, blob.data() + word, 4);
  return {blob.begin() + offset, blob.end()};
}

// Also used for 4-vectors, whose fourth value is checked against 1.
void ExpectQuat(const float* q, float x, float y, float z, float w) {
  EXPECT_NEAR(q[0], x, kTol);
  EXPECT_NEAR(q[1], y, kTol);
  EXPECT_NEAR(q[2], z, kTol);
  EXPECT_NEAR(q[3], w, kTol);
}

TEST(Quat, SlerpAndNlerpAgainstWorkedValues) {
  const float turn[4] = {0, 0, kS45, kS45};  // 90 degrees about z
  const float flipped[4] = {0, 0, -kS45, -kS45};
  // The negated target is the same rotation, so both interpolations must take the short way and
  // give identical results.
  for (const float* b : {turn, flipped}) {
    float a[4] = {0, 0, 0, 1};
    Quat_Slerp(0.25f, a, b);
    // Half-angle 11.25 degrees: sin 0.19509 and cos 0.98079.
    ExpectQuat(a, 0, 0, 0.19509f, 0.98079f);  // 22.5 degrees
    // Nlerp blends the components to (0, 0, 0.17678, 0.92678) and divides by the length 0.94349,
    // giving z 0.18737 and w 0.98229, slightly short of the slerp angle.
    float n[4] = {0, 0, 0, 1};
    Quat_Nlerp(0.25f, n, b);
    ExpectQuat(n, 0, 0, 0.18737f, 0.98229f);
  }
  float same[4] = {0, 0, kS45, kS45};
  Quat_Slerp(0.5f, same, turn);  // dot 1: the target
  ExpectQuat(same, 0, 0, kS45, kS45);
  float zero[4] = {0, 0, 0, 0};
  const float none[4] = {0, 0, 0, 0};
  // Two zero quaternions give the identity rather than a division by a zero length.
  Quat_Nlerp(0.5f, zero, none);
  ExpectQuat(zero, 0, 0, 0, 1);
}

TEST(Quat, ProductsMatrixAndAxisTurn) {
  const float j[4] = {0, 1, 0, 0};
  float q[4] = {1, 0, 0, 0};
  // MulRight stores q times the argument and MulLeft the argument times q, as the unit products i
  // j = k and j i = -k show.
  Quat_MulRight(q, j);  // i j = k
  ExpectQuat(q, 0, 0, 1, 0);
  float r[4] = {1, 0, 0, 0};
  Quat_MulLeft(r, j);  // j i = -k
  ExpectQuat(r, 0, 0, -1, 0);

  float m[16];
  // Filled with 7s so the check can see which elements Quat_ToMatrix leaves untouched.
  for (float& v : m) v = 7.0f;
  const float turn[4] = {0, 0, kS45, kS45};
  Quat_ToMatrix(turn, m);
  // A quarter turn about z sends the x row to y and the y row to -x; elements 12 to 14 keep their
  // 7s while 3, 7, 11 and 15 are written.
  const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], want[k], 1e-6f) << k;

  // The full angle: a quarter turn of the argument is half a turn.
  float id[4] = {0, 0, 0, 1};
  const float z[3] = {0, 0, 1};
  // sin(pi/2) = 1 goes into z and cos(pi/2) = 0 into w, the quaternion of a half turn.
  Quat_RotateAxis(static_cast<float>(M_PI / 2), id, z);
  ExpectQuat(id, 0, 0, 1, 0);
}

MotionSpec ThreeKeys() {
  MotionSpec s;
  // Keys at frames 0, 10 and 20 with x 1, 2 and 5; the fifth value is the x tangent (1, 2, 0) and
  // the last the span to the next key (10, 10, 0).
  s.root_move = VectorTrack{0,
                            {{1, 0, 0, 0, 1, 0, 0, 10}, {2, 0, 0, 10, 2, 0, 0, 10}, {5, 0, 0, 20, 0, 0, 0, 0}},
                            {}};
  return s;
}

TEST(MotionKeys, VectorSearchClampsExactKeysAndHermite) {
  const auto track = TrackBytes(MotionBlob(ThreeKeys()), kRootMoveTrack);
  // At frame 5 segment 0-1 has t = 0.5: Hermite weights 0.5, 0.5, 0.125 and -0.125 on the values
  // 1, 2 and tangents 1, 2 give 1.375; at frame 12, t = 0.2 on segment 1-2, as written out below.
  // Frames before the first or past the last key clamp to it, and the out-of-range cursor 57 still
  // lands on key 2.
  struct Case {
    float frame;
    std::int32_t cursor_in;
    float x;
    std::int32_t cursor_out;
  } cases[] = {
      {-3.0f, 1, 1.0f, 0},
      // After a clamp to the first key the cursor is 0: the search still
      // starts at key 1 (a read of key -1 would leave the host buffer).
      {5.0f, 0, 1.375f, 1},
      {10.0f, 1, 2.0f, 1},         // on a key: the key itself
      {10.5f, 1, 2.105125f, 1},    // floor on key 1: segment 0-1 at t = 1.05
      {12.0f, 1, 2.0f + (3 * 0.04f - 2 * 0.008f) * 3.0f + (0.008f - 2 * 0.04f + 0.2f) * 2.0f, 2},
      {12.0f, 57, 2.0f + (3 * 0.04f - 2 * 0.008f) * 3.0f + (0.008f - 2 * 0.04f + 0.2f) * 2.0f, 2},
      {25.0f, 1, 5.0f, 2},
  };
  for (const auto& c : cases) {
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(Motion_EvalVectorKeys(c.frame, 0, out, track.data(), c.cursor_in), c.cursor_out) << c.frame;
    EXPECT_NEAR(out[0], c.x, kTol) << c.frame;
    // Vector tracks write 1 into the fourth value in every case here.
    EXPECT_EQ(out[3], 1.0f);
  }

  MotionSpec one;
  // A single key returns its value at any frame, NaN included, with no segment to interpolate.
  one.root_move = VectorTrack{0, {{0.5f, -2, 3, 7, 1, 1, 1, 4}}, {}};
  const auto single = TrackBytes(MotionBlob(one), kRootMoveTrack);
  for (float f : {-100.0f, 0.0f, 7.0f, 7.5f, 1000.0f, NAN}) {
    float out[4] = {};
    Motion_EvalVectorKeys(f, 0, out, single.data(), 1);
    ExpectQuat(out, 0.5f, -2, 3, 1);
  }
}

TEST(MotionKeys, ZeroSpansAndEmptyTracks) {
  MotionSpec s;
  s.root_move = VectorTrack{0, {{0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 10, 0, 0, 0, 0}}, {}};
  const auto track = TrackBytes(MotionBlob(s), kRootMoveTrack);
  float out[4] = {};
  Motion_EvalVectorKeys(5.0f, 0, out, track.data(), 1);
  EXPECT_EQ(out[0], 4.0f);  // span 0: t = 1, never a division by zero

  // A key count of 0 or -1 leaves the output untouched and returns the cursor passed in.
  for (std::int16_t count : {0, -1}) {
    MotionSpec e;
    e.root_move = VectorTrack{0, {{1, 1, 1, 0, 0, 0, 0, 0}}, count};
    e.root_rot = RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, count};
    const std::string blob = MotionBlob(e);
    const auto v = TrackBytes(blob, kRootMoveTrack);
    const auto r = TrackBytes(blob, kRootRotTrack);
    float o[4] = {9, 9, 9, 9};
    EXPECT_EQ(Motion_EvalVectorKeys(3.0f, 0, o, v.data(), 5), 5);
    EXPECT_EQ(Motion_EvalRotationKeys(3.0f, 0, o, r.data(), 5), 5);
    ExpectQuat(o, 9, 9, 9, 9);
  }
}

TEST(MotionKeys, EarlierKeyChoosesSlerpOrNlerp) {
  for (std::int16_t interp : {1, 0}) {
    MotionSpec s;
    // The seventh value of the first key picks the interpolation; at frame 2 of its span of 8, t =
    // 0.25, the same point as the worked slerp and nlerp values above.
    s.root_rot = RotationTrack{{{0, 0, 0, 1, 0, 8, interp}, {0, 0, kS45, kS45, 8, 0, 0}}, {}};
    const auto track = TrackBytes(MotionBlob(s), kRootRotTrack);
    float q[4];
    EXPECT_EQ(Motion_EvalRotationKeys(2.0f, 0, q, track.data(), 1), 1);
    if (interp != 0)
      ExpectQuat(q, 0, 0, 0.19509f, 0.98079f);
    else
      ExpectQuat(q, 0, 0, 0.18737f, 0.98229f);
  }
}

// ---- The player -------------------------------------------------------------------

class MotionPlayerTest : public GuestMemoryTest {
 protected:
  // Each player is a kPlayerSize guest block run through the constructor, which sets the vtable
  // and the defaults checked in ConstructedPlayer.
  GuestAddr NewPlayer() {
    const GuestAddr p = Guest_Addr(Guest_Alloc(kPlayerSize));
    MotionPlayer_Ctor(p);
    return p;
  }
  // Host matrix that Start may turn when it folds the outgoing motion's facing into it.
  float matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Guest block that Step writes the frame's root movement into; Delta(k) reads its k-th float.
  GuestAddr delta_ = 0;
  void SetUp() override {
    GuestMemoryTest::SetUp();
    delta_ = Guest_Addr(Guest_Alloc(16));
  }
  float Delta(int k) const { return Guest_ReadF32(delta_ + 4 * k); }
};

// A root moving a quarter unit along x per frame from 0 to `end` (keys hold
// values below 8), and a bone track that turns bone 0 about z.
MotionSpec Walk(std::int16_t end, std::int16_t loop) {
  MotionSpec s;
  s.end_frame = end;
  s.loop_start = loop;
  const float e = 0.25f * end;
  // Both keys carry tangent e over a span of `end` frames; with equal tangents the Hermite sum h01
  // + h10 + h11 reduces to t, so x grows by exactly 0.25 per frame.
  s.root_move = VectorTrack{0, {{0, 0, 0, 0, e, 0, 0, end}, {e, 0, 0, end, e, 0, 0, 0}}, {}};
  // Bone 0 turns from the identity to (0, 0, 1, 0), a half turn about z, by slerp, since the first
  // key's seventh value is 1.
  s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, end, 1}, {0, 0, 1, 0, end, 0, 0}}, {}});
  return s;
}

TEST_F(MotionPlayerTest, ConstructedPlayer) {
  const GuestAddr p = NewPlayer();
  EXPECT_EQ(Guest_ReadF32(p + kSpeed), 1.0f);
  EXPECT_EQ(Guest_ReadU32(p + kPlayFlags), 7u);
  // Every cursor starts at 1, the key the search begins from.
  for (std::uint32_t at = kCursorRootMove; at < kCursorEnd; at += 4) EXPECT_EQ(Guest_ReadI32(p + at), 1);
  EXPECT_EQ(Guest_ReadU32(p + kVtable), kPlayerVtable);
  // With no motion set, Step returns -2 instead of a frame.
  EXPECT_EQ(MotionPlayer_Step(p, 0, 0, 1), -2.0f);
  EXPECT_EQ(MotionPlayer_GetLoopStart(p), 0u);
}

TEST_F(MotionPlayerTest, LoopWrapsAndRootDeltaContinuesAcrossIt) {
  const GuestMotion m = PutMotion(MotionBlob(Walk(30, 10)));
  const GuestAddr bones = MakeBoneSet(1);
  const GuestAddr p = NewPlayer();
  // Start's result lacks the loop bit, while the player's own flags gain it for this motion with
  // loop start 10.
  EXPECT_EQ(MotionPlayer_Start(p, 0.0f, 0.0f, bones, matrix_, m.ref), 7u & ~kPlayLoop);
  EXPECT_EQ(Guest_ReadU32(p + kPlayFlags) & kPlayLoop, kPlayLoop);
  EXPECT_EQ(MotionPlayer_GetLoopStart(p), 10u);
  for (int f = 0; f < 30; ++f) {
    ASSERT_EQ(MotionPlayer_Step(p, bones, delta_, 1), f + 1.0f);
    // The first step poses frame 0 and moves nothing; each later one moves the root a quarter
    // unit.
    EXPECT_NEAR(Delta(0), f == 0 ? 0.0f : 0.25f, kTol) << f;
  }
  // The 31st step passes end frame 30 and goes back by the loop length 20 to frame 10, so it
  // returns 11 and counts one wrap.
  EXPECT_EQ(MotionPlayer_Step(p, bones, delta_, 1), 11.0f);
  EXPECT_EQ(Guest_ReadF32(p + kShownFrame), 10.0f);
  EXPECT_EQ(Guest_ReadI16(p + kWraps), 1);
  // The delta stays a quarter unit across the wrap instead of a jump back along x.
  EXPECT_NEAR(Delta(0), 0.25f, kTol);
  EXPECT_EQ(MotionPlayer_Step(p, bones, delta_, 1), 12.0f);
  EXPECT_NEAR(Delta(0), 0.25f, kTol);
}

TEST_F(MotionPlayerTest, WrapsReduceTheFrameInOneStep) {
  struct Case {
    std::int16_t end, loop;
    float frame, shown, result;
  } cases[] = {
      {30, 10, 35.0f, 15.0f, 16.0f},
      {30, 10, 50.0f, 30.0f, -1.0f},  // a remainder of the whole length stays
      {30, 10, 51.0f, 11.0f, 12.0f},
      {30, 10, 70.0f, 30.0f, -1.0f},
      {10, 20, 10.0f, 20.0f, -1.0f},  // loop start past the end: the loop start
      {10, 20, 1e30f, 20.0f, -1.0f},
  };
  // With end 30 and loop start 10 the loop is 20 frames: frame 35 shows 15, 51 shows 11, and 50 or
  // 70 land on 30 itself, the end, so Step returns -1.
  for (const auto& c : cases) {
    const GuestMotion m = PutMotion(MotionBlob(Walk(c.end, c.loop)));
    const GuestAddr p = NewPlayer();
    MotionPlayer_Start(p, 0.0f, 0.0f, 0, matrix_, m.ref);
    MotionPlayer_Seek(c.frame, p, 0);
    EXPECT_EQ(MotionPlayer_Step(p, 0, 0, 0), c.result) << c.frame;
    EXPECT_EQ(Guest_ReadF32(p + kShownFrame), c.shown) << c.frame;
  }
  // A huge frame ends somewhere inside the loop, at once.
  const GuestMotion m = PutMotion(MotionBlob(Walk(30, 10)));
  const GuestAddr p = NewPlayer();
  MotionPlayer_Start(p, 0.0f, 0.0f, 0, matrix_, m.ref);
  // A frame this large is reduced in one step rather than by taking off 20 frames at a time.
  MotionPlayer_Seek(3e9f, p, 0);
  MotionPlayer_Step(p, 0, 0, 0);
  const float shown = Guest_ReadF32(p + kShownFrame);
  EXPECT_GE(shown, 10.0f);
  EXPECT_LE(shown, 30.0f);
}

TEST_F(MotionPlayerTest, MotionThatDoesNotLoopEndsPosedAtItsEndFrame) {
  const GuestMotion m = PutMotion(MotionBlob(Walk(5, -1)));
  const GuestAddr bones = MakeBoneSet(1);
  const GuestAddr p = NewPlayer();
  MotionPlayer_Start(p, 0.0f, 0.0f, bones, matrix_, m.ref);
  EXPECT_EQ(Guest_ReadU32(p + kPlayFlags) & kPlayLoop, 0u);
  // The loop start of -1 reads back as the unsigned 16-bit 0xFFFF.
  EXPECT_EQ(MotionPlayer_GetLoopStart(p), 0xFFFFu);
  for (int f = 0; f < 5; ++f) ASSERT_EQ(MotionPlayer_Step(p, bones, delta_, 1), f + 1.0f);
  // After five frames the motion ends: Step returns -1 and the shown frame stays at end frame 5.
  EXPECT_EQ(MotionPlayer_Step(p, bones, delta_, 1), -1.0f);
  EXPECT_EQ(Guest_ReadF32(p + kShownFrame), 5.0f);
  float q[4];
  std::memcpy(q, Guest_Ptr(BoneAt(bones, 0) + bones::kQuat), 16);
  ExpectQuat(q, 0, 0, 1, 0);  // the last key
  // The first local matrix element is cos 180 degrees.
  EXPECT_NEAR(Guest_ReadF32(BoneAt(bones, 0) + bones::kLocal), -1.0f, kTol);  // 180 degrees about z
}

TEST_F(MotionPlayerTest, BlendWeighsTheNewPoseAQuarterAThirdAHalfThenAll) {
  MotionSpec s;
  s.end_frame = 20;
  s.root_pos = VectorTrack{0, {{0, 6, 0, 0, 0, 0, 0, 0}}, {}};  // y scaled by the height scale
  s.bones.push_back(RotationTrack{{{0, 0, kS45, kS45, 0, 0, 0}}, {}});
  const GuestMotion m = PutMotion(MotionBlob(s));
  const GuestAddr bones = MakeBoneSet(1);
  Guest_WriteF32(BoneAt(bones, 0) + bones::kHeightScale, 2.0f);
  const GuestAddr p = NewPlayer();
  // Start's second value, 4, goes into kBlend, which each step lowers by one.
  MotionPlayer_Start(p, 0.0f, 4.0f, bones, matrix_, m.ref);
  // The target y is 6 times the height scale 2, so 12; each step closes 1/4, 1/3, 1/2 then all of
  // the remaining gap: 0 to 3, 6, 9 and 12.
  const float y[] = {3.0f, 6.0f, 9.0f, 12.0f, 12.0f};
  const float left[] = {3.0f, 2.0f, 1.0f, 0.0f, 0.0f};
  for (int k = 0; k < 5; ++k) {
    MotionPlayer_Step(p, bones, delta_, 1);
    EXPECT_NEAR(Guest_ReadF32(BoneAt(bones, 0) + bones::kLocal + 0x34), y[k], kTol) << k;
    EXPECT_EQ(Guest_ReadF32(p + kBlend), left[k]);
  }
  float q[4];
  std::memcpy(q, Guest_Ptr(BoneAt(bones, 0) + bones::kQuat), 16);
  ExpectQuat(q, 0, 0, kS45, kS45);
}

TEST_F(MotionPlayerTest, RootMotionOnlyWhenTheBoneRangeStartsAtZero) {
  MotionSpec s = Walk(30, 0);
  s.bones.push_back(s.bones[0]);
  s.root_pos = VectorTrack{1, {{0, 5, 0, 0, 0, 0, 0, 0}}, {}};
  const GuestMotion m = PutMotion(MotionBlob(s));
  const GuestAddr bones = MakeBoneSet(2);
  const GuestAddr p = NewPlayer();
  // Starts at frame 3, where the root is 0.75 along x.
  MotionPlayer_Start(p, 3.0f, 0.0f, bones, matrix_, m.ref);
  // The end 9 is cut to the two bones; with the range starting at bone 1, bone 0 is not posed and
  // the delta is not written, so the 42 stays.
  MotionPlayer_SetBoneRange(p, 1, 9);
  EXPECT_EQ(Guest_ReadI16(p + kFirstBone), 1);
  EXPECT_EQ(Guest_ReadI16(p + kEndBone), 2);
  Guest_WriteF32(delta_, 42.0f);
  MotionPlayer_Step(p, bones, delta_, 1);
  EXPECT_EQ(Delta(0), 42.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(bones, 0) + bones::kLocal + 0x34), 0.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(bones, 0) + bones::kQuat + 12), 1.0f);
  EXPECT_NE(Guest_ReadF32(BoneAt(bones, 1) + bones::kQuat + 12), 1.0f);

  MotionPlayer_SetBoneRange(p, 0, 2);
  // The previous step advanced to frame 4, so the root goes from the 0.75 kept at the start to
  // 1.0.
  MotionPlayer_Step(p, bones, delta_, 1);
  EXPECT_NEAR(Delta(0), 0.25f, kTol);  // from the translation kept at the start
  EXPECT_EQ(Guest_ReadF32(BoneAt(bones, 0) + bones::kLocal + 0x34), 5.0f);  // absolute y
  MotionPlayer_SetBoneRange(p, 5, 2);  // first past the end: the last bone
  EXPECT_EQ(Guest_ReadI16(p + kFirstBone), 1);
}

TEST_F(MotionPlayerTest, SeekKeepsTheRootMovingAndStartFoldsTheOldFacing) {
  const GuestMotion m = PutMotion(MotionBlob(Walk(30, 0)));
  const GuestAddr bones = MakeBoneSet(1);
  const GuestAddr p = NewPlayer();
  MotionPlayer_Start(p, 0.0f, 0.0f, bones, matrix_, m.ref);
  for (int k = 0; k < 5; ++k) MotionPlayer_Step(p, bones, delta_, 1);
  // Seeking to frame 20 with last argument 1 does not show as a jump in the delta: the next step
  // still moves a quarter unit.
  MotionPlayer_Seek(20.0f, p, 1);
  EXPECT_EQ(MotionPlayer_Step(p, bones, delta_, 1), 21.0f);
  EXPECT_NEAR(Delta(0), 0.25f, kTol);

  // The outgoing motion faces a quarter turn about y: starting the next one
  // turns the character's matrix and takes the turn out of bone 0.
  MotionSpec turned = Walk(30, 0);
  turned.root_rot = RotationTrack{{{0, kS45, 0, kS45, 0, 0, 0}}, {}};
  const GuestMotion a = PutMotion(MotionBlob(turned));
  const GuestMotion b = PutMotion(MotionBlob(Walk(10, -1)));
  const GuestAddr q = NewPlayer();
  MotionPlayer_Start(q, 0.0f, 0.0f, bones, matrix_, a.ref);
  const float bone_q[4] = {0, kS45, 0, kS45};
  std::memcpy(Guest_Ptr(BoneAt(bones, 0) + bones::kQuat), bone_q, 16);
  // Starting b on the player that still holds a keeps a as the previous motion.
  EXPECT_EQ(MotionPlayer_Start(q, 2.0f, -1.0f, bones, matrix_, b.ref), 5u);
  EXPECT_EQ(Guest_ReadU32(q + kPrevMotionRef), a.ref);
  EXPECT_EQ(Guest_ReadU32(q + kMotionRef), b.ref);
  EXPECT_NEAR(matrix_[2], -1.0f, kTol);  // x axis turned to -z
  // The z axis goes to +x, completing a quarter turn about y.
  EXPECT_NEAR(matrix_[8], 1.0f, kTol);
  float now[4];
  std::memcpy(now, Guest_Ptr(BoneAt(bones, 0) + bones::kQuat), 16);
  ExpectQuat(now, 0, 0, 0, 1);
  // Player p is still posed at frame 20, where the root is 0.25 times 20.
  EXPECT_NEAR(Guest_ReadF32(p + kRootMove), 5.0f, kTol);
  EXPECT_NEAR(Guest_ReadF32(q + kRootMove), 0.5f, kTol);  // the new motion at its start frame
}

TEST_F(MotionPlayerTest, RegisteredStepThroughTheVtableGivesTheSameBits) {
  // The virtual call below goes through the vtable slot at +12, so the slots are filled first.
  Guest_WriteU32(kPlayerVtable + 8, 0x1377F0);
  Guest_WriteU32(kPlayerVtable + 12, 0x137860);
  const GuestMotion m = PutMotion(MotionBlob(Walk(30, 10)));
  const GuestAddr bones = MakeBoneSet(1);
  const GuestAddr direct = NewPlayer(), called = NewPlayer();
  for (GuestAddr p : {direct, called}) {
    MotionPlayer_Start(p, 0.0f, 3.0f, bones, matrix_, m.ref);
    // A speed of 0.37 gives fractional frames, so any difference in rounding between the two paths
    // would show in the bits.
    Guest_WriteF32(p + kSpeed, 0.37f);
  }
  for (int k = 0; k < 100; ++k) {
    const float a = MotionPlayer_Step(direct, bones, delta_, 1);
    const float b = GuestVirtualCall<float(GuestAddr, GuestAddr, GuestAddr, std::int32_t)>(
        Guest_Ptr(called), kVtable, 12, called, bones, delta_, 1);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << k;
  }
  // With 1 the block is also freed, so only `called` is read afterwards.
  Guest_Destroy(Guest_Ptr(direct), kVtable, 1);
  Guest_Destroy(Guest_Ptr(called), kVtable, 0);  // destroys only
  EXPECT_EQ(Guest_ReadU32(called + kVtable), kPlayerVtable);
}

// ---- Bad motions ------------------------------------------------------------------

TEST_F(MotionPlayerTest, MotionWithoutBoneTracksNeverPosesBoneMinusOne) {
  MotionSpec s;
  s.end_frame = 10;
  s.root_rot = RotationTrack{{{0, 1, 0, 0, 0, 0, 0}}, {}};  // read as bone -1's track
  const GuestMotion m = PutMotion(MotionBlob(s));
  const GuestAddr bones = MakeBoneSet(2);
  const GuestAddr records = BoneAt(bones, 0);
  std::vector<std::uint8_t> before(160);
  // Saves the 160 bytes before the first record, where a bone -1 would be posed, to compare after
  // the step.
  std::memcpy(before.data(), Guest_Ptr(records - 160), 160);
  const GuestAddr p = NewPlayer();
  MotionPlayer_Start(p, 0.0f, 0.0f, bones, matrix_, m.ref);
  EXPECT_EQ(Guest_ReadI16(p + kFirstBone), -1);
  EXPECT_EQ(MotionPlayer_Step(p, bones, delta_, 1), 1.0f);
  EXPECT_EQ(std::memcmp(before.data(), Guest_Ptr(records - 160), 160), 0);
}

TEST_F(MotionPlayerTest, TracksPastTheSixtyFourCursorsUseAFreshOne) {
  MotionSpec s;
  s.end_frame = 40;
  s.loop_start = 0;
  for (int i = 0; i < 70; ++i)
    s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 40, 1}, {0, 0, 1, 0, 40, 0, 0}}, {}});
  const GuestMotion m = PutMotion(MotionBlob(s));
  const GuestAddr bones = MakeBoneSet(70);
  const GuestAddr p = NewPlayer();
  // Starting at 20, the second step poses frame 21 of 40, t = 21/40 of a half turn, so z = sin(pi
  // * 21 / 80).
  MotionPlayer_Start(p, 20.0f, 0.0f, bones, matrix_, m.ref);
  const float root[4] = {1, 2, 3, 4};
  // Marked after Start so the check below sees any write the two steps make there.
  std::memcpy(Guest_Ptr(p + kRootMove), root, 16);
  MotionPlayer_Step(p, bones, delta_, 1);
  MotionPlayer_Step(p, bones, delta_, 1);
  // Nothing past the cursors was written (the player ends at +0x170).
  EXPECT_EQ(std::memcmp(Guest_Ptr(p + kRootMove), root, 16), 0);
  EXPECT_EQ(Guest_ReadI16(p + kWraps), 0);
  EXPECT_EQ(Guest_ReadU32(p + kVtable), kPlayerVtable);
  float q63[4], q69[4];
  std::memcpy(q63, Guest_Ptr(BoneAt(bones, 63) + bones::kQuat), 16);
  std::memcpy(q69, Guest_Ptr(BoneAt(bones, 69) + bones::kQuat), 16);
  // Bones 64 to 69 use a fresh cursor each step yet reach the same pose as bone 63.
  ExpectQuat(q69, q63[0], q63[1], q63[2], q63[3]);
  EXPECT_NEAR(q69[2], std::sin(static_cast<float>(M_PI) * 21 / 80), kTol);
}

TEST_F(MotionPlayerTest, RelocationKeepsTracksInsideTheirBlock) {
  MotionSpec s = Walk(30, 0);
  s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, 500});  // more keys than bytes
  std::string blob = MotionBlob(s);
  // The root position offset points beyond the block and the root rotation offset leaves no room
  // for a track header.
  const std::uint32_t past = static_cast<std::uint32_t>(blob.size()) + 4;
  std::memcpy(blob.data() + kRootPosTrack, &past, 4);  // beyond the block
  const std::uint32_t edge = static_cast<std::uint32_t>(blob.size()) - 4;
  std::memcpy(blob.data() + kRootRotTrack, &edge, 4);  // no room for a header
  const GuestMotion m = PutMotion(blob);
  // Relocation turns each stored offset into a guest address and writes 0 for any that leaves the
  // block.
  EXPECT_EQ(Guest_ReadU32(m.data + kRootPosTrack), 0u);
  EXPECT_EQ(Guest_ReadU32(m.data + kRootRotTrack), 0u);
  const GuestAddr t1 = Guest_ReadU32(m.data + kBoneTracks + 4);
  // Track 1 asked for 500 keys but sits at the block's end: its count is cut to the one rotation
  // key that fits.
  EXPECT_EQ(t1 - m.data, blob.size() - kTrackHeader - kRotationKeySize);
  EXPECT_EQ(Guest_ReadI16(t1 + 2), 1);

  MotionSpec many = Walk(30, 0);
  many.track_count = 1000;  // far more track words than the block holds
  const std::string big = MotionBlob(many);
  const GuestMotion n = PutMotion(big);
  // The track count is cut to the words that fit between kBoneTracks and the block's end.
  EXPECT_EQ(Guest_ReadI16(n.data + kTrackCount), static_cast<std::int16_t>((big.size() - kBoneTracks) / 4));

  // The actor table's motions are relocated by the motion player now.
  const std::string asset = MotionTableAsset({{7, MotionBlob(Walk(30, 0)), MotionInfoBlock({0, 0, 0, 0, 0, 0}, 0)}});
  ActorTable_ParseMotionTable(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  const GuestAddr data = Guest_ReadU32(Guest_ReadU32(kMotionRegistry + 8));
  // The root move word now holds an address inside the block, kBoneTracks + 4 past its start.
  EXPECT_EQ(Guest_ReadU32(data + kRootMoveTrack) - data, kBoneTracks + 4);
}

// ---- Bones -----------------------------------------------------------------------

TEST_F(MotionPlayerTest, BonesLoadRebasesParentsInsideTheRecords) {
  const GuestAddr src = MakeBoneSet(3, {-1, 0, 1});
  const GuestAddr records = BoneAt(src, 0);
  // Bone 2's parent points 5 bytes into the records, not at a record start.
  Guest_WriteU32(records + 2 * bones::kBoneSize + bones::kParent, records + 5);  // not a record start
  const GuestAddr set = Guest_Addr(Guest_Alloc(8));
  // Bones_Load copies the records to a new block and rebases parent pointers to the copy; a
  // pointer at no record start becomes 0, as does the root's.
  Bones_Load(set, 3, records);
  ASSERT_EQ(Guest_ReadI32(set), 3);
  const GuestAddr copy = Guest_ReadU32(set + 4);
  EXPECT_NE(copy, records);
  EXPECT_EQ(Guest_ReadU32(copy + bones::kParent), 0u);
  EXPECT_EQ(Guest_ReadU32(copy + bones::kBoneSize + bones::kParent), copy);
  EXPECT_EQ(Guest_ReadU32(copy + 2 * bones::kBoneSize + bones::kParent), 0u);
  // Counts of -1, 0 and 1 << 24 load nothing and leave a count of 0.
  for (std::int32_t count : {-1, 0, 1 << 24}) {
    const GuestAddr none = Guest_Addr(Guest_Alloc(8));
    Bones_Load(none, count, records);
    EXPECT_EQ(Guest_ReadI32(none), 0);
  }
  // Records that run off the end of guest memory must not make the load crash.
  Bones_Load(Guest_Addr(Guest_Alloc(8)), 2, kGuestMainEnd - 100);  // records run off memory
}

TEST_F(MotionPlayerTest, UpdateMatricesChainsAndSkipsASetWorldOnce) {
  const GuestAddr set = MakeBoneSet(3, {-1, 0, 1});
  Guest_WriteF32(BoneAt(set, 1) + bones::kLocal + 0x34, 1.0f);  // y 1
  Guest_WriteF32(BoneAt(set, 2) + bones::kLocal + 0x30, 1.0f);  // x 1
  Guest_WriteF32(BoneAt(set, 1) + bones::kWorld + 0x38, 50.0f);  // a world set elsewhere
  // Bone 1's world was set elsewhere: the update keeps it once and clears the flag.
  Guest_WriteU32(BoneAt(set, 1) + bones::kFlags, kBoneWorldSet);
  const float root[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  // The root matrix translates by 10 along x.
  Bones_UpdateMatrices(set, root);
  EXPECT_EQ(Guest_ReadU32(BoneAt(set, 1) + bones::kFlags), 0u);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 0) + bones::kWorld + 0x30), 10.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x30), 1.0f);  // on the kept world of bone 1
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x38), 50.0f);
  // On the second update bone 1's world is rebuilt as root x 10 plus local y 1, and bone 2 adds x
  // 1 to give (11, 1, 0).
  Bones_UpdateMatrices(set, root);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x30), 11.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x34), 1.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x38), 0.0f);

  // Placing lowers the root by 4, clears all-ones words and seats swing bones.
  Guest_WriteU32(BoneAt(set, 2) + bones::kLocal + 0x3C, 0xFFFFFFFFu);
  Guest_WriteU32(BoneAt(set, 2) + bones::kFlags, kBoneSwing);
  Guest_WriteU32(BoneAt(set, 2) + bones::kLocal + 0x0C, 0xFFFFFFFFu);
  // Placing lowers y by 4, so bones 1 and 2 go from 1 to -3.
  Bones_PlaceAt(set, root);
  EXPECT_EQ(Guest_ReadU32(BoneAt(set, 2) + bones::kLocal + 0x0C), 0u);
  EXPECT_EQ(Guest_ReadU32(BoneAt(set, 2) + bones::kLocal + 0x3C), 0u);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 1) + bones::kWorld + 0x34), -3.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x30), 11.0f);
  EXPECT_EQ(Guest_ReadF32(BoneAt(set, 2) + bones::kWorld + 0x34), -3.0f);
}

TEST_F(MotionPlayerTest, SwingClampsOncePerPlaneAndLeavesTheDirectionUnscaled) {
  // The expected direction rows keep the clamped length, about 0.707 in the first case and 1 in
  // the second, while the parent's x and y rows are unit length.
  struct Case {
    float pos[3];
    float limits[8];  // +0x40 +0x44 +0x48 +0x4c, +0x90 +0x94 +0x98 +0x9c
    float d[3], x[3], y[3];
  } cases[] = {
      // Hanging straight down; the y-z cone of D.y <= 0 turns it forward.
      {{0, -1, 0}, {0, 0, 0, 0, 0.5f, 0.5f, -2, 0}, {0, -0.5f, 0.5f}, {kS45, 0, 0}, {0, kS45, kS45}},
      // Hanging to -x; the x-z cone of D.x < 0 turns it forward.
      {{-1, 0, 0}, {0, 0, 0.5f, -0.866f, -2, 0, -2, 0}, {-0.866f, 0, 0.5f}, {0.5f, 0, 0.866f}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    const GuestAddr set = MakeBoneSet(2, {-1, 0});
    const GuestAddr b = BoneAt(set, 1);
    Guest_WriteU32(b + bones::kFlags, kBoneHanging);
    Guest_WriteF32(b + bones::kLength, 0.0f);
    for (int k = 0; k < 3; ++k) Guest_WriteF32(b + bones::kWorld + 0x30 + 4 * k, c.pos[k]);
    for (int k = 0; k < 4; ++k) {
      Guest_WriteF32(b + 0x40 + 4 * k, c.limits[k]);
      Guest_WriteF32(b + 0x90 + 4 * k, c.limits[4 + k]);
    }
    const float force[4] = {};
    // A zero force, so only the limits turn the bone.
    Bones_Swing(set, force);
    const GuestAddr pw = BoneAt(set, 0) + bones::kWorld;
    // The direction lands in row 2 of the bone's local matrix and of the parent's world; the
    // parent's rows 0 and 1 get the expected x and y axes.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Guest_ReadF32(b + bones::kLocal + 0x20 + 4 * k), c.d[k], kTol) << k;
      EXPECT_NEAR(Guest_ReadF32(pw + 0x20 + 4 * k), c.d[k], kTol) << k;
      EXPECT_NEAR(Guest_ReadF32(pw + 4 * k), c.x[k], kTol) << k;
      EXPECT_NEAR(Guest_ReadF32(pw + 0x10 + 4 * k), c.y[k], kTol) << k;
    }
  }
}

}  // namespace
