// The Battle built-ins and map-object placing over a fake field with
// characters: fights scripted frame by frame with hit points changed between
// frames, the rules that end them, and the calls made into the characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/event/builtins_battle.h"
#include "game/event/builtins_chara.h"
#include "game/event/event_state.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/object_classes.h"
#include "guest/heap.h"
#include "qel/compile.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/event_charas.h"
#include "support/guest_heap_fill.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kEnemy = 0x1000000;

class BattleBuiltins : public FakeCharasTest {
 protected:
  void SetUp() override {
    FakeCharasTest::SetUp();
    SyntheticImage_WriteFrameRate(30);
    CameraImage_WriteFollowParams(camera::kFollowOutside);
    Reset(field_);
    player_->stepsPerFrame = 9999;
  }

  // The player and story character 5 with its battle twin 1005 waiting.
  void Cast() {
    AddChara(0);
    AddChara(5);
    AddChara(1005);
    Guest_WriteI32(Find(1005)->chara + 120, 0);
  }

  // Starts `source` on a thread of its own; Frame() then runs one game frame
  // and answers whether the thread has ended.
  void Start(const std::string& source) {
    qel::CompileResult r = qel::Compile({source.begin(), source.end()}, "test", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    auto code = EventVm->LoadCompiled(qel::CodeBuffer::Serialize(r.code), "test");
    EventVm->StartThread(EventVm->root, code, EventVm->NewList(), EventVm->NewObject());
  }
  bool Frame() {
    CaptureOutput cap;
    const bool done = EventVm->RunThreads(player_->stepsPerFrame);
    printed_ += cap.out();
    return done;
  }
  // Frames run before the thread ended (limit when it did not).
  int FramesToEnd(int limit = 1000) {
    for (int n = 1; n <= limit; ++n)
      if (Frame()) return n;
    return limit;
  }
  static std::int16_t Floor(std::int32_t id) { return Guest_ReadI16(Find(id)->status + 72); }
  static void SetBodyBits(std::int32_t id, std::uint32_t bits) { Guest_WriteU32(Find(id)->flags, bits); }
  static std::uint32_t BodyBits(std::int32_t id) { return Guest_ReadU32(Find(id)->flags); }
  static void Hide(std::int32_t id) { Guest_WriteI32(Find(id)->chara + 120, 0); }

  std::string printed_;
};

TEST_F(BattleBuiltins, EnemyAndPlayerFallingTogetherEndWithAllDown) {
  Cast();
  Hide(0);
  SetRoutineRuns(0, false);
  Start("Battle.Init(); Battle.AddActor(5, 0); Battle.Start(); print(Battle.GetBreakID());");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Frame());
  // The twin fights in the story character's place, on the counted side,
  // against the player (foe mode 1); the player is shown.
  EXPECT_EQ(Active(1005), 1);
  EXPECT_EQ(Active(5), 0);
  EXPECT_EQ(Active(0), 1);
  // Only the twin is given a routine: the fight.
  EXPECT_EQ(Routine(1005), "ai 1");
  EXPECT_EQ(Routine(5), "none");
  EXPECT_EQ(Routine(0), "none");
  EXPECT_EQ(Foe(1005), Find(0)->status);
  EXPECT_EQ(Target(1005), 0x20000000u);
  EXPECT_EQ(BodyBits(1005), 0x1000000u);
  EXPECT_TRUE(RoutineRuns(0));  // the player's routine runs again
  EXPECT_TRUE(PendingActors().empty());
  EXPECT_EQ(Guest_ReadI32(field_ + 8), 2);
  EXPECT_EQ(Floor(0), -1);  // the player can fall
  EXPECT_EQ(Floor(1005), -1);
  SetHp(1005, 0, 100);
  SetHp(0, 0, 100);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(printed_, "[script] -2\n");  // slot 0 is tested before slot 1
  EXPECT_EQ(BattleFrames(), 4);
  EXPECT_EQ(Floor(0), 0);  // the player loses no more
}

