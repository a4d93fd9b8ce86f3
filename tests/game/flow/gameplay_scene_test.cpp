#include "game/flow/gameplay_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flow_fakes.h"
#include "game/flow/game_menu.h"
#include "game/flow/main_loop.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/flow/travel_map.h"
#include "game/save/memory_card.h"
#include "game/world/field.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/synthetic_image.h"

namespace {

namespace gp = gameplay_scene;
using flow_fake::Count;
void Log(const std::string& line) { flow_fake::S().log.push_back(line); }
std::string N(std::int64_t v) { return std::to_string(v); }

// The answers of the scene's fake world; tests set them.
struct World {
  bool menu_ready = true;
  bool menu_made = true;          // game_menu_init makes the menu
  bool objects_made = true;       // every other constructor makes its object
  std::int32_t menu_update = 0;   // game_menu_update's answer
  std::int32_t event_state = 1;   // the event player's +12 after its start
  GuestAddr interior_event = 0;   // field_interior_event
  std::int32_t calendar = 0;      // calendar_advance_periods
  bool playing = false;           // sound_is_bgm_playing
  bool soft_reset = false;
  bool cancel_handler = false;
  std::vector<std::pair<std::int32_t, bool>> crowd;  // chara id, with talk data
  GuestAddr status = 0;           // the player's CharaStatus
};
World& W() {
  static World w;
  return w;
}

constexpr GuestAddr kPauseVtable = 0x3FE000, kPauseDtor = 0x3FFF10;
constexpr GuestAddr kCalendar = 0x2F3000, kStage = 0x2F6100;

GuestAddr Made(GuestAddr block, const char* line) {
  Log(line);
  return W().objects_made ? block : 0;
}
void Freed(GuestAddr o, std::int32_t flag, const char* line) {
  Log(line);
  if (o != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(o));
}

GuestAddr PauseDtor(GuestAddr menu, std::int32_t flag) {
  Freed(menu, flag, "pause_destroy");
  return menu;
}

void InstallWorld() {
  FlowCalls& c = Flow_Calls();
  c.sound_end_bgm = [](std::int32_t track, std::int32_t) { Log("end_bgm " + N(track)); };
  c.sound_stop_effect_streams = [](std::int32_t) { Log("stop_effect_streams"); };
  c.sound_is_bgm_playing = [](std::int32_t) { return W().playing; };
  c.game_menu_init = [](GuestAddr m) -> GuestAddr { return W().menu_made ? m : 0; };
  c.game_menu_dtor = [](GuestAddr m, std::int16_t flag) { Freed(m, flag, "menu_dtor"); };
  c.game_menu_is_ready = [](GuestAddr) { return W().menu_ready; };
  c.game_menu_open = [](GuestAddr m, std::int32_t force) {
    Log("menu_open " + N(force));
    Guest_WriteI32(m + game_menu::kOpen, 1);
    return force;
  };
  c.game_menu_close = [](GuestAddr m, std::int32_t sound) {
    Log("menu_close " + N(sound));
    Guest_WriteI32(m + game_menu::kOpen, 0);
  };
  c.game_menu_begin_close = [](GuestAddr) {
    Log("menu_begin_close");
    return std::int32_t{1};
  };
  // The menu forgets a choice on its next update.
  c.game_menu_update = [](GuestAddr m) {
    Guest_WriteU8(m + game_menu::kChosen, 0);
    return W().menu_update;
  };
  c.game_menu_draw = [](GuestAddr) { Log("menu_draw"); };
  c.travel_map_init = [](GuestAddr m) { return Made(m, "travel_init"); };
  c.travel_map_load_labels = [](GuestAddr) { return std::int32_t{1}; };
  c.travel_map_dtor = [](GuestAddr m, std::int16_t flag) { Freed(m, flag, "travel_dtor"); };
  c.travel_map_draw = [](GuestAddr) { Log("travel_draw"); };
  c.options_ctor = [](GuestAddr o) { return Made(o, "options_ctor"); };
  c.options_load = [](GuestAddr) { return std::int32_t{1}; };
  c.options_draw = [](GuestAddr) { Log("options_draw"); };
  c.options_delete = [](GuestAddr o, std::int16_t flag) { Freed(o, flag, "options_delete"); };
  c.game_data_get = [] { return GuestAddr{0x2F1000}; };
  c.game_data_load = [](GuestAddr, std::int32_t) { Log("game_data_load"); };
  c.game_data_release = [] { Log("game_data_release"); };
  c.field_init = [](GuestAddr f, std::int32_t area) {
    Guest_WriteU32(f + field::kStage, kStage);
    return Made(f, ("field_init " + N(area)).c_str());
  };
  c.field_init_default = [](GuestAddr f) {
    Guest_WriteU32(f + field::kStage, kStage);
    return Made(f, "field_init_default");
  };
  c.field_setup = [](GuestAddr) { return std::int32_t{1}; };
  c.field_enter_map = [](GuestAddr, std::int32_t map) {
    Log("enter_map " + N(map));
    return std::int32_t{0};
  };
  c.field_add_chara = [](GuestAddr, GuestAddr r, std::int32_t, std::int32_t) {
    Log("add_chara " + N(Guest_ReadI32(r)));
  };
  c.field_draw = [](GuestAddr) {
    Log("field_draw");
    return std::int32_t{1};
  };
  c.field_destroy = [](GuestAddr f, std::int32_t flag) {
    Freed(f, flag, "field_destroy");
    return f;
  };
  c.field_begin_entrance = [](GuestAddr) { Log("entrance"); };
  c.field_toggle_inside = [](GuestAddr, std::int32_t in) { Log("toggle_inside " + N(in)); };
  c.field_interior_event = [](GuestAddr) { return W().interior_event; };
  c.stage_current_grid = [](GuestAddr) { return GuestAddr{0x2F2000}; };
  c.calendar_get = [] { return kCalendar; };
  c.calendar_free = [] { Log("calendar_free"); };
  c.calendar_advance_periods = [](GuestAddr, std::int32_t n) {
    Log("advance_periods " + N(n));
    return W().calendar;
  };
  c.calendar_sync_state = [](GuestAddr) { Log("calendar_sync"); };
  c.calendar_set_frozen = [](GuestAddr, std::int32_t on) { Log("calendar_frozen " + N(on)); };
  c.spawner_init = [](GuestAddr sp) {
    GList_Init(sp + 36);
    return Made(sp, "spawner_init");
  };
  c.spawner_build_crowd = [](GuestAddr sp) {
    for (const auto& [id, talk] : W().crowd) {
      const GuestAddr r = Guest_Addr(Host_Malloc(field::kSpawnSize));
      Guest_WriteI32(r + field::kSpawnId, id);
      if (talk) {
        const GuestAddr cell = Guest_Addr(Host_Malloc(8));
        Guest_WriteU32(cell, 0x2F5000 + static_cast<GuestAddr>(id));
        Guest_WriteI32(cell + 4, 10 * id);
        Guest_WriteU32(r + field::kSpawnTalk, cell);
      }
      GList_Insert(sp + 36, GList_End(sp + 36), r);
    }
  };
  c.spawner_free = [](GuestAddr sp, std::int32_t flag) {
    for (GuestAddr n = GList_First(sp + 36); n != GList_End(sp + 36); n = GList_NodeNext(n)) {
      const GuestAddr r = GList_NodeValue(n);
      if (const GuestAddr cell = Guest_ReadU32(r + field::kSpawnTalk); cell != 0) Host_Free(Guest_Ptr(cell));
      Host_Free(Guest_Ptr(r));
    }
    GList_Clear(sp + 36);
    Freed(sp, flag, "spawner_free");
  };
  c.spawner_free_data = [] { Log("spawner_free_data"); };
  c.actor_table_get = [] { return GuestAddr{0}; };
  c.actor_table_load_tables = [](GuestAddr, std::int32_t) { Log("actor_tables"); };
  c.chara_status_get = [](GuestAddr, std::int32_t) { return W().status; };
  c.objects_init = [](GuestAddr m, GuestAddr) { return Made(m, "objects_init"); };
  c.objects_destroy = [](GuestAddr m, std::int32_t flag) { Freed(m, flag, "objects_destroy"); };
  c.chara_list_pause_routine = [](GuestAddr, std::int32_t id) { Log("pause_routine " + N(id)); };
  c.chara_list_set_routine = [](GuestAddr, std::int32_t id, std::int32_t routine, std::int32_t, std::uint32_t) {
    Log("routine " + N(id) + " " + N(routine));
    return std::int32_t{1};
  };
  c.tech_reset_tables = [] { return GuestAddr{0x2F4000}; };
  c.tech_release_all = [](GuestAddr) { Log("tech_release"); };
  c.hud_delete_message = [](GuestAddr) { Log("hud_delete_message"); };
  c.hud_draw = [](GuestAddr) { Log("hud_draw"); };
  c.talk_registry_init = [](GuestAddr t) { return Made(t, "talk_init"); };
  c.talk_registry_add = [](GuestAddr, std::int32_t id, GuestAddr blob, std::int32_t length) {
    Log("talk_add " + N(id) + " " + N(blob - 0x2F5000) + " " + N(length));
  };
  c.talk_registry_clear = [](GuestAddr t, std::int32_t flag) { Freed(t, flag, "talk_clear"); };
  c.talk_registry_reset = [] { Log("talk_reset"); };
  c.talk_registry_update_targets = [](GuestAddr, GuestAddr) { Log("talk_update_targets"); };
  c.menu_init = [](GuestAddr m) {
    static const bool registered = Guest_Register(kPauseDtor, GuestFn(&PauseDtor), "FakePauseDtor") != nullptr;
    (void)registered;
    Guest_WriteU32(kPauseVtable + 8, kPauseDtor);
    Guest_WriteU32(m + 44, kPauseVtable);
    return Made(m, "pause_init");
  };
  c.menu_build = [](GuestAddr, GuestAddr ctx, std::int32_t page, std::int32_t kind, std::int32_t no_world,
                    std::int32_t locked, std::int32_t choice) {
    Log("pause_build " + N(page) + " " + N(kind) + " " + N(no_world) + " " + N(locked) + " " + N(choice) +
        " grid " + N(Guest_ReadU32(ctx + 24)));
  };
  c.menu_draw = [](GuestAddr) { Log("pause_draw"); };
  c.item_list_ctor = [](GuestAddr l) { return Made(l, "item_list_ctor"); };
  c.item_list_open = [](GuestAddr) { Log("item_list_open"); };
  c.item_list_draw = [](GuestAddr) { Log("item_list_draw"); };
  c.item_list_dtor = [](GuestAddr l, std::int32_t flag) { Freed(l, flag, "item_list_dtor"); };
  c.technique_view_ctor = [](GuestAddr v) { return Made(v, "viewer_ctor"); };
  c.technique_view_draw = [](GuestAddr) { Log("viewer_draw"); };
  c.technique_view_delete = [](GuestAddr v, std::int32_t flag) { Freed(v, flag, "viewer_delete"); };
  c.sword_storage_ctor = [](GuestAddr st) { return Made(st, "storage_ctor"); };
  c.sword_storage_open = [](GuestAddr, std::int32_t limit) { Log("storage_open " + N(limit)); };
  c.sword_storage_draw = [](GuestAddr) { Log("storage_draw"); };
  c.sword_storage_dtor = [](GuestAddr st, std::int32_t flag) { Freed(st, flag, "storage_dtor"); };
  c.event_player_init = [](GuestAddr p) { return p; };
  c.event_player_reset = [](GuestAddr, GuestAddr) { Log("event_reset"); };
  c.event_player_start = [](GuestAddr p) {
    Log("event_start");
    Guest_WriteI32(p + 12, W().event_state);
  };
  c.event_player_start_script = [](GuestAddr, GuestAddr name) {
    Log(std::string("script ") + static_cast<const char*>(Guest_Ptr(name)));
  };
  c.event_player_destroy = [](GuestAddr p, std::int32_t flag) {
    Freed(p, flag, "event_destroy");
    return p;
  };
  c.event_player_has_cancel_handler = [](GuestAddr) { return W().cancel_handler; };
  c.event_player_run_cancel_handler = [] { Log("cancel_handler"); };
  c.game_state_new_game = [](GuestAddr, std::int32_t) { Log("new_game"); };
  c.item_db_release = [] { Log("item_db_release"); };
  c.scene_soft_reset_held = [](GuestAddr) { return W().soft_reset ? 1 : 0; };
  c.sound_stop_streams = [](std::int32_t) { Log("stop_streams"); };
}

class Gameplay : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    flow_fake::InstallForScreens();
    {
      qmr::test::CaptureOutput quiet;
      Scenes_RegisterAll();
    }
    W() = World{};
    InstallWorld();
    Pad_GetManager();
    Guest_WriteI32(kSoundCurrentTrack, -1);
    Guest_WriteU32(kGuestEffectManagerWord, Guest_Addr(Guest_Alloc(128)));
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    Guest_WriteU8(state_ + 258, 1);  // evening: no heat shimmer
    Guest_WriteU8(state_ + 259, 3);  // area 3
    W().status = Guest_Addr(Guest_Alloc(224));
    before_ = qmr::test::WalkGuestHeap();
  }
  void TearDown() override {
    if (scene_ != 0) Scene_Delete(scene_);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before_));
    Flow_ResetCalls();
    GuestMemoryTest::TearDown();
  }

  // Builds the scene with GameState +0 = `entry` and starts it.
  void Create(std::int32_t entry) {
    Guest_WriteI32(state_, entry);
    scene_ = Scene_CreateById(14);
    ASSERT_NE(scene_, 0u);
    Scene_Call(scene_, scene::kSlotStart);
  }
  std::int32_t Update() { return Scene_Call(scene_, scene::kSlotUpdate); }
  std::int32_t I32(GuestAddr o) const { return Guest_ReadI32(scene_ + o); }
  void Set(GuestAddr o, std::int32_t v) { Guest_WriteI32(scene_ + o, v); }
  GuestAddr Obj(GuestAddr o) const { return Guest_ReadU32(scene_ + o); }
  GuestAddr Menu() const { return Obj(gp::kMenu); }
  std::int32_t MenuState() const { return Guest_ReadI32(Menu() + game_menu::kType); }
  float Freeze() const { return Guest_ReadF32(Obj(gp::kField) + field::kHold); }
  // The mode's own step (not built here) reports ready while loading.
  void Ready() {
    if (I32(gp::kState) == 1) Set(gp::kState, 2);
  }
  // Updates until the mode runs (state 4).
  bool RunUntilRunning() {
    for (int i = 0; i < 100; ++i) {
      if (I32(gp::kState) == 4) return true;
      Ready();
      if (Update() == 0) return false;
    }
    return false;
  }
  // Leaves the running mode towards `next`, as the mode's step would, and
  // runs the switch into the next mode.
  bool SwitchTo(std::int32_t next) {
    Set(gp::kState, 5);
    Set(gp::kNext, next);
    for (int i = 0; i < 60; ++i) {
      if (Update() == 0) return false;
      if (I32(gp::kState) != 7 && I32(gp::kState) != 5) return RunUntilRunning();
    }
    return false;
  }
  void Choose(std::int32_t action) {
    Guest_WriteU8(Menu() + game_menu::kChosen, 1);
    Guest_WriteI32(Menu() + game_menu::kForced, action);
  }

  GuestAddr state_ = 0;
  GuestAddr scene_ = 0;
  qmr::test::GuestHeapReport before_;
};

