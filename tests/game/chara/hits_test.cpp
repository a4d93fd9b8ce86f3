/*
 * Tests how characters take and deal hits, working on characters built in guest memory. The setup
 * registers body motions, including three attack actions whose hit window is frames 0 to 8. It
 * also installs an effect manager, an options block and a game state. Make builds ready characters
 * with a numbered bone set and their body and two sword volumes. Each test writes a volume's
 * result word, damage or score directly, as a collision pass would, then calls the character's
 * handler. It checks hit points, posture, actions, sword wear and tally, the game state counters,
 * and a log of sounds and effects in the order they were made.
 */
#include "game/chara/hits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_player.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/point_lights.h"
#include "game/world/trail.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/body_builders.h"
#include "support/capture.h"
#include "support/chara_kit.h"
#include "support/env.h"
#include "support/game_archive.h"
#include "support/item_builders.h"
#include "support/motion_builders.h"
#include "support/placement_file.h"
#include "support/platform_calls.h"
#include "support/world_image.h"

namespace {

using namespace qmr::test;
using namespace chara;

// Sounds and effects in order; cleared by SetUp and by tests before the call they check.
std::vector<std::string> g_log;
// Effects already logged, so each effect appears once however often the list is walked.
std::set<GuestAddr> g_seen;

// Logs the combat effects made since the last look, each as what it is on
// the effect manager: a spray and its kind, an impact and its sub-type, a
// ring, a flash. What those make in turn (the sparks an impact throws, the
// streaks and glare beside a strong flash) is not logged.
void NoteNewEffects() {
  const GuestAddr manager = Guest_ReadU32(effects::kManagerWord);
  // Before a manager is published there is nothing to walk.
  if (manager == 0) return;
  const GuestAddr list = manager + effects::kLive;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr e = GList_NodeValue(n);
    // insert reports false for an effect seen on an earlier walk.
    if (!g_seen.insert(e).second) continue;
    // The word at offset 8 tells the effect's type; types other than these four are left out of
    // the log.
    const std::uint32_t vtable = Guest_ReadU32(e + 8);
    if (vtable == effects::kSprayVtable) g_log.push_back("spray " + std::to_string(Guest_ReadI32(e + 0x34)));
    if (vtable == effects::kImpactVtable) g_log.push_back("impact " + std::to_string(Guest_ReadI32(e + 0x30)));
    if (vtable == effects::kRingVtable) g_log.push_back("ring");
    if (vtable == effects::kFlashVtable) g_log.push_back("flash");
  }
}

// Zeroed guest memory, so every field of a block starts at 0 and list heads and options hold only
// what the test writes.
GuestAddr Block(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  std::memset(Guest_Ptr(a), 0, size);
  return a;
}

// One bone track and a loop from frame 0, enough for the action to run to `end`.
MotionSpec Plain(std::int16_t end) {
  MotionSpec s;
  s.end_frame = end;
  s.loop_start = 0;
  s.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
  return s;
}

// Attack actions: 200 both blades, 201 bone 5, 202 both bones with a body
// blow's shape; hit window frames 0..8.
constexpr std::int32_t kBothBlades = 200, kOneBone = 201, kBodyBlow = 202;

