#include "game/chara/targets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/world/stage.h"
#include "game/world/world_calls.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"
#include "support/counting_new.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/platform_calls.h"

namespace {

using namespace targets;
using Lines = std::vector<std::string>;

// What the fakes saw, and the routine each holder runs (by movement type).
Lines g_calls;
std::map<GuestAddr, std::int32_t> g_holder_id;
GuestAddr g_next_routine = 0;
constexpr GuestAddr kRoutines = 0x3a0000;  // fake routine objects: +4 the type

std::string N(std::int64_t v) { return std::to_string(v); }

class TargetsTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    World_ResetCalls();
    g_calls.clear();
    g_holder_id.clear();
    g_next_routine = kRoutines;
    WorldCalls& c = World_Calls();
    c.routine_create = [](std::int32_t kind, std::int32_t type, std::uint32_t params) {
      const GuestAddr r = g_next_routine;
      g_next_routine += 16;
      Guest_WriteI32(r + 4, type);
      std::string line = "create " + N(kind) + " type " + N(type);
      if (type == kWalkToChara) {
        line += " params " + N(Guest_ReadU32(params + 4)) + " " + N(Guest_ReadU32(params + 8)) + " foe " +
                N(Guest_ReadU32(params + 12)) + " radius " + N(static_cast<int>(Guest_ReadF32(params + 16) * 10)) +
                " run " + N(Guest_ReadI32(params + 24));
      }
      g_calls.push_back(line);
      return r;
    };
    c.routine_holder_replace = [](GuestAddr holder, GuestAddr routine) {
      Guest_WriteU32(holder + 12, routine);
      g_calls.push_back("install " + N(g_holder_id[holder]) + " type " + N(Guest_ReadI32(routine + 4)));
      return routine;
    };
    c.routine_holder_get_kind = [](GuestAddr holder) {
      const GuestAddr r = Guest_ReadU32(holder + 12);
      return r != 0 ? Guest_ReadI32(r + 4) : std::int32_t{-1};
    };
    sound_.on_call = [](const qmr::test::SoundCall& s) {
      if (s.name == "play_random_se")
        g_calls.push_back("cry " + N(Guest_ReadI32(static_cast<GuestAddr>(s.args[1]))) + " group " +
                          N(static_cast<std::int32_t>(s.args[2])));
    };
    c.hud_show_enemy = [](GuestAddr hud, GuestAddr status, std::int32_t kind) {
      g_calls.push_back("show " + N(hud) + " " + N(Guest_ReadI32(status)) + " kind " + N(kind));
    };
    c.hud_set_enemy_flag = [](GuestAddr hud, std::int32_t n) { g_calls.push_back("flag " + N(hud) + " " + N(n)); };

    kit_.Start();
    list_ = kit_.list;
    stage_ = kit_.stage;
    targets_ = Targets_Ctor(Alloc(targets::kSize));
  }
  void TearDown() override {
    kit_.SetGrid(0);
    grid_.Free();
    World_ResetCalls();
    GuestMemoryTest::TearDown();
  }
  static GuestAddr Alloc(std::uint32_t size) {
    const GuestAddr a = Guest_Addr(Guest_Alloc(size));
    std::memset(Guest_Ptr(a), 0, size);
    return a;
  }
  // A character in the list; its holder is known by its id.
  GuestAddr Add(std::int32_t id, std::int16_t team, float x, float z, std::uint32_t flags = kBattle,
                std::uint32_t body = kSwordDrawn) {
    const GuestAddr s = kit_.Add(id, team, x, z, flags, body);
    g_holder_id[Guest_ReadU32(CharaOf(s) + chara::kHolder)] = id;
    return s;
  }
  static std::uint32_t Flags(GuestAddr s) { return Guest_ReadU32(Guest_ReadU32(s + kTargetRef)); }
  static void SetFlags(GuestAddr s, std::uint32_t v) { Guest_WriteU32(Guest_ReadU32(s + kTargetRef), v); }
  static GuestAddr Foe(GuestAddr s) { return Guest_ReadU32(s + chara::kStatusFoe); }
  GuestAddr CharaOf(GuestAddr s) { return CharaList_Find(list_, Guest_ReadI32(s)); }
  void Frame() {
    Fighters_Begin();
    Targets_Update(targets_, list_, stage_);
  }
  // A wall along column 5 of a 10 x 10 grid of unit cells.
  void Wall() {
    grid_ = qmr::test::LoadWallGrid();
    kit_.SetGrid(Guest_ReadU32(grid_.holder));
  }
  qmr::test::FighterKit kit_;
  GuestAddr list_ = 0, stage_ = 0, targets_ = 0;
  qmr::test::GuestGrid grid_;
  qmr::test::SoundRecorder sound_;
};