// ---- Construction and entering the first mode ----

TEST_F(Gameplay, TheGameStatesEntryWordChoosesTheFirstMode) {
  struct Case {
    std::int32_t entry;
    std::int32_t event_state;
    std::int32_t mode;
    bool new_game;
  };
  const Case cases[] = {
      {2, 1, gp::kModeTravel, false},  // after a save
      {1, 2, gp::kModeField, false},   // a loaded game whose start-up runs an event
      {3, 2, gp::kModeField, false},
      {1, 1, gp::kModePlay, false},    // no event: straight into play
      {0, 2, gp::kModePlay, true},     // a new game
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    W().event_state = c.event_state;
    Guest_WriteI16(state_ + 272, 120);
    Guest_WriteI16(state_ + 270, 150);
    Guest_WriteI16(state_ + 266, 3);
    Guest_WriteI16(state_ + 2154, 0);
    Guest_WriteI16(state_ + 2156, 0);
    Guest_WriteU8(state_ + 1472, 7);
    flow_fake::S().log.clear();
    Create(c.entry);
    const bool loaded = c.entry == 1 || c.entry == 3;
    EXPECT_EQ(I32(gp::kMode), c.mode);
    EXPECT_EQ(I32(gp::kArea), 3);
    EXPECT_EQ(I32(gp::kChosenArea), 3);
    EXPECT_EQ(I32(gp::kKeepMenuClosed), 1);
    EXPECT_EQ(Count("new_game"), c.new_game ? 1 : 0);
    EXPECT_EQ(Guest_ReadI16(state_ + 2154), loaded ? 120 : 0);
    EXPECT_EQ(Guest_ReadI16(state_ + 2156), loaded ? 3 : 0);
    // The player's health from the game state, held to its maximum.
    EXPECT_EQ(Guest_ReadI16(W().status + 66), 120);
    EXPECT_EQ(Guest_ReadI16(W().status + 64), 120);
    // The start-up event's block is cleared only when an event runs.
    EXPECT_EQ(Guest_ReadU8(state_ + 1472), c.mode == gp::kModeField ? 0 : 7);
    EXPECT_EQ(Count("event_start"), loaded ? 1 : 0);
    EXPECT_EQ(Obj(gp::kField) != 0, c.mode != gp::kModeTravel);
    EXPECT_EQ(Obj(gp::kTravelMap) != 0, c.mode == gp::kModeTravel);
    EXPECT_EQ(Guest_ReadU32(kGuestObjectWord), 0u);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, DifficultyThreeSetsBothDifficultyBytesToOne) {
  Guest_WriteU8(state_ + 261, 3);
  Create(1);
  EXPECT_EQ(Guest_ReadU8(state_ + 260), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + 261), 1);
}

