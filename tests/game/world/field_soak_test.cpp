// A whole field run for many frames under the sanitizers: every part of the
// world built, nothing stubbed, on the field of the frame benchmark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/npc_behaviour.h"
#include "game/ui/talk_registry.h"
#include "game/world/field.h"
#include "guest/memory.h"
#include "guest/registry.h"
#include "support/capture.h"
#include "support/field_scene.h"
#include "support/guest_memory.h"
#include "support/npc_kit.h"
#include "support/world_image.h"

namespace {

using qmr::test::FieldScene;

// Where every townsperson's everyday plan stands (-1: no record).
std::vector<std::int32_t> TownSteps(const FieldScene& scene) {
  std::vector<std::int32_t> out;
  for (const std::int32_t id : scene.townspeople()) {
    const GuestAddr record = TalkRegistry_Find(scene.talk_registry(), id);
    out.push_back(record != 0 ? Guest_ReadI32(record + npc::kStep) : -1);
  }
  return out;
}

// Where every townsperson stands (x, z).
std::vector<std::pair<float, float>> TownPlaces(const FieldScene& scene) {
  std::vector<std::pair<float, float>> out;
  const GuestAddr list = Guest_ReadU32(scene.field() + field::kCharaList);
  for (const std::int32_t id : scene.townspeople()) {
    const GuestAddr p = CharaList_GetPosition(list, id);
    out.emplace_back(p != 0 ? Guest_ReadF32(p) : 0.0f, p != 0 ? Guest_ReadF32(p + 8) : 0.0f);
  }
  return out;
}

// Small enough to run sanitized, with everything the benchmark's field has.
qmr::test::FieldSceneSize Small() {
  qmr::test::FieldSceneSize s;
  s.map_triangles = 600;
  s.grid_cells = 48;
  return s;
}

constexpr int kFrames = 600;

class FieldSoakTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    // Host state first: some of it lives in the heap about to be reset.
    qmr::test::MapGuestMemory();
    qmr::test::FieldScene_ResetHostState();
    GuestMemoryTest::SetUp();
    Guest_ResetUnportedForTest();
  }
  void TearDown() override {
    qmr::test::FieldScene_ResetHostState();
    GuestMemoryTest::TearDown();
  }
};

TEST_F(FieldSoakTest, SixHundredFramesLeaveTheHeapAsTheyFoundItAndCallNothingUnported) {
  FieldScene scene(Small());
  ASSERT_TRUE(scene.Open());
  // The first field makes what no field frees (status records, kind shapes,
  // sprites loaded late, the emitters' kept buffer), so that the second one
  // is measured against it.
  ASSERT_NE(scene.MakeField(), 0u);
  for (int k = 0; k < 120; ++k) scene.Frame();
  scene.DestroyField();
  const qmr::test::GuestHeapReport before = qmr::test::WalkGuestHeap();
  ASSERT_NE(scene.MakeField(), 0u);
  EXPECT_EQ(scene.CharaCount(), 1 + 2 * Small().fighter_pairs + Small().walkers + Small().townspeople);
  std::string err;
  {
    qmr::test::CaptureOutput capture;
    std::set<std::int32_t> steps;
    const std::vector<std::pair<float, float>> placed = TownPlaces(scene);
    std::vector<float> walked(placed.size(), 0.0f);
    for (int k = 0; k < kFrames; ++k) {
      scene.Frame();
      for (const std::int32_t step : TownSteps(scene)) steps.insert(step);
      const std::vector<std::pair<float, float>> now = TownPlaces(scene);
      for (std::size_t t = 0; t < now.size(); ++t)
        walked[t] = std::max(walked[t], std::hypot(now[t].first - placed[t].first, now[t].second - placed[t].second));
    }
    // Their walks took every one of them some way from where they stood
    // (those whose ways cross stop face to face: these walks never sidestep).
    for (std::size_t t = 0; t < walked.size(); ++t) EXPECT_GT(walked[t], 0.5f) << "townsperson " << t;
    // The registry drove every townsperson's task: each keeps its record, and
    // their plans went through every entry that takes time.
    EXPECT_EQ(steps.count(-1), 0u);
    for (const std::int32_t step : {2, 3, 4, 6}) EXPECT_EQ(steps.count(step), 1u) << step;
    scene.DestroyField();
    err = capture.err();
  }
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  EXPECT_EQ(err.find("[guest] call to unported function"), std::string::npos) << err;
}

