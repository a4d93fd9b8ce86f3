/*
 * Tests the crowd spawner end to end. Spawner_ParseCrowdTable, Spawner_ParseRules and
 * Spawner_ParsePointSets fill guest globals that Spawner_FreeData empties; Spawner_BuildCrowd then
 * splits a crowd total among three teams by the points kept in the game state, turns rules into
 * actor records on the spawner's list and unpacks each talk name's text from the talk pack.
 * Spawner_PickTemplate draws templates under a model budget, and Spawner_MarkForPlacement followed
 * by Spawner_PlaceCrowd put marked characters back at an area's target points. The fixture seeds
 * the random word with 1234 and forgets spawner and sword-choice state on both sides of each test,
 * so builds repeat; SpawnerPlaceTest adds a chara list, item database and talk registry.
 */
#include "game/world/spawner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/chara/npc_behaviour.h"
#include "game/chara/sword_choice.h"
#include "game/ui/talk_registry.h"
#include "game/world/actor_table.h"
#include "game/world/field.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/actor_builders.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/item_builders.h"
#include "support/npc_kit.h"
#include "support/spawner_builders.h"

namespace {

using namespace qmr::test;

// One actor as the tests compare it: words +0, +4, +12 and +16 of its record and the talk size
// read from its talk cell, e.g. 12 for the 12-byte text "talk of monk".
struct Actor {
  std::int32_t id, params, sword, interior, talk;
  bool operator==(const Actor&) const = default;
};

class SpawnerTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Called both here and in TearDown so that state left by one test cannot reach the next.
    Spawner_Forget();
    SwordChoice_Forget();
    Random_Reset();
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    // The seed word the spawner's draws start from; placing below recomputes its draw from the
    // same 1234.
    Guest_WriteU32(kGuestSeedWord, 1234);
    table_ = ActorTable_Get();
  }
  void TearDown() override {
    // Only a spawner that Build has made is freed.
    if (spawner_ != 0) Spawner_Free(spawner_, 1);
    Spawner_FreeData();
    Spawner_Forget();
    SwordChoice_Forget();
    Random_Reset();
    GuestMemoryTest::TearDown();
  }

  // Templates: id, model, +0x0c word, group, team; sword 100 + id.
  struct T {
    std::int32_t id, model, heavy = 0, group = -1, team = 0;
  };
  void Templates(const std::vector<T>& ts) {
    std::vector<TemplateSpec> specs;
    // Every template gets sword 100 + id, so template 1 gives the sword 101 seen in the actors.
    for (const T& t : ts) specs.push_back({t.id, 10, 100 + t.id, t.team, {t.model, 0, t.heavy, t.group, 0}, u"x"});
    const std::string bytes = TemplatesAsset(4, specs);
    ActorTable_ParseTemplates(table_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // The talk-name table and a pack with one text per name.
  void Talk(const std::vector<std::string>& names, std::uint32_t align = 16, std::string pack = {}) {
    WriteTalkNames(names);
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back("talk of " + name);
    // Each name's text is "talk of " and the name, so an actor's talk size is 8 plus the name's
    // length.
    if (pack.empty()) pack = TalkPackFile(align, texts);
    const GuestAddr block = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(pack.size())));
    std::memcpy(Guest_Ptr(block), pack.data(), pack.size());
    Host_SetTalkPack(block, static_cast<std::uint32_t>(pack.size()));
  }
  void Data(const std::string& crowd, const std::string& rules) {
    Spawner_ParseCrowdTable(reinterpret_cast<const std::uint8_t*>(crowd.data()), crowd.size());
    Spawner_ParseRules(reinterpret_cast<const std::uint8_t*>(rules.data()), rules.size());
    // Marking the data loaded keeps a build from reading the spawn files from the archive, which
    // the last test relies on by leaving it unset.
    Guest_WriteI32(kGuestSpawnDataLoaded, 1);
  }
  void Points(std::int32_t t0, std::int32_t t1, std::int32_t t2) {
    // The three teams' points in the game state; the build's weight is their sum and its share
    // team 0's part of it.
    Guest_WriteI32(state_ + 324, t0);
    Guest_WriteI32(state_ + 328, t1);
    Guest_WriteI32(state_ + 332, t2);
  }
  GuestAddr Build() {
    // The spawner is allocated once and rebuilt on each call, which the repeat-build checks rely
    // on.
    if (spawner_ == 0) spawner_ = Spawner_Init(Guest_Addr(Host_Malloc(kSpawnerSize)));
    Spawner_BuildCrowd(spawner_);
    return spawner_;
  }
  std::vector<Actor> Actors() const {
    std::vector<Actor> out;
    const GuestAddr list = spawner_ + spawner::kActors;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
      const GuestAddr r = GList_NodeValue(n);
      // The word at +4 of the talk cell is the size of the unpacked talk.
      const GuestAddr cell = Guest_ReadU32(r + field::kSpawnTalk);
      out.push_back({Guest_ReadI32(r), Guest_ReadI32(r + 4), Guest_ReadI32(r + 12), Guest_ReadI32(r + 16),
                     Guest_ReadI32(cell + 4)});
    }
    return out;
  }
  std::int32_t Word(std::uint32_t at) const { return Guest_ReadI32(spawner_ + at); }

  GuestAddr state_ = 0, table_ = 0, spawner_ = 0;
};

