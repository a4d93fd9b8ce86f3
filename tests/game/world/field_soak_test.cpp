// A whole field run for many frames under the sanitizers: every part of the
// world built, nothing stubbed, on the field of the frame benchmark.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/chara/npc_behaviour.h"
#include "game/ui/talk_registry.h"
#include "game/world/field.h"
#include "guest/memory.h"
#include "guest/registry.h"
#include "support/capture.h"
#include "support/field_scene.h"
#include "support/guest_memory.h"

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
    for (int k = 0; k < kFrames; ++k) {
      scene.Frame();
      for (const std::int32_t step : TownSteps(scene)) steps.insert(step);
    }
    // The registry drove every townsperson's task: each keeps its record, and
    // their plans went through every entry that takes time.
    EXPECT_EQ(steps.count(-1), 0u);
    for (const std::int32_t step : {1, 2, 3, 5}) EXPECT_EQ(steps.count(step), 1u) << step;
    scene.DestroyField();
    err = capture.err();
  }
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  EXPECT_EQ(err.find("[guest] call to unported function"), std::string::npos) << err;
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
