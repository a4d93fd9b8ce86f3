#include "game/chara/routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/chara/pad_history.h"
#include "game/world/camera.h"
#include "game/world/world_calls.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"
#include "support/routine_actions.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using A = RoutineAction;
using Call = RoutineCall;
using Calls = RoutineCalls;

Calls& g_calls = RoutineActionsAsked();
std::map<A, std::int32_t> g_answers;

// Pad buttons (the game's bits).
constexpr std::uint16_t kL1 = 0x4, kR1 = 0x8, kTriangle = 0x10, kCross = 0x40, kSquare = 0x80, kL3 = 0x200;
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kLeft = 0x8000;

class RoutinesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    World_ResetCalls();
    PadRoutine_ResetShared();
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WritePadDirections();
    // Requests fail unless a case says otherwise; the guard calls start nothing.
    g_answers = {{A::kStart144, 0}, {A::kEnd144, 0}, {A::kMarkGrab, 0}, {A::kRequestTakeSword, 0}};
    RecordRoutineActions([](GuestAddr, A action, std::int32_t) {
      const auto it = g_answers.find(action);
      return it != g_answers.end() ? it->second : -1;
    });
    status_ = Guest_Addr(Guest_Alloc(224));
    const float facing[4] = {0, 0, 1, 0};
    std::memcpy(Guest_Ptr(status_ + 112), facing, sizeof facing);
    body_ = MakeBody();
    holder_ = Guest_Addr(Guest_Alloc(routine::kHolderSize));
    RoutineHolder_Init(holder_);
    RoutineHolder_SetArgument(holder_, body_);
  }
  void TearDown() override {
    RoutineHolder_Dtor(holder_, 1);
    PadRoutine_ResetShared();
    World_ResetCalls();
    GuestMemoryTest::TearDown();
  }
  GuestAddr MakeBody() {
    const GuestAddr b = Guest_Addr(Guest_Alloc(body::kSize));
    const GuestAddr player = Guest_Addr(Guest_Alloc(motion::kPlayerSize));
    Guest_WriteF32(player + motion::kSpeed, 1.0f);
    Guest_WriteU32(b + body::kStatus, status_);
    Guest_WriteU32(b + body::kPlayer, player);
    Guest_WriteU32(b + body::kPosture, body::kStanding);
    return b;
  }
  GuestAddr InstallPad() {
    const GuestAddr r = Routine_Create(0, 0, 0);
    EXPECT_NE(r, 0u);
    return RoutineHolder_Replace(holder_, r);
  }
  // One frame of pad port 0: buttons held (and newly pressed) and the left stick.
  Calls Frame(std::uint16_t held, std::uint16_t pressed = 0, std::uint8_t x = 128, std::uint8_t y = 128) {
    const GuestAddr pad = Pad_RecordAddr(0);
    Guest_WriteU16(pad + pad_record::kHeld, held | pressed);
    Guest_WriteU16(pad + pad_record::kPressed, pressed);
    Guest_WriteU8(pad + pad_record::kLeftX, x);
    Guest_WriteU8(pad + pad_record::kLeftY, y);
    g_calls.clear();
    RoutineHolder_Step(holder_);
    return g_calls;
  }
  void SetFlags(std::uint32_t posture, std::uint32_t act = 0) {
    Guest_WriteU32(body_ + body::kPosture, posture);
    Guest_WriteU32(body_ + body::kAct, act);
  }
  float Push(int k) const { return Guest_ReadF32(body_ + body::kPush + 4 * k); }
  float Speed(GuestAddr b) const { return Guest_ReadF32(Guest_ReadU32(b + body::kPlayer) + motion::kSpeed); }
  GuestAddr History() const { return Guest_ReadU32(Guest_ReadU32(holder_ + routine::kRoutine) + routine::kHistory); }
  GuestAddr status_ = 0, body_ = 0, holder_ = 0;
};