// A fixed rule per name, in area 0, day-period 0.
SpawnRuleSpec Fixed(const std::string& name, std::int32_t group) {
  return {.name = name, .group = group, .fixed = 1};
}

TEST_F(SpawnerTest, TeamsFillToTheirMinimumsInOrderThenUpToTheirCaps) {
  struct Case {
    CrowdRecord record;
    std::int32_t crowd, c0, c1, c2;
  };
  // With every team at 0 points the shares are 0 and the fill decides alone;
  // caps that leave one team open make the draws' outcome certain.
  for (const Case& c : {Case{{6, 1, 1, 2, 2, 1, 3}, 6, 1, 2, 3}, Case{{10, 0, 1, 0, 1, 0, 1}, 10, 1, 1, 1},
                        Case{{3, 2, 5, 2, 5, 2, 5}, 3, 2, 1, 0}, Case{{4, -1, -1, 0, 0, 0, 0}, 4, 4, 0, 0}}) {
    // Read as a total and a minimum and cap per team: the first case fills minimums 1, 2, 1 in
    // team order and then raises team 2 to its cap of 3, giving 1 + 2 + 3 = 6; the third runs out
    // after team 0's 2 and one of team 1's; in the last, -1 words become the total 4.
    Spawner_FreeData();
    Data(CrowdTableFile({c.record}, {c.record}), SpawnRulesFile(7, {}));
    Build();
    EXPECT_EQ(Word(spawner::kCrowd), c.crowd);
    // With no points at all the weight reads 1 and the share 0.
    EXPECT_EQ(Word(spawner::kWeight), 1);
    EXPECT_EQ(Guest_ReadF32(spawner_ + spawner::kShares), 0.0f);
    EXPECT_EQ(Word(spawner::kCounts), c.c0) << c.record[0];
    EXPECT_EQ(Word(spawner::kCounts + 4), c.c1) << c.record[0];
    EXPECT_EQ(Word(spawner::kCounts + 8), c.c2) << c.record[0];
  }
}

TEST_F(SpawnerTest, SharesFollowTheTeamPointsAndATeamWithoutRulesStaysEmpty) {
  Templates({{1, 7, 0, -1, 1}});
  Talk({"guard", "monk"});
  SpawnRuleSpec monk{.name = "monk", .team = 1};
  Data(CrowdTableFile({{4, 0, 9, 0, 9, 0, 9}}, {{0, 0, 0, 0, 0, 0, 0}}), SpawnRulesFile(7, {monk}));
  Points(30, 10, 0);
  ScopedEnv env;
  // Set even to an empty value, the variable turns on the dump to standard output.
  env.Set("QMR_DUMP_ACTORS", "");
  CaptureOutput out;
  Build();
  // The weight is the sum of the points, 30 + 10 + 0 = 40, and the share team 0's part, 30 / 40 =
  // 0.75; 0.75 of a crowd of 4 gives the 3 + 1 + 0 in the dump.
  EXPECT_EQ(Word(spawner::kWeight), 40);
  EXPECT_EQ(Guest_ReadF32(spawner_ + spawner::kShares), 0.75f);
  // Team 0 has a count but no rule; team 1's one rule gives its one actor.
  EXPECT_EQ(Actors(), (std::vector<Actor>{{2, 1, 101, 0, 12}}));
  EXPECT_EQ(out.out(),
            "[spawner] area 0 day 0 period 0: crowd 4 = 3 + 1 + 0, 1 actors\n"
            "[spawner]   actor 2: params 1, model 7, sword 101, group 0, task 12 bytes\n");
}

