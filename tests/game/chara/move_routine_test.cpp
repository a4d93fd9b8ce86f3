#include "game/chara/move_routine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/routines.h"
#include "game/world/routes.h"
#include "game/world/stage.h"
#include "game/world/world_calls.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using A = RoutineAction;
using Call = std::pair<A, std::int32_t>;
using Calls = std::vector<Call>;

Calls g_calls;
std::vector<std::pair<std::int32_t, GuestAddr>> g_fight_made;

GuestAddr Zeroed(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  std::memset(Guest_Ptr(a), 0, size);
  return a;
}

void SetPoint(GuestAddr at, float x, float y, float z) {
  const float p[4] = {x, y, z, 1.0f};
  std::memcpy(Guest_Ptr(at), p, sizeof p);
}

struct P {
  float x, y, z;
};
P ReadP(GuestAddr at) { return {Guest_ReadF32(at), Guest_ReadF32(at + 4), Guest_ReadF32(at + 8)}; }

std::int32_t Slot(GuestAddr r, std::uint32_t slot, GuestAddr b) {
  return GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(r, 0, slot), r, b);
}

// A character walked by a routine: its status in the kit's list, a body and
// the world's walking, 0.1 a frame along the push direction while it moves.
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
    World_ResetCalls();
    Host_ResetRand();
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WriteMoveVtables();
    Guest_WriteI32(chara::kFrameRate, 30);
    g_calls.clear();
    g_fight_made.clear();
    World_Calls().routine_action = [](GuestAddr, A action, std::int32_t arg) {
      g_calls.push_back({action, arg});
      return std::int32_t{1};
    };
    kit_.Start();
    GList_Init(kit_.list + chara_list::kDrawn);
  }
  void TearDown() override {
    kit_.SetGrid(0);
    grid_.Free();
    Host_ResetRand();
    World_ResetCalls();
    GuestMemoryTest::TearDown();
  }

  Walker Add(std::int32_t id, float x, float z, bool drawn = false) {
    Walker w;
    w.status = kit_.Add(id, 0, x, z, 0, 0);
    w.chara = CharaList_Find(kit_.list, id);
    w.Face(0, 1);
    Guest_WriteF32(w.status + chara::kStatusPosition + 12, 1.0f);
    w.body = Zeroed(body::kSize);
    Guest_WriteU32(w.body + body::kStatus, w.status);
    Guest_WriteU32(w.body + body::kPosture, body::kStanding);
    if (drawn) GList_Insert(kit_.list + chara_list::kDrawn, GList_End(kit_.list + chara_list::kDrawn), w.chara);
    return w;
  }

  // A wall over column 5 of a 10 x 10 grid of unit cells, open from row 7.
  void Wall() {
    MapAttrBuilder b(10, 10);
    b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 3}).Fill(0);
    for (int r = 0; r < 7; ++r) b.Cell(5, r, 1);
    grid_ = LoadGuestGrid(b.Build());
    kit_.SetGrid(Guest_ReadU32(grid_.holder));
  }

  // A point set of 16-byte points (x, 0, z, 1).
  static GuestAddr Points(const std::vector<std::pair<float, float>>& xz) {
    const GuestAddr set = Zeroed(routes::kPointSetSize);
    const GuestAddr data = Zeroed(16 * static_cast<std::uint32_t>(xz.size()));
    for (std::size_t i = 0; i < xz.size(); ++i) SetPoint(data + 16 * static_cast<std::uint32_t>(i), xz[i].first, 0, xz[i].second);
    Guest_WriteI32(set + routes::kPointCount, static_cast<std::int32_t>(xz.size()));
    Guest_WriteU32(set + routes::kPointData, data);
    return set;
  }

  // Parameters of a walk to a point: network, next hops, point, radius, run, sidestep.
  static GuestAddr ToPointParams(GuestAddr network, GuestAddr hops, float x, float z, float radius, std::int32_t run,
                                 std::uint8_t sidestep) {
    const GuestAddr p = Zeroed(44);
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
  std::int32_t Frame(GuestAddr r, const Walker& w) {
    g_calls.clear();
    Slot(r, routine::kMoveSlotStep, w.body);
    return Slot(r, routine::kMoveSlotResult, w.body);
  }
  bool Moving() const { return !g_calls.empty() && g_calls.back().first == A::kRequestMove; }

  std::vector<std::int32_t> PathOf(GuestAddr r) const {
    std::vector<std::int32_t> out;
    const GuestAddr data = Guest_ReadU32(r + move::kPlannedPath + 8);
    for (std::int32_t k = 0; k < Guest_ReadI32(r + move::kPlannedPath + 4); ++k)
      out.push_back(Guest_ReadI32(data + 4 * static_cast<std::uint32_t>(k)));
    return out;
  }

  FighterKit kit_;
  GuestGrid grid_;
};

