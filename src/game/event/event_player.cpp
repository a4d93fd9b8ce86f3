/*
 * Drives one scene's event scripts from the gameplay scene's hooks and supplies what runs instead
 * while event scripts are off. With events on, Init resets the Player record and makes it current.
 * Start applies one-shot environment overrides and then runs a named start script or "StartUp2".
 * Step runs the threads once per frame, and Cancel undoes what an event left on the field, camera,
 * lights, sound and battle rules, rebuilding the machine when no thread is left. The probe runs
 * StartUp2 in probe mode and drops its threads to learn which script it would start. With events
 * off, a started script arms a skip state that Step advances until the player has been off an exit
 * and then stands on one.
 */
#include "game/event/event_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "game/chara/chara_list.h"
#include "game/event/event_state.h"
#include "game/event/script_load.h"
#include "game/flow/gameplay_scene.h"
#include "game/flow/main_loop.h"
#include "game/flow/render_effect.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/camera.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/game_options.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "native/chara_step.h"
#include "native/native_map.h"
#include "platform/stub_log.h"

namespace {

// A one-shot environment override: read when first reached, then kept until
// used once and forgotten.
struct Override {
  explicit Override(const char* n) : name(n) {}
  const char* name;
  // Marks that the environment has been consulted, so an unset variable is not looked up again.
  bool read = false;
  std::optional<std::string> value;

  // The value on its first use, nothing afterwards.
  std::optional<std::string> Take() {
    if (!read) {
      read = true;
      if (const char* v = std::getenv(name)) value = v;
    }
    // The exchange hands the value out and leaves nothing behind, so a second Take is empty while
    // read stays true.
    return std::exchange(value, std::nullopt);
  }
};

// Each override is read at most once per process unless Event_ResetPlayerSwitches clears it.
Override money{"QMR_MONEY"};
Override area{"QMR_AREA"};
Override period{"QMR_PERIOD"};
Override day{"QMR_DAY"};
Override start_script{"QMR_START_SCRIPT"};
Override skip_intro{"QMR_SKIP_INTRO"};

SkipState skip;
GuestKeptBlock skip_position(16);  // the player's position handed to the grid

// The attribute grid of the natively loaded map, 0 without one.
GuestAddr CurrentMapGrid() {
  const NativeMap* map = Map_Current();
  // A zero holder and a holder outside guest memory both give 0 instead of a read.
  if (!map || map->grid_holder == 0 || !Guest_InRange(map->grid_holder, 4)) return 0;
  return Guest_ReadU32(map->grid_holder);
}

void ApplyOverrides() {
  if (auto v = money.Take())
    if (auto a = Event_StateField(&GameState::money)) *a = static_cast<std::int16_t>(Event_Atoi(v->c_str()));
  if (auto v = area.Take()) {
    const std::int32_t n = Event_Atoi(v->c_str());
    // The area goes to the game state as a byte and to the scene's chosen area as the full int:
    // 300 stores 44 and 300. Each write is skipped on its own when its target is unreachable.
    if (auto a = Event_StateField(&GameState::area)) *a = static_cast<std::uint8_t>(n);
    if (GuestAddr scene = Event_GuestPointer(kGuestSceneRecord, gameplay_scene::kChosenArea + 4))
      GameplayScene{scene}.chosen_area() = n;
  }
  if (auto v = period.Take()) {
    // The table index is taken as unsigned, so -1 reads entry 0, not the
    // word before the table.
    const std::uint32_t n = static_cast<std::uint32_t>(Event_Atoi(v->c_str()));
    auto period_byte = Event_StateField(&GameState::period);
    auto band = Event_StateField(&GameState::time_band);
    // The band comes from table entry n modulo 5: period 7 stores byte 7 and the band of entry 2.
    if (period_byte && band) {
      *period_byte = static_cast<std::uint8_t>(n);
      *band = static_cast<std::uint8_t>(Guest_ReadU32(kGuestPeriodBandTable + 4 * (n % 5)));
    }
  }
  // The day is its unsigned value modulo 10: 12 stores 2, and -1 (4294967295) stores 5.
  if (auto v = day.Take())
    if (auto a = Event_StateField(&GameState::day))
      *a = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Event_Atoi(v->c_str())) % 10);
}

}  // namespace