TEST_F(RoutinesTest, StickLevels) {
  InstallPad();
  struct Case {
    const char* name;
    std::uint8_t before_x;  // the stick of the frame before
    std::uint8_t x, y;
    Calls want;
  };
  const Case cases[] = {
      {"x 30 runs", 128, 30, 128, {{A::kRequestMove, 1}}},
      {"x 40 walks after a walking frame", 60, 40, 128, {{A::kRequestMove, 0}}},
      {"x 40 runs after a running frame", 20, 40, 128, {{A::kRequestMove, 1}}},
      {"y 230 runs after a walking frame", 60, 128, 230, {{A::kRequestMove, 1}}},
      {"y 210 walks after a walking frame", 60, 128, 210, {{A::kRequestMove, 0}}},
      {"inside the dead zone nothing moves", 60, 80, 176, {{A::kRequestIdle, 0}}},
  };
  for (const Case& c : cases) {
    Frame(0, 0, c.before_x, 128);
    EXPECT_EQ(Frame(0, 0, c.x, c.y), c.want) << c.name;
  }
  // The push direction is the stick's, normalised: x below 128 points along +x.
  Frame(0, 0, 30, 128);
  EXPECT_FLOAT_EQ(Push(0), 1.0f);
  EXPECT_FLOAT_EQ(Push(2), 0.0f);
  Frame(0, 0, 128, 128);
  EXPECT_FLOAT_EQ(Push(0), 0.0f);
}

TEST_F(RoutinesTest, DpadEntriesTurnWithTheCamera) {
  InstallPad();
  const float s = std::sqrt(0.5f);
  // Up with left is entry 1; left with right is entry 2 (left).
  EXPECT_EQ(Frame(kUp | kLeft), (Calls{{A::kRequestMove, 1}}));
  EXPECT_NEAR(Push(0), s, 1e-6f);
  EXPECT_NEAR(Push(2), s, 1e-6f);
  Frame(kLeft | kRight);
  EXPECT_NEAR(Push(0), 1.0f, 1e-6f);
  EXPECT_NEAR(Push(2), 0.0f, 1e-6f);
  // The history records the same direction.
  EXPECT_NEAR(Guest_ReadF32(PadHistory_Sample(History(), 1) + pad_history::kStick), 1.0f, 1e-6f);

  // With a camera manager the camera's flat frame turns it: here the camera
  // looks back along -z, a half turn.
  const GuestAddr control = GuestZeroed(camera::kControlSize);
  for (const std::uint32_t at : {camera::kControlForward, camera::kFlatForward})
    Guest_WriteF32(control + at + 8, -1.0f);
  const GuestAddr manager = GuestZeroed(camera::kControl + 4);
  Guest_WriteU32(manager + camera::kControl, control);
  Guest_WriteU32(routine::kCameraManager, manager);
  Frame(kUp);
  EXPECT_NEAR(Push(2), -1.0f, 1e-6f);
}

TEST_F(RoutinesTest, SpeedUpTogglesOnL3AndClearsInTheDeadZone) {
  InstallPad();
  SetFlags(body::kStanding, body::kActWalk);
  Frame(0, kL3, 60, 128);
  EXPECT_FLOAT_EQ(Speed(body_), 1.5f);
  Frame(0, 0, 60, 128);
  EXPECT_FLOAT_EQ(Speed(body_), 1.5f);  // from the saved step, not compounded
  Frame(0, 0, 128, 128);
  EXPECT_FLOAT_EQ(Speed(body_), 1.0f);
  EXPECT_EQ(PadRoutine_Shared().speed_up, 0);
  EXPECT_EQ(PadRoutine_Shared().sped_body, 0u);

  // Drawing the sword clears it too.
  Frame(0, kL3, 60, 128);
  EXPECT_FLOAT_EQ(Speed(body_), 1.5f);
  SetFlags(body::kStanding | body::kSwordDrawn, body::kActWalk);
  Frame(0, 0, 60, 128);
  EXPECT_FLOAT_EQ(Speed(body_), 1.0f);
}