TEST_F(Gameplay, PlayBuildsTheCrowdAndRegistersTheTalkersOnce) {
  W().crowd = {{2, true}, {3, false}, {4, true}};
  Guest_WriteI32(state_ + 300, 5);
  Guest_WriteI32(state_ + 304, -4);
  Create(0);
  EXPECT_EQ(flow_fake::Joined().find("field_init 3\nspawner_init\ntalk_init\nadd_chara 2\ntalk_add 2 2 20\n"
                                     "add_chara 3\nadd_chara 4\ntalk_add 4 4 40\nentrance\n") != std::string::npos,
            true)
      << flow_fake::Joined();
  EXPECT_EQ(Guest_ReadI32(state_ + 312), 5);
  EXPECT_EQ(Guest_ReadI32(state_ + 316), 0);  // never below 0
  EXPECT_EQ(Guest_ReadI32(Obj(gp::kField) + field::kMode), 1);
  EXPECT_EQ(MenuState(), 0);
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingFlag), 1);
}

TEST_F(Gameplay, TheTownsStoryMapsAreEnteredOnAFieldOfTheirOwn) {
  Guest_WriteU8(state_ + 259, 5);
  Guest_WriteU8(state_ + 1913, 1);
  Create(0);
  EXPECT_EQ(Count("field_init_default"), 1);
  EXPECT_EQ(Count("enter_map 83"), 1);  // evening
}