class Hits : public CharaTest {
 protected:
  void SetUp() override {
    CharaTest::SetUp();
    // The trace variable starts unset, and the swords module is reset whenever it changes, so a
    // test that sets it gets the traced output.
    env_.Unset("QMR_TRACE_HITS").OnChange(&CharaSwords_ResetForTest);
    CharaSwords_ResetForTest();
    g_log.clear();
    Guest_WriteU32(motion::kPlayerVtable + 8, 0x1377F0);
    Guest_WriteU32(motion::kPlayerVtable + 12, 0x137860);
    // Effects made before a sound are logged before it.
    sound_.on_call = [](const SoundCall& s) {
      NoteNewEffects();
      if (s.name == "play_se") g_log.push_back("se " + std::to_string(s.args[0]));
      // Argument 4 of the random sound is logged as the voice.
      if (s.name == "play_random_se") g_log.push_back("voice " + std::to_string(s.args[4]));
    };
    Trail_ResetForTest();
    // The effect manager the glints of learnt techniques and the blows'
    // effects go to; sprays are made only with the options' blood on.
    effects_ = Block(effects::kManagerSize);
    // An empty live list that the effect spawners add to.
    GList_Init(effects_ + effects::kLive);
    Guest_WriteU32(effects::kManagerWord, effects_);
    const GuestAddr options = Block(256);
    Guest_WriteI32(options + 0xc, 1);  // pools and sprays shown
    Guest_WriteU32(kGuestOptionsWord, options);
    // Holds the counters the scoring test reads at offsets 2112, 2114 and 2138.
    state_ = Block(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    // The attack part names the blades or a bone (256 for both blades, 5 for bone 5), and the
    // window runs from frame 0 to 8.
    auto attack = [](std::int32_t part, std::int32_t kind) {
      InfoSpec info;
      info.attack = std::array<std::int32_t, 10>{part, kind, 0, 8, 0, 8, 0, 0, 0, 0};
      return info;
    };
    // Action 0 is the idle the tests force between cases; 83, 145, 146 and 147 are the reactions
    // that the guard and parry tests expect.
    set_ = RegisterBodyMotions({{0, 5000, Plain(30), {}},
                                {83, 5083, Plain(10), {}},
                                {84, 5084, Plain(10), {}},
                                {145, 5145, Plain(10), {}},
                                {146, 5146, Plain(10), {}},
                                {147, 5147, Plain(10), {}},
                                {kBothBlades, 5200, Plain(20), attack(256, kAttackBlade)},
                                {kOneBone, 5201, Plain(20), attack(5, kAttackBlade)},
                                {kBodyBlow, 5202, Plain(20), attack(256, 3)}});
  }
  void TearDown() override {
    for (GuestAddr c : made_) {
      // set_ is shared by every made character; the word is cleared before each one is destroyed.
      Guest_WriteU32(Body(c) + body::kBaseSet, 0);
      Chara_Dtor(c, 1);
    }
    // The effects are not run through their vtables here: forget them plainly.
    const GuestAddr list = effects_ + effects::kLive;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
      Guest_Free(Guest_Ptr(GList_NodeValue(n)));
    GList_Clear(list);
    g_seen.clear();
    Lights_ResetForTest();
    Effects_ResetForTest();
    Host_ResetRand();
    Trail_ResetForTest();
    CharaSwords_ResetForTest();
    ObjectKinds_Forget();
    ItemDrop_Forget();
    CharaTest::TearDown();
  }

  // A ready character with a skeleton of `bones`, 100 hit points (floor 0)
  // and its three volumes.
  GuestAddr Make(std::int32_t id, std::int32_t bones = 30) {
    // Ids 0 and 1 are built as players, with the larger block and the player constructor; any
    // other id is built as an other.
    const bool player = id == 0 || id == 1;
    const GuestAddr c = Guest_Addr(Guest_Alloc(player ? kPlayerSize : kOtherSize));
    player ? CharaPlayer_Ctor(c, id, -1, 0, 0) : CharaOther_Ctor(c, id, -1, 0, 0);
    made_.push_back(c);
    const GuestAddr b = Body(c), s = Status(c);
    Guest_WriteU32(b + body::kBaseSet, set_);
    const GuestAddr set = MakeBoneSet(bones);
    // Bone i's x at offset 48 is set to i, so a drop placed at bone 7 lands at x 7.
    for (std::int32_t i = 0; i < bones; ++i)
      Guest_WriteF32(Guest_ReadU32(set + 4) + bones::kBoneSize * static_cast<std::uint32_t>(i) + 48,
                     static_cast<float>(i));
    Guest_WriteU32(s + kStatusBones, set);
    CharaBody_SetModel(b, set);
    Guest_WriteU32(c + kBodyVolume, Block(kBodyVolumeSize));
    Guest_WriteU32(c + kSwordVolumeA, Block(kSwordVolumeSize));
    Guest_WriteU32(c + kSwordVolumeB, Block(kSwordVolumeSize));
    Chara_MakeVolumeOwners(c);
    // The sword volumes take the sword owner made by Chara_MakeVolumeOwners.
    for (const std::uint32_t at : {kSwordVolumeA, kSwordVolumeB})
      Guest_WriteU32(Guest_ReadU32(c + at) + vol::kOwner, Guest_ReadU32(c + kSwordOwner));
    Guest_WriteI32(c + kReady, 1);
    // 100 of 100 hit points with a floor of 0, which cases can change.
    SetHp(c, 100, 100, 0);
    return c;
  }
  // The wear the character's sword has taken (a sword of stage 3 loses a
  // stage at 1800).
  static std::int32_t Wear(GuestAddr c) {
    // The wear read through the holder's current record, so a sword that was replaced or cleared
    // reads differently.
    return Guest_ReadI32(Guest_ReadU32(Guest_ReadU32(c + kSwords) + swords::kRecord) + swords::kWear);
  }
  static GuestAddr Status(GuestAddr c) { return Guest_ReadU32(c + kStatus); }
  static GuestAddr Body(GuestAddr c) { return Guest_ReadU32(c + kBody); }
  static GuestAddr Vol(GuestAddr c, std::uint32_t at = kBodyVolume) { return Guest_ReadU32(c + at); }
  static void SetHp(GuestAddr c, std::int16_t hp, std::int16_t max, std::int16_t floor) {
    Guest_WriteI16(Status(c) + kStatusHp, hp);
    Guest_WriteI16(Status(c) + kStatusHpMax, max);
    Guest_WriteI16(Status(c) + kStatusHpFloor, floor);
  }
  static std::int32_t Hp(GuestAddr c) { return Guest_ReadI16(Status(c) + kStatusHp); }
  static void Struck(GuestAddr c, std::uint32_t result, std::int32_t damage, std::uint32_t at = kBodyVolume) {
    // Stands in for what a collision pass leaves on a volume; a reaction of -1 keeps the result
    // alone in deciding the reaction.
    Guest_WriteU32(Vol(c, at) + vol::kResult, result);
    Guest_WriteI32(Vol(c, at) + vol::kDamage, damage);
    Guest_WriteI32(Vol(c, at) + vol::kReaction, -1);
  }
  static std::uint32_t Posture(GuestAddr c) { return Guest_ReadU32(Body(c) + body::kPosture); }
  static std::int32_t Action(GuestAddr c) { return Guest_ReadI32(Body(c) + body::kAction); }
  // A sword of `title` in the character's holder (owned copy).
  static GuestAddr GiveSword(GuestAddr c, std::int32_t title = -1) {
    const GuestAddr record = SwordRecord_Init(Block(kSwordRecordSize));
    // Stage 3, so 1800 of wear can take it to 2.
    Guest_WriteI32(record + sword::kStage, 3);
    Guest_WriteI32(record + swords::kTitle, title);
    // The holder keeps its own copy, so the temporary record is freed and the copy is returned for
    // later reads.
    const GuestAddr own = CharaSwords_CopySword(Guest_ReadU32(c + kSwords), record);
    Guest_Free(Guest_Ptr(record));
    return own;
  }

  ScopedEnv env_;
  std::vector<GuestAddr> made_;
  GuestAddr set_ = 0, state_ = 0, effects_ = 0;
  SoundRecorder sound_;
};

TEST_F(Hits, HitPointsStayBetweenTheFloorAndTheMaximum) {
  struct Case {
    std::int16_t hp, floor;
    std::int32_t damage, after;
    bool dies;
  };
  // With floor 0, a fall below 0 stops at 0 and the character lives. With floor 10 it stops at 10.
  // Healing by -80 stops at the maximum 100. With floor -1, 49 leaves 1, 50 reaches 0 and kills,
  // and 100000 stops at -1 and kills.
  const Case cases[] = {
      {50, 0, 70, 0, false},     {50, 10, 1000, 10, false}, {50, 0, -80, 100, false},
      {50, -1, 49, 1, false},    {50, -1, 50, 0, true},     {50, -1, 100000, -1, true},
  };
  const GuestAddr c = Make(4);
  for (const Case& k : cases) {
    SetHp(c, k.hp, 100, k.floor);
    Guest_WriteU32(Body(c) + body::kPosture, body::kStanding | body::kSwordDrawn);
    Guest_WriteU32(Status(c) + kStatusFoe, 0x1234);
    Struck(c, 0x20, k.damage);
    g_log.clear();
    // Every damaging result returns 1, whether or not it kills.
    EXPECT_EQ(CharaOther_OnDamage(c), 1);
    NoteNewEffects();
    EXPECT_EQ(Hp(c), k.after) << k.damage << " floor " << k.floor;
    // Death knocks the body down, clears the foe word and throws a single spray of kind 3.
    EXPECT_EQ((Posture(c) & body::kDown) != 0, k.dies) << k.damage;
    EXPECT_EQ(Guest_ReadU32(Status(c) + kStatusFoe) == 0, k.dies);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "spray 3"), k.dies ? 1 : 0);
    EXPECT_NE(Posture(c) & 0x10000, 0u);
  }
}

