// The Character built-ins over a fake field with characters, through small
// scripts, reading the real list and characters after them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/chara/accessories.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_swords.h"
#include "game/chara/motion_player.h"
#include "game/chara/sword_choice.h"
#include "game/event/event_player.h"
#include "game/event/event_state.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/capture.h"
#include "support/event_charas.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;
using Lines = std::vector<std::string>;

class CharaBuiltins : public FakeCharasTest {
 protected:
  void SetUp() override {
    FakeCharasTest::SetUp();
    Reset(field_);
    player_->stepsPerFrame = 9999;  // a script's set-up runs in its first frame
  }
  // Removes every character as the field does.
  void Clear() {
    for (std::int32_t id : Ids()) {
      Accessories_Remove(CharaList_GetStatus(chara_list_, id));
      Field_RemoveChara(field_, id);
    }
  }
  // Runs `source`; returns the frames after which its thread still waited.
  int Frames(const std::string& source, int frames = 100) {
    int ran = 0;
    Run(source, frames, &ran);
    return ran;
  }
};

TEST_F(CharaBuiltins, LoadMakesTheCharacterAndItsInactiveTwin) {
  AddTemplate(7, 33, 4);
  Run("Character.Load(5, 7, 2);");
  EXPECT_EQ(AddedCharas(), (Lines{"Field_AddChara(5, 7, 33, 2, -1, 0, spawn)",
                                 "Field_AddChara(1005, 7, 33, 4, -1, 0, twin)"}));
  // The swords of both are in use on the map: the character's 2, the twin's 4.
  EXPECT_EQ(SwordChoice_InUseCount(), 2u);
  EXPECT_TRUE(SwordInUse(2));
  EXPECT_TRUE(SwordInUse(4));
  EXPECT_EQ(Ids(), (std::vector<std::int32_t>{5, 1005}));
  // Both in their own colours; the twin hidden until a battle.
  for (std::int32_t id : {5, 1005})
    EXPECT_EQ(std::vector<float>(Tint(id), Tint(id) + 3), (std::vector<float>{128, 128, 128})) << id;
  EXPECT_EQ(Active(5), 1);
  EXPECT_EQ(Active(1005), 0);
  EXPECT_EQ(LoadedCharaIds(), std::vector<std::int32_t>{5});
  // Loading an id that exists changes nothing, the list of loaded ids neither.
  const Lines before = AddedCharas();
  Run("Character.Load(5, 7, 3);");
  EXPECT_EQ(AddedCharas(), before);
  EXPECT_EQ(SwordChoice_InUseCount(), 2u);
  EXPECT_EQ(LoadedCharaIds(), std::vector<std::int32_t>{5});
}

TEST_F(CharaBuiltins, LoadSwordsAndTwins) {
  AddTemplate(7, 33, 4);
  AddTemplate(8, 34, -1);
  Guest_WriteI16(game_state_ + 274, 61);  // the player's look
  struct Case {
    const char* script;
    Lines adds;
  };
  const Case cases[] = {
      {"Character.Load(5, 7);", {"Field_AddChara(5, 7, 33, -1, -1, 0, spawn)"}},
      {"Character.Load(5, 7, 2, 1, 1);", {"Field_AddChara(5, 7, 33, 2, 1, 1, spawn)"}},
      {"Character.Load(5, 7, -2);",
       {"Field_AddChara(5, 7, 33, -1, -1, 0, spawn)", "Field_AddChara(1005, 7, 33, 4, -1, 0, twin)"}},
      {"Character.Load(5, 8, -2);",
       {"Field_AddChara(5, 8, 34, -1, -1, 0, spawn)", "Field_AddChara(1005, 8, 34, 0, -1, 0, twin)"}},
      {"Character.Load(5, 7, 0);",  // the pick gives 9
       {"Field_AddChara(5, 7, 33, 9, -1, 0, spawn)", "Field_AddChara(1005, 7, 33, 9, -1, 0, twin)"}},
      {"Character.Load(0, 7, 2);", {"Field_AddChara(0, 7, 61, 2, -1, 0, spawn)"}},
      {"Character.Load(100, 7, 2);", {"Field_AddChara(100, 7, 61, 2, -1, 0, spawn)"}},
      {"Character.Load(1005, 7, 2);", {"Field_AddChara(1005, 7, 33, 2, -1, 0, spawn)"}},
  };
  for (const Case& c : cases) {
    Clear();
    PickSword(7, 9);
    Run(c.script);
    EXPECT_EQ(AddedCharas(), c.adds) << c.script;
  }
  // The sword choice falls back on the template's sword.
  Clear();
  PickSword(7, -1);
  SwordChoice_Reset();
  Run("Character.Load(5, 7, 0);");
  EXPECT_EQ(AddedCharas(),
            (Lines{"Field_AddChara(5, 7, 33, 4, -1, 0, spawn)", "Field_AddChara(1005, 7, 33, 4, -1, 0, twin)"}));
  EXPECT_EQ(SwordChoice_InUseCount(), 1u);
  EXPECT_TRUE(SwordInUse(4));
  // The player's accessories; the list emptied when only one character is left.
  Clear();
  AddChara(3);
  LoadedCharaIds() = {3, 4};
  Run("Character.Load(0, 7, -1);");
  EXPECT_EQ(Wearing(), std::vector<std::int32_t>{0});
  EXPECT_EQ(LoadedCharaIds(), std::vector<std::int32_t>{0});
  // Id 100 takes over a broken sword from the player.
  Clear();
  AddChara(0);
  GiveSword(0, 1);
  Run("Character.Load(100, 7, 2);");
  EXPECT_EQ(SwordBroken(100), 1);
}

