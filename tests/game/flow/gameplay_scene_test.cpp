#include "game/flow/gameplay_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/archive.h"
#include "files/game_data.h"
#include "files/message_table.h"
#include "flow_fakes.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/routines.h"
#include "game/chara/sword_choice.h"
#include "game/chara/technique.h"
#include "game/flow/eye_catch.h"
#include "game/flow/game_menu.h"
#include "game/flow/gameplay_modes.h"
#include "game/flow/main_loop.h"
#include "game/flow/options_screen.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/flow/travel_map.h"
#include "game/save/mc_screen.h"
#include "game/save/memory_card.h"
#include "game/save/save_image.h"
#include "game/ui/hud.h"
#include "game/ui/image_bank.h"
#include "game/ui/items_page.h"
#include "game/ui/menu_frame.h"
#include "game/ui/menu_resources.h"
#include "game/ui/pause_menu.h"
#include "game/ui/item_list.h"
#include "game/ui/sprite_group.h"
#include "game/ui/sword_storage.h"
#include "game/ui/swords_page.h"
#include "game/ui/talk.h"
#include "game/ui/talk_registry.h"
#include "game/ui/technique_view.h"
#include "game/ui/text_item.h"
#include "game/ui/window_manager.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/chara_status.h"
#include "game/world/drops.h"
#include "game/world/effects.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/spawner.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"
#include "support/actor_builders.h"
#include "support/capture.h"
#include "support/card_kit.h"
#include "support/game_data_writer.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/archive_writer.h"
#include "support/fighter_kit.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/hud_image.h"
#include "support/item_builders.h"
#include "support/npc_kit.h"
#include "support/pause_menu_kit.h"
#include "support/shop_builders.h"
#include "support/placement_file.h"
#include "support/spawner_builders.h"
#include "support/synthetic_image.h"
#include "support/tech_table_kit.h"
#include "support/world_image.h"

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
  bool playing = false;           // sound_is_bgm_playing
  bool cancel_handler = false;
  GuestAddr status = 0;           // the player's CharaStatus
  // The modes' answers.
  std::int32_t field_result = 0;  // field_update
  bool event_running = false;     // event_player_step
  std::int32_t period_change = 0; // field_step_period_change is true this many times
  bool inside = false;
  std::int32_t door = 0, exit_message = -1;
  bool try_exit = false, begin_leave = false, place_camera = false, step_leave = false;
  std::int32_t map_step = 3, map_chosen = 0, map_cursor = -1;  // the travel map's step, update, +184
  std::int32_t options_result = 1;
  std::int32_t options_ready_after = 0;  // options_update calls before its state word is 4
  std::map<std::int32_t, const char*> scripts;  // probe by map (area x 10 + band)
};
World& W() {
  static World w;
  return w;
}

constexpr GuestAddr kStage = 0x2F6100;

GuestAddr Made(GuestAddr block, const char* line) {
  Log(line);
  return W().objects_made ? block : 0;
}
void Freed(GuestAddr o, std::int32_t flag, const char* line) {
  Log(line);
  if (o != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(o));
}

std::string Text(GuestAddr text) {
  std::string s;
  for (char16_t u : qmr::test::GuestText(text, 300)) s.push_back(static_cast<char>(u));
  return s;
}

GuestAddr TheHud() { return Guest_ReadU32(kGuestHudManagerWord); }

// The HUD's texts: "message" the message slot's and "text" the text slot's
// (with the frames it is timed for, -1 untimed), "notice" each listed notice;
// each with its text and frames.
std::vector<std::string> HudTexts() {
  const GuestAddr hud = TheHud();
  const auto text = [](GuestAddr t) { return Text(GString_Data(t + hud_text::kString)); };
  std::vector<std::string> out;
  if (const GuestAddr m = Guest_ReadU32(hud + hud::kMessage); m != 0)
    out.push_back("message " + text(m) + " " + N(Guest_ReadI32(m + hud_text::kFrames)));
  if (const GuestAddr t = Guest_ReadU32(hud + hud::kText); t != 0)
    out.push_back("text " + text(t) + " " + N(Guest_ReadI32(hud + hud::kTimed)));
  const GuestAddr list = hud + hud::kList;
  for (GuestAddr n = GList_First(list); n != 0 && n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr o = GList_NodeValue(n);
    if (Guest_ReadU32(o + hud::kVtable) == hud_text::kNoticeVtable)
      out.push_back("notice " + text(o) + " " + N(Guest_ReadI32(o + hud_text::kFrames)));
  }
  return out;
}
int HudCount(const std::string& line) {
  const std::vector<std::string> texts = HudTexts();
  return static_cast<int>(std::count(texts.begin(), texts.end(), line));
}
std::string HudJoined() {
  std::string out;
  for (const std::string& line : HudTexts()) out += line + "\n";
  return out;
}

// The characters' list every field is given: the player alone, with a real
// routine holder.
GuestAddr g_charas = 0;
GuestAddr PlayerHolder() { return Guest_ReadU32(CharaList_Find(g_charas, 0) + chara::kHolder); }
// The player's routine: its guest vtable (0 none).
GuestAddr PlayerRoutine() {
  const GuestAddr r = Guest_ReadU32(PlayerHolder() + routine::kRoutine);
  return r == 0 ? 0 : Guest_ReadU32(r + routine::kVtable);
}
bool PlayerRoutineRuns() { return Guest_ReadI32(PlayerHolder() + routine::kRunning) != 0; }
// An empty holder that runs, for the player's body.
void ResetPlayerHolder() {
  RoutineHolder_Init(PlayerHolder());
  RoutineHolder_SetArgument(PlayerHolder(), Guest_ReadU32(CharaList_Find(g_charas, 0) + chara::kBody));
}

// The running scene, for what a case records at the sound seam.
GuestAddr g_scene = 0;
// Stopping the streams also notes whether the scene still holds its crowd
// (the spawner or the talk registry).
void RecordCrowdAtStreamsStop() {
  flow_fake::Sound().stop_streams = [](std::int32_t) {
    const bool held = Guest_ReadU32(g_scene + gp::kSpawner) != 0 || Guest_ReadU32(g_scene + gp::kTalk) != 0;
    Log(held ? "stop_streams, crowd held" : "stop_streams, crowd freed");
  };
}

// The field's stage: a fixed grid of its own, a cell at 0x2F2000; its
// characters; and, on a field that is made, a real talk manager (the talk
// registry ends its lines there).
void SetStage(GuestAddr f) {
  Guest_WriteU32(f + field::kCharaList, g_charas);
  Guest_WriteU32(f + field::kStage, kStage);
  Guest_WriteU32(kStage + stage::kFixedGrid, 1);
  Guest_WriteU32(kStage + stage::kOwnCell, 0x2F2000);
  if (!W().objects_made) return;
  const GuestAddr manager = Guest_Addr(Guest_Alloc(talk::kManagerSize));
  Talk_Init(manager);
  Guest_WriteU32(f + field::kTalk, manager);
}

// The calls of the modes' steps.
void InstallModes() {
  FlowCalls& c = Flow_Calls();
  c.field_update_battle_music = [](GuestAddr) {};
  c.field_update = [](GuestAddr) { return W().field_result; };
  c.field_begin_defeat = [](GuestAddr) {
    Log("begin_leave");
    return W().begin_leave;
  };
  c.field_check_door = [](GuestAddr) {
    Log("check_door");
    return W().door;
  };
  c.field_step_period_change = [](GuestAddr) { return W().period_change-- > 0; };
  c.field_is_inside = [] { return W().inside; };
  c.field_place_player = [](GuestAddr) { return W().place_camera; };
  c.field_begin_walk_in = [](GuestAddr) { Log("exit_walk"); };
  c.field_lookup_sign = [](GuestAddr) { return W().exit_message; };
  c.field_step_entrance = [](GuestAddr) { return W().step_leave; };
  c.field_show_prompt = [](GuestAddr, std::int32_t area) { Log("show_prompt " + N(area)); };
  c.field_try_exit = [](GuestAddr, std::int32_t exit) {
    Log("try_exit " + N(exit));
    return W().try_exit;
  };
  c.field_equip_player_sword = [](GuestAddr, GuestAddr sword) {
    Log("equip " + N(sword));
    return std::int32_t{1};
  };
  c.event_player_step = [](GuestAddr) { return W().event_running ? 1 : 0; };
  c.event_player_cancel = [] { Log("event_cancel"); };
  c.event_player_probe_start_script = [](std::int32_t map) -> const char* {
    const auto it = W().scripts.find(map);
    return it == W().scripts.end() ? nullptr : it->second;
  };
  c.travel_map_open = [](GuestAddr m, std::int32_t area) {
    Log("map_open " + N(area));
    Guest_WriteI32(m + travel_map::kOpened, 1);
    return std::int32_t{1};
  };
  c.travel_map_open_with_intro = [](GuestAddr m, std::int32_t area) {
    Log("map_open_intro " + N(area));
    Guest_WriteI32(m + travel_map::kOpened, 1);
    return std::int32_t{1};
  };
  c.travel_map_update = [](GuestAddr m) {
    Guest_WriteI32(m + travel_map::kStep, W().map_step);
    if (W().map_cursor >= 0) Guest_WriteI32(m + travel_map::kCursor, W().map_cursor);
    return W().map_chosen;
  };
  c.options_update = [](GuestAddr o) {
    if (W().options_ready_after-- <= 0) Guest_WriteI32(o + options_screen::kState, 4);
    return W().options_result;
  };
  c.options_start = [](GuestAddr) { Log("options_start"); };
}

void InstallWorld() {
  FlowCalls& c = Flow_Calls();
  flow_fake::Sound().end_bgm = [](std::int32_t track, std::int32_t) { Log("end_bgm " + N(track)); };
  flow_fake::Sound().stop_effect_streams = [](std::int32_t) { Log("stop_effect_streams"); };
  flow_fake::Sound().is_bgm_playing = [](std::int32_t) { return W().playing; };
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
  c.field_init = [](GuestAddr f, std::int32_t area) {
    SetStage(f);
    return Made(f, ("field_init " + N(area)).c_str());
  };
  c.field_init_default = [](GuestAddr f) {
    SetStage(f);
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
    Talk_Free(Guest_ReadU32(f + field::kTalk), 1);
    Freed(f, flag, "field_destroy");
    return f;
  };
  c.field_begin_entrance = [](GuestAddr) { Log("entrance"); };
  c.field_toggle_inside = [](GuestAddr, std::int32_t in) { Log("toggle_inside " + N(in)); };
  c.field_interior_event = [](GuestAddr) { return W().interior_event; };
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
  flow_fake::Sound().stop_streams = [](std::int32_t) { Log("stop_streams"); };
  InstallModes();
}

