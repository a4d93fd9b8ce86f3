#pragma once
// The calls the card screens make into other parts of the program: the
// game interface's windows and sprite groups, and the sound front end. Each
// entry is that part's function; tests put recording fakes in. (The game
// font has its own dispatch, Font_SetCalls.)
#include <cstdint>

#include "guest/memory.h"

struct SaveCalls {
  // Windows (manager: the word at guest 0x2ee680; description: 56 bytes).
  void (*window_desc_init)(GuestAddr desc);
  GuestAddr (*window_open)(GuestAddr manager, GuestAddr desc);
  GuestAddr (*window_open_no_focus)(GuestAddr manager, GuestAddr desc);
  std::int32_t (*window_close)(GuestAddr manager, GuestAddr window);
  std::int32_t (*window_get_cursor)(GuestAddr manager, GuestAddr window);
  void (*window_close_all)(GuestAddr manager);

  // Sprite groups (48-byte records; the load screen's layout).
  GuestAddr (*sprite_group_init)(GuestAddr group);
  void (*sprite_group_reset)(GuestAddr group);
  std::int32_t (*sprite_group_load)(GuestAddr group);
  void (*sprite_group_show)(GuestAddr group, std::int32_t id);
  void (*sprite_group_hide)(GuestAddr group, std::int32_t id);
  void (*sprite_group_move_element)(GuestAddr group, GuestAddr offset, std::int32_t id, std::int32_t sub_id);
  GuestAddr (*sprite_group_find_element)(GuestAddr group, std::int32_t id);
  void (*sprite_group_draw)(GuestAddr group);
  void (*sprite_group_free)(GuestAddr group, std::int32_t flag);

  // Sound.
  void (*sound_play_se)(std::int32_t id, GuestAddr position, std::int32_t volume);
};

SaveCalls& Save_Calls();
// Puts every entry back to its default (for tests).
void Save_ResetCalls();