TEST_F(Hits, BlowSoundsAndEffectsByDamage) {
  struct Case {
    std::uint32_t result;
    std::int32_t damage;
    const char *se, *fx;
  };
  // For result 0x20, damage below 100 gives spray 0, 100 to 199 gives spray 1, and 200 up gives
  // sound 31 and spray 2. 0x220 gives sound 50 even at 0 damage. 0x40 gives impacts, 2 at 100 and
  // 3 at 200. 0x10 gives impact 0. With 0x60 both bits are set, and the 0x20 line wins.
  const Case cases[] = {
      {0x20, 99, "se 30", "spray 0"},       {0x20, 100, "se 30", "spray 1"},   {0x20, 199, "se 30", "spray 1"},
      {0x20, 200, "se 31", "spray 2"},      {0x220, 0, "se 50", "spray 2"},    {0x40, 100, "se 34", "impact 2"},
      {0x40, 200, "se 34", "impact 3"},     {0x10, 500, "se 34", "impact 0"},  {0x60, 300, "se 31", "spray 2"},
  };
  const GuestAddr c = Make(4);
  for (const Case& k : cases) {
    // Hit points far above any damage, so no case kills and each logs only its blow.
    SetHp(c, 30000, 30000, 0);
    Struck(c, k.result, k.damage);
    g_log.clear();
    CharaOther_OnDamage(c);
    NoteNewEffects();
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], k.se) << std::hex << k.result << std::dec << " " << k.damage;
    EXPECT_EQ(g_log[1], k.fx) << std::hex << k.result << std::dec << " " << k.damage;
  }
  // Only 0x80: damage without a sound; nothing at all: no damage.
  Struck(c, 0x80, 5);
  g_log.clear();
  EXPECT_EQ(CharaOther_OnDamage(c), 1);
  NoteNewEffects();
  EXPECT_EQ(g_log, std::vector<std::string>{"voice 2"});
  Struck(c, 0x4, 5);
  // Neither the other's handler nor the player's treats 0x4 alone as damage.
  EXPECT_EQ(CharaOther_OnDamage(c), 0);
  EXPECT_EQ(CharaPlayer_OnDamage(c), 0);
}