TEST_F(SpawnerTest, ConditionalRulesHoldOnlyOnPassedTests) {
  Templates({{1, 7}});
  Talk({"a", "b"});
  // need_a (+304) is compared with the word at +286 and need_b (+308) with +284; byte 3 at +2054
  // is the state byte the state tests read, and byte 2 at +1856 is flag 2.
  Guest_WriteI16(state_ + 286, 5);
  Guest_WriteI16(state_ + 284, 9);
  Guest_WriteU8(state_ + 2054 + 3, 4);
  Guest_WriteU8(state_ + 1856 + 2, 1);
  auto rule = [](const std::string& name) { return SpawnRuleSpec{.name = name, .conditional = 1}; };
  struct Case {
    const char* what;
    std::vector<SpawnRuleSpec> rules;
    std::size_t actors;
  };
  // a1 and a2 share the name "a": only when need_b is set does a second rule of the same name add
  // a second actor.
  SpawnRuleSpec no_tests = rule("a"), need_a = rule("a"), need_a_off = rule("a"), a1 = rule("a"), a2 = rule("a");
  need_a.need_a = 5;
  need_a_off.need_a = 6;
  a2.need_a = 5;
  a1.need_a = 5;
  SpawnRuleSpec b1 = a1, b2 = a2;
  b1.need_b = 9;
  b2.need_b = 9;
  SpawnRuleSpec state_test = rule("a"), state_fail = rule("a"), flag = rule("b"), flag_fail = rule("b");
  state_test.state_tests = {3, 2, 3, -1, -1, -1};   // byte 4 > 3
  state_fail.state_tests = {3, 2, 3, 3, 1, 4};      // and 4 < 4 fails
  flag.lists[1] = {2};                              // flag 2 must be 1
  flag_fail.lists[0] = {2};                         // flag 2 must be 0
  SpawnRuleSpec wrong_op = state_test;
  wrong_op.state_tests = {3, 2, 3, 3, 9, 0};        // an unknown operator keeps a passed outcome
  // A conditional rule with no tests does not hold at all.
  for (const Case& c : {Case{"no tests", {no_tests}, 0}, Case{"+304 equal", {need_a}, 1},
                        Case{"+304 differs", {need_a_off}, 0}, Case{"same name, +308 -1", {a1, a2}, 1},
                        Case{"same name, +308 set", {b1, b2}, 2}, Case{"state test", {state_test}, 1},
                        Case{"state test fails", {state_fail}, 0}, Case{"flag set", {flag}, 1},
                        Case{"flag not clear", {flag_fail}, 0}, Case{"unknown operator", {wrong_op}, 1}}) {
    Spawner_FreeData();
    Data(CrowdTableFile({{1, 0, 0, 0, 0, 0, 0}}, {}), SpawnRulesFile(7, c.rules));
    Build();
    EXPECT_EQ(Actors().size(), c.actors) << c.what;
    // Conditional actors count against the crowd.
    EXPECT_EQ(Word(spawner::kCrowd), c.actors == 0 ? 1 : 0) << c.what;
  }
}

TEST_F(SpawnerTest, FixedAndCrowdActorsWithRotationRepeatAndInteriors) {
  Templates({{1, 7, 0, 3}, {2, 8, 0, 4}, {3, 9, 1, 4}});
  Talk({"inn", "smith", "walker", "idler"});
  SpawnRuleSpec inn = Fixed("inn", 3), smith = Fixed("smith", 3);
  inn.interior = 1;
  smith.interior = 1;
  smith.room = 2;
  SpawnRuleSpec walker{.name = "walker", .team = 0, .group = 4}, idler{.name = "idler", .repeat = 1, .team = 0, .group = 4};
  SpawnRuleSpec off = walker;
  off.areas = {1};  // not enabled in area 0
  // Team 0 holds all the points, so it takes the whole crowd of 5, and the two fixed actors make
  // seven.
  Data(CrowdTableFile({{5, 0, 5, 0, 0, 0, 0}}, {}), SpawnRulesFile(7, {inn, smith, off, walker, idler}));
  Points(1, 0, 0);
  Build();
  const std::vector<Actor> a = Actors();
  ASSERT_EQ(a.size(), 7u);
  // Fixed actors carry params 1 and crowd actors params 2; the talk sizes are 11 for "talk of inn"
  // and 13 for "talk of smith".
  EXPECT_EQ(a[0], (Actor{2, 1, 101, 255, 11}));
  EXPECT_EQ(a[1], (Actor{3, 1, 101, 130, 13}));
  // Crowd templates skip those with the +0x0c word set; the two team rules
  // come in a rotated order and the rest repeat the one with the repeat word.
  for (std::size_t k = 2; k < 7; ++k) EXPECT_EQ(a[k].params, 2) << k;
  // The walker's text is 14 bytes and the idler's 13, so the talk size tells which rule came
  // first.
  const bool walker_first = a[2].talk == 14;
  EXPECT_EQ(a[3].talk, walker_first ? 13 : 14);
  for (std::size_t k = 4; k < 7; ++k) EXPECT_EQ(a[k].talk, 13) << "the idler repeats";
  // The same seed word gives the same crowd.
  Build();
  EXPECT_EQ(Actors(), a);
}

TEST_F(SpawnerTest, AHugeCrowdTotalIsHeldToTheCrowdLimit) {
  // A damaged table asks for 2^31 - 1 passers-by (caps -1 read as the total);
  // the build makes at most 256 and every team count stays within them, also
  // when negative points make a share above 1.
  Templates({{1, 7, 0, 4}});
  Talk({"walker"});
  const SpawnRuleSpec walker{.name = "walker", .repeat = 1, .team = -1, .group = 4};
  struct Case {
    std::int32_t t0, t1, t2;
    std::size_t actors;
  };
  for (const Case& c : {Case{1, 0, 0, 256}, Case{-5, 10, 0, 256}, Case{0, 0, 0, 256}}) {
    SCOPED_TRACE(c.t0);
    Spawner_FreeData();
    Data(CrowdTableFile({{0x7fffffff, -1, -1, -1, -1, -1, -1}}, {}), SpawnRulesFile(7, {walker}));
    Points(c.t0, c.t1, c.t2);
    Build();
    EXPECT_EQ(Word(spawner::kCrowd), 256);
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_LE(std::abs(Word(spawner::kCounts + 4 * i)), 256);
      sum += Word(spawner::kCounts + 4 * i);
    }
    // The three counts, each within 256 either way, add up to exactly the capped crowd.
    EXPECT_EQ(sum, 256);
    EXPECT_EQ(Actors().size(), c.actors);
  }
}

