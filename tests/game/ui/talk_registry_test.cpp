// The talk registry: plan commands, event steps and the per-frame scheduler,
// over a field's characters and camera and the characters' own behaviour
// records.
#include "game/ui/talk_registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/move_routine.h"
#include "game/chara/npc_behaviour.h"
#include "game/chara/routines.h"
#include "game/ui/hud.h"
#include "game/ui/talk.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/field.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/spawner.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/archive_writer.h"
#include "support/body_builders.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/npc_kit.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/spawner_builders.h"
#include "support/synthetic_image.h"
#include "support/talk_image.h"
#include "support/world_image.h"

namespace {

// Game-state offsets: the text of talk command 88 and the count of talks (i16).
constexpr std::uint32_t kStateText256 = 27968, kStateTalks = 2142;

using namespace qmr::test;
namespace tr = talk_registry;

// The world: characters by id (a Chara of the field's list with its status at
// +408), the voices heard in order, and the registry and talk manager a test
// step reaches.
struct World {
  std::map<std::int32_t, GuestAddr> charas;
  std::vector<std::string> log;
  GuestAddr registry = 0, manager = 0;
};
World* g = nullptr;

void Log(const std::string& s) { g->log.push_back(s); }
GuestAddr CharaOf(std::int32_t id) {
  const auto it = g->charas.find(id);
  return it == g->charas.end() ? 0 : it->second;
}
GuestAddr StatusOfId(std::int32_t id) {
  const GuestAddr r = CharaOf(id);
  return r == 0 ? 0 : Guest_ReadU32(r + 408);
}

// A motion step of a test's own class whose update removes its owner from the
// registry (and so destroys the step) and waits.
std::int32_t RemovingStep_Update(GuestAddr step) {
  TalkRegistry_Remove(g->registry, Guest_ReadI32(step + tr::kStepOwner), g->manager);
  return 0;
}
GuestAddr RemovingStep_Dtor(GuestAddr step, std::int32_t flag) {
  return step == 0 ? 0 : Guest_Addr(Guest_EndDestroy(Guest_Ptr(step), flag));
}
constexpr GuestAddr kRemovingStepUpdate = 0x3ffc00, kRemovingStepDtor = 0x3ffc10;
const GuestRegistrar kRemovingStep{{
    {kRemovingStepUpdate, GUEST_FN(RemovingStep_Update)},
    {kRemovingStepDtor, GUEST_FN(RemovingStep_Dtor)},
}};

GuestAddr Block(std::uint32_t size) {
  const GuestAddr b = Guest_Addr(Guest_Alloc(size));
  std::memset(Guest_Ptr(b), 0, size);
  return b;
}
void Free(GuestAddr b) {
  if (b != 0) Guest_Free(Guest_Ptr(b));
}

// Registers `id` with a behaviour record made from the task (a second time:
// the record starts over).
void AddFromTask(GuestAddr registry, std::int32_t id, const TaskWriter& task) {
  const std::vector<std::uint8_t> bytes = task.Bytes();
  const GuestAddr blob = PlaceBytes(bytes);
  TalkRegistry_Add(registry, id, blob, static_cast<std::int32_t>(bytes.size()));
  Free(blob);
}

// A game state, a field over a character list with a camera (standing with
// its free controller), a talk manager and an object manager, the HUD, and a
// registry whose shared id list counts as read (one test reads it from an
// archive).
struct TalkScene {
  GuestAddr state = 0, field = 0, manager = 0, registry = 0, hud = 0, objects = 0;
  void Open(GuestAddr list, GuestAddr stage) {
    state = Block(0x7000);
    Guest_WriteU32(kGuestGameStateWord, state);
    field = Block(field::kSize);
    Camera_ResetForTest();
    WriteWorldConstants();
    CameraImage_WriteAll();
    Guest_WriteU32(field + field::kCamera, Camera_Init(Block(camera::kSize)));
    Guest_WriteU32(field + field::kCharaList, list);
    Guest_WriteU32(field + field::kStage, stage);
    manager = Block(talk::kManagerSize);
    Talk_Init(manager);
    Guest_WriteU32(field + field::kTalk, manager);
    SyntheticImage_WriteRoutineVtables();
    SyntheticImage_WriteMoveVtables();
    {
      CaptureOutput quiet;  // no archive holds the object lists nor the actor table's rules
      objects = Objects_Init(Block(field::kObjectsSize), 0);
      ActorTable_Get();
    }
    Guest_WriteU32(field + field::kObjects, objects);
    // The item database the swords are drawn again from: template 0 "Fresh".
    const std::string db = ItemDbAsset({.templates = {SwordTemplate({.name = u"Fresh"})}});
    {
      CaptureOutput quiet;  // its sections are empty
      Guest_WriteU32(kItemDbWord, ItemDb_Build(reinterpret_cast<const std::uint8_t*>(db.data()), db.size()));
    }
    HudImage_WriteVtables();
    hud = Hud_Init(Block(hud::kSize));
    Guest_WriteU32(kGuestHudManagerWord, hud);
    GList_Init(talk_registry::kIdList);
    Guest_WriteI32(talk_registry::kIdListLoaded, 1);
    registry = Block(talk_registry::kSize);
    TalkRegistry_Init(registry);
  }
  void Close() {
    TalkRegistry_Clear(registry, 1);
    TalkRegistry_Reset();
    Talk_Free(manager, 1);
    Hud_Clear(hud);
    Free(hud);
    Guest_WriteU32(kGuestHudManagerWord, 0);
    Objects_Destroy(objects, 1);
    ObjectKinds_Forget();
    ItemDb_Release();
    Camera_Free(Guest_ReadU32(field + field::kCamera), 1);
    Free(field);
    Free(state);
    Host_ResetRand();
    Random_Reset();
  }
};

class TalkRegistryTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Spawner_Forget();
    TalkImage_Write();
    TalkImage_WriteStepVtables();
    Guest_WriteU32(kGuestFrameRate, 30);
    g = &world_;
    // Voices are heard at the sound layer, in the world's log.
    sound_.on_call = [](const SoundCall& call) {
      if (call.name == "play_chara_se") Log("voice " + std::to_string(call.args.at(3)));
    };
    kit_.Start();
    // The motions a plan plays: actions 40 and 41, 30 frames each.
    SyntheticImage_WriteCharaVtables();
    std::vector<BodyMotion> motions;
    for (const std::int32_t action : {40, 41}) {
      MotionSpec m;
      m.end_frame = 30;
      m.loop_start = 0;
      m.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
      motions.push_back({action, 6000 + action, m, {.flags = 0x4000}});
    }
    {
      CaptureOutput quiet;  // no archive holds the actor table's rules
      motions_ = RegisterBodyMotions(motions);
    }
    scene_.Open(kit_.list, kit_.stage);
  }
  void TearDown() override {
    for (const GuestAddr b : bodies_) CharaBody_Dtor(b, 0);
    scene_.Close();
    for (const GuestAddr e : entries_) Free(e);
    Spawner_Free(spawner_, 1);
    Spawner_FreeData();
    g = nullptr;
    GuestMemoryTest::TearDown();
  }
  // A present, switched-on character of the field's list at (x, 0, z) facing
  // +z, its routine running.
  GuestAddr Chara(std::int32_t id, float x = 0.0f, float z = 0.0f) {
    if (world_.charas.count(id) != 0) return world_.charas[id];
    const GuestAddr s = kit_.Add(id, 0, x, z, 0, 0);
    GiveTalkPoints(s, x, 0.0f, z);
    Guest_WriteF32(s + 80, 1.0f);
    Guest_WriteF32(s + 100, 1.0f);
    Guest_WriteF32(s + 120, 1.0f);
    Guest_WriteF32(s + 140, 1.0f);
    // The actor table holds the status, as the spawner's characters have it.
    const GuestAddr cell = Block(4);
    Guest_WriteU32(cell, s);
    const GuestAddr statuses = ActorTable_Get() + kActorStatuses;
    GList_Insert(statuses, GList_End(statuses), cell);
    const GuestAddr r = CharaList_Find(kit_.list, id);
    Guest_WriteI32(r + chara::kPartner, -1);
    Guest_WriteI32(r + 484, 1);
    Guest_WriteI32(Guest_ReadU32(r + chara::kHolder) + 4, 1);
    world_.charas[id] = r;
    return r;
  }
  // The character's body becomes a real action controller playing from the
  // fixture's motion set.
  GuestAddr GiveMotions(std::int32_t id) {
    const GuestAddr r = Chara(id), b = Guest_ReadU32(r + chara::kBody);
    CharaBody_Ctor(b, Guest_ReadU32(r + chara::kStatus));
    Guest_WriteU32(b + body::kBaseSet, motions_);
    Guest_WriteU32(b + body::kPosture, 0);
    bodies_.push_back(b);
    return b;
  }
  // The character's body flags.
  void SetBody(std::int32_t id, std::uint32_t flags) {
    Guest_WriteU32(Guest_ReadU32(Chara(id) + chara::kBody) + body::kPosture, flags);
  }
  std::uint32_t BodyOf(std::int32_t id) { return Guest_ReadU32(Guest_ReadU32(Chara(id) + chara::kBody) + body::kPosture); }
  bool RoutineRuns(std::int32_t id) { return Guest_ReadI32(Guest_ReadU32(Chara(id) + chara::kHolder) + 4) != 0; }
  void SetRoutineRuns(std::int32_t id, bool runs) {
    Guest_WriteI32(Guest_ReadU32(Chara(id) + chara::kHolder) + 4, runs ? 1 : 0);
  }
  bool Active(std::int32_t id) { return Guest_ReadI32(Chara(id) + chara::kActive) != 0; }
  GuestAddr Foe(std::int32_t id) { return Guest_ReadU32(StatusOfId(id) + chara::kStatusFoe); }
  float X(std::int32_t id) { return Guest_ReadF32(StatusOfId(id) + chara::kStatusPosition); }
  // The 64 bytes of the character's placement (its matrix, whose last row is
  // the position).
  std::vector<std::uint8_t> Placement(std::int32_t id) {
    const auto* p = static_cast<const std::uint8_t*>(Guest_Ptr(StatusOfId(id) + 80));
    return {p, p + 64};
  }
  void SetPlacement(std::int32_t id, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(Guest_Ptr(StatusOfId(id) + 80), bytes.data(), 64);
  }
  // The field camera's active controller (0 none).
  GuestAddr Controller() const {
    const GuestAddr m = Guest_ReadU32(field_ + field::kCamera) + camera::kManager;
    const GuestAddr control = Guest_ReadU32(m + camera::kControl);
    return control != 0 ? Guest_ReadU32(control + camera::kActive) : 0;
  }
  // A registered character with its behaviour record made from `task` (no
  // plans unless given). Its first frame counts as past: the active word the
  // record hands over is in place.
  GuestAddr Registered(std::int32_t id, float x = 0.0f, const TaskWriter& task = TaskWriter()) {
    Chara(id, x);
    AddFromTask(registry_, id, task);
    const GuestAddr b = TalkRegistry_Find(registry_, id);
    Guest_WriteI32(b + tr::kReactivate, 0);
    return b;
  }
  // A one-entry plan of `state` that hands back `value` (command 48).
  static TaskWriter& HandBack(TaskWriter& task, std::int32_t state, std::int32_t value) {
    return task.Plan(state, {TaskEntry{.command = 48, .p = {value, -1, -1, -1, -1}}});
  }
  // The character's foe: character `foe`'s status, none for -1.
  void SetFoe(std::int32_t id, std::int32_t foe) {
    Guest_WriteU32(StatusOfId(id) + chara::kStatusFoe, foe == -1 ? 0 : StatusOfId(foe));
  }
  // A plan entry of `kind` with actor codes and values.
  GuestAddr Entry(std::int32_t kind, std::int32_t a = 1, std::int32_t b = 0, std::vector<std::int32_t> v = {},
                  std::int32_t index = 4, std::int32_t frames = 0) {
    const GuestAddr e = Block(76);
    Guest_WriteI32(e + tr::kIndex, index);
    Guest_WriteI32(e + tr::kKind, kind);
    Guest_WriteI32(e + tr::kFrames, frames);
    Guest_WriteI32(e + tr::kActorA, a);
    Guest_WriteI32(e + tr::kActorB, b);
    v.resize(5, -1);
    for (GuestAddr k = 0; k < 5; ++k) Guest_WriteI32(e + tr::kV1 + 4 * k, v[k]);
    Guest_WriteI32(e + tr::kCurrentTarget, -1);
    Guest_WriteI32(e + tr::kFixedTarget, -1);
    entries_.push_back(e);
    return e;
  }
  void Text(GuestAddr e, std::u16string_view s) {
    const GuestAddr t = Block(static_cast<std::uint32_t>(2 * s.size() + 2));
    std::memcpy(Guest_Ptr(t), s.data(), 2 * s.size());
    Guest_WriteU32(e + tr::kText, t);
    Guest_WriteI32(e + tr::kTextLength, static_cast<std::int32_t>(2 * s.size()));
    entries_.push_back(t);
  }
  std::int32_t Run(std::int32_t owner, GuestAddr entry) {
    return TalkRegistry_RunCommand(registry_, owner, TalkRegistry_Find(registry_, owner), entry, field_, 0);
  }
  static std::int32_t Position(GuestAddr b) { return Guest_ReadI32(b + tr::kPosition); }
  GuestAddr Step(GuestAddr map, std::int32_t id) const {
    const GuestAddr n = GMap_Find(registry_ + map, id);
    return n == GMap_End(registry_ + map) ? 0 : Guest_ReadU32(GMap_NodeValue(n));
  }
  // Lines the manager still shows (finished ones go at its next update).
  std::int32_t Lines() const {
    std::int32_t n = 0;
    const GuestAddr list = manager_ + talk::kLines;
    for (GuestAddr node = GList_First(list); node != GList_End(list); node = GList_NodeNext(node))
      n += Guest_ReadI32(GList_NodeValue(node) + talk::kFinished) == 0 ? 1 : 0;
    return n;
  }
  // Point set `which` with one area record per list of x positions.
  void PointSet(std::uint32_t which, const std::vector<std::vector<float>>& areas) {
    std::vector<std::vector<std::array<float, 4>>> entries;
    for (const auto& xs : areas) {
      entries.emplace_back();
      for (const float x : xs) entries.back().push_back({x, 0.0f, 5.0f, 1.0f});
    }
    const std::string file = PointSetFile(entries);
    Spawner_ParsePointSets(which, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  }
  std::int32_t Update() { return TalkRegistry_Update(registry_, field_, spawner_); }
  // The objects the field's manager holds.
  std::int32_t Objects() const {
    const GuestAddr list = scene_.objects + objmgr::kList;
    std::int32_t n = 0;
    for (GuestAddr node = GList_First(list); node != GList_End(list); node = GList_NodeNext(node)) ++n;
    return n;
  }
  // Whether the HUD's talk prompt shows over character `id`.
  bool PromptFor(std::int32_t id) const {
    const GuestAddr prompt = Guest_ReadU32(scene_.hud + hud::kTalkPrompt);
    return prompt != 0 && Guest_ReadU32(prompt + 8) == StatusOfId(id);
  }
  // A spawner (the frames run with it from now on) holding a crowd actor's
  // record for `id`.
  GuestAddr CrowdRecord(std::int32_t id) {
    if (spawner_ == 0) {
      CaptureOutput quiet;  // no archive holds the crowd files
      spawner_ = Spawner_Init(Block(kSpawnerSize));
    }
    const GuestAddr record = Block(field::kSpawnSize);
    Guest_WriteI32(record + field::kSpawnId, id);
    GList_Insert(spawner_ + spawner::kActors, GList_End(spawner_ + spawner::kActors), record);
    return record;
  }

  World world_;
  SoundRecorder sound_;
  FighterKit kit_;
  TalkScene scene_;
  GuestAddr& state_ = scene_.state;
  GuestAddr& field_ = scene_.field;
  GuestAddr& manager_ = scene_.manager;
  GuestAddr& registry_ = scene_.registry;
  std::vector<GuestAddr> entries_;
  GuestAddr spawner_ = 0;
  GuestAddr motions_ = 0;
  std::vector<GuestAddr> bodies_;  // constructed by GiveMotions
};