void Event_ResetPlayerSwitches() {
  for (Override* o : {&money, &area, &period, &day, &start_script, &skip_intro}) {
    o->read = false;
    o->value.reset();
  }
  skip = SkipState{};
  // The position block is replaced with a new 16-byte one.
  skip_position = GuestKeptBlock(16);
}

SkipState& EventScript_SkipState() { return skip; }

Player* EventPlayer_Init(Player* player) {
  if (!player) return player;
  // With events off the record is only zeroed; CurrentPlayer keeps whatever it was.
  if (!EventScripts_Enabled()) {
    EventScript_ResetHandle(player);
    return player;
  }
  player->reserved = 0;
  // The player becomes current and starts new at frame 0, with 10 steps per thread per frame.
  CurrentPlayer = player;
  player->frame = 0;
  player->state = kPlayerNew;
  player->exitStatus = 0;
  player->stepsPerFrame = 10;
  return player;
}

void EventPlayer_Start(Player* player) {
  if (!EventScripts_Enabled()) {
    EventScript_SkipNote();
    return;
  }
  if (!player) return;
  player->exitStatus = 0;
  ApplyOverrides();
  // A start script named by QMR_START_SCRIPT skips both the skip-intro request and StartUp2 on
  // this start.
  if (auto name = start_script.Take()) {
    EventPlayer_StartScript(player, name->c_str(), nullptr);
    return;
  }
  // Only the presence of QMR_SKIP_INTRO is tested, so even "0" sets request state 0 to 1.
  if (skip_intro.Take())
    if (auto a = Event_StateField(&GameState::request_states)) (*a)[0] = 1;
  // Before the first reset has built a machine, Start does nothing more.
  if (!EventVm) return;
  if (std::shared_ptr<qel::Code> code = Event_LoadScript("StartUp2")) {
    EventVm->Call(EventVm->root, std::move(code), EventVm->NewList(), EventVm->NewObject());
    // The player is set running only when threads remain after the first run; an event that
    // finishes at once leaves the state as it was.
    if (!EventVm->RunThreads(0)) player->state = kPlayerRunning;
  }
}

std::int32_t EventPlayer_Step(Player* player) {
  if (!EventScripts_Enabled()) return EventScript_SkipStep();
  if (!player) return 0;
  // The frame counts up on every call with events on, even while no event runs.
  player->frame += 1;
  if (player->state != kPlayerRunning || !EventVm) return 0;
  // Every thread gets at least one step: a budget of 0 or less (Rapid(0))
  // would leave the event without an end and the player without control.
  if (EventVm->RunThreads(std::max(1, player->stepsPerFrame))) {
    // A true result from RunThreads means the event has finished, so the player goes back to idle
    // and Step answers 0.
    player->state = kPlayerIdle;
    return 0;
  }
  return 1;
}

void EventPlayer_StartScript(Player* player, const char* name, const char* second) {
  if (!EventScripts_Enabled()) {
    EventScript_RunStub(name);
    return;
  }
  if (EventVm) {
    qel::VM& vm = *EventVm;
    auto args = vm.NewList();
    // A null name is passed as an empty string.
    args->elements.push_back(vm.NewString(qel::Widen(name ? name : "")));
    if (second) args->elements.push_back(vm.NewString(qel::Widen(second)));
    qel::Ref holder, fn;
    // The player is set running even when no StartScript is found or no machine exists.
    if (vm.FindPath("StartScript", holder, fn)) vm.Call(vm.root, fn, args, vm.NewObject());
  }
  if (player) player->state = kPlayerRunning;
}

bool EventPlayer_HasCancelHandler(Player*) {
  if (!EventScripts_Enabled() || !EventVm) return false;
  return std::as_const(EventVm->root->attrs).contains("OnCancelEvent");
}

