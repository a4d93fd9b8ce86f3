/*
 * Runs the play scene as a record of words in guest memory. The scene has a current mode: field,
 * stopped field, play with its crowd, travel map, or one full-screen screen. Update drives a
 * transition state in kState. State 0 holds the screen black, 3 enters the mode through EnterMode,
 * and 5 fades out and moves to 7. After the wait in 7, Switch closes the old mode's objects, turns
 * a next-mode code into a real mode and calls the scene's start slot, so Start builds the new
 * mode's objects. Every owned object lives in a word at a fixed offset, and each teardown writes 0
 * back so a later Start rebuilds it. Pausing follows whether the gameplay menu is open; Interrupts
 * and the mode step run after the transition.
 */
#include "game/flow/gameplay_scene.h"

#include <algorithm>
#include <cstring>

#include "files/game_data.h"
#include "files/message_table.h"
#include "game/event/event_host.h"
#include "game/flow/display.h"
#include "game/chara/chara_list.h"
#include "game/chara/item_db.h"
#include "game/chara/technique.h"
#include "game/flow/flow_calls.h"
#include "game/flow/game_menu.h"
#include "game/flow/gameplay_internal.h"
#include "game/flow/gameplay_modes.h"
#include "game/flow/main_loop.h"
#include "game/flow/options.h"
#include "game/flow/options_screen.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/travel_map.h"
#include "game/save/memory_card.h"
#include "game/ui/hud.h"
#include "game/ui/item_list.h"
#include "game/ui/pause_menu.h"
#include "game/ui/sword_storage.h"
#include "game/ui/talk_registry.h"
#include "game/ui/technique_view.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/chara_status.h"
#include "game/world/field.h"
#include "game/world/object_manager.h"
#include "game/world/spawner.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"

namespace gp = gameplay_scene;
using namespace gameplay_scene::detail;