// ---- Plain choices ------------------------------------------------------------------

std::uint32_t g_draws[4];
std::size_t g_draw = 0;
std::uint32_t Draw() { return g_draws[g_draw++ % 4]; }

TEST(TalkPointChoice, FollowsTheUsedList) {
  struct Case {
    const char* name;
    std::int32_t count, wanted;
    std::vector<std::int32_t> used;
    std::uint32_t draws[2];
    std::int32_t index;
    std::vector<std::int32_t> used_after;
  };
  const Case cases[] = {
      {"wanted index", 4, 2, {2}, {0, 0}, 2, {2}},
      {"fresh draw", 4, -1, {}, {7, 0}, 3, {3}},
      {"taken: lowest free", 4, -1, {3, 0}, {7, 0}, 1, {3, 0, 1}},
      {"longer list: drawn again", 2, -1, {1, 1, 1}, {5, 4}, 0, {1, 1, 1, 0}},
      {"all used, short list: first kept", 3, -1, {0, 1, 2}, {4, 0}, 1, {0, 1, 2}},
      {"all used, long list: drawn", 2, -1, {0, 1, 0}, {4, 1}, 1, {0, 1, 0}},
      {"empty set", 0, -1, {0}, {9, 9}, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_draws[0] = c.draws[0];
    g_draws[1] = c.draws[1];
    g_draw = 0;
    std::vector<std::int32_t> used = c.used;
    EXPECT_EQ(TalkRegistry_ChoosePoint(c.count, c.wanted, used, &Draw), c.index);
    EXPECT_EQ(used, c.used_after);
  }
}

TEST(TalkWaiterChoice, NearerAndMoreFacingWins) {
  EXPECT_EQ(TalkRegistry_ChooseWaiter({{1.0f, 0.7f, true}, {2.0f, 0.9f, true}}), 0);
  EXPECT_EQ(TalkRegistry_ChooseWaiter({{2.0f, 0.7f, true}, {1.0f, 0.9f, true}}), 1);
  // Each limit on its own: too far, turned away, out of sight.
  EXPECT_EQ(TalkRegistry_ChooseWaiter({{3.0f, 0.9f, true}, {1.0f, 0.59f, true}, {1.0f, 0.9f, false}}), -1);
  EXPECT_EQ(TalkRegistry_ChooseWaiter({{2.9f, 0.6f, true}}), 0);
}

// ---- Commands ------------------------------------------------------------------------

TEST_F(TalkRegistryTest, SpeechWithoutActorReleasesThePlayer) {
  Registered(5);
  const GuestAddr player = Guest_ReadU32(Chara(0) + chara::kStatus);
  SetRoutineRuns(0, false);
  EXPECT_EQ(Run(5, Entry(16, -1, 0)), -1);
  // The camera follows the player again and its routine runs.
  const GuestAddr follow = Controller();
  ASSERT_NE(follow, 0u);
  EXPECT_EQ(Guest_ReadU32(follow), camera::kFollowCamVtable);
  EXPECT_EQ(Guest_ReadU32(follow + 160), player);
  EXPECT_TRUE(RoutineRuns(0));
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Step(tr::kLines, 5), 0u);
  // Not paused: the player is left alone.
  world_.log.clear();
  Run(5, Entry(36, 1, -1));
  EXPECT_TRUE(world_.log.empty());
  EXPECT_EQ(Controller(), follow);
  EXPECT_TRUE(RoutineRuns(0));
}