TEST_F(Hits, AKnockedDownOtherRollsItsDropOnceAtBone7) {
  // Drop rows 3 and 1 always drop, at levels up to 3 kinds 1 and 2 (kind 3
  // above); the object manager over the archive's kinds.
  std::vector<ItemDropRowSpec> rows(4);
  // Column 0 serves levels up to 3 and yields kind 1 for row 3 and kind 2 for row 1; the higher
  // columns yield kind 3.
  for (const std::uint8_t row : {1, 3}) {
    rows[row].chance = 100;
    rows[row].columns[0] = {{static_cast<std::uint8_t>(row == 3 ? 1 : 2), 100}};
    rows[row].columns[1] = {{3, 100}};
    rows[row].columns[2] = {{3, 100}};
  }
  const std::vector<std::uint8_t> drops = ItemDropTable(rows);
  const std::vector<std::uint8_t> kinds = KindTable({{"k0", u"", {1, 1, 1}, 0, 3},
                                                     {"k1", u"", {1, 1, 1}, 0, 3},
                                                     {"k2", u"", {1, 1, 1}, 0, 3},
                                                     {"k3", u"", {1, 1, 1}, 0, 3}});
  ArchiveWriter w;
  w.Add("Us/item/ItemDrop.lst", std::string(drops.begin(), drops.end()))
      .Add("Us/object/ObjectName.Lst", std::string(kinds.begin(), kinds.end()));
  archive_.emplace();
  ASSERT_TRUE(archive_->Open(w));
  ObjectKinds_Forget();
  ItemDrop_Forget();
  WriteObjectTables({0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, {3, 3, 3});
  GuestAddr mgr = 0;
  {
    // Initialisation output is kept out of the test's output.
    CaptureOutput quiet;
    mgr = Objects_Init(Block(objmgr::kSize), 0);
  }
  ASSERT_EQ(Guest_ReadU32(kObjectManagerWord), mgr);
  // What was dropped: "drop <kind> at <x>" for each object listed, x to the
  // nearest whole unit (a tossed object leaves its place by up to 0.02).
  const auto dropped = [&] {
    std::vector<std::string> out;
    const GuestAddr list = mgr + objmgr::kList;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
      const GuestAddr o = GList_NodeValue(n);
      out.push_back("drop " + std::to_string(Guest_ReadI16(o + obj::kKind)) + " at " +
                    std::to_string(std::lround(Guest_ReadF32(o + obj::kMatrix + 48))));
    }
    return out;
  };
  const GuestAddr c = Make(4);
  // Field 0x28 picks the drop row and field 0x20 the level, as the expected results mark.
  Guest_WriteI32(Status(c) + 0x28, 3);
  Guest_WriteI32(Status(c) + 0x20, 2);
  Guest_WriteU32(Body(c) + body::kPosture, body::kDown);
  Struck(c, 0x20, 10);
  CharaOther_OnDamage(c);
  // The second call finds the drop already rolled and adds no object.
  CharaOther_OnDamage(c);
  EXPECT_EQ(dropped(), std::vector<std::string>{"drop 1 at 7"});  // row 3, level 2

  // A skeleton without bone 7 drops at the status's position.
  const GuestAddr short_one = Make(5, 5);
  Guest_WriteI32(Status(short_one) + 0x28, 1);
  Guest_WriteF32(Status(short_one) + kStatusPosition, 42.0f);
  Guest_WriteU32(Body(short_one) + body::kPosture, body::kDown);
  EXPECT_EQ(CharaOther_OnDamage(short_one), 0);  // no damage, but down: the drop still rolls
  EXPECT_EQ(dropped(), (std::vector<std::string>{"drop 1 at 7", "drop 2 at 42"}));  // row 1, level 0
}

