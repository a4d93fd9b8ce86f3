#include "game/chara/face.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/motion_builders.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using namespace face;

// Read once per process: every face of this binary traces, so the faces of
// the other cases have an id other than 0 and, mostly, a closed mouth.
const bool kTraceSet = (setenv("QMR_TRACE_FACE", "m", 1), true);

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// ---- Command string -------------------------------------------------------------

struct SpeechCase {
  const char16_t* text;
  std::int32_t fps;
  bool blink_flag;
  int frames;
  std::int32_t mouth, mouth_mode, expr, eyes, eyes_timer, rest, stamp, clock;
};

TEST(FaceSpeech, CommandsAfterFrames) {
  const SpeechCase cases[] = {
      // Mouth 1 until clock 10, closed until 20, then the string is used up.
      {u"a10c20", 30, false, 1, 1, 1, 0, 0, 0, 0, 10, 1},
      {u"a10c20", 30, false, 10, 1, 1, 0, 0, 0, 0, 10, 10},
      {u"a10c20", 30, false, 11, 0, 1, 0, 0, 0, 0, 20, 11},
      {u"a10c20", 30, false, 40, 0, 1, 0, 0, 0, 0, 20, 20},
      // A letter where a time is expected is its code: 'b' holds until 98.
      {u"ab", 30, false, 98, 1, 1, 0, 0, 0, 0, 98, 98},
      {u"a25", 25, false, 1, 1, 1, 0, 0, 0, 0, 20, 1},
      // Eyes: half-closed resting state; a blink.
      {u"yh", 30, false, 1, 0, 0, 0, 1, 0, 1, 0, 0},
      {u"yw", 30, false, 1, 0, 0, 0, 2, 3, 0, 0, 0},
      // Expressions blink only with the image's flag.
      {u"fa", 30, true, 1, 0, 0, 2, 2, 3, 0, 0, 0},
      {u"fs", 30, false, 1, 0, 0, 5, 0, 0, 0, 0, 0},
      // Mouth and expression to manual; a missing time holds for ever back.
      {u"w", 30, false, 1, 0, 1, 0, 0, 0, 0, kMin, 0},
      {u"o", 30, false, 1, 5, 1, 0, 0, 0, 0, kMin, 0},
      // Unknown letters are skipped.
      {u"zq!e3", 30, false, 1, 4, 1, 0, 0, 0, 0, 3, 1},
      // A twelve-digit time saturates instead of wrapping into the past.
      {u"a999999999999", 30, false, 1, 1, 1, 0, 0, 0, 0, kMax, 1},
      {u"a99999999999999999999999", 60, false, 1, 1, 1, 0, 0, 0, 0, kMax, 1},
  };
  for (const SpeechCase& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " x" +
                 std::to_string(c.frames));
    Speech s;
    for (int f = 0; f < c.frames; ++f) Face_ReadSpeech(c.text, c.fps, c.blink_flag, s);
    EXPECT_EQ(s.mouth.state, c.mouth);
    EXPECT_EQ(s.mouth.mode, c.mouth_mode);
    EXPECT_EQ(s.expr.state, c.expr);
    EXPECT_EQ(s.eyes.state, c.eyes);
    EXPECT_EQ(s.eyes.timer, c.eyes_timer);
    EXPECT_EQ(s.eyes_rest, c.rest);
    EXPECT_EQ(s.stamp, c.stamp);
    EXPECT_EQ(s.clock, c.clock);
  }
}

TEST(FaceSpeech, EndsAtTheTerminatorOrTheViewsEnd) {
  const std::u16string text(u"a5\0c9", 5);
  Speech s;
  for (int f = 0; f < 20; ++f) Face_ReadSpeech(text, 30, false, s);
  EXPECT_EQ(s.mouth.state, 1);
  EXPECT_EQ(s.cursor, 2);
  EXPECT_EQ(s.clock, 5);
  Speech t;
  Face_ReadSpeech(std::u16string_view(u"e7", 1), 30, false, t);  // "e" then the view ends
  EXPECT_EQ(t.mouth.state, 4);
  EXPECT_EQ(t.stamp, kMin);
}

// ---- Guest face -------------------------------------------------------------------

constexpr std::int32_t kFaceBoneIndex[kPoseBones] = {21, 22, 23, 24, 25, 26, 27};

class FaceTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Host_ResetRand();
    SyntheticImage_WriteFrameRate(30);
    SyntheticImage_WriteVtable(kMouthVtable, {kMouthTickAddr, kLayerSetAddr, kLayerInitAddr, kLayerApplyAddr});
    SyntheticImage_WriteVtable(kExprVtable, {kExprTickAddr, kLayerSetAddr, kLayerInitAddr, kLayerApplyAddr});
    SyntheticImage_WriteVtable(kEyesVtable, {kEyesTickAddr, kLayerSetAddr, kLayerInitAddr, kLayerApplyAddr});
    for (int k = 0; k < kPoseBones; ++k) Guest_WriteI32(kFaceBones + 4 * k, kFaceBoneIndex[k]);
  }

  // A character of `id` with `bones` bones and lid angles 40 and 20 degrees.
  GuestAddr NewFace(std::int32_t bones = 30, std::int32_t id = 7) {
    chara_ = Guest_Addr(Guest_Alloc(0x1A4));
    const GuestAddr status = Guest_Addr(Guest_Alloc(0xE0));
    set_ = MakeBoneSet(bones);
    Guest_WriteU32(status + kStatusBoneSet, set_);
    Guest_WriteU32(chara_ + kCharaStatus, status);
    Guest_WriteI32(chara_ + kCharaId, id);
    Guest_WriteF32(chara_ + kCharaLidA, 40.0f);
    Guest_WriteF32(chara_ + kCharaLidB, 20.0f);
    for (std::int32_t i = 0; i < bones; ++i) Guest_WriteF32(BoneAt(set_, i) + bones::kLocal + 0x34, 0.1f * i);
    return Face_Ctor(Guest_Addr(Guest_Alloc(kSize)), chara_);
  }

  static const float* Pose(GuestAddr layer, std::int32_t state, std::int32_t entry) {
    return static_cast<const float*>(
        Guest_Ptr(Guest_ReadU32(layer + kLayerTable) + state * kStateSize + entry * kPoseSize));
  }
  static std::int32_t Eyes(GuestAddr f) { return Guest_ReadI32(f + kEyes + kLayerState); }

  GuestAddr chara_ = 0, set_ = 0;
};

TEST_F(FaceTest, BindingBuildsTheThreeTablesFromTheRestPose) {
  const GuestAddr f = NewFace();
  EXPECT_EQ(Guest_ReadI32(f + kState), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f + kMouth + kLayerWeight), 0.5f);
  EXPECT_EQ(Guest_ReadI32(f + kEyes + kLayerMode), 2);
  Face_Update(f);
  ASSERT_EQ(Guest_ReadI32(f + kState), 2);
  EXPECT_EQ(Guest_ReadI32(f + kMouth + kLayerCount), 6);
  EXPECT_EQ(Guest_ReadI32(f + kEyes + kLayerCount), 3);
  EXPECT_FLOAT_EQ(Guest_ReadF32(f + kEyes + kLayerWeight), 0.6f);
  // Mouth: entry 6 only, state 5 opens x by 0.15 and lifts y by 0.001.
  const float* m5 = Pose(f + kMouth, 5, 6);
  const float n = std::sqrt(0.15f * 0.15f + 1.0f);
  EXPECT_NEAR(m5[4], 0.15f / n, 1e-6f);
  EXPECT_NEAR(m5[7], 1.0f / n, 1e-6f);
  EXPECT_NEAR(m5[1], 0.1f * 27 + 0.001f, 1e-6f);
  EXPECT_EQ(Guest_ReadU32(f + kMouth + kLayerTable + 0) != 0, true);
  std::uint32_t flag;
  std::memcpy(&flag, Pose(f + kMouth, 0, 6) + 8, 4);
  EXPECT_EQ(flag, 1u);
  std::memcpy(&flag, Pose(f + kMouth, 3, 5) + 8, 4);
  EXPECT_EQ(flag, 0u);
  // Expression state 2, entry 2: y turn then x turn, and tz -0.003.
  float q[4] = {0, 0, 0, 1};
  const float ay[3] = {0, 1, 0}, ax[3] = {1, 0, 0};
  Quat_RotateAxis(-0.02618f, q, ay);
  Quat_RotateAxis(0.043633f, q, ax);
  const float* e2 = Pose(f + kExpr, 2, 2);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(e2[4 + k], q[k], 1e-6f);
  EXPECT_NEAR(e2[2], -0.003f, 1e-6f);
  std::memcpy(&flag, Pose(f + kExpr, 0, 6) + 8, 4);
  EXPECT_EQ(flag, 0u);
  // Eyes closed: entry 0 turned about x by half of lid A's degrees.
  const float a = 40.0f * 0.5f * 3.14159265f / 180.0f;
  EXPECT_NEAR(Pose(f + kEyes, 2, 0)[4], std::sin(a), 1e-5f);
  EXPECT_NEAR(Pose(f + kEyes, 1, 1)[4], std::sin(20.0f * 0.25f * 3.14159265f / 180.0f), 1e-5f);
  Face_Dtor(f);
  EXPECT_EQ(Guest_ReadU32(f + kMouth + kLayerTable), 0u);
}

