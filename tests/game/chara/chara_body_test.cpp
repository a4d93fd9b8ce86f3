/*
 * Tests the character body: how it is built and linked into the character status, how each way of
 * starting an action (Set, Try, Request, Force, PlayLoop, React, dodge) sets the act, request and
 * posture words from motion flags, and the hit-stop, chain, input grading, clock, sword bone, root
 * motion, cue and launch behaviour driven by CharaAction_Update. The fixture registers the given
 * motions plus an idle action 0, allocates a body in guest memory for actor 0's status, constructs
 * it, writes its base motion set and then gives it a bone set; TearDown destroys it. SetUp resets
 * the host random generator and writes the player's vtable words and a 30 fps frame rate into
 * guest memory before any body exists. The last test checks Chara_TurnToward on plain matrices.
 */
#include "game/chara/chara_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/chara/chara_turn.h"
#include "game/chara/motion_player.h"
#include "game/flow/main_loop.h"
#include "game/world/actor_table.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/body_builders.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
using namespace body;

constexpr float kTol = 1e-4f;

// A motion of `end` frames (looping from `loop`, -1: not), its root moving
// `step` along z a frame.
MotionSpec Plain(std::int16_t end, std::int16_t loop = 0, float step = 0.0f) {
  // Builds a motion of `end` frames starting at `loop`, adding a root track only when `step` is
  // nonzero.
  MotionSpec s;
  s.end_frame = end;
  s.loop_start = loop;
  if (step != 0.0f) {
    // Total z travel over the whole motion; for example a step of 0.25 over 10 frames gives 2.5.
    const float e = step * end;
    s.root_move = VectorTrack{0, {{0, 0, 0, 0, 0, 0, e, end}, {0, 0, e, end, 0, 0, e, 0}}, {}};
  }
  // A single bone track with one key, so each motion poses at least one bone.
  s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
  return s;
}

class CharaBodyTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Resetting the generator lets the launch test replay exactly the draws the body made.
    Host_ResetRand();
    // The player's guest vtable, as the game's image holds it.
    Guest_WriteU32(motion::kPlayerVtable + 8, 0x1377F0);
    Guest_WriteU32(motion::kPlayerVtable + 12, 0x137860);
    // The clock test's periods are derived from this 30.
    Guest_WriteI32(kGuestFrameRate, 30);
  }
  void TearDown() override {
    // Destroys the body that Make built, if one was built.
    if (body_ != 0) CharaBody_Dtor(body_, 1);
    GuestMemoryTest::TearDown();
  }
  // A body over the given motions (action 0 is always an idle loop).
  GuestAddr Make(std::vector<BodyMotion> motions, std::int32_t bone_count = 30) {
    // The idle motion, action 0 with id 5000 and 30 frames, is appended after the caller's
    // motions.
    motions.push_back({0, 5000, Plain(30), {}});
    const GuestAddr set = RegisterBodyMotions(motions);
    status_ = CharaStatus_Get(ActorTable_Get(), 0);
    body_ = Guest_Addr(Guest_Alloc(kSize));
    CharaBody_Ctor(body_, status_);
    // The base set is written only after the constructor has run; the rebuild in the root motion
    // test repeats the same order.
    Guest_WriteU32(body_ + kBaseSet, set);
    bones_ = MakeBoneSet(bone_count);
    CharaBody_SetModel(body_, bones_);
    return body_;
  }
  void Update() { CharaAction_Update(body_, bones_); }
  std::int32_t Action() const { return Guest_ReadI32(body_ + kAction); }
  std::uint32_t Act() const { return Guest_ReadU32(body_ + kAct); }
  std::uint32_t Req() const { return Guest_ReadU32(body_ + kRequest); }
  GuestAddr Player() const { return Guest_ReadU32(body_ + kPlayer); }
  float Frame() const { return Guest_ReadF32(Player() + motion::kFrame); }
  GuestAddr body_ = 0, status_ = 0, bones_ = 0;
};

