#include "game/chara/move_routine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/fight.h"
#include "game/chara/routines.h"
#include "game/chara/targets.h"
#include "game/world/actor_table.h"
#include "game/world/routes.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"
#include "support/action_body.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/routine_slots.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;

// Actions the routines' requests take: idle, walking, running, and the watch's looped action.
constexpr std::int32_t kIdle = 0, kWalk = 1, kRun = 3, kWatchLoop = 77;

// What a frame left the character doing: the action that runs and how many
// motions the requests started.
struct Took {
  std::int32_t action;
  std::int32_t starts;
  bool operator==(const Took&) const = default;
};
void PrintTo(const Took& t, std::ostream* os) { *os << "{action " << t.action << ", starts " << t.starts << "}"; }

void SetPoint(GuestAddr at, float x, float y, float z) {
  const float p[4] = {x, y, z, 1.0f};
  std::memcpy(Guest_Ptr(at), p, sizeof p);
}

struct P {
  float x, y, z;
};
P ReadP(GuestAddr at) { return {Guest_ReadF32(at), Guest_ReadF32(at + 4), Guest_ReadF32(at + 8)}; }

// A character walked by a routine: its status in the kit's list, a real
// action controller in the kit's body and the world's walking, 0.1 a frame
// along the push direction while it moves.
struct Walker {
  GuestAddr status = 0, body = 0, chara = 0;
  P Position() const { return ReadP(status + chara::kStatusPosition); }
  void Place(float x, float z) const {
    Guest_WriteF32(status + chara::kStatusPosition, x);
    Guest_WriteF32(status + chara::kStatusPosition + 8, z);
  }
  void Face(float x, float z) const {
    const float m[12] = {z, 0, -x, 0, 0, 1, 0, 0, x, 0, z, 0};
    std::memcpy(Guest_Ptr(status + chara::kStatusMatrix), m, sizeof m);
  }
  void MoveAlongPush(float step) const {
    const P p = Position(), d = ReadP(body + body::kPush);
    Place(p.x + d.x * step, p.z + d.z * step);
  }
};

class MoveRoutineTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Host_ResetRand();
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WriteMoveVtables();
    Guest_WriteI32(kGuestFrameRate, 30);
    motions_ = RegisterActionMotions({{kIdle}, {kWalk, 0x40}, {kRun, 0x20}, {kWatchLoop}});
    kit_.Start();
    GList_Init(kit_.list + chara_list::kDrawn);
  }
  void TearDown() override {
    for (const GuestAddr b : bodies_) DestroyActionBody(b, true);
    kit_.SetGrid(0);
    grid_.Free();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }

  Walker Add(std::int32_t id, float x, float z, bool drawn = false, std::int16_t team = 0,
             std::uint32_t target_flags = 0, std::uint32_t body_flags = 0) {
    Walker w;
    w.status = kit_.Add(id, team, x, z, target_flags, body_flags);
    w.chara = CharaList_Find(kit_.list, id);
    w.Face(0, 1);
    Guest_WriteF32(w.status + chara::kStatusPosition + 12, 1.0f);
    w.body = MakeActionBody(w.status, motions_, Guest_ReadU32(w.chara + chara::kBody));
    bodies_.push_back(w.body);
    Guest_WriteU32(w.body + body::kPosture, body::kStanding | body_flags);
    Guest_WriteU32(w.body + body::kTarget, target_flags);
    if (drawn) GList_Insert(kit_.list + chara_list::kDrawn, GList_End(kit_.list + chara_list::kDrawn), w.chara);
    return w;
  }

  // A wall over column 5 of a 10 x 10 grid of unit cells, open from row 7.
  void Wall() {
    grid_ = LoadWallGrid(7);
    kit_.SetGrid(Guest_ReadU32(grid_.holder));
  }

  // A point set of 16-byte points (x, 0, z, 1).
  static GuestAddr Points(const std::vector<std::pair<float, float>>& xz) {
    const GuestAddr set = GuestZeroed(game_data::kPointSetSize);
    const GuestAddr data = GuestZeroed(16 * static_cast<std::uint32_t>(xz.size()));
    for (std::size_t i = 0; i < xz.size(); ++i) SetPoint(data + 16 * static_cast<std::uint32_t>(i), xz[i].first, 0, xz[i].second);
    Guest_WriteI32(set + game_data::kPointSetCount, static_cast<std::int32_t>(xz.size()));
    Guest_WriteU32(set + game_data::kPointSetPoints, data);
    return set;
  }

  // Parameters of a walk to a point: network, next hops, point, radius, run, sidestep.
  static GuestAddr ToPointParams(GuestAddr network, GuestAddr hops, float x, float z, float radius, std::int32_t run,
                                 std::uint8_t sidestep) {
    const GuestAddr p = GuestZeroed(44);
    Guest_WriteU32(p + 0, network);
    Guest_WriteU32(p + 4, 0x1234);
    Guest_WriteU32(p + 8, hops);
    SetPoint(p + 16, x, 0, z);
    Guest_WriteF32(p + 32, radius);
    Guest_WriteI32(p + 36, run);
    Guest_WriteU8(p + 40, sidestep);
    return p;
  }

  // One frame as the AI routine runs it after its start: step, then result.
  // What it took is kept for Last().
  std::int32_t Frame(GuestAddr r, const Walker& w) {
    const std::int32_t before = ActionStarts(w.body);
    Routine_CallSlot(r, routine::kMoveSlotStep, w.body);
    const std::int32_t result = Routine_CallSlot(r, routine::kMoveSlotResult, w.body);
    last_ = {Guest_ReadI32(w.body + body::kAction), ActionStarts(w.body) - before};
    return result;
  }
  Took Last() const { return last_; }
  // The watch's action loops without root motion.
  static void ExpectLooped(const Walker& w) {
    EXPECT_EQ(Guest_ReadI32(w.body + body::kLoopAction), kWatchLoop);
    EXPECT_EQ(Guest_ReadU8(w.body + body::kLoopNoRoot), 1);
  }
  // The last frame started a walk or a run.
  bool Moving() const { return last_.starts > 0 && (last_.action == kWalk || last_.action == kRun); }

  std::vector<std::int32_t> PathOf(GuestAddr r) const {
    std::vector<std::int32_t> out;
    const GuestAddr data = Guest_ReadU32(r + move::kPlannedPath + 8);
    for (std::int32_t k = 0; k < Guest_ReadI32(r + move::kPlannedPath + 4); ++k)
      out.push_back(Guest_ReadI32(data + 4 * static_cast<std::uint32_t>(k)));
    return out;
  }

  FighterKit kit_;
  GuestGrid grid_;
  GuestAddr motions_ = 0;
  std::vector<GuestAddr> bodies_;
  Took last_{};
};

