#pragma once
// The parts of the game that the front end's and the gameplay scene's tests
// replace as whole units: the options screen, the gameplay menu, the travel
// map, the field and the event player. The scenes reach them through this
// table so that a scene's own cases can run without building a whole field or
// script; each entry is the part's own function, or a small adapter that
// fixes one of its arguments. Everything else, game and platform alike, is
// called directly (the platform's tests record at the providers' own seams).
#include <cstdint>

#include "guest/memory.h"

struct FlowCalls {
  // The front end's options screen.
  GuestAddr (*options_ctor)(GuestAddr screen);
  std::int32_t (*options_load)(GuestAddr screen);
  void (*options_start)(GuestAddr screen);
  std::int32_t (*options_update)(GuestAddr screen);
  void (*options_draw)(GuestAddr screen);
  void (*options_delete)(GuestAddr screen, std::int16_t flag);

  // The gameplay scene's calls, grouped by the part that answers them.
  // The gameplay menu.
  GuestAddr (*game_menu_init)(GuestAddr menu);
  void (*game_menu_dtor)(GuestAddr menu, std::int16_t flag);
  bool (*game_menu_is_ready)(GuestAddr menu);
  std::int32_t (*game_menu_open)(GuestAddr menu, std::int32_t force);
  void (*game_menu_close)(GuestAddr menu, std::int32_t with_sound);
  std::int32_t (*game_menu_begin_close)(GuestAddr menu);
  std::int32_t (*game_menu_update)(GuestAddr menu);
  void (*game_menu_draw)(GuestAddr menu);
  // The travel map.
  GuestAddr (*travel_map_init)(GuestAddr map);
  std::int32_t (*travel_map_load_labels)(GuestAddr map);
  void (*travel_map_dtor)(GuestAddr map, std::int16_t flag);
  void (*travel_map_draw)(GuestAddr map);
  // The field.
  GuestAddr (*field_init)(GuestAddr storage, std::int32_t area);
  GuestAddr (*field_init_default)(GuestAddr storage);
  std::int32_t (*field_setup)(GuestAddr field);
  std::int32_t (*field_enter_map)(GuestAddr field, std::int32_t map);
  void (*field_add_chara)(GuestAddr field, GuestAddr record, std::int32_t a, std::int32_t b);
  std::int32_t (*field_draw)(GuestAddr field);
  GuestAddr (*field_destroy)(GuestAddr field, std::int32_t flag);
  // The field's map changes: the crowd's entrance once it is placed, going
  // in and out of an interior and the event of the exit just taken (its name
  // as a guest text, 0 none).
  void (*field_begin_entrance)(GuestAddr field);
  void (*field_toggle_inside)(GuestAddr field, std::int32_t inside);
  GuestAddr (*field_interior_event)(GuestAddr field);
  // The event player (a 24-byte guest object: +0 the field, +12 its state,
  // 2 while an event runs).
  GuestAddr (*event_player_init)(GuestAddr player);
  void (*event_player_reset)(GuestAddr player, GuestAddr field);
  void (*event_player_start)(GuestAddr player);
  void (*event_player_start_script)(GuestAddr player, GuestAddr name);
  GuestAddr (*event_player_destroy)(GuestAddr player, std::int32_t flag);
  bool (*event_player_has_cancel_handler)(GuestAddr player);
  void (*event_player_run_cancel_handler)();
  // The gameplay modes' calls. The field's per-frame step and its doors,
  // exits and prompts (Field_Update: 4 left, 2 the player died, 1 look at
  // exits and doors, 0 otherwise; BeginDefeat: true once the defeat runs;
  // CheckDoor: 1 inside door, 2 outside door, 0 none; PlacePlayer: true when
  // the stored matrix placed the player; LookupSign: a message id or -1;
  // StepEntrance: true on the frame the entrance ends; TryExit: true when
  // the scene must switch to the interior code).
  void (*field_update_battle_music)(GuestAddr field);
  std::int32_t (*field_update)(GuestAddr field);
  bool (*field_begin_defeat)(GuestAddr field);
  std::int32_t (*field_check_door)(GuestAddr field);
  bool (*field_step_period_change)(GuestAddr field);
  bool (*field_is_inside)();
  bool (*field_place_player)(GuestAddr field);
  void (*field_begin_walk_in)(GuestAddr field);
  std::int32_t (*field_lookup_sign)(GuestAddr field);
  bool (*field_step_entrance)(GuestAddr field);
  void (*field_show_prompt)(GuestAddr field, std::int32_t area);
  bool (*field_try_exit)(GuestAddr field, std::int32_t exit);
  std::int32_t (*field_equip_player_sword)(GuestAddr field, GuestAddr sword);
  // The event player's frame (true while an event runs), its cancel and the
  // script the start-up script would start on a map (null none).
  std::int32_t (*event_player_step)(GuestAddr player);
  void (*event_player_cancel)();
  const char* (*event_player_probe_start_script)(std::int32_t map);
  // The travel map's opening and frame (1 on the frame an area is chosen).
  std::int32_t (*travel_map_open)(GuestAddr map, std::int32_t area);
  std::int32_t (*travel_map_open_with_intro)(GuestAddr map, std::int32_t area);
  std::int32_t (*travel_map_update)(GuestAddr map);
};

FlowCalls& Flow_Calls();
// Puts every entry back to its default (for tests).
void Flow_ResetCalls();
