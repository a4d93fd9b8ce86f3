#include "game/chara/fight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "game/chara/ai_table.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/world/actor_table.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/action_body.h"
#include "support/actor_builders.h"
#include "support/body_builders.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/routine_slots.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;

constexpr std::int32_t kPlayerKey = 77;

// Actions the fight routines' requests take: the drawn idle, the guard, the
// four dodges (ahead, back, to one side, to the other) and the chain's blows
// for keys 19, 35, 0x44 and the combo 0x10, 0x2a, 0x33.
constexpr std::int32_t kDrawnIdle = 131, kGuard = 144;
constexpr std::int32_t kDodgeAhead = 133, kDodgeBack = 134, kDodgeSideB = 135, kDodgeSideA = 136;
constexpr std::int32_t kBlow19 = 300, kBlow35 = 301, kBlow44 = 302, kCombo10 = 310, kCombo2a = 311, kCombo33 = 312;
constexpr std::uint32_t kDodgeBits = 0x700000;  // the act word's dodge number

// What a frame left the character doing: the action that runs, how many
// motions the requests started, and whether a dodge was kept up.
struct Did {
  std::int32_t action;
  std::int32_t starts;
  bool dodging;
  bool operator==(const Did&) const = default;
};
void PrintTo(const Did& d, std::ostream* os) {
  *os << "{action " << d.action << ", starts " << d.starts << (d.dodging ? ", dodging}" : "}");
}

// The drawn idle lets the chain's blows (flag 0x80) cancel it; nothing else does.
std::vector<ActionMotion> FightMotions() {
  std::vector<ActionMotion> m = {{kDrawnIdle, 0, std::pair{0x80, 0}}};
  for (const std::int32_t a : {kGuard, kDodgeAhead, kDodgeBack, kDodgeSideB, kDodgeSideA, 46, 137, 138, 139, 140})
    m.push_back({a});
  for (const std::int32_t a : {kBlow19, kBlow35, kBlow44, kCombo10, kCombo2a, kCombo33}) m.push_back({a, 0x80});
  return m;
}

// The chain's root: the single blows, and the combo's three keys one under the other.
GuestAddr FightChain() {
  const std::array<std::uint8_t, 4> any = {255, 255, 255, 255};
  const GuestAddr combo =
      MakeChainNode(kCombo10, 0x10, any, {MakeChainNode(kCombo2a, 0x2a, any, {MakeChainNode(kCombo33, 0x33, any)})});
  return MakeChainNode(-1, 0, any,
                       {MakeChainNode(kBlow19, 19, any), MakeChainNode(kBlow35, 35, any),
                        MakeChainNode(kBlow44, 0x44, any), combo});
}

struct Fighter {
  GuestAddr status = 0, body = 0;
  void Place(float x, float z) const {
    Guest_WriteF32(status + chara::kStatusPosition, x);
    Guest_WriteF32(status + chara::kStatusPosition + 8, z);
  }
  float X() const { return Guest_ReadF32(status + chara::kStatusPosition); }
  float Z() const { return Guest_ReadF32(status + chara::kStatusPosition + 8); }
  // Faces along (x, 0, z), a unit vector.
  void Face(float x, float z) const {
    const float m[12] = {z, 0, -x, 0, 0, 1, 0, 0, x, 0, z, 0};
    std::memcpy(Guest_Ptr(status + chara::kStatusMatrix), m, sizeof m);
  }
  void Fights(const Fighter& foe) const { Guest_WriteU32(status + chara::kStatusFoe, foe.status); }
  void SetAct(std::uint32_t act) const { Guest_WriteU32(body + body::kAct, act); }
  void SetPosture(std::uint32_t flags) const { Guest_WriteU32(body + body::kPosture, flags); }
  // Raises the guard, so that a request to lower it shows as a start.
  void Guard() const { CharaAction_Force(body, kGuard); }
};

class FightTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Host_ResetRand();
    SyntheticImage_WriteMoveVtables();
    Guest_WriteI32(kGuestFrameRate, 30);
    state_ = GuestZeroed(kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state_);
    SetDifficulty(2);
    // A case that starts over drops the bodies of the memory it cleared.
    bodies_.clear();
    motions_ = RegisterActionMotions(FightMotions());
    chain_ = FightChain();
    kit_.Start();
  }
  void TearDown() override {
    for (const GuestAddr b : bodies_) DestroyActionBody(b, true);
    bodies_.clear();
    Host_ResetRand();
    GuestMemoryTest::TearDown();
  }

  void SetDifficulty(std::int8_t d) { Guest_WriteI8(state_ + 261, d); }

  // A character with a real action controller in the kit's body (its status
  // points at the body's flags and act word), its sword drawn and standing
  // in the drawn idle.
  Fighter Add(std::int32_t id, float x, float z) {
    Fighter f;
    f.status = kit_.Add(id, 0, x, z, 0, 0);
    f.body = MakeActionBody(f.status, motions_, Guest_ReadU32(CharaList_Find(kit_.list, id) + chara::kBody));
    bodies_.push_back(f.body);
    Guest_WriteU32(f.body + body::kChainRoot, chain_);
    CharaAction_Force(f.body, kDrawnIdle);
    f.SetPosture(body::kStanding | body::kIdle | body::kSwordDrawn);
    f.Face(0, 1);
    return f;
  }

  // Loads fight rules whose rule 0 is `rule`, given to character key 77.
  static void Rules(const AiRuleSpec& rule, const std::vector<std::vector<std::uint32_t>>& combos = {},
                    std::optional<AiWeightsSpec> a = std::nullopt) {
    AiTableSpec spec;
    spec.slots = {rule};
    spec.by_key = {{kPlayerKey, 0}};
    spec.combos = combos;
    spec.a = std::move(a);
    const std::string bytes = AiTableAsset(spec);
    AiTable_Load(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
  }

  // A fight routine for `self` against `foe` with its rule found.
  GuestAddr Fight(const Fighter& self, const Fighter& foe) {
    Guest_WriteI32(self.status + 28, kPlayerKey);
    self.Fights(foe);
    const GuestAddr f = MoveRoutine_Create(move::kFight, 0);
    Routine_CallSlot(f, routine::kMoveSlotStep, self.body);
    return f;
  }

  // One result of routine r; a dodge kept up steps the character 0.03
  // along the direction it was given, as the world's frame would.
  static Did Result(GuestAddr r, const Fighter& self) {
    Guest_WriteU32(self.body + body::kAct, Guest_ReadU32(self.body + body::kAct) & ~kDodgeBits);
    const std::int32_t before = ActionStarts(self.body);
    Routine_CallSlot(r, routine::kMoveSlotResult, self.body);
    const bool dodging = (Guest_ReadU32(self.body + body::kAct) & kDodgeBits) != 0;
    if (dodging) {
      for (std::uint32_t k : {0u, 8u})
        Guest_WriteF32(self.status + chara::kStatusPosition + k,
                       Guest_ReadF32(self.status + chara::kStatusPosition + k) +
                           0.03f * Guest_ReadF32(self.body + body::kPush + k));
    }
    return {Guest_ReadI32(self.body + body::kAction), ActionStarts(self.body) - before, dodging};
  }
  // The same from a raised guard.
  static Did ResultFromGuard(GuestAddr r, const Fighter& self) {
    self.Guard();
    return Result(r, self);
  }

  // The first seed whose draws meet `want` (given a fresh generator).
  static std::uint32_t SeedWhere(const std::function<bool()>& want) {
    for (std::uint32_t seed = 1;; ++seed) {
      Host_SeedRand(seed);
      if (want()) {
        Host_SeedRand(seed);
        return seed;
      }
    }
  }

  FighterKit kit_;
  GuestAddr state_ = 0, motions_ = 0, chain_ = 0;
  std::vector<GuestAddr> bodies_;
};

