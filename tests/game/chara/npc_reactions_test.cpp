/*
 * Drives the reaction and check routines of npc_behaviour against a small simulated town in guest
 * memory, and reads back where townsperson 5's task record ends up. Each case builds characters
 * through NpcTown and gives character 5 a record made from TaskWriter plans. It then writes that
 * record's fields through Word, Set, Codes and ArmNotice. Next it runs either a whole frame
 * (town_.Frame) or a single NpcBehaviour_* call. Finally it reads the state, step, target and
 * engaged words back. town_.switched collects the state switches a frame handled, as "id:state"
 * strings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/npc_behaviour.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/npc_kit.h"

using namespace npc;
using qmr::test::TaskEntry;
using qmr::test::TaskWriter;
using Lines = std::vector<std::string>;

namespace {

// Character flag bits written through town_.SetFlags: kStruck sets up the struck cases and kBusy
// the case of a townsperson busy with the player.
constexpr std::uint32_t kBusy = 0x10000, kStruck = 0x20000;

// A plan of one holding entry in each of the given states.
TaskWriter Holding(std::initializer_list<std::int32_t> states) {
  // Each listed state gets three entries of command 64 with seconds -1, so the state has a plan; a
  // state left out has none and is never entered, as the partner test shows.
  TaskWriter t;
  for (std::int32_t s : states)
    t.Plan(s, {{.command = 64, .seconds = -1.0f}, {.command = 64, .seconds = -1.0f}, {.command = 64, .seconds = -1.0f}});
  return t;
}

// Case tables hold lambdas taking NpcReactionsTest&, so town_, record_ and the helpers must be
// reachable from outside the class body.
class NpcReactionsTest : public qmr::test::GuestMemoryTest {
 public:  // the cases' set-ups reach the town
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The frame rate and a zeroed game state block are published through their global words before
    // town_.Start(), so the town starts against 30 frames per second and an all-zero state.
    Guest_WriteI32(kGuestFrameRate, 30);
    const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
    std::memset(Guest_Ptr(state), 0, kGameStateSize);
    Guest_WriteU32(kGuestGameStateWord, state);
    town_.Start();
    // The townsperson 5 at the origin facing +z.
    town_.Add(5, 0.0f, 0.0f);
  }
  // Teardown goes in this order: clear the town, detach the grid from the kit, then free the grid,
  // so the kit never keeps a pointer to freed memory. Random_Reset returns the random source to
  // its starting point for the next test.
  void TearDown() override {
    town_.Clear();
    town_.kit.SetGrid(0);
    grid_.Free();
    Random_Reset();
    GuestMemoryTest::TearDown();
  }
  // Every field helper below addresses record_, so Give must run before them; a later Give
  // repoints all of them at the new record.
  GuestAddr Give(const TaskWriter& t) {
    record_ = town_.Give(5, t);
    return record_;
  }
  std::int32_t Word(std::uint32_t at) const { return Guest_ReadI32(record_ + at); }
  void Set(std::uint32_t at, std::int32_t v) const { Guest_WriteI32(record_ + at, v); }
  // Replaces the guest list at offset `list` of the record: it is cleared, then each code is
  // inserted at the end, so {3, 2} leaves 3 first.
  void Codes(std::uint32_t list, std::initializer_list<std::int32_t> codes) const {
    GList_Clear(record_ + list);
    for (std::int32_t c : codes) GList_Insert(record_ + list, GList_End(record_ + list), static_cast<std::uint32_t>(c));
  }
  // Notice slot k starts at kNotice + k * kNoticeSize (slot 2 is two slot sizes in). The slot is
  // filled with armed = 1, the step to jump to, the reach distance, the minimum facing cosine and
  // a one-code list.
  void ArmNotice(std::uint32_t k, std::int32_t step, float distance, float facing, std::int32_t code) const {
    const GuestAddr slot = record_ + kNotice + kNoticeSize * k;
    Guest_WriteI32(slot + kNoticeArmed, 1);
    Guest_WriteI32(slot + kNoticeStep, step);
    Guest_WriteF32(slot + kNoticeDistance, distance);
    Guest_WriteF32(slot + kNoticeFacing, facing);
    Codes(kNotice + kNoticeSize * k + kNoticeCodes, {code});
  }
  // The record keeps one 32-bit step word per state from kStep, so Step(2) reads kStep + 8.
  std::int32_t Step(std::int32_t s) const { return Word(kStep + 4 * s); }
  // A character at `distance` from the origin whose direction has cosine
  // `facing` with +z.
  void AddAt(std::int32_t id, float distance, float facing, std::uint32_t flags = 0) {
    // x = d * sqrt(1 - f^2), z = d * f. For example, distance 2 and facing 0.5 give (1.732, 1),
    // whose cosine with +z is 0.5. x is never negative.
    town_.Add(id, distance * std::sqrt(1.0f - facing * facing), distance * facing, flags);
  }
  // A wall along column 5 of a 10 x 10 grid of unit cells.
  void Wall() {
    // The kit takes the grid address stored in the loaded grid's holder word, not the holder
    // itself.
    grid_ = qmr::test::LoadWallGrid();
    town_.kit.SetGrid(Guest_ReadU32(grid_.holder));
  }
  // record_ stays 0 until Give; grid_ is empty until Wall loads it.
  qmr::test::NpcTown town_;
  qmr::test::GuestGrid grid_;
  GuestAddr record_ = 0;
};

// The player (id 0) stands straight ahead on +z. Drawing the sword moves 5 into state 5 at 2.0 but
// not at 2.4 or 3.0, so the reach lies between those distances.
TEST_F(NpcReactionsTest, APlayerDrawingTheSwordInFrontEntersState5) {
  struct Case {
    float distance;
    bool enters;
  };
  for (const Case& c : {Case{2.0f, true}, Case{2.4f, false}, Case{3.0f, false}}) {
    town_.Clear();
    town_.switched.clear();
    Give(Holding({0, 5}));
    Codes(kList5, {2});
    // The player is added only when the town has no character 0 yet; otherwise it is moved to the
    // case's distance.
    if (town_.Chara(0) == 0) town_.Add(0, 0.0f, c.distance);
    town_.Place(0, 0.0f, c.distance);
    town_.SetFlags(0, 0);
    // The first frame runs with the sword sheathed, so the check after it shows that merely
    // standing there triggers nothing.
    town_.Frame();
    EXPECT_EQ(Word(kState), 0);
    town_.SetFlags(0, body::kSwordDrawn);
    town_.Frame();
    EXPECT_EQ(Word(kState), c.enters ? 5 : 0) << c.distance;
    EXPECT_EQ(town_.switched, c.enters ? Lines{"5:5"} : Lines{}) << c.distance;
    if (c.enters) {
      // The target word at offset 20 holds 0 after entry, the same value as the player's id.
      EXPECT_EQ(Word(kTarget + 20), 0);
    }
  }
}

// NpcBehaviour_ReactPartner answers 1 only when it switches. From 0, 6 or 8 it moves to 4 and
// stores partner 9 at kTarget + 16. Already in 4, it answers 0 and the state stays 4.
TEST_F(NpcReactionsTest, ThePartnerReactionTakesOverAnyStateButItsOwn) {
  town_.Add(9, 3.0f, 0.0f);
  for (std::int32_t from : {0, 6, 8, 4}) {
    town_.Clear();
    Give(Holding({0, 4, 6, 8}));
    Set(kState, from);
    // Partner id and partner state live in character 5's chara block, not in the task record.
    Guest_WriteI32(town_.Chara(5) + chara::kPartner, 9);
    Guest_WriteI32(town_.Chara(5) + chara::kPartnerState, 1);
    EXPECT_EQ(NpcBehaviour_ReactPartner(record_, town_.kit.list, town_.Chara(5)), from != 4 ? 1 : 0) << from;
    EXPECT_EQ(Word(kState), 4);
    if (from != 4) {
      EXPECT_EQ(Word(kTarget + 16), 9);
    }
  }
  // A character that is down, or whose partner needs nothing, stays.
  town_.Clear();
  Give(Holding({0, 4}));
  // Only the down flag differs from a reacting set-up, so this answers 0 because the character is
  // down.
  town_.SetFlags(5, body::kDown);
  EXPECT_EQ(NpcBehaviour_ReactPartner(record_, town_.kit.list, town_.Chara(5)), 0);
  town_.SetFlags(5, 0);
  Guest_WriteI32(town_.Chara(5) + chara::kPartnerState, 0);
  EXPECT_EQ(NpcBehaviour_ReactPartner(record_, town_.kit.list, town_.Chara(5)), 0);
  // A state without a plan is never entered.
  town_.Clear();
  // Only state 0 has a plan, so the partner reaction has no state 4 to enter even with partner
  // state 1.
  Give(Holding({0}));
  Guest_WriteI32(town_.Chara(5) + chara::kPartnerState, 1);
  EXPECT_EQ(NpcBehaviour_ReactPartner(record_, town_.kit.list, town_.Chara(5)), 0);
  EXPECT_EQ(Word(kState), 0);
}

// With kReactionsOff set, partner state 1 is ignored for a frame. Once 5 is down, the down
// reaction still moves it to state 8 with striker 9 stored at kTarget + 32.
TEST_F(NpcReactionsTest, WithReactionsOffOnlyTheDownReactionActs) {
  town_.Add(9, 1.0f, 0.0f);
  town_.StruckBy(9);
  Give(Holding({0, 4, 8}));
  Set(kReactionsOff, 1);
  Guest_WriteI32(town_.Chara(5) + chara::kPartnerState, 1);
  town_.Frame();
  EXPECT_EQ(Word(kState), 0) << "the partner reaction waits";
  town_.SetFlags(5, body::kDown);
  town_.Frame();
  EXPECT_EQ(Word(kState), 8);
  EXPECT_EQ(Word(kTarget + 32), 9);
  EXPECT_TRUE(town_.switched.empty()) << "the switch stands without the registry's handling";
  // With reactions on, the down reaction's switch is handled.
  town_.Clear();
  // The new record leaves kReactionsOff unset. With 5 still down, the same reaction now shows up
  // in switched as "5:8".
  Give(Holding({0, 8}));
  town_.Frame();
  EXPECT_EQ(town_.switched, Lines{"5:8"});
}

TEST_F(NpcReactionsTest, TheChosenCandidateMustFaceBetterToBeNearer) {
  struct Case {
    std::vector<std::pair<float, float>> met;  // distance, facing in list order
    std::int32_t chosen;                       // its index + 10
  };
  const std::vector<Case> cases = {
      {{{3.0f, 0.9f}, {2.0f, 0.5f}}, 10},
      {{{2.0f, 0.5f}, {3.0f, 0.9f}}, 10},
      {{{3.0f, 0.5f}, {2.0f, 0.9f}}, 11},
      {{{3.0f, 0.2f}, {9.0f, 0.9f}}, -1},  // outside the facing, then the distance
  };
  for (const Case& c : cases) {
    town_.Clear();
    town_.Start();
    town_.Add(5, 0.0f, 0.0f);
    for (std::size_t k = 0; k < c.met.size(); ++k) {
      AddAt(10 + static_cast<std::int32_t>(k), c.met[k].first, c.met[k].second);
      // Every met character gets behaviour word 1, so the cases differ only in distance and
      // facing.
      Guest_WriteI32(town_.Chara(10 + static_cast<std::int32_t>(k)) + chara::kBehaviour, 1);
    }
    Give(Holding({0, 6}));
    Codes(kList6, {0});
    EXPECT_EQ(NpcBehaviour_ReactState6(record_, town_.kit.list, town_.Chara(5)), c.chosen != -1 ? 1 : 0);
    EXPECT_EQ(Word(kState), c.chosen != -1 ? 6 : 0);
    if (c.chosen != -1) {
      // The chosen character's id is stored at kTarget + 24.
      EXPECT_EQ(Word(kTarget + 24), c.chosen);
    }
  }
}

// Each case sets the starting state and mode, runs its set-up, then takes one frame. The state
// must become `enters` (or stay `from` when enters is -1), with exactly one handled switch on
// entry. All nine states have plans, so only each reaction's own conditions decide.
TEST_F(NpcReactionsTest, ReactionsNeedTheirTriggerModeAndState) {
  struct Case {
    const char* what;
    std::function<void(NpcReactionsTest&)> setup;
    std::int32_t from, mode, enters;
  };
  // Shared set-up of the struck cases; those cases differ only in kList1's code, the mode and the
  // starting state.
  const auto talk9 = [](NpcReactionsTest& t) {
    t.town_.StruckBy(9);
    t.town_.Add(9, 1.0f, 1.0f, 0, 2);
  };
  const std::vector<Case> cases = {
      {"struck by a listed team", [&](NpcReactionsTest& t) {
         talk9(t);
         t.town_.SetFlags(5, kStruck);
         t.Codes(kList1, {5});
       }, 0, 0, 1},
      {"struck by an unlisted team", [&](NpcReactionsTest& t) {
         talk9(t);
         t.town_.SetFlags(5, kStruck);
         t.Codes(kList1, {4});
       }, 0, 0, -1},
      {"struck in mode 1", [&](NpcReactionsTest& t) {
         talk9(t);
         t.town_.SetFlags(5, kStruck);
         t.Codes(kList1, {0});
       }, 0, 1, -1},
      {"struck in state 2", [&](NpcReactionsTest& t) {
         talk9(t);
         t.town_.SetFlags(5, kStruck);
         t.Codes(kList1, {0});
       }, 2, 0, -1},
      {"busy with the player", [&](NpcReactionsTest& t) {
         t.town_.StruckBy(0);
         t.town_.Add(0, 1.0f, 1.0f);
         t.town_.SetFlags(5, kBusy);
         t.Codes(kList7, {3, 2});
       }, 6, 0, 7},
      {"a fighter in front", [&](NpcReactionsTest& t) {
         // The fighter counts only while its status foe pointer is 5's status and it is not down,
         // as the next two cases show.
         t.town_.Add(9, 0.0f, 3.0f, body::kSwordDrawn);
         Guest_WriteU32(t.town_.Status(9) + chara::kStatusFoe, t.town_.Status(5));
         t.Codes(kList3, {0});
       }, 2, 0, 3},
      {"a fighter without a foe", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 3.0f, body::kSwordDrawn);
         t.Codes(kList3, {0});
       }, 0, 0, -1},
      {"a fighter that is down", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 3.0f, body::kSwordDrawn | body::kDown);
         Guest_WriteU32(t.town_.Status(9) + chara::kStatusFoe, t.town_.Status(5));
         t.Codes(kList3, {0});
       }, 0, 0, -1},
      {"a sword drawn by group 4", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 1.0f, body::kSwordDrawn);
         // Offset 28 of 9's status gets 4, which the kList5 codes {9, 10} react to.
         Guest_WriteI32(t.town_.Status(9) + 28, 4);
         t.Codes(kList5, {9, 10});
       }, 0, 0, 5},
      {"a free passer-by", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 2.0f);
         t.Codes(kList2, {0});
       }, 0, 1, 2},
      {"a passer-by talking with somebody else", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 2.0f);
         t.town_.Talk(9, 12);
         t.Codes(kList2, {0});
       }, 0, 0, -1},
      {"a passer-by talking with this one", [&](NpcReactionsTest& t) {
         t.town_.Add(9, 0.0f, 2.0f);
         t.town_.Talk(9, 5);
         t.Codes(kList2, {0});
       }, 0, 0, 2},
      {"a passer-by at the very spot", [&](NpcReactionsTest& t) {
         // A passer-by at distance 0 is not reacted to, while the same set-up at 2.0 ahead is.
         t.town_.Add(9, 0.0f, 0.0f);
         t.Codes(kList2, {0});
       }, 0, 0, -1},
  };
  for (const Case& c : cases) {
    town_.Clear();
    town_.Start();
    town_.Add(5, 0.0f, 0.0f);
    Give(Holding({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    Set(kState, c.from);
    Set(kMode, c.mode);
    c.setup(*this);
    // Cleared after the set-up, so switched holds only what this frame handled.
    town_.switched.clear();
    town_.Frame();
    EXPECT_EQ(Word(kState), c.enters != -1 ? c.enters : c.from) << c.what;
    if (c.enters != -1) {
      EXPECT_EQ(town_.switched.size(), 1u) << c.what;
    }
  }
}

// A notice with code 0 and facing -1 accepts any direction. With 5 alone it neither fires nor
// disarms. Character 9 behind it at (0.5, -2) is within distance 5, so the notice fires: it sets
// step 0 to 2, remembers 9 and disarms.
TEST_F(NpcReactionsTest, ANoticeWithCodeZeroNeverPicksTheCharacterItself) {
  Give(Holding({0}));
  ArmNotice(0, 2, 5.0f, -1.0f, 0);
  town_.Frame();
  EXPECT_EQ(Step(0), 0);
  EXPECT_EQ(Word(kRemembered), -1);
  EXPECT_EQ(Word(kNotice + kNoticeArmed), 1);
  town_.Add(9, 0.5f, -2.0f);
  town_.Frame();
  EXPECT_EQ(Step(0), 2);
  EXPECT_EQ(Word(kRemembered), 9);
  EXPECT_EQ(Word(kNotice + kNoticeArmed), 0);
}

// 5 stands at (3, 5) facing +x, and the player at (7, 5) is 4 away with cosine 1. The code 2
// notice fires even with the column 5 wall between them.
TEST_F(NpcReactionsTest, ANoticeOfArrivalNeedsActiveCharactersAndNoLine) {
  Wall();
  town_.Place(5, 3.0f, 5.0f);
  town_.Face(5, 1.0f, 0.0f);
  town_.Add(0, 7.0f, 5.0f);
  Give(Holding({0}));
  ArmNotice(1, 2, 5.0f, 0.5f, 2);
  town_.Frame();
  EXPECT_EQ(Step(0), 2) << "the player is noticed behind the wall";
  EXPECT_EQ(Word(kRemembered), 0);
  // The state's target must be active.
  Set(kStep, 0);
  Guest_WriteI32(town_.Chara(0) + chara::kActive, 0);
  // After the step is reset, a code 1 notice does not fire while the player's active word is 0.
  ArmNotice(1, 1, 5.0f, 0.5f, 1);
  town_.Frame();
  EXPECT_EQ(Step(0), 0);
}

// The player starts 1.5 ahead of 5, inside the code 2 departure notice's reach of 4 and facing 0.
// Moving to (4.5, 9.5) gives a distance of sqrt(1.5^2 + 4.5^2) ≈ 4.74 > 4, so it fires. Moving to
// (2, 5) has cosine -1 < 0, and (6.5, 5) puts the wall between them. Talking elsewhere fires only
// in states 2 and 4.
TEST_F(NpcReactionsTest, ANoticeOfDepartureFiresWhenThePlayerLeavesSight) {
  struct Case {
    const char* what;
    std::function<void(NpcReactionsTest&)> change;
    std::int32_t state;
    bool fires;
  };
  const std::vector<Case> cases = {
      {"stays", [](NpcReactionsTest&) {}, 0, false},
      {"walks out of the distance", [](NpcReactionsTest& t) { t.town_.Place(0, 4.5f, 9.5f); }, 0, true},
      {"walks behind a wall", [](NpcReactionsTest& t) { t.town_.Place(0, 6.5f, 5.0f); }, 0, true},
      {"walks behind the back", [](NpcReactionsTest& t) { t.town_.Place(0, 2.0f, 5.0f); }, 0, true},
      {"goes down", [](NpcReactionsTest& t) { t.town_.SetFlags(0, body::kDown); }, 0, true},
      {"talks with somebody else in state 0", [](NpcReactionsTest& t) { t.town_.Talk(0, 12); }, 0, false},
      {"talks with somebody else in state 2", [](NpcReactionsTest& t) { t.town_.Talk(0, 12); }, 2, true},
      {"talks with somebody else in state 4", [](NpcReactionsTest& t) { t.town_.Talk(0, 12); }, 4, true},
      {"talks with this one in state 4", [](NpcReactionsTest& t) { t.town_.Talk(0, 5); }, 4, false},
  };
  for (const Case& c : cases) {
    town_.Clear();
    town_.Start();
        // The previous case's grid is detached and freed before Wall loads a new one, so each case
        // gets its own grid.
        town_.kit.SetGrid(0);
    grid_.Free();
    Wall();
    town_.Add(5, 3.0f, 5.0f);
    town_.Face(5, 1.0f, 0.0f);
    town_.Add(0, 4.5f, 5.0f);
    Give(Holding({0, 2, 4}));
    Set(kState, c.state);
    ArmNotice(2, 2, 4.0f, 0.0f, 2);
    town_.Frame();
    // The first frame, with the player still in sight, must not fire.
    EXPECT_EQ(Step(c.state), 0) << c.what;
    c.change(*this);
    town_.Frame();
    EXPECT_EQ(Step(c.state), c.fires ? 2 : 0) << c.what;
    EXPECT_EQ(Word(kRemembered), c.fires ? 0 : -1) << c.what;
    // The player's engaged word is expected to be 1 only while it talks with someone other than 5.
    const bool elsewhere = town_.talking.count(0) != 0 && town_.talking[0] != 5;
    EXPECT_EQ(Guest_ReadI32(town_.Chara(0) + chara::kEngaged), elsewhere ? 1 : 0) << c.what;
  }
}

TEST_F(NpcReactionsTest, TheTalkStateCheckFiresOncePerArming) {
  town_.Add(9, 3.0f, 0.0f);
  const GuestAddr other = town_.Give(9, Holding({0, 3}));
  const TaskEntry hold{.command = 64, .seconds = -1.0f};
  // The first entry, command 58 with a = 9 and p = {4}, arms the talk check on record `other`. The
  // five hold entries give the plan steps up to 5.
  Give(TaskWriter().Plan(0, {{.command = 58, .seconds = -1.0f, .a = 9, .p = {4}}, hold, hold, hold, hold, hold}));
  town_.Frame();
  EXPECT_EQ(Word(kTalkArmed), 1);
  EXPECT_EQ(Word(kTalkExpected), 0);
  // Writing 3 into the other record's state makes the check fire: it moves step 0 to 4, sets the
  // expected word to -1 and disarms.
  Guest_WriteI32(other + kState, 3);
  EXPECT_EQ(NpcBehaviour_CheckTalkState(record_, town_.map), 0) << "the check answers 0 even when it fires";
  EXPECT_EQ(Step(0), 4);
  EXPECT_EQ(Word(kTalkExpected), -1);
  EXPECT_EQ(Word(kTalkArmed), 0);
  // With the step moved off 4 and the other state changed again, three frames must not bring step
  // 4 back.
  Set(kStep, 5);
  Guest_WriteI32(other + kState, 0);
  for (int k = 0; k < 3; ++k) town_.Frame();
  EXPECT_NE(Step(0), 4) << "no second firing without a new arming";
}

// Every check is armed to jump to step 3 while the record is in state 2. Firing answers 1, sets
// state 2's step to 3, zeroes state 2's hold and counter words and clears the armed flag. Not
// firing leaves all of them unchanged.
TEST_F(NpcReactionsTest, ChecksFireOnTheirConditionsAndDisarm) {
  struct Case {
    const char* what;
    std::function<void(NpcReactionsTest&)> arm;
    std::function<std::int32_t(NpcReactionsTest&)> check;
    std::uint32_t armed;
    bool fires;
  };
  const auto list = [](NpcReactionsTest& t) { return t.town_.kit.list; };
  const auto hp = [](NpcReactionsTest& t, std::int16_t v) { Guest_WriteI16(t.town_.Status(9) + chara::kStatusHp, v); };
  // The hit point check fires at hit points ≤ threshold: 20 against 20 fires, 21 does not, and an
  // id (44) with no character never fires.
  const auto hp_check = [&](NpcReactionsTest& t) { return NpcBehaviour_CheckHpLow(t.record_, list(t)); };
  const auto arm_hp = [](NpcReactionsTest& t) {
    t.Set(kHpArmed, 1);
    t.Set(kHpStep, 3);
    t.Set(kHpThreshold, 20);
    t.Codes(kHpIds, {9});
  };
  const auto arm_stance = [](NpcReactionsTest& t) {
    t.Set(kStanceArmed, 1);
    t.Set(kStanceStep, 3);
    t.Set(kStanceThreshold, 20);
    t.Set(kStanceId, 9);
  };
  // The stance check additionally needs the face-down posture: hit points of 5 while standing with
  // the sword drawn do not fire.
  const auto stance_check = [&](NpcReactionsTest& t) { return NpcBehaviour_CheckHpLowInStance(t.record_, list(t)); };
  const auto arm_foe = [](NpcReactionsTest& t) {
    t.Set(kFoeArmed, 1);
    t.Set(kFoeStep, 3);
    t.Set(kFoeId, 9);
    t.Set(kFoeExpected, 0);
  };
  // The foe check fires when 9's foe is 5's status and the expected id is 0, but not when the
  // expected id is 5 or when 9 has no foe.
  const auto foe_check = [&](NpcReactionsTest& t) { return NpcBehaviour_CheckFoeChanged(t.record_, list(t)); };
  const std::vector<Case> cases = {
      {"hit points at the threshold", [&](NpcReactionsTest& t) { arm_hp(t); hp(t, 20); }, hp_check, kHpArmed, true},
      {"hit points above", [&](NpcReactionsTest& t) { arm_hp(t); hp(t, 21); }, hp_check, kHpArmed, false},
      {"hit points of nobody", [&](NpcReactionsTest& t) { arm_hp(t); t.Codes(kHpIds, {44}); }, hp_check, kHpArmed,
       false},
      {"low in a stance", [&](NpcReactionsTest& t) { arm_stance(t); hp(t, 5); t.town_.SetFlags(9, body::kFaceDown); },
       stance_check, kStanceArmed, true},
      {"low standing", [&](NpcReactionsTest& t) { arm_stance(t); hp(t, 5); t.town_.SetFlags(9, body::kSwordDrawn); },
       stance_check, kStanceArmed, false},
      {"struck", [](NpcReactionsTest& t) {
         t.Set(kStruckArmed, 1);
         t.Set(kStruckStep, 3);
         // The missing id 44 comes first in the list; 9, which is struck, still makes the check
         // fire.
         t.Codes(kStruckIds, {44, 9});
         t.town_.SetFlags(9, kStruck);
       }, [&](NpcReactionsTest& t) { return NpcBehaviour_CheckStruck(t.record_, list(t)); }, kStruckArmed, true},
      {"a new foe", [&](NpcReactionsTest& t) {
         arm_foe(t);
         Guest_WriteU32(t.town_.Status(9) + chara::kStatusFoe, t.town_.Status(5));
       }, foe_check, kFoeArmed, true},
      {"the expected foe", [&](NpcReactionsTest& t) {
         arm_foe(t);
         t.Set(kFoeExpected, 5);
         Guest_WriteU32(t.town_.Status(9) + chara::kStatusFoe, t.town_.Status(5));
       }, foe_check, kFoeArmed, false},
      {"no foe", arm_foe, foe_check, kFoeArmed, false},
  };
  for (const Case& c : cases) {
    town_.Clear();
    town_.Start();
    town_.Add(5, 0.0f, 0.0f);
    town_.Add(9, 2.0f, 0.0f);
    Give(Holding({0, 2}));
    Set(kState, 2);
    // Offset 8 is state 2's word in the per-state hold and counter arrays. The nonzero values 1
    // and 40 make a firing check's reset visible.
    Set(kHold + 8, 1);
    Set(kCounter + 8, 40);
    c.arm(*this);
    EXPECT_EQ(c.check(*this), c.fires ? 1 : 0) << c.what;
    EXPECT_EQ(Step(2), c.fires ? 3 : 0) << c.what;
    EXPECT_EQ(Word(kHold + 8), c.fires ? 0 : 1) << c.what;
    EXPECT_EQ(Word(kCounter + 8), c.fires ? 0 : 40) << c.what;
    EXPECT_EQ(Word(c.armed), c.fires ? 0 : 1) << c.what;
  }
}

// NpcBehaviour_IsEngaged both answers and writes the character's engaged word. The preset 7 shows
// it is overwritten even with 0. The last argument, 9, is the partner whose talk does not count.
TEST_F(NpcReactionsTest, EngagedCharacters) {
  struct Case {
    const char* what;
    std::function<void(NpcReactionsTest&)> setup;
    std::int32_t engaged;
  };
  const std::vector<Case> cases = {
      {"idle", [](NpcReactionsTest&) {}, 0},
      {"its behaviour reacts", [](NpcReactionsTest& t) { Guest_WriteI32(t.record_ + kState, 1); }, 1},
      {"talks with somebody else", [](NpcReactionsTest& t) { t.town_.Talk(5, 3); }, 1},
      {"talks with the other", [](NpcReactionsTest& t) { t.town_.Talk(5, 9); }, 0},
      {"drawn against a foe", [](NpcReactionsTest& t) {
         t.town_.SetFlags(5, body::kSwordDrawn);
         Guest_WriteU32(t.town_.Status(5) + chara::kStatusFoe, t.town_.Status(5));
       }, 1},
      {"drawn without a foe", [](NpcReactionsTest& t) { t.town_.SetFlags(5, body::kSwordDrawn); }, 0},
  };
  for (const Case& c : cases) {
    town_.Clear();
    town_.Start();
        town_.Add(5, 0.0f, 0.0f);
    Give(Holding({0}));
    Guest_WriteI32(town_.Chara(5) + chara::kEngaged, 7);
    c.setup(*this);
    EXPECT_EQ(NpcBehaviour_IsEngaged(town_.Chara(5), town_.talk, town_.map, 9), c.engaged) << c.what;
    EXPECT_EQ(Guest_ReadI32(town_.Chara(5) + chara::kEngaged), c.engaged) << c.what;
  }
}

// The sheathe word runs as follows: 1 without a drawn sword drops to 0; 1 stays while the act word
// holds 0x1000; with act 0 it advances to 2; a value of 3 is left as it is.
TEST_F(NpcReactionsTest, TheSheathingStepWaitsForTheSword) {
  Give(Holding({0}));
  const GuestAddr c = town_.Chara(5);
  Set(kSheathe, 1);
  NpcBehaviour_StepWeapon(record_, c);
  EXPECT_EQ(Word(kSheathe), 0) << "no sword drawn";
  town_.SetFlags(5, body::kSwordDrawn);
  Guest_WriteU32(town_.Body(5) + body::kAct, 0x1000);
  Set(kSheathe, 1);
  NpcBehaviour_StepWeapon(record_, c);
  EXPECT_EQ(Word(kSheathe), 1) << "busy";
  Guest_WriteU32(town_.Body(5) + body::kAct, 0);
  NpcBehaviour_StepWeapon(record_, c);
  EXPECT_EQ(Word(kSheathe), 2);
  Set(kSheathe, 3);
  NpcBehaviour_StepWeapon(record_, c);
  EXPECT_EQ(Word(kSheathe), 3);
}

}  // namespace