TEST_F(SpawnerTest, TheModelBudgetLimitsPicksToTemplatesInUse) {
  std::vector<T> ts;
  // Template 12 alone has the +0x0c word set; the models are 51 to 62.
  for (std::int32_t id = 1; id <= 12; ++id) ts.push_back({id, 50 + id, id == 12 ? 1 : 0});
  Templates(ts);
  Data(CrowdTableFile({}, {}), SpawnRulesFile(7, {}));
  Build();
  const GuestAddr candidates = Guest_Addr(Host_Malloc(kGListSize));
  GList_Init(candidates);
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 0);  // no candidates
  for (std::int32_t id : {12, 1, 2}) GList_Insert(candidates, GList_End(candidates), static_cast<std::uint32_t>(id));
  // With seed 1234 the picks come out as 12, 1, 2; the template with the +0x0c word costs 0x60000
  // of budget and the others 0x50000 each.
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 12);
  EXPECT_EQ(Word(spawner::kBudget), 0x60000);
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 1);
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 2);
  EXPECT_EQ(Word(spawner::kBudget), 0x60000 + 2 * 0x50000);
  // Every candidate in use: the draw's candidate, nothing added.
  const std::int32_t again = Spawner_PickTemplate(spawner_, candidates);
  EXPECT_TRUE(again == 12 || again == 1 || again == 2);
  // The in-use list holds the three picked templates once each.
  EXPECT_EQ(Guest_ReadI32(spawner_ + spawner::kTemplatesInUse), 3);

  // Budget reached: only templates in use, none at all when nothing is.
  Guest_WriteI32(spawner_ + spawner::kBudget, ActorTable_MaxActors(table_));
  GList_Clear(candidates);
  for (std::int32_t id : {5, 6, 2}) GList_Insert(candidates, GList_End(candidates), static_cast<std::uint32_t>(id));
  // Under any of five seeds only template 2, the one in use, can be picked.
  for (int k = 0; k < 5; ++k) {
    Guest_WriteU32(kGuestSeedWord, static_cast<std::uint32_t>(k));
    EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 2);
  }
  GList_Clear(candidates);
  for (std::int32_t id : {5, 6}) GList_Insert(candidates, GList_End(candidates), static_cast<std::uint32_t>(id));
  // Neither 5 nor 6 is in use, so nothing is picked; with the in-use list cleared, nothing either.
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 0);
  GList_Clear(spawner_ + spawner::kTemplatesInUse);
  EXPECT_EQ(Spawner_PickTemplate(spawner_, candidates), 0);
  GList_Clear(candidates);
  Host_Free(Guest_Ptr(candidates));
}

TEST_F(SpawnerTest, TalkDataIsUnpackedOncePerNameAndDamagedEntriesDropTheActor) {
  Templates({{1, 7}});
  SpawnRuleSpec a = Fixed("alpha", -1), b = Fixed("beta", -1), again = Fixed("alpha", -1);
  // The talk pack is set after the rules; it only has to be in place before Build.
  Data(CrowdTableFile({}, {}), SpawnRulesFile(7, {a, again, b, Fixed("gamma", -1)}));
  Talk({"alpha", "beta"});
  Build();
  // gamma is not a talk name: its index is used up all the same.
  ASSERT_EQ(Actors(), (std::vector<Actor>{{2, 1, 101, 0, 13}, {3, 1, 101, 0, 13}, {4, 1, 101, 0, 12}}));
  // The word at +60 of the first actor record points to a cell whose first word points to the
  // unpacked text.
  const GuestAddr first = Guest_ReadU32(GList_NodeValue(GList_First(spawner_ + spawner::kActors)) + 60);
  EXPECT_EQ(std::string(static_cast<const char*>(Guest_Ptr(Guest_ReadU32(first)))), "talk of alpha");
  // Both alpha actors share one cached unpacking, so three actors leave two cache entries.
  EXPECT_EQ(GMap_Count(spawner_ + spawner::kTalkCache), 2);

  // Damaged packs: no talk data for the name, one line, the actor dropped.
  struct Case {
    const char* what;
    std::uint32_t at;
    std::uint32_t value;
  };
  // entry0 is the pack's word at +8, read as the offset of the first entry, which some cases below
  // patch.
  const std::string good = TalkPackFile(16, {"talk of alpha", "talk of beta"});
  std::uint32_t entry0 = 0;
  std::memcpy(&entry0, good.data() + 8, 4);
  // Each case overwrites one word of the intact pack; the word at +16 is checked with rule b, the
  // others with rule a.
  for (const Case& c : {Case{"alignment 0", 4, 0}, Case{"offset past the pack", 8, 0x7fffffff},
                        Case{"sizes past the pack", 16, 0xfffffff0u}, Case{"end past the pack", entry0, 0x1000},
                        Case{"end before the bytes", entry0, 4}, Case{"negative size", entry0 + 4, 0xffffffffu}}) {
    std::string pack = good;
    std::memcpy(pack.data() + c.at, &c.value, 4);
    // Freeing the spawner drops its talk cache, so each case unpacks from the damaged pack instead
    // of reusing alpha's earlier text.
    Spawner_Free(spawner_, 1);
    spawner_ = 0;
    Talk({"alpha", "beta"}, 16, pack);
    Spawner_FreeData();
    Data(CrowdTableFile({}, {}), SpawnRulesFile(7, {c.at == 16 ? b : a}));
    CaptureOutput out;
    Build();
    EXPECT_TRUE(Actors().empty()) << c.what;
    const std::string err = out.err();
    // Exactly one error line, starting "[spawner] ", for each damaged pack.
    EXPECT_EQ(err.rfind("[spawner] ", 0), 0u) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
  }
}