TEST_F(TalkRegistryTest, SpeechJumpsByTheListenersEngagement) {
  struct Case {
    std::int32_t kind;
    bool engaged, jumps;
  };
  for (const Case c : {Case{36, false, true}, Case{36, true, false}, Case{16, true, true}, Case{16, false, false}}) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.engaged ? " engaged" : " free"));
    const GuestAddr b = Registered(5);
    Chara(0);
    Chara(9);
    // The listener (the player) is engaged while its sword is drawn on a foe.
    SetBody(0, c.engaged ? 0x100 : 0);
    SetFoe(0, c.engaged ? 9 : -1);
    Run(5, Entry(c.kind, 1, 0, {-1, -1, -1, 9}));
    EXPECT_EQ(Position(b), c.jumps ? 9 : 0);
    EXPECT_EQ(Step(tr::kLines, 5) != 0, !c.jumps);
    EXPECT_EQ(Lines(), c.jumps ? 0 : 1);
    TalkRegistry_Remove(registry_, 5, manager_);
    Talk_DeleteSerif(manager_, -1);
  }
}

TEST_F(TalkRegistryTest, ChoiceAnswersChooseTheNextEntry) {
  struct Case {
    std::int32_t answer, v5, next;
  };
  // V1..V5 are 11..15 (V5 as given); the entry's index is 4.
  const Case cases[] = {{3, 15, 13}, {talk::kTimedOut, 15, 5}, {talk::kCancelled, 15, 15},
                        {talk::kCancelled, -1, 4}, {1, 15, 11}, {7, 15, 5}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.answer);
    const GuestAddr b = Registered(5);
    Chara(0);
    Run(5, Entry(36, 1, 0, {11, 12, 13, -1, c.v5}));
    const GuestAddr step = Step(tr::kLines, 5);
    ASSERT_NE(step, 0u);
    EXPECT_EQ(Guest_ReadI32(step + tr::kLineExtra), 1);  // the default text's one option
    EXPECT_EQ(TalkRegistry_RunStep(registry_ + tr::kLines, 5, b), 0);  // still asked
    Talk_DeleteSerif(manager_, Guest_ReadI32(step + tr::kLineId));
    Guest_WriteI32(manager_ + talk::kAnswer, c.answer);
    Guest_WriteI32(manager_ + talk::kLastChooser, 5);
    Guest_WriteI32(b + tr::kPosition, 4);
    EXPECT_EQ(TalkRegistry_RunStep(registry_ + tr::kLines, 5, b), 1);
    EXPECT_EQ(Position(b), c.next);
    EXPECT_EQ(Guest_ReadI32(b + tr::kSaved), 4);
    EXPECT_EQ(Step(tr::kLines, 5), 0u);
    TalkRegistry_Remove(registry_, 5, manager_);
  }
}