namespace {

// Field words.

constexpr std::uint32_t kFadeEffect = 11, kShimmerEffect = 4;
// The third argument to RenderEffect_Request for the fade effect: EnterMode fades in, state 5
// fades out and state 0 holds black.
constexpr std::uint32_t kFadeIn = 0, kFadeOut = 1, kHoldBlack = 2;
// kDim is filled over the travel map's window and over frozen frames; kFillBlack goes into the
// fill-colour word whenever the field is destroyed.
constexpr std::uint32_t kDim = 0x40000000, kFillBlack = 0x80000000;
// Masks tested against Pressed(s). Select opens the pause menu from menu states 1 and 4; Start
// runs the event player's cancel handler.
constexpr std::uint16_t kSelect = 0x100, kStart = 0x800;
// kWait is zeroed when state 5 moves to 7.
constexpr std::int32_t kSwitchWait = 38;  // the switch comes on the 40th frame of state 7
// Played when a switch resolves kNextSpecial, after the streams are stopped.
constexpr std::int32_t kSpecialTrack = 5;
// Offset added to the area number to find its name message, so area 5 looks up message 87.
constexpr std::int32_t kAreaNameMessage = 82;
// Only the size of the block the constructor takes and gives back.
constexpr std::uint32_t kEventObjectSize = 556;

// Both requests are tied to the scene's render environment, which RenderEffect_Step advances each
// Update.
void Fade(std::uint32_t kind) { RenderEffect_Request(Env(), kFadeEffect, kind, 0); }
void Shimmer(std::uint32_t on) { RenderEffect_Request(Env(), kShimmerEffect, on, 0); }

// The modes that show a full-screen screen instead of the field.
bool IsMenuMode(std::int32_t mode) {
  return mode == gp::kModeOptions || mode == gp::kModePause || mode == gp::kModeViewer || mode == gp::kModeSave ||
         mode == gp::kModeStorage || mode == gp::kModeItemList;
}
// Nothing is sent to the menu when it is already closed, so callers can use this whether or not it
// is open.
void CloseMenuIfOpen(GuestAddr s, std::int32_t with_sound) {
  if (MenuOpen(s)) Flow_Calls().game_menu_close(Menu(s), with_sound);
}

// Sets the routine of chara 0 in the field's list: 2 while an interior or special script runs, 0
// when none. Nothing happens without a field.
void SetPlayerRoutine(GuestAddr s, std::int32_t routine) {
  if (const GuestAddr f = FieldOf(s); f != 0)
    CharaList_SetRoutine(Field{f}.chara_list()->addr(), 0, routine, 0, 0);
}

// The three loading words always move together.
void SetLoadingCounters(std::int32_t v) {
  SetI32(kGuestLoadingCalls, v);
  SetI32(kGuestLoadingDots, v);
  SetI32(kGuestLoadingTimer, v);
}
// The counters reset only when the flag goes from 0 to 1. State 0 and MakeCrowd both raise it in
// one entry, and the second call must not restart the dots and timer.
void RaiseLoading() {
  if (I32(kGuestLoadingFlag) == 0) SetLoadingCounters(0);
  SetI32(kGuestLoadingFlag, 1);
}

// Transitions inside an interior event run without fades.
bool WithoutFades(GuestAddr s) {
  // Both the current and the next mode are checked, so going into or out of a screen still fades
  // even inside an interior event. A pause still applied also brings the fades back.
  return I32(s + gp::kInteriorEvent) != 0 && I32(s + gp::kPauseApplied) == 0 && !IsMenuMode(I32(s + gp::kMode)) &&
         !IsMenuMode(I32(s + gp::kNext));
}


// --- Entering a mode -------------------------------------------------------

void MakeField(GuestAddr s, std::int32_t mode) {
  // Builds the field for the field, stopped or play mode and stores it at kField. Start calls this
  // only while kField is 0. If the block or the init fails, the block is freed and kField stays 0,
  // and the code reading FieldOf then skips the field.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  SetI32(s + gp::kCrowdPlaced, 0);
  // Without a game state the area is 0.
  const std::int32_t area = state == 0 ? 0 : GameState{state}.area().get();
  SetI32(s + gp::kArea, area);
  const GuestAddr block = Alloc(Field::kSize);
  if (block == 0) return;
  // In the town (area 5) some story points play on a map of their own.
  const bool own_map = mode != gp::kModeField && area == 5 && state != 0 &&
                       (GameState{state}.special_a() != 0 || GameState{state}.special_b() != 0);
  // Field mode always takes the default map; other modes take the area's map unless the area-5
  // story case applies. For example, play in area 5 with special_a set uses the default map and
  // then enters the map picked by the time band.
  const GuestAddr f = mode == gp::kModeField || own_map ? c.field_init_default(block) : c.field_init(block, area);
  if (f == 0) {
    Free(block);
    return;
  }
  Guest_WriteU32(s + gp::kField, f);
  // The scene's object manager is handed over before field_setup runs, so setup already sees it.
  Field{f}.objects() = GuestPtr<ObjectManager>(Word(s, gp::kObjects));
  c.field_setup(f);
  if (own_map) c.field_enter_map(f, GameState{state}.time_band() != 0 ? 83 : 82);
  // The event player is pointed at the new field, so scripts act on it rather than on a destroyed
  // one.
  if (const EventPlayer player{Word(s, gp::kEventPlayer)}; player) player.field() = GuestPtr<Field>{f};
  // Event kind 4 clears the item name and talk text once, then drops the kind to 0 so the next
  // field entry leaves them alone.
  if (const GameState st{state}; st && st.event_kind() == 4) {
    Clear(st.item_name(), GameState::kItemNameSize);
    Clear(st.talk_text(), GameState::kTalkTextSize);
    st.event_kind() = 0;
  }
}

// The registry is made in the storage it is handed.
GuestAddr MakeTalkRegistry(GuestAddr registry) {
  // Gives TalkRegistry_Init the constructor shape Make expects, returning the same address it was
  // given.
  TalkRegistry_Init(registry);
  return registry;
}

void MakeCrowd(GuestAddr s) {
  // Start calls this in play mode only while kSpawner is 0, so the crowd is built once per stay in
  // the field.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  RaiseLoading();
  if (const GameState st{state}; st) {
    // Shown trust is clamped at 0, so trust points of -3 display as 0.
    for (std::uint32_t i = 0; i < 3; ++i) st.trust_shown()[i] = std::max(0, st.trust_points()[i].get());
    if (st.time_band() == 0) Shimmer(1);
  }
  // Input read before the crowd loads is read out and reset, so it does not act on the first
  // frames.
  Pad_ReadAll();
  Pad_Reset();
  const GuestAddr spawner = Make(gp::kSpawnerSize, &Spawner_Init);
  const GuestAddr talk = Make(gp::kTalkSize, &MakeTalkRegistry);
  Guest_WriteU32(s + gp::kSpawner, spawner);
  Guest_WriteU32(s + gp::kTalk, talk);
  const GuestAddr f = FieldOf(s);
  if (spawner != 0) {
    Spawner_BuildCrowd(spawner);
    const GuestAddr list = Spawner{spawner}.actors();
    // Walks the spawner's actor list until a null node or the list end. Each non-null record is
    // added to the field, and when it has talk data that data is registered under the record's id.
    for (GuestAddr node = GList_First(list); node != 0 && node != GList_End(list); node = GList_NodeNext(node)) {
      const GuestAddr record = GList_NodeValue(node);
      if (record == 0) continue;
      if (f != 0) c.field_add_chara(f, record, -1, 0);
      const GuestPtr<TalkData> data = SpawnRecord{record}.talk();
      if (talk != 0 && data) TalkRegistry_Add(talk, SpawnRecord{record}.id(), data->bytes().get().addr(), data->size());
    }
  }
  // The entrance begins only after every chara is in the field.
  if (f != 0) c.field_begin_entrance(f);
}

// The travel map's forced destinations: on some days the story allows one
// area only.
void ForceDestination(GuestAddr s, GuestAddr map) {
  // The closed flags are cleared first, so with no forced area every area is open. This happens
  // even without a game state.
  if (map != 0) Clear(map + travel_map::kClosed, travel_map::kAreas);
  const GameState state{State()};
  if (!state) return;
  const std::int32_t day = state.day();
  const auto requests = state.request_states();
  std::int32_t forced = -1;
  const bool requests_done = requests[0] == 99 && requests[1] == 99 && requests[2] == 99 && requests[3] == 99;
  // Day 6, with request_day6 at 2 or request 0 at 8, forces area 6, as does day 9 with all four
  // requests at 99. Day 5 forces area 3 when request 2 is 10 and request_asked is 1, and area 4
  // otherwise. Any other day forces nothing.
  if ((day == 6 && (state.request_day6() == 2 || requests[0] == 8)) || (day == 9 && requests_done))
    forced = 6;
  else if (day == 5)
    forced = requests[2] == 10 && state.request_asked() == 1 ? 3 : 4;
  if (forced < 0) return;
  // Example: forced 3 writes 0 to closed byte 3 and 1 to every other byte.
  if (map != 0)
    for (std::int32_t i = 0; i < travel_map::kAreas; ++i)
      Guest_WriteU8(map + travel_map::kClosed + static_cast<GuestAddr>(i), i == forced ? 0 : 1);
  state.area() = static_cast<std::uint8_t>(forced);
  const std::int32_t chosen = I32(s + gp::kChosenArea);
  // A chosen area of 10 is left as it is; any other choice is replaced by the forced area.
  if (chosen != forced && chosen != 10) SetI32(s + gp::kChosenArea, forced);
}

void OpenTravelMap(GuestAddr s) {
  // Any earlier map is destroyed before the new one is made, so kTravelMap holds one map at a
  // time. ForceDestination then runs on the new map, or on the game state alone when the map could
  // not be made.
  const FlowCalls& c = Flow_Calls();
  Pad_ReadAll();
  Pad_Reset();
  if (const GuestAddr old = Word(s, gp::kTravelMap); old != 0) c.travel_map_dtor(old, 1);
  const GuestAddr map = Make(travel_map::kSize, c.travel_map_init);
  Guest_WriteU32(s + gp::kTravelMap, map);
  if (map != 0) c.travel_map_load_labels(map);
  SetMenuState(s, 0);
  SetEffectsWord(gp::kEffectsScreen, 1);
  ForceDestination(s, map);
}

void FillMenuContext(GuestAddr s, MenuContext context) {
  // Fills the temporary menu context. Pointers whose source is missing (no game state, no status,
  // no field) are not written.
  if (const GameState state{State()}; state) context.carried() = GuestPtrTo(state.carried_sword(0));
  if (const CharaStatus status{CharaStatus_Get(ActorTable_Get(), 0)}; status) {
    context.status() = GuestPtrTo(status);
    context.position() = GuestPtrTo(status.position());
    context.facing() = GuestPtrTo(status.facing());
  }
  context.item_db() = GuestPtr<ItemDb>(ItemDb_Get());
  if (const GuestAddr f = FieldOf(s); f != 0) {
    // The status page is handed the grid cell, not the grid.
    if (const GuestAddr stage = Field{f}.stage()->addr(); stage != 0)
      context.map() = GuestPtr<MapGridCell>(Stage_CurrentGrid(stage));
    // The player, 0 without one: the swords page then lets any sword in hand.
    if (const GuestAddr list = Field{f}.chara_list()->addr(); list != 0)
      context.player() = GuestPtr<Chara>(CharaList_Find(list, 0));
  }
  // The area name comes from the scene's kArea, which MakeField and the constructor set from the
  // game state.
  context.area_name() = GuestPtr<GuestField<std::uint16_t>>(
      MessageTable_Find(MessageTable_Get(), I32(s + gp::kArea) + kAreaNameMessage));
}

void MakePauseMenu(GuestAddr s) {
  // The context lives only while the menu is built and is freed after Menu_Build returns. If the
  // context cannot be allocated, no menu is made and kPauseMenu keeps its value.
  const MenuContext context{Alloc(MenuContext::kSize)};
  if (!context) return;
  const GuestAddr menu = Alloc(gp::kPauseMenuSize);
  Guest_WriteU32(s + gp::kPauseMenu, menu);
  if (menu != 0) {
    Menu_Init(menu);
    FillMenuContext(s, context);
    // Also passed: the page, whether Select opened the menu, whether there is no field, the
    // interior-event flag, and whether the field state is 3.
    Menu_Build(menu, context.addr(), I32(s + gp::kPausePage), I32(s + gp::kSelectPause) != 0 ? 1 : 0,
               static_cast<std::uint8_t>(FieldOf(s) == 0), static_cast<std::uint8_t>(I32(s + gp::kInteriorEvent) != 0),
               FieldState(s) == 3 ? 1 : 0);
  }
  Free(context.addr());
}

// Makes the screen held at `offset` unless it is there, and opens it.
template <typename Open>
void MakeScreen(GuestAddr s, GuestAddr offset, std::uint32_t size, GuestAddr (*ctor)(GuestAddr), Open open) {
  // An existing screen is kept and is not opened again. This is how the storage screen, kept under
  // the sword viewer by CloseMode, comes back unchanged.
  if (Word(s, offset) != 0) return;
  const GuestAddr screen = Make(size, ctor);
  Guest_WriteU32(s + offset, screen);
  if (screen != 0) open(screen);
}

// The screens over the field close the gameplay menu.
void CoverWithScreen(GuestAddr s) {
  // The menu closes silently. Clearing kPauseApplied lets ReopenMenu or the next Update manage the
  // pause again when play resumes.
  CloseMenuIfOpen(s, 0);
  SetI32(s + gp::kPauseApplied, 0);
  SetMenuState(s, 0);
  SetEffectsWord(gp::kEffectsScreen, 1);
}

// --- The transition ---------------------------------------------------------

// Opens the gameplay menu again on entering a field or the travel map, unless
// the scene keeps it closed.
void ReopenMenu(GuestAddr s, bool travel) {
  // While kKeepMenuClosed is set the menu stays shut; a running pause is only marked as applied.
  if (I32(s + gp::kKeepMenuClosed) != 0) {
    if (I32(s + gp::kPaused) != 0) SetI32(s + gp::kPauseApplied, 1);
    return;
  }
  if (travel) {
    const std::int32_t previous = I32(s + gp::kPrevious);
    // Coming back to the travel map from storage or the item list sets menu state 32, which
    // EndPause turns into 4.
    if (previous == gp::kModeStorage || previous == gp::kModeItemList) SetMenuState(s, 32);
    Se(9);
  }
  if (const GuestAddr menu = Menu(s); menu != 0) Flow_Calls().game_menu_open(menu, 1);
  // Setting both flags makes this a one-time reopen. kPauseApplied also stops the next Update from
  // calling BeginPause again for the reopened menu.
  SetI32(s + gp::kKeepMenuClosed, 1);
  SetI32(s + gp::kPauseApplied, 1);
}

void EnterMode(GuestAddr s) {
  // Runs in transition state 3. The travel map skips the menu step while calendar bit 0x10 is set.
  // Play sets menu state 2 in an interior event and 1 otherwise. Field sets 2 in an interior event
  // and otherwise derives the state from the field. Other modes have no menu step.
  bool menu_step = true;
  switch (I32(s + gp::kMode)) {
    case gp::kModeTravel:
      menu_step = (I32(s + gp::kCalendarWord) & 0x10) == 0;
      if (menu_step) {
        SetMenuState(s, 4);
        ReopenMenu(s, true);
      }
      break;
    case gp::kModePlay:
      SetMenuState(s, I32(s + gp::kInteriorEvent) != 0 ? 2 : 1);
      ReopenMenu(s, false);
      break;
    case gp::kModeField:
      if (I32(s + gp::kInteriorEvent) != 0)
        SetMenuState(s, 2);
      else
        MenuStateByField(s);
      ReopenMenu(s, false);
      break;
    default: menu_step = false; break;
  }
  if (menu_step) {
    // A pause opened with Select froze the field; it is thawed here only if the menu did not
    // reopen.
    if (I32(s + gp::kSelectPause) != 0 && !MenuOpen(s)) {
      SetFieldFreeze(s, 0.0f);
      SetEffectsWord(gp::kEffectsFreeze, 0);
    }
    SetI32(s + gp::kSelectPause, 0);
  }
  // Loading ends, then the fade in runs unless WithoutFades holds, and the transition rests in
  // state 4.
  SetI32(kGuestLoadingFlag, 0);
  SetLoadingCounters(0);
  if (!WithoutFades(s)) Fade(kFadeIn);
  SetI32(s + gp::kState, 4);
}

void DestroyField(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  // The fill is black and the shimmer is off before the field goes. kField is zeroed so Start
  // builds a new field on the next field-type entry.
  Guest_WriteU32(kGuestFillColour, kFillBlack);
  Shimmer(0);
  Sound_StopStreams(0);
  if (const GuestAddr f = FieldOf(s); f != 0) c.field_destroy(f, 1);
  Guest_WriteU32(s + gp::kField, 0);
  RenderEffect_Reset(Env());
}

void FreeCrowd(GuestAddr s) {
  // Both words are zeroed, so MakeCrowd rebuilds the crowd on the next play entry.
  if (const GuestAddr spawner = Word(s, gp::kSpawner); spawner != 0) Spawner_Free(spawner, 1);
  Guest_WriteU32(s + gp::kSpawner, 0);
  if (const GuestAddr talk = Word(s, gp::kTalk); talk != 0) TalkRegistry_Clear(talk, 1);
  Guest_WriteU32(s + gp::kTalk, 0);
}

// Objects deleted through their own guest vtable (the word at `vtable`).
void DestroyThroughVtable(GuestAddr s, GuestAddr offset, std::uint32_t vtable) {
  if (const GuestAddr o = Word(s, offset); o != 0) Guest_Destroy(Guest_Ptr(o), vtable, 1);
  Guest_WriteU32(s + offset, 0);
}
// Delete and Delete16 differ only in the flag type of the destructor. Each zeroes the word, so a
// second call finds 0 and does nothing.
void Delete(GuestAddr s, GuestAddr offset, void (*dtor)(GuestAddr, std::int32_t)) {
  if (const GuestAddr o = Word(s, offset); o != 0) dtor(o, 1);
  Guest_WriteU32(s + offset, 0);
}
void Delete16(GuestAddr s, GuestAddr offset, void (*dtor)(GuestAddr, std::int16_t)) {
  if (const GuestAddr o = Word(s, offset); o != 0) dtor(o, 1);
  Guest_WriteU32(s + offset, 0);
}
constexpr std::uint32_t kPauseMenuVtable = 44;

void DeleteTravelMap(GuestAddr s) {
  const FlowCalls& c = Flow_Calls();
  // The BGM is ended only when not paused. The menu's follow-up word is cleared before the map
  // goes.
  if (!Paused(s)) Sound_EndBgm(I32(kSoundCurrentTrack), 1);
  if (const GuestAddr menu = Menu(s); menu != 0) SetI32(menu + game_menu::kFollowUp, 0);
  Delete16(s, gp::kTravelMap, c.travel_map_dtor);
}

void DeletePauseMenu(GuestAddr s) {
  // The outside text is cleared even when no pause menu exists.
  if (const GameState state{State()}; state) Clear(state.outside_text(), GameState::kOutsideTextSize);
  DestroyThroughVtable(s, gp::kPauseMenu, kPauseMenuVtable);
}

// Closes the objects of the mode being left.
void CloseMode(GuestAddr s, std::int32_t mode, std::int32_t next) {
  // kNextPeriod deletes the travel map even from the field. The pause menu and storage survive a
  // move to the viewer so they can be returned to.
  const FlowCalls& c = Flow_Calls();
  if (mode == gp::kModeTravel || next == gp::kNextPeriod) DeleteTravelMap(s);
  switch (mode) {
    case gp::kModeOptions: Delete16(s, gp::kOptions, c.options_delete); break;
    case gp::kModePause:
      if (next != gp::kModeViewer) DeletePauseMenu(s);
      break;
    case gp::kModeStorage:
      if (next != gp::kModeViewer) Delete16(s, gp::kStorage, &SwordStorage_Dtor);
      break;
    case gp::kModeViewer: Delete16(s, gp::kViewer, &TechniqueView_Dtor); break;
    case gp::kModeSave: DestroyThroughVtable(s, gp::kSaveScreen, 0); break;
    case gp::kModeItemList: Delete16(s, gp::kItemList, &ItemListScreen_Dtor); break;
    case gp::kModeField:
    case gp::kModePlay: {
      // Example: play to travel syncs the calendar, frees the crowd and destroys the field. Field
      // under options or pause keeps everything. Play also keeps everything for interior and
      // special entries.
      if (next == gp::kModeTravel || next == gp::kNextPeriod) Calendar_SyncState(Calendar_Get());
      const bool over_field = next == gp::kModeOptions || next == gp::kModePause;
      if (mode == gp::kModeField && over_field) break;
      if (mode == gp::kModePlay && (over_field || next == gp::kNextInterior || next == gp::kNextSpecial)) break;
      if (mode == gp::kModePlay) FreeCrowd(s);
      DestroyField(s);
      break;
    }
    default: break;
  }
}

// Transition state 7's end: closes the old mode and enters the next one; 0
// when the scene ends.
std::int32_t Switch(GuestAddr s) {
  // Runs in state 7 on the 40th frame. kPrevious is written before CloseMode because Start reads
  // it to tell a return from a menu, and ReopenMenu reads it for the travel map.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  const std::int32_t mode = I32(s + gp::kMode);
  std::int32_t next = I32(s + gp::kNext);
  if (next == gp::kNextInterior) SetFieldFreeze(s, 0.0f);
  Game_ShowBlankFrames();
  SetI32(s + gp::kPrevious, mode);
  CloseMode(s, mode, next);

  const GuestAddr f = FieldOf(s);
  const GuestAddr player = Word(s, gp::kEventPlayer);
  if (next == gp::kNextPeriod) {
    // A period change refills rest only when it is 0 (rest 0 with a maximum of 5 becomes 5),
    // clears the interior event and goes to the travel map with a period pending.
    if (const GameState st{state}; st && st.rest() == 0) st.rest() = st.rest_max();
    SetI32(s + gp::kInteriorEvent, 0);
    next = gp::kModeTravel;
    SetI32(s + gp::kPeriodPending, 1);
  } else if (next == gp::kNextInterior) {
    GuestAddr event = 0;
    if (f != 0) {
      c.field_toggle_inside(f, 0);
      event = c.field_interior_event(f);
    }
    // When the field has an interior event, the calendar freezes, chara 0 is handed to script
    // routine 2 and the script starts. Otherwise talk targets follow the field, the calendar runs
    // and chara 0 gets routine 0.
    if (event != 0) {
      Calendar_SetFrozen(Calendar_Get(), 1);
      SetPlayerRoutine(s, 2);
      if (player != 0) c.event_player_start_script(player, event);
      SetI32(s + gp::kInteriorEvent, 1);
    } else {
      if (const GuestAddr talk = Word(s, gp::kTalk); talk != 0) TalkRegistry_UpdateTargets(talk, f);
      SetI32(s + gp::kInteriorEvent, 0);
      Calendar_SetFrozen(Calendar_Get(), 0);
      SetPlayerRoutine(s, 0);
    }
    next = gp::kModePlay;
  } else if (next == gp::kNextSpecial) {
    // The special entry toggles the field inside, starts the named event script and plays its own
    // track.
    if (f != 0) c.field_toggle_inside(f, 1);
    SetPlayerRoutine(s, 2);
    if (player != 0) c.event_player_start_script(player, gp::kSpecialEventName);
    next = gp::kModePlay;
    SetI32(s + gp::kSpecialEntry, 1);
    Sound_StopStreams(0);
    Sound_PlayBgm(kSpecialTrack, 1, 0, 0x3fff);
  } else if (next == gp::kNextLeave) {
    // Leaving returns before kMode or kNext is written, so the update ends the scene with 0.
    return 0;
  }
  // kNext and kMode both hold the resolved mode after a switch.
  SetI32(s + gp::kNext, next);
  // This reads the scene word, not this switch's branch. Any switch while it is set skips state
  // 0's black hold and goes straight to state 4 unfrozen.
  if (I32(s + gp::kSpecialEntry) != 0) {
    SetI32(s + gp::kState, 4);
    SetFieldFreeze(s, 0.0f);
  } else {
    SetI32(s + gp::kState, 0);
  }
  SetI32(s + gp::kMode, next);
  // The start slot runs Start for the new mode, building its objects.
  Scene_Call(s, scene::kSlotStart);
  return 1;
}

// --- The pause -------------------------------------------------------------

void BeginPause(GuestAddr s) {
  // The current track is saved before the sound pauses so EndPause can restart it.
  SetI32(s + gp::kSavedTrack, I32(kSoundCurrentTrack));
  Sound_PauseAll();
  Se(9);
  Sound_TogglePauseStreams();
  SetI32(s + gp::kPaused, 1);
  SetI32(s + gp::kPauseApplied, 1);
  // Menu state 16 leaves the field's freeze alone, here and in EndPause.
  if (MenuState(s) != 16) SetFieldFreeze(s, 1.0f);
  Shimmer(0);
  SetI32(s + gp::kSequence, 0);
  SetI32(s + gp::kSequenceTimer, 0);
  // EndPause replays the saved track only if kResumeTrack is set during the pause, the track is
  // not -1 and it is not already playing.
  SetI32(s + gp::kResumeTrack, 0);
}

void EndPause(GuestAddr s) {
  // Undoes BeginPause in reverse: streams, then all sound, then the optional replay.
  Sound_TogglePauseStreams();
  Sound_ResumeAll();
  const std::int32_t track = I32(s + gp::kSavedTrack);
  if (I32(s + gp::kResumeTrack) != 0 && track != -1 && !Sound_IsBgmPlaying(track))
    Sound_PlayBgm(track, 1, 0, 0x3fff);
  SetI32(s + gp::kResumeTrack, 0);
  SetI32(s + gp::kPaused, 0);
  SetI32(s + gp::kPauseApplied, 0);
  if (MenuState(s) == 32) SetMenuState(s, 4);
  if (MenuState(s) != 16) SetFieldFreeze(s, 0.0f);
  SetEffectsWord(gp::kEffectsFreeze, 0);
  // The shimmer BeginPause switched off comes back only in time band 0.
  if (const GameState state{State()}; state && state.time_band() == 0) Shimmer(1);
}

// The command chosen on the gameplay menu.
void MenuAction(GuestAddr s, std::int32_t action) {
  // Carries out the command the gameplay menu reports. Commands 0 to 2 open the pause menu at that
  // page and store the page in the game state. Command 3 opens options but keeps kKeepMenuClosed
  // as it was. Commands 4, 5 and 7 start closing the menu, with 5 and 7 leaving follow-up 32 or 4.
  // Commands 6, 9 and 10 open save, storage and the item list. Other values do nothing.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr menu = Menu(s);
  const GuestAddr state = State();
  // Clearing kKeepMenuClosed makes ReopenMenu open the menu again when play is entered after the
  // screen.
  const auto open_screen = [s](std::int32_t next) {
    Leave(s, next);
    SetI32(s + gp::kKeepMenuClosed, 0);
  };
  switch (action) {
    case 0:
    case 1:
    case 2:
      SetI32(s + gp::kPausePage, action);
      if (state != 0) GameState{state}.menu_page() = action;
      open_screen(gp::kModePause);
      SetEffectsWord(gp::kEffectsScreen, 1);
      break;
    case 3:
      Leave(s, gp::kModeOptions);
      SetEffectsWord(gp::kEffectsScreen, 1);
      break;
    case 4: c.game_menu_begin_close(menu); break;
    case 5:
    case 7:
      c.game_menu_begin_close(menu);
      SetI32(menu + game_menu::kFollowUp, action == 5 ? 32 : 4);
      break;
    case 6: open_screen(gp::kModeSave); break;
    case 9: open_screen(gp::kModeStorage); break;
    case 10: open_screen(gp::kModeItemList); break;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 20: {
      // Actions 14 to 18 pass 1 to 5 periods (16 gives 3) and store the calendar's result in
      // kCalendarWord. Action 20 leaves the calendar alone and writes -1 only to the field's
      // periods word.
      const std::int32_t periods = action == 20 ? -1 : action - 13;
      if (action != 20) SetI32(s + gp::kCalendarWord, Calendar_AdvancePeriods(Calendar_Get(), periods));
      if (const GuestAddr f = FieldOf(s); f != 0) Field{f}.periods() = periods;
      c.game_menu_close(menu, 1);
      SetMenuState(s, 0);
      Hud_DeleteMessage(Hud());
      break;
    }
    default: break;
  }
}

// Step 6: soft reset, Select, the scripts' cancel handler and the gameplay
// menu. True when the update ends here.
bool Interrupts(GuestAddr s) {
  // Checked in order: soft reset outside save mode, Select in menu state 1 or 4, then the event
  // cancel handler in field mode, then the gameplay menu. A true result makes Update return 1
  // without the mode step.
  const FlowCalls& c = Flow_Calls();
  const std::int32_t mode = I32(s + gp::kMode);
  // A soft reset leaves the scene with kToTitle set, which GetNextSceneId turns into scene 0.
  if (mode != gp::kModeSave && Scene_SoftResetHeld(s) != 0) {
    Leave(s, gp::kNextLeave);
    SetI32(s + gp::kToTitle, 1);
    CloseMenuIfOpen(s, 0);
    return true;
  }
  const std::int32_t menu_state = MenuState(s);
  if ((menu_state == 1 || menu_state == 4) && (Pressed(s) & kSelect) != 0) {
    Se(9);
    if (const GameState state{State()}; state) SetI32(s + gp::kPausePage, state.menu_page());
    Leave(s, gp::kModePause);
    SetI32(s + gp::kKeepMenuClosed, 1);
    SetI32(s + gp::kSelectPause, 1);
    SetFieldFreeze(s, 1.0f);
    SetEffectsWord(gp::kEffectsFreeze, 2);
    return true;
  }
  // Save mode checks only the soft reset and Select.
  if (mode == gp::kModeSave) return false;
  const GuestAddr player = Word(s, gp::kEventPlayer);
  // The cancel handler is used only once no fade is running. Start runs it, and the result is read
  // after the handler runs, since the handler may set menu state 16.
  if (mode == gp::kModeField && RenderEffect_GetState(Env(), kFadeEffect) == 0 && player != 0 &&
      c.event_player_has_cancel_handler(player)) {
    SetMenuState(s, 0);
    if ((Pressed(s) & kStart) != 0) c.event_player_run_cancel_handler();
    return MenuState(s) != 16;
  }
  const GuestAddr menu = Menu(s);
  // Without a menu, or when its update returns 0, the mode step runs.
  return menu != 0 && c.game_menu_update(menu) != 0 && MenuState(s) != 16;
}

}  // namespace