// A story battle as the story stages one: the character is loaded with its
// battle twin (real characters, as the field makes them: each status points
// at its Chara's active word), and the twin is sent to fight in its place.
TEST_F(BattleBuiltins, ALoadedTwinTakesItsCharactersPlaceAndFights) {
  AddChara(0);
  AddTemplate(7, 33, 4);
  Start("Character.Load(5, 7, 2); Battle.Init(); Battle.AddActor(5, 0); Battle.Start();"
        "print(Battle.GetBreakID());");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Frame());
  const Chara story{CharaList_Find(chara_list_, 5)}, twin{CharaList_Find(chara_list_, 1005)};
  ASSERT_TRUE(story && twin);
  EXPECT_EQ(twin.active(), 1);
  EXPECT_EQ(story.active(), 0);
  // Nothing else of either character was written in place of the active word.
  EXPECT_EQ(twin.ground_blend(), 0);
  EXPECT_EQ(story.ground_blend(), 0);
  EXPECT_EQ(Event_ActingId(field_, 5), 1005);
  EXPECT_TRUE(Event_IsActive(twin.status().get().addr()));
  EXPECT_FALSE(Event_IsActive(story.status().get().addr()));
  // The fight routine and the battle bits go to the twin, none to the story form.
  const GuestAddr twin_routine = Guest_ReadU32(twin.holder().get().addr() + routine::kRoutine);
  ASSERT_NE(twin_routine, 0u);
  EXPECT_EQ(Guest_ReadU32(twin_routine + routine::kVtable), routine::kAiVtable);
  EXPECT_EQ(Guest_ReadI32(twin_routine + routine::kKind), routine::kMoveFight);
  EXPECT_EQ(Guest_ReadU32(story.holder().get().addr() + routine::kRoutine), 0u);
  EXPECT_EQ(twin.body()->posture() & 0xf000000u, kEnemy);
  EXPECT_EQ(story.body()->posture() & 0xf000000u, 0u);
  EXPECT_EQ(twin.status()->foe().get(), GuestPtr<CharaStatus>(Find(0)->status));
  // The standing enemy is the twin: while it stands the fight goes on, once
  // it falls the enemies are all down.
  EXPECT_FALSE(Frame());
  twin.status()->hp() = 0;
  EXPECT_TRUE(Frame());
  EXPECT_EQ(printed_, "[script] -2\n");
}

TEST_F(BattleBuiltins, FightsThatEndInTheirFirstPoll) {
  struct Case {
    const char* script;
    std::int32_t break_id;
  };
  const Case cases[] = {
      // No character on the counted side: all of them are down.
      {"Battle.Init(); Battle.Start();", -2},
      {"Battle.BreakRuleAllClear(); Battle.SetActorCount(3, 0); Battle.Start();", 3},
      // An Int is no Float: no time at all.
      {"Battle.SetTime(4, 10); Battle.Start();", 4},
  };
  Cast();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    BattleRules_Clear();
    Start(c.script);
    EXPECT_EQ(FramesToEnd(), 1);
    EXPECT_EQ(BreakId(), c.break_id);
  }
}

TEST_F(BattleBuiltins, TimeAndHitPointRules) {
  Cast();
  AddChara(6);
  SetBodyBits(6, kEnemy);  // standing: the standard rules do not hold
  Start("Battle.Init(); Battle.SetTime(2, 10.0); Battle.Start();");
  EXPECT_EQ(FramesToEnd(), 300);
  EXPECT_EQ(BreakId(), 2);

  // SetActorHP_Per(50) on 300 of 300: the floor is 150 and the fight ends there.
  SetHp(5, 300, 300);
  Start("Battle.Init(); Battle.SetActorHP_Per(0, 5, 50); Battle.Start();");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(Floor(5), 150);
  EXPECT_EQ(Hp(5), 300);
  SetHp(5, 151, 300);
  EXPECT_FALSE(Frame());
  SetHp(5, 150, 300);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(BreakId(), 0);

  // SetActorHP_Val(0) sets no floor and holds once the hit points are 0; a
  // value at or above the hit points lifts them to one more.
  Guest_WriteI16(Find(5)->status + 72, -1);
  SetHp(5, 40, 100);
  SetHp(1005, 30, 100);
  Start("Battle.Init(); Battle.SetActorHP_Val(1, 5, 0); Battle.SetActorHP_Val(9, 1005, 60); Battle.Start();");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(Floor(5), -1);
  EXPECT_EQ(Hp(1005), 61);
  EXPECT_EQ(Floor(1005), 60);
  SetHp(5, 0, 100);
  EXPECT_TRUE(Frame());
  EXPECT_EQ(BreakId(), 1);
}