TEST_F(TalkRegistryTest, ASecondMotionReplacesTheFirst) {
  Registered(5);
  const GuestAddr body = GiveMotions(5);
  const GuestAddr first = Entry(2, 1, 0, {40, 2}, 4, -1), second = Entry(2, 1, 0, {41, 2}, 4, -1);
  Run(5, first);
  // The body loops the entry's action V1 V2 times.
  EXPECT_EQ(Guest_ReadI32(body + body::kLoopAction), 40);
  EXPECT_EQ(Guest_ReadI32(body + body::kLoopRepeats), 2);
  const GuestHeapReport one = WalkGuestHeap();
  Run(5, second);
  EXPECT_TRUE(GuestHeapUnchangedSince(one));  // the first step was freed
  EXPECT_EQ(GMap_Count(registry_ + tr::kMotions), 1);
  EXPECT_EQ(Guest_ReadI32(body + body::kLoopAction), 41);
  EXPECT_EQ(Guest_ReadI32(body + body::kAction), 41);
  // Frames -1: runs until the motion is done, then continues at index + 1.
  const GuestAddr b = TalkRegistry_Find(registry_, 5);
  EXPECT_EQ(TalkRegistry_RunStep(registry_ + tr::kMotions, 5, b), 0);
  CharaAction_Finish(body);  // the loop's last repeat ends
  EXPECT_EQ(TalkRegistry_RunStep(registry_ + tr::kMotions, 5, b), 1);
  EXPECT_EQ(Position(b), 5);
}

TEST_F(TalkRegistryTest, FinishingEveryLineHandsBackTheValue) {
  Registered(5);
  Chara(0);
  Run(5, Entry(16, 1, 0));
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(Run(5, Entry(48, 1, 0, {5})), 5);
  EXPECT_EQ(Lines(), 0);
  EXPECT_EQ(Run(5, Entry(59, 1, 0)), 128);
}