GuestAddr GameplayScene_Ctor(GuestAddr s) {
  // Zeroes the owned-object words and builds the gameplay menu, event player and object manager.
  // The game state's scene word picks the first mode: 2 gives the travel map, 0 starts a new game
  // in play mode, 1 and 3 keep copies of the health and rest maximums, and any other value gives
  // field mode.
  const FlowCalls& c = Flow_Calls();
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, gp::kVtable);
  ActorTable_LoadTables(ActorTable_Get(), 0);
  GameData_Load(GameData_Get(), 0);

  // Only the words from kField up to kSize are zeroed here; the mode and transition words below
  // kField are set one by one after it.
  Clear(s + gp::kField, gp::kSize - gp::kField);
  Guest_WriteU32(s + gp::kMenu, Make(game_menu::kSize, c.game_menu_init));

  const GameState state{State()};
  std::int32_t mode = gp::kModeField;
  if (state) {
    switch (state.scene_word()) {
      case 2: mode = gp::kModeTravel; break;  // after a save
      case 1:
      case 3:
        state.saved_health_max() = state.health_max();
        state.saved_rest_max() = state.rest_max();
        break;
      case 0:
        GameState_NewGame(state.addr(), 0);
        mode = gp::kModePlay;
        break;
      default: break;
    }
    // Difficulty 3 is stored as 1 with the top-difficulty flag set.
    if (state.difficulty() == 3) {
      state.top_difficulty() = 1;
      state.difficulty() = 1;
    }
  }
  // All four mode words start equal, so the first Start does not see a return from options or
  // pause.
  for (GuestAddr o : {gp::kMode, gp::kPrevious, gp::kViewerReturn, gp::kNext}) SetI32(s + o, mode);

  const std::int32_t area = !state ? 0 : state.area().get();
  SetI32(s + gp::kArea, area);
  SetI32(s + gp::kChosenArea, area);
  // The first entry does not open the gameplay menu.
  SetI32(s + gp::kKeepMenuClosed, 1);
  for (GuestAddr o : {gp::kWait, gp::kState, gp::kCleared84, gp::kPeriodPending, gp::kPeriodPassing,
                      gp::kCalendarWord, gp::kInteriorEvent, gp::kSpecialEntry, gp::kPeriodMessage})
    SetI32(s + o, 0);

  if (const GuestAddr player = Make(gp::kEventPlayerSize, c.event_player_init); player != 0) {
    Guest_WriteU32(s + gp::kEventPlayer, player);
    c.event_player_reset(player, 0);
  }
  if (const GuestAddr block = Alloc(gp::kObjectsSize); block != 0) {
    const GuestAddr objects = Objects_Init(block, 0);
    // If init fails the block is freed and kObjects holds 0.
    if (objects == 0) Free(block);
    Guest_WriteU32(s + gp::kObjects, objects);
  }

  // HP is capped at the maximum: with a maximum of 100 and a stored health of 120, HP becomes 100.
  if (const CharaStatus status{CharaStatus_Get(ActorTable_Get(), 0)}; status && state) {
    const std::int16_t max = state.health_max();
    status.hp_max() = max;
    status.hp() = std::min(max, state.health().get());
  }
  // The game's event object of this word is not built here; its block is
  // taken and given back as the game did.
  Free(Alloc(kEventObjectSize));
  // Destroy destroys whatever this word holds at the end, so it starts at 0.
  Guest_WriteU32(kGuestObjectWord, 0);
  Calendar_Get();
  return s;
}