TEST_F(MoveRoutineTest, FactoryMakesEachClassWithItsCreationValues) {
  const GuestAddr network = Points({{0, 0}});
  const GuestAddr hops = Zeroed(kGMapSize);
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
  EXPECT_EQ(Slot(r, routine::kMoveSlotStart, w.body), 0);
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
  const GuestAddr walk_in_params = Zeroed(20);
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
  // Until they exist the character stands.
  for (const std::int32_t type : {move::kFight, move::kWait, move::kHold}) {
    const GuestAddr r = MoveRoutine_Create(type, 0);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(Guest_ReadU32(r), move::kStandVtable);
    Guest_Destroy(Guest_Ptr(r), 0, 1);
  }
  World_Calls().fight_routine_create = [](std::int32_t type, GuestAddr params) {
    g_fight_made.push_back({type, params});
    return GuestAddr{0x4321};
  };
  EXPECT_EQ(MoveRoutine_Create(move::kFight, 0x500000), 0x4321u);
  EXPECT_EQ(MoveRoutine_Create(move::kWait, 0), 0x4321u);
  EXPECT_EQ(MoveRoutine_Create(move::kHold, 0), 0x4321u);
  EXPECT_EQ(g_fight_made, (std::vector<std::pair<std::int32_t, GuestAddr>>{
                              {move::kFight, 0x500000}, {move::kWait, 0}, {move::kHold, 0}}));
}

TEST_F(MoveRoutineTest, AiRoutineStandsItsCharacterIdle) {
  const Walker w = Add(2, 0, 0);
  const GuestAddr holder = Zeroed(routine::kHolderSize);
  RoutineHolder_Init(holder);
  RoutineHolder_SetArgument(holder, w.body);
  const auto before = WalkGuestHeap();
  RoutineHolder_Replace(holder, Routine_Create(routine::kKindAi, move::kStand, 0));
  const GuestAddr stand = Guest_ReadU32(Guest_ReadU32(holder + routine::kRoutine) + routine::kHeld);
  ASSERT_NE(stand, 0u);
  Guest_WriteI32(stand + 4, 9);
  EXPECT_EQ(RoutineHolder_Step(holder), 0);  // the start
  EXPECT_EQ(Guest_ReadI32(stand + 4), 0);
  EXPECT_TRUE(g_calls.empty());
  for (int frame = 0; frame < 3; ++frame) {
    g_calls.clear();
    EXPECT_EQ(RoutineHolder_Step(holder), 0);
    EXPECT_EQ(g_calls, (Calls{{A::kRequestIdle, 0}}));
  }
  RoutineHolder_Clear(holder);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

TEST_F(MoveRoutineTest, WithoutLineTestsAWalkHeadsStraightForItsTarget) {
  Wall();
  const GuestAddr network = Points({{2.5f, 2.5f}, {2.5f, 8.5f}, {8.5f, 8.5f}, {8.5f, 2.5f}});
  const GuestAddr hops = Zeroed(kGMapSize);
  GMap_Init(hops);
  Route_Build(hops, network, Stage_CurrentGrid(kit_.stage));
  ASSERT_EQ(GMap_Count(hops), 4);
  Guest_WriteU32(kGuestLineTestCharaList, 0);
  Guest_WriteU32(kGuestLineTestStage, 0);
  const Walker w = Add(2, 2.5f, 2.5f);
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(network, hops, 8.5f, 2.5f, 0.3f, 0, 0));
  Slot(r, routine::kMoveSlotStart, w.body);
  std::int32_t done = 0;
  int frames = 0;
  for (; frames < 200 && done == 0; ++frames) {
    done = Frame(r, w);
    EXPECT_EQ(Guest_ReadI32(r + move::kViaNode), 0);
    EXPECT_NEAR(w.Position().z, 2.5f, 1e-4f);
    if (Moving()) {
      EXPECT_EQ(g_calls, (Calls{{A::kRequestMove, 0}}));
      w.MoveAlongPush(0.1f);
    }
  }
  EXPECT_EQ(done, 1);
  EXPECT_LE(frames, 62);  // six units at 0.1 a frame, within the radius
  EXPECT_EQ(g_calls, (Calls{{A::kRequestIdle, 0}}));
  Guest_Destroy(Guest_Ptr(r), 0, 1);
  Routes_ClearTable(hops);
}