TEST_F(SpawnerTest, UnpackingStopsAtTheUnpackedSize) {
  std::string entry;
  const std::string text(40, 'q');
  const std::string packed = PackLzss(text);
  // An entry is a total size word, an unpacked size word and the packed bytes, so 8 plus the
  // packed size covers all three.
  PutI32(entry, static_cast<std::int32_t>(8 + packed.size()));
  PutI32(entry, 5);  // far fewer bytes than the stream makes
  entry += packed;
  const GuestAddr e = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(entry.size())));
  std::memcpy(Guest_Ptr(e), entry.data(), entry.size());
  // Room for the five unpacked bytes and four more, which must read zero after the call.
  const GuestAddr out = Guest_Addr(Host_Memalign(16, 5 + 4));
  ASSERT_TRUE(Spawner_UnpackTalk(out, e, static_cast<std::uint32_t>(entry.size())));
  EXPECT_EQ(std::string(static_cast<const char*>(Guest_Ptr(out)), 9), std::string("qqqqq\0\0\0\0", 9));
  // An entry length one byte short of its size word is refused.
  EXPECT_FALSE(Spawner_UnpackTalk(out, e, static_cast<std::uint32_t>(entry.size() - 1)));
  Host_FreeAligned(Guest_Ptr(out));
}

TEST_F(SpawnerTest, FilesCutAtEveryLengthKeepWhatWasReadWhole) {
  SpawnRuleSpec r{.name = "walker", .team = 2};
  r.lists = {std::vector<std::int32_t>{1}, {}, {2, 3}, {}, {}, {4}};
  // Two identical rules of version 7 with lists in three of their six slots.
  const std::string rules = SpawnRulesFile(7, {r, r});
  const std::string crowd = CrowdTableFile({{1, 2, 3, 4, 5, 6, 7}, {8, -1, 9, -1, 9, -1, 9}}, {{1, 1, 1, 1, 1, 1, 1}});
  const std::string points = PointSetFile({{{1, 2, 3, 1}}, {}, {{4, 5, 6, 1}, {7, 8, 9, 1}}});
  const GuestHeapReport before = WalkGuestHeap();
  // Every cut length is parsed: a whole file reads two rules, a cut holding the four header bytes
  // and one full rule reads one, shorter cuts read none, and the error stream stays quiet only for
  // a whole file or a cut inside the header.
  for (std::size_t n = 0; n <= rules.size(); ++n) {
    CaptureOutput out;
    Spawner_ParseRules(reinterpret_cast<const std::uint8_t*>(rules.data()), n);
    const std::int32_t read = Guest_ReadI32(kGuestSpawnRules);
    EXPECT_EQ(read, n == rules.size() ? 2 : n >= 4 + (rules.size() - 4) / 2 ? 1 : 0) << n;
    EXPECT_EQ(out.err().empty(), n == rules.size() || n < 4) << n;
    Spawner_FreeData();
  }
  // Cut crowd tables and point sets are only parsed and freed; the heap check after the loops
  // shows nothing they allocate is kept.
  for (std::size_t n = 0; n <= crowd.size(); ++n) {
    CaptureOutput out;
    Spawner_ParseCrowdTable(reinterpret_cast<const std::uint8_t*>(crowd.data()), n);
    Spawner_FreeData();
  }
  for (std::size_t n = 0; n <= points.size(); ++n) {
    CaptureOutput out;
    for (std::uint32_t i = 0; i < 3; ++i)
      Spawner_ParsePointSets(i, reinterpret_cast<const std::uint8_t*>(points.data()), n);
    Spawner_FreeData();
  }
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
  // Whole: -1 words become the total, band 1 follows band 0, points copied.
  Spawner_ParseCrowdTable(reinterpret_cast<const std::uint8_t*>(crowd.data()), crowd.size());
  const GuestAddr band0 = Guest_ReadU32(kGuestCrowdTables), band1 = Guest_ReadU32(kGuestCrowdTables + 4);
  // Records are seven words, 28 bytes, so band 0's second record starts at +28: its -1 minimum
  // reads back as its total 8 and its cap 9 is kept.
  EXPECT_EQ(Guest_ReadI32(band0 + 28 + 4), 8);
  EXPECT_EQ(Guest_ReadI32(band0 + 28 + 8), 9);
  // Band 1's only record ends with 1 at +24.
  EXPECT_EQ(Guest_ReadI32(band1 + 24), 1);
  Spawner_ParsePointSets(2, reinterpret_cast<const std::uint8_t*>(points.data()), points.size());
  // Point set 2 has two points: its table's word at +16 is the count and the word at +20 points to
  // points of 16 bytes, the second starting with x = 7.
  const GuestAddr table = Guest_ReadU32(kGuestSpawnPointTables + 8);
  EXPECT_EQ(Guest_ReadI32(kGuestSpawnPointCount), 3);
  EXPECT_EQ(Guest_ReadI32(table + 16), 2);
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(table + 20) + 16), 7.0f);
  EXPECT_EQ(Guest_ReadU32(table + 12), 0u);
}