TEST_F(BattleBuiltins, RuleIndicesAndTheTrace) {
  ScopedEnv env;
  env.Set("QMR_TRACE_EVENTS", "1");
  Cast();
  const std::string out = Run(
      "Battle.SetTime(10, 1.0); Battle.SetActorCount(-3, 2); Battle.SetActorHP_Val(9, 5, 7);"
      "Battle.SetActorStrike(8, 5, 1);");
  EXPECT_EQ(out,
            "[event] Battle rule 10: time 30 0\n"
            "[event] Battle rule -3: count 2 0\n"
            "[event] Battle rule 9: health 5 7\n");
  const auto& rules = BattleRules();
  for (std::size_t slot = 0; slot < rules.size(); ++slot)
    EXPECT_EQ(static_cast<bool>(rules[slot]), slot == 10 || slot == 11) << slot;

  // Init installs the standard rules; clearing keeps them and forgets the break.
  BreakId() = 4;
  Run("Battle.Init(); Battle.SetTime(0, 1.0); Battle.BreakRuleAllClear();");
  for (std::size_t slot = 0; slot < rules.size(); ++slot)
    EXPECT_EQ(static_cast<bool>(rules[slot]), slot < 2) << slot;
  EXPECT_EQ(BreakId(), -10);
}

TEST_F(BattleBuiltins, StrikeRuleAndBreakIdOfAFallenPlayer) {
  Cast();
  SetBodyBits(5, 0x10000);
  EXPECT_TRUE(StrikeRule(5, 1)(0));
  EXPECT_FALSE(StrikeRule(5, 0)(0));  // the value is the player's own id
  // No character 7: the record made for it has no body flags.
  EXPECT_FALSE(StrikeRule(7, 1)(0));
  EXPECT_NE(CharaStatus_Find(7), 0u);

  SetBodyBits(0, 0x200);  // down
  BreakId() = 3;
  EXPECT_EQ(Run("print(Battle.GetBreakID());"), "[script] -1\n");
  EXPECT_EQ(BreakId(), -1);
}

TEST_F(BattleBuiltins, EndAndGroups) {
  Cast();
  SetBodyBits(5, 0xf000100);
  SetBodyBits(1005, 0x2000000);
  // Both forms fighting the player.
  for (std::int32_t id : {5, 1005}) {
    Guest_WriteU32(Find(id)->status + 192, Find(0)->status);
    Guest_WriteU32(Find(id)->body + 16, 0x10000000);
  }
  BattleRules_Set(3, TimeRule(5));
  Guest_WriteI32(field_ + 8, 2);
  const std::string out =
      Run("Battle.End(); Battle.SetGroupID(5, 4); print(Battle.GetGroupID(5)); print(Battle.GetGroupID(8));");
  EXPECT_EQ(Guest_ReadI32(field_ + 8), 0);
  for (const BattleRule& r : BattleRules()) EXPECT_FALSE(r);
  // Everyone but the player stands.
  EXPECT_EQ(Routine(5), "ai 0");
  EXPECT_EQ(Routine(1005), "ai 0");
  EXPECT_EQ(Routine(0), "none");
  // Foes and battle bits cleared.
  for (std::int32_t id : {5, 1005}) {
    EXPECT_EQ(Foe(id), 0u) << id;
    EXPECT_EQ(Target(id), 0u) << id;
  }
  EXPECT_EQ(Guest_ReadU32(Find(5)->flags), 0x100u);
  EXPECT_EQ(BodyBits(1005), 0u);
  // The twin is not active: the group goes to 5 and to 1005.
  EXPECT_EQ(Guest_ReadI16(Find(5)->status + 70), 4);
  EXPECT_EQ(Guest_ReadI16(Find(1005)->status + 70), 4);
  EXPECT_EQ(out, "[script] 4\n[script] 0\n");  // 8's twin has a record made just now
}