TEST_F(TargetsTest, WithoutFightersThePlayerStaysOutAndLosesItsFoe) {
  const GuestAddr player = Add(0, 1, 0, 0, kEngaged | kWaiting | kWalking | kNextAttacker | kInReach);
  const GuestAddr idle = Add(2, 2, 1, 1, 0);                // not in battle mode
  Add(3, 2, 2, 2, kBattle, 0);                              // sword sheathed
  Guest_WriteU32(player + chara::kStatusFoe, idle);
  Frame();
  EXPECT_FALSE(Fighters_Any());
  EXPECT_EQ(Foe(player), 0u);
  EXPECT_EQ(Flags(player), kInReach);
  EXPECT_TRUE(g_calls.empty());
  // Once somebody fights, the player enters and keeps its foe unless it stays out.
  const GuestAddr foe = Add(4, 2, 3, 0);
  Frame();
  EXPECT_EQ(GMap_Count(kGuestFighters), 2);
  EXPECT_NE(Flags(player) & kKeepFoe, 0u);
  EXPECT_EQ(Foe(player), foe);
  SetFlags(player, kStayOut);
  Fighters_Begin();
  Fighters_Get();
  EXPECT_EQ(Flags(player) & kKeepFoe, 0u);
}

TEST_F(TargetsTest, BlowsSwitchFoesOnlyAcrossTeams) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    std::int16_t attacker_team;
    bool switches;
    std::uint32_t attacker_body = kSwordDrawn;
  };
  const Case cases[] = {
      {"struck by its own team", kStruckBy, 1, false},
      {"struck by another team", kStruckBy, 3, true},
      {"struck by another team, not fighting", kStruckBy, 3, false, 0},
      {"its sword met its own team", kMet | kChoosing, 1, false},
      {"its sword met another while choosing", kMet | kChoosing, 3, true},
      {"met another, not choosing, with a foe", kMet, 3, false},
      {"met another while holding away", kMet | kChoosing | kHold, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GList_Clear(list_ + chara_list::kAll);
    const GuestAddr f = Add(2, 1, 0, 0, kBattle | c.flags);
    const GuestAddr foe = Add(3, 2, 2, 0);
    const GuestAddr other = Add(4, c.attacker_team, 0, 2, kBattle, c.attacker_body);
    Guest_WriteU32(f + chara::kStatusFoe, foe);
    Guest_WriteU32(other + chara::kStatusFoe, foe);
    Guest_WriteU32(CharaOf(f) + chara::kLastAttacker, other);
    Guest_WriteU32(f + kStruck, other);
    Frame();
    EXPECT_EQ(Foe(f), c.switches ? other : foe);
    EXPECT_EQ(Flags(f) & (kMet | kStruckBy), 0u);
  }
}

// Struck by one and its sword meeting another in the same frame: read in
// order, the one it met wins when it may be taken.
TEST_F(TargetsTest, StruckAndMeetingInOneFrameTheOneItMetWins) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    bool met_wins;
  };
  const Case cases[] = {
      {"choosing: the one it met", kStruckBy | kMet | kChoosing, true},
      {"not choosing: its attacker", kStruckBy | kMet, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GList_Clear(list_ + chara_list::kAll);
    const GuestAddr f = Add(2, 1, 0, 0, kBattle | c.flags);
    const GuestAddr foe = Add(3, 2, 2, 0);
    const GuestAddr attacker = Add(4, 2, 0, 2);
    const GuestAddr met = Add(5, 3, -2, 0);
    for (const GuestAddr s : {attacker, met}) Guest_WriteU32(s + chara::kStatusFoe, foe);
    Guest_WriteU32(f + chara::kStatusFoe, foe);
    Guest_WriteU32(CharaOf(f) + chara::kLastAttacker, attacker);
    Guest_WriteU32(f + kStruck, met);
    Frame();
    EXPECT_EQ(Foe(f), c.met_wins ? met : attacker);
  }
}