TEST_F(CharaBodyTest, ConstructionLinksTheStatusAndFindsMotionsBaseSetFirst) {
  const GuestAddr b = Make({{7, 5007, Plain(10), {}}});
  // Defaults after construction: standing posture, clock at -1 and the last word of kWanted at
  // 1.0.
  EXPECT_EQ(Guest_ReadU32(b + kPosture), kStanding);
  EXPECT_EQ(Guest_ReadI32(b + kClock), -1);
  EXPECT_EQ(Guest_ReadF32(b + kWanted + 12), 1.0f);
  EXPECT_EQ(Guest_ReadU32(Player() + motion::kVtable), motion::kPlayerVtable);
  // The status holds pointers into the body's fields, so it reads the body's action, posture, act,
  // clock and target directly.
  EXPECT_EQ(Guest_ReadU32(status_ + 0xb4), b + kAction);
  EXPECT_EQ(Guest_ReadU32(status_ + 0xc8), b + kPosture);
  EXPECT_EQ(Guest_ReadU32(status_ + 0xcc), b + kAct);
  EXPECT_EQ(Guest_ReadU32(status_ + 0xd0), b + kClock);
  EXPECT_EQ(Guest_ReadU32(status_ + 0xd4), b + kTarget);
  EXPECT_EQ(CharaBody_FindMotionId(b, 7), 5007);
  EXPECT_EQ(CharaBody_FindMotionId(b, 8), -1);
  // Set returns 0 for an action that has no motion, yet the action word has already changed.
  EXPECT_EQ(CharaAction_Set(b, 8, 0, 0), 0);
  EXPECT_EQ(Action(), 8);  // written even without a motion
  // The third argument is the shown frame the motion starts at, as read back below; starting also
  // resets the clock to 0.
  ASSERT_EQ(CharaAction_Set(b, 7, 2, 0), 1);
  EXPECT_EQ(Guest_ReadI32(b + kMotionId), 5007);
  EXPECT_EQ(Guest_ReadI32(b + kClock), 0);
  EXPECT_EQ(Guest_ReadU32(Player() + motion::kPlayFlags) & 5u, 5u);
  EXPECT_EQ(Guest_ReadF32(Player() + motion::kShownFrame), 2.0f);
}

TEST_F(CharaBodyTest, MotionFlagsMakeTheActWordRequestsAndPosture) {
  struct Case {
    std::uint32_t flags, act, request, posture_low;
    float vertical;
  } cases[] = {
      {0x4, 0x8000, 0, kAirborne, 0.36f},  // exactly airborne: nothing more
      {0x2000, 0x8000, 0, kAirborne, 0.284f},
      {0x200004, 0, 0, kAirborne, 0.36f},  // not exactly one: the usual bits (none)
      {0x2 | 0x8 | 0x40 | 0x80, 0x4000 | 0x2000 | 0x10000 | 0x100, 0, kStanding, 0},
      {0x20 | 0x40 | 0x1000 | 0x100 | 0x10, 0x20000 | 0x200 | 0x400 | 0x1000, 0, kStanding, 0},
      {0x40000 | 0x200 | 0x400 | 0x800 | 0x800000, 0x40000 | 0x7000000 | 0x800, 0, kStanding, 0},
      {0x8000 | 0x10000 | 0x100000, 0, 0x100 | 0x200 | 0x2000000, kStanding, 0},
      {0x4 | 0x2, 0x4000, 0x8, kAirborne, 0.36f},
  };
  std::vector<BodyMotion> motions;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i)
    motions.push_back({100 + i, 6100 + i, Plain(10), {.flags = cases[i].flags}});
  const GuestAddr b = Make(motions);
  // The airborne cases copy this status word into kTakeOff.
  Guest_WriteF32(status_ + 0x80, 3.0f);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    const auto& c = cases[i];
    Guest_WriteU32(b + kPosture, kStanding);
    // Bit 0x10000000 of act and bit 0x20000000 of request must survive each change, while act's
    // 0x8 and 0x2000 and request's 0x4 are cleared unless the new flags set them again.
    Guest_WriteU32(b + kAct, 0x10000000 | 0x8 | 0x2000);  // kept / dropped
    Guest_WriteU32(b + kRequest, 0x20000000 | 0x4);
    Guest_WriteF32(b + kVertical, 0.0f);
    // Each case has its own action 100 + i with motion 6100 + i carrying that case's flags.
    ASSERT_EQ(CharaAction_Set(b, 100 + i, 0, 0), 1) << i;
    EXPECT_EQ(Act(), 0x10000000 | c.act) << i;
    EXPECT_EQ(Req(), 0x20000000 | c.request) << i;
    EXPECT_EQ(Guest_ReadU32(b + kPosture) & 0xF, c.posture_low) << i;
    EXPECT_EQ(Guest_ReadF32(b + kVertical), c.vertical) << i;
    if (c.posture_low == kAirborne) {
      EXPECT_EQ(Guest_ReadF32(b + kTakeOff), 3.0f) << i;
    }
  }
}