// A rule for an idle standing foe (state 6): threshold 3, then tactics 9 and 10.
AiRuleSpec SideStepRule(std::vector<std::int32_t> percents) {
  AiRuleSpec rule;
  rule.distance = 2.0f;
  rule.states = {{6, 3}};
  rule.tactics = {{9, 10}, {10, 12}};
  rule.percents = std::move(percents);
  return rule;
}

TEST_F(FightTest, FactoryMakesTheThreeRoutinesAndTheirDestructorsLeaveTheBase) {
  struct Case {
    std::int32_t type;
    GuestAddr vtable;
  };
  for (const Case c : {Case{move::kFight, fight::kFightVtable}, Case{move::kWait, fight::kWaitVtable},
                       Case{move::kHold, fight::kHoldVtable}}) {
    const GuestAddr r = MoveRoutine_Create(c.type, 0);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(Guest_ReadU32(r), c.vtable);
    Guest_Destroy(Guest_Ptr(r), 0, 0);
    EXPECT_EQ(Guest_ReadU32(r), move::kMoveVtable);
    Guest_Free(Guest_Ptr(r));
  }
  const GuestAddr f = Fight_Create(0);
  EXPECT_EQ(Guest_ReadI32(f + fight::kTactic), -1);
  EXPECT_EQ(Guest_ReadI32(f + fight::kSide), -1);
  EXPECT_EQ(Guest_ReadI32(f + fight::kOpening), 0);
  const GuestAddr p = GuestZeroed(8);
  Guest_WriteI32(p, 12);
  Guest_WriteF32(p + 4, 3.0f);
  const GuestAddr g = Fight_Create(p);
  EXPECT_EQ(Guest_ReadI32(g + fight::kOpening), 1);
  EXPECT_EQ(Guest_ReadI32(g + fight::kOpeningFrames), 12);
  EXPECT_EQ(Guest_ReadF32(g + fight::kOpeningDistance), 3.0f);
}

TEST_F(FightTest, RuleIsFoundByCharacterKeyElseBySwordType) {
  AiTableSpec spec;
  spec.slots = {AiRuleSpec{}, AiRuleSpec{}, AiRuleSpec{}};
  spec.by_key = {{kPlayerKey, 2}, {5, 9}};
  spec.defaults = {{1, -1, 0, 0, 0, 0, 0, 0}};
  const std::string bytes = AiTableAsset(spec);
  AiTable_Load(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
  struct Case {
    std::int32_t key, sword;
    GuestAddr rule;
  };
  const Case cases[] = {
      {kPlayerKey, 0, AiTable_Rule(2)},  // by key
      {1, 0, AiTable_Rule(1)},           // by sword type
      {1, 1, 0},                         // the type's index is -1
      {5, 0, 0},                         // the key's index has no rule
      {1, 8, 0},                         // no such sword type
  };
  const Fighter self = Add(1, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key * 10 + c.sword);
    Guest_WriteI32(self.status + 28, c.key);
    Guest_WriteI32(self.body + body::kSwordStyle, c.sword);
    const GuestAddr f = Fight_Create(0);
    EXPECT_EQ(Routine_CallSlot(f, routine::kMoveSlotStep, self.body), 0);
    EXPECT_EQ(Guest_ReadU32(f + fight::kRule), c.rule);
  }
  // Without a foe the talk partner (the one who last struck it) becomes one.
  const GuestAddr partner = CharaStatus_Get(ActorTable_Get(), 2);  // the partner's record
  Guest_WriteU32(CharaList_Find(kit_.list, 1) + chara::kLastAttacker, partner);
  Routine_CallSlot(Fight_Create(0), routine::kMoveSlotStep, self.body);
  EXPECT_EQ(Guest_ReadU32(self.status + chara::kStatusFoe), partner);
}