TEST_F(RoutinesTest, ARemovedRoutineGivesTheSpedUpBodyItsStepBack) {
  InstallPad();
  SetFlags(body::kStanding, body::kActWalk);
  Frame(0, kL3, 60, 128);
  ASSERT_FLOAT_EQ(Speed(body_), 1.5f);
  RoutineHolder_Clear(holder_);
  EXPECT_FLOAT_EQ(Speed(body_), 1.0f);
  EXPECT_EQ(PadRoutine_Shared().sped_body, 0u);
  EXPECT_EQ(PadRoutine_Shared().speed_up, 0);

  // A new body (here at another address) starts from its own step.
  const GuestAddr other = MakeBody();
  Guest_WriteF32(Guest_ReadU32(other + body::kPlayer) + motion::kSpeed, 2.0f);
  RoutineHolder_SetArgument(holder_, other);
  InstallPad();
  Guest_WriteU32(other + body::kAct, body::kActWalk);
  Frame(0, kL3, 60, 128);
  EXPECT_FLOAT_EQ(Speed(other), 3.0f);

  // A routine of a body that is not the sped-up one leaves the state alone.
  const GuestAddr stranger = Routine_Create(1, 0, 0);
  Routine_Attach(stranger, body_);
  PadRoutine_Dtor(stranger, 1);
  EXPECT_EQ(PadRoutine_Shared().sped_body, other);
}

TEST_F(RoutinesTest, TwoPadBodiesSpedUpInTurnKeepTheirOwnSteps) {
  InstallPad();
  SetFlags(body::kStanding, body::kActWalk);
  const GuestAddr other = MakeBody();
  Guest_WriteU32(other + body::kAct, body::kActWalk);
  const GuestAddr holder = Guest_Addr(Guest_Alloc(routine::kHolderSize));
  RoutineHolder_Init(holder);
  RoutineHolder_SetArgument(holder, other);
  RoutineHolder_Replace(holder, Routine_Create(1, 0, 0));
  // Port 1 pushes its stick too; port 0 turns the shared speed-up on.
  Guest_WriteU8(Pad_RecordAddr(1) + pad_record::kLeftX, 60);
  Guest_WriteU8(Pad_RecordAddr(1) + pad_record::kLeftY, 128);
  Frame(0, kL3, 60, 128);
  for (int frame = 0; frame < 3; ++frame) {
    RoutineHolder_Step(holder);
    EXPECT_FLOAT_EQ(Speed(other), 1.5f);
    EXPECT_FLOAT_EQ(Speed(body_), 1.0f);  // back to its own step, not left sped up
    Frame(0, 0, 60, 128);
    EXPECT_FLOAT_EQ(Speed(body_), 1.5f);
    EXPECT_FLOAT_EQ(Speed(other), 1.0f);
  }
  RoutineHolder_Dtor(holder, 1);
}

TEST_F(RoutinesTest, AZeroStickDirectionStaysZero) {
  float v[4] = {0, 0, 0, 0};
  Chara_CameraStickDirection(v);
  for (const float x : v) EXPECT_EQ(x, 0.0f);
  float w[4] = {0, 3, 4, 0};
  Chara_CameraStickDirection(w);
  EXPECT_FLOAT_EQ(w[1], 0.6f);
  EXPECT_FLOAT_EQ(w[2], 0.8f);
}