TEST_F(SpawnerTest, EnablesOutsideTheirRangesCountAsNotSet) {
  Templates({{1, 7}});
  Talk({"a"});
  SpawnRuleSpec a = Fixed("a", -1);
  // Enabled in areas 0 and 10 and in periods 0 and 49.
  a.areas = {0, 10};
  a.periods = {0, 49};
  struct Case {
    std::uint8_t area, day, period, band;
    std::size_t actors;
    std::int32_t crowd;
  };
  // Area 10 reads the first day-period word, set here.
  for (const Case& c : {Case{0, 0, 0, 0, 1, 3}, Case{10, 9, 4, 0, 1, 0}, Case{11, 0, 0, 0, 0, 0},
                        Case{0, 10, 0, 0, 0, 3}, Case{0, 0, 0, 1, 1, 0}, Case{0, 0, 0, 2, 1, 0}}) {
    // Game-state bytes 256 to 259 hold day, period, band and area.
    Guest_WriteU8(state_ + 259, c.area);
    Guest_WriteU8(state_ + 256, c.day);
    Guest_WriteU8(state_ + 257, c.period);
    Guest_WriteU8(state_ + 258, c.band);
    Spawner_FreeData();
    Data(CrowdTableFile({{3, 0, 0, 0, 0, 0, 0}}, {{0, 0, 0, 0, 0, 0, 0}}), SpawnRulesFile(7, {a}));
    Build();
    // Area 11 and day 10 fall outside the enables and count as not set, so the fixed actor is
    // dropped; band 1 takes the all-zero second record, giving crowd 0.
    EXPECT_EQ(Actors().size(), c.actors) << int{c.area} << " " << int{c.day};
    EXPECT_EQ(Word(spawner::kCrowd), c.crowd) << int{c.area} << " band " << int{c.band};
  }
}

// The field's real chara list with the crowd's characters 2, 3 and 7, a real
// talk registry and item database.
class SpawnerPlaceTest : public SpawnerTest {
 protected:
  void SetUp() override {
    SpawnerTest::SetUp();
    Templates({{1, 7}});
    Talk({"a", "b"});
    Data(CrowdTableFile({}, {}), SpawnRulesFile(7, {Fixed("a", -1), Fixed("b", -1)}));
    kit_.Start();
    // Ids 2 and 3 are the actors that rules a and b build; 7 serves as a partner below.
    for (std::int32_t id : {2, 3, 7}) kit_.Add(id, 0, 0.0f, 0.0f, 0, 0);
    field_ = Guest_Addr(Guest_Alloc(512));
    Guest_WriteU32(field_ + field::kCharaList, kit_.list);
    // The sword template, attack 200 and named "rolled", that placing rolls a worn sword from.
    const std::string db = ItemDbAsset({.templates = {SwordTemplate({.name = u"rolled", .attack = 200})}});
    Guest_WriteU32(kItemDbWord, ItemDb_Build(reinterpret_cast<const std::uint8_t*>(db.data()), db.size()));
    Guest_WriteI32(talk_registry::kIdListLoaded, 1);
    registry_ = Guest_Addr(Guest_Alloc(talk_registry::kSize));
    TalkRegistry_Init(registry_);
  }
  void TearDown() override {
    TalkRegistry_Clear(registry_, 1);
    TalkRegistry_Reset();
    ItemDb_Release();
    SpawnerTest::TearDown();
  }
  // Area 0's target points, x = 10, 20, ... (count of them).
  void Targets(std::uint32_t count) {
    const GuestAddr data = Guest_Addr(Guest_Alloc(game_data::kAllocSize));
    const GuestAddr entry = Guest_Addr(Guest_Alloc(12));
    const GuestAddr points = Guest_Addr(Guest_Alloc(16 * 12));
    for (std::uint32_t j = 0; j < 12; ++j) Guest_WriteF32(points + 16 * j, 10.0f * static_cast<float>(j + 1));
    // Twelve points are always written, but only count of them are announced, so the report and
    // the placing see no more than that.
    Guest_WriteI32(entry + 4, static_cast<std::int32_t>(count));
    Guest_WriteU32(entry + 8, points);
    Guest_WriteU32(data + game_data::kAreaTargets, entry);
    Guest_WriteI32(data + game_data::kOwnAreaTargetCount, 1);
    Guest_WriteU32(kGuestGameDataWord, data);
  }
  GuestAddr Chara(std::int32_t id) const { return CharaList_Find(kit_.list, id); }
  std::int32_t Word(std::int32_t id, std::uint32_t at) const { return Guest_ReadI32(Chara(id) + at); }
  float X(std::int32_t id) const { return Guest_ReadF32(CharaList_GetStatus(kit_.list, id) + chara::kStatusPosition); }
  // Gives character `id` a drawn sword whose record (type 0) is worn.
  GuestAddr GiveWornSword(std::int32_t id) {
    const GuestAddr holder = Guest_Addr(Guest_Alloc(swords::kSize));
    const GuestAddr record = Guest_Addr(Guest_Alloc(256));
    std::memset(Guest_Ptr(holder), 0, swords::kSize);
    std::memset(Guest_Ptr(record), 0, 256);
    // The record sits at +4 of the holder; attack -400 and wear 500 are values the placing must
    // replace.
    Guest_WriteU32(holder + 4, record);
    Guest_WriteI32(record + sword::kAttack, -400);
    Guest_WriteI32(record + swords::kWear, 500);
    Guest_WriteU32(Chara(id) + chara::kSwords, holder);
    // Body flag 0x100 marks the sword drawn; placing clears it.
    CharaList_SetBodyFlags(kit_.list, id, 0x100);
    return record;
  }
  FighterKit kit_;
  GuestAddr field_ = 0, registry_ = 0;
};