TEST_F(FightTest, ThresholdStrafesThreeFramesThenDecides) {
  Rules(SideStepRule({100, 0}));
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
  const GuestAddr f = Fight(self, foe);
  for (int frame = 0; frame < 3; ++frame) {
    // At the rule's distance the strafe idles (and leaves the guard as it is).
    EXPECT_EQ(ResultFromGuard(f, self), (Did{kDrawnIdle, 1, false})) << frame;
    EXPECT_EQ(Guest_ReadI32(f + fight::kCounter), frame + 1);
  }
  // The guard drops (to the drawn idle), then the step to the side.
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kDodgeSideA, 2, true}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kTactic), 9);
  EXPECT_EQ(Guest_ReadI32(f + fight::kFrames), 10);
  // Tactic 9 steps to (fz, 0, -fx) of the facing toward the foe (+z): +x.
  EXPECT_NEAR(self.X(), 0.03f, 1e-6f);
}

TEST_F(FightTest, RowsPickTheFirstTacticPastTheRollElseTheFirst) {
  struct Case {
    std::vector<std::int32_t> percents;
    std::int32_t low, high;  // the roll's range
    std::int32_t tactic;
  };
  const Case cases[] = {
      {{30, 20}, 50, 100, 9},  // the row sums below 100 and the roll is not covered
      {{30, 20}, 30, 50, 10},
      {{30, 70}, 0, 30, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    ResetGuestMemory();
    SetUp();
    AiRuleSpec rule = SideStepRule(c.percents);
    rule.states = {{6, 0}};
    Rules(rule);
    const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
    const GuestAddr f = Fight(self, foe);
    SeedWhere([&] {
      const std::int32_t r = Host_Rand() % 100;
      return r >= c.low && r < c.high;
    });
    Result(f, self);
    EXPECT_EQ(Guest_ReadI32(f + fight::kTactic), c.tactic);
  }
}

TEST_F(FightTest, StateWithoutTacticsOrUnknownStateStrafes) {
  AiRuleSpec rule;
  rule.distance = 3.0f;
  rule.states = {{6, 0}};
  Rules(rule);
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
  const GuestAddr f = Fight(self, foe);
  // Too close: backs off along the facing toward the foe negated (the guard kept).
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kDodgeBack, 1, true}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kStrafe), 1);
  EXPECT_LT(self.Z(), 0.0f);
  // A foe in the air is in no row.
  foe.SetPosture(body::kAirborne);
  Result(f, self);
  EXPECT_EQ(Guest_ReadI32(f + fight::kStrafe), 1);
  EXPECT_EQ(Guest_ReadI32(f + fight::kTactic), -1);
}

TEST_F(FightTest, DifficultyTwoPlaysBlowsAsDrawnDifficultyZeroTurnsThemIntoCombos) {
  AiRuleSpec rule;
  rule.distance = 2.0f;
  rule.key_a = 7;
  rule.key_b = 8;
  rule.states = {{6, 0}};
  rule.tactics = {{2, 5}, {3, 5}};
  struct Case {
    std::int8_t difficulty;
    std::int32_t drawn;  // 2 or 3
    Did did;  // from a raised guard: the guard drops, then the blow
  };
  const Case cases[] = {
      {2, 2, {kBlow19, 2, false}},
      {2, 3, {kBlow35, 2, false}},
      // Tactic 2 becomes combo tactic 0: table A's row of key 7 picks combo 1.
      {0, 2, {kBlow44, 2, false}},
      // Tactic 3 becomes combo tactic 1: table B is absent, so no combo.
      {0, 3, {kDrawnIdle, 1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difficulty * 10 + c.drawn);
    ResetGuestMemory();
    SetUp();
    rule.percents = c.drawn == 2 ? std::vector<std::int32_t>{100, 0} : std::vector<std::int32_t>{0, 100};
    Rules(rule, {{0x11}, {0x144, 0x22}}, AiWeightsSpec{{0, 1}, {9, 7}, {100, 0, 0, 100}});
    SetDifficulty(c.difficulty);
    const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
    const GuestAddr f = Fight(self, foe);
    // At difficulty 0 the second draw must not make it wait.
    SeedWhere([&] {
      Host_Rand();
      return c.difficulty != 0 || Host_Rand() % 10 >= 2;
    });
    EXPECT_EQ(ResultFromGuard(f, self), c.did);
    const bool combo = c.difficulty == 0 && c.drawn == 2;
    EXPECT_EQ(Guest_ReadU32(f + fight::kCombo), combo ? AiTable_Combo(1) : 0u);
    EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), combo ? 1 : 0);
  }
}

