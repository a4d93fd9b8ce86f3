/*
 * Builds the table of function pointers through which the scenes reach the options screen, the
 * gameplay menu, the travel map, the field and the event player, and holds one process-wide copy
 * of it. Most entries point straight at the part's own function. The adapters here turn the
 * field's integer answers into bool, or turn an event player's guest address into the host Player
 * pointer its functions take and convert the pointers they return back. Flow_Calls builds the
 * table from Defaults on its first call and hands out a reference, so a caller can overwrite
 * single entries; Flow_ResetCalls copies a fresh default table over all of them.
 */
#include "game/flow/flow_calls.h"

#include "game/event/event_player.h"
#include "game/flow/game_menu.h"
#include "game/flow/options_screen.h"
#include "game/flow/travel_map.h"
#include "game/world/field.h"

namespace {

// Adapters that fix an argument or the form of an answer.

// The gameplay modes' answers as the scene takes them.
bool FieldIsInside() { return Field_IsInside() != 0; }

// The event player works on its host view of the guest object.
Player* AsPlayer(GuestAddr player) { return player == 0 ? nullptr : static_cast<Player*>(Guest_Ptr(player)); }
// EventPlayer_Init answers a host pointer, and Guest_Addr turns it back into the guest address
// that the table's callers work with.
GuestAddr EventPlayerInit(GuestAddr player) { return Guest_Addr(EventPlayer_Init(AsPlayer(player))); }
void EventPlayerReset(GuestAddr player, GuestAddr field) { EventPlayer_Reset(AsPlayer(player), field); }
void EventPlayerStart(GuestAddr player) { EventPlayer_Start(AsPlayer(player)); }
// A zero name starts no script, so the event player is never handed a null text from here; the
// third argument is always null.
void EventPlayerStartScript(GuestAddr player, GuestAddr name) {
  if (name != 0) EventPlayer_StartScript(AsPlayer(player), static_cast<const char*>(Guest_Ptr(name)), nullptr);
}
std::int32_t EventPlayerStep(GuestAddr player) { return EventPlayer_Step(AsPlayer(player)); }
// The flag is passed through unchanged, and the result is converted back to a guest address as in
// EventPlayerInit.
GuestAddr EventPlayerDestroy(GuestAddr player, std::int32_t flag) {
  return Guest_Addr(EventPlayer_Destroy(AsPlayer(player), flag));
}
bool EventPlayerHasCancelHandler(GuestAddr player) { return EventPlayer_HasCancelHandler(AsPlayer(player)); }

// Designated initialisers must follow the member order of FlowCalls, and any member left out would
// be a null pointer. The capture-free lambdas convert to plain function pointers: those for
// begin_defeat, step_period_change, place_player, step_entrance and try_exit report any nonzero
// answer as true, and the others only forward their arguments.
FlowCalls Defaults() {
  return FlowCalls{
      .options_ctor = &OptionsScreen_Ctor,
      .options_load = &OptionsScreen_Load,
      .options_start = &OptionsScreen_Start,
      .options_update = &OptionsScreen_Update,
      .options_draw = &OptionsScreen_Draw,
      .options_delete = &OptionsScreen_Delete,
      .game_menu_init = &GameMenu_Init,
      .game_menu_dtor = &GameMenu_Dtor,
      .game_menu_is_ready = &GameMenu_IsReady,
      .game_menu_open = &GameMenu_Open,
      .game_menu_close = &GameMenu_Close,
      .game_menu_begin_close = &GameMenu_BeginClose,
      .game_menu_update = &GameMenu_Update,
      .game_menu_draw = &GameMenu_Draw,
      .travel_map_init = &TravelMap_Init,
      .travel_map_load_labels = &TravelMap_LoadLabels,
      .travel_map_dtor = &TravelMap_Dtor,
      .travel_map_draw = &TravelMap_Draw,
      .field_init = &Field_Init,
      .field_init_default = &Field_InitDefault,
      .field_setup = &Field_Setup,
      .field_enter_map = &Field_EnterMap,
      .field_add_chara = &Field_AddChara,
      .field_draw = &Field_Draw,
      .field_destroy = &Field_Destroy,
      .field_begin_entrance = &Field_BeginEntrance,
      .field_toggle_inside = &Field_ToggleInside,
      .field_interior_event = &Field_InteriorEvent,
      .event_player_init = &EventPlayerInit,
      .event_player_reset = &EventPlayerReset,
      .event_player_start = &EventPlayerStart,
      .event_player_start_script = &EventPlayerStartScript,
      .event_player_destroy = &EventPlayerDestroy,
      .event_player_has_cancel_handler = &EventPlayerHasCancelHandler,
      .event_player_run_cancel_handler = &EventPlayer_RunCancelHandler,
      .field_update_battle_music = [](GuestAddr f) { Field_UpdateBattleMusic(f); },
      .field_update = &Field_Update,
      .field_begin_defeat = [](GuestAddr f) { return Field_BeginDefeat(f) != 0; },
      .field_check_door = &Field_CheckDoor,
      .field_step_period_change = [](GuestAddr f) { return Field_StepPeriodChange(f) != 0; },
      .field_is_inside = &FieldIsInside,
      .field_place_player = [](GuestAddr f) { return Field_PlacePlayer(f) != 0; },
      .field_begin_walk_in = [](GuestAddr f) { Field_BeginWalkIn(f); },
      .field_lookup_sign = &Field_LookupSign,
      .field_step_entrance = [](GuestAddr f) { return Field_StepEntrance(f) != 0; },
      .field_show_prompt = [](GuestAddr f, std::int32_t area) { Field_ShowPrompt(f, area); },
      .field_try_exit = [](GuestAddr f, std::int32_t exit) { return Field_TryExit(f, exit) != 0; },
      .field_equip_player_sword = &Field_EquipPlayerSword,
      .event_player_step = &EventPlayerStep,
      .event_player_cancel = &EventPlayer_Cancel,
      .event_player_probe_start_script = &EventPlayer_ProbeStartScript,
      .travel_map_open = &TravelMap_Open,
      .travel_map_open_with_intro = &TravelMap_OpenWithIntro,
      .travel_map_update = &TravelMap_Update,
  };
}

}  // namespace

// The function-local static is built once, on the first call. Because a reference is returned, an
// entry written through it changes what every later caller gets until the table is reset.
FlowCalls& Flow_Calls() {
  static FlowCalls calls = Defaults();
  return calls;
}

// Whole-struct assignment undoes every replaced entry at once, including entries replaced through
// references taken earlier.
void Flow_ResetCalls() { Flow_Calls() = Defaults(); }