TEST_F(CharaBodyTest, TryAcceptsUpToTheWindowsLastFrameOnly) {
  InfoSpec attack{.start = 2, .blend = 3, .transitions = std::vector<std::array<std::int32_t, 5>>{
                                               {9, 0, 0, 0, 100},  // from another action
                                               {0, 5, 4, 2, 3}}};
  const GuestAddr b = Make({{10, 5010, Plain(20), attack}});
  for (float shown : {4.0f, 5.0f, 8.0f, 8.9f, 9.0f}) {
    ASSERT_EQ(CharaAction_Set(b, 0, shown, 0), 1);
    // From action 0 the attack is accepted only from shown frame 5 up to just below 9; frames 4
    // and 9 are rejected and the action stays 0.
    const bool inside = shown >= 5.0f && shown < 9.0f;
    EXPECT_EQ(CharaAction_Try(b, 10), inside ? 1 : 0) << shown;
    EXPECT_EQ(Action(), inside ? 10 : 0) << shown;
    if (inside) {
      // An accepted try starts the attack at shown frame 4.
      EXPECT_EQ(Guest_ReadF32(Player() + motion::kShownFrame), 4.0f);
    }
  }
  // A request takes the same window; while locked it changes nothing.
  ASSERT_EQ(CharaAction_Set(b, 0, 6, 0), 1);
  // Frame 6 lies inside the window, but after a hit-stop the locked body refuses the request and
  // stays in action 0.
  CharaBody_StartHitStop(b);
  EXPECT_EQ(CharaAction_Request(b, 10), 0);
  EXPECT_EQ(Action(), 0);
}

TEST_F(CharaBodyTest, HitStopHoldsTwoUpdatesThenTheFullUpdateRuns) {
  const GuestAddr b = Make({});
  ASSERT_EQ(CharaAction_Set(b, 0, 0, 0), 1);
  Update();
  // One update first, so the frame compared later is a frame the player has already advanced to.
  const float frame = Frame();
  CharaBody_StartHitStop(b);
  Update();
  Update();
  // Two updates under hit-stop neither advance the frame nor clear the lock.
  EXPECT_EQ(Frame(), frame);
  EXPECT_NE(Act() & kActLocked, 0u);
  // The third update clears the lock, advances exactly one frame and leaves kHitStop at -1.
  Update();
  EXPECT_EQ(Act() & kActLocked, 0u);
  EXPECT_EQ(Frame(), frame + 1.0f);
  EXPECT_EQ(Guest_ReadI32(b + kHitStop), -1);
}

