/*
 * Tests the native per-step character map routine and the environment switches that bend it for
 * debugging. The fixture clears every QMR_ variable and registers reset callbacks, so each change
 * to the environment makes the cached switches, the warp counters and the view be read afresh. It
 * then allocates a game state, publishes it through the guest game-state word, and creates player
 * id 0 with 100 hit points. Each test sets the renderer's frame number and steps a character
 * through Chara_StepMapWithDebugHooks or Chara_StepMapWithMapEdge. It then checks the captured
 * output or the guest words the switches wrote: hit points, posture, carried slots, or the routine
 * holder.
 */
#include "native/step_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "game/chara/accessories.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/item_db.h"
#include "game/chara/routines.h"
#include "game/world/actor_table.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/registry.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/chara_model.h"
#include "native/chara_step.h"
#include "native/native_map.h"
#include "native/view.h"
#include "native/world_hooks.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/item_builders.h"
#include "support/map_attr_builder.h"
#include "support/synthetic_image.h"
#include "support/world_frame.h"

namespace {

using namespace qmr::test;

// Characters that are not ready (their own map step does nothing), a game
// state, and the switches read afresh for each test.
class StepMapTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    CharaStep_ResetForTest();
    // The reset callbacks are needed because the step caches its switches after the first read
    // (see the end of CharaTraceByIdAndInterval). Without them, a value set by one test would
    // survive into the next.
    env_.UnsetAll("QMR_").OnChange(&StepMap_ResetSwitches).OnChange(&World_ResetWarp).OnChange(&View_ResetForTest);
    game_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    // Frame switches write through this word into the game state, for example the carry bytes at
    // +0x150 and the wear bytes at +0x6cea and +0x11a, so it must be set before any step.
    Guest_WriteU32(kGuestGameStateWord, game_);
    // The player stands at (1, 0.5, 2), the position the where line and the recorded-position test
    // expect.
    player_ = Chara(0, 100);
  }
  void TearDown() override {
    // The current-map pointer is cleared before the grid is freed, so nothing can reach map_ while
    // its grid is gone.
    Map_SetCurrent(nullptr);
    grid_.Free();
    CharaModels_ResetForTest();
    CharaStep_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  // A character with a status of `hp` hit points (no status when hp < 0),
  // entered in the native character table.
  GuestAddr Chara(std::int32_t id, std::int32_t hp, float x = 1.0f, float z = 2.0f) {
    const GuestAddr c = Guest_Addr(Guest_Alloc(chara::kOtherSize));
    Guest_WriteI32(c + chara::kId, id);
    // A negative hp writes no status word, which lets a test check that a character without a
    // status is skipped.
    if (hp >= 0) {
      const GuestAddr status = Guest_Addr(Guest_Alloc(kCharaStatusSize));
      Guest_WriteI16(status + chara::kStatusHp, static_cast<std::int16_t>(hp));
      // A maximum of 200 is what the tough switch refills to.
      Guest_WriteI16(status + chara::kStatusHpMax, 200);
      Guest_WriteF32(status + chara::kStatusPosition, x);
      Guest_WriteF32(status + chara::kStatusPosition + 4, 0.5f);
      Guest_WriteF32(status + chara::kStatusPosition + 8, z);
      // These two values come out as "facing 0.25 -1.00" in the trace and where lines.
      Guest_WriteF32(status + 0x70, 0.25f);
      Guest_WriteF32(status + 0x78, -1.0f);
      Guest_WriteU32(c + chara::kStatus, status);
    }
    const GuestAddr body = Guest_Addr(Guest_Alloc(body::kSize));
    Guest_WriteU32(c + chara::kBody, body);
    // The weak-NPC switch reaches the other characters through this table.
    NativeCharaTable()[c] = NativeCharaEntry{};
    return c;
  }
  // Only valid for characters made with hp >= 0; otherwise the status pointer is not set.
  static std::int16_t Hp(GuestAddr c) { return Guest_ReadI16(Guest_ReadU32(c + chara::kStatus) + chara::kStatusHp); }
  // Frame switches compare their frame against this renderer counter.
  void Frame(std::int32_t n) { hal::gs::Renderer_State().frame_number = n; }
  void StartRenderer() {
    hal::gs::Renderer_StartHeadless();
    Frame(1);
  }
  std::string Player(std::int32_t frame, GuestAddr c = 0) {
    Frame(frame);
    CaptureOutput out;
    // A c of 0 selects the fixture's player; the current grid holder is passed as the map.
    Chara_StepMapWithDebugHooks(c != 0 ? c : player_, grid_.holder);
    return out.out();
  }
  // A native map over a grid (exits and start points as given).
  void Map(const MapAttrBuilder& b) {
    grid_ = LoadGuestGrid(b.Build());
    map_.grid_holder = grid_.holder;
    // The map id and model file appear in the long form of the where line.
    map_.map_id = 7;
    map_.model_file = "town.a2m";
    Map_SetCurrent(&map_);
  }

  ScopedEnv env_;
  GuestAddr game_ = 0, player_ = 0;
  GuestGrid grid_;
  NativeMap map_;
};