TEST_F(MoveRoutineTest, FactoryMakesEachClassWithItsCreationValues) {
  const GuestAddr network = Points({{0, 0}});
  const GuestAddr hops = GuestZeroed(kGMapSize);
  GMap_Init(hops);
  const GuestAddr to_point = ToPointParams(network, hops, 3, 4, 0.5f, 7, 0);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, to_point);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(Guest_ReadU32(r), move::kToPointVtable);
  EXPECT_EQ(Guest_ReadI32(r + move::kType), move::kToPoint);
  EXPECT_EQ(Guest_ReadU32(r + move::kNetwork), network);
  for (const std::uint32_t one : {move::kReplan, move::kRepick, move::kArrived}) EXPECT_EQ(Guest_ReadI32(r + one), 1);
  EXPECT_EQ(Guest_ReadI32(r + move::kViaNode), -1);
  EXPECT_EQ(Guest_ReadI32(r + move::kMinusOne), -1);
  EXPECT_EQ(Guest_ReadU8(r + move::kSidestepOn), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kRadius), 0.8f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kRadiusNow), 0.8f);
  for (const std::uint32_t at : {108u, 124u, 140u, 156u}) EXPECT_FLOAT_EQ(Guest_ReadF32(r + at), 1.0f);
  EXPECT_EQ(Guest_ReadU32(r + move::kWordA), 0x1234u);
  EXPECT_EQ(Guest_ReadU32(r + move::kHops), hops);
  EXPECT_EQ(Guest_ReadU32(r + move::kOwnNetwork), network);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kPoint), 3.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kPoint + 8), 4.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kToPointRadius), 0.5f);
  EXPECT_EQ(Guest_ReadI32(r + move::kToPointRun), 7);
  EXPECT_EQ(Guest_ReadU8(r + move::kToPointSidestep), 0);
  // The start takes the sidestep byte, the target, the radius and run as 0 or 1.
  const Walker w = Add(2, 0, 0);
  EXPECT_EQ(Routine_CallSlot(r, routine::kMoveSlotStart, w.body), 0);
  EXPECT_EQ(Guest_ReadU8(r + move::kSidestepOn), 0);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), r + move::kPoint);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kRadius), 0.5f);
  EXPECT_EQ(Guest_ReadI32(r + move::kRun), 1);
  Guest_Destroy(Guest_Ptr(r), 0, 1);

  // A Leave arrives within 3; a Stand and a WalkIn derive from the Move base.
  const GuestAddr leave = MoveRoutine_Create(move::kLeave, ToPointParams(network, 0, 1, 1, 9.0f, 0, 1));
  EXPECT_EQ(Guest_ReadU32(leave), move::kLeaveVtable);
  EXPECT_FLOAT_EQ(Guest_ReadF32(leave + move::kRadius), 3.0f);
  Guest_Destroy(Guest_Ptr(leave), 0, 1);
  const GuestAddr walk_in_params = GuestZeroed(20);
  SetPoint(walk_in_params, 5, 6, 7);
  Guest_WriteI32(walk_in_params + 16, 1);
  const GuestAddr walk_in = MoveRoutine_Create(move::kWalkIn, walk_in_params);
  EXPECT_EQ(Guest_ReadU32(walk_in), move::kWalkInVtable);
  EXPECT_FLOAT_EQ(Guest_ReadF32(walk_in + move::kWalkInPoint + 4), 6.0f);
  EXPECT_EQ(Guest_ReadI32(walk_in + move::kWalkInRun), 1);
  Guest_Destroy(Guest_Ptr(walk_in), 0, 1);
}