// A command whose point lies outside the point sets uses no point. Placing
// (kind 19) still makes the owner active and seeds the generator: only its
// move needs the point.
TEST_F(TalkRegistryTest, PlanDataOutsideThePointSetsUsesNoPoint) {
  const GuestAddr b = Registered(5);
  Guest_WriteU32(0x10000800, 4321);
  Random_Seed(4321);
  const std::uint32_t seeded = Random_Next();
  PointSet(0, {{1.0f, 2.0f}});
  PointSet(2, {{3.0f}});
  Guest_WriteU8(state_ + 259, 0);
  // Kind 9 is a plain object the spawn command can make.
  WriteObjectTables({}, {});
  const std::vector<std::uint8_t> kinds = KindTable(std::vector<KindSpec>(10, KindSpec{.name = "thing"}));
  const std::vector<std::uint8_t> none = PlacementList({});
  ObjectKinds_LoadFrom(kinds.data(), kinds.size(), none.data(), none.size());
  Chara(5);
  const std::vector<std::uint8_t> placed = Placement(5);
  struct Case {
    const char* name;
    std::int32_t kind;
    std::vector<std::int32_t> v;
    std::int8_t area;
    bool acts;
  };
  const Case cases[] = {
      {"place: wanted point", 19, {0, 1}, 0, true},   {"place: set 3", 19, {3, 0}, 0, false},
      {"place: set -1", 19, {-1, 0}, 0, false},       {"place: point 2 of 2", 19, {0, 2}, 0, false},
      {"place: area 1 of 1", 19, {0, 0}, 1, false},   {"place: area -1", 19, {0, 0}, -1, false},
      {"place: set not read", 19, {1, -1}, 0, false},    {"face: point", 20, {0}, 0, true},
      {"face: point 1 of 1", 20, {1}, 0, false},      {"turn: point", 53, {0}, 0, true},
      {"turn: point 5", 53, {5}, 0, false},           {"spawn: point", 80, {9, 0, 1}, 0, true},
      {"spawn: set 7", 80, {9, 7, 0}, 0, false},      {"spawn: area -1", 80, {9, 0, 0}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.log.clear();
    SetPlacement(5, placed);
    Guest_WriteI32(Chara(5) + chara::kActive, 0);
    Guest_WriteU8(state_ + 259, static_cast<std::uint8_t>(c.area));
    Random_Seed(7);
    const std::int32_t objects = Objects();
    Run(5, Entry(c.kind, 1, 0, c.v));
    bool acted = Step(tr::kMotions, 5) != 0 || Placement(5) != placed || Objects() != objects;
    for (const std::string& l : world_.log) acted |= !l.empty();
    EXPECT_EQ(acted, c.acts);
    if (c.kind == 19) {
      EXPECT_TRUE(Active(5));
      EXPECT_EQ(Random_Next(), seeded);
    }
    TalkRegistry_StopTalk(registry_, 5, manager_);
  }
  EXPECT_EQ(Position(b), 0);
}

TEST_F(TalkRegistryTest, PlacingRecordsTheChosenPoint) {
  Registered(5);
  Guest_WriteI32(Chara(5) + chara::kActive, 0);
  PointSet(1, {{10.0f, 20.0f}});
  Run(5, Entry(19, 1, 0, {1, -1}));
  const float first = X(5);
  Run(5, Entry(19, 1, 0, {1, -1}));
  // Two points, both handed out once.
  const GuestAddr used = registry_ + tr::kUsedPoints;
  ASSERT_EQ(Guest_ReadI32(used), 2);
  EXPECT_NE(GList_NodeValue(GList_First(used)), GList_NodeValue(GList_NodeNext(GList_First(used))));
  EXPECT_TRUE(Active(5));
  EXPECT_EQ(std::set<float>({first, X(5)}), std::set<float>({10.0f, 20.0f}));
}

TEST_F(TalkRegistryTest, TextsStayInsideTheirAreas) {
  Registered(5);
  Chara(0);
  // Kind 88: 300 characters, at most 127 kept and the terminator.
  const GuestAddr e = Entry(88);
  Text(e, std::u16string(300, u'x'));
  std::memset(Guest_Ptr(state_ + kStateText256), 0x7f, 300);
  Run(5, e);
  EXPECT_EQ(Guest_ReadU16(state_ + kStateText256 + 2 * 126), u'x');
  EXPECT_EQ(Guest_ReadU16(state_ + kStateText256 + 2 * 127), 0);
  EXPECT_EQ(Guest_ReadU8(state_ + kStateText256 + 256), 0x7f);
  // The player's name is read to 16 units even without a terminator.
  for (GuestAddr k = 0; k < 20; ++k) Guest_WriteU16(state_ + 1152 + 2 * k, u'N');
  const GuestAddr s = Entry(16, 1, 0, {-1, 10000});
  Text(s, u"<%S>");
  Guest_WriteU32(kGuestFrameRate, 1000000000);
  Run(5, s);
  Guest_WriteU32(kGuestFrameRate, 30);
  const GuestAddr step = Step(tr::kLines, 5);
  ASSERT_NE(step, 0u);
  const GuestAddr text = Guest_ReadU32(step + tr::kLineText);
  EXPECT_EQ(Guest_ReadU16(text + 2 * 16), u'N');
  EXPECT_EQ(Guest_ReadU16(text + 2 * 17), u'>');
  EXPECT_EQ(Guest_ReadU16(text + 2 * 18), 0);
  // Ten seconds at a frame-rate word far out of range: the count saturates.
  const GuestAddr line = static_cast<GuestAddr>(Guest_ReadI32(step + tr::kLineId));
  EXPECT_EQ(Guest_ReadI32(line + talk::kTimer), INT_MAX);
}

TEST_F(TalkRegistryTest, WaitRecordsReplaceTheOwnersOld) {
  Registered(5);
  Run(5, Entry(44, 1, 0, {3}));
  Run(5, Entry(44, 1, 0, {8}));
  const GuestAddr waits = registry_ + tr::kWaits;
  ASSERT_EQ(Guest_ReadI32(waits), 1);
  const GuestAddr w = GList_NodeValue(GList_First(waits));
  EXPECT_EQ(Guest_ReadI32(w + tr::kWaitPosition), 8);
  EXPECT_EQ(Guest_ReadI32(w + tr::kWaitActor), 5);
  EXPECT_EQ(Guest_ReadI32(w + tr::kWaitFor), 0);
  TalkRegistry_StopTalk(registry_, 5, manager_);
  EXPECT_EQ(Guest_ReadI32(waits), 0);
}

TEST_F(TalkRegistryTest, PairingEndsTheOldPairs) {
  Registered(5);
  const GuestAddr c = Registered(7);
  Registered(8);
  // 5 was paired with 7 (7 waiting on it in state 3).
  Guest_WriteI32(world_.charas[5] + 116, 7);
  Guest_WriteI32(world_.charas[7] + 116, 5);
  Guest_WriteI32(world_.charas[7] + 112, 1);
  Guest_WriteI32(c + tr::kState, 3);
  Run(5, Entry(49, 1, 8, {1}));
  EXPECT_EQ(Guest_ReadI32(world_.charas[5] + 116), 8);
  EXPECT_EQ(Guest_ReadI32(world_.charas[8] + 116), 5);
  EXPECT_EQ(Guest_ReadI32(world_.charas[8] + 112), 1);
  EXPECT_EQ(Guest_ReadI32(world_.charas[7] + 116), -1);
  EXPECT_EQ(Guest_ReadI32(c + tr::kState), 0);  // its pairing plan ended
}

TEST_F(TalkRegistryTest, SharedIdListIsBoundByTheFile) {
  TalkRegistry_Reset();
  // The file claims 1000 ids but holds two.
  std::string file;
  for (const std::uint32_t w : {1000u, 31u, 32u}) file.append(reinterpret_cast<const char*>(&w), 4);
  ArchiveWriter w;
  w.Add("Us/talk/ids.bin", file);
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(tr::kIdListAsset, "talk/ids.bin");
  const GuestAddr r = Block(tr::kSize);
  TalkRegistry_Init(r);
  ASSERT_EQ(Guest_ReadI32(tr::kIdList), 2);
  EXPECT_EQ(GList_NodeValue(GList_First(tr::kIdList)), 31u);
  EXPECT_EQ(Guest_ReadI32(tr::kIdListLoaded), 1);
  TalkRegistry_Clear(r, 1);
}

// ---- The scheduler -------------------------------------------------------------------

// After the sword step the reactions run in their order (down, busy, state 6,
// state 5, partner, state 3, state 2, struck) and the first that fires ends
// them: with the conditions of one reaction and of every one after it
// holding, the character enters that reaction's state. Its behaviour word is
// cleared and the state's plan runs its first entry the same frame.
TEST_F(TalkRegistryTest, ReactionsStopAtTheFirstThatFires) {
  TaskWriter task;
  for (std::int32_t s = 1; s <= 8; ++s) HandBack(task, s, 100 + s);
  // In front of 5 (facing +z): 8 (2 ahead, inside the state-5 reach), 7 (3
  // ahead, inside the state-3 reach only), 6 (4 ahead); 9 struck 5 last.
  Chara(8, 0.0f, 2.0f);
  Chara(7, 0.0f, 3.0f);
  Chara(6, 0.0f, 4.0f);
  Chara(9, 0.0f, -3.0f);
  const std::uint32_t kDown = 0x200, kBusy = 0x10000, kStruck = 0x20000;
  for (const std::int32_t state : {8, 7, 6, 5, 4, 3, 2, 1}) {
    SCOPED_TRACE(state);
    const auto holds = [&](std::int32_t s) { return s <= state; };
    const GuestAddr b = Registered(5, 0.0f, task);
    const GuestAddr r = world_.charas[5];
    Guest_WriteI32(b + npc::kSheathe, 1);  // asked to sheathe, nothing drawn
    Guest_WriteU32(r + chara::kLastAttacker, StatusOfId(9));
    Guest_WriteI32(r + chara::kBehaviour, 9);
    SetBody(5, (holds(8) ? kDown : 0) | (holds(7) ? kBusy : 0) | (holds(1) ? kStruck : 0));
    Guest_WriteI32(world_.charas[6] + chara::kBehaviour, holds(6) ? 1 : 0);
    SetBody(8, holds(5) ? 0x100 : 0);
    Guest_WriteI32(r + chara::kPartner, holds(4) ? 6 : -1);
    Guest_WriteI32(r + chara::kPartnerState, holds(4) ? 1 : 0);
    SetBody(7, holds(3) ? 0x100 : 0);
    SetFoe(7, holds(3) ? 9 : -1);
    if (holds(2)) GList_Insert(b + npc::kList2, GList_End(b + npc::kList2), 0);  // anybody free
    EXPECT_EQ(Update(), 100 + state);
    EXPECT_EQ(Guest_ReadI32(b + tr::kState), state);
    EXPECT_EQ(Guest_ReadI32(r + chara::kBehaviour), 0);
    EXPECT_EQ(Guest_ReadI32(b + npc::kSheathe), 0);
    TalkRegistry_Remove(registry_, 5, manager_);
  }
}

// The six checks all run, in their order (notice, hit points, stance, struck,
// the other's state, foe), one firing not stopping those after it: with the
// first n holding, the plan goes on at the step of the n-th, whose entry runs
// the same frame.
TEST_F(TalkRegistryTest, EveryCheckRunsAfterThoseBefore) {
  TaskWriter task;
  std::vector<TaskEntry> day;
  for (std::int32_t k = 0; k < 16; ++k) day.push_back(TaskEntry{.command = 48, .p = {200 + k, -1, -1, -1, -1}});
  task.Plan(0, day);
  Chara(7, 0.0f, 3.0f);  // watched by every check
  Chara(9, 0.0f, -3.0f);
  const GuestAddr other = Registered(6, 0.0f);
  const std::uint32_t kStance = 0x2, kStruck = 0x20000;
  for (std::int32_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const auto holds = [&](std::int32_t k) { return k <= n; };
    const GuestAddr b = Registered(5, 0.0f, task);
    // The checks' words: armed, the step each sends the plan to, and what it
    // watches. 1: anybody active in front within the distance; 2: 7 at 50 hit
    // points or fewer; 3: the same in a stance; 4: 7 struck; 5: 6's record
    // out of state 0; 6: 7's foe other than 8.
    const GuestAddr slot = b + npc::kNotice;
    const std::pair<GuestAddr, std::int32_t> words[] = {
        {slot + npc::kNoticeArmed, 1}, {slot + npc::kNoticeStep, 10},
        {b + npc::kHpArmed, 1},        {b + npc::kHpThreshold, 50},      {b + npc::kHpStep, 11},
        {b + npc::kStanceArmed, 1},    {b + npc::kStanceThreshold, 50},  {b + npc::kStanceStep, 12},
        {b + npc::kStanceId, 7},       {b + npc::kStruckArmed, 1},       {b + npc::kStruckStep, 13},
        {b + npc::kTalkArmed, 1},      {b + npc::kTalkStep, 14},         {b + npc::kTalkExpected, 0},
        {b + npc::kFoeArmed, 1},       {b + npc::kFoeStep, 15},          {b + npc::kFoeId, 7},
        {b + npc::kFoeExpected, 8}};
    for (const auto& [at, value] : words) Guest_WriteI32(at, value);
    Guest_WriteF32(slot + npc::kNoticeDistance, holds(1) ? 5.0f : 1.0f);
    Guest_WriteF32(slot + npc::kNoticeFacing, 0.0f);
    for (const auto& [list, id] : {std::pair{slot + npc::kNoticeCodes, 0}, std::pair{b + npc::kHpIds, 7},
                                   std::pair{b + npc::kStruckIds, 7}, std::pair{b + npc::kTalkIds, 6}})
      GList_Insert(list, GList_End(list), static_cast<std::uint32_t>(id));
    Guest_WriteI16(StatusOfId(7) + chara::kStatusHp, static_cast<std::int16_t>(holds(2) ? 10 : 100));
    SetBody(7, (holds(3) ? kStance : 0) | (holds(4) ? kStruck : 0));
    Guest_WriteI32(other + tr::kState, holds(5) ? 1 : 0);
    SetFoe(7, holds(6) ? 9 : -1);
    EXPECT_EQ(Update(), 200 + 9 + n);
    EXPECT_EQ(Position(b), 9 + n);
    TalkRegistry_Remove(registry_, 5, manager_);
  }
}

TEST_F(TalkRegistryTest, AnAiStepEndingInLeavingMarksAndReactsTheSameFrame) {
  const GuestAddr crowd = CrowdRecord(5);
  // 8 stands in front of 5: the state-2 reaction looking at it brings its
  // engaged word up to date. 9 fights 7.
  const GuestAddr looked_at = Chara(8, 0.0f, 2.0f);
  Chara(7, 0.0f, -3.0f);
  Chara(9, 0.0f, -4.0f);
  SetFoe(9, 7);
  for (const std::int32_t hold : {0, 1}) {
    SCOPED_TRACE(hold);
    Guest_WriteI32(crowd + spawner::kPlacement, 0);
    const GuestAddr b = Registered(5);
    Guest_WriteI32(world_.charas[5] + chara::kActive, 1);
    const GuestAddr r = world_.charas[5];
    Guest_WriteI32(b + tr::kHold, hold);
    GList_Insert(b + npc::kList2, GList_End(b + npc::kList2), 0);
    Guest_WriteI32(looked_at + chara::kEngaged, 9);
    // The foe check: 9's foe is no longer 3; it sends the plan to step 6.
    Guest_WriteI32(b + npc::kFoeArmed, 1);
    Guest_WriteI32(b + npc::kFoeStep, 6);
    Guest_WriteI32(b + npc::kFoeId, 9);
    Guest_WriteI32(b + npc::kFoeExpected, 3);
    // An AI step whose routine has ended: movement kind 5, its holder holding
    // the routine's result.
    Run(5, Entry(3, 1, 0, {5}));
    ASSERT_NE(Step(tr::kAis, 5), 0u);
    const GuestAddr holder = Guest_ReadU32(r + chara::kHolder);
    Guest_WriteI32(holder + routine::kResult, 1);
    Update();
    // The spawner places it again later; it leaves the field now.
    EXPECT_EQ(Guest_ReadI32(crowd + spawner::kPlacement), 1);
    EXPECT_FALSE(Active(5));
    // The reactions ran unless the record holds them; the checks ran either
    // way, after the step ended (which moved the plan to 5).
    EXPECT_EQ(Guest_ReadI32(looked_at + chara::kEngaged), hold == 0 ? 0 : 9);
    EXPECT_EQ(Position(b), 6);
    EXPECT_EQ(Step(tr::kAis, 5), 0u);
    TalkRegistry_Remove(registry_, 5, manager_);
    Guest_WriteI32(holder + routine::kResult, 0);
  }
}

TEST_F(TalkRegistryTest, TheFramesResultIsTheLastThatAskedForSomething) {
  // 1's plan hands back 7; 2's stops its talk, asking nothing.
  TaskWriter one, two;
  HandBack(one, 0, 7);
  two.Plan(0, {TaskEntry{.command = 0}});
  Registered(1, 0.0f, one);
  Registered(2, 0.0f, two);
  EXPECT_EQ(Update(), 7);
  EXPECT_EQ(Update(), -1);
}

TEST_F(TalkRegistryTest, TheTalkPromptWaitsForASheathedSword) {
  const GuestAddr b = Registered(5, 1.0f);  // 1.0 ahead of the player on x
  Chara(0);
  // The player faces +x toward 5.
  const GuestAddr s0 = Guest_ReadU32(world_.charas[0] + 408);
  Guest_WriteF32(s0 + 112, 1.0f);
  Guest_WriteF32(s0 + 120, 0.0f);
  Run(5, Entry(44, 1, 0, {6}));
  SetBody(0, 0x100);
  Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, 0x20);
  Update();
  EXPECT_FALSE(PromptFor(5));
  EXPECT_EQ(Position(b), 0);
  SetBody(0, 0);
  Update();
  Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kPressed, 0);
  EXPECT_TRUE(PromptFor(5));
  EXPECT_EQ(Position(b), 6);
  EXPECT_EQ(Guest_ReadI16(state_ + kStateTalks), 1);
  EXPECT_EQ(Guest_ReadI32(registry_ + tr::kWaits), 0);
}