TEST_F(FaceTest, FacesThatCannotBeBoundStayUnbound) {
  const GuestAddr few = NewFace(27);
  Face_Update(few);
  EXPECT_EQ(Guest_ReadI32(few + kState), 1);
  Face_Step(few);  // not stepped
  EXPECT_EQ(Guest_ReadI32(few + kEyes + kLayerState), 0);
  // A face bone index outside a 28-bone skeleton.
  Guest_WriteI32(kFaceBones + 4 * 6, 28);
  const GuestAddr outside = NewFace(28);
  Face_Update(outside);
  EXPECT_EQ(Guest_ReadI32(outside + kState), 1);
  EXPECT_EQ(Guest_ReadU32(outside + kMouth + kLayerTable), 0u);
  Face_Update(0);
}

TEST_F(FaceTest, BlinksLastFourFramesAndTheEyesStayOpenSixtyOneToThreeHundredOne) {
  const GuestAddr f = NewFace();
  Face_Update(f);
  int closed_run = 0, open_run = 0, blinks = 0;
  bool was_closed = false;
  for (int frame = 0; frame < 3000; ++frame) {
    Face_Step(f);
    const bool closed = Eyes(f) == 2;
    if (closed) {
      ++closed_run;
      if (!was_closed && blinks > 0) {
        EXPECT_GE(open_run, 61);
        EXPECT_LE(open_run, 301);
      }
    } else {
      if (was_closed) {
        EXPECT_EQ(closed_run, 4);
        ++blinks;
      }
      closed_run = 0;
      open_run = was_closed ? 1 : open_run + 1;
    }
    was_closed = closed;
  }
  EXPECT_GE(blinks, 9);
  // The eyes' pose is pulled toward the closed pose while shut.
  EXPECT_EQ(Guest_ReadI32(f + kEyesRest), 0);
}

TEST_F(FaceTest, AutomaticMouthAndTheBonesFollowTheBuffer) {
  const GuestAddr f = NewFace();
  Face_Update(f);
  Guest_WriteI32(f + kMouth + kLayerMode, 2);
  Guest_WriteI32(f + kMouth + kLayerState, 5);
  Guest_WriteI32(f + kMouth + kLayerTimer, 2);
  Face_Step(f);
  // The buffer's entry 6 moved 0.3 of the way to the open pose and the bone took it.
  const GuestAddr bone = BoneAt(set_, kFaceBoneIndex[6]);
  const float* target = Pose(f + kMouth, 5, 6);
  float q[4] = {0, 0, 0, 1};
  Quat_Slerp(0.3f, q, target + 4);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(Guest_ReadF32(bone + bones::kQuat + 4 * k), q[k], 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(bone + bones::kLocal + 0x34), 2.7f + 0.3f * 0.001f, 1e-6f);
  float m[16] = {};
  Quat_ToMatrix(q, m);
  EXPECT_NEAR(Guest_ReadF32(bone + bones::kLocal + 0x18), m[6], 1e-6f);
  EXPECT_EQ(Guest_ReadI32(f + kMouth + kLayerTimer), 1);
  // Counted down to 0 and then below: a new timer of 1 to 4 and a new state.
  Face_Step(f);
  Face_Step(f);
  const std::int32_t timer = Guest_ReadI32(f + kMouth + kLayerTimer);
  EXPECT_GE(timer, 1);
  EXPECT_LE(timer, 4);
  EXPECT_GE(Guest_ReadI32(f + kMouth + kLayerState), 0);
  EXPECT_LT(Guest_ReadI32(f + kMouth + kLayerState), 6);
}