TEST_F(Hits, GuardHoldsOrBreaksAndWearsTheSword) {
  const GuestAddr c = Make(4);
  GiveSword(c);
  const GuestAddr bv = Vol(c);
  // Each guard adds this wear to the sword, and the reaction value becomes the held guard's cancel
  // word.
  Guest_WriteI32(bv + vol::kGuardWear, 7);
  Guest_WriteI32(bv + vol::kGuardReaction, 12);
  struct Case {
    std::uint32_t result;
    std::int32_t damage, action;
    const char* se;
  };
  // A held guard takes action 145 up to 200 damage and 146 at 201. Result 0x3000 breaks the guard
  // into action 83 with sound 28.
  for (const Case& k : {Case{0x1000, 200, 145, "se 25"}, Case{0x1000, 201, 146, "se 25"},
                        Case{0x3000, 10, 83, "se 28"}}) {
    // Each case starts from idle, so the guard's action is freshly chosen.
    CharaAction_Force(Body(c), 0);
    Guest_WriteU32(Body(c) + body::kTarget, 0);
    Struck(c, k.result, k.damage);
    g_log.clear();
    const std::int32_t worn = Wear(c);
    EXPECT_EQ(Chara_OnGuard(c), 1);
    NoteNewEffects();
    EXPECT_EQ(Wear(c) - worn, 7) << k.damage;
    EXPECT_EQ(Action(c), k.action) << k.damage;
    EXPECT_EQ(g_log.at(0), k.se);
    EXPECT_NE(Guest_ReadU32(Body(c) + body::kTarget) & 0x800, 0u);
    EXPECT_EQ(Guest_ReadI32(Body(c) + body::kHitStop), 2);
  }
  // The held guard's cancel word (set after the action started).
  Struck(c, 0x1000, 10);
  Chara_OnGuard(c);
  EXPECT_EQ(Guest_ReadI32(Body(c) + body::kCancelGuard), 12);
}