// A character removed while its steps run (here by a step of its own) goes
// no further that frame: its plan runs no entry; the next character's does.
TEST_F(TalkRegistryTest, ACharacterRemovedDuringItsFrameRunsNoEntry) {
  TaskWriter one, two;
  HandBack(one, 0, 7);
  two.Plan(0, {TaskEntry{.command = 60}});  // makes 2 active
  Registered(1, 0.0f, one);
  Registered(2, 0.0f, two);
  Guest_WriteI32(world_.charas[2] + chara::kActive, 0);
  const GuestAddr vtable = Block(16);
  SyntheticImage_WriteVtable(vtable, {kRemovingStepDtor, kRemovingStepUpdate});
  const GuestAddr step = Block(tr::kMotionSize);
  Guest_WriteU32(step + tr::kStepVtable, vtable);
  Guest_WriteI32(step + tr::kStepOwner, 1);
  Guest_WriteI32(step + tr::kStepNext, -1);
  ASSERT_NE(GMap_InsertInt(registry_ + tr::kMotions, 1, static_cast<std::int32_t>(step)), 0u);
  world_.registry = registry_;
  world_.manager = manager_;
  EXPECT_EQ(Update(), -1);  // 1's entry would have handed back 7
  EXPECT_TRUE(Active(2));
  EXPECT_EQ(TalkRegistry_Find(registry_, 1), 0u);
  EXPECT_EQ(GMap_Count(registry_ + tr::kMotions), 0);
  Free(vtable);
}