std::int32_t GameplayScene_Start(GuestAddr s) {
  // Field mode outside a return from options or pause starts the event player. With no player, or
  // one not running, it drops to play mode; a running player has the game state's event block
  // cleared.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr state = State();
  SetI32(s + gp::kSequence, 0);
  SetI32(s + gp::kSequenceTimer, 0);
  const std::int32_t previous = I32(s + gp::kPrevious);
  const bool from_menu = previous == gp::kModeOptions || previous == gp::kModePause;
  std::int32_t mode = I32(s + gp::kMode);

  if (mode == gp::kModeField) {
    Game_ShowBlankFrames();
    if (!from_menu) {
      const GuestAddr player = Word(s, gp::kEventPlayer);
      if (player != 0) c.event_player_start(player);
      if (player == 0 || EventPlayer{player}.state() != kPlayerRunning) {
        mode = gp::kModePlay;
        SetI32(s + gp::kMode, mode);
      } else if (state != 0) {
        Clear(GameState{state}.event_block(), GameState::kEventBlockSize);
      }
    }
  }
  // Covers field, stopped and play. A field kept under a menu is reused, and a missing one is
  // built.
  if (mode >= gp::kModeField && mode <= gp::kModePlay && FieldOf(s) == 0) MakeField(s, mode);

  switch (mode) {
    case gp::kModeField:
      if (!from_menu) {
        SetFieldState(s, 0);
        SetI32(s + gp::kFrozen, 0);
        // Routine pausing and field state 0 happen only on a fresh entry, not on a return from a
        // menu.
        if (const GuestAddr f = FieldOf(s); f != 0)
          CharaList_PauseRoutine(Field{f}.chara_list()->addr(), 0);
      }
      MenuStateByField(s);
      SetEffectsWord(gp::kEffectsScreen, 0);
      for (GuestAddr o : {gp::kPopupState, gp::kPopupTimer, gp::kPopupKind, gp::kPopupAlpha}) SetI32(s + o, 0);
      break;
    case gp::kModeStopped:
      SetFieldState(s, 2);
      SetMenuState(s, 1);
      SetEffectsWord(gp::kEffectsScreen, 0);
      break;
    case gp::kModePlay:
      if (Word(s, gp::kSpawner) == 0) MakeCrowd(s);
      SetI32(s + gp::kPeriodPassing, 0);
      SetFieldState(s, 1);
      SetMenuState(s, 0);
      SetEffectsWord(gp::kEffectsScreen, 0);
      break;
    case gp::kModeTravel: OpenTravelMap(s); break;
    case gp::kModeOptions:
      MakeScreen(s, gp::kOptions, options_screen::kSize, c.options_ctor, [&c](GuestAddr o) { c.options_load(o); });
      CoverWithScreen(s);
      break;
    case gp::kModePause:
      if (Word(s, gp::kPauseMenu) == 0) MakePauseMenu(s);
      SetI32(s + gp::kPauseClose, 0);
      SetI32(s + gp::kPauseLoading, 0);
      CoverWithScreen(s);
      break;
    case gp::kModeViewer:
      // The viewer is built once and kept until CloseMode or Destroy removes it.
      if (Word(s, gp::kViewer) == 0) Guest_WriteU32(s + gp::kViewer, Make(gp::kViewerSize, &TechniqueView_Ctor));
      SetEffectsWord(gp::kEffectsScreen, 1);
      break;
    case gp::kModeSave: {
      Se(6);
      if (Word(s, gp::kSaveScreen) == 0) {
        const GuestAddr block = Alloc(kSaveScreenSize);
        // On init failure the block is freed and kSaveScreen holds 0, so the reset below is
        // skipped.
        const GuestAddr screen = block == 0 ? 0 : SaveScreen_Init(block, 0);
        if (screen == 0) Free(block);
        Guest_WriteU32(s + gp::kSaveScreen, screen);
      }
      if (const GuestAddr screen = Word(s, gp::kSaveScreen); screen != 0) SaveScreen_Reset(screen);
      CloseMenuIfOpen(s, 0);
      SetI32(s + gp::kPauseApplied, 0);
      // Writes 2 to the game state's first word; GetNextScene sets it back to 0.
      if (state != 0) SetI32(state, 2);
      SetMenuState(s, 0);
      SetEffectsWord(gp::kEffectsScreen, 1);
      break;
    }
    case gp::kModeStorage:
      MakeScreen(s, gp::kStorage, gp::kStorageSize, &SwordStorage_Ctor,
                 [](GuestAddr st) { SwordStorage_Open(st, 3); });
      CoverWithScreen(s);
      break;
    case gp::kModeItemList:
      MakeScreen(s, gp::kItemList, gp::kItemListSize, &ItemListScreen_Ctor,
                 [](GuestAddr l) { ItemListScreen_Open(l); });
      CoverWithScreen(s);
      break;
    default: break;
  }
  return 0;
}