TEST_F(Gameplay, TheTravelMapClosesEveryAreaButTheForcedOne) {
  struct Case {
    std::uint8_t day;
    std::vector<std::pair<GuestAddr, std::uint8_t>> bytes;
    std::int32_t chosen_before;
    std::int32_t forced;  // -1 none
    std::int32_t chosen_after;
  };
  const Case cases[] = {
      {6, {{2074, 2}}, 1, 6, 6},
      {6, {{2044, 8}}, 10, 6, 10},  // the chosen 10 stays
      {9, {{2044, 99}, {2045, 99}, {2046, 99}, {2047, 99}}, 6, 6, 6},
      {9, {{2044, 99}, {2045, 99}, {2046, 99}}, 1, -1, 1},
      {5, {{2046, 10}, {1932, 1}}, 0, 3, 3},
      {5, {}, 0, 4, 4},
      {4, {}, 2, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.day));
    std::memset(Guest_Ptr(state_ + 1900), 0, 200);
    Guest_WriteU8(state_ + 259, 3);
    Guest_WriteU8(state_ + 256, c.day);
    for (const auto& [o, v] : c.bytes) Guest_WriteU8(state_ + o, v);
    Create(2);
    Set(gp::kChosenArea, c.chosen_before);
    Scene_Call(scene_, scene::kSlotStart);  // enters the map again
    const GuestAddr map = Obj(gp::kTravelMap);
    for (std::int32_t a = 0; a < 11; ++a)
      EXPECT_EQ(Guest_ReadU8(map + travel_map::kClosed + static_cast<GuestAddr>(a)),
                c.forced >= 0 && a != c.forced ? 1 : 0)
          << a;
    EXPECT_EQ(Guest_ReadU8(state_ + 259), c.forced >= 0 ? c.forced : 3);
    EXPECT_EQ(I32(gp::kChosenArea), c.chosen_after);
    EXPECT_EQ(Count("travel_dtor"), 1);  // the first map made way for the new one
    Scene_Delete(scene_);
    scene_ = 0;
    flow_fake::S().log.clear();
  }
}