TEST_F(MoveRoutineTest, StandIsMadeForUnknownTypesAndUnreadableRecords) {
  const auto before = WalkGuestHeap();
  struct Case {
    const char* name;
    std::int32_t type;
    GuestAddr params;
  };
  const Case cases[] = {
      {"type 0", move::kStand, 0},
      {"an unknown type", 42, 0},
      {"a walk without a record", move::kToPoint, 0},
      {"a record past guest memory", move::kWatch, kGuestMainEnd - 8},
  };
  for (const Case& c : cases) {
    const GuestAddr r = MoveRoutine_Create(c.type, c.params);
    ASSERT_NE(r, 0u) << c.name;
    EXPECT_EQ(Guest_ReadU32(r), move::kStandVtable) << c.name;
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(MoveRoutineTest, FightTypesGoToTheFightRoutines) {
  const std::pair<std::int32_t, GuestAddr> made[] = {
      {move::kFight, fight::kFightVtable}, {move::kWait, fight::kWaitVtable}, {move::kHold, fight::kHoldVtable}};
  for (const auto& [type, vtable] : made) {
    const GuestAddr r = MoveRoutine_Create(type, 0);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(Guest_ReadU32(r), vtable);
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
  // The fight routine takes its opening from the parameters handed on; the
  // wait and the hold take none.
  const GuestAddr params = GuestZeroed(8);
  Guest_WriteI32(params, 12);
  Guest_WriteF32(params + 4, 3.5f);
  const GuestAddr f = MoveRoutine_Create(move::kFight, params);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(Guest_ReadI32(f + fight::kOpening), 1);
  EXPECT_EQ(Guest_ReadI32(f + fight::kOpeningFrames), 12);
  EXPECT_EQ(Guest_ReadF32(f + fight::kOpeningDistance), 3.5f);
  Guest_Destroy(Guest_Ptr(f), 0, 1);
  for (const std::int32_t type : {move::kWait, move::kHold}) {
    const GuestAddr r = MoveRoutine_Create(type, params);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(Guest_ReadU32(r), type == move::kWait ? fight::kWaitVtable : fight::kHoldVtable);
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
  Guest_Free(Guest_Ptr(params));
}

TEST_F(MoveRoutineTest, AiRoutineStandsItsCharacterIdle) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr holder = GuestZeroed(routine::kHolderSize);
  RoutineHolder_Init(holder);
  RoutineHolder_SetArgument(holder, w.body);
  const auto before = WalkGuestHeap();
  RoutineHolder_Replace(holder, Routine_Create(routine::kKindAi, move::kStand, 0));
  const GuestAddr stand = Guest_ReadU32(Guest_ReadU32(holder + routine::kRoutine) + routine::kHeld);
  ASSERT_NE(stand, 0u);
  Guest_WriteI32(stand + 4, 9);
  EXPECT_EQ(RoutineHolder_Step(holder), 0);  // the start
  EXPECT_EQ(Guest_ReadI32(stand + 4), 0);
  EXPECT_EQ(ActionStarts(w.body), 0);
  for (int frame = 0; frame < 3; ++frame) {
    const std::int32_t before = ActionStarts(w.body);
    EXPECT_EQ(RoutineHolder_Step(holder), 0);
    EXPECT_EQ(ActionStarts(w.body) - before, 1);
    EXPECT_EQ(Guest_ReadI32(w.body + body::kAction), kIdle);
  }
  RoutineHolder_Clear(holder);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(MoveRoutineTest, WithoutLineTestsAWalkHeadsStraightForItsTarget) {
  Wall();
  const GuestAddr network = Points({{2.5f, 2.5f}, {2.5f, 8.5f}, {8.5f, 8.5f}, {8.5f, 2.5f}});
  const GuestAddr hops = GuestZeroed(kGMapSize);
  GMap_Init(hops);
  Route_Build(hops, network, Stage_CurrentGrid(kit_.stage));
  ASSERT_EQ(GMap_Count(hops), 4);
  Guest_WriteU32(kGuestLineTestCharaList, 0);
  Guest_WriteU32(kGuestLineTestStage, 0);
  const Walker w = Add(2, 2.5f, 2.5f);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(network, hops, 8.5f, 2.5f, 0.3f, 0, 0));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  std::int32_t done = 0;
  int frames = 0;
  for (; frames < 200 && done == 0; ++frames) {
    done = Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kViaNode), 0);
    EXPECT_NEAR(w.Position().z, 2.5f, 1e-4f);
    if (Moving()) {
      EXPECT_EQ(Last(), (Took{kWalk, 1}));
      w.MoveAlongPush(0.1f);
    }
  }
  EXPECT_EQ(done, 1);
  EXPECT_LE(frames, 62);  // six units at 0.1 a frame, within the radius
  EXPECT_EQ(Last(), (Took{kIdle, 1}));
  Guest_Destroy(Guest_Ptr(r), 0, 1);
  Routes_ClearTable(hops);
}

TEST_F(MoveRoutineTest, AWallIsWalkedRoundByTheNextHops) {
  Wall();
  const GuestAddr network = Points({{2.5f, 2.5f}, {2.5f, 8.5f}, {8.5f, 8.5f}, {8.5f, 2.5f}});
  const GuestAddr hops = GuestZeroed(kGMapSize);
  GMap_Init(hops);
  Route_Build(hops, network, Stage_CurrentGrid(kit_.stage));
  const Walker w = Add(2, 2.5f, 2.5f);
  const GuestAddr params = ToPointParams(network, hops, 8.5f, 2.5f, 0.3f, 1, 0);
  const auto before = WalkGuestHeap();
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, params);
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  EXPECT_EQ(Guest_ReadI32(r + move::kTargetNode), 3);
  Frame(r, w);
  EXPECT_EQ(PathOf(r), (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Guest_ReadI32(r + move::kStartNode), 0);
  std::int32_t done = 0;
  float far_z = 0.0f;
  for (int frames = 0; frames < 400 && done == 0; ++frames) {
    done = Frame(r, w);
    if (Moving()) {
      EXPECT_EQ(Last().action, kRun);  // running
      w.MoveAlongPush(0.1f);
    }
    const P p = w.Position();
    far_z = std::max(far_z, p.z);
    // Never through the wall.
    EXPECT_FALSE(p.x >= 5.0f && p.x < 6.0f && p.z < 7.0f) << p.x << "," << p.z;
  }
  EXPECT_EQ(done, 1);
  EXPECT_GT(far_z, 7.0f);
  EXPECT_LT(std::hypot(w.Position().x - 8.5f, w.Position().z - 2.5f), 0.3f);
  // The destructor gives the planned path's block back.
  Guest_Destroy(Guest_Ptr(r), 0, 1);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  Routes_ClearTable(hops);
}

TEST_F(MoveRoutineTest, PlanEndsAtNodesTheTableDoesNotKnow) {
  // A table made for another map names nodes 7 and 9, which this set lacks.
  const GuestAddr network = Points({{0, 0}, {1, 0}, {2, 0}});
  const GuestAddr hops = GuestZeroed(kGMapSize);
  GMap_Init(hops);
  const std::uint8_t empty[kGMapSize] = {};
  const GuestAddr entry = GMap_NodeValue(GMap_Insert(hops, 2, empty, kGMapSize));
  GMap_Init(entry);
  GMap_InsertInt(entry, 0, 1);
  GMap_InsertInt(entry, 1, 7);
  GMap_InsertInt(entry, 2, 2);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(network, hops, 2, 0, 0.3f, 0, 0));
  Guest_WriteU32(r + move::kTarget, r + move::kPoint);
  Walk_Plan(r);
  EXPECT_EQ(Guest_ReadI32(r + move::kTargetNode), 2);
  EXPECT_EQ(PathOf(r), (std::vector<std::int32_t>{0, 1}));
  // Without an entry for the start node the path is the start twice.
  GMap_Erase(entry, GMap_Find(entry, 0));
  Walk_Plan(r);
  EXPECT_EQ(PathOf(r), (std::vector<std::int32_t>{0, 0}));
  // Without an entry for the target node the path is empty.
  SetPoint(r + move::kPoint, 1, 0, 0);
  Guest_WriteU32(r + move::kTarget, r + move::kPoint);
  Guest_WriteI32(r + move::kRepick, 1);
  Walk_Plan(r);
  EXPECT_EQ(Guest_ReadI32(r + move::kTargetNode), 1);
  EXPECT_TRUE(PathOf(r).empty());
  Guest_Destroy(Guest_Ptr(r), 0, 1);
  Routes_ClearTable(hops);
}