TEST_F(SpawnerPlaceTest, MarkedActorsArePlacedOnceAtATargetPoint) {
  // Character 3 (rule b) carries a behaviour task the registry reads.
  const std::vector<std::uint8_t> task_b =
      TaskWriter().Plan(0, {{.command = 64, .seconds = 0.5f}, {.command = 68, .seconds = 1.0f}}).Bytes();
  // Rule b's talk text is a behaviour task with two plans instead of text, so the registry can
  // read it.
  Talk({"a", "b"}, 16, TalkPackFile(16, {"talk of a", std::string(task_b.begin(), task_b.end())}));
  Targets(12);
  Build();
  Spawner_MarkForPlacement(spawner_, kit_.list, 9);  // no such actor
  Spawner_MarkForPlacement(spawner_, kit_.list, 3);
  // Marking deactivates the character until it is placed.
  EXPECT_EQ(CharaList_IsActive(kit_.list, 3), 0);
  EXPECT_EQ(CharaList_IsActive(kit_.list, 2), 1);
  EXPECT_EQ(CharaList_IsActive(kit_.list, 9), 0);

  // What the placing puts back: a struck, engaged, partnered character with
  // a worn, drawn sword and a look point.
  const GuestAddr record = GiveWornSword(3);
  CharaList_SetLookPointOn(kit_.list, 3, 1);
  CharaList_SetEngaged(kit_.list, 3, 1);
  CharaList_SetBehaviourWord(kit_.list, 3, 5);
  CharaList_SetPartnerState(kit_.list, 3, 2);
  CharaList_SetPartner(kit_.list, 3, 7);
  CharaList_SetPartnerState(kit_.list, 7, 2);
  CharaList_SetPartner(kit_.list, 7, 3);
  Spawner_PlaceCrowd(spawner_, field_, registry_);
  // The expected x is recomputed from a fresh generator seeded like the seed word, with one draw.
  Random_Seed(1234);
  const float x = static_cast<float>(10 * (Random_Next() % 10 + 1));
  EXPECT_EQ(CharaList_IsLookPointSet(kit_.list, 3), 0);  // reset
  EXPECT_EQ(X(3), x);
  // Character 2 was never marked and keeps x = 0.
  EXPECT_EQ(X(2), 0.0f);
  EXPECT_EQ(CharaList_IsActive(kit_.list, 3), 1);
  EXPECT_EQ(Word(3, chara::kEngaged), 0);
  EXPECT_EQ(CharaList_GetBehaviourWord(kit_.list, 3), 0);
  EXPECT_EQ(CharaList_GetPartnerState(kit_.list, 3), 0);
  // The sword is rolled anew from its template and its wear reset.
  EXPECT_EQ(GuestText(record), u"rolled");
  // A roll from the attack-200 template lands between 190 and 209.
  EXPECT_GE(Guest_ReadI32(record + sword::kAttack), 190);
  EXPECT_LE(Guest_ReadI32(record + sword::kAttack), 209);
  EXPECT_EQ(Guest_ReadI32(record + swords::kWear), 0);
  EXPECT_EQ(CharaList_GetBodyFlags(kit_.list, 3) & 0x100, 0);
  EXPECT_EQ(CharaList_GetPartner(kit_.list, 3), -1);
  // The former partner is let go as well.
  EXPECT_EQ(CharaList_GetPartner(kit_.list, 7), -1);
  EXPECT_EQ(CharaList_GetPartnerState(kit_.list, 7), 0);
  // The registry took character 3's task, the whole of it.
  const GuestAddr behaviour = TalkRegistry_Find(registry_, 3);
  ASSERT_NE(behaviour, 0u);
  EXPECT_EQ(Guest_ReadI32(behaviour + npc::kPlans + 4), 2);
  // Character 2 was not placed, so the registry holds no entry for it.
  EXPECT_EQ(TalkRegistry_Find(registry_, 2), 0u);

  // Placed once: a second pass moves nobody.
  CharaList_SetActive(kit_.list, 3, 0);
  Guest_WriteF32(CharaList_GetStatus(kit_.list, 3) + chara::kStatusPosition, 1.0f);
  Spawner_PlaceCrowd(spawner_, field_, registry_);
  EXPECT_EQ(CharaList_IsActive(kit_.list, 3), 0);
  EXPECT_EQ(X(3), 1.0f);
}