// ---- The transition ----

TEST_F(Gameplay, TheSwitchComesOnTheFortiethFrameOfTheWaitAtAnyFrameRate) {
  for (std::uint32_t fps : {30u, 25u}) {
    SCOPED_TRACE(fps);
    Guest_WriteU32(kGuestFrameRate, fps);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kState, 5);
    Set(gp::kNext, gp::kModeTravel);
    Update();  // state 5: the fade-out starts the wait
    ASSERT_EQ(I32(gp::kState), 7);
    int frames = 0;
    while (I32(gp::kState) == 7 && frames < 100) {
      ++frames;
      Update();
    }
    EXPECT_EQ(frames, 40);
    EXPECT_EQ(I32(gp::kMode), gp::kModeTravel);
    EXPECT_EQ(I32(gp::kPrevious), gp::kModePlay);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, InsideAnInteriorEventOnlyTheHoldBlackIsAsked) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kInteriorEvent, 1);
  flow_fake::S().log.clear();
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  EXPECT_EQ(Count("effect 11 1 0"), 0);  // no fade-out
  EXPECT_EQ(Count("effect 11 0 0"), 0);  // no fade-in
  EXPECT_EQ(Count("effect 11 2 0"), 1);  // the hold-black still
  // Towards a menu mode the fades come back.
  flow_fake::S().log.clear();
  ASSERT_TRUE(SwitchTo(gp::kModeOptions));
  EXPECT_EQ(Count("effect 11 1 0"), 1);
  EXPECT_EQ(Count("effect 11 0 0"), 1);
}

TEST_F(Gameplay, NothingRunsWhileTheMenuLoadsAndAMenuThatWasNotMadeCountsAsReady) {
  W().menu_ready = false;
  Create(0);
  for (int i = 0; i < 5; ++i) Update();
  EXPECT_EQ(I32(gp::kState), 0);
  EXPECT_EQ(Count("effects_step"), 0);
  Scene_Delete(scene_);
  W().menu_made = false;
  Create(0);
  EXPECT_EQ(Menu(), 0u);
  ASSERT_TRUE(RunUntilRunning());
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotDraw), 1);
}

TEST_F(Gameplay, ObjectsThatCannotBeMadeLeaveTheirModesDoingNothing) {
  W().objects_made = false;
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  for (std::int32_t next : {gp::kModeOptions, gp::kModeTravel, gp::kModePause, gp::kModeViewer,
                            gp::kModeStorage, gp::kModeItemList, gp::kModePlay}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(SwitchTo(next));
    EXPECT_EQ(Scene_Call(scene_, scene::kSlotDraw), 1);
  }
  for (const char* line : {"field_draw", "travel_draw", "options_draw", "pause_draw", "viewer_draw",
                           "storage_draw", "item_list_draw", "field_destroy", "spawner_free"})
    EXPECT_EQ(Count(line), 0) << line;
}

// ---- Screens over the field ----