TEST_F(Hits, TitledSwordsCostHitPointsForEveryBladeSwing) {
  struct Case {
    std::int32_t title, action;
    std::int16_t hp;
    std::int32_t after;
  };
  // Title 19 costs 2 a swing, 23 costs 10 and stops at 1 from 3 though the floor is -1, and 24
  // costs nothing. A body blow costs nothing. Title 21 costs 6 on a one-bone swing.
  const Case cases[] = {
      {19, kBothBlades, 50, 48}, {23, kBothBlades, 50, 40}, {23, kBothBlades, 3, 1},
      {24, kBothBlades, 50, 50}, {19, kBodyBlow, 50, 50},   {21, kOneBone, 50, 44},
  };
  const GuestAddr c = Make(0);
  for (const Case& k : cases) {
    GiveSword(c, k.title);
    SetHp(c, k.hp, 100, -1);
    // Both sword volumes start disarmed, so this call is the window's first arming.
    for (const std::uint32_t at : {kSwordVolumeA, kSwordVolumeB}) Guest_WriteI32(Vol(c, at) + vol::kEnabled, 0);
    CharaAction_Force(Body(c), k.action);
    EXPECT_EQ(CharaPlayer_ArmAttack(c), 0);
    EXPECT_EQ(Hp(c), k.after) << k.title << " " << k.action;
    EXPECT_EQ(Guest_ReadI32(Vol(c, kSwordVolumeA) + vol::kEnabled), 1);
    // A one-bone attack arms only volume A.
    EXPECT_EQ(Guest_ReadI32(Vol(c, kSwordVolumeB) + vol::kEnabled), k.action == kOneBone ? 0 : 1);
    CharaPlayer_ArmAttack(c);  // armed once a window
    EXPECT_EQ(Hp(c), k.after);
  }
}

TEST_F(Hits, OthersArmOnceAWindowAndDisarmWhenItCloses) {
  const GuestAddr c = Make(4);
  const GuestAddr a = Vol(c, kSwordVolumeA), b = Vol(c, kSwordVolumeB);
  CharaAction_Force(Body(c), kBothBlades);
  // Arming returns 1; a second call in the same window returns 0.
  EXPECT_EQ(Chara_ArmAttack(c), 1);
  // Both blades go to bones 28 and 29 of the 30-bone skeleton.
  EXPECT_EQ(Guest_ReadI32(a + vol::kBone), 28);
  EXPECT_EQ(Guest_ReadI32(b + vol::kBone), 29);
  EXPECT_EQ(Chara_ArmAttack(c), 0);
  CharaAction_Force(Body(c), kOneBone);
  Guest_WriteI32(a + vol::kEnabled, 0);
  // Volume A was disarmed, so the one-bone action arms it again, at bone 5, and B stays off.
  EXPECT_EQ(Chara_ArmAttack(c), 1);
  EXPECT_EQ(Guest_ReadI32(a + vol::kBone), 5);
  EXPECT_EQ(Guest_ReadI32(b + vol::kEnabled), 0);
  CharaAction_Force(Body(c), 0);  // no attack: both disarmed
  EXPECT_EQ(Chara_ArmAttack(c), 0);
  EXPECT_EQ(Guest_ReadI32(a + vol::kEnabled), 0);
}

TEST_F(Hits, OnlyScoringHitsAreTracedAndCounted) {
  // The trace variable turns on the hit lines checked below.
  env_.Set("QMR_TRACE_HITS", "1");
  const GuestAddr c = Make(0);
  const GuestAddr record = GiveSword(c);
  Guest_WriteI32(record + swords::kTally, 5);
  const GuestAddr a = Vol(c, kSwordVolumeA), b = Vol(c, kSwordVolumeB);
  Guest_WriteU32(a + vol::kResult, 0x10000004);
  Guest_WriteI32(a + vol::kKills, 1);
  Guest_WriteI32(a + vol::kFinishes, 2);
  Guest_WriteI32(a + vol::kScore, 30);
  // Volume B's hit has the other high bit and 99 points, but the output shows only A's 30 added to
  // the tally.
  Guest_WriteU32(b + vol::kResult, 0x20000004);  // struck a dead body: counts, does not score
  Guest_WriteI32(b + vol::kScore, 99);
  // The engaged foe's body is dead.
  const GuestAddr foe = Make(4);
  Guest_WriteU32(Body(foe) + body::kPosture, body::kDead | body::kDown);
  // Field 0xd8 links the player's status to the engaged foe's status.
  Guest_WriteU32(Status(c) + 0xd8, Status(foe));
  CaptureOutput out;
  EXPECT_EQ(CharaPlayer_OnHit(c), 0);
  // The tally 5 + 30 = 35.
  EXPECT_EQ(out.out(), "[hit] found 10000004 kills 1 finishes 2 score 30; sword tally 35 kills 1\n");
  // The counters at 2112 and 2114 match volume A's kills 1 and finishes 2.
  EXPECT_EQ(Guest_ReadU16(state_ + 2112), 1);
  EXPECT_EQ(Guest_ReadU16(state_ + 2114), 2);
  EXPECT_EQ(Guest_ReadI16(state_ + 2138), 1);

  // Without a record the trace shows -1 for the sword.
  CharaSwords_Clear(Guest_ReadU32(c + kSwords));
  Guest_WriteU32(b + vol::kResult, 0);
  CaptureOutput again;
  CharaPlayer_OnHit(c);
  EXPECT_EQ(again.out(), "[hit] found 10000004 kills 1 finishes 2 score 30; sword tally -1 kills -1\n");
}

