#include "game/chara/routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/chara/pad_history.h"
#include "game/world/camera.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"
#include "support/action_body.h"
#include "support/body_builders.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;

// Pad buttons (the game's bits).
constexpr std::uint16_t kL1 = 0x4, kR1 = 0x8, kTriangle = 0x10, kCross = 0x40, kSquare = 0x80, kL3 = 0x200;
constexpr std::uint16_t kUp = 0x1000, kRight = 0x2000, kLeft = 0x8000;

// Actions the pad routine's requests take.
constexpr std::int32_t kIdle = 0, kWalk = 1, kRun = 3, kPushOff = 4, kDraw = 46, kSheathe = 48;
constexpr std::int32_t kFaceDownIdle = 67, kFaceUpIdle = 68, kDrawnIdle = 131, kGuard = 144, kParry = 147;
constexpr std::int32_t kParryBlow = 896;
constexpr std::int32_t kTableB1 = 40;  // table B, sheathed and moving
constexpr std::int32_t kDodge1 = 134, kGuardHit3 = 139;
constexpr std::int32_t kChain32 = 200, kChain16 = 210;  // the chain's actions for keys 32 and 16

// What a frame left the character doing: the action that runs and how many
// motions the requests started.
struct Took {
  std::int32_t action;
  std::int32_t starts;
  bool operator==(const Took&) const = default;
};
void PrintTo(const Took& t, std::ostream* os) { *os << "{action " << t.action << ", starts " << t.starts << "}"; }

// The motions of every action the pad asks for. The drawn idle lets the
// chain's actions (flag 0x80) cancel it; nothing else does. The guard hit
// of index 3 and the parry's blow are not left by a request: what the frame
// asked after them shows as nothing.
std::vector<ActionMotion> PadMotions() {
  std::vector<ActionMotion> m;
  for (const std::int32_t a : {kIdle, kRun, kPushOff, 14, 16, 39, kTableB1, 41, kDraw, kSheathe, 75, 76, kFaceDownIdle,
                               kFaceUpIdle, 132, 133, kDodge1, 135, 136, 137, 138, 140, kGuard, kParry})
    m.push_back({a});
  m.push_back({kWalk, 0x40});  // walking: the act word's walk bit
  m.push_back({kDrawnIdle, 0, std::pair{0x80, 0}});
  for (const std::int32_t a : {kGuardHit3, kParryBlow}) m.push_back({a, 0, {}, true});
  for (const std::int32_t a : {kChain32, kChain16}) m.push_back({a, 0x80});
  return m;
}

class RoutinesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    PadRoutine_ResetShared();
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WritePadDirections();
    SyntheticImage_WriteFrameRate(30);
    motions_ = RegisterActionMotions(PadMotions());
    status_ = MakeStatus();
    body_ = MakeBody(status_);
    // The chain's root: square's command (32) and triangle's (16), no requirements.
    Guest_WriteU32(body_ + body::kChainRoot,
                   MakeChainNode(-1, 0, {255, 255, 255, 255},
                                 {MakeChainNode(kChain32, 32, {255, 255, 255, 255}),
                                  MakeChainNode(kChain16, 16, {255, 255, 255, 255})}));
    holder_ = Guest_Addr(Guest_Alloc(routine::kHolderSize));
    RoutineHolder_Init(holder_);
    RoutineHolder_SetArgument(holder_, body_);
  }
  void TearDown() override {
    RoutineHolder_Dtor(holder_, 1);
    for (const GuestAddr b : bodies_) DestroyActionBody(b);
    PadRoutine_ResetShared();
    GuestMemoryTest::TearDown();
  }
  // A status facing +z (row 2 of its matrix) at the origin.
  static GuestAddr MakeStatus() {
    const GuestAddr s = GuestZeroed(224);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(Guest_Ptr(s + 0x50), identity, sizeof identity);
    return s;
  }
  GuestAddr MakeBody(GuestAddr status) {
    const GuestAddr b = MakeActionBody(status, motions_);
    bodies_.push_back(b);
    return b;
  }
  GuestAddr InstallPad() {
    const GuestAddr r = Routine_Create(0, 0, 0);
    EXPECT_NE(r, 0u);
    return RoutineHolder_Replace(holder_, r);
  }
  // One frame of pad port 0: buttons held (and newly pressed) and the left stick.
  Took Frame(std::uint16_t held, std::uint16_t pressed = 0, std::uint8_t x = 128, std::uint8_t y = 128) {
    const GuestAddr pad = Pad_RecordAddr(0);
    Guest_WriteU16(pad + pad_record::kHeld, held | pressed);
    Guest_WriteU16(pad + pad_record::kPressed, pressed);
    Guest_WriteU8(pad + pad_record::kLeftX, x);
    Guest_WriteU8(pad + pad_record::kLeftY, y);
    const std::int32_t before = ActionStarts(body_);
    RoutineHolder_Step(holder_);
    return {Action(), ActionStarts(body_) - before};
  }
  void SetFlags(std::uint32_t posture, std::uint32_t act = 0) {
    Guest_WriteU32(body_ + body::kPosture, posture);
    Guest_WriteU32(body_ + body::kAct, act);
  }
  std::int32_t Action() const { return Guest_ReadI32(body_ + body::kAction); }
  float Push(int k) const { return Guest_ReadF32(body_ + body::kPush + 4 * k); }
  float Speed(GuestAddr b) const { return Guest_ReadF32(Guest_ReadU32(b + body::kPlayer) + motion::kSpeed); }
  GuestAddr History() const { return Guest_ReadU32(Guest_ReadU32(holder_ + routine::kRoutine) + routine::kHistory); }
  GuestAddr motions_ = 0, status_ = 0, body_ = 0, holder_ = 0;
  std::vector<GuestAddr> bodies_;
};