TEST_F(Gameplay, OptionsAndThePauseMenuKeepTheFieldItsCrowdAndTalkers) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  const GuestAddr field = Obj(gp::kField);
  for (std::int32_t screen : {gp::kModeOptions, gp::kModePause}) {
    SCOPED_TRACE(screen);
    flow_fake::S().log.clear();
    ASSERT_TRUE(SwitchTo(screen));
    ASSERT_TRUE(SwitchTo(gp::kModePlay));
    for (const char* line : {"field_destroy", "spawner_free", "talk_clear", "field_init 3", "spawner_init",
                             "talk_init", "entrance"})
      EXPECT_EQ(Count(line), 0) << line;
    EXPECT_EQ(Obj(gp::kField), field);
  }
  // Travelling on ends the stay.
  flow_fake::S().log.clear();
  ASSERT_TRUE(SwitchTo(gp::kModeTravel));
  EXPECT_EQ(flow_fake::Joined().find("calendar_sync\nspawner_free\ntalk_clear\neffect 4 0 0\nstop_streams\n"
                                       "field_destroy\neffects_reset\n") !=
                std::string::npos,
            true)
      << flow_fake::Joined();
  EXPECT_EQ(Obj(gp::kField), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80000000u);
}

TEST_F(Gameplay, TheViewerReturnsToTheSamePauseMenuAndPage) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kPausePage, 2);
  ASSERT_TRUE(SwitchTo(gp::kModePause));
  const GuestAddr menu = Obj(gp::kPauseMenu);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(Count("pause_build 2 0 0 0 0 grid " + N(0x2F2000)), 1) << flow_fake::Joined();
  ASSERT_TRUE(SwitchTo(gp::kModeViewer));
  EXPECT_EQ(Obj(gp::kPauseMenu), menu);
  ASSERT_TRUE(SwitchTo(gp::kModePause));
  EXPECT_EQ(Obj(gp::kPauseMenu), menu);
  EXPECT_EQ(Count("pause_init"), 1);
  EXPECT_EQ(Count("pause_destroy"), 0);
  EXPECT_EQ(Count("viewer_delete"), 1);
  EXPECT_EQ(I32(gp::kPausePage), 2);
  // Leaving for the field deletes it and clears the card scratch blocks.
  Guest_WriteU8(state_ + 27968, 9);
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  EXPECT_EQ(Count("pause_destroy"), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + 27968), 0);
}

TEST_F(Gameplay, ASoftResetIsIgnoredInTheSaveScreenOnly) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  ASSERT_TRUE(SwitchTo(gp::kModeSave));
  EXPECT_EQ(Guest_ReadI32(state_), 2);
  EXPECT_EQ(Count("sound_play_se 6 0 0x3fff"), 1);
  W().soft_reset = true;
  Update();
  EXPECT_EQ(I32(gp::kState), 4);
  EXPECT_EQ(I32(gp::kToTitle), 0);
  W().soft_reset = false;
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  W().soft_reset = true;
  Update();
  EXPECT_EQ(I32(gp::kState), 5);
  EXPECT_EQ(I32(gp::kNext), -1);
  EXPECT_EQ(I32(gp::kToTitle), 1);
}

TEST_F(Gameplay, ReturningFromAScreenOpenedOnTheMenuReopensTheMenu) {
  struct Case {
    std::int32_t action;
    std::int32_t screen;
    std::int32_t back;
  };
  const Case cases[] = {
      {6, gp::kModeSave, gp::kModePlay},
      {9, gp::kModeStorage, gp::kModePlay},
      {10, gp::kModeItemList, gp::kModePlay},
      {3, gp::kModeOptions, gp::kModePlay},
      {9, gp::kModeStorage, gp::kModeTravel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();  // the first paused frame
    Choose(c.action);
    Update();
    EXPECT_EQ(I32(gp::kState), 5);
    EXPECT_EQ(I32(gp::kNext), c.screen);
    Set(gp::kNext, c.screen);
    // The options screen's own step lets the menu open again on its way out.
    if (c.action == 3) Set(gp::kKeepMenuClosed, 0);
    for (int i = 0; i < 60 && I32(gp::kMode) != c.screen; ++i) Update();
    ASSERT_TRUE(RunUntilRunning());
    EXPECT_EQ(Guest_ReadI32(Menu() + game_menu::kOpen), 0);
    flow_fake::S().log.clear();
    ASSERT_TRUE(SwitchTo(c.back));
    EXPECT_EQ(Count("menu_open 1"), 1);
    const bool travel = c.back == gp::kModeTravel;
    EXPECT_EQ(Count("sound_play_se 9 0 0x3fff"), travel ? 1 : 0);
    if (travel) {
      EXPECT_EQ(MenuState(), 32);  // back from the storage
    }
    EXPECT_EQ(I32(gp::kPauseApplied), 1);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, ClosingAPauseMenuOpenedWithSelectLeavesTheMenuClosed) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  EXPECT_EQ(MenuState(), 1);
  Guest_WriteI32(state_ + 20, 1);  // the page last shown
  flow_fake::S().pressed = 0x100;
  Update();
  flow_fake::S().pressed = 0;
  EXPECT_EQ(Count("sound_play_se 9 0 0x3fff"), 1);
  EXPECT_EQ(I32(gp::kNext), gp::kModePause);
  EXPECT_EQ(I32(gp::kPausePage), 1);
  EXPECT_EQ(Freeze(), 1.0f);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(kGuestEffectManagerWord) + gp::kEffectsFreeze), 2);
  for (int i = 0; i < 60 && I32(gp::kMode) != gp::kModePause; ++i) Update();
  ASSERT_TRUE(RunUntilRunning());
  EXPECT_EQ(Count("pause_build 1 1 0 0 0 grid " + N(0x2F2000)), 1) << flow_fake::Joined();
  flow_fake::S().log.clear();
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  EXPECT_EQ(Count("menu_open 1"), 0);
  EXPECT_EQ(Freeze(), 0.0f);  // the Select pause lets the field go again
  EXPECT_EQ(I32(gp::kSelectPause), 0);
}