TEST_F(CharaBuiltins, LoadWithoutTemplateIsAScriptError) {
  std::string err;
  Run("Character.Load(5, 77, 2); print(\"goes on\");", 100, nullptr, &err);
  EXPECT_NE(err.find("[script] ERROR : Character.Load: no such parameters 77"), std::string::npos) << err;
  EXPECT_TRUE(Ids().empty());
  EXPECT_TRUE(LoadedCharaIds().empty());
}

TEST_F(CharaBuiltins, DeleteDefersNineAndCleanUpRemovesThem) {
  for (std::int32_t id = 1; id <= 10; ++id) {
    AddChara(id);
    AddChara(id + 1000);
    LoadedCharaIds().push_back(id);
  }
  Run("i = 1; while (i <= 10) { Character.Delete(i); i += 1; }");
  EXPECT_EQ(FormerCharaIds(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The tenth goes at once, both forms; the nine are parked, and stand.
  EXPECT_EQ(Find(10), nullptr);
  EXPECT_EQ(Find(1010), nullptr);
  EXPECT_EQ(Ids().size(), 18u);
  for (std::int32_t id = 1; id <= 9; ++id) {
    ASSERT_NE(Find(id + 10000), nullptr) << id;
    ASSERT_NE(Find(id + 11000), nullptr) << id;
    EXPECT_EQ(Routine(id + 10000), "ai 0") << id;
    EXPECT_EQ(Routine(id + 11000), "ai 0") << id;
  }
  EXPECT_EQ(LoadedCharaIds().size(), 9u);
  Run("Character.FormerCleanUp();");
  EXPECT_TRUE(AddedCharas().empty());
  EXPECT_TRUE(Ids().empty());  // all eighteen removed
  EXPECT_TRUE(FormerCharaIds().empty());
  EXPECT_TRUE(LoadedCharaIds().empty());
  // The player goes at once, its accessories with it.
  Accessories_Add(Guest_ReadU32(kGuestAccessoriesWord), AddChara(0).status);
  ASSERT_EQ(Wearing(), std::vector<std::int32_t>{0});
  Run("Character.Delete(0);");
  EXPECT_TRUE(AddedCharas().empty());
  EXPECT_TRUE(Ids().empty());
  EXPECT_TRUE(Wearing().empty());
}

// WaitLoading waits for both forms of a character; one whose files could not
// be read is never ready, and is not waited on for ever.
TEST_F(CharaBuiltins, WaitLoadingEndsWhenBothFormsAreReadyOrCannotLoad) {
  AddChara(5);
  AddChara(1005);
  SetReady(1005, false);
  EXPECT_EQ(Frames("Character.WaitLoading(5);", 5), 5);
  EventVm->threads.clear();
  SetLoadFailed(1005);
  EXPECT_EQ(Frames("Character.WaitLoading(5);", 5), 0);
  SetReady(1005, true);
  EXPECT_EQ(Frames("Character.WaitLoading(5);", 5), 0);
}

TEST_F(CharaBuiltins, MotionsAndFaces) {
  AddChara(5);
  // A frame motion of one frame is held there; of a span it plays.
  Run("Character.PlayFrameMotion(5, 12, 30);");
  EXPECT_EQ(Loop(5), "12, -1, 0, 30, 30, 1");
  EXPECT_EQ(Action(5), 12);
  EXPECT_FALSE(Playing(5));
  Run("Character.PlayFrameMotion(5, 12, 10, 20);");
  EXPECT_EQ(Loop(5), "12, 1, 0, 10, 20, 1");
  EXPECT_TRUE(Playing(5));
  // WaitMotion for a frame never shown gives up on its 22nd poll.
  SetMotionFrame(5, 7.0f);
  EXPECT_EQ(Frames("Character.WaitMotion(5, 20, 1);"), 21);
  // Reaching the frame, it holds the motion there only when asked to.
  ASSERT_TRUE(Playing(5));
  EXPECT_EQ(Frames("Character.WaitMotion(5, 7);"), 0);
  EXPECT_TRUE(Playing(5));
  EXPECT_EQ(Frames("Character.WaitMotion(5, 7, 1);"), 0);
  EXPECT_FALSE(Playing(5));
  // PlayMotion waits for a character that is not ready; the request's
  // frames left open are the motion's own (0 to 10).
  SetReady(5, false);
  Run("Character.PlayMotion(5, 4, 2);", 3);
  EXPECT_EQ(Action(5), 12);
  SetReady(5, true);
  Run("", 2);
  EXPECT_EQ(Loop(5), "4, 2, 0, 0, 10, 0");
  EXPECT_EQ(Action(5), 4);
  // One whose files could not be read is not waited on: nothing plays, the
  // script goes on.
  Run("Character.PlayFrameMotion(5, 12, 30);");
  SetLoadFailed(5);
  EXPECT_EQ(Frames("Character.PlayMotion(5, 4, 2);", 3), 0);
  EXPECT_EQ(Loop(5), "12, -1, 0, 30, 30, 1");
  EXPECT_EQ(Action(5), 12);
  SetReady(5, true);
  struct Case {
    const char* script;
    bool drops;  // what it holds
    const char* face;  // as the case leaves it
    std::int32_t action;  // 99 before each case
    bool drawn;
  };
  constexpr char kKept[] = "mouth 9/9/9 expr 9/9/9 eyes 9/9/9 rest 9";
  const Case cases[] = {
      {"Character.SetMouth(5, 2);", false, kKept, 99, false},
      {"Character.SetMouth(5, 1);", false, "mouth 9/2/0 expr 9/9/9 eyes 9/9/9 rest 9", 99, false},  // open: mode 2
      {"Character.Wink(5);", false, "mouth 9/9/9 expr 9/9/9 eyes 2/9/3 rest 9", 99, false},
      {"Character.Wink(5, 2);", false, "mouth 9/9/9 expr 9/9/9 eyes 2/9/9 rest 2", 99, false},
      {"Character.SetFace(5, 6);", false, "mouth 9/9/9 expr 0/0/0 eyes 9/9/9 rest 9", 99, false},  // out of range: 0
      {"Character.SetFace(5);", false, kKept, 99, false},
      // Drawn and standing with the sword; sheathed, the action kept.
      {"Character.QuickDrawSword(5);", false, kKept, 131, true},
      {"Character.QuickDrawSword(5, 0, 1);", false, kKept, 99, false},
      {"Character.PlayWeapon(5, 1);", false, kKept, 46, false},
      {"Character.SetPose(5);", true, kKept, 0, false},  // standing idle
  };
  // Character 5 holds a pot in the cases that do not drop it.
  const GuestAddr pot = AddObject();
  for (const Case& c : cases) {
    GiveFace(5);
    if (c.drops)
      CharaList_SetHolding(chara_list_, 0, 5);  // holds nothing
    else
      GiveHeld(5, pot);
    Guest_WriteI32(Find(5)->action, 99);
    Guest_WriteU32(Find(5)->flags, Guest_ReadU32(Find(5)->flags) & ~0xFu);  // no pose
    Run(c.script);
    EXPECT_TRUE(AddedCharas().empty()) << c.script;
    EXPECT_EQ(Held(5), c.drops ? 0u : pot) << c.script;
    EXPECT_EQ(Holding(5), !c.drops) << c.script;
    EXPECT_EQ(Guest_ReadF32(pot + obj::kVelocity + 4), 0.0f) << c.script;
    EXPECT_EQ(Face(5), c.face) << c.script;
    EXPECT_EQ(Action(5), c.action) << c.script;
    EXPECT_EQ((Guest_ReadU32(Find(5)->flags) & 0x100) != 0, c.drawn) << c.script;
    if (c.action == 0) {
      EXPECT_EQ(Guest_ReadU32(Find(5)->flags) & 0xF, 1u) << c.script;  // the pose reset
    }
  }
  // Holding the pot, SetPose lets it go with a small upward push; the pose
  // is reset while it still holds it (the idle of one holding something).
  GiveHeld(5, pot);
  Run("Character.SetPose(5);");
  EXPECT_EQ(Held(5), 0u);
  EXPECT_FALSE(Holding(5));
  EXPECT_EQ(Guest_ReadF32(pot + obj::kVelocity + 4), 0.1f);
  EXPECT_EQ(Guest_ReadU32(pot + obj::kHolder), 0u);
  EXPECT_EQ(Action(5), 8);
  // StopAllMotion: each character and its twin once; the dead keep their eyes.
  Clear();
  AddChara(0);
  AddChara(5);
  AddChara(1005);
  for (std::int32_t id : {0, 5, 1005}) {
    GiveFace(id);
    SetPlaying(id);
  }
  Guest_WriteU32(Find(1005)->flags, 0x10);
  Run("Character.StopAllMotion();");
  EXPECT_EQ(Face(0), "mouth 9/9/9 expr 9/9/9 eyes 0/0/0 rest 0");
  EXPECT_EQ(Face(5), "mouth 9/9/9 expr 9/9/9 eyes 0/0/0 rest 0");
  EXPECT_EQ(Face(1005), "mouth 9/9/9 expr 9/9/9 eyes 9/0/0 rest 9");
  for (std::int32_t id : {0, 5, 1005}) EXPECT_FALSE(Playing(id)) << id;  // 1005 as 5's twin and itself
}

// EraseWeapon takes the character's sword model away through the
// character's own class; the sword record stays.
TEST_F(CharaBuiltins, EraseWeaponClearsTheSwordModel) {
  AddChara(5);
  AddChara(6);
  for (std::int32_t id : {5, 6}) {
    GiveSword(id, 0);
    Guest_WriteU32(Find(id)->swords + swords::kModel, 0x1230);  // never read
  }
  Run("Character.EraseWeapon(5); Character.EraseWeapon(7);");
  EXPECT_EQ(Guest_ReadU32(Find(5)->swords + swords::kModel), 0u);
  EXPECT_EQ(Guest_ReadU32(Find(5)->swords + swords::kRecord), Find(5)->sword);
  EXPECT_EQ(SwordBroken(5), 0);
  EXPECT_EQ(Guest_ReadU32(Find(6)->swords + swords::kModel), 0x1230u);
}

TEST_F(CharaBuiltins, TwinsTradePlaces) {
  AddChara(5, 1.0f, 2.0f, 3.0f);
  AddChara(1005);
  SetHp(5, 80, 100);
  SetHp(1005, 150, 200);
  Guest_WriteI16(Find(5)->status + 70, 3);
  Guest_WriteU32(Find(5)->flags, 0x100);
  Guest_WriteI32(Find(5)->action, 17);
  SetMotionFrame(5, 9.0f);
  Guest_WriteI32(Find(1005)->chara + 120, 0);
  Run("Character.ChangeBattleChara(5, 1);");
  EXPECT_EQ(Active(1005), 1);
  EXPECT_EQ(Active(5), 0);
  EXPECT_EQ(Matrix(1005)[12], 1.0f);
  EXPECT_EQ(Matrix(1005)[14], 3.0f);
  EXPECT_EQ(Hp(1005), 80);
  EXPECT_EQ(Guest_ReadI16(Find(1005)->status + 66), 100);
  EXPECT_EQ(Guest_ReadI16(Find(1005)->status + 70), 3);
  // Its sword drawn as the character's was, playing the same motion from
  // the same frame (to the motion's end).
  EXPECT_NE(Guest_ReadU32(Find(1005)->flags) & 0x100, 0u);
  EXPECT_EQ(Loop(1005), "17, 0, 0, 9, 10, 0");
  EXPECT_EQ(Action(1005), 17);
  EXPECT_TRUE(AddedCharas().empty());
  // The twin acts for the character now; GetBattleCharaID needs no field.
  Run("Character.SetVisible(5, 1); print(Character.GetBattleCharaID(5));");
  EXPECT_TRUE(AddedCharas().empty());
  EXPECT_EQ(Active(5), 0);
  EXPECT_EQ(Active(1005), 1);
  Run("Character.SetVisible(5, 0);");  // hides the twin, not the story form
  EXPECT_EQ(Active(5), 0);
  EXPECT_EQ(Active(1005), 0);
  Guest_WriteI32(Find(1005)->chara + 120, 1);
  Run("Character.ChangeBattleChara(5, 0);");
  EXPECT_EQ(Active(5), 1);
  EXPECT_EQ(Active(1005), 0);
  // The sword stays drawn, the character standing with it.
  EXPECT_NE(Guest_ReadU32(Find(5)->flags) & 0x100, 0u);
  EXPECT_EQ(Action(5), 131);
  EXPECT_TRUE(AddedCharas().empty());
  // At full health the twin's hit points are reported.
  SetHp(5, 100, 100);
  SetHp(1005, 40, 100);
  EXPECT_EQ(Run("print(Character.GetHp(5));"), "[script] 40\n");
  // ChangePerformance hands the battle form's broken sword back.
  GiveSword(1005, 1);
  GiveSword(5, 0);
  Guest_WriteI32(Find(1005)->chara + 120, 1);
  Guest_WriteI32(Find(5)->action, 99);
  Guest_WriteU32(Find(5)->flags, Guest_ReadU32(Find(5)->flags) & ~0xFu);  // no pose
  Run("Character.ChangePerformance();");
  EXPECT_EQ(Active(5), 1);
  EXPECT_EQ(SwordBroken(5), 1);
  // Its pose reset: standing idle with the sword.
  EXPECT_EQ(Guest_ReadU32(Find(5)->flags) & 0xF, 1u);
  EXPECT_EQ(Action(5), 131);
}

TEST_F(CharaBuiltins, HitPointsMoneyAndQuestions) {
  AddChara(5);
  struct Case {
    const char* script;
    std::int16_t hp, max;
  };
  const Case cases[] = {
      {"Character.SetHp(-5, 5);", 0, 100},          {"Character.SetHp(150, 5);", 100, 100},
      {"Character.AddHp(2147483647, 5);", 100, 100}, {"Character.AddHp(-30, 5);", 70, 100},
      {"Character.SetMaxHp(20000, 5);", 100, 9999},
  };
  for (const Case& c : cases) {
    SetHp(5, 100, 100);
    Run(c.script);
    EXPECT_EQ(Hp(5), c.hp) << c.script;
    EXPECT_EQ(Guest_ReadI16(Find(5)->status + 66), c.max) << c.script;
  }
  const GuestAddr money = game_state_ + 262, gained = game_state_ + 2124, spent = game_state_ + 2126;
  Run("Character.SetMoney(12000);");
  EXPECT_EQ(Guest_ReadI16(money), 9999);
  EXPECT_EQ(Guest_ReadU16(gained), 9999);
  Run("Character.AddMoney(-50000, 3);");
  EXPECT_EQ(Guest_ReadI16(money), 0);
  EXPECT_EQ(Guest_ReadU16(spent), 9999);
  Guest_WriteU16(gained, 65000);
  Run("Character.AddMoney(2147483647);");
  EXPECT_EQ(Guest_ReadI16(money), 9999);  // not a wrapped sum
  EXPECT_EQ(Guest_ReadU16(gained), 65535);
  EXPECT_EQ(Run("print(Character.GetMoney());"), "[script] 9999\n");
  // Who hit the twin last.
  AddChara(1003);
  AddChara(1005);
  SetLastAttacker(1003, Find(1005)->status);
  Guest_WriteU32(Find(5)->flags, 0x10);
  EXPECT_EQ(Run("print(Character.GetLastAttackedInfo(3)); print(Character.GetLastAttackedInfo(5));"
                "print(Character.DeadCheck(5));"),
            "[script] 5\n[script] -1\n[script] 1\n");
  // NotDead: the floor of both forms, by default the twin's maximum.
  SetHp(1005, 10, 300);
  Run("Character.NotDead(5);");
  EXPECT_EQ(Guest_ReadI16(Find(5)->status + 72), 300);
  EXPECT_EQ(Guest_ReadI16(Find(1005)->status + 72), 300);
  Run("Character.NotDead(5, 0);");
  EXPECT_EQ(Guest_ReadI16(Find(5)->status + 72), -1);
}

TEST_F(CharaBuiltins, PlacingAndLooking) {
  AddChara(5);
  AddChara(6, 4.0f, 2.0f, 0.0f);
  ScriptOrigin() = {10.0f, 0.0f, 0.0f, 1.0f};
  Run("Character.SetPos(5, L(1.0, 2.0, 0.0));");
  EXPECT_EQ(Matrix(5)[12], 11.0f);
  EXPECT_EQ(Matrix(5)[13], 2.0f);
  EXPECT_EQ(Run("p = Character.GetPos(5); print(p.Pos(0)); print(p.Pos(1));"), "[script] 1.000000\n[script] 2.000000\n");
  // LookIDChara faces the other character: from x 11 toward x 4.
  Run("Character.LookIDChara(5, 6);");
  EXPECT_EQ(Matrix(5)[8], -1.0f);
  EXPECT_EQ(Matrix(5)[2], 1.0f);
  EXPECT_EQ(Matrix(5)[12], 11.0f);
  // LookAtChara aims at a bone the skeleton has, and at no other.
  SyntheticImage_WriteLookBones({2, 9, -1, 0, 0, 0, 0, 0, 0});
  FakeChara& six = *Find(6);
  GiveBones(six, 4);
  Run("Character.LookAtChara(5, 6, 0); Character.LookAtChara(5, 6, 1); Character.LookAtChara(5, 6, 2);"
      "Character.LookAtChara(5, 6, 9); Character.LookAtChara(6, 6, 0);");
  EXPECT_TRUE(AddedCharas().empty());
  EXPECT_EQ(std::vector<float>(LookPoint(5), LookPoint(5) + 4), (std::vector<float>{2, 20, 200, 1}));
  EXPECT_EQ(LookSet(5), 1);
  EXPECT_EQ(LookSet(6), 0);
  // The one aim updated the bones' world matrices: each kept, its mark cleared.
  for (std::uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(six.bones + 4) + bones::kBoneSize * k + bones::kFlags), 0u) << k;
  Run("Character.LookAtPos(5, L(1.0, 0.0, 0.0));");
  EXPECT_EQ(std::vector<float>(LookPoint(5), LookPoint(5) + 4), (std::vector<float>{11, 0, 0, 1}));
  EXPECT_EQ(LookSet(5), 1);
  Run("Character.LookAtPos(5);");  // looks no more
  EXPECT_EQ(LookSet(5), 0);
  EXPECT_TRUE(AddedCharas().empty());
}

TEST_F(CharaBuiltins, TurnDirection) {
  AddChara(5);
  ScriptOrigin() = {2.0f, 0.0f, 4.0f, 1.0f};
  Guest_WriteU8(Find(5)->chara + 181, 1);  // it was looking at something
  // Int coordinates count 0.0: it turns toward the origin itself, (2, 0, 4)
  // from where it stands facing +z, 26.6 degrees away: two turns of 15
  // degrees, then it faces it (within 11.5 degrees) and stops.
  EXPECT_EQ(Frames("Character.TurnDirection(5, 1, 0, 5);", 1), 1);
  EXPECT_EQ(Guest_ReadU8(Find(5)->chara + 181), 0);  // no looking while it turns
  EXPECT_NEAR(Matrix(5)[8], std::sin(15.0f * 3.14159265f / 180.0f), 1e-5f);  // the first turn
  EXPECT_EQ(Frames(""), 1);  // the second, then it faces it
  EXPECT_EQ(Guest_ReadU8(Find(5)->chara + 181), 1);  // looking again
  EXPECT_NEAR(Matrix(5)[8], 0.5f, 1e-5f);  // turned 30 degrees toward +x
  EXPECT_NEAR(Matrix(5)[10], std::sqrt(3.0f) / 2, 1e-5f);
  EXPECT_EQ(Matrix(5)[12], 0.0f);  // where it stood
}

TEST_F(CharaBuiltins, RoutinesAreInstalledPausedResumedAndAskedAfter) {
  AddChara(0);
  AddChara(5);
  // Computer control for a character, pad control for the player.
  Run("Character.TaskInit(5); Character.TaskInit(0);");
  EXPECT_EQ(Routine(5), "ai 0");
  EXPECT_EQ(Routine(0), "pad 0");
  // Pausing and resuming the player also sets the field's state word; the
  // other character's routine is left as it was.
  struct Case {
    const char* script;
    std::int32_t id;
    bool runs;
    std::int32_t state;
  } cases[] = {
      {"Character.PauseTask(5);", 5, false, 1},
      {"Character.ResumeTask(5);", 5, true, 1},
      {"Character.PauseTask(0);", 0, false, 0},
      {"Character.ResumeTask(0);", 0, true, 2},
  };
  for (const Case& c : cases) {
    Guest_WriteI32(field_ + 8, 1);
    const std::int32_t other = c.id == 0 ? 5 : 0;
    SetRoutineRuns(c.id, !c.runs);
    SetRoutineRuns(other, !c.runs);
    Run(c.script);
    EXPECT_TRUE(AddedCharas().empty()) << c.script;
    EXPECT_EQ(RoutineRuns(c.id), c.runs) << c.script;
    EXPECT_EQ(RoutineRuns(other), !c.runs) << c.script;
    EXPECT_EQ(Guest_ReadI32(field_ + 8), c.state) << c.script;
  }
  // Whether the routine is done; a missing character's is not.
  SetRoutineDone(5);
  EXPECT_EQ(Run("print(Character.IsEndTask(5)); print(Character.IsEndTask(0)); print(Character.IsEndTask(9));"),
            "[script] 1\n[script] 0\n[script] 0\n");
}

TEST_F(CharaBuiltins, MoveAndMoveWait) {
  AddChara(5);
  const std::pair<const char*, const char*> moves[] = {
      {"Character.Move(5, 2, 1.0, 2.0, 3.0);", "ai 8, to 1.0 2.0 3.0 flag 0"},
      {"Character.Move(5, 3, 1.0, 2.0, 3.0, 1);", "ai 8, to 1.0 2.0 3.0 flag 1"},
      {"Character.Move(5, 0, 1.0, 2.0, 3.0, 7);", "ai 2, to 1.0 2.0 3.0 mode 0 flag 1"},
      {"Character.Move(5, 1, 1.0, 2.0, 3.0);", "ai 2, to 1.0 2.0 3.0 mode 1 flag 0"},
  };
  for (const auto& [script, routine] : moves) {
    Run(script);
    EXPECT_EQ(Routine(5), routine) << script;
  }
  // A character that never arrives and never moves: given up on the 47th
  // poll, it stands.
  EXPECT_EQ(Frames("Character.MoveWait(5);"), 46);
  EXPECT_EQ(Routine(5), "ai 0");
  // The player, arrived, while the field is in state 1 and in state 2.
  AddChara(0);
  for (std::int32_t state : {1, 2}) {
    SetRoutineDone(0);
    Guest_WriteI32(field_ + 8, state);
    EXPECT_EQ(Frames("Character.MoveWait(0);"), 0);
    EXPECT_EQ(Routine(0), state == 1 ? "ai 0" : "pad 0");
  }
}

TEST_F(CharaBuiltins, PathsAndPointToPointRuns) {
  AddChara(5);
  Run("Character.PathAdd(5, [L(1.0, 0.0, 0.0), 7, L(3.0, 0.0, 0.0)]); Character.PathAdd(5, [L(1.0, 0.0, 0.0)]);"
      "Character.PathRunningExec(5, 1, 0);");
  // The path's three points, and its routes over the stage's ground: a table
  // of the ways on from each of the points.
  const GuestAddr path = PathTable().at(5);
  EXPECT_EQ(Guest_ReadI32(path + 4), 3);
  EXPECT_EQ(GMap_Count(path + 12), 3);
  EXPECT_EQ(Routine(5), "ai 4, points 3 flags 10");
  // Emptied, the table takes a new path of 5, its routes built in turn.
  Run("Character.PathAllInit(); Character.PathAdd(5, [L(1.0, 0.0, 0.0), L(2.0, 0.0, 0.0)]);");
  EXPECT_NE(PathTable().at(5), 0u);
  EXPECT_EQ(GMap_Count(PathTable().at(5) + 12), 2);
  // A path record the heap cannot supply: no path.
  Run("Character.PathAllInit();");
  const std::vector<GuestAddr> taken = ExhaustGuestHeap(192);
  Run("Character.PathAdd(5, [L(1.0, 0.0, 0.0)]);");
  ReleaseGuestHeap(taken);
  EXPECT_TRUE(PathTable().empty());
  // Eleven Locators: no run; two: back and forth until state 2.
  const GuestAddr before = RoutineOf(5);
  EXPECT_EQ(Frames("l = L(0.0, 0.0, 0.0); Character.PathRunningExec2(5, 0, 0, 0.5, [l, l, l, l, l, l, l, l, l, l, l]);"),
            0);
  EXPECT_EQ(RoutineOf(5), before);
  // The character arrives at each frame's start: a new leg every frame. The
  // routines it was given, in order.
  Lines routines;
  GuestAddr seen = before;
  const auto note = [&] {
    if (RoutineOf(5) == seen) return;
    seen = RoutineOf(5);
    routines.push_back(Routine(5));
  };
  before_frame_ = [&](int) {
    note();
    SetRoutineDone(5);
  };
  Run("Character.PathRunningExec2(5, 1, 1, 0.5, [L(1.0, 0.0, 0.0), L(2.0, 0.0, 0.0)]);", 3);
  Run("Character.SetPathRunState2(5, 3);", 1);
  EXPECT_EQ(PathRunStates().at(5), 1);
  Run("Character.SetPathRunState2(5, 2);", 5);
  before_frame_ = nullptr;
  note();
  EXPECT_TRUE(EventVm->threads.empty());
  ASSERT_GE(routines.size(), 4u);
  EXPECT_EQ(routines[0], "ai 2, to 1.0 0.0 0.0 mode 1 flag 1");
  EXPECT_EQ(routines[1], "ai 2, to 2.0 0.0 0.0 mode 1 flag 1");
  EXPECT_EQ(routines[2], "ai 2, to 1.0 0.0 0.0 mode 1 flag 1");
  EXPECT_EQ(routines.back(), "ai 0");
}

// Emptying the run states ends a running point-to-point wait where it stands.
TEST_F(CharaBuiltins, PathAllInit2EndsARunningPointToPointRun) {
  AddChara(5);
  Run("Character.PathRunningExec2(5, 0, 0, 0.5, [L(1.0, 0.0, 0.0), L(2.0, 0.0, 0.0)]);", 3);
  ASSERT_EQ(EventVm->threads.size(), 1u);
  EXPECT_EQ(PathRunStates().at(5), 1);
  const GuestAddr leg = RoutineOf(5);
  Run("Character.PathAllInit2();", 2);
  EXPECT_TRUE(PathRunStates().empty());
  EXPECT_TRUE(EventVm->threads.empty());
  EXPECT_EQ(RoutineOf(5), leg);  // the character is left as it is
  EXPECT_EQ(Routine(5), "ai 2, to 1.0 0.0 0.0 mode 0 flag 0");
}

TEST_F(CharaBuiltins, LookAtTarget) {
  AddChara(5);
  AddChara(6);
  EXPECT_EQ(Frames("Character.LookAtTarget(5, 6, 9);"), 0);
  EXPECT_TRUE(AddedCharas().empty());
  EXPECT_EQ(Routine(6), "none");
  // A target still loading has no bones: no look point, but the wait goes on.
  EXPECT_EQ(Frames("Character.LookAtTarget(5, 6, 1);", 5), 5);
  EXPECT_EQ(LookSet(5), 0);
  EventVm->threads.clear();
  GiveBones(*Find(6), 21);
  SetRoutineDone(6);
  const GuestAddr done = RoutineOf(6);
  EXPECT_EQ(Frames("Character.LookAtTarget(5, 6, 0);"), 0);
  EXPECT_EQ(std::vector<float>(LookPoint(5), LookPoint(5) + 4), (std::vector<float>{20, 200, 2000, 1}));
  // The target is given a new standing routine.
  EXPECT_NE(RoutineOf(6), done);
  EXPECT_EQ(Routine(6), "ai 0");
}

TEST_F(CharaBuiltins, WaitsAllocateNothingWhilePolling) {
  AddChara(5);
  AddChara(6);
  AddChara(7);
  GiveBones(*Find(6), 21);
  before_frame_ = [](int) { SetRoutineDone(7); };  // a new leg every frame
  Run("Character.MoveWait(5);", 1);
  Run("Character.TurnDirection(5, -1.0, 0.0, -1.0, 1.0);", 1);  // 135 degrees away at 1 a frame
  Run("Character.LookAtTarget(5, 6, 2);", 1);
  Run("Character.PathRunningExec2(7, 0, 0, 0.5, [L(1.0, 0.0, 0.0), L(2.0, 0.0, 0.0)]);", 1);
  const std::uint32_t live = WalkGuestHeap().live_blocks;
  Run("", 20);
  EXPECT_EQ(WalkGuestHeap().live_blocks, live);
  EXPECT_EQ(EventVm->threads.size(), 4u);
}

// Attributes, arguments and list elements may hold empty values (a call
// that left no result). No built-in may take such a value for an object: the
// root's Locator emptied, then every built-in of every script object called
// with empty arguments, and with numbers in front of them so that the calls
// get past their id checks to the values they look at. Each script either
// runs to its end or its thread stops; the sanitizers watch the rest.
TEST_F(CharaBuiltins, EmptyValuesAreNeverTakenForObjects) {
  AddChara(0);
  AddChara(5);
  GiveBones(*Find(5), 4);
  constexpr char kEmpty[] = "e = operate(root; def () {}; );\n";
  struct Case {
    const char* what;
    const char* source;
  };
  const Case locator_cases[] = {
      {"L", "x = L(1.0, 2.0, 3.0); print(\"end\");"},
      {"GetPos", "x = Character.GetPos(5); print(\"end\");"},
  };
  for (const Case& c : locator_cases) {
    SCOPED_TRACE(c.what);
    Reset(field_);
    player_->stepsPerFrame = 9999;
    EXPECT_EQ(Run(std::string(kEmpty) + "Locator = e;\n" + c.source, 5), "[script] end\n");
  }

  // The names the host itself calls by: the cancel handler, StartScript and
  // PathAllInit, each emptied by a script.
  Reset(field_);
  player_->stepsPerFrame = 9999;
  Run(std::string(kEmpty) + "OnCancelEvent = e; StartScript = e; Character.PathAllInit = e;", 5);
  {
    CaptureOutput quiet;
    EventPlayer_RunCancelHandler();
    EventVm->RunThreads(10);
    EventPlayer_StartScript(player_, "Next", nullptr);
    EventVm->RunThreads(10);
    EventPlayer_Cancel();
  }
  EXPECT_TRUE(EventVm->threads.empty());

  Reset(field_);
  std::vector<std::string> calls;
  for (const auto& [name, value] : std::as_const(EventVm->root->attrs)) {
    if (qel::Is(value, qel::Type::Native)) {
      calls.push_back(name);
    } else if (value && name != "List" && name.rfind("__", 0) != 0) {
      for (const auto& [method, fn] : std::as_const(value->attrs))
        if (qel::Is(fn, qel::Type::Native)) calls.push_back(name + "." + method);
    }
  }
  ASSERT_GT(calls.size(), 100u);
  const char* const arguments[] = {"e, e, e, e, e, e, e, e", "5, e, e, e, e, e, e, e", "5, 0, e, e, e, e, e, e",
                                   "5, 0, 1, e, e, e, e, e", "5, [e, e], [e], e, e, e, e, e"};
  for (const std::string& call : calls) {
    if (call == "print") continue;  // prints nothing for an empty value, and ends
    for (const char* args : arguments) {
      SCOPED_TRACE(call + "(" + args + ")");
      Reset(field_);
      player_->stepsPerFrame = 9999;
      Run(std::string(kEmpty) + call + "(" + args + ");\n", 3);
      EventVm->threads.clear();
    }
  }
}

}  // namespace
