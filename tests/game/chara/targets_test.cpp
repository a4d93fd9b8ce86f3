#include "game/chara/targets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_list.h"
#include "game/world/stage.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"
#include "support/counting_new.h"
#include "support/fighter_kit.h"
#include "support/guest_memory.h"
#include "support/hud_image.h"
#include "support/map_attr_builder.h"
#include "support/platform_calls.h"
#include "support/synthetic_image.h"

namespace {

using namespace targets;
using body::kSwordDrawn, body::kDown;
using Lines = std::vector<std::string>;

// The cries the sound device was asked for, and each holder's character id
// with the routine it held when last looked at.
Lines g_calls;
std::map<GuestAddr, std::int32_t> g_holder_id;
std::map<GuestAddr, GuestAddr> g_seen_routine;

std::string N(std::int64_t v) { return std::to_string(v); }

class TargetsTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_calls.clear();
    g_holder_id.clear();
    g_seen_routine.clear();
    qmr::test::SyntheticImage_WriteRoutineVtables();
    qmr::test::SyntheticImage_WriteMoveVtables();
    qmr::test::HudImage_WriteVtables();
    sound_.on_call = [](const qmr::test::SoundCall& s) {
      if (s.name == "play_random_se")
        // The crier is told by where it stands: its status's position row.
        g_calls.push_back("cry " + N(Guest_ReadI32(static_cast<GuestAddr>(s.args[3]) - chara::kStatusPosition)) +
                          " group " + N(static_cast<std::int32_t>(s.args[4])));
    };
    kit_.Start();
    list_ = kit_.list;
    stage_ = kit_.stage;
    targets_ = Targets_Ctor(Alloc(targets::kSize));
  }
  void TearDown() override {
    kit_.SetGrid(0);
    grid_.Free();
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
    Look();
  }
  // The routine a holder runs: the AI routine's movement type and, for a
  // walk to a character, what it walks by.
  static std::string Describe(GuestAddr r) {
    std::string line = (Guest_ReadU32(r + routine::kVtable) == routine::kAiVtable ? "ai type " : "other type ") +
                       N(Guest_ReadI32(r + routine::kKind));
    const GuestAddr held = Guest_ReadU32(r + routine::kHeld);
    if (held != 0 && Guest_ReadI32(held + move::kType) == kWalkToChara) {
      line += " params " + N(Guest_ReadU32(held + move::kWordA)) + " " +
              N(Guest_ReadU32(held + move::kHops)) + " foe " +
              N(Guest_ReadU32(held + move::kCharaStatus)) + " radius " +
              N(static_cast<int>(Guest_ReadF32(held + move::kCharaRadius) * 10)) + " run " +
              N(Guest_ReadI32(held + move::kCharaRun));
    }
    return line;
  }
  // Adds to installs_ each holder whose routine changed since the last look,
  // by character id. A new routine is made before the old one goes, so a
  // routine put in again never shares the old one's address.
  void Look() {
    std::map<std::int32_t, std::vector<GuestAddr>> by_id;
    for (const auto& [holder, id] : g_holder_id) by_id[id].push_back(holder);
    for (const auto& [id, holders] : by_id) {
      for (const GuestAddr holder : holders) {
        const GuestAddr r = Guest_ReadU32(holder + routine::kRoutine);
        if (r != 0 && r != g_seen_routine[holder]) installs_.push_back("install " + N(id) + " " + Describe(r));
        g_seen_routine[holder] = r;
      }
    }
  }
  // The enemy markers shown, in the order they were placed.
  Lines Shown() const {
    const GuestAddr o = Guest_ReadU32(hud_ + hud::kEnemies);
    std::map<std::uint16_t, std::string> placed;
    for (GuestAddr m = o + 8; o != 0 && m < o + 104; m += 16) {
      if (Guest_ReadU16(m + 12) == 0) continue;
      placed[Guest_ReadU16(m + 10)] =
          "show " + N(Guest_ReadI32(Guest_ReadU32(m))) + " kind " + N(Guest_ReadU16(m + 6));
    }
    Lines out;
    for (const auto& [place, line] : placed) out.push_back(line);
    return out;
  }
  void MakeHud() {
    hud_ = Hud_Init(Alloc(hud::kSize));
    Guest_WriteU32(kGuestHudManagerWord, hud_);
  }
  // A wall along column 5 of a 10 x 10 grid of unit cells.
  void Wall() {
    grid_ = qmr::test::LoadWallGrid();
    kit_.SetGrid(Guest_ReadU32(grid_.holder));
  }
  qmr::test::FighterKit kit_;
  GuestAddr list_ = 0, stage_ = 0, targets_ = 0, hud_ = 0;
  Lines installs_;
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
    Lines installs;
    std::uint32_t kept;  // of kHold | kTaken
  };
  const Case cases[] = {
      {kBattle | kHold | kTaken, {"install 2 ai type 10"}, kHold | kTaken},
      {kBattle | kTaken, {"install 2 ai type 1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    g_calls.clear();
    installs_.clear();
    GList_Clear(list_ + chara_list::kAll);
    const GuestAddr s = Add(2, 1, 0, 0, c.flags | kWaiting);
    Fighter_Engage(CharaOf(s));
    Look();
    Fighter_Engage(CharaOf(s));
    Look();
    EXPECT_EQ(installs_, c.installs);
    EXPECT_EQ(g_calls, Lines{"cry 2 group 8"});
    EXPECT_EQ(Flags(s) & (kEngaged | kWaiting | kCried | kHold | kTaken), kEngaged | kCried | c.kept);
  }
}

TEST_F(TargetsTest, FightersFacingEachOtherEngageOnceWithOneCryEach) {
  const GuestAddr a = Add(2, 1, 0, 0), b = Add(3, 2, 3, 0);
  Frame();
  EXPECT_EQ(Foe(a), b);
  EXPECT_EQ(Foe(b), a);
  for (int k = 0; k < 3; ++k) Frame();
  EXPECT_EQ(installs_, (Lines{"install 2 ai type 1", "install 3 ai type 1"}));
  EXPECT_EQ(g_calls, (Lines{"cry 2 group 8", "cry 3 group 8"}));
  for (const GuestAddr s : {a, b}) {
    EXPECT_EQ(Flags(s) & (kEngaged | kWaiting | kCried | kInReach), kEngaged | kCried | kInReach);
  }
  // The player engages without a routine or a cry.
  g_calls.clear();
  installs_.clear();
  GList_Clear(list_ + chara_list::kAll);
  const GuestAddr p = Add(0, 1, 0, 0, 0), c = Add(5, 2, 2, 0);
  Frame();
  Frame();
  EXPECT_EQ(Foe(p), c);
  EXPECT_NE(Flags(p) & kEngaged, 0u);
  EXPECT_NE(Flags(p) & kInReach, 0u);
  EXPECT_EQ(installs_, Lines{"install 5 ai type 1"});
  EXPECT_EQ(g_calls, Lines{"cry 5 group 8"});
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
  EXPECT_EQ(installs_, (Lines{"install 2 ai type 3" + walk + N(b) + " radius 10 run 1",
                               "install 3 ai type 3" + walk + N(a) + " radius 10 run 1"}));
  EXPECT_TRUE(g_calls.empty());
  // The inside map's network when the variant word is 1; a running walk is kept.
  installs_.clear();
  Guest_WriteI32(kGuestInsideWord, 1);
  Guest_WriteU32(Guest_ReadU32(CharaOf(a) + chara::kHolder) + 12, 0);
  Frame();
  const std::string inside = " params " + N(stage_ + 48) + " " + N(stage_ + 112) + " foe ";
  EXPECT_EQ(installs_, (Lines{"install 2 ai type 3" + inside + N(b) + " radius 10 run 1"}));
  EXPECT_TRUE(g_calls.empty());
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
  installs_.clear();
  GList_Clear(list_ + chara_list::kAll);
  const GuestAddr alone = Add(6, 1, 0, 0, kBattle | kEngaged | kInReach | kWalking);
  Frame();
  EXPECT_EQ(Foe(alone), 0u);
  EXPECT_EQ(Flags(alone), kBattle);
  EXPECT_EQ(installs_, Lines{"install 6 ai type 0"});
  EXPECT_TRUE(g_calls.empty());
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
  MakeHud();
  Fighters_Begin();
  g_calls.clear();
  Targets_UpdatePlayer(targets_, list_);
  EXPECT_EQ(Shown(), (Lines{"show 2 kind 3", "show 6 kind 1", "show 4 kind 1", "show 8 kind 0", "show 5 kind 1",
                            "show 7 kind 1"}));
  const GuestAddr markers = Guest_ReadU32(hud_ + hud::kEnemies);
  EXPECT_EQ(Guest_ReadI32(markers + 128), 1);
  // The flag is set after the foe's marker: the foe placed first shows plain.
  EXPECT_EQ(Guest_ReadU16(markers + 8 + 16 * 5 + 4), 0);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(markers + 8 + 16 * 5)), 2);
  EXPECT_TRUE(g_calls.empty());
  // Without a foe the gauges are left alone.
  const auto bytes = [&] {
    const auto* p = static_cast<const std::uint8_t*>(Guest_Ptr(markers));
    return std::vector<std::uint8_t>(p, p + hud_objects::kEnemiesSize);
  };
  const std::vector<std::uint8_t> before = bytes();
  Guest_WriteU32(player + chara::kStatusFoe, 0);
  Targets_UpdatePlayer(targets_, list_);
  EXPECT_EQ(bytes(), before);
}

TEST_F(TargetsTest, FramesOfFightsAllocateNothingOnTheHostOnceTheirListsHaveGrown) {
  // A pair fighting each other, two attackers on the player, the player
  // choosing its foe among them, and the gauges: every list of the passes.
  MakeHud();
  Add(0, 1, 0, 0, 0);
  Add(2, 2, 2, 0);
  Add(3, 1, 4, 0);
  Add(4, 2, 0, 2);
  Add(5, 2, 0, -2);
  auto frame = [&] {
    Fighters_Begin();
    Targets_Update(targets_, list_, stage_);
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