TEST_F(CharaBodyTest, ChainRequirementCodes) {
  const GuestAddr b = Make({{30, 5030, Plain(10), {}}, {31, 5031, Plain(10), {}}});
  // Chain nodes take an action, a word and four requirement codes; 7 and 100 below index the
  // technique flag array.
  const GuestAddr landed = MakeChainNode(30, 0, {252, 255, 7, 7});
  const GuestAddr technique = MakeChainNode(31, 0, {7, 254, 255, 0});
  const GuestAddr beyond = MakeChainNode(31, 0, {100, 255, 0, 0});
  std::uint8_t flags[200] = {};
  // The body holds pointers to a 200-byte technique flag array and to a word holding its count.
  const GuestAddr array = Guest_Addr(Guest_Alloc(200));
  const GuestAddr count = Guest_Addr(Guest_Alloc(4));
  Guest_WriteI32(count, 200);
  Guest_WriteU32(b + kTechFlags, array);
  Guest_WriteU32(b + kTechCount, count);
  auto eligible = [&](GuestAddr node, std::uint32_t req, bool learnt) {
    // Each check rewrites flag 7, sets flag 100 and copies the whole array into guest memory
    // before setting the request word.
    flags[7] = learnt;
    flags[100] = 1;
    std::memcpy(Guest_Ptr(array), flags, sizeof flags);
    Guest_WriteU32(b + kRequest, req);
    return CharaAction_IsChainEligible(b, node);
  };
  // Observed rules: `landed` needs request 0x40 regardless of flag 7, while `technique` needs
  // request 0x10 together with flag 7.
  EXPECT_FALSE(eligible(landed, 0, true));
  EXPECT_TRUE(eligible(landed, 0x40, false));
  EXPECT_FALSE(eligible(technique, 0x10, false));
  EXPECT_FALSE(eligible(technique, 0x20, true));
  EXPECT_TRUE(eligible(technique, 0x10, true));
  // The sword record has 64 technique flags: code 100 names none, whatever
  // the count says.
  EXPECT_FALSE(eligible(beyond, 0, true));

  // The search takes the first eligible child and remembers it; the next
  // start of its action makes it the current node.
  const GuestAddr root = MakeChainNode(-1, 0, {255, 0, 0, 0}, {landed, technique});
  // The root has `landed` and `technique` as children; under request 0x10 only `technique`
  // qualifies, so the search returns action 31.
  Guest_WriteU32(b + kChainNode, root);
  eligible(root, 0x10, true);
  EXPECT_EQ(CharaAction_FindChainAction(b, 5), 31);
  EXPECT_EQ(Guest_ReadU32(b + kChainChosen), technique);
  // Forcing 31 turns the remembered node into the current node and clears the remembered one.
  ASSERT_EQ(CharaAction_Force(b, 31), 1);
  EXPECT_EQ(Guest_ReadU32(b + kChainNode), technique);
  EXPECT_EQ(Guest_ReadU32(b + kChainChosen), 0u);
}

TEST_F(CharaBodyTest, InputGrade) {
  struct Case {
    std::vector<std::int32_t> inputs;  // oldest first
    std::int32_t grade;
  } cases[] = {
      {{1, 1, 1, 1}, 2},
      {{1, 1, 1, 1, 1, 1}, 1},
      {{1, 0, 0, 1, 1, 1, 1, 1}, 1},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {{1, 2, 1}, 0},
  };
  // Grades follow the cases: four equal inputs give 2, six give 1, eight with two zeros among them
  // give 1, nine give 0, and a differing input in the middle gives 0.
  const GuestAddr b = Make({});
  for (const auto& c : cases) {
    // Only the count is cleared between cases; the next-write index carries over, which the ring
    // check at the end relies on.
    Guest_WriteI32(b + kRingCount, 0);
    for (std::int32_t in : c.inputs) CharaBody_PushInput(b, in, 1);
    // Grading is tested in the locked and cancellable state with no request pending.
    Guest_WriteU32(b + kAct, kActLocked | kActCancellable);
    Guest_WriteU32(b + kRequest, 0);
    EXPECT_FALSE(CharaBody_GradeInput(b, 0x1));  // the mask must carry 0x8000000
    ASSERT_TRUE(CharaBody_GradeInput(b, 0x8000001));
    EXPECT_EQ(Guest_ReadI32(b + kGrade), c.grade);
    // A successful grade empties the ring.
    EXPECT_EQ(Guest_ReadI32(b + kRingCount), 0);
    EXPECT_FALSE(CharaBody_GradeInput(b, 0x8000001));  // once per hit-stop
  }
  const std::int32_t next = Guest_ReadI32(b + kRingNext);
  // Forty pushes of 3 fill the 16-slot ring: the count stops at 16 and the index moves 40 mod 16 =
  // 8 places, so 0 would become 8.
  CharaBody_PushInput(b, 3, 40);
  EXPECT_EQ(Guest_ReadI32(b + kRingCount), 16);
  EXPECT_EQ(Guest_ReadI32(b + kRingNext), (next + 40) % 16);
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(Guest_ReadI32(b + kRing + 4 * k), 3);
}