class Gameplay : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    qmr::test::WritePauseMenuVtables();
    // The player on the fields' character list, whose holder takes real
    // routines.
    qmr::test::SyntheticImage_WriteRoutineVtables();
    qmr::test::SyntheticImage_WriteMoveVtables();
    kit_.Start();
    kit_.Add(0, 0, 0.0f, 0.0f, 0, 0);
    // Character 5, loaded; a case may queue it for loading.
    kit_.Add(5, 0, 0.0f, 0.0f, 0, 0);
    Guest_WriteI32(CharaList_Find(kit_.list, 5) + chara::kReady, 1);
    GList_Init(kit_.list + chara_list::kQueue);
    g_charas = kit_.list;
    ResetPlayerHolder();
    flow_fake::InstallForScreens();
    flow_fake::RegisterScenes();
    W() = World{};
    InstallWorld();
    Pad_GetManager();
    Guest_WriteI32(kSoundCurrentTrack, -1);
    // An empty effect manager; the screen effects start from none.
    RenderEffect_Forget();
    const GuestAddr effects = Guest_Addr(Guest_Alloc(effects::kManagerSize));
    std::memset(Guest_Ptr(effects), 0, effects::kManagerSize);
    GList_Init(effects + effects::kLive);
    GList_Init(effects + effects::kSecond);
    Guest_WriteU32(kGuestEffectManagerWord, effects);
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    Guest_WriteU8(state_ + 258, 1);  // evening: no heat shimmer
    Guest_WriteU8(state_ + 259, 3);  // area 3
    // The actor table, the player's status and the techniques' object live
    // on past the scene; the item database goes with it.
    W().status = CharaStatus_Get(ActorTable_Get(), 0);
    Tech_ResetTables();
    qmr::test::HudImage_WriteAll();
    Guest_WriteU32(kGuestHudManagerWord, Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize))));
    Tour_Reset();
    Spawner_Forget();
    SwordChoice_Forget();
    Random_Reset();
    messages_ = MessageTable_Get()->messages;
    // The screens' layouts are looked up in an empty table, the sword
    // cards' pictures in an empty list, and the pause menu's shared
    // resources are made and loaded as far as they go without their files
    // (all live for the program, so they are made before the heap is looked
    // at).
    Guest_WriteU32(kGuestLayoutTableWord, LayoutTable_Build(0, 0));
    {
      qmr::test::CaptureOutput quiet;
      SwordPictures_Get();
      for (int i = 0; i < 8; ++i) MenuResources_Poll();
    }
    before_ = qmr::test::WalkGuestHeap();
    flow_fake::InstallItemDb(1);
  }
  void TearDown() override {
    if (scene_ != 0) Scene_Delete(scene_);
    // A pause menu deleted with the scene settles its pages after the scene
    // let the techniques go: the items page asks for the carried swords'
    // techniques again, and the techniques' object keeps them.
    if (const GuestAddr techniques = Guest_ReadU32(kTechObjectWord); techniques != 0) Tech_ReleaseAll(techniques);
    if (windows_ != 0) {
      Window_CloseAll(windows_);
      Guest_Free(Guest_Ptr(windows_));
      Guest_WriteU32(kGuestWindowManagerWord, 0);
    }
    Hud_Clear(TheHud());
    RoutineHolder_Clear(PlayerHolder());
    // A talker's frame may have given character 5 a routine.
    RoutineHolder_Clear(Guest_ReadU32(CharaList_Find(g_charas, 5) + chara::kHolder));
    ObjectKinds_Forget();  // the kinds the object manager read, and their copies
    // The crowd's data a case gave: the templates, the spawner's files and
    // the talk pack.
    if (talk_pack_ != 0) {
      const std::string none = qmr::test::TemplatesAsset(4, {});
      ActorTable_ParseTemplates(ActorTable_Get(), reinterpret_cast<const std::uint8_t*>(none.data()), none.size());
      Host_SetTalkPack(0, 0);
      Guest_Free(Guest_Ptr(talk_pack_));
    }
    Spawner_FreeData();
    Spawner_Forget();
    SwordChoice_Forget();
    Random_Reset();
    g_scene = 0;
    if (card_) card_->LetWindowsGo();
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before_));
    card_.reset();
    ItemDb_Release();
    Tech_Forget();
    MessageTable_Get()->messages = messages_;
    Tour_Reset();
    unsetenv("QMR_TOUR");
    unsetenv("QMR_TOUR_SEEK");
    RenderEffect_Forget();
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }

  // Builds the scene with GameState +0 = `entry` and starts it. Entry 0
  // makes a new game, which clears the game state: the fixture's evening in
  // area 3, then `game` (the case's own state), are written after it, before
  // the start.
  void Create(std::int32_t entry, const std::function<void()>& game = {}) {
    Guest_WriteI32(state_, entry);
    scene_ = Scene_CreateById(14);
    ASSERT_NE(scene_, 0u);
    if (entry == 0) {
      Guest_WriteU8(state_ + 258, 1);
      Guest_WriteU8(state_ + 259, 3);
    }
    if (game) game();
    Scene_Call(scene_, scene::kSlotStart);
  }
  // The crowd of one fixed rule per name, in order (its actors 2, 3, ...; a
  // name that is not a talk name makes no actor but uses its number up), all
  // of one template; the talk pack holds, for the k-th of `talkers`, a plan
  // of k + 1 entries. Written after the new game, for the day, period and
  // area then set; the scene's start builds the crowd.
  void Crowd(const std::vector<std::string>& rules, const std::vector<std::string>& talkers) {
    const std::string templates = qmr::test::TemplatesAsset(4, {{1, 10, 101, 0, {7, 0, 0, -1, 0}, u"x"}});
    ActorTable_ParseTemplates(ActorTable_Get(), reinterpret_cast<const std::uint8_t*>(templates.data()),
                              templates.size());
    const int area = Guest_ReadU8(state_ + 259), period = Guest_ReadU8(state_ + 256) * 5 + Guest_ReadU8(state_ + 257);
    std::vector<qmr::test::SpawnRuleSpec> specs;
    for (const std::string& name : rules) specs.push_back({.name = name, .fixed = 1, .areas = {area}, .periods = {period}});
    const std::string crowd = qmr::test::CrowdTableFile({}, {}), spawn = qmr::test::SpawnRulesFile(7, specs);
    Spawner_ParseCrowdTable(reinterpret_cast<const std::uint8_t*>(crowd.data()), crowd.size());
    Spawner_ParseRules(reinterpret_cast<const std::uint8_t*>(spawn.data()), spawn.size());
    Guest_WriteI32(kGuestSpawnDataLoaded, 1);
    std::vector<std::string> plans;
    for (std::size_t k = 0; k < talkers.size(); ++k) {
      Guest_WriteU32(kGuestTalkNames + 4 * static_cast<GuestAddr>(k), qmr::test::SyntheticImage_WriteText(talkers[k].c_str()));
      const std::vector<std::uint8_t> bytes =
          qmr::test::TaskWriter().Plan(0, std::vector<qmr::test::TaskEntry>(k + 1, qmr::test::TaskEntry{.command = 1})).Bytes();
      plans.emplace_back(bytes.begin(), bytes.end());
    }
    Guest_WriteU32(kGuestTalkNames + 4 * static_cast<GuestAddr>(talkers.size()), 0);
    const std::string pack = qmr::test::TalkPackFile(16, plans);
    talk_pack_ = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(pack.size())));
    std::memcpy(Guest_Ptr(talk_pack_), pack.data(), pack.size());
    Host_SetTalkPack(talk_pack_, static_cast<std::uint32_t>(pack.size()));
  }
  // Registers character `id` with the scene's talk registry, its plan 0 the
  // one entry given.
  void RegisterTalker(std::int32_t id, const qmr::test::TaskEntry& entry) {
    const std::vector<std::uint8_t> plan = qmr::test::TaskWriter().Plan(0, {entry}).Bytes();
    const GuestAddr blob = qmr::test::PlaceBytes(plan);
    TalkRegistry_Add(Obj(gp::kTalk), id, blob, static_cast<std::int32_t>(plan.size()));
    Guest_Free(Guest_Ptr(blob));
  }
  // The ids of the crowd the spawner built, in its order.
  std::vector<std::int32_t> CrowdIds() const {
    std::vector<std::int32_t> ids;
    const GuestAddr list = Obj(gp::kSpawner) + spawner::kActors;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
      ids.push_back(Guest_ReadI32(GList_NodeValue(n) + field::kSpawnId));
    return ids;
  }
  // The entries of plan 0 of character `id`'s behaviour record in the
  // registry, -1 when it has none.
  std::int32_t TalkerPlan(std::int32_t id) const {
    const GuestAddr record = TalkRegistry_Find(Obj(gp::kTalk), id);
    return record == 0 ? -1 : Guest_ReadI32(record + talk_registry::kPlans + 4);
  }

  // Three blank swords carried in place of what the new game left (none, or
  // those kept from the game before), the first in hand.
  void CarryThreeSwords() {
    for (std::int32_t slot = 0; slot < 3; ++slot) CarriedSwords_Remove(state_, slot);
    const GuestAddr blank = Guest_Addr(Guest_Alloc(kSwordRecordSize));
    std::memset(Guest_Ptr(blank), 0, kSwordRecordSize);
    std::int32_t added = 0;
    for (int k = 0; k < 3; ++k) added += CarriedSwords_Add(state_, blank) != 0 ? 1 : 0;
    Guest_Free(Guest_Ptr(blank));
    EXPECT_EQ(added, 3);
  }
  // One frame; the fade's changes are kept in fades_.
  std::int32_t Update() {
    const std::int32_t r = Scene_Call(scene_, scene::kSlotUpdate);
    if (const std::string now = FadeNow(); fades_.empty() || fades_.back() != now) fades_.push_back(now);
    return r;
  }
  // The full-screen fade as it stands: "in", "out", "black" (held covered)
  // or "clear" (gone).
  static std::string FadeNow() {
    const FadeState& f = RenderEffect_Host().fade;
    if (f.covering == 0) return "clear";
    return f.mode == 0 ? "in" : f.mode == 1 ? "out" : f.mode == 2 ? "black" : "held clear";
  }
  static GuestAddr Effects() { return Guest_ReadU32(kGuestEffectManagerWord); }
  static bool ShimmerOn() { return RenderEffect_Host().shimmer.on != 0; }
  // Frames left of a vertical fade the case asks for: each step of the
  // screen effects takes one.
  static void StartVerticalFade() { RenderEffect_Request(Effects(), 12, 2, 100); }
  static std::int32_t EffectSteps() { return 100 - RenderEffect_Host().vertical.frames_left; }
  std::int32_t I32(GuestAddr o) const { return Guest_ReadI32(scene_ + o); }
  void Set(GuestAddr o, std::int32_t v) { Guest_WriteI32(scene_ + o, v); }
  GuestAddr Obj(GuestAddr o) const { return Guest_ReadU32(scene_ + o); }
  GuestAddr Menu() const { return Obj(gp::kMenu); }
  // The pause menu as it was built: its first page, the frame's opening kind
  // (1 Select), no world, page switching locked, the choice mode and the
  // grid its context names.
  std::string PauseBuilt() const {
    const GuestAddr m = Obj(gp::kPauseMenu);
    const GuestAddr frame = Guest_ReadU32(m + menu::kFrame);
    return N(Guest_ReadI32(m + menu::kIndex)) + " " + N(Guest_ReadI32(frame + menu_frame::kKind)) + " " +
           N(Guest_ReadU8(m + menu::kNoWorld)) + " " + N(Guest_ReadU8(frame + menu_frame::kLocked)) + " " +
           N(Guest_ReadI32(m + menu::kChoice)) + " grid " + N(Guest_ReadU32(m + menu::kContext + 24));
  }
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
  // Frames until the fade leaves the screen (a soft reset waits for that).
  void WaitForTheFade() {
    for (int i = 0; i < 60 && FadeNow() != "clear"; ++i) Update();
  }
  // The reset buttons held one frame short of a soft reset, or let go.
  void HoldReset(bool held) {
    flow_fake::S().held = held ? 0x90C : 0;
    if (held) Set(scene::kResetCounter, 2 * static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)));
  }
  // The calendar's frozen word; folding the state into the game state clears
  // it.
  std::int32_t CalendarFrozen() const { return Guest_ReadI32(Calendar_Get() + calendar::kFrozen); }
  void SetCalendarFrozen(std::int32_t on) { Guest_WriteI32(Calendar_Get() + calendar::kFrozen, on); }
  // The periods the event scripts left for the calendar to pass.
  std::int32_t PendingPeriods() const { return Guest_ReadI32(Calendar_Get() + calendar::kPendingPeriods); }
  void SetPendingPeriods(std::int32_t n) { Guest_WriteI32(Calendar_Get() + calendar::kPendingPeriods, n); }
  // The game state's day and period, and the rests counted.
  std::int32_t Day() const { return Guest_ReadU8(state_ + 256); }
  std::int32_t Period() const { return Guest_ReadU8(state_ + 257); }
  std::int32_t Rests() const { return Guest_ReadI16(state_ + 2148); }
  void Choose(std::int32_t action) {
    Guest_WriteU8(Menu() + game_menu::kChosen, 1);
    Guest_WriteI32(Menu() + game_menu::kForced, action);
  }

  // Message n of the table is `text` for this test.
  void Message(std::int32_t n, std::u16string_view text) {
    const GuestAddr at = kMessageTexts + 0x100 * static_cast<GuestAddr>(messages_added_++);
    MessageTable_Get()->messages[n] = qmr::test::PutGuestText(at, text);
  }
  // Runs the current mode until it runs (state 4) without forcing it ready.
  void RunMode(int frames) {
    for (int i = 0; i < frames && I32(gp::kState) != 4; ++i) Update();
  }

  // The areas of `count` tours of the travel map, each confirmed at once.
  std::vector<std::int32_t> TravelStops(int count) {
    std::vector<std::int32_t> stops;
    for (int i = 0; i < count; ++i) {
      Create(2);
      // Each area's map: 10 x the area, plus 1 in the evening's group.
      std::vector<qmr::test::AreaRecord> areas;
      for (std::int32_t band : {0, 1})
        for (std::int32_t a = 0; a < 10; ++a) areas.push_back({.map = a * 10 + band});
      const std::string table = qmr::test::AreaTable(10 | 2 << 16, areas);
      GameData_ParseAreas(GameData_Get(), reinterpret_cast<const std::uint8_t*>(table.data()),
                          static_cast<std::uint32_t>(table.size()));
      if (!RunUntilRunning()) return {};
      W().map_chosen = 1;
      Update();
      stops.push_back(I32(gp::kChosenArea));
      W().map_chosen = 0;
      Scene_Delete(scene_);
      scene_ = 0;
    }
    return stops;
  }

  // The files the screens the scene opens over the field read: the item
  // list's layout and the technique file of sword kind 0 (every carried
  // sword's), the list of technique files read.
  void OpenScreenFiles() {
    Archive_SetRegionPrefix("Us/");
    qmr::test::ArchiveWriter w;
    w.Add("Us/ui/items.prm", std::string(80 + 20 + 2 * 24, '\0'));
    qmr::test::TechTableKit::AddFiles(w, 1);
    qmr::test::CardSide::AddFiles(w);
    files_ = std::make_unique<qmr::test::GameArchive>();
    ASSERT_TRUE(files_->Open(w));
    files_->NameAsset(item_list::kLayoutAsset, "ui/items.prm");
    files_->NameAsset(kTechFileListAsset, qmr::test::TechTableKit::kListName);
    Tech_Init();
  }
  // Switches to the pause menu, over a window manager for its choice
  // windows, and runs it until its first page takes the pad.
  void OpenPause() {
    if (windows_ == 0) OpenWindows();
    ASSERT_TRUE(SwitchTo(gp::kModePause));
    const GuestAddr m = Obj(gp::kPauseMenu);
    ASSERT_NE(m, 0u);
    for (int i = 0; i < 30 && Guest_ReadI32(m + menu::kState) < 3; ++i) Update();
    ASSERT_GE(Guest_ReadI32(m + menu::kState), 3);
  }
  // The pause menu's swords page, and the carried slot of the card in front
  // of its carousel.
  GuestAddr SwordsPage() const { return Guest_ReadU32(Obj(gp::kPauseMenu) + menu::kPages); }
  std::int32_t FrontSlot() const {
    const GuestAddr p = SwordsPage();
    const GuestAddr slots = Guest_ReadU32(p + swords_page::kSlots + 8);
    return Guest_ReadI16(slots + 2 * static_cast<GuestAddr>(Guest_ReadI16(p + swords_page::kFront)));
  }
  // Turns the carousel with Up until carried slot `slot` is in front.
  void TurnToSlot(std::int32_t slot) {
    ASSERT_NE(SwordsPage(), 0u);
    for (int i = 0; i < 6 && FrontSlot() != slot; ++i) {
      Press(kUp);
      for (int k = 0; k < 60 && Guest_ReadU8(SwordsPage() + swords_page::kTurning) != 0; ++k) Update();
    }
    ASSERT_EQ(FrontSlot(), slot);
  }
  // Opens the front sword's window and confirms its row `row`.
  void ConfirmSwordRow(std::int32_t row) {
    Press(kConfirm);
    const GuestAddr w = Guest_ReadU32(SwordsPage() + swords_page::kWindow);
    ASSERT_NE(w, 0u);
    Guest_WriteI32(w + window::kCursor, row);
    flow_fake::S().pressed = kConfirm;
    Update();
    flow_fake::S().pressed = 0;
  }
  // On the pause menu's swords page: the window of carried sword `slot`
  // asks for its techniques.
  void ViewCarriedSword(std::int32_t slot) {
    TurnToSlot(slot);
    ConfirmSwordRow(2);
    ASSERT_EQ(I32(gp::kNext), gp::kModeViewer);
  }
  // Runs the pause menu until its slide to another page has ended.
  void EndSlide() {
    for (int i = 0; i < 60 && Guest_ReadI32(Obj(gp::kPauseMenu) + menu::kSlide) != 0; ++i) Update();
    ASSERT_EQ(Guest_ReadI32(Obj(gp::kPauseMenu) + menu::kSlide), 0);
  }
  // One frame with `buttons` pressed, then one without.
  void Press(std::uint16_t buttons) {
    flow_fake::S().pressed = buttons;
    Update();
    flow_fake::S().pressed = 0;
    Update();
  }
  // The window manager the screens' choice windows open in; TearDown closes
  // them and lets it go.
  void OpenWindows() {
    windows_ = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
    Guest_WriteU32(kGuestWindowManagerWord, windows_);
  }
  // The real save screen's side: the screens' files with the card's texts
  // and icon, an empty card folder with the card's lists, a window manager.
  // The card side lives for the case and the save screen's text buffers for
  // the program: both are made here, and the guest heap is looked at from
  // here on (the item database, which the scene lets go, made after that as
  // in SetUp).
  void UseTheCard() {
    OpenScreenFiles();
    card_ = std::make_unique<qmr::test::CardSide>();
    card_->KeepSaveScreenBuffers();
    ItemDb_Release();
    before_ = qmr::test::WalkGuestHeap();
    flow_fake::InstallItemDb(1);
  }
  // Frames of the scene, the windows stepped first as the main loop does,
  // with a player who answers the save screen's questions with row(phase),
  // until the screen has ended (phase 5: its next step answers 0).
  void RunSaveScreenToItsEnd(const std::function<std::int32_t(std::int32_t)>& row) {
    const GuestAddr save = Obj(gp::kSaveScreen);
    ASSERT_NE(save, 0u);
    for (int i = 0; i < 400 && Guest_ReadI32(save + mc::kPhase) != 5; ++i) {
      const auto buttons = qmr::test::CardSide::Answer(save, row(Guest_ReadI32(save + mc::kPhase)));
      flow_fake::S().held = buttons.held;
      flow_fake::S().pressed = buttons.pressed;
      card_->StepWindows();
      Update();
      ASSERT_EQ(I32(gp::kState), 4) << "the save screen still runs";
    }
    flow_fake::S().held = 0;
    flow_fake::S().pressed = 0;
    ASSERT_EQ(Guest_ReadI32(save + mc::kPhase), 5);
  }

  static constexpr std::uint16_t kUp = 0x1000, kConfirm = 0x40, kBack = 0x10, kStart = 0x800, kR1 = 0x8;
  GuestAddr windows_ = 0;
  GuestAddr talk_pack_ = 0;
  static constexpr GuestAddr kMessageTexts = 0x3F8000;
  std::unique_ptr<qmr::test::GameArchive> files_;
  std::unique_ptr<qmr::test::CardSide> card_;
  std::vector<std::string> fades_;
  qmr::test::FighterKit kit_;
  std::map<std::int32_t, GuestAddr> messages_;
  int messages_added_ = 0;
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
    ResetPlayerHolder();
    Create(c.entry);
    const bool loaded = c.entry == 1 || c.entry == 3;
    EXPECT_EQ(I32(gp::kMode), c.mode);
    EXPECT_EQ(I32(gp::kArea), 3);
    // The new game's area (0) is the one chosen when the scene is made.
    EXPECT_EQ(I32(gp::kChosenArea), c.new_game ? 0 : 3);
    EXPECT_EQ(I32(gp::kKeepMenuClosed), 1);
    // The new game: the pause menu's last page 2, the period default 4, the
    // period reset 10, full health.
    EXPECT_EQ(Guest_ReadI32(state_ + 20), c.new_game ? 2 : 0);
    EXPECT_EQ(Guest_ReadI16(state_ + 264), c.new_game ? 4 : 0);
    EXPECT_EQ(Guest_ReadI16(state_ + 266), c.new_game ? 10 : 3);
    EXPECT_EQ(Guest_ReadI16(state_ + 2154), loaded ? 120 : 0);
    EXPECT_EQ(Guest_ReadI16(state_ + 2156), loaded ? 3 : 0);
    // The player's health from the game state, held to its maximum.
    const std::int16_t health = c.new_game ? 1000 : 120;
    EXPECT_EQ(Guest_ReadI16(W().status + 66), health);
    EXPECT_EQ(Guest_ReadI16(W().status + 64), health);
    // The start-up event's block is cleared when an event runs, or by the new
    // game.
    EXPECT_EQ(Guest_ReadU8(state_ + 1472), c.mode == gp::kModeField || c.new_game ? 0 : 7);
    EXPECT_EQ(Count("event_start"), loaded ? 1 : 0);
    // The event holds the player still.
    EXPECT_EQ(PlayerRoutineRuns(), c.mode != gp::kModeField);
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
  // Actors 2 and 4 talk; "nobody" has no talk data and makes no actor 3.
  Create(0, [this] {
    Guest_WriteI32(state_ + 300, 5);
    Guest_WriteI32(state_ + 304, -4);
    Crowd({"alpha", "nobody", "beta"}, {"alpha", "beta"});
  });
  EXPECT_EQ(flow_fake::Joined().find("field_init 3\nadd_chara 2\nadd_chara 4\nentrance\n") != std::string::npos, true)
      << flow_fake::Joined();
  EXPECT_EQ(CrowdIds(), (std::vector<std::int32_t>{2, 4}));
  // Each talker's record holds its own talk data, registered once.
  EXPECT_EQ(TalkerPlan(2), 1);
  EXPECT_EQ(TalkerPlan(3), -1);
  EXPECT_EQ(TalkerPlan(4), 2);
  EXPECT_EQ(GMap_Count(Obj(gp::kTalk) + talk_registry::kBehaviours), 2);
  EXPECT_EQ(Guest_ReadI32(state_ + 312), 5);
  EXPECT_EQ(Guest_ReadI32(state_ + 316), 0);  // never below 0
  EXPECT_EQ(Guest_ReadI32(Obj(gp::kField) + field::kMode), 1);
  EXPECT_EQ(MenuState(), 0);
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingFlag), 1);
}