std::int32_t GameplayScene_Update(GuestAddr s) {
  // Returns 1 without doing anything while the gameplay menu is not ready.
  const FlowCalls& c = Flow_Calls();
  if (const GuestAddr menu = Menu(s); menu != 0 && !c.game_menu_is_ready(menu)) return 1;

  // Only states 0, 2, 3, 5 and 7 advance here. Any other state passes straight through to the rest
  // of the update.
  switch (I32(s + gp::kState)) {
    case 0:
      RaiseLoading();
      Fade(kHoldBlack);
      SetI32(s + gp::kState, 1);
      break;
    case 2: SetI32(s + gp::kState, 3); break;
    case 3: EnterMode(s); break;
    case 5:
      SetI32(s + gp::kState, 7);
      SetI32(s + gp::kWait, 0);
      if (!WithoutFades(s)) Fade(kFadeOut);
      Sound_StopEffectStreams(0);
      if (I32(s + gp::kNext) == gp::kNextInterior) SetFieldFreeze(s, 1.0f);
      break;
    case 7: {
      const std::int32_t old = I32(s + gp::kWait);
      SetI32(s + gp::kWait, old + 1);
      // A Switch that leaves the scene makes Update return 0 before the render effect steps.
      if (old > kSwitchWait && Switch(s) == 0) return 0;
      break;
    }
    default: break;
  }

  RenderEffect_Step(Env());
  // The old mode is neither updated nor paused while the transition waits in state 7.
  if (I32(s + gp::kState) == 7) return 1;

  if (MenuOpen(s)) {
    // A menu opened by ReopenMenu already has kPauseApplied set, so BeginPause runs only for a
    // menu opened during play.
    if (I32(s + gp::kPaused) == 0 && I32(s + gp::kPauseApplied) == 0) BeginPause(s);
    if (I32(s + gp::kState) != 5) {
      SetEffectsWord(gp::kEffectsFreeze, 2);
      GameplayScene_PauseSequences(s);
      const GuestAddr menu = Menu(s);
      // Menu commands and pause sequences are skipped in state 5.
      if (Guest_ReadU8(menu + game_menu::kChosen) != 0) MenuAction(s, GameMenu_Command(menu));
    }
  } else if (Paused(s)) {
    EndPause(s);
  }

  if (Interrupts(s)) return 1;
  return GameplayScene_ModeStep(s);
}