TEST_F(Hits, SwordVolumesWearMarkAndStopTheBlade) {
  struct Case {
    std::uint32_t result;
    std::int32_t wear;  // wears of 4
    std::int32_t enabled;
    bool hit_stop;
    std::uint32_t request;
  };
  // Each wear adds the volume's 4. Bit 0x4 wears once and requests 0x10. 0x8 requests 0x10 without
  // wear. 0x5 wears twice and sets enabled to 2, a hit stop and request 0x20. 0x1 and 0x2 wear
  // once and request 0x20, but only 0x1 stops the blade. 0 does nothing and returns 0.
  const Case cases[] = {
      {0x4, 1, 1, false, 0x10},  {0x8, 0, 1, false, 0x10},    {0x5, 2, 2, true, 0x20},
      {0x1, 1, 2, true, 0x20},   {0x2, 1, 2, false, 0x20},    {0x0, 0, 1, false, 0},
  };
  const GuestAddr c = Make(4);
  GiveSword(c);
  const GuestAddr a = Vol(c, kSwordVolumeA);
  for (const Case& k : cases) {
    // The request, hit stop and target words start at 0, so each case's marks are its own.
    for (const std::uint32_t at : {body::kRequest, body::kHitStop, body::kTarget}) Guest_WriteU32(Body(c) + at, 0);
    Guest_WriteI32(a + vol::kEnabled, 1);
    Guest_WriteI32(a + vol::kWear, 4);
    Guest_WriteU32(a + vol::kResult, k.result | 0x10000000);
    const std::int32_t worn = Wear(c);
    EXPECT_EQ(Chara_OnHit(c), k.result != 0 ? 1 : 0) << k.result;
    EXPECT_EQ(Wear(c) - worn, 4 * k.wear) << k.result;
    EXPECT_EQ(Guest_ReadI32(a + vol::kEnabled), k.enabled) << k.result;
    EXPECT_EQ(Guest_ReadI32(Body(c) + body::kHitStop) == 2, k.hit_stop) << k.result;
    EXPECT_EQ(Guest_ReadU32(Body(c) + body::kRequest) & 0x30, k.request) << k.result;
  }
}

TEST_F(Hits, APushMarksTheBodyStruck) {
  const GuestAddr other = Make(4), player = Make(0);
  for (GuestAddr c : {other, player}) {
    Guest_WriteU32(Vol(c) + vol::kResult, 0x2);
    Guest_WriteI32(Vol(c) + vol::kPushSide, 1);
  }
  // A push marks the body with 0x20000 on both kinds of character, but only the other's step
  // returns 1.
  EXPECT_EQ(Chara_StepFlags(other), 1);
  EXPECT_EQ(CharaPlayer_StepFlags(player), 0);
  for (GuestAddr c : {other, player}) EXPECT_NE(Posture(c) & 0x20000, 0u);
  Guest_WriteU32(Vol(other) + vol::kResult, 0);
  EXPECT_EQ(Chara_StepFlags(other), 0);
  // A character without a body volume steps with 0.
  Guest_WriteU32(other + kBodyVolume, 0);
  EXPECT_EQ(Chara_StepFlags(other), 0);
}