TEST_F(TalkRegistryTest, ADownPlanThatRanOutRemovesOneCharacterAFrame) {
  for (const std::int32_t id : {3, 4}) {
    const GuestAddr b = Registered(id);
    Guest_WriteI32(b + tr::kState, 8);
    Guest_WriteI32(b + tr::kPosition + 32, 0);  // plan 8 is empty: run out
  }
  Chara(9);
  for (const std::int32_t id : {3, 4}) Guest_WriteU32(StatusOfId(id) + chara::kStatusFoe, StatusOfId(9));
  Update();
  EXPECT_EQ(TalkRegistry_Find(registry_, 3), 0u);
  EXPECT_NE(TalkRegistry_Find(registry_, 4), 0u);
  EXPECT_EQ(Foe(3), 0u);
  EXPECT_EQ(Foe(4), StatusOfId(9));
}

TEST_F(TalkRegistryTest, LeavingAnInteriorResetsItsPeople) {
  const GuestAddr stage = Block(16);
  Guest_WriteU32(field_ + field::kStage, stage);
  Guest_WriteI32(field_ + 24, 3);
  Guest_WriteU32(kGuestInsideWord, 1);
  const GuestAddr down = Registered(4);
  const GuestAddr d5 = Registered(5), d6 = Registered(6);
  Guest_WriteI32(down + tr::kState, 8);
  for (const GuestAddr d : {d5, d6}) Guest_WriteI32(d + tr::kState, 2);
  for (const std::int32_t id : {4, 5, 6}) {
    const GuestAddr r = world_.charas[id];
    Guest_WriteI32(r + 124, 1);
    Guest_WriteI32(r + 128, id == 6 ? 2 : 3);  // 6 stands in another room
    Guest_WriteI32(r + chara::kActive, 0);
  }
  // 5 and 6 carry a sword of template 0 grown old.
  std::map<std::int32_t, GuestAddr> swords;
  for (const std::int32_t id : {5, 6}) {
    const GuestAddr r = world_.charas[id], holder = Block(16);
    swords[id] = PutGuestText(Block(kSwordRecordSize), u"Old");
    Guest_WriteU32(holder + 4, swords[id]);
    Guest_WriteU32(r + chara::kSwords, holder);
  }
  // 5 has its sword drawn and is paired with 7.
  const GuestAddr r5 = world_.charas[5], r7 = Chara(7);
  Guest_WriteI32(r5 + 116, 7);
  Guest_WriteI32(r7 + 116, 5);
  Guest_WriteI32(r7 + 112, 1);
  for (const GuestAddr at : {104u, 108u, 112u}) Guest_WriteI32(r5 + at, 9);
  SetBody(5, 0x100);
  // 5 and 6 were last struck by 9.
  Chara(9);
  for (const std::int32_t id : {5, 6}) Guest_WriteU32(world_.charas[id] + chara::kLastAttacker, StatusOfId(9));
  TalkRegistry_UpdateTargets(registry_, field_);
  EXPECT_EQ(TalkRegistry_Find(registry_, 4), 0u);
  // 5's record starts over (state 0, handing over its active word again);
  // 6's is left as it was.
  EXPECT_EQ(Guest_ReadI32(d5 + tr::kState), 0);
  EXPECT_EQ(Guest_ReadI32(d5 + tr::kReactivate), 1);
  EXPECT_EQ(Guest_ReadI32(d6 + tr::kState), 2);
  EXPECT_EQ(Guest_ReadI32(d6 + tr::kReactivate), 0);
  // 5 is fresh (its last attacker forgotten), with a sword drawn again from
  // its template; 6 is left alone.
  EXPECT_EQ(Talk_GetCharaTarget(5), -1);
  EXPECT_EQ(GuestText(swords[5]), u"Fresh");
  EXPECT_EQ(BodyOf(5) & 0x100, 0u);  // sheathed
  EXPECT_EQ(Talk_GetCharaTarget(6), 9);
  EXPECT_EQ(GuestText(swords[6]), u"Old");
  EXPECT_FALSE(Active(6));
  EXPECT_EQ(Guest_ReadI32(r5 + 120), 1);
  for (const GuestAddr at : {104u, 108u, 112u}) EXPECT_EQ(Guest_ReadI32(r5 + at), 0);
  EXPECT_EQ(Guest_ReadI32(r5 + 116), -1);
  // Its partner 7 is unpaired too.
  EXPECT_EQ(Guest_ReadI32(r7 + 116), -1);
  EXPECT_EQ(Guest_ReadI32(r7 + 112), 0);
  for (const std::int32_t id : {5, 6}) {
    const GuestAddr r = world_.charas[id];
    Free(Guest_ReadU32(r + chara::kSwords));
    Guest_WriteU32(r + chara::kSwords, 0);
    Free(swords[id]);
  }
  Free(stage);
}

TEST_F(TalkRegistryTest, ATurnStepTurnsUntilItFacesItsPoint) {
  const GuestAddr b = Registered(5);
  PointSet(2, {{3.0f}});  // (3, 0, 5)
  Run(5, Entry(53, 1, 0, {0}, 4, 1));
  ASSERT_NE(Step(tr::kMotions, 5), 0u);
  // While the act word has 0x1000 the turn waits.
  const GuestAddr act = Block(4);
  Guest_WriteU32(act, 0x1000);
  Guest_WriteU32(StatusOfId(5) + 204, act);
  const std::vector<std::uint8_t> standing = Placement(5);
  EXPECT_EQ(TalkRegistry_RunStep(registry_ + tr::kMotions, 5, b), 0);
  EXPECT_EQ(Placement(5), standing);
  Guest_WriteU32(act, 0);
  int frames = 0;
  while (TalkRegistry_RunStep(registry_ + tr::kMotions, 5, b) == 0 && frames < 10) ++frames;
  EXPECT_GE(frames, 2);  // about 31 degrees at ten a frame
  EXPECT_LT(frames, 10);
  EXPECT_EQ(Position(b), 5);
  Free(act);
}