TEST_F(RoutinesTest, ScriptedPadSequences) {
  InstallPad();
  // Walk and run along the stick; cross pushes off.
  EXPECT_EQ(Frame(0, 0, 60, 128), (Calls{{A::kRequestMove, 0}}));
  EXPECT_EQ(Frame(0, 0, 10, 128), (Calls{{A::kRequestMove, 1}}));
  EXPECT_EQ(Frame(0, kCross), (Calls{{A::kRequestWalk, 0}}));
  // L1 draws; not while lying.
  EXPECT_EQ(Frame(0, kL1), (Calls{{A::kRequest46, 0}}));
  SetFlags(body::kFaceUp);
  EXPECT_EQ(Frame(0, kL1), (Calls{{A::kRequestIdle, 0}}));
  // Sheathed, R1 with square asks table B (moving: index 1).
  SetFlags(body::kStanding);
  EXPECT_EQ(Frame(kR1, kSquare, 60, 128), (Calls{{A::kRequestFromTableB, 1}}));

  // Sword drawn: L1 sheathes, R1 held guards and the guard ends without it.
  SetFlags(body::kStanding | body::kSwordDrawn);
  EXPECT_EQ(Frame(0, kL1), (Calls{{A::kRequest48, 0}}));
  g_answers[A::kStart144] = 1;
  EXPECT_EQ(Frame(kR1), (Calls{{A::kStart144, 0}}));
  EXPECT_EQ(Frame(0), (Calls{{A::kEnd144, 0}, {A::kRequestIdle, 0}}));

  // Square with the stick centred is command 32; a chain that starts clears the history.
  g_answers[A::kRequestChain] = 7;
  EXPECT_EQ(Frame(0, kSquare), (Calls{{A::kRequestChain, 32}}));
  EXPECT_EQ(Guest_ReadI32(History() + pad_history::kCount), 0);
  // A chain that does not start goes on to the ground requests.
  g_answers[A::kRequestChain] = -1;
  EXPECT_EQ(Frame(0, kTriangle),
            (Calls{{A::kRequestChain, 16}, {A::kEnd144, 0}, {A::kRequestIdle, 0}}));
  EXPECT_EQ(Frame(0, kSquare),
            (Calls{{A::kRequestChain, 32}, {A::kEnd144, 0}, {A::kMarkGrab, 0}, {A::kRequestIdle, 0}}));
  // Parrying (action 147): square starts 896 with triangle's mark.
  Guest_WriteI32(body_ + body::kAction, 147);
  EXPECT_EQ(Frame(0, kSquare | kTriangle).front(), (Call{A::kStart896, 1}));
  EXPECT_EQ(Frame(0, kSquare).front(), (Call{A::kStart896, 0}));
}

TEST_F(RoutinesTest, TargetedBodiesDodgeAndTurnInputFollowsTheFacing) {
  InstallPad();
  Guest_WriteU32(body_ + body::kAct, body::kActCancellable);
  // Stick ahead (y low: +z, the facing): the turn input says ahead.
  Frame(0, 0, 128, 10);
  const std::int32_t newest = (Guest_ReadI32(body_ + body::kRingNext) + 15) % 16;
  EXPECT_EQ(Guest_ReadI32(body_ + body::kRing + 4 * newest), 0x1000000);
  Frame(0, 0, 128, 250);
  const std::int32_t next = (Guest_ReadI32(body_ + body::kRingNext) + 15) % 16;
  EXPECT_EQ(Guest_ReadI32(body_ + body::kRing + 4 * next), 0x2000000);

  // Targeted: a held stick dodges by its direction against the facing.
  Guest_WriteU32(body_ + body::kAct, 0);
  Guest_WriteU32(body_ + body::kTarget, body::kTracking);
  EXPECT_EQ(Frame(0, 0, 128, 250), (Calls{{A::kRequestDodge, 1}, {A::kRequestIdle, 0}}));
  // A tap (centred, pushed, centred) asks for a guard hit instead.
  Frame(0);
  Frame(0, 0, 10, 128);
  Frame(0);
  EXPECT_EQ(Frame(0), (Calls{{A::kRequestGuardHit, 3}, {A::kRequestIdle, 0}}));
}