TEST_F(MoveRoutineTest, PickNearStaysWithinReachOfTheNode) {
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 0, 0.3f, 0, 0));
  const float node[4] = {4.0f, 1.5f, -2.0f, 1.0f};
  for (const std::uint32_t seed : {1u, 7u, 42u, 1234u, 99999u}) {
    // The draws in order: the angle, its sign, the distance.
    Host_SeedRand(seed);
    const std::int32_t degrees = Host_Rand() % 180;
    const bool negative = Host_Rand() & 1;
    const float distance = static_cast<float>(Host_Rand() % 450 + 1) / 1000.0f;
    const float a = (negative ? -degrees : degrees) * 0.017453292f;
    Host_SeedRand(seed);
    Walk_PickNear(r, node);
    const P p = ReadP(r + move::kSubTarget);
    EXPECT_NEAR(p.x, 4.0f + distance * std::sin(a), 1e-5f) << seed;
    EXPECT_NEAR(p.z, -2.0f + distance * std::cos(a), 1e-5f) << seed;
    for (int k = 0; k < 300; ++k) {
      Walk_PickNear(r, node);
      const P q = ReadP(r + move::kSubTarget);
      EXPECT_LE(std::hypot(q.x - 4.0f, q.z + 2.0f), 0.45f + 1e-5f);
      EXPECT_GT(std::hypot(q.x - 4.0f, q.z + 2.0f), 0.0f);
      EXPECT_FLOAT_EQ(q.y, 1.5f);
    }
  }
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, AStuckWalkReplans) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 10, 0.3f, 0, 0));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  Frame(r, w);  // plans, then moves
  ASSERT_EQ(Guest_ReadI32(r + move::kReplan), 0);
  // Half a second (15 frames at 30) without moving: a replan.
  for (int frame = 1; frame < 15; ++frame) {
    Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kReplan), 0) << frame;
  }
  Frame(r, w);
  EXPECT_EQ(Guest_ReadI32(r + move::kReplan), 1);
  EXPECT_EQ(Guest_ReadI32(r + move::kStuck), 1);
  // Moving 0.3 in the next half second is not stuck; 0.2 is.
  Frame(r, w);  // the replan
  for (const auto& [step, stuck] : {std::pair{0.02f, 0}, std::pair{0.0133f, 1}}) {
    Guest_WriteI32(r + move::kReplan, 0);
    for (int frame = 0; frame < 15; ++frame) {
      Frame(r, w);
      w.MoveAlongPush(step);
    }
    EXPECT_EQ(Guest_ReadI32(r + move::kStuck), stuck) << step;
    EXPECT_EQ(Guest_ReadI32(r + move::kReplan), stuck) << step;
  }
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, ABlockedCellUnderfootReplansAtOnce) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr cell = GuestZeroed(60);
  Guest_WriteU32(w.status + chara::kStatusCell, cell);
  struct Case {
    std::uint32_t flags;
    std::int32_t replan;
  };
  for (const Case c : {Case{2, 1}, Case{3, 0}, Case{1, 0}, Case{6, 1}}) {
    const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 10, 0.3f, 0, 0));
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    Frame(r, w);
    Guest_WriteU32(cell + 4, c.flags);
    Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kReplan), c.replan) << c.flags;
    EXPECT_EQ(Guest_ReadI32(r + move::kStuck), 0) << c.flags;
    Guest_WriteU32(cell + 4, 0);
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
}