TEST_F(Gameplay, TheTownsStoryMapsAreEnteredOnAFieldOfTheirOwn) {
  Create(0, [this] {
    Guest_WriteU8(state_ + 259, 5);
    Guest_WriteU8(state_ + 1913, 1);
  });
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
  fades_.clear();
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  // No fade-out and no fade-in: the entry's fade-in runs out, then the
  // hold-black still comes.
  EXPECT_EQ(fades_, (std::vector<std::string>{"in", "clear", "black"}));
  // The event's script lifts the black itself.
  RenderEffect_Request(Effects(), 11, 0, 0);
  WaitForTheFade();
  // Towards a menu mode the fades come back.
  fades_.clear();
  ASSERT_TRUE(SwitchTo(gp::kModeOptions));
  EXPECT_EQ(fades_, (std::vector<std::string>{"out", "black", "in"}));
}

TEST_F(Gameplay, NothingRunsWhileTheMenuLoadsAndAMenuThatWasNotMadeCountsAsReady) {
  W().menu_ready = false;
  Create(0);
  StartVerticalFade();
  for (int i = 0; i < 5; ++i) Update();
  EXPECT_EQ(I32(gp::kState), 0);
  EXPECT_EQ(EffectSteps(), 0);
  Scene_Delete(scene_);
  W().menu_made = false;
  Create(0);
  EXPECT_EQ(Menu(), 0u);
  ASSERT_TRUE(RunUntilRunning());
  EXPECT_EQ(Scene_Call(scene_, scene::kSlotDraw), 1);
}

TEST_F(Gameplay, ObjectsThatCannotBeMadeLeaveTheirModesDoingNothing) {
  W().objects_made = false;
  // The crowd (spawner and talk registry) finds no block of its size.
  std::vector<GuestAddr> full;
  Create(0, [&full] { full = qmr::test::ExhaustGuestHeap(gp::kSpawnerSize); });
  qmr::test::ReleaseGuestHeap(full);
  ASSERT_TRUE(RunUntilRunning());
  // The screens the scene makes itself, and the crowd on coming back to play,
  // find no block of their size.
  const std::map<std::int32_t, std::uint32_t> own_screens = {{gp::kModeViewer, gp::kViewerSize},
                                                              {gp::kModeStorage, gp::kStorageSize},
                                                              {gp::kModeItemList, gp::kItemListSize},
                                                              {gp::kModePause, gp::kPauseMenuSize},
                                                              {gp::kModePlay, gp::kSpawnerSize}};
  for (std::int32_t next : {gp::kModeOptions, gp::kModeTravel, gp::kModePause, gp::kModeViewer,
                            gp::kModeStorage, gp::kModeItemList, gp::kModePlay}) {
    SCOPED_TRACE(next);
    const auto own = own_screens.find(next);
    std::vector<GuestAddr> taken;
    if (own != own_screens.end()) taken = qmr::test::ExhaustGuestHeap(own->second);
    const bool switched = SwitchTo(next);
    const std::size_t before = flow_fake::S().log.size();
    EXPECT_EQ(Scene_Call(scene_, scene::kSlotDraw), 1);
    qmr::test::ReleaseGuestHeap(taken);
    ASSERT_TRUE(switched);
    if (next == gp::kModePause) {
      EXPECT_EQ(Obj(gp::kPauseMenu), 0u);
    }
    if (own != own_screens.end()) {
      // Nothing was made, opened or drawn: only the gameplay menu draws.
      EXPECT_EQ(std::vector<std::string>(flow_fake::S().log.begin() + static_cast<std::ptrdiff_t>(before),
                                         flow_fake::S().log.end()),
                std::vector<std::string>{"menu_draw"});
    }
  }
  EXPECT_EQ(Obj(gp::kItemList), 0u);
  EXPECT_EQ(Obj(gp::kViewer), 0u);
  EXPECT_EQ(Obj(gp::kStorage), 0u);
  for (std::uint32_t asset : {item_list::kSpriteAsset, sword_storage::kSpriteAssetA})
    EXPECT_EQ(Count("sprites_load " + N(asset)), 0) << asset;
  for (const char* line : {"field_draw", "travel_draw", "options_draw", "field_destroy"})
    EXPECT_EQ(Count(line), 0) << line;
  EXPECT_EQ(Obj(gp::kSpawner), 0u);
  EXPECT_EQ(Obj(gp::kTalk), 0u);
}

// ---- Screens over the field ----