void EventPlayer_RunCancelHandler() {
  if (!EventScripts_Enabled() || !EventVm) return;
  qel::VM& vm = *EventVm;
  // Every thread is dropped before the handler starts. The handler is erased from the root before
  // it runs, so one setting runs it at most once.
  vm.threads.clear();
  const qel::Ref* h = std::as_const(vm.root->attrs).Get("OnCancelEvent");
  if (!h) return;
  // The Ref is copied before the erase, since h points into the attribute table that the erase
  // changes.
  qel::Ref handler = *h;
  vm.root->attrs.erase("OnCancelEvent");
  vm.StartThread(vm.root, std::move(handler), vm.NewList(), vm.NewObject());
}

void EventPlayer_Cancel() {
  if (!EventScripts_Enabled() || !EventVm || !CurrentPlayer) return;
  // Clears the wait-skip flag and any pending cancel handler before undoing what the event left.
  WaitSkipped() = false;
  EventVm->root->attrs.erase("OnCancelEvent");
  // A camera manager that is unreachable leaves the camera's ease untouched.
  if (const GuestAddr manager = Event_GuestPointer(camera::kManagerWord, camera::kEaseHolder + 8)) {
    const GuestAddr ease = CameraManager{manager}.ease_holder().addr();
    Camera_SetPendingEase(ease, 0);
    Camera_ApplyEase(ease);
  }
  RenderEffect_Request(Guest_ReadU32(kGuestEffectManagerWord), 8, 0, 0);
  Lights_Enable(1);
  if (const GuestAddr field = CurrentPlayer->field) {
    // The former list is moved out and left empty. Each id is removed together with its twin under
    // offset field ids: id 5 removes 10005 and 11005.
    const std::vector<std::int32_t> former = std::exchange(FormerCharaIds(), {});
    for (const std::int32_t c : former) {
      Field_RemoveChara(field, Event_FormerFieldId(c));
      Field_RemoveChara(field, Event_FormerFieldId(Event_TwinId(c)));
    }
    LoadedCharaIds().clear();
    qel::Ref character, path_all_init;
    // The script's own PathAllInit runs only if Character.PathAllInit can be found.
    if (EventVm->FindPath("Character.PathAllInit", character, path_all_init))
      EventVm->Call(character, path_all_init, EventVm->NewList(), EventVm->NewObject());
    if (const GuestAddr list = Event_GuestPointer(Field{field}.chara_list().addr(), 4)) {
      CharaList_ResumeRoutine(list, 0);
      CharaList_SetActive(list, 0, 1);
    }
  }
  BattleRules_Clear();
  const GuestAddr status = CharaStatus_Get(ActorTable_Get(), 0);
  // The team is set to -1 only when status 0 exists and its team field lies in guest memory.
  if (status != 0 && Guest_InRange(CharaStatus{status}.team().addr(), 2)) CharaStatus{status}.team() = -1;
  ScriptOrigin_Reset();
  Sound_StopStreams(1);
  Sound_StopEffectStreams(0);
  // The sound effect level is restored from the game options only when the options block is
  // reachable.
  if (const GameOptions options{Event_GuestPointer(kGuestOptionsWord, 4)})
    Guest_WriteI32(kSoundSeLevel, options.se_level());
  // The cancel's own calls may have run script code that ended the player.
  if (EventVm && CurrentPlayer && EventVm->RunThreads(0)) EventPlayer_Reset(CurrentPlayer, CurrentPlayer->field);
}

const char* EventPlayer_ProbeStartScript(std::int32_t mapId) {
  // A probe is refused while any thread exists, since it clears every thread afterwards.
  if (!EventScripts_Enabled() || !EventVm || !EventVm->threads.empty()) return nullptr;
  std::shared_ptr<qel::Code> code = Event_LoadScript("StartUp2");
  if (!code) return nullptr;
  // Probe mode lasts only for this call: the threads StartUp2 leaves are dropped and ProbeMapId is
  // reset before returning. The returned pointer points into ProbeScriptName.
  ProbeMapId = mapId;
  ProbeScriptName.clear();
  EventVm->Call(EventVm->root, std::move(code), EventVm->NewList(), EventVm->NewObject());
  EventVm->threads.clear();
  ProbeMapId = -1;
  return ProbeScriptName.empty() ? nullptr : ProbeScriptName.c_str();
}