TEST_F(TalkRegistryTest, AFallenFoeSendsTheFighterBackToItsDay) {
  const GuestAddr b = Registered(5);
  Chara(9);
  Guest_WriteU32(StatusOfId(5) + 192, StatusOfId(9));
  Guest_WriteU16(StatusOfId(9) + 64, 0);
  SetBody(5, 0x100);
  Guest_WriteI32(b + tr::kState, 3);
  Guest_WriteI32(b + tr::kPosition + 12, 6);
  Update();
  EXPECT_EQ(Foe(5), 0u);
  EXPECT_EQ(Guest_ReadI32(b + tr::kState), 0);
  EXPECT_EQ(Guest_ReadI32(b + tr::kPosition + 12), 0);
  EXPECT_EQ(Guest_ReadI32(b + tr::kSheathe), 1);
  // Sheathing already asked for: the fight stands.
  world_.log.clear();
  Guest_WriteU32(StatusOfId(5) + 192, StatusOfId(9));
  Guest_WriteI32(b + tr::kState, 3);
  Update();
  EXPECT_EQ(Foe(5), StatusOfId(9));
  EXPECT_EQ(Guest_ReadI32(b + tr::kState), 3);
}

TEST_F(TalkRegistryTest, ARouteThatIsNotThereGivesNoRoutineParameters) {
  // Area 0 has one route of two points, area 1 none.
  std::string file;
  auto word = [&](std::uint32_t w) { file.append(reinterpret_cast<const char*>(&w), 4); };
  for (const std::uint32_t w : {2u, 1u, 0u, 2u}) word(w);
  for (int k = 0; k < 8; ++k) word(0);
  word(0);
  const GuestAddr data = GameData_Get();
  GameData_ParsePointGroups(data, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  Registered(5);
  // The AI routine installed: its movement kind and the points of the route
  // its walk was given ("none": no parameters, the character stands).
  const auto block = [&] {
    const GuestAddr ai = Guest_ReadU32(Guest_ReadU32(Chara(5) + chara::kHolder) + routine::kRoutine);
    if (ai == 0) return std::string("no routine");
    const GuestAddr move = Guest_ReadU32(ai + routine::kHeld);
    const bool path = move != 0 && Guest_ReadU32(move + move::kVtable) == move::kPathVtable;
    return "block " + std::to_string(Guest_ReadI32(ai + routine::kKind)) + " " +
           (path ? std::to_string(Guest_ReadI32(move + move::kPathCount)) : std::string("none"));
  };
  struct Case {
    std::int8_t area;
    std::int32_t route;
    const char* block;
  };
  for (const Case c : {Case{0, 0, "block 4 2"}, Case{0, -1, "block 4 2"}, Case{0, 1, "block 4 none"},
                       Case{1, -1, "block 4 none"}, Case{2, 0, "block 4 none"}, Case{-1, 0, "block 4 none"}}) {
    SCOPED_TRACE(std::to_string(c.area) + " " + std::to_string(c.route));
    world_.log.clear();
    Guest_WriteU8(state_ + 259, static_cast<std::uint8_t>(c.area));
    Run(5, Entry(3, 1, 0, {4, c.route}));
    EXPECT_EQ(block(), c.block);
  }
  GameData_Release();
}

TEST_F(TalkRegistryTest, FacingDotIsTheGroundCosine) {
  const GuestAddr m = Block(64);
  Guest_WriteF32(m + 32, 0.0f);
  Guest_WriteF32(m + 40, 1.0f);  // facing +z
  Guest_WriteF32(m + 48, 1.0f);
  const GuestAddr p = Block(16);
  Guest_WriteF32(p, 2.0f);
  Guest_WriteF32(p + 4, 9.0f);
  Guest_WriteF32(p + 8, 1.0f);
  EXPECT_NEAR(Talk_FacingDot(m, p), 0.70710677f, 1e-6f);
  Guest_WriteF32(p, 1.0f);
  Guest_WriteF32(p + 8, 0.0f);
  EXPECT_EQ(Talk_FacingDot(m, p), 0.0f);  // at the position: no direction
  Free(m);
  Free(p);
}

TEST_F(TalkRegistryTest, CharaTargetIsTheLastAttacker) {
  const GuestAddr r = Chara(5);
  EXPECT_EQ(Talk_GetCharaTarget(5), -1);
  EXPECT_EQ(Talk_GetCharaTarget(6), -1);
  const GuestAddr attacker = Guest_ReadU32(Chara(9) + 408);
  Guest_WriteU32(r + 476, attacker);
  EXPECT_EQ(Talk_GetCharaTarget(5), 9);
}

}  // namespace

// ---- With the town's own behaviour records ------------------------------------

class TalkRegistryTownTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteU32(kGuestFrameRate, 30);
    town_.Start();
    town_.Add(0, 0.0f, 5.0f);
    town_.Add(5, 0.0f, 0.0f);
    Guest_WriteI32(town_.Chara(5) + 484, 1);
    scene_.Open(town_.kit.list, town_.kit.stage);
  }
  void TearDown() override {
    scene_.Close();
    town_.Clear();
    GuestMemoryTest::TearDown();
  }
  void Give(std::int32_t id, const TaskWriter& task) { AddFromTask(registry_, id, task); }

  NpcTown town_;
  TalkScene scene_;
  GuestAddr& field_ = scene_.field;
  GuestAddr& registry_ = scene_.registry;
};

TEST_F(TalkRegistryTownTest, ARecordMadeFromATaskRunsItsPlan) {
  TaskWriter task;
  task.Plan(0, {TaskEntry{.command = 48, .seconds = 0.5f, .p = {7, -1, -1, -1, -1}},
                TaskEntry{.command = 44, .seconds = -1.0f, .a = 1, .b = 0, .p = {0, -1, -1, -1, -1}}});
  Give(5, task);
  ASSERT_NE(TalkRegistry_Find(registry_, 5), 0u);
  EXPECT_EQ(TalkRegistry_Update(registry_, field_, 0), 7);
  // Fifteen frames on the plan moves on (16 frames later) and the next entry
  // starts the frame after: the wait for the player.
  std::int32_t frames = 0;
  while (Guest_ReadI32(registry_ + tr::kWaits) == 0 && frames < 30) {
    TalkRegistry_Update(registry_, field_, 0);
    ++frames;
  }
  EXPECT_EQ(frames, 17);
  // A second add restarts the same record.
  const GuestAddr record = TalkRegistry_Find(registry_, 5);
  Give(5, task);
  EXPECT_EQ(TalkRegistry_Find(registry_, 5), record);
  EXPECT_EQ(Guest_ReadI32(record + tr::kReactivate), 1);
}