std::int32_t GameplayScene_Draw(GuestAddr s) {
  // Draws the current mode, then the gameplay menu over it, then the dim when the field is frozen.
  // The travel map's dim is drawn before the menu, while the frozen dim covers the menu too. Each
  // screen is drawn only while its word holds an object.
  const FlowCalls& c = Flow_Calls();
  const GuestAddr display = Word(s, scene::kDisplay);
  const auto draw = [s](GuestAddr offset, auto fn) {
    if (const GuestAddr o = Word(s, offset); o != 0) fn(o);
  };
  switch (I32(s + gp::kMode)) {
    case gp::kModeField:
    case gp::kModeStopped:
    case gp::kModePlay:
      if (const GuestAddr f = FieldOf(s); f != 0) c.field_draw(f);
      break;
    case gp::kModeTravel: {
      const GuestAddr map = Word(s, gp::kTravelMap);
      if (map != 0) c.travel_map_draw(map);
      // Calendar bit 0x10 puts the HUD over the travel map.
      if ((I32(s + gp::kCalendarWord) & 0x10) != 0) Hud_Draw(Hud());
      if (map != 0 && Guest_ReadU32(map + travel_map::kWindow) != 0) Gs_FillScreen(display, kDim);
      break;
    }
    case gp::kModeOptions: draw(gp::kOptions, c.options_draw); break;
    case gp::kModePause: draw(gp::kPauseMenu, &Menu_Draw); break;
    case gp::kModeViewer: draw(gp::kViewer, &TechniqueView_Draw); break;
    case gp::kModeSave: draw(gp::kSaveScreen, &McScreen_DrawMessage); break;
    case gp::kModeStorage: draw(gp::kStorage, &SwordStorage_Draw); break;
    case gp::kModeItemList: draw(gp::kItemList, &ItemListScreen_Draw); break;
    default: break;
  }
  draw(gp::kMenu, c.game_menu_draw);
  if (I32(s + gp::kFrozen) != 0) Gs_FillScreen(display, kDim);
  return 1;
}