TEST_F(FightTest, DifficultyOneSometimesWaitsAndOnlyBlowsTwoAndThreeOverrideTheWait) {
  struct Case {
    std::int32_t drawn;
    bool wait_roll, coin;  // rand % 10 < 2, then rand & 1
    std::int32_t tactic, frames;
  };
  const Case cases[] = {
      // The wait (tactic 4 for a second) for 0..3, 12 and 13; a set coin lets
      // 2 and 3 through as combos 0 and 1, with the wait's frames.
      {0, true, true, 4, 30},   {1, true, true, 4, 30},    {12, true, true, 4, 30},
      {13, true, true, 4, 30},  {2, true, true, 0, 30},    {3, true, true, 1, 30},
      {2, true, false, 4, 30},
      // Other tactics never wait; the coin turns only 7 into 6.
      {7, true, true, 6, 5},    {7, true, false, 7, 5},    {9, true, true, 9, 5},
      // Without the wait roll the coin applies rule R as it stands.
      {2, false, true, 0, 5},   {7, false, true, 6, 5},    {12, false, true, 12, 5},
      {2, false, false, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn * 100 + c.wait_roll * 10 + c.coin);
    ResetGuestMemory();
    SetUp();
    AiRuleSpec rule;
    rule.distance = 2.0f;
    rule.states = {{6, 0}};
    rule.tactics = {{c.drawn, 5}};
    rule.percents = {100};
    Rules(rule);
    SetDifficulty(1);
    const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
    const GuestAddr f = Fight(self, foe);
    SeedWhere([&] {
      Host_Rand();  // the tactic's roll
      const bool wait_roll = Host_Rand() % 10 < 2;
      return wait_roll == c.wait_roll && (Host_Rand() & 1) == (c.coin ? 1 : 0);
    });
    Result(f, self);
    EXPECT_EQ(Guest_ReadI32(f + fight::kTactic), c.tactic);
    EXPECT_EQ(Guest_ReadI32(f + fight::kFrames), c.frames);
  }
}

TEST_F(FightTest, ComboRunsItsKeysInOrderAndEndsAfterTheLast) {
  AiRuleSpec rule;
  rule.distance = 2.0f;
  rule.key_a = 7;
  rule.states = {{6, 0}};
  rule.tactics = {{0, 5}};
  rule.percents = {100};
  Rules(rule, {{0x110, 0x2a, 0x133}}, AiWeightsSpec{{0}, {7}, {100}});
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
  const GuestAddr f = Fight(self, foe);
  // The guard drops and the combo's first key starts its blow; each next key
  // is found under the running blow's chain node and tried.
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kCombo10, 2, false}));
  EXPECT_EQ(Result(f, self), (Did{kCombo2a, 1, false}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), 2);
  EXPECT_EQ(Result(f, self), (Did{kCombo33, 1, false}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), 3);
  // Past its last key the combo ends without reading further.
  EXPECT_EQ(Result(f, self), (Did{kCombo33, 0, false}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), 0);
  EXPECT_EQ(Guest_ReadU32(f + fight::kCombo), 0u);

  // A key the chain does not offer ends it, unless the chain node still leads
  // on. (The new combo's first blow cannot cancel the last one: its next key
  // is looked for under the last blow's node, which has none.)
  Guest_WriteI32(f + fight::kFrames, 0);
  Result(f, self);
  ASSERT_EQ(Guest_ReadI32(f + fight::kComboAt), 1);
  const GuestAddr node = GuestZeroed(20);
  Guest_WriteU32(node + body::kNodeChildCount, 1);
  Guest_WriteU32(self.body + body::kChainNode, node);
  Result(f, self);
  EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), 1);
  Guest_WriteU32(node + body::kNodeChildCount, 0);
  Result(f, self);
  EXPECT_EQ(Guest_ReadI32(f + fight::kComboAt), 0);
}