TEST_F(Gameplay, OptionsAndThePauseMenuKeepTheFieldItsCrowdAndTalkers) {
  Create(0, [this] { Crowd({"alpha"}, {"alpha"}); });
  ASSERT_TRUE(RunUntilRunning());
  const GuestAddr field = Obj(gp::kField), spawner = Obj(gp::kSpawner), talk = Obj(gp::kTalk);
  const GuestAddr talker = TalkRegistry_Find(talk, 2);
  ASSERT_NE(talker, 0u);
  for (std::int32_t screen : {gp::kModeOptions, gp::kModePause}) {
    SCOPED_TRACE(screen);
    flow_fake::S().log.clear();
    ASSERT_TRUE(SwitchTo(screen));
    ASSERT_TRUE(SwitchTo(gp::kModePlay));
    for (const char* line : {"field_destroy", "field_init 3", "entrance"}) EXPECT_EQ(Count(line), 0) << line;
    EXPECT_EQ(Obj(gp::kField), field);
    // The same crowd, its talker's record kept.
    EXPECT_EQ(Obj(gp::kSpawner), spawner);
    EXPECT_EQ(Obj(gp::kTalk), talk);
    EXPECT_EQ(CrowdIds(), std::vector<std::int32_t>{2});
    EXPECT_EQ(TalkRegistry_Find(talk, 2), talker);
  }
  // Travelling on ends the stay, the calendar folded into the game state.
  EXPECT_EQ(CalendarFrozen(), 0);
  SetCalendarFrozen(1);
  RenderEffect_Request(Effects(), 4, 1, 0);  // the heat shimmer
  RenderEffect_Request(Effects(), 8, 1, 0);  // and the letterbox bars, which only a reset takes away
  flow_fake::S().log.clear();
  g_scene = scene_;
  RecordCrowdAtStreamsStop();
  ASSERT_TRUE(SwitchTo(gp::kModeTravel));
  EXPECT_EQ(CalendarFrozen(), 0);
  // The crowd goes before the streams stop and the field goes.
  EXPECT_EQ(flow_fake::Joined().find("stop_streams, crowd freed\nfield_destroy\n") != std::string::npos, true)
      << flow_fake::Joined();
  EXPECT_EQ(Obj(gp::kSpawner), 0u);
  EXPECT_EQ(Obj(gp::kTalk), 0u);
  EXPECT_FALSE(ShimmerOn());
  EXPECT_FALSE(RenderEffect_Host().letterbox_on);
  EXPECT_EQ(Obj(gp::kField), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80000000u);
}

TEST_F(Gameplay, TheViewerReturnsToTheSamePauseMenuAndPage) {
  OpenScreenFiles();
  Create(0, [this] { CarryThreeSwords(); });
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kPausePage, 2);
  OpenPause();
  const GuestAddr menu = Obj(gp::kPauseMenu);
  EXPECT_EQ(PauseBuilt(), "2 0 0 0 0 grid " + N(0x2F2000));
  // A mark in the menu's spare byte, which making the menu again would clear.
  Guest_WriteU8(menu + menu::kNoWorld + 1, 77);
  // R1 turns to the swords page, where the sword's window opens the viewer.
  flow_fake::S().pressed = kR1;
  Update();
  flow_fake::S().pressed = 0;
  EndSlide();
  EXPECT_EQ(I32(gp::kPausePage), 0);
  ViewCarriedSword(0);
  ASSERT_TRUE(SwitchTo(gp::kModeViewer));
  EXPECT_EQ(Obj(gp::kPauseMenu), menu);
  const GuestAddr techniques = Guest_ReadU32(kTechObjectWord);
  ASSERT_NE(Obj(gp::kViewer), 0u);
  EXPECT_NE(Tech_GetState(techniques, technique_view::kTableSlot), 0);  // the sword's table is the view's
  ASSERT_TRUE(SwitchTo(gp::kModePause));
  EXPECT_EQ(Obj(gp::kPauseMenu), menu);
  EXPECT_EQ(Guest_ReadU8(menu + menu::kNoWorld + 1), 77);  // the same menu, not made again
  // The view went, its table let go.
  EXPECT_EQ(Obj(gp::kViewer), 0u);
  EXPECT_EQ(Tech_GetState(techniques, technique_view::kTableSlot), 0);
  EXPECT_EQ(I32(gp::kPausePage), 0);
  EXPECT_EQ(Guest_ReadI32(menu + menu::kIndex), 0);  // on the page it was left on
  // Leaving for the field deletes it and clears the card scratch blocks.
  Guest_WriteU8(state_ + 27968, 9);
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  EXPECT_EQ(Obj(gp::kPauseMenu), 0u);  // TearDown checks that its blocks went back
  EXPECT_EQ(Guest_ReadU8(state_ + 27968), 0);
}

TEST_F(Gameplay, ASoftResetIsIgnoredInTheSaveScreenOnly) {
  UseTheCard();  // the save screen waits on its first question
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  ASSERT_TRUE(SwitchTo(gp::kModeSave));
  EXPECT_EQ(Guest_ReadI32(state_), 2);
  EXPECT_EQ(Count("sound_play_se 6 0 0x3fff"), 1);
  HoldReset(true);
  Update();
  EXPECT_EQ(I32(gp::kState), 4);
  EXPECT_EQ(I32(gp::kToTitle), 0);
  EXPECT_EQ(I32(scene::kResetCounter), 60);  // the buttons were not even counted
  HoldReset(false);
  ASSERT_TRUE(SwitchTo(gp::kModePlay));
  WaitForTheFade();
  HoldReset(true);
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
  UseTheCard();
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
  EXPECT_EQ(PauseBuilt(), "1 1 0 0 0 grid " + N(0x2F2000));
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
    RenderEffect_Request(Effects(), 4, 1, 0);  // the heat shimmer, which the pause takes away
    StartVerticalFade();
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(EffectSteps(), 1);  // the screen effects still stepped
    EXPECT_EQ(flow_fake::Joined().find("sound_pause_all\nsound_play_se 9 0 0x3fff\nsound_toggle_pause_streams\n") !=
                  std::string::npos,
              true)
        << flow_fake::Joined();
    EXPECT_FALSE(ShimmerOn());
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
    Create(0, [this] { Guest_WriteU8(state_ + 258, 0); });  // day: the shimmer comes back
    ASSERT_TRUE(RunUntilRunning());
    Guest_WriteI32(kSoundCurrentTrack, 7);
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();
    EXPECT_FALSE(ShimmerOn());
    Guest_WriteI32(Menu() + game_menu::kType, 32);
    Set(gp::kResumeTrack, c.resume);
    Flow_Calls().game_menu_close(Menu(), 0);
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(Count("sound_toggle_pause_streams"), 1);
    EXPECT_EQ(Count("sound_resume_all"), 1);
    EXPECT_EQ(Count("bgm 7 1 0 0x3fff"), c.restarted ? 1 : 0);
    EXPECT_TRUE(ShimmerOn());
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
    std::int32_t day = 2, period = 1, word = 0;  // the calendar after: a rest moves it on
  };
  const Case cases[] = {
      {0, 5, gp::kModePause, 0, "", 0},
      {2, 5, gp::kModePause, 0, "", 0},
      {3, 5, gp::kModeOptions, 0, "", 0},
      {4, 4, 2, 0, "menu_begin_close", 0},
      {5, 4, 2, 32, "menu_begin_close", 0},
      {7, 4, 2, 4, "menu_begin_close", 0},
      {6, 5, gp::kModeSave, 0, "", 0},
      {14, 4, 2, 0, "", 1, 2, 2, 1},   // one period: the same day
      {18, 4, 2, 0, "", 5, 3, 1, 17},  // five: the next day at the same period
      {20, 4, 2, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Create(0, [this] {
      Guest_WriteU8(state_ + 256, 2);
      Guest_WriteU8(state_ + 257, 1);
      Guest_WriteU8(state_ + 258, 1);
      Guest_WriteI16(state_ + 2148, 0);
    });
    ASSERT_TRUE(RunUntilRunning());
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();
    Choose(c.action);
    Hud_AddMessage(TheHud(), qmr::test::PutGuestText(0x3FA000, u"x"), -1, 0);
    flow_fake::S().log.clear();
    Update();
    // The commands that pass time take the HUD's message away.
    EXPECT_EQ(Guest_ReadU32(TheHud() + hud::kMessage) == 0, c.action >= 14);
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
      EXPECT_EQ(I32(gp::kCalendarWord), c.word);  // what the calendar answered
    }
    EXPECT_EQ(Day(), c.day);
    EXPECT_EQ(Period(), c.period);
    EXPECT_EQ(Rests(), c.word != 0 ? 1 : 0);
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
  // Not while the fade-in still covers the screen.
  flow_fake::S().pressed = 0x800;
  Update();
  EXPECT_EQ(Count("cancel_handler"), 0);
  flow_fake::S().pressed = 0;
  WaitForTheFade();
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
  SetCalendarFrozen(1);
  ASSERT_TRUE(SwitchTo(gp::kNextPeriod));
  EXPECT_EQ(I32(gp::kMode), gp::kModeTravel);
  // The map opened with the period's intro, which takes the pending change,
  // on the area chosen when the scene was made (the new game's, 0).
  EXPECT_EQ(Count("map_open_intro 0"), 1);
  EXPECT_EQ(I32(gp::kPeriodPending), 0);
  EXPECT_EQ(I32(gp::kInteriorEvent), 0);
  EXPECT_EQ(Guest_ReadI16(state_ + 264), 4);
  EXPECT_EQ(CalendarFrozen(), 0);  // folded into the game state
}