GuestAddr GameplayScene_GetNextScene(GuestAddr s) {
  // If the scene ends mid-pause, sound and streams are resumed before they are stopped, so nothing
  // is left paused for the next scene.
  if (Paused(s)) {
    Sound_TogglePauseStreams();
    Sound_ResumeAll();
  }
  Calendar_SyncState(Calendar_Get());
  if (const GuestAddr state = State(); state != 0) SetI32(state, 0);
  Sound_StopStreams(0);
  return 0;
}

std::int32_t GameplayScene_GetNextSceneId(GuestAddr s) {
  // The ending flag wins over a soft reset. Only the return through kToTitle resets the display
  // offset, options and sound settings.
  if (I32(s + gp::kEnding) != 0) return 27;
  if (I32(s + gp::kToTitle) == 0) return 25;
  Display_ApplyUserOffset(1);
  Options_SetDefaults(Word(s, scene::kOptions));
  Sound_ApplyOptions();
  return 0;
}

GuestAddr GameplayScene_Destroy(GuestAddr s, std::int32_t flag) {
  // A null scene is returned as is. The vtable word is set to this scene's before teardown starts.
  if (s == 0) return s;
  const FlowCalls& c = Flow_Calls();
  Guest_WriteU32(s + scene::kVtable, gp::kVtable);
  Tech_ReleaseAll(Tech_ResetTables());
  // The crowd goes before the field, as in CloseMode.
  FreeCrowd(s);
  DestroyField(s);
  if (!Paused(s)) Sound_EndBgm(I32(kSoundCurrentTrack), 1);
  if (const GuestAddr menu = Menu(s); menu != 0) SetI32(menu + game_menu::kFollowUp, 0);
  Delete16(s, gp::kTravelMap, c.travel_map_dtor);
  Delete16(s, gp::kOptions, c.options_delete);
  DeletePauseMenu(s);
  // Screens a soft reset left open on the way (storage and pause menu kept
  // under the sword viewer) go too.
  Delete16(s, gp::kViewer, &TechniqueView_Dtor);
  DestroyThroughVtable(s, gp::kSaveScreen, 0);
  Delete16(s, gp::kStorage, &SwordStorage_Dtor);
  Delete16(s, gp::kItemList, &ItemListScreen_Dtor);
  // The event player goes after every screen, and the gameplay menu goes after the object manager.
  if (const GuestAddr player = Word(s, gp::kEventPlayer); player != 0) c.event_player_destroy(player, 1);
  Guest_WriteU32(s + gp::kEventPlayer, 0);
  Delete(s, gp::kObjects, &Objects_Destroy);
  Delete16(s, gp::kMenu, c.game_menu_dtor);
  GameData_Release();
  ItemDb_Release();
  Calendar_Free();
  // Destroys whatever ended up in the word the constructor zeroed, then clears it.
  if (const GuestAddr object = Guest_ReadU32(kGuestObjectWord); object != 0) Guest_Destroy(Guest_Ptr(object), 0, 1);
  Guest_WriteU32(kGuestObjectWord, 0);
  Spawner_FreeData();
  TalkRegistry_Reset();
  Scene_Dtor(s, 0);
  // The record itself is freed only when the flag says so.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(s));
  return s;
}

void GameplayScene_Register() {
  // Binds each function to its guest address, so guest calls through those addresses run this
  // code.
  Guest_Register(0x2B2230, GuestFn(&GameplayScene_Ctor), "GameplayScene_Ctor");
  Guest_Register(0x2B1FF0, GuestFn(&GameplayScene_Destroy), "GameplayScene_Destroy");
  Guest_Register(0x2B1B80, GuestFn(&GameplayScene_Start), "GameplayScene_Start");
  Guest_Register(0x2B10F0, GuestFn(&GameplayScene_Update), "GameplayScene_Update");
  Guest_Register(0x2ADAE0, GuestFn(&GameplayScene_Draw), "GameplayScene_Draw");
  Guest_Register(0x2ADA70, GuestFn(&GameplayScene_GetNextScene), "GameplayScene_GetNextScene");
  Guest_Register(0x2ADA00, GuestFn(&GameplayScene_GetNextSceneId), "GameplayScene_GetNextSceneId");
}
