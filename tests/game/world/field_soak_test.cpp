// A whole field run for many frames under the sanitizers: every part of the
// world built, nothing stubbed, on the field of the frame benchmark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/npc_behaviour.h"
#include "game/ui/hud.h"
#include "game/ui/talk_registry.h"
#include "game/world/effect_sparks.h"
#include "game/world/field.h"
#include "game/world/spawner.h"
#include "guest/containers.h"
#include "guest/host_services.h"
#include "guest/memory.h"
#include "guest/registry.h"
#include "support/capture.h"
#include "support/effect_image.h"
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

// The crowd's ids that wait for the spawner to put them back.
std::set<std::int32_t> AwaitingPlacement(const FieldScene& scene) {
  std::set<std::int32_t> out;
  const GuestAddr actors = scene.spawner() + spawner::kActors;
  for (GuestAddr n = GList_First(actors); n != GList_End(actors); n = GList_NodeNext(n))
    if (const GuestAddr record = GList_NodeValue(n); Guest_ReadI32(record + spawner::kPlacement) != 0)
      out.insert(Guest_ReadI32(record + field::kSpawnId));
  return out;
}

// Small enough to run sanitized, with everything the benchmark's field has.
qmr::test::FieldSceneSize Small() {
  qmr::test::FieldSceneSize s;
  s.map_triangles = 600;
  s.grid_cells = 48;
  return s;
}

// Opens the scene and makes its field, quietly: its character list, 0 when
// either failed.
GuestAddr Start(FieldScene& scene) {
  qmr::test::CaptureOutput quiet;
  return scene.Open() && scene.MakeField() != 0 ? Guest_ReadU32(scene.field() + field::kCharaList) : 0;
}

// The small map with only the characters asked for, for a closer look.
qmr::test::FieldSceneSize Only(std::int32_t fighter_pairs, std::int32_t walkers, std::int32_t townspeople) {
  qmr::test::FieldSceneSize s = Small();
  s.fighter_pairs = fighter_pairs;
  s.walkers = walkers;
  s.townspeople = townspeople;
  s.emitters = s.crates = s.pickups = s.doors = s.scenery = s.dropped_swords = 0;
  return s;
}

constexpr int kFrames = 600;

class FieldSoakTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    // Host state first: some of it lives in the heap about to be reset.
    qmr::test::MapGuestMemory();
    // The game data a case before left belongs to that case's heap, which
    // may have been started again since: it is dropped with the heap, never
    // walked.
    Guest_WriteU32(kGuestGameDataWord, 0);
    for (GuestAddr i = 0; i < 3; ++i) Guest_WriteU32(kGuestPoolWords + 4 * i, 0);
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
  // The spawner built the whole crowd from its files, and the field holds it.
  EXPECT_EQ(scene.townspeople().size(), static_cast<std::size_t>(Small().townspeople));
  EXPECT_EQ(scene.CharaCount(), 1 + 2 * Small().fighter_pairs + Small().walkers + Small().townspeople);
  std::string err;
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};  // the player's path, x and z
  {
    qmr::test::CaptureOutput capture;
    std::set<std::int32_t> steps, left;
    std::vector<std::pair<float, float>> placed;
    std::vector<float> walked(scene.townspeople().size(), 0.0f);
    const GuestAddr hud = Guest_ReadU32(kGuestHudManagerWord);
    bool prompted = false;
    for (int k = 0; k < kFrames; ++k) {
      const std::set<std::int32_t> waiting = AwaitingPlacement(scene);
      scene.Frame();
      for (const std::int32_t step : TownSteps(scene)) steps.insert(step);
      // The first frame's plans put the crowd on its points: the walks go
      // from there.
      const std::vector<std::pair<float, float>> now = TownPlaces(scene);
      if (k == 0) placed = now;
      for (std::size_t t = 0; t < now.size(); ++t)
        walked[t] = std::max(walked[t], std::hypot(now[t].first - placed[t].first, now[t].second - placed[t].second));
      // Whoever left in a frame is back in the next one.
      for (const std::int32_t id : waiting) EXPECT_EQ(AwaitingPlacement(scene).count(id), 0u) << id;
      left.insert(waiting.begin(), waiting.end());
      prompted = prompted || Guest_ReadU32(hud + hud::kTalkPrompt) != 0;
      const GuestAddr me = CharaList_GetPosition(Guest_ReadU32(scene.field() + field::kCharaList), 0);
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], Guest_ReadF32(me + 8 * a));
        hi[a] = std::max(hi[a], Guest_ReadF32(me + 8 * a));
      }
    }
    // Their walks took every one of them some way from where they stood
    // (those whose ways cross stop face to face: these walks never sidestep).
    for (std::size_t t = 0; t < walked.size(); ++t) EXPECT_GT(walked[t], 0.5f) << "townsperson " << t;
    // The registry drove every townsperson's task: each keeps its record, and
    // their plans went through every entry that takes time; those whose plan
    // leaves were put back by the spawner.
    EXPECT_EQ(steps.count(-1), 0u);
    for (const std::int32_t step : {2, 3, 4, 6}) EXPECT_EQ(steps.count(step), 1u) << step;
    EXPECT_EQ(left.size(), static_cast<std::size_t>(Small().townspeople / 5));
    // The one waiting by the player's way was offered on the HUD.
    EXPECT_TRUE(prompted);
    // Every one of the crowd stands where its plan placed it, not where the
    // spawner made it (50 below the ground).
    const GuestAddr list = Guest_ReadU32(scene.field() + field::kCharaList);
    for (const std::int32_t id : scene.townspeople()) {
      const GuestAddr p = CharaList_GetPosition(list, id);
      ASSERT_NE(p, 0u) << id;
      EXPECT_GT(Guest_ReadF32(p + 4), -1.0f) << id;
    }
    scene.DestroyField();
    err = capture.err();
  }
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  EXPECT_EQ(err.find("[guest] call to unported function"), std::string::npos) << err;
  // The pad walked the player round its square, across the field both ways.
  EXPECT_GT(hi[0] - lo[0], 6.0f) << lo[0] << " to " << hi[0];
  EXPECT_GT(hi[1] - lo[1], 6.0f) << lo[1] << " to " << hi[1];
}