TEST_F(FightTest, FarOrTurnedAwayFoesComeFirst) {
  AiRuleSpec rule;
  rule.distance = 2.0f;
  rule.states = {{6, 0}};
  Rules(rule);
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 5);
  const GuestAddr f = Fight(self, foe);
  // Beyond 4.0: the guard drops and the body steps toward the foe.
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kDodgeAhead, 2, true}));
  EXPECT_GT(self.Z(), 0.0f);
  // A foe 90 degrees off: away from it, until it is within about 29 degrees.
  foe.Place(2, 0);
  self.Place(0, 0);
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kDodgeSideB, 2, true}));
  EXPECT_EQ(Guest_ReadI32(f + fight::kBacking), 1);
  self.Face(std::sin(0.7f), std::cos(0.7f));  // about 50 degrees off: still backing, the guard kept
  EXPECT_EQ(ResultFromGuard(f, self), (Did{kDodgeSideB, 1, true}));
  self.Face(std::sin(1.3f), std::cos(1.3f));  // about 16 degrees off
  Result(f, self);
  EXPECT_EQ(Guest_ReadI32(f + fight::kBacking), 0);
}

TEST_F(FightTest, HitStopGuardPushesByDifficultyHeldToItsRange) {
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2);
  self.Fights(foe);
  foe.SetAct(0x1000000);
  self.SetAct(body::kActLocked);
  const GuestAddr f = Fight_Create(0);
  Guest_WriteI32(f + fight::kTactic, 6);
  const std::pair<std::int8_t, std::int32_t> cases[] = {{-3, 8}, {0, 8}, {1, 4}, {2, 2}, {5, 2}};
  for (const auto& [difficulty, pushes] : cases) {
    SetDifficulty(difficulty);
    Guest_WriteI32(self.body + body::kRingCount, 5);
    const std::int32_t before = ActionStarts(self.body);
    Fight_DoTactic(f, self.body);
    EXPECT_EQ(Guest_ReadI32(self.body + body::kRingCount), pushes) << int{difficulty};
    // The guard is asked for; a body in hit-stop starts nothing.
    EXPECT_EQ(ActionStarts(self.body), before) << int{difficulty};
    EXPECT_EQ(Guest_ReadI32(self.body + body::kAction), kDrawnIdle) << int{difficulty};
  }
  // Out of the hit-stop the same tactic raises the guard.
  self.SetAct(0);
  Fight_DoTactic(f, self.body);
  EXPECT_EQ(Guest_ReadI32(self.body + body::kAction), kGuard);
}

TEST_F(FightTest, WaitDoesNothingWhileTheFoeFightsNobody) {
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 2), other = Add(3, 0, 3);
  self.Fights(foe);
  const GuestAddr w = MoveRoutine_Create(move::kWait, 0);
  Routine_CallSlot(w, routine::kMoveSlotStart, self.body);
  EXPECT_EQ(Result(w, self), (Did{kDrawnIdle, 0, false}));
  // Once it fights somebody the waiting character moves on its own (its first
  // move: the idle).
  foe.Fights(other);
  EXPECT_EQ(Result(w, self), (Did{kDrawnIdle, 1, false}));
}