TEST_F(CharaBodyTest, LoopRequestsRepeatThenFinish) {
  // Action 20 loops from frame 0 and its info ends the loop at 5.
  const GuestAddr b = Make({{20, 5020, Plain(30, 0), {.end = 5}}});
  // The play flags are exactly 5 here, not just bits set as in the construction test.
  ASSERT_NE(CharaAction_PlayLoop(b, 20, 0, 1, 0, -1, 0), 0);
  EXPECT_EQ(Guest_ReadI32(b + kLoopEnd), 5);
  EXPECT_EQ(Guest_ReadU32(Player() + motion::kPlayFlags), 5u);
  for (int k = 0; k < 4; ++k) Update();
  EXPECT_EQ(Action(), 20);
  // The fifth update reaches frame 5 once and finishes into idle.
  Update();
  EXPECT_EQ(Action(), 0);  // played to frame 5 once, then finished into idle
  EXPECT_TRUE(CharaAction_IsLoopIdle(b));

  // With these arguments the loop keeps repeating: after ten updates the action is still 20, the
  // frame is below 5 and the root delta along z is 0.
  ASSERT_NE(CharaAction_PlayLoop(b, 20, 1, -1, 2, 4, 0), 0);
  for (int k = 0; k < 10; ++k) Update();
  EXPECT_EQ(Action(), 20);
  EXPECT_LT(Frame(), 5.0f);
  EXPECT_EQ(Guest_ReadF32(b + kDelta + 8), 0.0f);
}

TEST_F(CharaBodyTest, AirborneAttackHoldsItsHeightUntilTheHitWindow) {
  // Flags 0x6 mark an airborne attack; attack words 2 and 3 are 6 and 8, and the height holds
  // until shown frame 6.
  InfoSpec info{.flags = 0x6, .attack = std::array<std::int32_t, 10>{0, 0, 6, 8, 0, 0, 0, 0, 0, 0}};
  const GuestAddr b = Make({{21, 5021, Plain(30, -1), info}});
  ASSERT_EQ(CharaAction_Set(b, 21, 0, 0), 1);
  Guest_WriteF32(b + kVertical, -0.1f);
  // For six updates neither the vertical speed changes nor any fall is wanted.
  for (int k = 0; k < 6; ++k) {
    Update();
    EXPECT_EQ(Guest_ReadF32(b + kVertical), -0.1f) << k;
    EXPECT_EQ(Guest_ReadF32(b + kWanted + 4), 0.0f) << k;  // no fall this frame
  }
  Update();  // shows frame 6
  // At frame 6 the vertical speed drops by 0.03 in total, from -0.1 to -0.13.
  EXPECT_NEAR(Guest_ReadF32(b + kVertical), -0.1f - 0.02f - 0.01f, kTol);
}

TEST_F(CharaBodyTest, ActionClockTicksWhenThePeriodIsExceeded) {
  const GuestAddr b = Make({{1, 5001, Plain(60), {.flags = 0x40}}, {3, 5003, Plain(60), {.flags = 0x20}}});
  for (std::int32_t action : {1, 3}) {
    // The frame counter restarts at 100 before each Set and advances by one before each update.
    Guest_WriteU32(kGuestFrameCounter, 100);
    ASSERT_EQ(CharaAction_Set(b, action, 0, 0), 1);
    std::vector<int> ticks;
    for (int f = 1; f <= 24; ++f) {
      Guest_WriteU32(kGuestFrameCounter, 100 + f);
      const std::int32_t before = Guest_ReadI32(b + kClock);
      Update();
      if (Guest_ReadI32(b + kClock) != before) ticks.push_back(f);
    }
    if (action == 1)
      EXPECT_EQ(ticks, (std::vector<int>{7, 14, 21}));  // 30 fps / 5 = 6, exceeded every 7
    else
      EXPECT_EQ(ticks, (std::vector<int>{11, 22}));
  }
}