TEST_F(RoutinesTest, HolderPausesDropsTheDeadAndGetsUpTheLying) {
  InstallPad();
  EXPECT_EQ(RoutineHolder_GetKind(holder_), -1);
  // Paused: idle every frame, the routine not stepped.
  Guest_WriteI32(holder_ + routine::kRunning, 0);
  g_answers[A::kRequestIdle] = 5;
  EXPECT_EQ(Frame(0, kCross, 10, 128), (Calls{{A::kRequestIdle, 0}}));
  EXPECT_EQ(Frame(0, kCross, 10, 128), (Calls{{A::kRequestIdle, 0}}));
  EXPECT_EQ(RoutineHolder_Step(holder_), 5);
  EXPECT_EQ(Guest_ReadI32(History() + pad_history::kCount), 0);
  Guest_WriteI32(holder_ + routine::kRunning, 1);

  // A lying idle character other than the two players gets up first.
  Guest_WriteI32(status_, 2);
  SetFlags(body::kFaceDown | body::kIdle);
  EXPECT_EQ(Frame(0).front(), (Call{A::kStartGetUp, 0}));
  Guest_WriteI32(status_, 1);
  EXPECT_NE(Frame(0).front(), (Call{A::kStartGetUp, 0}));

  // Dead: the routine goes on the next step.
  const std::uint32_t live = WalkGuestHeap().live_blocks;
  SetFlags(body::kDead);
  EXPECT_EQ(RoutineHolder_Step(holder_), 0);
  EXPECT_EQ(Guest_ReadU32(holder_ + routine::kRoutine), 0u);
  EXPECT_EQ(WalkGuestHeap().live_blocks, live - 2);  // the routine and its history
  SetFlags(body::kStanding);
  EXPECT_EQ(RoutineHolder_Step(holder_), 1);  // no routine: running
}

// A movement routine of the test's own, recording its slots.
std::vector<std::string> g_move;
std::int32_t MoveStart(GuestAddr, GuestAddr) { g_move.push_back("start"); return 9; }
std::int32_t MoveStep(GuestAddr, GuestAddr) { g_move.push_back("step"); return 9; }
std::int32_t MoveResult(GuestAddr, GuestAddr) { g_move.push_back("result"); return 7; }
std::int32_t MoveEnd(GuestAddr, GuestAddr) { g_move.push_back("end"); return 0; }
GuestAddr MoveDtor(GuestAddr m, std::int32_t flag) {
  g_move.push_back("destroy");
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(m), flag));
}

TEST_F(RoutinesTest, AiRoutineStartsThenStepsAndAnswersItsResult) {
  g_move.clear();
  const GuestAddr vtable = Guest_MakeVtable(
      {GuestFn(&MoveDtor), GuestFn(&MoveStart), GuestFn(&MoveStep), GuestFn(&MoveResult), GuestFn(&MoveEnd)});
  const GuestAddr move = Guest_Addr(Guest_Alloc(32));
  Guest_WriteU32(move, vtable);

  SyntheticImage_WriteMoveVtables();
  const GuestAddr r = Routine_Create(2, 4, 0);
  ASSERT_NE(r, 0u);
  // A patrol without its record stands; the test's own routine takes its place.
  const GuestAddr made = Guest_ReadU32(r + routine::kHeld);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Guest_ReadU32(made), 0x2EAD20u);
  Guest_Destroy(Guest_Ptr(made), 0, 1);
  Guest_WriteU32(r + routine::kHeld, move);
  RoutineHolder_Replace(holder_, r);
  EXPECT_EQ(RoutineHolder_GetKind(holder_), 4);
  EXPECT_EQ(Guest_ReadU32(r + routine::kBody), body_);

  EXPECT_EQ(RoutineHolder_Step(holder_), 0);
  EXPECT_EQ(RoutineHolder_Step(holder_), 7);
  EXPECT_EQ(Guest_ReadI32(holder_ + routine::kResult), 7);
  Guest_WriteU32(body_ + body::kRequest, 0x4);  // a new request taken this frame
  EXPECT_EQ(RoutineHolder_Step(holder_), 0);
  RoutineHolder_Clear(holder_);
  EXPECT_EQ(g_move, (std::vector<std::string>{"start", "step", "result", "step", "end", "destroy"}));

  // Other kinds make nothing; kind 1 is a pad routine for port 1.
  EXPECT_EQ(Routine_Create(3, 0, 0), 0u);
  const GuestAddr pad = Routine_Create(1, 0, 0);
  EXPECT_EQ(Guest_ReadI32(pad + routine::kPort), 1);
  EXPECT_EQ(Guest_ReadI32(pad + routine::kKind), -1);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(pad + routine::kHistory) + pad_history::kPort), 1);
  Guest_Destroy(Guest_Ptr(pad), routine::kVtable, 1);
}

}  // namespace