TEST_F(Hits, AParryOnTheInputRecoilsTheAttackerAndFeedsTheSword) {
  const GuestAddr player = Make(0), other = Make(5), foe = Make(4);
  const GuestAddr record = GiveSword(player);
  // With no last attacker, neither kind of character can parry.
  EXPECT_EQ(CharaPlayer_TryParry(player), 0);  // no attacker
  EXPECT_EQ(Chara_TryParry(other), 0);
  // The foe's locked act allows input 0x1, the one both defenders press.
  Guest_WriteU32(Body(foe) + body::kAct, body::kActLocked | 0x1);
  for (GuestAddr c : {player, other}) {
    Guest_WriteU32(c + kLastAttacker, Status(foe));
    Guest_WriteU32(Body(c) + body::kAct, body::kActLocked | body::kActCancellable);
    CharaBody_PushInput(Body(c), 0x1, 1);
  }
  g_log.clear();
  // The other recoils the foe with 0x40000, takes action 147 and logs sound 14 and a ring.
  EXPECT_EQ(Chara_TryParry(other), 1);
  NoteNewEffects();
  EXPECT_EQ(Action(other), 147);
  EXPECT_EQ(g_log, (std::vector<std::string>{"se 14", "ring"}));
  EXPECT_NE(Posture(foe) & 0x40000, 0u);
  // The player's parry returns 0 yet still takes action 147 and adds 3 to the sword's tally.
  EXPECT_EQ(CharaPlayer_TryParry(player), 0);
  EXPECT_EQ(Action(player), 147);
  EXPECT_EQ(Guest_ReadI32(record + swords::kTally), 3);
  // An input the attack does not allow parries nothing.
  CharaBody_PushInput(Body(other), 0x2, 1);
  Guest_WriteU32(Body(other) + body::kAct, body::kActLocked | body::kActCancellable);
  Guest_WriteU32(Body(other) + body::kRequest, 0);
  EXPECT_EQ(Chara_TryParry(other), 0);
}

// The flag pass of frame N+1 over what the collision pass left at the end of
// frame N: the victim takes the damage, the player's sword wears, scores and
// learns the technique its chain node's child names.
TEST_F(Hits, AScoringHitBecomesDamageWearTallyAndTechniqueNextFrame) {
  const GuestAddr player = Make(0), victim = Make(4);
  const GuestAddr record = GiveSword(player);
  Guest_WriteI32(record + swords::kTally, 40);
  const GuestAddr list = Block(8), entries = Block(32);
  // The second entry, 16 bytes in, has trigger 3, cost 30 and no unlock.
  Guest_WriteI32(entries + 16 + tech_entry::kTrigger, 3);
  Guest_WriteI32(entries + 16 + tech_entry::kCost, 30);
  Guest_WriteI32(entries + 16 + tech_entry::kUnlock, -1);
  Guest_WriteI32(list, 2);
  Guest_WriteU32(list + 4, entries);
  Guest_WriteU32(Guest_ReadU32(player + kSwords) + swords::kList, list);
  // The child node names the technique to learn.
  Guest_WriteU32(Body(player) + body::kChainNode, MakeChainNode(0, 0, {0, 0, 0, 0}, {MakeChainNode(0, 0, {1, 0, 0, 0})}));

  // End of frame N.
  const GuestAddr blade = Vol(player, kSwordVolumeA);
  Guest_WriteI32(blade + vol::kEnabled, 1);
  Guest_WriteU32(blade + vol::kResult, 0x10000004);
  Guest_WriteI32(blade + vol::kWear, 1800);
  Guest_WriteI32(blade + vol::kScore, 25);
  Struck(victim, 0x20, 40);
  Guest_WriteU32(Body(victim) + body::kPosture, body::kStanding);

  // Frame N+1: the list's flag pass.
  for (GuestAddr c : {player, victim})
    GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(c), kVtable, kSlotStepFlags, c);
  // 100 - 40 = 60.
  EXPECT_EQ(Hp(victim), 60);
  EXPECT_EQ(Guest_ReadI32(record + sword::kStage), 2);  // 1800 of wear takes a stage of three
  // The tally 40 + 25 = 65.
  EXPECT_EQ(Guest_ReadI32(record + swords::kTally), 65);
  EXPECT_EQ(Guest_ReadU8(record + sword::kTechFlags + 1), 1);
  const GuestAddr live = effects_ + effects::kLive;
  int glints = 0;
  for (GuestAddr n = GList_First(live); n != GList_End(live); n = GList_NodeNext(n))
    glints += Guest_ReadU32(GList_NodeValue(n) + effects::kVtable) == effects::kGlintVtable ? 1 : 0;
  EXPECT_EQ(glints, 1);
}

}  // namespace