TEST_F(CharaBodyTest, SwordBonesAreCopiedOnlyWhenTheSetHasThem) {
  // A 10-bone set has no bones at index 10 and above.
  const GuestAddr b = Make({}, 10);
  const GuestAddr records = Guest_ReadU32(bones_ + 4);
  std::vector<std::uint8_t> after(0x1400);
  std::memcpy(after.data(), Guest_Ptr(records + 10 * bones::kBoneSize), after.size());
  // The saved area is filled with 0x7f; an unchanged block past bone 10 shows that nothing was
  // copied into the bones.
  std::memset(Guest_Ptr(b + kSaved28), 0x7f, 0x80);
  ASSERT_EQ(CharaAction_Set(b, 0, 0, 0), 1);
  EXPECT_EQ(std::memcmp(after.data(), Guest_Ptr(records + 10 * bones::kBoneSize), after.size()), 0);
  // An action before the model: no bones at all.
  CharaBody_SetModel(b, 0);
  // With no model at all the action still starts.
  EXPECT_EQ(CharaAction_Set(b, 0, 0, 0), 1);

  const GuestAddr whole = MakeBoneSet(30);
  Guest_WriteF32(BoneAt(whole, 29) + bones::kLocal + 0x30, 5.0f);
  CharaBody_SetModel(b, whole);
  // Setting a 30-bone model saves bone 29's local matrix word at 0x30 into kSaved29.
  EXPECT_EQ(Guest_ReadF32(b + kSaved29 + 0x30), 5.0f);
  Guest_WriteF32(BoneAt(whole, 29) + bones::kLocal + 0x30, 9.0f);
  CharaAction_Set(b, 0, 0, 0);
  // The next Set writes the saved 5.0 back over the 9.0 written in between.
  EXPECT_EQ(Guest_ReadF32(BoneAt(whole, 29) + bones::kLocal + 0x30), 5.0f);
}

TEST_F(CharaBodyTest, ReactionsReadOnlyTheGamesImage) {
  const GuestAddr b = Make({{10, 5010, Plain(10), {}}, {11, 5011, Plain(10), {}}});
  // Word 24 of the high table holds action 10 and word 15 of the other table holds action 11.
  Guest_WriteI32(kReactTableHigh + 4 * 24, 10);
  Guest_WriteI32(kReactTable + 4 * (4 * 3 + 2 + 1), 11);
  EXPECT_EQ(CharaAction_React(b, -1), 0);
  // An index far past the game's image is refused with -1 and no read of that address.
  EXPECT_EQ(CharaAction_React(b, 0x0FFFFFFF), -1);  // far past the image
  const GuestAddr heap_word = Guest_Addr(Guest_Alloc(4));  // a word past the image
  Guest_WriteI32(heap_word, 10);
  // This index lands on a heap word holding a valid action 10, yet it is still refused because it
  // lies past the image.
  EXPECT_EQ(CharaAction_React(b, static_cast<std::int32_t>((heap_word - kReactTableHigh) / 4)), -1);
  EXPECT_EQ(Action(), 0);
  EXPECT_EQ(CharaAction_React(b, 24), 10);
  // A reaction sets request bits 0x600004 and a timer of 5.
  EXPECT_EQ(Req() & 0x600004u, 0x600004u);
  EXPECT_EQ(Guest_ReadI32(b + kTimer), 5);
  Guest_WriteU32(b + kPosture, kStanding | kSwordDrawn);
  // With the sword drawn, this argument picks word 15 of kReactTable, giving action 11.
  EXPECT_EQ(CharaAction_React(b, 3 | 0x10000000), 11);
}