TEST_F(Gameplay, EnteringAnInteriorStartsItsEventOrLetsTheTalkersGo) {
  for (bool with_event : {true, false}) {
    SCOPED_TRACE(with_event);
    W().interior_event = with_event ? qmr::test::SyntheticImage_WriteText("EV_SHOP") : 0;
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    const GuestAddr field = Obj(gp::kField);
    // Character 5 talks, in the interior entered on its side of the map,
    // taken up (inactive, engaged with someone); it is still loading, so the
    // talk scheduler of the frames after the switch leaves it be.
    RegisterTalker(5, qmr::test::TaskEntry{.command = 1});
    Guest_WriteI32(kGuestInsideWord, 1);
    const GuestAddr talker = CharaList_Find(g_charas, 5);
    Guest_WriteI32(talker + chara::kInside, 1);
    Guest_WriteI32(field + field::kExitNumber, 3);  // the interior entered
    Guest_WriteI32(talker + chara::kInterior, 3);
    Guest_WriteI32(talker + chara::kActive, 0);
    Guest_WriteI32(talker + chara::kEngaged, 1);
    Guest_WriteI32(talker + chara::kReady, 0);
    SetCalendarFrozen(with_event ? 0 : 1);
    flow_fake::S().log.clear();
    ASSERT_TRUE(SwitchTo(gp::kNextInterior));
    EXPECT_EQ(Obj(gp::kField), field);
    EXPECT_EQ(I32(gp::kMode), gp::kModePlay);
    EXPECT_EQ(Count("toggle_inside 0"), 1);
    EXPECT_EQ(I32(gp::kInteriorEvent), with_event ? 1 : 0);
    EXPECT_EQ(CalendarFrozen(), with_event ? 1 : 0);
    // Computer control while the interior's event runs, else the pad.
    EXPECT_EQ(PlayerRoutine(), with_event ? routine::kAiVtable : routine::kPadVtable);
    EXPECT_EQ(Count("script EV_SHOP"), with_event ? 1 : 0);
    // Without an event the talkers inside start over: active, engaged with
    // no one, their record kept.
    EXPECT_EQ(Guest_ReadI32(talker + chara::kActive), with_event ? 0 : 1);
    EXPECT_EQ(Guest_ReadI32(talker + chara::kEngaged), with_event ? 1 : 0);
    EXPECT_NE(TalkRegistry_Find(Obj(gp::kTalk), 5), 0u);
    Guest_WriteI32(kGuestInsideWord, 0);
    Guest_WriteI32(talker + chara::kInside, 0);
    Guest_WriteI32(talker + chara::kReady, 1);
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
    SetCalendarFrozen(1);
    flow_fake::S().log.clear();
    EXPECT_EQ(Scene_CallNextScene(scene_), 0u);
    EXPECT_EQ(Guest_ReadI32(state_), 0);
    EXPECT_EQ(CalendarFrozen(), 0);  // folded into the game state
    EXPECT_EQ(Scene_Call(scene_, scene::kSlotNextId), c.id);
    EXPECT_EQ(Count("sound_apply_options"), c.id == 0 ? 1 : 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheSceneEndsOnASoftResetAndFreesEverything) {
  OpenScreenFiles();
  Create(0, [this] {
    CarryThreeSwords();
    Crowd({"alpha"}, {"alpha"});
  });
  ASSERT_TRUE(RunUntilRunning());
  ASSERT_EQ(CrowdIds(), std::vector<std::int32_t>{2});
  OpenPause();
  ViewCarriedSword(0);
  ASSERT_TRUE(SwitchTo(gp::kModeViewer));
  const GuestAddr techniques = Guest_ReadU32(kTechObjectWord);
  EXPECT_NE(Tech_GetState(techniques, technique_view::kTableSlot), 0);
  // What the game keeps for the scene's whole stay, each with its sign of
  // being held.
  Tech_GetTable(0, 0)->file = 5;
  Guest_WriteI32(kGuestSpawnDataLoaded, 1);
  Guest_WriteI32(talk_registry::kIdListLoaded, 1);
  struct Kept {
    const char* what;
    std::function<bool()> held;
  };
  const Kept kept[] = {
      {"techniques", [] { return Tech_GetTable(0, 0)->file == 5; }},
      {"game data", [] { return Guest_ReadU32(kGuestGameDataWord) != 0; }},
      {"item database", [] { return Guest_ReadU32(kItemDbWord) != 0; }},
      {"calendar", [] { return Guest_ReadU32(kGuestCalendarWord) != 0; }},
      {"spawn data", [] { return Guest_ReadI32(kGuestSpawnDataLoaded) != 0; }},
      {"talk ids", [] { return Guest_ReadI32(talk_registry::kIdListLoaded) != 0; }},
  };
  WaitForTheFade();
  HoldReset(true);
  int frames = 0;
  while (Update() != 0 && frames < 100) ++frames;
  EXPECT_EQ(frames, 41);
  // The viewer went, its table let go.
  EXPECT_EQ(Obj(gp::kViewer), 0u);
  EXPECT_EQ(Tech_GetState(techniques, technique_view::kTableSlot), 0);
  for (const Kept& k : kept) EXPECT_TRUE(k.held()) << k.what;
  // The object manager is the world's one while the scene holds it.
  EXPECT_EQ(Guest_ReadU32(kObjectManagerWord), Obj(gp::kObjects));
  EXPECT_NE(Obj(gp::kPauseMenu), 0u);  // kept for the viewer's return: the delete takes it
  g_scene = scene_;
  RecordCrowdAtStreamsStop();
  Scene_Delete(scene_);
  scene_ = 0;
  // The crowd went before the streams stopped and the field went.
  for (const char* line : {"stop_streams, crowd freed", "field_destroy",
                           "event_destroy", "menu_dtor"})
    EXPECT_EQ(Count(line), 1) << line;
  EXPECT_EQ(Guest_ReadU32(kObjectManagerWord), 0u);  // the object manager went with it
  for (const Kept& k : kept) EXPECT_FALSE(k.held()) << k.what;
  // TearDown checks that the guest heap is as it was.
}

// ---- Mode 0: the field after an event ----

TEST_F(Gameplay, TheEndOfAnEventChoosesTheNextMode) {
  struct Case {
    const char* what;
    std::int32_t r;           // field_update
    bool running;             // an event runs
    std::int32_t end;         // the event player's end word
    std::int16_t item;        // GameState +284
    std::int16_t kind;        // GameState +286
    std::int32_t advance;     // the calendar's answer: periods left to pass or none
    std::int32_t next, state; // after the frame
    std::int32_t popup;       // +148
  };
  const Case cases[] = {
      {"nothing passed", 0, false, 1, 0, 0, 0, 0, 4, 0},
      {"a door while the event runs", 1, true, 1, 0, 0, 0, 0, 4, 0},
      {"died while the event runs", 2, true, 4, 0, 0, 0, 0, 4, 0},
      {"travel map", 1, false, 1, 0, 0, 0, gp::kModeTravel, 7, 0},
      {"the field leaves", 4, false, 2, 0, 0, 0, -1, 5, 0},
      {"the field begins to leave", 1, false, 2, 0, 0, 0, 0, 4, 0},
      {"ending", 1, false, 3, 0, 0, 0, -1, 5, 0},
      {"game over", 2, false, 4, 0, 0, 0, -1, 5, 0},
      {"period passes", 1, false, 0, 0, 0, 0x11, gp::kNextPeriod, 7, 0},
      {"back to play", 1, false, 0, 0, 0, 0, gp::kModePlay, 7, 0},
      {"item found, period passes", 1, false, 0, 1, 1, 0x11, 0, 4, 1},
      {"item of another kind", 1, false, 0, 1, 3, 0x11, gp::kNextPeriod, 7, 0},
      {"item found, no period", 4, false, 0, 1, 2, 0, gp::kModePlay, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W().event_state = 2;
    W().field_result = 0;
    W().event_running = false;
    Create(1);
    ASSERT_EQ(I32(gp::kMode), gp::kModeField);
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kNext, 0);
    W().field_result = c.r;
    W().event_running = c.running;
    SetPendingPeriods(c.advance != 0 ? 5 : 0);  // five periods: the next day
    Guest_WriteI32(Obj(gp::kEventPlayer) + 16, c.end);
    Guest_WriteI16(state_ + 284, c.item);
    Guest_WriteI16(state_ + 286, c.kind);
    Guest_WriteI32(state_ + 4, 9999);
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(I32(gp::kState), c.state);
    EXPECT_EQ(I32(gp::kPopupState), c.popup);
    const bool ended = (c.state != 4 || c.popup != 0) && c.end != 2;
    EXPECT_EQ(Count("event_cancel"), ended ? 1 : 0);
    EXPECT_EQ(I32(gp::kEnding), c.end == 3 && ended ? 1 : 0);
    EXPECT_EQ(Guest_ReadI32(state_ + 4), 9999);  // one more clear stays at 9999
    if (c.advance != 0 && ended && c.end == 0) {
      EXPECT_EQ(I32(gp::kCalendarWord), c.advance);
    }
    EXPECT_EQ(Count("check_door"), c.r == 1 && c.running ? 1 : 0);
    if (c.popup != 0) {
      EXPECT_EQ(Count("sound_play_se 0 0 0x3fff"), 1);
      EXPECT_EQ(I32(gp::kPopupKind), 1);
      EXPECT_EQ(MenuState(), 0);
    }
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheEndOfAnEventCountsClearsAndCopiesTheHealthBack) {
  W().event_state = 2;
  Create(1);
  ASSERT_TRUE(RunUntilRunning());
  W().field_result = 1;
  Guest_WriteI32(Obj(gp::kEventPlayer) + 16, 3);
  Guest_WriteI32(state_ + 4, 41);
  Guest_WriteI16(state_ + 270, 150);
  Guest_WriteI16(state_ + 2132, 7);
  Guest_WriteI16(W().status + 66, 2500);  // above the game's ceiling
  Guest_WriteI16(W().status + 64, 120);
  Update();
  EXPECT_EQ(Guest_ReadI32(state_ + 4), 42);
  EXPECT_EQ(Guest_ReadI16(state_ + 272), 2000);
  EXPECT_EQ(Guest_ReadI16(state_ + 270), 120);
  EXPECT_EQ(Guest_ReadU16(state_ + 2132), 37);  // the 30 lost
}

TEST_F(Gameplay, TheItemPopupFadesInHoldsAndPassesAPeriodWithoutAFadeOut) {
  Message(316, u" found");
  // The name comes from a save without its terminator: 24 units are read.
  for (GuestAddr i = 0; i < 24; ++i) Guest_WriteU16(state_ + 1184 + 2 * i, u'a' + static_cast<char16_t>(i % 26));
  for (GuestAddr i = 24; i < 48; ++i) Guest_WriteU16(state_ + 1232 + 2 * (i - 24), u'Z');
  const std::string name = "abcdefghijklmnopqrstuvwx";
  for (bool button : {false, true}) {
    SCOPED_TRACE(button);
    W().event_state = 2;
    W().field_result = 0;
    Create(1);
    ASSERT_TRUE(RunUntilRunning());
    W().field_result = 1;
    SetPendingPeriods(5);
    Guest_WriteI32(Obj(gp::kEventPlayer) + 16, 0);
    Guest_WriteI16(state_ + 284, 1);
    Guest_WriteI16(state_ + 286, 1);
    Update();
    ASSERT_EQ(I32(gp::kPopupState), 1);
    // The caption each frame asks for: its text and its alpha.
    std::vector<std::string> captions;
    const auto caption = [] {
      const std::vector<::Caption>& shown = RenderEffect_Host().captions;
      if (shown.empty()) return std::string("none");
      std::string text;
      for (char16_t u : shown.front().text)
        if (u != 0) text.push_back(static_cast<char>(u));
      return text + " " + N(shown.front().colour >> 24);
    };
    fades_.clear();
    for (int i = 0; i < 16; ++i) {
      Update();
      captions.push_back(caption());
    }
    EXPECT_EQ(I32(gp::kPopupAlpha), 128);
    EXPECT_EQ(std::count(captions.begin(), captions.end(), name + " found 128"), 1);
    EXPECT_EQ(std::count(captions.begin(), captions.end(), name + " found 8"), 1);
    int held = 0;
    if (button) {
      Update();
      Update();
      flow_fake::S().pressed = 0x40;  // Cross
      Update();
      flow_fake::S().pressed = 0;
      held = 3;
    } else {
      while (I32(gp::kPopupAlpha) == 128 && held < 200) {
        Update();
        ++held;
      }
    }
    // Without a button the hold lasts 2 x fps frames on top of the frame that
    // reached 128; a button ends it on the frame it is pressed.
    EXPECT_EQ(held, button ? 3 : 61);
    EXPECT_EQ(I32(gp::kPopupState), 3);
    EXPECT_EQ(I32(gp::kPopupAlpha), 120);
    while (I32(gp::kPopupState) != 0 && held < 400) {
      Update();
      ++held;
    }
    EXPECT_EQ(I32(gp::kPopupAlpha), 0);
    EXPECT_EQ(I32(gp::kNext), gp::kNextPeriod);
    EXPECT_EQ(I32(gp::kState), 7);
    EXPECT_EQ(std::count(fades_.begin(), fades_.end(), "out"), 0);  // no fade-out
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

// ---- Mode 2: normal play ----

TEST_F(Gameplay, DoorsExitsAndTalkTargetsChooseTheNextMode) {
  struct Case {
    const char* what;
    std::int32_t door, talk;
    bool try_exit;
    std::int32_t calendar;      // +104 before
    std::int32_t next, state;   // after the frame
    const char* line;
  };
  const Case cases[] = {
      {"inside door", 1, -1, false, 0, gp::kNextInterior, 5, "check_door"},
      {"outside door", 2, -1, false, 0, gp::kModeTravel, 5, "check_door"},
      {"outside door with a pending period", 2, -1, false, 0x10, 0, 4, "check_door"},
      {"an exit", 0, -1, true, 0, gp::kNextInterior, 5, "try_exit -1"},
      {"nothing", 0, -1, false, 0, 0, 4, "try_exit -1"},
      {"special entry", 0, 128, false, 0, gp::kNextSpecial, 5, "try_exit 128"},
      {"a talk that enters", 0, 5, true, 0, gp::kNextInterior, 5, "try_exit 5"},
      {"a talk that does not", 0, 5, false, 0, 0, 4, "try_exit 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W().field_result = 0;
    Create(0, [this] { Guest_WriteU8(state_ + 259, 3); });
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kNext, 0);
    Set(gp::kCalendarWord, c.calendar);
    W().field_result = 1;
    W().door = c.door;
    // The talk target comes from character 5's plan: command 48 answers the
    // exit it names, 59 the special entry.
    if (c.talk != -1)
      RegisterTalker(5, qmr::test::TaskEntry{.command = c.talk == 128 ? 59 : 48, .p = {c.talk, -1, -1, -1, -1}});
    W().try_exit = c.try_exit;
    Guest_WriteI16(state_ + 264, 0);  // no rest left: a period passing takes the whole day
    const std::int32_t day = Day();
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(I32(gp::kState), c.state);
    EXPECT_EQ(Count(c.line), 1) << flow_fake::Joined();
    EXPECT_EQ(Count("show_prompt 3"), 1);
    if (c.talk == 128) {
      EXPECT_EQ(Guest_ReadU8(state_ + 259), 2);
      EXPECT_EQ(I32(gp::kChosenArea), 2);
    }
    if (c.calendar != 0) {
      EXPECT_EQ(I32(gp::kPeriodPassing), 1);
      EXPECT_EQ(I32(gp::kCalendarWord), 49);
    }
    EXPECT_EQ(Day(), day + (c.calendar != 0 ? 1 : 0));  // the period passed at the door
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheExitPromptShowsAndHides) {
  Message(40, u"Leave?");
  Message(85, u"Harbour");
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  W().field_result = 1;
  W().exit_message = 40;
  Update();
  EXPECT_EQ(HudCount("text Leave? -1"), 1) << HudJoined();
  EXPECT_EQ(I32(gp::kExitPrompt), 1);
  W().exit_message = -1;
  Update();
  EXPECT_EQ(Guest_ReadU32(TheHud() + hud::kText), 0u);  // hidden
  EXPECT_EQ(I32(gp::kExitPrompt), 0);
  W().step_leave = true;
  Update();
  EXPECT_EQ(HudCount("text Harbour 105"), 1) << HudJoined();
  const GuestAddr shown = Guest_ReadU32(TheHud() + hud::kText);
  Update();
  EXPECT_EQ(Guest_ReadU32(TheHud() + hud::kText), shown);  // not hidden again
  // The scene asks for the area's name on every frame of the entrance.
  Hud_HideText(TheHud());
  Update();
  EXPECT_EQ(HudCount("text Harbour 105"), 1) << HudJoined();
}

TEST_F(Gameplay, ThePeriodNoticesThenTheOverlayThenTheTravelMap) {
  Message(317, u"Got ");
  Message(319, u"Evening");
  Message(320, u"Notice");
  for (std::int32_t word : {0x20, 0}) {
    SCOPED_TRACE(word);
    Create(0, [this] {
      qmr::test::PutGuestText(state_ + 1184, u"Axe");
      Guest_WriteI16(state_ + 284, 1);
      Guest_WriteI16(state_ + 286, 2);
    });
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kPeriodPassing, 1);
    Set(gp::kCalendarWord, word | 0x1);
    W().period_change = 1;
    Hud_Clear(TheHud());
    flow_fake::S().log.clear();
    Update();
    if (word != 0) {
      EXPECT_EQ(HudCount("notice Notice 105"), 1);
      EXPECT_EQ(I32(gp::kCalendarWord), 0x1);
      EXPECT_EQ(Guest_ReadI16(state_ + 2134), 1);
      EXPECT_EQ(I32(gp::kPeriodMessage), 1);
      Update();
      EXPECT_EQ(HudCount("notice Evening 105"), 0);  // already shown
    } else {
      EXPECT_EQ(HudCount("notice Evening 105"), 1);
    }
    EXPECT_EQ(Count("sound_play_se 40 0 0x3fff"), 1);
    EXPECT_EQ(HudCount("notice Got Axe 105"), 1);
    EXPECT_EQ(Guest_ReadI16(state_ + 284), 0);  // the period's marks were reset
    EXPECT_EQ(I32(gp::kState), 4);  // the overlay runs
    Update();
    EXPECT_EQ(I32(gp::kState), 5);
    EXPECT_EQ(I32(gp::kNext), gp::kNextPeriod);
    EXPECT_EQ(I32(gp::kPeriodPassing), 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, FieldStateFourShowsTheDayAndOpensTheMenu) {
  Message(36, u"Day 2");
  Message(1, u", ");
  Message(31, u"noon");
  Create(0, [this] {
    Guest_WriteU8(state_ + 256, 1);
    Guest_WriteU8(state_ + 257, 1);
  });
  ASSERT_TRUE(RunUntilRunning());
  Guest_WriteI32(Obj(gp::kField) + field::kMode, 4);
  Update();
  EXPECT_EQ(HudCount("message Day 2, noon -1"), 1);
  EXPECT_EQ(Count("menu_open 0"), 1);
  EXPECT_EQ(MenuState(), 16);
  EXPECT_EQ(Guest_ReadI32(Obj(gp::kField) + field::kMode), 1);
}

TEST_F(Gameplay, InteriorsAndTheSpecialEntryLeaveWhenNoEventRuns) {
  struct Case {
    const char* what;
    std::int32_t interior, special, periods;
    std::int32_t pending;  // the periods the scripts left; none below 1
    std::int32_t end;
    std::int32_t next, calendar;
    const char* line;
    std::int32_t days = 0;  // days passed
    bool asked = false;     // the calendar was asked to pass the pending periods
    std::int32_t rests = 0;
  };
  const Case cases[] = {
      {"periods pass inside", 1, 0, 2, -1, 0, gp::kNextPeriod, 0, ""},
      {"the calendar passes", 1, 0, 0, 5, 0, gp::kNextPeriod, 0x11, "", 1, true, 1},
      {"leave the interior", 1, 0, 0, -1, 0, gp::kNextInterior, 0, "", 0, true},
      {"special entry after the ending", 0, 1, 0, -1, 1, gp::kNextPeriod, 17, "", 1, false, 1},
      {"special entry", 0, 1, 0, -1, 0, gp::kModeTravel, 0, "effect_stream 2424"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    const GuestAddr f = Obj(gp::kField);
    Guest_WriteI32(f + 24, 77);
    Guest_WriteI32(f + field::kPeriods, c.periods);
    Set(gp::kInteriorEvent, c.interior);
    Set(gp::kSpecialEntry, c.special);
    Guest_WriteI32(Obj(gp::kEventPlayer) + 16, c.end);
    W().inside = true;
    SetPendingPeriods(c.pending);
    const std::int32_t day = Guest_ReadU8(state_ + 256);
    const std::int32_t rests = Rests();
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(I32(gp::kState), 5);
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(I32(gp::kCalendarWord), c.calendar);
    EXPECT_EQ(Guest_ReadU8(state_ + 256), day + c.days);
    EXPECT_EQ(PendingPeriods(), c.asked ? 0 : c.pending);
    EXPECT_EQ(Rests(), rests + c.rests);  // periods passed inside count as a rest
    EXPECT_EQ(I32(gp::kSpecialEntry), 0);
    EXPECT_EQ(Guest_ReadI32(f + 16), c.next == gp::kNextInterior ? 77 : 0);
    if (*c.line != 0) {
      EXPECT_EQ(Count(c.line), 1) << flow_fake::Joined();
    }
    EXPECT_EQ(Guest_ReadI16(state_ + 2136), c.special);
    Guest_WriteI16(state_ + 2136, 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(Gameplay, TheAreasMusicStartsOnlyWhenNothingElsePlays) {
  // Evening (band 1) in area 3: entry 1 + 2 x 3.
  qmr::test::SyntheticImage_WriteMusicTables({20, 21}, {30, 31, 32, 33, 34, 35, 36, 37});
  struct Case {
    bool playing;
    std::int32_t hold, stage_track;
    bool started;
  };
  for (const Case& c : {Case{false, 0, -1, true}, Case{true, 0, -1, false}, Case{false, 1, -1, false},
                        Case{false, 0, 4, false}}) {
    SCOPED_TRACE(c.hold * 10 + c.stage_track);
    W().playing = c.playing;
    Guest_WriteI32(0x2EE518, c.hold);
    Guest_WriteI32(kStage + 12, c.stage_track);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(Count("bgm 37 1 0 0x3fff"), c.started ? 1 : 0) << flow_fake::Joined();
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

// ---- The hidden sequences ----

class GameplaySequences : public Gameplay {
 protected:
  void SetUp() override {
    Gameplay::SetUp();
    qmr::test::SyntheticImage_WriteSequenceTables(
        {{0x1000, 0x2000}, {0x4000, 0x8000}, {0x1000, 0x4000}, {0x2000, 0x8000}, {0x10, 0x20, 0x40}});
  }
  // Pauses the running scene with the gameplay menu.
  // `game` is the case's game state, written after the new game.
  void Pause(const std::function<void()>& game = {}) {
    Create(0, game);
    ASSERT_TRUE(RunUntilRunning());
    Flow_Calls().game_menu_open(Menu(), 1);
    Update();
  }
  void Press(std::uint16_t held, std::initializer_list<std::uint16_t> presses) {
    flow_fake::S().held = held;
    for (std::uint16_t p : presses) {
      flow_fake::S().pressed = p;
      Update();
    }
    flow_fake::S().pressed = 0;
    flow_fake::S().held = 0;
  }
};

TEST_F(GameplaySequences, MoneyStopsAtTheCeilingAndComesDownToIt) {
  struct Case {
    std::int16_t money, after;
    std::uint16_t gained, lost;
  };
  for (const Case& c : {Case{9800, 9999, 199, 0}, Case{10500, 9999, 0, 501}, Case{100, 600, 500, 0}}) {
    SCOPED_TRACE(c.money);
    Pause([&] {
      Guest_WriteI16(state_ + 262, c.money);
      Guest_WriteU16(state_ + 2124, 0);
      Guest_WriteU16(state_ + 2126, 0);
    });
    flow_fake::S().log.clear();
    Press(0x4, {0x1000, 0x4000});  // L1: table C
    EXPECT_EQ(Guest_ReadI16(state_ + 262), c.after);
    EXPECT_EQ(Guest_ReadU16(state_ + 2124), c.gained);
    EXPECT_EQ(Guest_ReadU16(state_ + 2126), c.lost);
    EXPECT_EQ(Count("effect_stream 2267"), 1);
    EXPECT_EQ(I32(gp::kSequence), 0);
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

TEST_F(GameplaySequences, TheSwordInHandRisesToLevelFiveOrFallsToZero) {
  struct Case {
    std::uint32_t flags;
    std::int32_t level, after, se;
  };
  // The player's status holds, at +200, the address of its body's posture
  // flags (0x100: the sword is drawn). The flags are put at two addresses, one
  // with and one without 0x100 in the address itself.
  const GuestAddr block = Guest_Addr(Guest_Alloc(0x400));
  ASSERT_NE(block, 0u);
  const GuestAddr low = (block + 0x1ff) & ~0x1ffu, high = low + 0x100;
  ASSERT_EQ(low & 0x100, 0u);
  for (const GuestAddr flags_at : {low, high}) {
    for (const Case& c : {Case{0x100, 3, 4, 14}, Case{0x101, 5, 5, 14}, Case{0x100, -2, 0, 14}, Case{0, 4, 0, 27},
                          Case{0x1, 3, 0, 27}}) {
      SCOPED_TRACE(testing::Message() << "flags " << c.flags << " at " << flags_at << " level " << c.level);
      Guest_WriteU32(flags_at, c.flags);
      Guest_WriteU32(W().status + 200, flags_at);
      Pause([&] {
        CarryThreeSwords();
        CarriedSwords_SetCurrent(state_, 1);
        Guest_WriteI32(state_ + 480 + 256, c.level);
      });
      flow_fake::S().log.clear();
      Press(0x1, {0x2000, 0x8000});  // L2: table D
      EXPECT_EQ(Guest_ReadI32(state_ + 480 + 256), c.after);
      EXPECT_EQ(Count("sound_play_se " + N(c.se) + " 0 0x3fff"), 1);
      EXPECT_EQ(Guest_ReadU32(flags_at), c.flags);
      Scene_Delete(scene_);
      scene_ = 0;
    }
  }
  // A status without a body: the sword counts as sheathed.
  Guest_WriteU32(W().status + 200, 0);
  Pause([&] {
    CarryThreeSwords();
    CarriedSwords_SetCurrent(state_, 1);
    Guest_WriteI32(state_ + 480 + 256, 3);
  });
  Press(0x1, {0x2000, 0x8000});
  EXPECT_EQ(Guest_ReadI32(state_ + 480 + 256), 0);
  Scene_Delete(scene_);
  scene_ = 0;
  Guest_Free(Guest_Ptr(block));
}

TEST_F(GameplaySequences, HealthAndPeriodsComeBackAndOnlyTheSelectedTableCounts) {
  Pause([this] {
    Guest_WriteI16(state_ + 272, 200);
    Guest_WriteI16(state_ + 270, 150);
    Guest_WriteI16(state_ + 266, 6);
  });
  Guest_WriteI16(W().status + 64, 90);
  Guest_WriteI16(W().status + 66, 180);
  Press(0x2, {0x1000, 0x2000});  // R2 holds B: table A's presses do nothing
  EXPECT_EQ(Guest_ReadI16(state_ + 270), 150);
  Press(0x8 | 0x2, {0x1000, 0x2000});  // two shoulder buttons: none
  EXPECT_EQ(Guest_ReadI16(state_ + 270), 150);
  Press(0x8, {0x1000, 0x2000});  // R1: table A
  EXPECT_EQ(Guest_ReadI16(state_ + 270), 200);
  EXPECT_EQ(Guest_ReadI16(W().status + 64), 180);
  EXPECT_EQ(Guest_ReadU16(state_ + 2132), 60);  // 150 - 90
  EXPECT_EQ(Count("sound_play_se 10 0 0x3fff"), 1);
  Press(0x2, {0x4000, 0x8000});  // R2: table B
  EXPECT_EQ(Guest_ReadI16(state_ + 264), 6);
  EXPECT_EQ(Count("sound_play_se 14 0 0x3fff"), 1);
}

TEST_F(GameplaySequences, TheTravelMapsTableNeedsNoShoulderButton) {
  Create(2);
  ASSERT_TRUE(RunUntilRunning());
  Press(0, {0x10, 0x20, 0x40});
  EXPECT_EQ(Guest_ReadI32(state_ + 328), 100);
  EXPECT_EQ(Count("effect_stream 2258"), 1);
}

// ---- Mode 3: the travel map and the tour ----

TEST_F(Gameplay, TheEyeCatchRunsBeforeTheMapOpensWithItsIntro) {
  qmr::test::SyntheticImage_WriteEyeCatchData(1.0f, 1.0f);
  const GuestAddr hud = TheHud();
  Create(2);
  Set(gp::kPeriodPending, 1);
  Set(gp::kCalendarWord, 0x11);
  flow_fake::S().log.clear();
  Ready();
  Update();  // the start: the HUD's sprites and the eye catch on it
  EXPECT_NE(Guest_ReadU32(hud + hud::kSprites), 0u);
  const GuestAddr eye = Guest_ReadU32(hud + eye_catch::kHudSlot);
  ASSERT_NE(eye, 0u);
  const auto listed = [hud] {
    const GuestAddr first = GList_First(hud + hud::kList);
    return first != 0 && first != GList_End(hud + hud::kList);
  };
  EXPECT_TRUE(listed());
  EXPECT_EQ(I32(gp::kCalendarWord), 0x10);
  EXPECT_EQ(I32(gp::kState), 2);
  // Running, three frames short of its end.
  const std::int32_t end = 12 * 30;
  Guest_WriteI32(eye + eye_catch::kState, eye_catch::kRunning);
  Guest_WriteI32(eye + eye_catch::kCounter, end - 3);
  int frames = 0;
  for (; frames < 12 && Guest_ReadU32(hud + eye_catch::kHudSlot) != 0; ++frames) {
    if (frames == 3) {
      EXPECT_EQ(Guest_ReadI32(eye + eye_catch::kCounter), end);  // the HUD stepped it each frame
    }
    Ready();
    Update();
  }
  EXPECT_EQ(frames, 4);  // three running frames, then the stop
  // The stop cleared the HUD: no objects, no sprites.
  EXPECT_FALSE(listed());
  EXPECT_EQ(Guest_ReadU32(hud + hud::kSprites), 0u);
  EXPECT_EQ(Count("map_open_intro 3"), 0);
  EXPECT_EQ(I32(gp::kCalendarWord), 0);
  EXPECT_EQ(I32(gp::kState), 0);
  Update();
  EXPECT_EQ(Count("map_open_intro 3"), 1);
  EXPECT_EQ(I32(gp::kPeriodPending), 0);
}

TEST_F(Gameplay, AConfirmedDestinationLeavesTheMap) {
  qmr::test::SyntheticImage_WriteMusicTables({20, 21}, {});
  struct Case {
    std::int32_t entry, area, next;
  };
  for (const Case& c : {Case{2, 4, gp::kModeField}, Case{0, 4, gp::kModePlay}, Case{2, 10, -1}}) {
    SCOPED_TRACE(c.area);
    Guest_WriteU8(state_ + 259, 3);
    Create(2);
    flow_fake::S().log.clear();
    ASSERT_TRUE(RunUntilRunning());
    EXPECT_EQ(Count("map_open 3"), 1);
    EXPECT_EQ(Count("bgm 21 1 0 0x3fff"), 1);
    EXPECT_EQ(MenuState(), 4);
    Guest_WriteI32(state_, c.entry);
    W().map_chosen = 1;
    W().map_cursor = c.area;
    Update();
    EXPECT_EQ(I32(gp::kState), 5);
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(I32(gp::kArea), c.area);
    EXPECT_EQ(I32(gp::kChosenArea), c.area);
    EXPECT_EQ(Guest_ReadU8(state_ + 259), c.area);
    W().map_chosen = 0;
    W().map_cursor = -1;
    Scene_Delete(scene_);
    scene_ = 0;
  }
}

// A travel map whose layout file cannot be read frees what it made and
// answers at once; the scene must not wait on it behind its black loading
// screen, but go on into the field of the area it was opened on.
TEST_F(Gameplay, ATravelMapThatCannotBeOpenedGoesOnIntoTheField) {
  FlowCalls& c = Flow_Calls();
  c.travel_map_open = &TravelMap_Open;  // the map itself, over no archive
  c.travel_map_update = &TravelMap_Update;
  Guest_WriteU8(state_ + 259, 3);
  int frames = 0;
  std::string out, err;
  {
    qmr::test::CaptureOutput cap;
    Create(2);
    for (; frames < 200 && I32(gp::kMode) == gp::kModeTravel; ++frames) Update();
    out = cap.out();
    err = cap.err();
  }
  // The start cleared the game state's entry word: the field with its crowd.
  EXPECT_EQ(I32(gp::kMode), gp::kModePlay) << "still on the map after " << frames << " frames";
  EXPECT_LT(frames, 60);  // the ordinary fade-out and switch, no more
  EXPECT_EQ(I32(gp::kArea), 3);
  EXPECT_EQ(Guest_ReadU8(state_ + 259), 3);
  EXPECT_EQ(Obj(gp::kTravelMap), 0u);
  EXPECT_NE(err.find("[archive] asset 0x4a could not be read\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("(null)"), std::string::npos);
  EXPECT_NE(out.find("[scene] the travel map could not be opened; going on in area 3\n"), std::string::npos) << out;
}

TEST_F(Gameplay, TheTourChoosesEachStopAndSaysSo) {
  setenv("QMR_TOUR", "0", 1);
  Guest_WriteU8(state_ + 256, 2);
  Guest_WriteU8(state_ + 257, 1);
  qmr::test::CaptureOutput out;
  const std::vector<std::int32_t> stops = TravelStops(4);
  EXPECT_EQ(stops, (std::vector<std::int32_t>{0, 6, 1, 6}));
  EXPECT_NE(out.out().find("[tour] stop 1: area 0, day 2 period 1\n[tour] stop 2: area 6, day 2 period 1\n"),
            std::string::npos)
      << out.out();
  // A closed choice falls back to the first open area.
  Create(2);
  ASSERT_TRUE(RunUntilRunning());
  Guest_WriteU8(Obj(gp::kTravelMap) + travel_map::kClosed + 2, 1);
  Guest_WriteU8(Obj(gp::kTravelMap) + travel_map::kClosed + 0, 1);
  W().map_chosen = 1;
  Update();
  EXPECT_EQ(I32(gp::kChosenArea), 1);
}

TEST_F(Gameplay, TheSeekingTourGoesWhereANewScriptWaits) {
  setenv("QMR_TOUR", "1", 1);
  setenv("QMR_TOUR_SEEK", "1", 1);
  // Evening (band 1): area 1 starts EvA, area 2 EvB.
  W().scripts = {{11, "EvA"}, {21, "EvB"}};
  qmr::test::CaptureOutput out;
  const std::vector<std::int32_t> stops = TravelStops(3);
  EXPECT_EQ(stops, (std::vector<std::int32_t>{1, 2, 6}));
  EXPECT_NE(out.out().find("[tour] EvA waits in area 1\n"), std::string::npos) << out.out();
  EXPECT_NE(out.out().find("[tour] EvB waits in area 2\n"), std::string::npos);
}

// ---- The menu modes ----

TEST_F(Gameplay, TheMenuScreensReturnToTheModeTheyCameFrom) {
  struct Case {
    const char* what;
    std::int32_t mode;
    std::function<void()> leave;
    std::int32_t next;
  };
  const Case cases[] = {
      {"options", gp::kModeOptions, [] { W().options_result = 0; }, gp::kModePlay},
      // Up to the list's last tab (done), which the next frame's confirm takes.
      {"item list", gp::kModeItemList, [this] {
         flow_fake::S().pressed = kUp;
         Update();
         flow_fake::S().pressed = kConfirm;
       }, gp::kModePlay},
      // Back puts the cursor on the way out, which the next frame's confirm takes.
      {"storage to the map", gp::kModeStorage, [this] {
         Press(kBack);
         flow_fake::S().pressed = kConfirm;
       }, gp::kModeTravel},
      // The first carried sword's actions, the cursor on its techniques.
      {"storage to the viewer", gp::kModeStorage, [this] {
         OpenWindows();
         Press(kConfirm);
         for (int i = 0; i < 60 && Guest_ReadI32(Obj(gp::kStorage) + sword_storage::kTarget) != 0; ++i) Update();
         Press(kConfirm);
         const GuestAddr actions = Guest_ReadU32(Obj(gp::kStorage) + sword_storage::kCarriedWindow);
         ASSERT_NE(actions, 0u);
         Guest_WriteI32(actions + window::kCursor, 3);
         flow_fake::S().pressed = kConfirm;
       }, gp::kModeViewer},
      // No to saving onto the empty card, then the first row (back to play).
      {"save screen", gp::kModeSave, [this] {
         RunSaveScreenToItsEnd([](std::int32_t phase) { return phase == 7 ? 1 : 0; });
         EXPECT_EQ(Guest_ReadI32(Obj(gp::kSaveScreen) + kSaveScreenResult), 0);
         EXPECT_TRUE(card_->SaveFile().empty());
       }, gp::kModePlay},
      // Saved; the final question's first row leaves for the title.
      {"save screen to the title", gp::kModeSave, [this] {
         RunSaveScreenToItsEnd([](std::int32_t) { return 0; });
         EXPECT_EQ(Guest_ReadI32(Obj(gp::kSaveScreen) + kSaveScreenResult), 1);
         EXPECT_EQ(card_->SaveFile().size(), kSaveImageSize);
       }, -1},
  };
  UseTheCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(0, [this] { CarryThreeSwords(); });
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kState, 5);
    Set(gp::kNext, c.mode);
    for (int i = 0; i < 60 && I32(gp::kMode) != c.mode; ++i) Update();
    RunMode(10);
    ASSERT_EQ(I32(gp::kState), 4);
    c.leave();
    flow_fake::S().log.clear();
    Update();
    EXPECT_EQ(I32(gp::kState), 5);
    EXPECT_EQ(I32(gp::kNext), c.next);
    EXPECT_EQ(I32(gp::kKeepMenuClosed), c.mode == gp::kModeSave ? 1 : 0);
    if (c.mode == gp::kModeOptions) {
      EXPECT_EQ(I32(gp::kResumeTrack), 1);
    }
    if (c.next == gp::kModeViewer) {
      ASSERT_NE(Obj(gp::kViewer), 0u);
      EXPECT_EQ(Guest_ReadU32(Obj(gp::kViewer) + technique_view::kRecord), state_ + game_state::kCarriedSwords);
    }
    EXPECT_EQ(I32(gp::kToTitle), c.next == -1 ? 1 : 0);
    Scene_Delete(scene_);
    scene_ = 0;
    const GuestAddr status = W().status;
    W() = World{};
    W().status = status;
    flow_fake::S().pressed = 0;
  }
}

// Screens whose files cannot be read never finish loading; the scene must not
// hold its black loading screen for them but leave the mode as the screen's
// own failure answer says. The screens themselves run here, over no archive.
TEST_F(Gameplay, ScreensThatCannotBeOpenedAreLeftNotWaitedOn) {
  const FlowCalls fakes = Flow_Calls();
  Flow_ResetCalls();  // the platform's fakes stay
  const FlowCalls real = Flow_Calls();
  Flow_Calls() = fakes;
  FlowCalls& c = Flow_Calls();
  c.options_ctor = real.options_ctor;
  c.options_load = real.options_load;
  c.options_start = real.options_start;
  c.options_update = real.options_update;
  c.options_draw = real.options_draw;
  c.options_delete = real.options_delete;
  flow_fake::S().sprites_load = false;  // the options screen's sprites cannot be read
  struct Case {
    const char* what;
    std::int32_t mode, next;
  };
  const Case cases[] = {
      {"options", gp::kModeOptions, gp::kModePlay},
      {"sword storage", gp::kModeStorage, gp::kModeTravel},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Create(0);
    ASSERT_TRUE(RunUntilRunning());
    Set(gp::kState, 5);
    Set(gp::kNext, k.mode);
    int frames = 0;
    {
      qmr::test::CaptureOutput quiet;
      for (; frames < 200 && I32(gp::kNext) != k.next; ++frames) Update();
    }
    EXPECT_LT(frames, 60);
    EXPECT_EQ(I32(gp::kMode), k.mode);
    EXPECT_EQ(I32(gp::kNext), k.next);
    EXPECT_EQ(I32(gp::kState), 5);
    Scene_Delete(scene_);
    scene_ = 0;
  }

  // The technique view, opened from the pause menu on a sword whose
  // technique file cannot be read, goes back to the menu.
  Create(0, [this] { CarryThreeSwords(); });
  ASSERT_TRUE(RunUntilRunning());
  OpenPause();
  int frames = 0;
  {
    qmr::test::CaptureOutput quiet;
    ViewCarriedSword(0);
    for (; frames < 100 && I32(gp::kMode) != gp::kModeViewer; ++frames) Update();
    for (frames = 0; frames < 200 && I32(gp::kMode) == gp::kModeViewer; ++frames) Update();
  }
  EXPECT_LT(frames, 60);
  EXPECT_EQ(I32(gp::kMode), gp::kModePause);
}

TEST_F(Gameplay, TheViewerReturnsOnTriangleOnceReady) {
  OpenScreenFiles();
  Create(0, [this] { CarryThreeSwords(); });
  ASSERT_TRUE(RunUntilRunning());
  OpenPause();
  ViewCarriedSword(0);
  for (int i = 0; i < 60 && I32(gp::kMode) != gp::kModeViewer; ++i) Update();
  // The view's layout takes more than its first frame: the viewer loads.
  EXPECT_EQ(Guest_ReadU8(Obj(gp::kViewer) + technique_view::kLoaded), 0);
  EXPECT_EQ(I32(gp::kState), 0);
  Update();
  EXPECT_EQ(Guest_ReadU8(Obj(gp::kViewer) + technique_view::kLoaded), 1);
  EXPECT_EQ(I32(gp::kState), 3);  // ready: the mode is entered
  RunMode(10);
  ASSERT_EQ(I32(gp::kState), 4);
  Update();
  EXPECT_EQ(I32(gp::kState), 4);
  flow_fake::S().pressed = 0x10;
  Update();
  EXPECT_EQ(I32(gp::kState), 5);
  EXPECT_EQ(I32(gp::kNext), gp::kModePause);
  EXPECT_EQ(I32(gp::kPrevious), gp::kModePlay);
}

TEST_F(Gameplay, ThePauseMenusActions) {
  // The database's one sword model, for a sword put down; the carried sword
  // of slot 0 is of that model.
  ItemDb_Release();
  qmr::test::ItemDbSpec spec;
  spec.models = {qmr::test::ModelEntry({.parts = {0, 1, 2, 3}})};
  for (int k = 0; k < 4; ++k) spec.parts.push_back(qmr::test::SwordPart({0.0f, 0.0f, 0.0f}, 0.1f));
  spec.templates.push_back(qmr::test::SwordTemplate({.type = 100}));
  const std::string asset = qmr::test::ItemDbAsset(spec);
  const GuestAddr sword = state_ + game_state::kCarriedSwords;
  Guest_WriteI32(sword + sword::kModelId, 0);
  // Kind 8 is a thing to pick up the manager can make.
  qmr::test::WriteObjectTables({}, {});
  const std::vector<std::uint8_t> kinds =
      qmr::test::KindTable(std::vector<qmr::test::KindSpec>(10, qmr::test::KindSpec{.name = "thing", .klass = 3}));
  const std::vector<std::uint8_t> none = qmr::test::PlacementList({});
  // The item catalogue: item 3 is tossed out as an object of kind 8.
  std::vector<qmr::test::ImageBankEntrySpec> entries(4, qmr::test::ImageBankEntrySpec{.name = u"n", .path = "pic/none"});
  entries[3].numbers = {0, 0, 0, 8};
  Archive_SetRegionPrefix("Us/");
  qmr::test::ArchiveWriter w;
  w.Add("Us/ui/bank.bin", qmr::test::ImageBankData(entries));
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(image_bank::kAsset, "ui/bank.bin");
  // One frame with `buttons` pressed: the frame the menu's page answers.
  const auto answer = [this](std::uint16_t buttons) {
    flow_fake::S().pressed = buttons;
    Update();
    flow_fake::S().pressed = 0;
  };
  struct Case {
    const char* what;
    std::int32_t page, in_hand;       // the menu's first page, the carried slot in hand
    std::function<void()> ask;        // what is pressed on the menu; its last frame is the answer
    bool interior;              // inside an interior event, field state 3
    std::int32_t next;          // after the frame (0: stays)
    std::int32_t keep_closed;   // +116
    std::int32_t sword_choice;  // field +88
    std::int32_t viewed;        // the carried sword the viewer shows, -1 none
    bool closes;                // the menu closes: the characters' loading is waited for
    std::int32_t dropped = 0;   // swords lying in the database's drop list, at x 12
    std::int32_t tossed = -1;   // the kind of the one object thrown at x 12, -1 none
  };
  const Case cases[] = {
      {"leave", 0, 0, [&] { answer(kStart); }, false, 0, 1, 0, -1, true},
      {"leave on the page", 0, 0, [&] { answer(kBack); }, false, 0, 0, 0, -1, true},
      {"drop", 0, 1, [this] { TurnToSlot(0); ConfirmSwordRow(1); }, false, 0, 1, 0, -1, false, 1},
      {"viewer", 0, 0, [this] { TurnToSlot(1); ConfirmSwordRow(2); }, false, gp::kModeViewer, 1, 0, 1, false},
      {"toss", 1, 0, [&] {
         Press(kConfirm);
         const GuestAddr items = Guest_ReadU32(Obj(gp::kPauseMenu) + menu::kPages + 4);
         const GuestAddr window = Guest_ReadU32(items + items_page::kWindow);
         ASSERT_NE(window, 0u);
         Guest_WriteI32(window + window::kCursor, 2);
         answer(kConfirm);
       }, false, 0, 1, 0, -1, false, 0, 8},
      {"choice in the interior", 0, 1, [this] { ConfirmSwordRow(0); }, true, 0, 0, 2, -1, true},
      {"leave in the interior", 0, 0, [&] { answer(kBack); }, true, 0, 0, -1, -1, true},
      {"viewer in the interior", 0, 0, [this] { TurnToSlot(2); ConfirmSwordRow(1); }, true, gp::kModeViewer, 1, -1, 2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Guest_WriteF32(W().status + 80 + 48, 12.0f);
    const GuestAddr db = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
    Guest_WriteU32(kItemDbWord, db);
    Create(0, [&] {
      CarryThreeSwords();
      CarriedSwords_SetCurrent(state_, c.in_hand);
      ItemSlots_Add(state_, 0, 3);
    });
    ObjectKinds_LoadFrom(kinds.data(), kinds.size(), none.data(), none.size());
    ASSERT_TRUE(RunUntilRunning());
    const GuestAddr f = Obj(gp::kField);
    if (c.interior) {
      Set(gp::kInteriorEvent, 1);
      Guest_WriteI32(f + field::kMode, 3);
    }
    Set(gp::kPausePage, c.page);
    OpenPause();
    flow_fake::S().log.clear();
    c.ask();
    EXPECT_EQ(I32(gp::kNext), c.next == 0 ? gp::kModePause : c.next);
    EXPECT_EQ(I32(gp::kKeepMenuClosed), c.keep_closed);
    EXPECT_EQ(Guest_ReadI32(f + 88), c.sword_choice);
    // The viewer was made for the sword of the slot the menu names.
    EXPECT_EQ(Obj(gp::kViewer) != 0, c.viewed >= 0);
    if (c.viewed >= 0) {
      EXPECT_EQ(Guest_ReadU32(Obj(gp::kViewer) + technique_view::kRecord),
                sword + kSwordRecordSize * static_cast<GuestAddr>(c.viewed));
    }
    if (c.next == gp::kModeViewer) {
      EXPECT_EQ(I32(gp::kViewerReturn), gp::kModePlay);
    }
    EXPECT_EQ(I32(gp::kPauseLoading), c.closes ? 1 : 0);
    std::vector<GuestAddr> drops, objects;
    for (GuestAddr n = GList_First(db + item_db::kDrops); n != GList_End(db + item_db::kDrops); n = GList_NodeNext(n))
      drops.push_back(GList_NodeValue(n));
    const GuestAddr list = Obj(gp::kObjects) + objmgr::kList;
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) objects.push_back(GList_NodeValue(n));
    ASSERT_EQ(drops.size(), static_cast<std::size_t>(c.dropped));
    for (GuestAddr d : drops) {
      EXPECT_EQ(Guest_ReadF32(d + dropped_sword::kPosition), 12.0f);
      EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(d + dropped_sword::kRecord) + sword::kModelId), 0);
    }
    ASSERT_EQ(objects.size(), c.tossed >= 0 ? 1u : 0u);
    GuestAddr shape = 0;
    for (GuestAddr o : objects) {
      EXPECT_EQ(Guest_ReadI16(o + obj::kKind), c.tossed);
      // Thrown from the player's place: one small step on its way.
      EXPECT_NEAR(Guest_ReadF32(o + obj::kPosition), 12.0f, 0.03f);
      EXPECT_NE(Guest_ReadF32(o + obj::kVelocity + 4), 0.0f);
      shape = Guest_ReadU32(o + obj::kShape);
    }
    Drops_Clear(db);
    Scene_Delete(scene_);
    scene_ = 0;
    // The kind's shape outlives its objects; the kinds forgotten, it goes.
    ObjectKinds_Forget();
    if (shape != 0) Guest_Free(Guest_Ptr(shape));
  }
}

TEST_F(Gameplay, ClosingThePauseMenuWaitsForTheNewSwordThenReturns) {
  // The techniques of the new sword (slot 2) wait to be read from their file,
  // under the game's own region folder (a booted case may have changed it).
  Archive_SetRegionPrefix("Us/");
  qmr::test::ArchiveWriter w;
  w.Add("Us/tech/a.tec", qmr::test::TechFile({.records = {{.number = 1, .name = u"Cut"}}}));
  w.Add("Us/tech/list.bin", qmr::test::TechFileList({"tech/a.tec"}));
  qmr::test::GameArchive archive;
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(61, "tech/list.bin");
  Create(0, [this] { CarryThreeSwords(); });
  ASSERT_TRUE(RunUntilRunning());
  OpenPause();
  // The swords page puts the sword of slot 2 in hand.
  TurnToSlot(2);
  ConfirmSwordRow(0);
  EXPECT_EQ(Guest_ReadU8(SwordsPage() + swords_page::kChosen), 2);
  Tech_Init();
  const GuestAddr techniques = Guest_ReadU32(kTechObjectWord);
  ASSERT_EQ(Tech_RequestLoad(techniques, 0, 2), 2);
  // Character 5 still loads.
  const GuestAddr other = CharaList_Find(g_charas, 5);
  Guest_WriteI32(other + chara::kReady, 0);
  GList_Insert(g_charas + chara_list::kQueue, GList_End(g_charas + chara_list::kQueue), other);
  // Start leaves the menu.
  flow_fake::S().pressed = kStart;
  Update();
  flow_fake::S().pressed = 0;
  EXPECT_EQ(CarriedSwords_GetCurrent(state_), 2);
  EXPECT_EQ(Count("equip " + N(state_ + game_state::kCarriedSwords + 2 * kSwordRecordSize)), 1);
  EXPECT_EQ(Tech_GetState(techniques, 2), 0);  // not read yet
  Update();
  Update();
  EXPECT_EQ(I32(gp::kPauseLoading), 1);  // still loading
  // The sword in hand has its techniques once the player is loaded.
  EXPECT_EQ(Tech_GetState(techniques, 2), 1);
  EXPECT_EQ(Tech_GetTable(techniques, 2)->techniques.count(1), 1u);
  // Character 5 is done.
  Guest_WriteI32(other + chara::kReady, 1);
  GList_Erase(g_charas + chara_list::kQueue, GList_First(g_charas + chara_list::kQueue));
  Update();
  EXPECT_EQ(I32(gp::kPauseLoading), 0);
  EXPECT_EQ(I32(gp::kPauseClose), 1);
  Update();
  EXPECT_EQ(I32(gp::kState), 5);
  EXPECT_EQ(I32(gp::kNext), gp::kModePlay);
}

TEST_F(Gameplay, TheSwordsPageKeepsTheSwordInHandOnAnExitOrMidAttack) {
  Message(322, u"Not now");
  const GuestAddr player = CharaList_Find(g_charas, 0);
  const GuestAddr body = Guest_ReadU32(player + chara::kBody);
  // The player's act word, read through its status as the body links it.
  const GuestAddr status = Guest_ReadU32(player + chara::kStatus);
  CharaStatus{status}.body_act() = GuestPtrTo(CharaBody{body}.act());
  const struct {
    const char* what;
    std::uint32_t cell_flags, act;
    bool player;  // the field's list has a player (id 0)
    bool refused;
  } cases[] = {
      {"on an exit", 0x8, 0, true, true},
      {"mid-attack", 0, 0x2000, true, true},
      {"attacking on an exit", 0x8, 0x7000, true, true},
      {"standing on a plain cell", 0x4, 0x8000, true, false},
      {"no player", 0x8, 0x7000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Guest_WriteU32(player + chara::kCellFlags, c.cell_flags);
    CharaBody{body}.act() = c.act;
    if (!c.player) CharaList_ChangeId(g_charas, 0, 9);
    Create(0, [this] { CarryThreeSwords(); });
    ASSERT_TRUE(RunUntilRunning());
    OpenPause();
    TurnToSlot(1);
    ConfirmSwordRow(0);
    const GuestAddr page = SwordsPage();
    const GuestAddr window = Guest_ReadU32(page + swords_page::kWindow);
    EXPECT_EQ(window != 0 ? qmr::test::GuestText(TextItem_ShownText(window + window::kCaption)) : u"",
              c.refused ? u"Not now" : u"");
    EXPECT_EQ(Guest_ReadU8(page + swords_page::kChosen), c.refused ? 0 : 1);
    if (c.refused) Press(kConfirm);  // the message box goes
    // Start leaves the menu, which hands the player the sword it chose.
    flow_fake::S().pressed = kStart;
    Update();
    flow_fake::S().pressed = 0;
    EXPECT_EQ(CarriedSwords_GetCurrent(state_), c.refused ? 0 : 1);
    Scene_Delete(scene_);
    scene_ = 0;
    if (!c.player) CharaList_ChangeId(g_charas, 9, 0);
  }
}

TEST_F(Gameplay, TheShoulderButtonsTurnThePausePages) {
  Create(0);
  ASSERT_TRUE(RunUntilRunning());
  Set(gp::kPausePage, 2);
  OpenPause();
  const GuestAddr menu = Obj(gp::kPauseMenu);
  for (auto [button, page] : {std::pair{0x8, 0}, std::pair{0x8, 1}, std::pair{0x4, 0}, std::pair{0x4, 2}}) {
    flow_fake::S().pressed = static_cast<std::uint16_t>(button);
    Update();
    flow_fake::S().pressed = 0;
    EXPECT_EQ(I32(gp::kPausePage), page);
    EXPECT_EQ(Guest_ReadI32(state_ + 20), page);
    // The menu slides to that page.
    EXPECT_EQ(Guest_ReadI32(menu + menu::kTo), page);
    EndSlide();
    EXPECT_EQ(Guest_ReadI32(menu + menu::kIndex), page);
  }
  // Inside an interior event the page stays.
  Set(gp::kInteriorEvent, 1);
  flow_fake::S().pressed = 0x4;
  Update();
  EXPECT_EQ(I32(gp::kPausePage), 2);
  EXPECT_EQ(Guest_ReadI32(menu + menu::kSlide), 0);
}

}  // namespace