TEST_F(MoveRoutineTest, SidestepTurnsAwayFromTheOneAhead) {
  struct Case {
    const char* name;
    float other_x;
    float push_x;  // the push direction's x after the turn (z is 0.707)
  };
  const float s = std::sqrt(0.5f);
  const Walker w = Add(2, 0, 0, true);
  const Walker o = Add(3, 0, 0, true);
  for (const Case c : {Case{"on the right", 0.3f, -s}, Case{"on the left", -0.3f, s}}) {
    w.Place(0, 0);
    w.Face(0, 1);
    o.Place(c.other_x, 0.6f);
    const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 5, 0.3f, 0, 1));
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kAhead), 1) << c.name;
    EXPECT_EQ(Guest_ReadI32(r + move::kSidestepping), 1) << c.name;
    // While it sidesteps the arrival keeps the push direction.
    EXPECT_TRUE(Moving()) << c.name;
    EXPECT_NEAR(ReadP(w.body + body::kPush).x, c.push_x, 1e-5f) << c.name;
    EXPECT_NEAR(ReadP(w.body + body::kPush).z, s, 1e-5f) << c.name;
    // It ends 0.75 from where it began.
    for (int frame = 0; frame < 7; ++frame) {
      w.MoveAlongPush(0.1f);
      Frame(r, w);
      EXPECT_EQ(Guest_ReadI32(r + move::kSidestepping), 1) << c.name << frame;
    }
    w.MoveAlongPush(0.1f);
    Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kSidestepping), 0) << c.name;
    EXPECT_EQ(Guest_ReadI32(r + move::kAhead), 0) << c.name;
    // Heading for the target again.
    EXPECT_NEAR(ReadP(w.body + body::kPush).x, 0.0f, 0.2f) << c.name;
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
  // Without the sidestep byte nobody is tested for.
  w.Place(0, 0);
  w.Face(0, 1);
  o.Place(0.3f, 0.6f);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 5, 0.3f, 0, 0));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  Frame(r, w);
  EXPECT_EQ(Guest_ReadI32(r + move::kSidestepping), 0);
  EXPECT_NEAR(ReadP(w.body + body::kPush).z, 1.0f, 1e-5f);
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, AnyoneAheadAndFacingCosine) {
  const Walker w = Add(2, 0, 0);
  EXPECT_EQ(Chara_AnyoneAhead(1.0f, 0.65f, 9), -1);
  EXPECT_EQ(Chara_AnyoneAhead(1.0f, 0.65f, 2), 0);
  const Walker o = Add(3, 0.2f, 0.9f);
  EXPECT_EQ(Chara_AnyoneAhead(1.0f, 0.65f, 2), 1);
  EXPECT_EQ(Chara_AnyoneAhead(0.5f, 0.65f, 2), 0);   // too far
  EXPECT_EQ(Chara_AnyoneAhead(1.0f, 0.99f, 2), 0);   // not enough ahead
  Guest_WriteI32(o.chara + chara::kActive, 0);
  EXPECT_EQ(Chara_AnyoneAhead(1.0f, 0.65f, 2), 0);   // inactive
  EXPECT_NEAR(Chara_DistanceBetween(2, 3), std::hypot(0.2f, 0.9f), 1e-5f);

  // The ground-plane cosine ignores height; a point on the position has none.
  const GuestAddr point = GuestZeroed(16);
  SetPoint(point, 1, 5, 1);
  EXPECT_NEAR(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), std::sqrt(0.5f), 1e-6f);
  SetPoint(point, 0, 3, -2);
  EXPECT_NEAR(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), -1.0f, 1e-6f);
  SetPoint(point, 0, 3, 0);
  EXPECT_EQ(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), 0.0f);
}

// Parameters of a patrol over `points` (a plain array of 16-byte points).
GuestAddr PathParams(std::int32_t count, GuestAddr points) {
  const GuestAddr p = GuestZeroed(28);
  Guest_WriteI32(p + 12, count);
  Guest_WriteU32(p + 16, points);
  return p;
}