// ---- The pause ----

TEST_F(Gameplay, TheFirstPausedFrameSavesTheTrackAndFreezesTheField) {
  for (std::int32_t type : {1, 16}) {
    SCOPED_TRACE(type);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Guest_WriteI32(kSoundCurrentTrack, 12);
    Guest_WriteI32(Menu() + game_menu::kType, type);
    Flow_Calls().game_menu_open(Menu(), 1);
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(flow_fake::Joined().find("effects_step\nsound_pause_all\nsound_play_se 9 0 0x3fff\n"
                                       "sound_toggle_pause_streams\neffect 4 0 0\n") != std::string::npos,
              true)
        << flow_fake::Joined();
    EXPECT_EQ(I32(gp::kSavedTrack), 12);
    EXPECT_EQ(I32(gp::kPaused), 1);
    EXPECT_EQ(I32(gp::kPauseApplied), 1);
    EXPECT_EQ(Freeze(), type == 16 ? 0.0f : 1.0f);
    // Only the first frame.
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(Count("sound_pause_all"), 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, ThePausesEndRestartsTheSavedTrackOnlyWhenAsked) {
  struct Case {
    std::int32_t resume;
    bool playing;
    bool restarted;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, false, true}, Case{1, true, false}}) {
    SCOPED_TRACE(c.resume);
    W().playing = c.playing;
    Guest_WriteU8(state_ + 258, 0);  // day: the shimmer comes back
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Guest_WriteI32(kSoundCurrentTrack, 7);
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();
    Guest_WriteI32(Menu() + game_menu::kType, 32);
    Set(gp::kResumeTrack, c.resume);
    Flow_Calls().game_menu_close(Menu(), 0);
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(Count("sound_toggle_pause_streams"), 1);
    EXPECT_EQ(Count("sound_resume_all"), 1);
    EXPECT_EQ(Count("bgm 7 1 0 0x3fff"), c.restarted ? 1 : 0);
    EXPECT_EQ(Count("effect 4 1 0"), 1);
    EXPECT_EQ(MenuState(), 4);
    EXPECT_EQ(Freeze(), 0.0f);
    EXPECT_EQ(I32(gp::kPaused), 0);
    EXPECT_EQ(I32(gp::kResumeTrack), 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheMenusCommands) {
  struct Case {
    std::int32_t action;
    std::int32_t state, next;   // transition after the frame
    std::int32_t follow_up;     // the menu's +24
    std::string line;           // a call the command makes
    std::int32_t periods;       // the field's period word
  };
  const Case cases[] = {
      {0, 5, gp::kModePause, 0, "", 0},
      {2, 5, gp::kModePause, 0, "", 0},
      {3, 5, gp::kModeOptions, 0, "", 0},
      {4, 4, 2, 0, "menu_begin_close", 0},
      {5, 4, 2, 32, "menu_begin_close", 0},
      {7, 4, 2, 4, "menu_begin_close", 0},
      {6, 5, gp::kModeSave, 0, "", 0},
      {14, 4, 2, 0, "advance_periods 1", 1},
      {18, 4, 2, 0, "advance_periods 5", 5},
      {20, 4, 2, 0, "hud_delete_message", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    W().calendar = 0x30;
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();
    Choose(c.action);
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(I32(gp::kState), c.state);
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(Guest_ReadI32(Menu() + game_menu::kFollowUp), c.follow_up);
    if (!c.line.empty()) {
      EXPECT_EQ(Count(c.line), 1) << flow_fake::Joined();
    }
    EXPECT_EQ(Guest_ReadI32(Obj(gp::kField) + field::kPeriods), c.periods);
    if (c.action <= 2) {
      EXPECT_EQ(I32(gp::kPausePage), c.action);
      EXPECT_EQ(Guest_ReadI32(state_ + 20), c.action);
    }
    if (c.action >= 14) {
      EXPECT_EQ(Count("menu_close 1"), 1);
      EXPECT_EQ(MenuState(), 0);
      EXPECT_EQ(I32(gp::kCalendarWord), c.action == 20 ? 0 : 0x30);
    }
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheScriptsCancelHandlerRunsOnStartInEventScenes) {
  W().event_state = 2;
  W().cancel_handler = true;
  Create(1);
  ASSERT_EQ(I32(gp::kMode), gp::kModeField);
  ASSERT_TRUE(RunUntilRunning());
  flow_fake::S().pressed = 0x800;
  EXPECT_EQ(Update(), 1);
  EXPECT_EQ(Count("cancel_handler"), 1);
  EXPECT_EQ(MenuState(), 0);
}

// ---- The switch's next codes ----

TEST_F(Gameplay, APassedPeriodLeadsToTheTravelMapWithTheChangePending) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kInteriorEvent, 1);
  Guest_WriteI16(state_ + 266, 4);
  ASSERT_TRUE(SwitchTo(gp::kNextPeriod));
  EXPECT_EQ(I32(gp::kMode), gp::kModeTravel);
  EXPECT_EQ(I32(gp::kPeriodPending), 1);
  EXPECT_EQ(I32(gp::kInteriorEvent), 0);
  EXPECT_EQ(Guest_ReadI16(state_ + 264), 4);
  EXPECT_EQ(Count("calendar_sync"), 1);
}

TEST_F(Gameplay, EnteringAnInteriorStartsItsEventOrLetsTheTalkersGo) {
  for (bool with_event : {true, false}) {
    SCOPED_TRACE(with_event);
    W().interior_event = with_event ? qmr::test::SyntheticImage_WriteText("EV_SHOP") : 0;
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    const GuestAddr field = Obj(gp::kField);
    flow_fake::S().log.clear();
    ASSERT_TRUE(SwitchTo(gp::kNextInterior));
    EXPECT_EQ(Obj(gp::kField), field);
    EXPECT_EQ(I32(gp::kMode), gp::kModePlay);
    EXPECT_EQ(Count("toggle_inside 0"), 1);
    EXPECT_EQ(I32(gp::kInteriorEvent), with_event ? 1 : 0);
    EXPECT_EQ(Count("calendar_frozen " + N(with_event ? 1 : 0)), 1);
    EXPECT_EQ(Count("routine 0 " + N(with_event ? 2 : 0)), 1);
    EXPECT_EQ(Count("script EV_SHOP"), with_event ? 1 : 0);
    EXPECT_EQ(Count("talk_update_targets"), with_event ? 0 : 1);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheSpecialEntrySkipsTheFadeIn) {
  std::memcpy(Guest_Ptr(gp::kSpecialEventName), "EV_SPECIAL", 11);
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kState, 5);
  Set(gp::kNext, gp::kNextSpecial);
  for (int i = 0; i < 41; ++i) Update();
  EXPECT_EQ(I32(gp::kMode), gp::kModePlay);
  EXPECT_EQ(I32(gp::kState), 4);
  EXPECT_EQ(I32(gp::kSpecialEntry), 1);
  EXPECT_EQ(Count("toggle_inside 1"), 1);
  EXPECT_EQ(Count("script EV_SPECIAL"), 1);
  EXPECT_EQ(Count("bgm 5 1 0 0x3fff"), 1);
}

// ---- Leaving the scene ----

TEST_F(Gameplay, TheNextSceneFollowsTheEnding) {
  struct Case {
    std::int32_t ending, to_title, id;
  };
  for (const Case& c : {Case{1, 1, 27}, Case{0, 0, 25}, Case{0, 1, 0}}) {
    SCOPED_TRACE(c.id);
    Create(0);
    Set(gp::kEnding, c.ending);
    Set(gp::kToTitle, c.to_title);
    flow_fake::S().log.clear();
    EXPECT_EQ(Scene_CallNextScene(scene_), 0u);
    EXPECT_EQ(Guest_ReadI32(state_), 0);
    EXPECT_EQ(Count("calendar_sync"), 1);
    EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), c.id);
    EXPECT_EQ(Count("sound_apply_options"), c.id == 0 ? 1 : 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheSceneEndsOnASoftResetAndFreesEverything) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  ASSERT_TRUE(SwitchTo(gp::kModePause));
  ASSERT_TRUE(SwitchTo(gp::kModeViewer));
  W().soft_reset = true;
  int frames = 0;
  while (Update() != 0 && frames < 100) ++frames;
  EXPECT_EQ(frames, 41);
  EXPECT_EQ(Count("viewer_delete"), 1);
  for (const char* line : {"tech_release", "game_data_release", "item_db_release", "calendar_free",
                           "spawner_free_data", "talk_reset"})
    EXPECT_EQ(Count(line), 0) << line;
  Scene_Delete(scene_);
  scene_ = 0;
  for (const char* line : {"tech_release", "spawner_free", "talk_clear", "field_destroy", "pause_destroy",
                           "event_destroy", "objects_destroy", "menu_dtor", "game_data_release",
                           "item_db_release", "calendar_free", "spawner_free_data", "talk_reset"})
    EXPECT_EQ(Count(line), 1) << line;
  // TearDown checks that the guest heap is as it was.
}

}  // namespace