TEST_F(RoutinesTest, StickLevels) {
  InstallPad();
  struct Case {
    const char* name;
    std::uint8_t before_x;  // the stick of the frame before
    std::uint8_t x, y;
    Took want;
  };
  const Case cases[] = {
      {"x 30 runs", 128, 30, 128, {kRun, 1}},
      {"x 40 walks after a walking frame", 60, 40, 128, {kWalk, 1}},
      {"x 40 runs after a running frame", 20, 40, 128, {kRun, 1}},
      {"y 230 runs after a walking frame", 60, 128, 230, {kRun, 1}},
      {"y 210 walks after a walking frame", 60, 128, 210, {kWalk, 1}},
      {"inside the dead zone nothing moves", 60, 80, 176, {kIdle, 1}},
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
  EXPECT_EQ(Frame(kUp | kLeft), (Took{kRun, 1}));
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
  Guest_WriteU32(camera::kManagerWord, manager);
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

  // Drawing the sword clears it too (walking again: the idle ended the walk).
  SetFlags(body::kStanding, body::kActWalk);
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
  const GuestAddr other = MakeBody(MakeStatus());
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
  const GuestAddr other = MakeBody(MakeStatus());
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
  EXPECT_EQ(Frame(0, 0, 60, 128), (Took{kWalk, 1}));
  EXPECT_EQ(Frame(0, 0, 10, 128), (Took{kRun, 1}));
  EXPECT_EQ(Frame(0, kCross), (Took{kPushOff, 1}));
  // L1 draws; not while lying (the lying idle instead).
  EXPECT_EQ(Frame(0, kL1), (Took{kDraw, 1}));
  SetFlags(body::kFaceUp);
  EXPECT_EQ(Frame(0, kL1), (Took{kFaceUpIdle, 1}));
  // Sheathed, R1 with square asks table B (moving: index 1).
  SetFlags(body::kStanding);
  EXPECT_EQ(Frame(kR1, kSquare, 60, 128), (Took{kTableB1, 1}));

  // Sword drawn: L1 sheathes, R1 held guards and the guard ends without it
  // (the drawn idle, asked again after the guard's end).
  SetFlags(body::kStanding | body::kSwordDrawn);
  EXPECT_EQ(Frame(0, kL1), (Took{kSheathe, 1}));
  EXPECT_EQ(Frame(kR1), (Took{kGuard, 1}));
  EXPECT_EQ(Frame(0), (Took{kDrawnIdle, 2}));

  // Square with the stick centred is command 32; a chain that starts clears the history.
  EXPECT_EQ(Frame(0, kSquare), (Took{kChain32, 1}));
  EXPECT_EQ(Guest_ReadI32(History() + pad_history::kCount), 0);
  // A chain that does not start (nothing cancels the running blow) goes on to
  // the ground requests: the drawn idle, the history kept.
  EXPECT_EQ(Frame(0, kTriangle), (Took{kDrawnIdle, 1}));
  EXPECT_GT(Guest_ReadI32(History() + pad_history::kCount), 0);
  // From the idle, triangle's command 16 starts its chain.
  EXPECT_EQ(Frame(0, kTriangle), (Took{kChain16, 1}));
  EXPECT_EQ(Guest_ReadI32(History() + pad_history::kCount), 0);
  EXPECT_EQ(Frame(0, kSquare), (Took{kDrawnIdle, 1}));
  EXPECT_GT(Guest_ReadI32(History() + pad_history::kCount), 0);
  // Parrying (action 147, five frames in): square starts 896 with triangle's mark.
  const GuestAddr player = Guest_ReadU32(body_ + body::kPlayer);
  Guest_WriteI32(body_ + body::kAction, kParry);
  Guest_WriteF32(player + motion::kFrame, 5.0f);
  EXPECT_EQ(Frame(0, kSquare | kTriangle), (Took{kParryBlow, 1}));
  EXPECT_EQ(Guest_ReadI32(body_ + body::kMark), 1);
  Guest_WriteI32(body_ + body::kMark, 0);
  Guest_WriteI32(body_ + body::kAction, kParry);
  Guest_WriteF32(player + motion::kFrame, 5.0f);
  EXPECT_EQ(Frame(0, kSquare), (Took{kParryBlow, 1}));
  EXPECT_EQ(Guest_ReadI32(body_ + body::kMark), 0);
}

TEST_F(RoutinesTest, TargetedBodiesDodgeAndTurnInputFollowsTheFacing) {
  InstallPad();
  Guest_WriteU32(body_ + body::kAct, body::kActCancellable);
  // Stick ahead (y low: +z, the facing): the turn input says ahead.
  Frame(0, 0, 128, 10);
  const std::int32_t newest = (Guest_ReadI32(body_ + body::kRingNext) + 15) % 16;
  EXPECT_EQ(Guest_ReadI32(body_ + body::kRing + 4 * newest), 0x1000000);
  Guest_WriteU32(body_ + body::kAct, body::kActCancellable);  // the run started ended it
  Frame(0, 0, 128, 250);
  const std::int32_t next = (Guest_ReadI32(body_ + body::kRingNext) + 15) % 16;
  EXPECT_EQ(Guest_ReadI32(body_ + body::kRing + 4 * next), 0x2000000);

  // Targeted: a held stick dodges by its direction against the facing.
  Guest_WriteU32(body_ + body::kAct, 0);
  Guest_WriteU32(body_ + body::kTarget, body::kTracking);
  EXPECT_EQ(Frame(0, 0, 128, 250), (Took{kDodge1, 1}));
  EXPECT_EQ(Guest_ReadU32(body_ + body::kAct) & 0xF00000u, 0x200000u);  // dodge 1 is the second
  // A tap (centred, pushed, centred) asks for a guard hit instead; the idle
  // asked after it does not end the hit, nor does the same tap seen again.
  Frame(0);
  Frame(0, 0, 10, 128);
  EXPECT_EQ(Frame(0), (Took{kGuardHit3, 1}));
  EXPECT_EQ(Frame(0), (Took{kGuardHit3, 0}));
}

TEST_F(RoutinesTest, HolderPausesDropsTheDeadAndGetsUpTheLying) {
  InstallPad();
  EXPECT_EQ(RoutineHolder_GetKind(holder_), -1);
  // Paused: idle every frame, the routine not stepped; the step answers what
  // the idle request answered.
  Guest_WriteI32(holder_ + routine::kRunning, 0);
  EXPECT_EQ(Frame(0, kCross, 10, 128), (Took{kIdle, 1}));
  EXPECT_EQ(Frame(0, kCross, 10, 128), (Took{kIdle, 1}));
  EXPECT_EQ(RoutineHolder_Step(holder_), 1);
  SetFlags(body::kStanding, body::kActLocked);  // a locked body refuses it
  EXPECT_EQ(RoutineHolder_Step(holder_), 0);
  SetFlags(body::kStanding);
  EXPECT_EQ(Guest_ReadI32(History() + pad_history::kCount), 0);
  Guest_WriteI32(holder_ + routine::kRunning, 1);

  // A lying idle character other than the two players gets up first (face
  // down: 75, twenty frames before anything else, standing), then idles.
  Guest_WriteI32(status_, 2);
  SetFlags(body::kFaceDown | body::kIdle);
  EXPECT_EQ(Frame(0), (Took{kIdle, 2}));
  EXPECT_EQ(Guest_ReadI32(body_ + body::kTimer), 20);
  EXPECT_EQ(Guest_ReadU32(body_ + body::kPosture) & 0xFu, body::kStanding);
  Guest_WriteI32(status_, 1);
  Guest_WriteI32(body_ + body::kTimer, 0);
  SetFlags(body::kFaceDown | body::kIdle);
  EXPECT_EQ(Frame(0), (Took{kFaceDownIdle, 1}));  // still lying: its lying idle
  EXPECT_EQ(Guest_ReadI32(body_ + body::kTimer), 0);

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