TEST_F(MoveRoutineTest, APatrolOfOnePointWaitsThenGoesBackToIt) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr point = GuestZeroed(16);
  SetPoint(point, 0, 0, 3);
  // A seed whose wait after the first arrival is not 0: the draws are the
  // first index at creation, then the next index and the wait.
  std::uint32_t seed = 1;
  std::int32_t wait = 0;
  for (; wait == 0; ++seed) {
    Host_SeedRand(seed);
    Host_Rand();
    Host_Rand();
    wait = 15 * (Host_Rand() % 5);
  }
  Host_SeedRand(seed - 1);
  const GuestAddr r = MoveRoutine_Create(move::kPath, PathParams(1, point));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), point);
  int frames = 0;
  while (Frame(r, w) == 0 && Moving() && frames++ < 100) w.MoveAlongPush(0.1f);
  // Arrived: the result never finishes a patrol, and the wait runs.
  EXPECT_EQ(Last(), (Took{kIdle, 1}));
  EXPECT_EQ(Guest_ReadI32(r + move::kPathWait), wait);
  for (int frame = 1; frame < wait; ++frame) {
    EXPECT_EQ(Frame(r, w), 0);
    EXPECT_EQ(Last(), (Took{kIdle, 1}));
    EXPECT_EQ(Guest_ReadI32(r + move::kReplan), 0) << frame;
  }
  EXPECT_EQ(Frame(r, w), 0);
  // The next leg: the same point, planned afresh.
  EXPECT_EQ(Guest_ReadI32(r + move::kReplan), 1);
  EXPECT_EQ(Guest_ReadI32(r + move::kRepick), 1);
  EXPECT_EQ(Guest_ReadI32(r + move::kPathWaiting), 0);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), point);
  EXPECT_EQ(Guest_ReadI32(r + move::kPathNext), 0);
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, APatrolDrawsAnotherPointEachLeg) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr points = GuestZeroed(48);
  for (std::uint32_t k = 0; k < 3; ++k) SetPoint(points + 16 * k, 4.0f * static_cast<float>(k), 0, 0);
  Guest_WriteI32(kGuestFrameRate, 0);  // no waits
  Host_ResetRand();
  const std::int32_t first = Host_Rand() % 3;
  Host_ResetRand();
  const GuestAddr r = MoveRoutine_Create(move::kPath, PathParams(3, points));
  EXPECT_EQ(Guest_ReadI32(r + move::kPathNext), first);
  EXPECT_EQ(Guest_ReadI32(r + move::kPathLast), first);
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  std::int32_t last = first;
  for (int leg = 0; leg < 20; ++leg) {
    // Put the character on its target: it arrives and draws the next point.
    const GuestAddr target = Guest_ReadU32(r + move::kTarget);
    EXPECT_EQ(target, points + 16 * static_cast<std::uint32_t>(last));
    w.Place(Guest_ReadF32(target), Guest_ReadF32(target + 8));
    Frame(r, w);
    const std::int32_t next = Guest_ReadI32(r + move::kPathNext);
    EXPECT_NE(next, last) << leg;
    EXPECT_EQ(Guest_ReadI32(r + move::kPathLast), next);
    last = next;
  }
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, APatrolWithoutPointsStandsAndDrawsNothing) {
  const Walker w = Add(2, 0, 0);
  for (const std::int32_t count : {0, -3}) {
    Host_ResetRand();
    const GuestAddr r = MoveRoutine_Create(move::kPath, PathParams(count, GuestZeroed(16)));
    ASSERT_EQ(Guest_ReadU32(r), move::kPathVtable);
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    for (int frame = 0; frame < 40; ++frame) {
      EXPECT_EQ(Frame(r, w), 0);
      EXPECT_EQ(Last(), (Took{kIdle, 1})) << count;
    }
    // No draw was made: the generator is where it started.
    const std::int32_t next = Host_Rand();
    Host_ResetRand();
    EXPECT_EQ(next, Host_Rand()) << count;
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
}

// Parameters of a walk to a character (status), with a run mode.
GuestAddr ToCharaParams(GuestAddr status, std::int32_t run) {
  const GuestAddr p = GuestZeroed(32);
  Guest_WriteU32(p + 12, status);
  Guest_WriteF32(p + 16, 0.8f);
  Guest_WriteI32(p + 24, run);
  return p;
}

TEST_F(MoveRoutineTest, AWalkToACharacterSwitchesRunningByWholeUnits) {
  const Walker w = Add(2, 0, 0);
  const Walker other = Add(3, 0, 5);
  struct Step {
    float z;  // the other's distance
    std::int32_t automatic, walking, running;
  };
  // Automatic (-1): only a change of a whole unit or more decides, and above
  // 3 it alternates with the last mode; fixed modes stay as given.
  const Step steps[] = {{5.0f, 1, 0, 1}, {4.5f, 1, 0, 1}, {4.0f, 0, 0, 1}, {3.0f, 0, 0, 1},
                        {5.0f, 1, 0, 1}, {6.5f, 0, 0, 1}, {7.9f, 1, 0, 1}, {2.0f, 0, 0, 1}};
  for (const auto& [run, field] : {std::pair{-1, &Step::automatic}, std::pair{0, &Step::walking},
                                   std::pair{1, &Step::running}}) {
    const GuestAddr r = MoveRoutine_Create(move::kToChara, ToCharaParams(other.status, run));
    EXPECT_EQ(Guest_ReadI32(r + move::kMode), run == -1 ? 0 : run);
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    for (const Step& s : steps) {
      other.Place(0, s.z);
      Frame(r, w);
      EXPECT_EQ(Guest_ReadI32(r + move::kRun), s.*field) << run << " at " << s.z;
      if (Moving()) {
        EXPECT_EQ(Last().action, s.*field == 1 ? kRun : kWalk) << run << " at " << s.z;
      }
    }
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
}

TEST_F(MoveRoutineTest, AWalkToACharacterStartsAgainWhenItsTargetGoesOutOfSight) {
  Wall();
  const Walker w = Add(2, 2.5f, 2.5f);
  const Walker other = Add(3, 8.5f, 2.5f);
  const GuestAddr r = MoveRoutine_Create(move::kToChara, ToCharaParams(other.status, 0));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kCharaLast), 8.5f);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), other.status + chara::kStatusPosition);
  // Farther than 1 but in sight of where it was: no new start.
  other.Place(8.5f, 4.0f);
  Frame(r, w);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kCharaLast + 8), 2.5f);
  // Behind the wall from where it was: started again.
  other.Place(2.5f, 4.0f);
  Frame(r, w);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kCharaLast), 2.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(r + move::kCharaLast + 8), 4.0f);
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