Player* EventPlayer_Destroy(Player* player, std::int32_t flag) {
  if (!player) return nullptr;
  if (EventScripts_Enabled()) {
    // The machine is moved out of EventVm before it is destroyed, so built-ins reached during the
    // teardown see no machine.
    std::unique_ptr<qel::VM> vm = std::exchange(EventVm, nullptr);
    vm.reset();
    CurrentPlayer = nullptr;
  }
  // The guest block is freed only when the flag asks for it; the address is returned either way.
  if (Guest_DestroyFrees(flag)) Guest_Free(player);
  return player;
}

void* NativeObject_Dtor(void* object, std::int32_t flag) {
  if (!object) return nullptr;
  return Guest_EndDestroy(object, flag);
}

std::uint32_t EventScript_NativeObject(std::uint32_t object) {
  // An address without 8 bytes of guest memory comes back unchanged.
  if (!Guest_InRange(object, 8)) return object;
  // Without the vtable block (a full heap) the object keeps vtable word 0:
  // deleting it through that is then a reported no-op.
  static GuestKeptVtable stub_vtable{GuestFn(&NativeObject_Dtor)};
  // Word 0 gets the vtable, which is made once and shared by every stub object; word 1 is zeroed.
  Guest_WriteU32(object, stub_vtable.Get());
  Guest_WriteU32(object + 4, 0);
  return object;
}

void EventScript_ResetHandle(Player* player) {
  if (player) std::memset(player, 0, sizeof(Player));
}

void EventScript_SkipNote() {
  Stub_LogOnce("event scripts are not decompiled: story scenes (the opening included) are skipped");
}

void EventScript_RunStub(const char* name) {
  std::printf("[stub] script %s is not run; walk to the exit to leave\n", name ? name : "");
  std::fflush(stdout);
  // Active, not yet off an exit, and at frame 0.
  skip = SkipState{true, false, 0};
}

std::int32_t EventScript_SkipStep() {
  if (!skip.active) return 0;
  // On the first skip frame the player is placed at the map start; on frame 8 render effect 11 is
  // requested.
  if (skip.frames == 0) Chara_PlaceAtMapStart();
  skip.frames += 1;
  if (skip.frames == 8) RenderEffect_Request(Guest_ReadU32(kGuestEffectManagerWord), 11, 0, 0);
  bool on_exit = false;
  float pos[3] = {};
  // Without a grid or a last position, on_exit stays false and the frame counts as being off an
  // exit.
  if (const GuestAddr grid = CurrentMapGrid(); grid != 0 && Chara_PlayerLastPosition(pos)) {
    // The grid reads the position from guest memory: a block made once.
    const GuestAddr where = skip_position.Get();
    // When the block cannot be made, the skip waits another frame without testing the grid.
    if (where == 0) return 1;
    for (GuestAddr i = 0; i < 3; ++i) Guest_WriteF32(where + 4 * i, pos[i]);
    // The fourth float of the block is set to 1.
    Guest_WriteF32(where + 12, 1.0f);
    const GuestAddr record = MapGrid_FindAttr(grid, where);
    const MapAttrRecord attr{record};
    // A cell counts as an exit when its attribute record exists, its flags lie in guest memory and
    // kAttrTurnBlocked is set.
    on_exit = record != 0 && Guest_InRange(attr.flags().addr(), 4) && (attr.flags() & kAttrTurnBlocked) != 0;
  }
  if (on_exit) {
    // An exit ends the skip only after the player has been off one, so standing on the entry exit
    // at the start does not end it at once.
    if (skip.leftExit) {
      skip.active = false;
      return 0;
    }
    return 1;
  }
  // Any frame spent off an exit arms the next exit to end the skip.
  skip.leftExit = true;
  return 1;
}