// The flat distance between two characters of the field.
float FlatDistance(GuestAddr list, std::int32_t a, std::int32_t b) {
  const GuestAddr pa = CharaList_GetPosition(list, a), pb = CharaList_GetPosition(list, b);
  const float dx = Guest_ReadF32(pa) - Guest_ReadF32(pb), dz = Guest_ReadF32(pa + 8) - Guest_ReadF32(pb + 8);
  return std::sqrt(dx * dx + dz * dz);
}

TEST_F(FieldSoakTest, ATownspersonToldToWalkToAnotherGetsThereAndStops) {
  // A crowd of two among walkers, 8 m apart across the square.
  FieldScene scene(Only(0, 8, 2));
  const GuestAddr list = Start(scene);
  ASSERT_NE(list, 0u);
  qmr::test::CaptureOutput quiet;
  ASSERT_EQ(scene.townspeople().size(), 2u);
  // The crowd's ids run from 2, which a plan reads as a target code: the one
  // walked to must be the other.
  const std::int32_t walker = scene.townspeople()[0], other = scene.townspeople()[1];
  ASSERT_EQ(walker, 2);
  const GuestAddr there = qmr::test::PlaceBytes(std::vector<std::uint8_t>(16));
  for (const auto& [id, x] : {std::pair{walker, -4.0f}, std::pair{other, 4.0f}}) {
    qmr::test::WriteGuestFloats(there, {x, 0.0f, -10.0f, 1.0f});
    CharaList_SetPosition(list, id, there);
  }
  Guest_Free(Guest_Ptr(there));
  // New tasks for both in place of the talk pack's: each steps in, then one
  // walks up to the other (stopping within 1.2 m) and holds there; the other
  // waits.
  constexpr std::int32_t kActivate = 60, kWalk = 3, kWait = 1, kSelf = 1;
  constexpr float kStop = 1.2f;
  for (const auto& [id, entry] :
       {std::pair{walker, qmr::test::TaskEntry{.command = kWalk, .seconds = -1.0f, .a = kSelf, .b = other,
                                                .p = {move::kToChara, 0, 1200, -1, -1}}},
        std::pair{other, qmr::test::TaskEntry{.command = kWait, .seconds = -1.0f}}}) {
    qmr::test::TaskWriter task;
    task.Plan(0, {qmr::test::TaskEntry{.command = kActivate}, entry});
    const std::vector<std::uint8_t> bytes = task.Bytes();
    const GuestAddr blob = qmr::test::PlaceBytes(bytes);
    TalkRegistry_Remove(scene.talk_registry(), id, Guest_ReadU32(scene.field() + field::kTalk));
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

TEST_F(FieldSoakTest, FightersLandBlowsThatCostHitPointsAndStrikeSparks) {
  // One pair: their Fight routines swing, the swings' blades sweep through
  // the foe's body, and the hit rules do the rest.
  FieldScene scene(Only(1, 0, 0));
  const GuestAddr list = Start(scene);
  ASSERT_NE(list, 0u);
  qmr::test::CaptureOutput quiet;
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  ASSERT_EQ(scene.fighters().size(), 2u);
  std::size_t sparks = 0;
  std::int32_t lowest = 100, floor = 100;
  for (int k = 0; k < 600 && (sparks == 0 || lowest == 100); ++k) {
    scene.Frame();
    sparks = std::max(sparks, qmr::test::LiveEffects(manager, effects::kSparkVtable).size());
    for (const std::int32_t id : scene.fighters()) {
      const GuestAddr status = CharaList_GetStatus(list, id);
      lowest = std::min<std::int32_t>(lowest, Guest_ReadI16(status + chara::kStatusHp));
      floor = std::min<std::int32_t>(floor, Guest_ReadI16(status + chara::kStatusHpFloor));
    }
  }
  EXPECT_GT(sparks, 0u);
  EXPECT_LT(lowest, 100);
  // Never below the floor the scene gives them, so that the fights go on.
  EXPECT_EQ(floor, 1);
  EXPECT_GE(lowest, 1);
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