TEST_F(FaceTest, StatesOutsideTheTableOrNoTableLeaveTheBuffer) {
  const GuestAddr f = NewFace();
  Face_Update(f);
  Guest_WriteI32(f + kEyes + kLayerMode, 1);
  std::uint8_t before[kPoseBones * kPoseSize];
  std::memcpy(before, Guest_Ptr(f + kPoses), sizeof before);
  for (const std::int32_t state : {9, -1, 6}) {
    Guest_WriteI32(f + kEyes + kLayerState, state == 6 ? 3 : state);
    Guest_WriteI32(f + kExpr + kLayerState, state);
    Guest_WriteI32(f + kMouth + kLayerState, state);
    Face_Step(f);
    EXPECT_EQ(std::memcmp(before, Guest_Ptr(f + kPoses), sizeof before), 0) << state;
  }
  // The eyes' table missing, as when it could not be allocated.
  Layer_Dtor(f + kEyes);
  Guest_WriteI32(f + kEyes + kLayerState, 2);
  Face_Step(f);
  EXPECT_EQ(std::memcmp(before, Guest_Ptr(f + kPoses), sizeof before), 0);
}

TEST_F(FaceTest, SpeechDrivesTheLayersAndIsCopiedInsideGuestMemory) {
  const GuestAddr f = NewFace();
  Face_Update(f);
  const std::u16string line = u"a3fhe5";
  const GuestAddr text = Guest_Addr(Guest_Alloc(32));
  std::memcpy(Guest_Ptr(text), line.c_str(), (line.size() + 1) * 2);
  Guest_WriteU8(kBlinkOnExpression, 1);
  Face_SetSpeech(f, text);
  Guest_WriteU16(text, u'o');  // the face keeps its own copy
  Face_Step(f);
  EXPECT_EQ(Guest_ReadI32(f + kMouth + kLayerState), 1);
  for (int i = 0; i < 3; ++i) Face_Step(f);
  EXPECT_EQ(Guest_ReadI32(f + kExpr + kLayerState), 3);
  EXPECT_EQ(Guest_ReadI32(f + kMouth + kLayerState), 4);
  EXPECT_EQ(Eyes(f), 2);
  EXPECT_EQ(Guest_ReadI32(f + kCursor), 6);
  // A text running to the end of guest memory without a terminator.
  const GuestAddr end = kGuestMainEnd - 6;
  Guest_WriteU16(end, u'i');
  Guest_WriteU16(end + 2, u'4');
  Guest_WriteU16(end + 4, u'2');
  Face_SetSpeech(f, end);
  const GuestAddr copy = Guest_ReadU32(f + kSpeech);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(Guest_ReadU16(copy + 4), u'2');
  EXPECT_EQ(Guest_ReadU16(copy + 6), 0);
  Face_Step(f);
  EXPECT_EQ(Guest_ReadI32(f + kStamp), 42);
  Face_SetSpeech(f, 0);
  EXPECT_EQ(Guest_ReadU32(f + kSpeech), 0u);
  Face_Dtor(f);
  EXPECT_TRUE(WalkGuestHeap().ok);
}

TEST_F(FaceTest, TraceLinesForIdZeroAndOpenMouths) {
  ASSERT_TRUE(kTraceSet);
  const GuestAddr zero = NewFace(30, 0);
  Face_Update(zero);
  const GuestAddr other = NewFace(30, 3);
  Face_Update(other);
  std::string out;
  {
    CaptureOutput capture;
    Face_Step(zero);
    Face_Step(other);
    Guest_WriteI32(other + kMouth + kLayerState, 2);
    Face_Step(other);
    out = capture.out();
  }
  // Closed lids 20 degrees (half-angle) away: 0.6 of it; then the expression
  // pulls 0.3 back toward the rest pose before the eyes pull again.
  EXPECT_EQ(out,
            "[face] 0: lids 40.0 20.0  mouth 0/0  expr 0  eyes 2/2 t3  lid quat 0.208 0.000 0.000 0.978\n"
            "[face] 3: lids 40.0 20.0  mouth 2/0  expr 0  eyes 2/2 t2  lid quat 0.265 0.000 0.000 0.964\n");
}

}  // namespace