// StepSwitch_ParseInt skips leading blanks, accepts a sign and stops at the first non-digit, so "
// -7x" gives -7 and "x" or "" gives 0. Values outside int clamp, so twenty nines give INT_MAX and
// "-2147483649" gives INT_MIN.
TEST(StepSwitches, NumbersReadAsAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{"42", 42},           {"  -7x", -7},           {"x", 0},
                        {"", 0},              {"+3", 3},               {"99999999999999999999", INT_MAX},
                        {"-2147483649", INT_MIN}, {"2147483647", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(StepSwitch_ParseInt(c.text), c.value) << c.text;

  struct FrameCase {
    const char* text;
    bool code;
    std::int32_t frame, value;
  };
  // An unset switch gives frame -1. The value follows a colon and may have a leading blank ("50:
  // 5" is 5), but a blank before the colon drops it ("50 :5" is 50, 0). A non-numeric frame gives
  // 0, 0. Only with the code flag are hex and octal read, so "0x1f" is 31 and "017" is 15; without
  // the flag "0x1f" gives 0. Overflow clamps to INT_MAX.
  const FrameCase frames[] = {{nullptr, false, -1, 0}, {"50:5", false, 50, 5},   {"50", false, 50, 0},
                              {"50 :5", false, 50, 0}, {"50: 5", false, 50, 5},  {"x:5", false, 0, 0},
                              {"9:0x1f", true, 9, 31}, {"9:017", true, 9, 15},   {"9:0x1f", false, 9, 0},
                              {"9:99999999999", true, 9, INT_MAX}};
  for (const FrameCase& c : frames) {
    const FrameSwitch s = StepSwitch_ParseFrameValue(c.text, c.code);
    EXPECT_EQ(s.frame, c.frame) << (c.text ? c.text : "unset");
    EXPECT_EQ(s.value, c.value) << (c.text ? c.text : "unset");
  }

  // The carry list is comma separated after the colon. Without a colon there are no values, and
  // empty or non-numeric entries read as 0.
  EXPECT_EQ(StepSwitch_ParseCarry("100:5,7").values, (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(StepSwitch_ParseCarry("100:5,7").frame, 100);
  EXPECT_EQ(StepSwitch_ParseCarry("100,5,7").values, std::vector<std::int32_t>{});
  EXPECT_EQ(StepSwitch_ParseCarry("1:,x,3").values, (std::vector<std::int32_t>{0, 0, 3}));
  EXPECT_EQ(StepSwitch_ParseCarry(nullptr).frame, -1);
}

// QMR_TRACE_CHARA holds an id and an optional interval. An id that does not match, or an
// unparsable one, traces nothing. Without an interval, frame 40 traces and frame 41 does not. An
// interval of 1, 0 or -5 traces the frames shown.
TEST_F(StepMapTest, CharaTraceByIdAndInterval) {
  const GuestAddr c = Chara(3, 10, 1.5f, -2.0f);
  const GuestAddr body = Guest_ReadU32(c + chara::kBody);
  Guest_WriteF32(body + body::kFrameStart, 1.25f);
  Guest_WriteF32(body + body::kWanted + 8, 4.0f);
  Guest_WriteI32(body + body::kAction, 0x2a);
  Guest_WriteU32(body + body::kPosture, 0x208);
  // The words at +0x154 and +0x15c are printed as "cell 0x8/2".
  Guest_WriteI32(c + 0x154, 8);
  Guest_WriteI32(c + 0x15c, 2);
  struct Case {
    const char* value;  // null: unset
    std::int32_t frame;
    bool traced;
  };
  const Case cases[] = {{"3", 40, true},    {"3", 41, false},   {"3,1", 41, true}, {"3,0", 41, true},
                        {"3,-5", 7, true},  {"4", 40, false},   {"0", 40, false},  {"x", 40, false},
                        {nullptr, 40, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.value ? k.value : "unset") << " at " << k.frame);
    // Each case gets its own scoped environment whose change resets the switches, so every value
    // is parsed anew.
    ScopedEnv env;
    env.OnChange(&StepMap_ResetSwitches);
    if (k.value != nullptr) env.Set("QMR_TRACE_CHARA", k.value);
    Frame(k.frame);
    CaptureOutput out;
    Chara_StepMapWithMapEdge(c, 0);
    EXPECT_EQ(out.out().empty(), !k.traced);
    if (k.traced && k.frame == 40) {
      EXPECT_EQ(out.out(),
                "[chara 3] frame 40: was 1.25 0.00 0.00 wanted 0.00 0.00 4.00 now 1.50 0.50 -2.00 facing 0.25 "
                "-1.00, action 0x2a flags 0x208 cell 0x8/2 found 0\n");
    }
  }
  // Read at the first call only.
  ScopedEnv env;
  env.Set("QMR_TRACE_CHARA", "3,1").OnChange(&StepMap_ResetSwitches);
  Chara_StepMapWithMapEdge(c, 0);
  // setenv bypasses ScopedEnv's change callback, so the cached "3,1" stays in force and the step
  // still traces.
  setenv("QMR_TRACE_CHARA", "9", 1);
  CaptureOutput out;
  Chara_StepMapWithMapEdge(c, 0);
  EXPECT_NE(out.out(), "");
}

TEST_F(StepMapTest, FrameSwitchesActOnTheirFrame) {
  // Kill acts at frame 30, hurt sets 7 hit points at 20, and wear writes the code 0x1f at 25.
  env_.Set("QMR_KILL_PLAYER", "30").Set("QMR_HURT_PLAYER", "20:7").Set("QMR_WEAR", "25:0x1f");
  // The worn accessory is rebuilt from the equipment when the wear switch
  // acts: the real accessory manager writes its built flag then (0: nothing
  // listed to wear). A step that leaves the marker standing rebuilt nothing.
  const GuestAddr worn = Guest_Addr(Guest_Alloc(accessories::kSize));
  std::memset(Guest_Ptr(worn), 0, accessories::kSize);
  Guest_WriteU32(kGuestAccessoriesWord, worn);
  constexpr std::int32_t kUntouched = 0x55;
  int wear_calls = 0;
  // Each step first plants the marker in the equipped word. A changed word afterwards means the
  // wear switch rebuilt the accessories during that step.
  auto step = [&](std::int32_t frame) {
    Guest_WriteI32(worn + accessories::kEquipped, kUntouched);
    Player(frame);
    if (Guest_ReadI32(worn + accessories::kEquipped) != kUntouched) ++wear_calls;
  };
  const GuestAddr body = Guest_ReadU32(player_ + chara::kBody);
  step(19);
  EXPECT_EQ(Hp(player_), 100);
  step(20);
  EXPECT_EQ(Hp(player_), 7);
  step(25);
  // The wear value lands both as a byte at +0x6cea and as a halfword at +0x11a.
  EXPECT_EQ(Guest_ReadU8(game_ + 0x6cea), 0x1f);
  EXPECT_EQ(Guest_ReadU16(game_ + 0x11a), 0x1f);
  EXPECT_EQ(wear_calls, 1);
  EXPECT_EQ(Guest_ReadI32(worn + accessories::kEquipped), 0);
  step(29);
  EXPECT_EQ(Hp(player_), 7);
  EXPECT_EQ(Guest_ReadU32(body + body::kPosture), 0u);
  step(30);
  EXPECT_EQ(Hp(player_), 0);
  EXPECT_EQ(Guest_ReadU32(body + body::kPosture), body::kDown);
  // Hit points raised after the kill frame stay raised: each of these switches acts only on its
  // own frame.
  Guest_WriteI16(Guest_ReadU32(player_ + chara::kStatus) + chara::kStatusHp, 50);
  step(31);
  EXPECT_EQ(Hp(player_), 50);
  EXPECT_EQ(wear_calls, 1);
}

TEST_F(StepMapTest, ToughRefillsOnlyTheLiving) {
  // An empty value still turns the switch on. The player is refilled to the 200 maximum, but a
  // character at 0 stays dead.
  env_.Set("QMR_TOUGH", "");
  Player(1);
  EXPECT_EQ(Hp(player_), 200);
  Guest_WriteI16(Guest_ReadU32(player_ + chara::kStatus) + chara::kStatusHp, 0);
  Player(2);
  EXPECT_EQ(Hp(player_), 0);
}

TEST_F(StepMapTest, WeakNpcsLeaveOneHitPointToEveryOtherCharacter) {
  // From frame 10 on, every other character above 1 hit point drops to 1. Characters at 1 or 0 and
  // one without a status are left alone, and the player is spared.
  env_.Set("QMR_WEAK_NPCS", "10");
  const GuestAddr strong = Chara(3, 80), one = Chara(4, 1), dead = Chara(5, 0), bare = Chara(6, -1);
  Player(9);
  EXPECT_EQ(Hp(strong), 80);
  Player(10);
  EXPECT_EQ(Hp(strong), 1);
  EXPECT_EQ(Hp(one), 1);
  EXPECT_EQ(Hp(dead), 0);
  EXPECT_EQ(Guest_ReadU32(bare + chara::kStatus), 0u);
  EXPECT_EQ(Hp(player_), 100);
  // And on every later step.
  Guest_WriteI16(Guest_ReadU32(strong + chara::kStatus) + chara::kStatusHp, 60);
  Player(500);
  EXPECT_EQ(Hp(strong), 1);
}

TEST_F(StepMapTest, CarryWritesUpToEightSlots) {
  struct Case {
    const char* value;
    std::vector<std::uint8_t> slots;  // the eight slots and the byte after them
  };
  // Values are written as bytes from game+0x150. At most eight are written, so the ninth value and
  // the byte after the slots keep 0xee. 257 keeps only its low byte, 1, and a switch without
  // values writes nothing.
  const Case cases[] = {
      {"100:5,7", {5, 7, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
      {"100:1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8, 0xee}},
      {"100:257", {1, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
      {"100", std::vector<std::uint8_t>(9, 0xee)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv env;
    env.Set("QMR_CARRY", c.value).OnChange(&StepMap_ResetSwitches);
    // The 0xee fill shows which bytes the carry wrote.
    std::memset(Guest_Ptr(game_ + 0x150), 0xee, 9);
    Player(99);
    // At frame 99 nothing is written yet.
    EXPECT_EQ(Guest_ReadU8(game_ + 0x150), 0xee);
    Player(100);
    const auto* slots = static_cast<const std::uint8_t*>(Guest_Ptr(game_ + 0x150));
    EXPECT_EQ(std::vector<std::uint8_t>(slots, slots + 9), c.slots);
  }
}

TEST_F(StepMapTest, GiveSwordsTriesEveryFifthTemplateWhileThereAreTemplates) {
  // A database of `templates` swords, template n with attack n: the carried
  // slots name the templates taken.
  struct Case {
    const char* value;
    std::int32_t templates;
    std::vector<std::int32_t> carried;
  };
  // Template indices 5, 10 and 15 are taken while they exist among the templates. No case carries
  // more than three swords, even with INT_MAX requested, and 2 limits it to two.
  const Case cases[] = {{"50:5", 30, {5, 10, 15}},
                        {"50:2", 30, {5, 10}},
                        {"50:2147483647", 30, {5, 10, 15}},
                        {"50", 30, {}},
                        {"50:5", 15, {5, 10}},  // 15 is not a template of fifteen
                        {"50:5", 16, {5, 10, 15}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " of " + std::to_string(c.templates));
    ItemDbSpec spec;
    // Template n has attack n, so a slot's attack word names the template it came from.
    for (std::int32_t n = 0; n < c.templates; ++n) spec.templates.push_back(SwordTemplate({.attack = n}));
    const std::string bytes = ItemDbAsset(spec);
    Guest_WriteU32(kItemDbWord, ItemDb_Build(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ScopedEnv env;
    env.Set("QMR_GIVE_SWORDS", c.value).OnChange(&StepMap_ResetSwitches);
    // The carried count is reset so each case starts empty.
    Guest_WriteI16(game_ + game_state::kCarriedCount, 0);
    std::memset(Guest_Ptr(game_ + 378), 0xff, 6);
    Player(49);
    Player(50);
    EXPECT_EQ(Guest_ReadI16(game_ + game_state::kCarriedCount), static_cast<std::int16_t>(c.carried.size()));
    for (std::size_t slot = 0; slot < c.carried.size(); ++slot)
      EXPECT_EQ(Guest_ReadI32(game_ + 384 + 256 * static_cast<GuestAddr>(slot) + sword::kAttack), c.carried[slot])
          << "slot " << slot;
    // Each case builds its own database, so the last one is released before the next.
    ItemDb_Release();
  }
}

TEST_F(StepMapTest, WhereLineOncePerRequestInBothForms) {
  Player(3);
  // Two requests before one step still print a single line, and the following step prints nothing.
  Chara_RequestWherePrint();
  Chara_RequestWherePrint();
  EXPECT_EQ(Player(4), "[where] player at 1.00 0.50 2.00\n");
  EXPECT_EQ(Player(5), "");

  StartRenderer();
  MapAttrBuilder b(4, 4);
  b.Record(AttrRecordSpec{}).Fill(0);
  Map(b);
  const GuestAddr camera = Guest_Addr(Guest_Alloc(48));
  const float eye[12] = {1, 2, 3, 0, 0, 0, 1, 0, 0, 1, 0, 0};
  std::memcpy(Guest_Ptr(camera), eye, sizeof eye);
  // The camera block holds the eye in words 0 to 2 and the direction in words 4 to 6, which the
  // where line prints as "camera at 1 2 3 looking 0 0 1".
  View_Update(camera);
  Chara_RequestWherePrint();
  EXPECT_EQ(Player(1), "[where] map 7 town.a2m: player at 1.00 0.50 2.00 facing 0.25 -1.00; camera at 1.00 2.00 "
                       "3.00 looking 0.00 0.00 1.00\n");
}

TEST_F(StepMapTest, DebugKeysAndTourNeedANativeMap) {
  env_.Set("QMR_DEBUG_KEYS", "").Set("QMR_TOUR", "");
  // The debug-key switch reacts to pressed bit 0x2 in the pad record. Over 300 frames without a
  // native map, the two cell words stay as written.
  Guest_WriteU16(kGuestPadRecords + pad_record::kPressed, 0x2);
  Guest_WriteI32(player_ + 0x154, 1);
  Guest_WriteI32(player_ + 0x15c, 9);
  StartRenderer();
  for (int f = 1; f <= 300; ++f) Player(f);
  EXPECT_EQ(Guest_ReadI32(player_ + 0x154), 1);
  EXPECT_EQ(Guest_ReadI32(player_ + 0x15c), 9);

  MapAttrBuilder b(4, 4);
  b.Record(AttrRecordSpec{}).Fill(0);
  Map(b);
  Player(301);
  // With a map, the same press writes 4 and 0 into the two words.
  EXPECT_EQ(Guest_ReadI32(player_ + 0x154), 4);  // R2
  EXPECT_EQ(Guest_ReadI32(player_ + 0x15c), 0);
  // The tour: after 240 frames of free play (the warp step counts them).
  Guest_WriteU16(kGuestPadRecords + pad_record::kPressed, 0);
  Guest_WriteI32(player_ + 0x154, 1);
  // These 239 steps plus the one at frame 301 make the 240 counted frames after which the tour
  // writes 4.
  for (int f = 302; f < 302 + 239; ++f) Player(f);
  EXPECT_EQ(World_FreePlayFrames(), 240);
  EXPECT_EQ(Guest_ReadI32(player_ + 0x154), 4);
  World_ResetWarp();
  Guest_WriteI32(player_ + 0x154, 1);
  // After the warp counters reset, 238 frames are not enough for the tour.
  for (int f = 1; f < 239; ++f) Player(f);
  EXPECT_EQ(Guest_ReadI32(player_ + 0x154), 1);
  // Area 6 waits for 1800, and the player class's second id never tours.
  Guest_WriteU8(game_ + 0x103, 6);
  for (int f = 239; f < 1000; ++f) Player(f);
  EXPECT_EQ(Guest_ReadI32(player_ + 0x154), 1);
  Guest_WriteU8(game_ + 0x103, 0);
  const GuestAddr twin = Chara(1, 100);
  Guest_WriteI32(twin + 0x154, 1);
  // A character with id 1 keeps its word at 1 even after the wait.
  Player(1000, twin);
  EXPECT_EQ(Guest_ReadI32(twin + 0x154), 1);
}

TEST_F(StepMapTest, DoorScanPrintsEachStretchOfAnExitOncePerMap) {
  MapAttrBuilder b(4, 4);
  AttrRecordSpec flat, door1, door2, other;
  // Flags 9 and 8 make these records exits, while 0x101 does not.
  door1.id = 1, door1.flags = 9, door1.value = 1;
  door2.id = 2, door2.flags = 8, door2.value = 2;
  other.id = 3, other.flags = 0x101, other.value = 5;  // not an exit
  b.Record(flat).Record(door1).Record(door2).Record(other).Fill(0);
  // Cells (0,1) and (1,1) both hold door 1 and form one stretch, printed once. Door 2 at (3,2) and
  // door 1 at (0,3) are separate stretches, and record 3 at (2,0) prints nothing.
  b.Cell(0, 1, 1).Cell(1, 1, 1).Cell(3, 2, 2).Cell(0, 3, 1).Cell(2, 0, 3);
  grid_ = LoadGuestGrid(b.Build());
  // The grid is loaded without a map object, so the doors line goes out without setting one
  // current.
  EXPECT_EQ(Player(1), "");  // not asked for
  env_.Set("QMR_FIND_DOORS", "1");
  const std::string first = Player(2);
  EXPECT_EQ(first,
            "[doors] door 1 at -0.5, 1.0\n"
            "[doors] door 2 at 3.0, 2.0\n"
            "[doors] door 1 at -0.5, 3.0\n");
  // A second step on the same grid prints nothing.
  EXPECT_EQ(Player(3), "");  // the same map
  GuestGrid again = LoadGuestGrid(b.Build());
  Frame(4);
  CaptureOutput out;
  // A newly loaded grid counts as another map, so the same three lines print again.
  Chara_StepMapWithDebugHooks(player_, again.holder);
  EXPECT_EQ(out.out(), first);
  again.Free();
}

TEST_F(StepMapTest, PlacesThePlayerAtTheMapStartWithAPadRoutine) {
  SyntheticImage_WriteRoutineVtables();
  // Character id 2 is made after the player; its position is checked at the end to show placement
  // moves only the player.
  const GuestAddr other = Chara(2, 10);  // the table's order: the first of id 0
  const GuestAddr holder = Guest_Addr(Guest_Alloc(routine::kHolderSize));
  RoutineHolder_Init(holder);
  // The holder is stopped so that a later running value shows placement started it.
  Guest_WriteI32(holder + routine::kRunning, 0);  // stopped until placed
  Guest_WriteU32(player_ + chara::kHolder, holder);
  const auto installed = [&] { return Guest_ReadU32(holder + routine::kRoutine); };
  Chara_PlaceAtMapStart();  // no map
  EXPECT_EQ(installed(), 0u);

  MapAttrBuilder b(4, 4);
  b.Record(AttrRecordSpec{}).Fill(0).Point(1, 2.0f, 0.25f, 3.0f);
  Map(b);
  // Point 1 alone is not enough: placement needs point 2 to face, so nothing is installed.
  Chara_PlaceAtMapStart();  // no point to face
  EXPECT_EQ(installed(), 0u);
  // A second point 1 is added after the first; placement used (2, 0.25, 3), the earlier one.
  b.Point(2, 2.0f, 0.0f, 0.0f).Point(1, 9.0f, 9.0f, 9.0f);
  // The old grid is freed before Map loads the rebuilt one.
  grid_.Free();
  Map(b);
  Chara_PlaceAtMapStart();
  const GuestAddr status = Guest_ReadU32(player_ + chara::kStatus), body = Guest_ReadU32(player_ + chara::kBody);
  // The status position, the body's wanted point and its frame start all receive the start point.
  for (const GuestAddr at : {status + chara::kStatusPosition, body + body::kWanted, body + body::kFrameStart}) {
    EXPECT_EQ(Guest_ReadF32(at), 2.0f);
    EXPECT_EQ(Guest_ReadF32(at + 4), 0.25f);
    EXPECT_EQ(Guest_ReadF32(at + 8), 3.0f);
  }
  // Facing -z, toward the second point.
  EXPECT_EQ(Guest_ReadF32(status + chara::kStatusMatrix + 40), -1.0f);
  // The pad of port 0 moves the player now.
  const GuestAddr pad = installed();
  ASSERT_NE(pad, 0u);
  EXPECT_EQ(Guest_ReadU32(pad + routine::kVtable), routine::kPadVtable);
  EXPECT_EQ(Guest_ReadI32(pad + routine::kPort), 0);
  // The holder's word at +4 reads 1 once the routine is installed.
  EXPECT_EQ(Guest_ReadI32(holder + 4), 1);
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(other + chara::kStatus) + chara::kStatusPosition), 1.0f);
  // Clearing the holder releases the installed routine before the guest memory goes away.
  RoutineHolder_Clear(holder);
}

TEST_F(StepMapTest, RegistersBothWrappersAndRecordsThePlayersPosition) {
  CaptureOutput out;
  Chara_RegisterStepMap();
  // Registration binds these two guest addresses to the two host wrappers.
  EXPECT_EQ(Guest_LookupFn(0x269b70), reinterpret_cast<GuestHostFn>(&Chara_StepMapWithDebugHooks));
  EXPECT_EQ(Guest_LookupFn(0x2692a0), reinterpret_cast<GuestHostFn>(&Chara_StepMapWithMapEdge));
  // Registration also prints this stub line, which the capture checks.
  EXPECT_NE(out.out().find("[stub] characters: models are read and drawn by native code (lit by the map's lights)\n"),
            std::string::npos);
  // Through the two-integer adaptor, as the character list calls slot +0x14.
  float p[3];
  // No position is recorded before the player has been stepped.
  EXPECT_FALSE(Chara_PlayerLastPosition(p));
  // The call goes through the guest function address with the player and a zero second argument,
  // which records the player's position at (1, 0.5, 2).
  GuestCall<std::int32_t(GuestAddr, GuestAddr)>(0x269b70, player_, GuestAddr{0});
  ASSERT_TRUE(Chara_PlayerLastPosition(p));
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_EQ(p[2], 2.0f);
}

}  // namespace