// The flat distance between two characters of the field.
float FlatDistance(GuestAddr list, std::int32_t a, std::int32_t b) {
  const GuestAddr pa = CharaList_GetPosition(list, a), pb = CharaList_GetPosition(list, b);
  const float dx = Guest_ReadF32(pa) - Guest_ReadF32(pb), dz = Guest_ReadF32(pa + 8) - Guest_ReadF32(pb + 8);
  return std::sqrt(dx * dx + dz * dz);
}

TEST_F(FieldSoakTest, ATownspersonToldToWalkToAnotherGetsThereAndStops) {
  // Two townspeople among walkers (whose ids keep theirs clear of the target
  // codes 1, 2, 6 and 7), the second moved 8 m away across the square.
  qmr::test::FieldSceneSize size = Small();
  size.fighter_pairs = 0;
  size.walkers = 8;
  size.townspeople = 2;
  size.emitters = size.crates = size.pickups = size.doors = size.scenery = size.dropped_swords = 0;
  FieldScene scene(size);
  ASSERT_TRUE(scene.Open());
  qmr::test::CaptureOutput quiet;
  ASSERT_NE(scene.MakeField(), 0u);
  const GuestAddr list = Guest_ReadU32(scene.field() + field::kCharaList);
  const std::int32_t walker = scene.townspeople()[0], other = scene.townspeople()[1];
  ASSERT_GT(walker, 7);
  const GuestAddr there = qmr::test::PlaceBytes(std::vector<std::uint8_t>(16));
  qmr::test::WriteGuestFloats(there, {4.0f, 0.0f, -10.0f, 1.0f});
  CharaList_SetPosition(list, other, there);
  Guest_Free(Guest_Ptr(there));
  // New tasks for both: one walks up to the other (stopping within 1.2 m)
  // and holds there; the other waits.
  constexpr std::int32_t kWalk = 3, kWait = 1, kSelf = 1;
  constexpr float kStop = 1.2f;
  for (const auto& [id, entry] :
       {std::pair{walker, qmr::test::TaskEntry{.command = kWalk, .seconds = -1.0f, .a = kSelf, .b = other,
                                                .p = {move::kToChara, 0, 1200, -1, -1}}},
        std::pair{other, qmr::test::TaskEntry{.command = kWait, .seconds = -1.0f}}}) {
    qmr::test::TaskWriter task;
    task.Plan(0, {entry});
    const std::vector<std::uint8_t> bytes = task.Bytes();
    const GuestAddr blob = qmr::test::PlaceBytes(bytes);
    TalkRegistry_Add(scene.talk_registry(), id, blob, static_cast<std::int32_t>(bytes.size()));
    Guest_Free(Guest_Ptr(blob));
  }
  const float start = FlatDistance(list, walker, other);
  EXPECT_GT(start, 7.0f);
  int frames = 0;
  for (; frames < 300 && !(FlatDistance(list, walker, other) < kStop); ++frames) scene.Frame();
  EXPECT_LT(FlatDistance(list, walker, other), kStop) << "from " << start << " in " << frames << " frames";
  // Arrived, it stands: its routine reports the walk done and it moves no more.
  const GuestAddr at = CharaList_GetPosition(list, walker);
  const float x = Guest_ReadF32(at), z = Guest_ReadF32(at + 8);
  for (int k = 0; k < 30; ++k) scene.Frame();
  EXPECT_NEAR(Guest_ReadF32(at), x, 0.05f);
  EXPECT_NEAR(Guest_ReadF32(at + 8), z, 0.05f);
  EXPECT_LT(FlatDistance(list, walker, other), kStop);
  const GuestAddr holder = Guest_ReadU32(CharaList_Find(list, walker) + chara::kHolder);
  EXPECT_EQ(Guest_ReadI32(holder), 1);
  scene.DestroyField();
}

TEST_F(FieldSoakTest, TheSameSeedsGiveTheSameFrameSixHundred) {
  struct Run {
    std::vector<float> positions;
    std::int32_t effects = 0;
  };
  Run runs[2];
  for (Run& run : runs) {
    qmr::test::FieldScene_ResetHostState();
    qmr::test::ResetGuestMemory();
    FieldScene scene(Small());
    ASSERT_TRUE(scene.Open());
    qmr::test::CaptureOutput quiet;
    ASSERT_NE(scene.MakeField(), 0u);
    for (int k = 0; k < kFrames; ++k) scene.Frame();
    run.positions = scene.Positions();
    run.effects = scene.LiveEffectCount();
  }
  EXPECT_EQ(runs[0].positions, runs[1].positions);
  EXPECT_EQ(runs[0].effects, runs[1].effects);
  EXPECT_GT(runs[0].effects, 0);
}

}  // namespace
