/*
 * Holds one process-wide table of function pointers, built from Defaults on first use with each
 * entry set to the real window, sprite-group or sound function; Save_Calls returns it by mutable
 * reference so entries can be swapped, and Save_ResetCalls copies a fresh default table over it.
 */
#include "game/save/save_calls.h"

#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "hal/spu2/sound.h"

namespace {

SaveCalls Defaults() {
  return SaveCalls{
      .window_desc_init = &WindowDesc_Init,
      .window_open = &Window_Open,
      .window_open_no_focus = &Window_OpenNoFocus,
      .window_close = &Window_Close,
      .window_get_cursor = &Window_GetCursor,
      .window_close_all = &Window_CloseAll,
      .sprite_group_init = &SpriteGroup_Init,
      .sprite_group_reset = &SpriteGroup_Reset,
      .sprite_group_load = &SpriteGroup_Load,
      .sprite_group_show = &SpriteGroup_Show,
      .sprite_group_hide = &SpriteGroup_Hide,
      .sprite_group_move_element = &SpriteGroup_MoveElement,
      .sprite_group_find_element = &SpriteGroup_FindElement,
      .sprite_group_draw = &SpriteGroup_Draw,
      .sprite_group_free = &SpriteGroup_Free,
      .sound_play_se = &Sound_PlaySe,
  };
}

}  // namespace

SaveCalls& Save_Calls() {
  // Built once, on the first call.
  static SaveCalls calls = Defaults();
  return calls;
}

void Save_ResetCalls() { Save_Calls() = Defaults(); }