TEST_F(MoveRoutineTest, AFollowerOutOfSightRetreatsToTheNearestPoint) {
  Wall();
  const Walker w = Add(2, 2.5f, 2.5f);
  const Walker led = Add(3, 8.5f, 2.5f);
  // Ten points along z = 9.5; the one nearest the follower is the fourth.
  const GuestAddr set = GuestZeroed(game_data::kPointSetSize), points = GuestZeroed(160);
  for (std::uint32_t k = 0; k < 10; ++k) SetPoint(points + 16 * k, static_cast<float>(k) - 1.0f, 0, 9.5f);
  Guest_WriteU32(set + game_data::kPointSetPoints, points);
  const GuestAddr p = GuestZeroed(28);
  Guest_WriteU32(p + 12, led.status);
  Guest_WriteU32(p + 16, set);
  Guest_WriteI32(p + 20, 1);
  const GuestAddr r = MoveRoutine_Create(move::kFollow, p);
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  EXPECT_EQ(Guest_ReadI32(r + move::kRetreat), 0);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), led.status + chara::kStatusPosition);
  Frame(r, w);
  EXPECT_EQ(Guest_ReadI32(r + move::kRetreat), 1);
  EXPECT_EQ(Guest_ReadU32(r + move::kTarget), points + 16 * 3);
  std::int32_t done = 0;
  for (int frames = 0; frames < 200 && done == 0; ++frames) {
    done = Frame(r, w);
    if (Moving()) w.MoveAlongPush(0.1f);
  }
  EXPECT_EQ(done, 1);
  EXPECT_LT(std::hypot(w.Position().x - 2.0f, w.Position().z - 9.5f), 0.8f);
  Guest_Destroy(Guest_Ptr(r), 0, 1);

  // In sight it follows, and arriving far from the points does not finish.
  led.Place(2.5f, 4.0f);
  w.Place(2.5f, 2.5f);
  const GuestAddr again = MoveRoutine_Create(move::kFollow, p);
  Routine_CallSlot(again, routine::kMoveSlotStart, w.body);
  done = 0;
  for (int frames = 0; frames < 40; ++frames) {
    done |= Frame(again, w);
    if (Moving()) w.MoveAlongPush(0.1f);
  }
  EXPECT_EQ(Guest_ReadI32(again + move::kRetreat), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Last(), (Took{kIdle, 1}));
  Guest_Destroy(Guest_Ptr(again), 0, 1);
}

TEST_F(MoveRoutineTest, AWalkInGoesStraightToItsPoint) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr p = GuestZeroed(20);
  SetPoint(p, 3, 0, 4);
  const GuestAddr r = MoveRoutine_Create(move::kWalkIn, p);
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  EXPECT_EQ(Frame(r, w), 0);
  EXPECT_EQ(Last(), (Took{kWalk, 1}));
  EXPECT_NEAR(ReadP(w.body + body::kPush).x, 0.6f, 1e-5f);
  EXPECT_NEAR(ReadP(w.body + body::kPush).z, 0.8f, 1e-5f);
  w.Place(2.8f, 3.8f);
  EXPECT_EQ(Frame(r, w), 1);
  EXPECT_EQ(Last(), (Took{kIdle, 1}));
  Guest_Destroy(Guest_Ptr(r), 0, 1);
}

// Parameters of a watch: post, action 77, running, mode, fighter, near 2,
// far (5), behind 1.5.
GuestAddr WatchParams(std::int32_t mode, std::int32_t fighter = -1, float post_z = 0, float far = 5.0f) {
  const GuestAddr p = GuestZeroed(64);
  SetPoint(p + 16, 0, 0, post_z);
  Guest_WriteI32(p + 32, 77);
  Guest_WriteI32(p + 36, 1);
  Guest_WriteI32(p + 40, mode);
  Guest_WriteI32(p + 44, fighter);
  Guest_WriteF32(p + 48, 2.0f);
  Guest_WriteF32(p + 52, far);
  Guest_WriteF32(p + 56, 1.5f);
  return p;
}