TEST_F(CharaBodyTest, DodgeTowardAZeroDirectionStaysFinite) {
  const GuestAddr b = Make({{133, 5133, Plain(10, 0, 0.25f), {.flags = 0x42}},
                            {135, 5135, Plain(10, 0, 0.25f), {.flags = 0x42}},
                            {136, 5136, Plain(10, 0, 0.25f), {.flags = 0x42}}});
  ASSERT_EQ(CharaAction_Set(b, 0, 0, 0), 1);
  Guest_WriteU32(b + kAct, kActCancellable);
  const float ahead[4] = {0, 0, 4, 0};
  // A direction straight ahead along z picks dodge 133 and a unit push along z.
  EXPECT_EQ(CharaAction_RequestDodgeToward(b, ahead), 133);
  EXPECT_EQ(Guest_ReadF32(b + kPush + 8), 1.0f);
  EXPECT_EQ(Act() & 0xF00000u, 0x100000u);
  const float zero[4] = {0, 0, 0, 0};
  // A zero direction gives an all-zero push instead of dividing by zero.
  CharaAction_RequestDodgeToward(b, zero);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Guest_ReadF32(b + kPush + 4 * k), 0.0f);
  for (int k = 0; k < 3; ++k) Update();
  // Three updates later every component of the wanted move is still finite.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(Guest_ReadF32(b + kWanted + 4 * k)));
}

TEST_F(CharaBodyTest, RootMotionMemoryCarriesAWalkButNotIntoANewBody) {
  MotionSpec rest = Plain(30);
  rest.root_move = VectorTrack{0, {{0, 0, 0, 0, 0, 0, 0, 0}}, {}};  // a root that stays put
  const GuestAddr b = Make({{1, 5001, Plain(30, 0, 0.25f), {.flags = 0x40}}, {2, 5002, rest, {.flags = 0x40}}});
  // After this write, the wanted move's x word reads 1.0 in the checks below.
  Guest_WriteF32(status_ + 0x80, 1.0f);
  ASSERT_EQ(CharaAction_Set(b, 1, 0, 0), 1);
  Update();
  Update();
  // After two updates the walk has moved its root 0.25 along z in one frame.
  EXPECT_NEAR(Guest_ReadF32(b + kDelta + 8), 0.25f, kTol);
  EXPECT_NEAR(Guest_ReadF32(b + kWanted + 8), 0.25f, kTol);  // along the facing
  EXPECT_EQ(Guest_ReadF32(b + kWanted), 1.0f);
  ASSERT_EQ(CharaAction_Set(b, 2, 0, 0), 1);  // a walk whose root rests
  Update();
  // The resting walk keeps last frame's 0.25 delta instead of taking its own zero root movement.
  EXPECT_NEAR(Guest_ReadF32(b + kDelta + 8), 0.25f, kTol);

  // A body made again at the same address starts without that memory.
  // (As when a freed body's block is handed out again.)
  const GuestAddr set = Guest_ReadU32(b + kBaseSet);
  // Ctor creates a new player, so the old one is destroyed through its vtable first.
  Guest_Destroy(Guest_Ptr(Player()), motion::kVtable, 1);
  CharaBody_Ctor(b, status_);
  Guest_WriteU32(b + kBaseSet, set);
  CharaBody_SetModel(b, bones_);
  ASSERT_EQ(CharaAction_Set(b, 2, 0, 0), 1);
  Update();
  // The rebuilt body starts with a zero delta even though it reuses the same block.
  EXPECT_EQ(Guest_ReadF32(b + kDelta + 8), 0.0f);
}

TEST_F(CharaBodyTest, CueListsShareTheirCursor) {
  InfoSpec info{.cue_a = {{7, 2}, {8, 2}, {9, 5}}};
  const GuestAddr b = Make({{3, 5003, Plain(10), info}});
  ASSERT_EQ(CharaAction_Set(b, 3, 0, 0), 1);
  // The cue record is reached through two pointer loads starting at body offset 0x1ac.
  const GuestAddr record = Guest_ReadU32(Guest_ReadU32(b + 0x1ac));
  EXPECT_EQ(Motion_FindCueA(record, 1), -1);
  EXPECT_EQ(Motion_FindCueA(record, 2), 7);
  // Each find starts past the last match, so a second key-2 lookup returns the second key-2 cue.
  EXPECT_EQ(Motion_FindCueA(record, 2), 8);  // the cursor moved past the first
  EXPECT_EQ(Motion_FindCueA(record, 2), -1);
  // A lookup that finds nothing resets the cursor to 0, so key 5 is then found from the start.
  EXPECT_EQ(Guest_ReadI32(kCueCursorA), 0);
  EXPECT_EQ(Motion_FindCueA(record, 5), 9);
  // The B list is empty, so nothing is found there even for a key that is in A.
  EXPECT_EQ(Motion_FindCueB(record, 5), -1);
  EXPECT_EQ(CharaAction_GetCueA(b), -1);
}

