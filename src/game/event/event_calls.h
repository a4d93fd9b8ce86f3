#pragma once
// The calls the event host and its built-ins make into other parts of the
// program. Each entry starts as that part's function (a spec-named stand-in
// that says so once until the part is built); tests put recording fakes in.
#include <cstdint>

#include "guest/memory.h"

struct EventCalls {
  // Screen effects (env: the effect manager, guest word 0x2ee684).
  GuestAddr (*render_effect_request)(GuestAddr env, std::uint32_t effect, std::uint32_t arg, std::uint32_t frames);

  // The native world: placing the player at the map's start, the attribute
  // grid of the natively loaded map (0 without one) and the player's
  // position as the character stepping last recorded it (false without one).
  void (*chara_place_at_map_start)();
  GuestAddr (*native_map_grid)();
  bool (*player_last_position)(float out[3]);

  // The world.
  GuestAddr (*map_grid_find_attr)(GuestAddr grid, GuestAddr position);
  void (*camera_set_pending_ease)(GuestAddr holder, GuestAddr ease);
  void (*camera_apply_ease)(GuestAddr holder);
  std::int32_t (*lights_enable)(std::int32_t on);
  void (*field_remove_chara)(GuestAddr field, std::int32_t id);
  GuestAddr (*actor_table_get)();
  GuestAddr (*chara_status_get)(GuestAddr table, std::int32_t id);

  GuestAddr (*calendar_get)();
  void (*drops_clear)(GuestAddr manager);
  std::int32_t (*field_enter_map)(GuestAddr field, std::int32_t map);
  std::int32_t (*object_kinds_get_class)(std::int32_t kind);
  std::int32_t (*object_kinds_get_take_check)(std::int32_t ignored, std::int32_t kind);
  void (*objects_action_by_kind)(GuestAddr manager, std::int32_t kind, std::int32_t n, std::int32_t arg);
  std::int32_t (*objects_has)(GuestAddr manager, GuestAddr object);

  // The sword smith and the sword choice.
  std::int32_t (*forge_check_hardness)(std::int32_t slot);
  std::int32_t (*forge_check_quality)(std::int32_t slot);
  std::int32_t (*forge_check_success)(std::int32_t slot);
  std::int32_t (*forge_check_judge)(std::int32_t slot);
  std::int32_t (*forge_get_koudo)(std::int32_t slot);
  std::int32_t (*forge_get_up_param)(std::int32_t index);
  std::int32_t (*forge_set_weapon_secret)(std::int32_t slot);
  std::int32_t (*forge_penalty)(std::int32_t slot);
  void (*forge_hardness)(std::int32_t slot);
  std::int32_t (*forge_judge_param)(std::int32_t slot, std::int32_t kind);
  GuestAddr (*forge_get_first_name)(std::int32_t index);
  void (*forge_set_first_name)(std::int32_t slot, std::int32_t index);
  GuestAddr (*forge_get_weapon_name)(std::int32_t slot);
  void (*forge_quality)(std::int32_t slot, std::int32_t b, std::int32_t c);
  void (*sword_choice_reset)();

  // Characters.
  GuestAddr (*chara_list_get_status)(GuestAddr list, std::int32_t id);
  void (*chara_list_resume_routine)(GuestAddr list, std::int32_t id);
  void (*chara_list_set_active)(GuestAddr list, std::int32_t id, std::int32_t value);
  void (*chara_list_set_held_object)(GuestAddr list, GuestAddr object, std::int32_t id);

  // Sound.
  void (*sound_stop_streams)(std::int32_t fade);
  void (*sound_stop_effect_streams)(std::int32_t fade);
};

EventCalls& Event_Calls();
// Puts every entry back to its default (for tests).
void Event_ResetCalls();