// Holding at distance or fighting, a non-player gives its battle cry once.
TEST_F(TargetsTest, EngagingInstallsHoldOrFightAndCriesOnce) {
  struct Case {
    std::uint32_t flags;
    Lines calls;
    std::uint32_t kept;  // of kHold | kTaken
  };
  const Case cases[] = {
      {kBattle | kHold | kTaken, {"create 2 type 10", "install 2 type 10", "cry 2 group 8"}, kHold | kTaken},
      {kBattle | kTaken, {"create 2 type 1", "install 2 type 1", "cry 2 group 8"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_calls.clear();
    GList_Clear(list_ + chara_list::kAll);
    const GuestAddr s = Add(2, 1, 0, 0, c.flags | kWaiting);
    Fighter_Engage(CharaOf(s));
    Fighter_Engage(CharaOf(s));
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(Flags(s) & (kEngaged | kWaiting | kCried | kHold | kTaken), kEngaged | kCried | c.kept);
  }
}

TEST_F(TargetsTest, FightersFacingEachOtherEngageOnceWithOneCryEach) {
  const GuestAddr a = Add(2, 1, 0, 0), b = Add(3, 2, 3, 0);
  Frame();
  EXPECT_EQ(Foe(a), b);
  EXPECT_EQ(Foe(b), a);
  for (int k = 0; k < 3; ++k) Frame();
  EXPECT_EQ(g_calls, (Lines{"create 2 type 1", "install 2 type 1", "cry 2 group 8", "create 2 type 1",
                            "install 3 type 1", "cry 3 group 8"}));
  for (const GuestAddr s : {a, b}) {
    EXPECT_EQ(Flags(s) & (kEngaged | kWaiting | kCried | kInReach), kEngaged | kCried | kInReach);
  }
  // The player engages without a routine or a cry.
  g_calls.clear();
  GList_Clear(list_ + chara_list::kAll);
  const GuestAddr p = Add(0, 1, 0, 0, 0), c = Add(5, 2, 2, 0);
  Frame();
  Frame();
  EXPECT_EQ(Foe(p), c);
  EXPECT_NE(Flags(p) & kEngaged, 0u);
  EXPECT_NE(Flags(p) & kInReach, 0u);
  EXPECT_EQ(g_calls, (Lines{"create 2 type 1", "install 5 type 1", "cry 5 group 8"}));
}

TEST_F(TargetsTest, AFoeBehindAWallIsWalkedTo) {
  Wall();
  const GuestAddr a = Add(2, 1, 2.5f, 2.5f), b = Add(3, 2, 7.5f, 2.5f);
  Frame();
  Frame();
  EXPECT_EQ(Foe(a), b);
  EXPECT_EQ(Flags(a) & 0xfu, kWalking);
  EXPECT_EQ(Flags(a) & kInReach, 0u);
  const std::string walk = " params " + N(stage_ + 32) + " " + N(stage_ + 96) + " foe ";
  EXPECT_EQ(g_calls, (Lines{"create 2 type 3" + walk + N(b) + " radius 10 run 1", "install 2 type 3",
                            "create 2 type 3" + walk + N(a) + " radius 10 run 1", "install 3 type 3"}));
  // The inside map's network when the variant word is 1; a running walk is kept.
  g_calls.clear();
  Guest_WriteI32(kGuestInsideWord, 1);
  Guest_WriteU32(Guest_ReadU32(CharaOf(a) + chara::kHolder) + 12, 0);
  Frame();
  const std::string inside = " params " + N(stage_ + 48) + " " + N(stage_ + 112) + " foe ";
  EXPECT_EQ(g_calls, (Lines{"create 2 type 3" + inside + N(b) + " radius 10 run 1", "install 2 type 3"}));
}

TEST_F(TargetsTest, AFighterWhoseFoeIsDownPicksAnotherTheSameFrame) {
  const GuestAddr f = Add(2, 1, 0, 0, kBattle | kEngaged | kCried);
  const GuestAddr down = Add(3, 2, 6.5f, 0, kBattle, kSwordDrawn | kDown);  // out of reach
  const GuestAddr next = Add(4, 2, 4, 0);
  const GuestAddr far = Add(5, 2, 5, 0);
  Guest_WriteU32(f + chara::kStatusFoe, down);
  Guest_WriteU32(far + chara::kStatusFoe, 0);
  Frame();
  EXPECT_EQ(Foe(f), next);
  EXPECT_EQ(Flags(f) & (kCried | kEngaged), 0u);
  // With nobody of another team left, a fighter stands down.
  g_calls.clear();
  GList_Clear(list_ + chara_list::kAll);
  const GuestAddr alone = Add(6, 1, 0, 0, kBattle | kEngaged | kInReach | kWalking);
  Frame();
  EXPECT_EQ(Foe(alone), 0u);
  EXPECT_EQ(Flags(alone), kBattle);
  EXPECT_EQ(g_calls, (Lines{"create 2 type 0", "install 6 type 0"}));
}

TEST_F(TargetsTest, TheGaugesShowTheFoeAndAtMostFiveAttackersNearestFirst) {
  const GuestAddr player = Add(0, 1, 0, 0);
  const GuestAddr foe = Add(2, 2, 1, 0);
  Guest_WriteI32(foe + chara::kStatusSpecial, 1);
  Guest_WriteU32(player + chara::kStatusFoe, foe);
  // Attackers of the player at distances 7, 3, 5, 2, 6, 4 (id 8 of the player's team), and one idle.
  const float at[] = {7, 3, 5, 2, 6, 4};
  for (int k = 0; k < 6; ++k) {
    const GuestAddr s = Add(3 + k, k == 5 ? 1 : 2, at[k], 0);
    Guest_WriteU32(s + chara::kStatusFoe, player);
  }
  Add(9, 2, 1, 1);
  Guest_WriteU32(kGuestHudManagerWord, 0x1234);
  Fighters_Begin();
  g_calls.clear();
  Targets_UpdatePlayer(targets_, list_);
  EXPECT_EQ(g_calls, (Lines{"show 4660 2 kind 3", "flag 4660 1", "show 4660 6 kind 1", "show 4660 4 kind 1",
                            "show 4660 8 kind 0", "show 4660 5 kind 1", "show 4660 7 kind 1"}));
  // Without a foe the gauges are left alone.
  g_calls.clear();
  Guest_WriteU32(player + chara::kStatusFoe, 0);
  Targets_UpdatePlayer(targets_, list_);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(TargetsTest, FramesOfFightsAllocateNothingOnTheHostOnceTheirListsHaveGrown) {
  // A pair fighting each other, two attackers on the player, the player
  // choosing its foe among them, and the gauges: every list of the passes.
  World_Calls().hud_show_enemy = [](GuestAddr, GuestAddr, std::int32_t) {};
  World_Calls().hud_set_enemy_flag = [](GuestAddr, std::int32_t) {};
  Add(0, 1, 0, 0, 0);
  Add(2, 2, 2, 0);
  Add(3, 1, 4, 0);
  Add(4, 2, 0, 2);
  Add(5, 2, 0, -2);
  auto frame = [&] {
    Frame();
    Targets_UpdatePlayer(targets_, list_);
  };
  for (int k = 0; k < 3; ++k) frame();
  namespace alloc = qmr::test::alloc;
  alloc::allocations = 0;
  alloc::counting = true;
  for (int k = 0; k < 5; ++k) frame();
  alloc::counting = false;
  EXPECT_EQ(alloc::allocations, 0);
}

TEST_F(TargetsTest, TheLineTestNeedsBothWords) {
  Wall();
  const GuestAddr from = 0x300000, to = 0x300010;
  Guest_WriteF32(from, 2.5f);
  Guest_WriteF32(to, 7.5f);
  EXPECT_TRUE(Chara_LineBlocked(from, to));
  Guest_WriteF32(to, 3.5f);
  EXPECT_FALSE(Chara_LineBlocked(from, to));
  Guest_WriteF32(to, 7.5f);
  for (const GuestAddr word : {kGuestLineTestCharaList, kGuestLineTestStage}) {
    const GuestAddr keep = Guest_ReadU32(word);
    Guest_WriteU32(word, 0);
    EXPECT_FALSE(Chara_LineBlocked(from, to));
    Guest_WriteU32(word, keep);
  }
}

}  // namespace