TEST_F(CharaBodyTest, LaunchFromTheGround) {
  const GuestAddr b = Make({});
  // The launch reads this status word at 0x78.
  Guest_WriteF32(status_ + 0x70 + 8, 1.0f);
  CharaBody_Launch(b, ':', 13);
  // From the ground with these arguments the air push along z is 4/64 and the vertical speed is
  // 0.125, and the posture becomes airborne.
  EXPECT_EQ(Guest_ReadF32(b + kAir + 8), 4.0f / 64);
  EXPECT_EQ(Guest_ReadF32(b + kVertical), 0.125f);
  EXPECT_EQ(Guest_ReadU32(b + kPosture) & 0xF, kAirborne);
  CharaBody_Launch(b, '8', 2);  // airborne now: a spin from two draws
  // The generator is reset and the draws replayed, which assumes the launch made the first two
  // draws since SetUp.
  Host_ResetRand();
  const std::int32_t r = Host_Rand(), r2 = Host_Rand();
  const float roll = (r & 0x3F) * 0.0025f + 0.03175f, yaw = (r2 & 0x3F) * 0.005f + 0.125f;
  // Each speed has a magnitude taken from the draw's low six bits and a sign taken from its lowest
  // bit.
  EXPECT_EQ(Guest_ReadF32(b + kRollSpeed), r & 1 ? -roll : roll);
  EXPECT_EQ(Guest_ReadF32(b + kYawSpeed), r2 & 1 ? -yaw : yaw);
  // The airborne launch also scales the air push by 0.9375.
  EXPECT_EQ(Guest_ReadF32(b + kAir + 8), 4.0f / 64 * 0.9375f);
}

TEST(CharaTurn, TurnsTenDegreesSnapsWhenCloseAndLeavesAPointAbove) {
  // An identity rotation with translation (2, 0, 3) in elements 12 to 14.
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1};
  const float ahead[3] = {2.5f, 7, 13};
  // The target is offset (0.5, 10) in x and z, about 2.9 degrees off, which is within the
  // 10-degree step, so the turn snaps and returns 1.
  EXPECT_EQ(Chara_TurnToward(m, ahead, 10.0f), 1);  // within the last step: snapped
  const float d = 1.0f / std::sqrt(0.25f + 100.0f);
  // The forward row (m[8], m[10]) becomes the unit offset and the side row (m[0], m[2]) becomes
  // its perpendicular; d = 1/sqrt(100.25).
  EXPECT_NEAR(m[8], 0.5f * d, kTol);
  EXPECT_NEAR(m[10], 10.0f * d, kTol);
  EXPECT_NEAR(m[0], 10.0f * d, kTol);
  EXPECT_NEAR(m[2], -0.5f * d, kTol);

  float n[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1};
  const float side[3] = {12, 0, 3};
  // A target at 90 degrees turns exactly 10 degrees, returns 0 and leaves the translation as it
  // was.
  EXPECT_EQ(Chara_TurnToward(n, side, 10.0f), 0);
  EXPECT_NEAR(std::atan2(n[8], n[10]), 10.0f * static_cast<float>(M_PI) / 180, kTol);
  EXPECT_EQ(n[12], 2.0f);
  EXPECT_EQ(n[14], 3.0f);

  float o[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1};
  const float above[3] = {2, 9, 3};
  // A target straight above has no x-z offset: the call returns 1 and the forward row stays (0,
  // 1).
  EXPECT_EQ(Chara_TurnToward(o, above, 10.0f), 1);
  EXPECT_EQ(o[8], 0.0f);
  EXPECT_EQ(o[10], 1.0f);
}

}  // namespace