TEST_F(SpawnerPlaceTest, AnAreaWithoutPointsKeepsThePositionAndTheReportListsOnlyPointsThatExist) {
  Targets(2);
  ScopedEnv env;
  env.Set("QMR_DUMP_ACTORS", "1");
  {
    CaptureOutput out;
    Build();
    // Though twelve points are written, the report lists only the two announced.
    EXPECT_EQ(out.out(),
              "[spawner] area 0 day 0 period 0: crowd 0 = 0 + 0 + 0, 2 actors\n"
              "[spawner]   actor 2: params 1, model 7, sword 101, group 0, task 9 bytes\n"
              "[spawner]   actor 3: params 1, model 7, sword 101, group 0, task 9 bytes\n"
              "[spawner]   target point 0: 10.0 0.0 0.0\n"
              "[spawner]   target point 1: 20.0 0.0 0.0\n");
  }
  Targets(0);
  // With no target points the marked character keeps x = 5 yet is still reset, reactivated and
  // registered.
  Guest_WriteF32(CharaList_GetStatus(kit_.list, 2) + chara::kStatusPosition, 5.0f);
  CharaList_SetLookPointOn(kit_.list, 2, 1);
  Spawner_MarkForPlacement(spawner_, kit_.list, 2);
  Spawner_PlaceCrowd(spawner_, field_, registry_);
  EXPECT_EQ(CharaList_IsLookPointSet(kit_.list, 2), 0);  // reset
  EXPECT_EQ(X(2), 5.0f);
  EXPECT_EQ(CharaList_IsActive(kit_.list, 2), 1);
  EXPECT_NE(TalkRegistry_Find(registry_, 2), 0u);
}

TEST_F(SpawnerTest, LoadsItsFilesOnceAndFreesEverything) {
  Templates({{1, 7}});
  Talk({"a"});
  ArchiveWriter w;
  w.Add("Us/spawn/45.bin", CrowdTableFile({{2, 0, 2, 0, 0, 0, 0}}, {}));
  w.Add("Us/spawn/46.bin", PointSetFile({{{1, 2, 3, 1}}}));
  // A version 5 rules file, which holds one state-test word and no +304 or +308 words.
  w.Add("Us/spawn/64.bin", SpawnRulesFile(5, {{.name = "a", .team = 0}}));
  GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  // Assets 45, 46 and 64 name the crowd table, point sets and rules that Build loads when the
  // loaded word is unset.
  archive.NameAsset(45, "spawn/45.bin");
  archive.NameAsset(46, "spawn/46.bin");
  archive.NameAsset(64, "spawn/64.bin");
  // Taken after the archive is open, so only what Build and the parsers allocate is checked.
  const GuestHeapReport before = WalkGuestHeap();
  Points(1, 0, 0);
  Build();
  // Build loaded the files itself and set the loaded word.
  EXPECT_EQ(Guest_ReadI32(kGuestSpawnDataLoaded), 1);
  EXPECT_NE(Guest_ReadU32(kGuestSpawnPointTables), 0u);
  // Version 5: one state-test word, no +304 and +308.
  const GuestAddr rule = GList_NodeValue(GList_First(kGuestSpawnRules));
  EXPECT_EQ(Guest_ReadI32(rule + spawner::kNeedA), -1);
  EXPECT_EQ(Guest_ReadI32(rule + spawner::kNeedB), -1);
  EXPECT_EQ(Guest_ReadI32(rule + spawner::kStateTests + 20), -1);
  // Each of the two actors carries the 9 bytes of "talk of a".
  EXPECT_EQ(Actors(), (std::vector<Actor>{{2, 1, 101, 0, 9}, {3, 1, 101, 0, 9}}));
  Spawner_Free(spawner_, 1);
  spawner_ = 0;
  Spawner_FreeData();
  // After freeing, the point tables word and the rule list read 0 and the heap matches its state
  // before Build.
  EXPECT_EQ(Guest_ReadU32(kGuestSpawnPointTables), 0u);
  EXPECT_EQ(Guest_ReadI32(kGuestSpawnRules), 0);
  EXPECT_TRUE(GuestHeapUnchangedSince(before));
}

}  // namespace