TEST_F(FightTest, WaitChoosesItsMoveByDistancesAndNeighbours) {
  struct Case {
    const char* what;
    float self_z;          // the foe stands at 0, its own foe at z = 1
    float neighbour_x;     // a third character at (x, self_z); 0: none
    std::int32_t move, frames;
  };
  const Case cases[] = {
      {"no farther than the foe's fight", -1.5f, 0, 4, 7},
      {"far out", -5.0f, 0, 3, 7},
      {"someone at side A", -2.5f, -0.5f, 4, 15},
      {"someone at side B", -2.5f, 0.5f, 3, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGuestMemory();
    SetUp();
    const Fighter self = Add(1, 0, c.self_z), foe = Add(2, 0, 0), other = Add(3, 0, 1);
    if (c.neighbour_x != 0) Add(4, c.neighbour_x, c.self_z);
    self.Fights(foe);
    foe.Fights(other);
    const GuestAddr w = MoveRoutine_Create(move::kWait, 0);
    Guest_WriteI32(w + fight::kMoveFrames, 0);
    Result(w, self);
    EXPECT_EQ(Guest_ReadI32(w + fight::kMove), c.move);
    EXPECT_EQ(Guest_ReadI32(w + fight::kMoveFrames), c.frames);
  }
}

TEST_F(FightTest, HoldSettlesAtItsDistanceAndWaitsForItToLeaveTheBand) {
  const Fighter self = Add(1, 0, 0), foe = Add(2, 0, 1.5f);
  self.Fights(foe);
  const GuestAddr h = MoveRoutine_Create(move::kHold, 0);
  Routine_CallSlot(h, routine::kMoveSlotStart, self.body);
  auto distance = [&] { return std::hypot(foe.X() - self.X(), foe.Z() - self.Z()); };
  int frames = 0;
  while (Guest_ReadI32(h + fight::kCorrection) != 0 || frames == 0) {
    Result(h, self);
    ASSERT_LT(++frames, 100);
  }
  EXPECT_NEAR(distance(), 2.5f, 0.05f);
  // Settled: guard down, a turn toward the foe and idle; no correction inside the band.
  for (const float z : {2.3f, 2.7f}) {
    foe.Place(0, self.Z() + z);
    EXPECT_EQ(ResultFromGuard(h, self), (Did{kDrawnIdle, 2, false})) << z;
  }
  foe.Place(0, self.Z() + 2.8f);
  EXPECT_EQ(ResultFromGuard(h, self), (Did{kDodgeAhead, 1, true}));
  EXPECT_EQ(Guest_ReadI32(h + fight::kCorrection), 2);
  // A request left pending on the body goes first, and alone: action 321 has
  // no motion, so it is refused (and marked so) and nothing starts.
  Guest_WriteI32(self.body + 52, 1);
  Guest_WriteI32(self.body + 56, 321);
  EXPECT_EQ(Result(h, self), (Did{kDodgeAhead, 0, false}));
  EXPECT_EQ(Guest_ReadI32(self.body + 60), 1);
}

TEST_F(FightTest, NearestInDirectionLooksWithinOneInACone) {
  Add(1, 0, 0);
  Add(2, 0.6f, 0);
  Add(3, 0, 0.8f);
  Add(4, 0, -0.5f);
  Add(5, 0, 3);
  const float right[4] = {1, 0, 0, 0}, ahead[4] = {0, 0, 1, 0}, left[4] = {-1, 0, 0, 0};
  EXPECT_NEAR(Chara_NearestInDirection(0.75f, 1, right), 0.6f, 1e-6f);
  EXPECT_NEAR(Chara_NearestInDirection(0.75f, 1, ahead), 0.8f, 1e-6f);
  EXPECT_EQ(Chara_NearestInDirection(0.75f, 1, left), -1.0f);
  // A wide cone takes the nearest of all.
  EXPECT_NEAR(Chara_NearestInDirection(-0.5f, 1, right), 0.5f, 1e-6f);
  EXPECT_EQ(Chara_NearestInDirection(0.75f, 9, right), -1.0f);
}

}  // namespace