TEST_F(BattleBuiltins, SeeCharacterFillsItsRoutineRecord) {
  Cast();
  ScriptOrigin() = {100.0f, 0.0f, 0.0f, 1.0f};
  Guest_WriteI32(Find(5)->action, 99);
  Run("Battle.SetSeeCharacter(5, 2.0, 3, 1, 1.0, 0.5, 1.0, 2.0, 3.0, 4, 7);");
  const GuestAddr record = Event_Block(EventBlock::kWatchRoutine);
  EXPECT_EQ(Action(5), 0);  // it stands idle, then watches
  EXPECT_EQ(Routine(5), "ai 7");  // made from the record below
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(RoutineOf(5) + routine::kHeld) + move::kVtable), move::kWatchVtable);
  EXPECT_EQ(Guest_ReadU32(record + 4), stage_ + 32);
  EXPECT_EQ(Guest_ReadF32(record + 16), 101.0f);
  EXPECT_EQ(Guest_ReadF32(record + 28), 1.0f);
  EXPECT_EQ(Guest_ReadI32(record + 32), 4);
  EXPECT_EQ(Guest_ReadI32(record + 36), 1);
  EXPECT_EQ(Guest_ReadI32(record + 40), 3);
  EXPECT_EQ(Guest_ReadI32(record + 44), 1007);
  EXPECT_EQ(Guest_ReadF32(record + 48), 2.0f);
  EXPECT_EQ(Guest_ReadF32(record + 52), 1.0f);  // mode 3 keeps a far below near
  EXPECT_EQ(Guest_ReadF32(record + 56), 0.5f);
  EXPECT_EQ(Guest_ReadI32(record + 60), 1);
  // Defaults: near 3, far near + 1, mode 1, number -1; the other id 100 as it is.
  Run("Battle.SetSeeCharacter(5, 1, 1, 0, 0.5, 0, 0, 0, 0, -1, 100);");
  EXPECT_EQ(Guest_ReadF32(record + 48), 3.0f);
  EXPECT_EQ(Guest_ReadF32(record + 52), 4.0f);
  EXPECT_EQ(Guest_ReadI32(record + 40), 1);
  EXPECT_EQ(Guest_ReadI32(record + 44), 100);
  EXPECT_EQ(Guest_ReadI32(record + 36), 0);
  EXPECT_EQ(Guest_ReadI32(record + 32), -1);
  EXPECT_EQ(Event_Block(EventBlock::kWatchRoutine), record);  // one block, reused
}

TEST_F(BattleBuiltins, BattleCameraFollowsThePlayer) {
  Cast();
  Hide(0);
  Run("Battle.SetTime(0, 0.0); Battle.Start();");
  EXPECT_EQ(Controller(), "follows 0, eye 0.0 2.0 -4.0");
  EXPECT_EQ(Active(0), 1);  // the player is shown
  // With the heap full the fight starts without a new camera.
  const GuestAddr follow = ActiveController();
  Hide(0);
  const std::vector<GuestAddr> taken = ExhaustGuestHeap(16);
  Run("Battle.Start();", 1);
  ReleaseGuestHeap(taken);
  EXPECT_EQ(ActiveController(), follow);
  EXPECT_EQ(Active(0), 1);
}

TEST_F(BattleBuiltins, ObjectsAddedDeletedAndPlaced) {
  ScriptOrigin() = {10.0f, 0.0f, 0.0f, 1.0f};
  const std::string out = Run("print(Object.Add(200, 1.0, 2.0, 3.0)); o = Object.Add(4, 1.0, 2.0, 3.0);"
                              "Object.SetPos(o, L(5.0, 6.0, 7.0)); print(o);");
  ASSERT_EQ(Listed().size(), 1u);
  const GuestAddr o = Listed()[0];
  EXPECT_EQ(Guest_ReadI16(o + obj::kKind), 4);
  EXPECT_EQ(out, "[script] 0\n[script] " + std::to_string(o) + "\n");
  const float* m = static_cast<const float*>(Guest_Ptr(o));
  EXPECT_EQ(m[12], 15.0f);
  EXPECT_EQ(m[13], 6.0f);
  EXPECT_EQ(m[14], 7.0f);

  const GuestAddr guarded = AddObject(0x20);
  Run("Object.Delete(" + std::to_string(guarded) + "); Object.Delete(" + std::to_string(o) +
      "); Object.Delete(0); Object.Delete(16);");
  // Only the listed, unguarded one is deleted: off the list and destroyed.
  EXPECT_EQ(Listed(), std::vector<GuestAddr>{guarded});
  EXPECT_TRUE(Freed(o));
  EXPECT_FALSE(Freed(guarded));
  EXPECT_EQ(Guest_ReadI16(guarded + obj::kKind), 0);
}

}  // namespace