TEST_F(MoveRoutineTest, AWallIsWalkedRoundByTheNextHops) {
  Wall();
  const GuestAddr network = Points({{2.5f, 2.5f}, {2.5f, 8.5f}, {8.5f, 8.5f}, {8.5f, 2.5f}});
  const GuestAddr hops = Zeroed(kGMapSize);
  GMap_Init(hops);
  Route_Build(hops, network, Stage_CurrentGrid(kit_.stage));
  const Walker w = Add(2, 2.5f, 2.5f);
  const GuestAddr params = ToPointParams(network, hops, 8.5f, 2.5f, 0.3f, 1, 0);
  const auto before = WalkGuestHeap();
  const GuestAddr r = MoveRoutine_Create(move::kToPoint, params);
  Slot(r, routine::kMoveSlotStart, w.body);
  EXPECT_EQ(Guest_ReadI32(r + move::kTargetNode), 3);
  Frame(r, w);
  EXPECT_EQ(PathOf(r), (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Guest_ReadI32(r + move::kStartNode), 0);
  std::int32_t done = 0;
  float far_z = 0.0f;
  for (int frames = 0; frames < 400 && done == 0; ++frames) {
    done = Frame(r, w);
    if (Moving()) {
      EXPECT_EQ(g_calls.back().second, 1);  // running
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
  const GuestAddr hops = Zeroed(kGMapSize);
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
  Slot(r, routine::kMoveSlotStart, w.body);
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
  const GuestAddr cell = Zeroed(60);
  Guest_WriteU32(w.status + chara::kStatusCell, cell);
  struct Case {
    std::uint32_t flags;
    std::int32_t replan;
  };
  for (const Case c : {Case{2, 1}, Case{3, 0}, Case{1, 0}, Case{6, 1}}) {
    const GuestAddr r = MoveRoutine_Create(move::kToPoint, ToPointParams(0, 0, 0, 10, 0.3f, 0, 0));
    Slot(r, routine::kMoveSlotStart, w.body);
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
    Slot(r, routine::kMoveSlotStart, w.body);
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
  Slot(r, routine::kMoveSlotStart, w.body);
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
  const GuestAddr point = Zeroed(16);
  SetPoint(point, 1, 5, 1);
  EXPECT_NEAR(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), std::sqrt(0.5f), 1e-6f);
  SetPoint(point, 0, 3, -2);
  EXPECT_NEAR(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), -1.0f, 1e-6f);
  SetPoint(point, 0, 3, 0);
  EXPECT_EQ(Matrix_FacingCosTo(w.status + chara::kStatusMatrix, point), 0.0f);
  EXPECT_EQ(World_Calls().matrix_facing_cos_to, &Matrix_FacingCosTo);
}

}  // namespace