TEST_F(MoveRoutineTest, WatchKeepsItsDistanceInEachMode) {
  // Two fighters of teams 1 and 2 in a duel, both facing +z; the watcher is of team 1.
  const std::uint32_t duel = targets::kBattle | targets::kEngaged;
  const Walker a = Add(5, 0, 10, false, 1, duel, body::kSwordDrawn);
  const Walker b = Add(6, 0, 12, false, 2, duel, body::kSwordDrawn);
  Guest_WriteU32(a.status + chara::kStatusFoe, b.status);
  Guest_WriteU32(b.status + chara::kStatusFoe, a.status);
  const Walker w = Add(2, 0, 0, false, 1);
  struct Case {
    const char* name;
    std::int32_t mode, fighter;
    float x, z;        // the watcher
    float post_z;      // mode 3's post
    Took want;
    float push_x, push_z;  // after a move
  };
  // Facing: the idle, then the looped action; a move: running.
  const Took face{kWatchLoop, 2};
  const Took move{kRun, 1};
  const Took idle{kIdle, 1};
  const Case cases[] = {
      // Mode 1: the midpoint of the duel, (0, 11).
      {"duel, below near", 1, -1, 1, 11, 0, move, 1, 0},
      {"duel, between", 1, -1, 3, 11, 0, face, 0, 0},
      {"duel, above far", 1, -1, 8, 11, 0, move, -1, 0},
      // Mode 2: 1.5 behind the teammate (fighter 5): (0, 8.5).
      {"teammate, below near", 2, -1, 1, 8.5f, 0, move, 1, 0},
      {"teammate, between", 2, -1, 3, 8.5f, 0, face, 0, 0},
      {"teammate, above far from behind", 2, -1, -8, 8.5f, 0, move, 1, 0},
      // Mode 3: the post; an intruder within far of it is watched or avoided.
      {"post, intruder below near", 3, -1, 0, 9, 8, move, 0, -1},
      {"post, intruder between", 3, -1, 0, 6, 8, face, 0, 0},
      {"post, nobody near it, far from it", 3, -1, 0, 0, 20, move, 0, 1},
      {"post, nobody near it, at it", 3, -1, 0, 18, 20, face, 0, 0},
      // Mode 4: 1.5 behind fighter 6: (0, 10.5); a missing fighter idles.
      {"fighter, below near", 4, 6, 1, 10.5f, 0, move, 1, 0},
      {"fighter, between", 4, 6, -3, 10.5f, 0, face, 0, 0},
      {"fighter, above far from behind", 4, 6, 0, 1, 0, move, 0, 1},
      {"fighter missing", 4, 9, 0, 1, 0, idle, 0, 0},
      // Other modes: the nearest fighter.
      {"nearest, below near", 0, -1, 1, 10, 0, move, 1, 0},
      {"nearest, between", 0, -1, 3, 10, 0, face, 0, 0},
      {"nearest, above far", 0, -1, 8, 10, 0, move, -1, 0},
  };
  for (const Case& c : cases) {
    w.Place(c.x, c.z);
    w.Face(0, 1);
    Fighters_Begin();
    const GuestAddr r = MoveRoutine_Create(move::kWatch, WatchParams(c.mode, c.fighter, c.post_z));
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    EXPECT_EQ(Frame(r, w), 0) << c.name;
    EXPECT_EQ(Last(), c.want) << c.name;
    if (c.want == face) ExpectLooped(w);
    if (c.want == move) {
      EXPECT_NEAR(ReadP(w.body + body::kPush).x, c.push_x, 1e-5f) << c.name;
      EXPECT_NEAR(ReadP(w.body + body::kPush).z, c.push_z, 1e-5f) << c.name;
    }
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
}

TEST_F(MoveRoutineTest, WatchDetoursRestsAndRecovers) {
  const std::uint32_t duel = targets::kBattle | targets::kEngaged;
  const Walker a = Add(5, 0, 10, false, 1, duel, body::kSwordDrawn);
  const Walker w = Add(2, 0, 0, false, 1);
  const float s = std::sqrt(0.5f);
  // In front of the teammate and too far from the point behind it: round it,
  // on the side the watcher stands.
  for (const auto& [x, push_x] : {std::pair{1.0f, -s}, std::pair{-1.0f, s}}) {
    w.Place(x, 12);
    w.Face(0, 1);
    const GuestAddr r = MoveRoutine_Create(move::kWatch, WatchParams(2, -1, 0, 3.0f));
    Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
    Frame(r, w);
    EXPECT_EQ(Last(), (Took{kRun, 1})) << x;
    EXPECT_NEAR(ReadP(w.body + body::kPush).x, push_x, 1e-5f) << x;
    EXPECT_NEAR(ReadP(w.body + body::kPush).z, -s, 1e-5f) << x;
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }

  // Facing starts the looped action once; a move then recovers from it and
  // rests ten frames.
  w.Place(3, 10);
  const GuestAddr r = MoveRoutine_Create(move::kWatch, WatchParams(0));
  Routine_CallSlot(r, routine::kMoveSlotStart, w.body);
  Frame(r, w);
  EXPECT_EQ(Last(), (Took{kWatchLoop, 2}));
  ExpectLooped(w);
  Frame(r, w);
  EXPECT_EQ(Last(), (Took{kIdle, 1}));  // the idle only, no second loop
  // The recovery returns to the idle, then the move runs.
  w.Place(1, 10);
  Frame(r, w);
  EXPECT_EQ(Last(), (Took{kRun, 2}));
  for (int frame = 0; frame < 10; ++frame) {
    Frame(r, w);
    EXPECT_EQ(Last(), (Took{kRun, 0})) << frame;
  }
  Frame(r, w);
  EXPECT_EQ(Last(), (Took{kRun, 1}));
  Guest_Destroy(Guest_Ptr(r), 0, 1);

  // Without fighters the player's record is watched, when there is one.
  Guest_WriteI32(a.chara + chara::kActive, 0);
  Fighters_Begin();
  // The player's record (id 0 in the actor table) stands where a stands.
  const GuestAddr player = CharaStatus_Get(ActorTable_Get(), 0);
  Guest_WriteF32(player + chara::kStatusPosition, Guest_ReadF32(a.status + chara::kStatusPosition));
  Guest_WriteF32(player + chara::kStatusPosition + 8, Guest_ReadF32(a.status + chara::kStatusPosition + 8));
  const GuestAddr alone = MoveRoutine_Create(move::kWatch, WatchParams(0));
  w.Place(3, 10);
  Frame(alone, w);
  EXPECT_EQ(Last(), (Took{kWatchLoop, 2}));
  ExpectLooped(w);
  Guest_WriteU32(kActorTableWord, 0);  // no actor table: no player's record
  Frame(alone, w);
  EXPECT_EQ(Last().starts, 0);
  Guest_Destroy(Guest_Ptr(alone), 0, 1);
}

}  // namespace
