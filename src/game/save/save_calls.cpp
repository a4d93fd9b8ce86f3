#include "game/save/save_calls.h"

#include "game/flow/stub_log.h"
#include "guest/heap.h"
#include "hal/spu2/sound.h"

namespace {

// Stand-ins until the game interface's windows are built.
void DescInit(GuestAddr) { Stub_LogOnce("WindowDesc_Init: windows are not built"); }
GuestAddr Open(GuestAddr, GuestAddr) {
  Stub_LogOnce("Window_Open: windows are not built");
  return 0;
}
GuestAddr OpenNoFocus(GuestAddr, GuestAddr) {
  Stub_LogOnce("Window_OpenNoFocus: windows are not built");
  return 0;
}
std::int32_t Close(GuestAddr, GuestAddr) {
  Stub_LogOnce("Window_Close: windows are not built");
  return -1;
}
std::int32_t Cursor(GuestAddr, GuestAddr) {
  Stub_LogOnce("Window_GetCursor: windows are not built");
  return -1;
}
void CloseAll(GuestAddr) { Stub_LogOnce("Window_CloseAll: windows are not built"); }

// Stand-ins until sprite groups and font boxes are built: a group that never
// loads, and nothing drawn.
GuestAddr GroupInit(GuestAddr group) {
  Stub_LogOnce("SpriteGroup_Init: sprite groups are not built");
  return group;
}
void GroupReset(GuestAddr) {}
std::int32_t GroupLoad(GuestAddr) {
  Stub_LogOnce("SpriteGroup_Load: sprite groups are not built");
  return 0;
}
void GroupShow(GuestAddr, std::int32_t) {}
void GroupHide(GuestAddr, std::int32_t) {}
void GroupMove(GuestAddr, GuestAddr, std::int32_t, std::int32_t) {}
GuestAddr GroupFind(GuestAddr, std::int32_t) { return 0; }
void GroupDraw(GuestAddr) { Stub_LogOnce("SpriteGroup_Draw: sprite groups are not built"); }
void GroupFree(GuestAddr group, std::int32_t flag) {
  if (flag == 1) Guest_Free(Guest_Ptr(group));
}
std::int32_t DrawBox(GuestAddr, GuestAddr) {
  Stub_LogOnce("Font_DrawBox: the game font is not built");
  return 1;
}

SaveCalls Defaults() {
  return SaveCalls{
      .window_desc_init = &DescInit,
      .window_open = &Open,
      .window_open_no_focus = &OpenNoFocus,
      .window_close = &Close,
      .window_get_cursor = &Cursor,
      .window_close_all = &CloseAll,
      .sprite_group_init = &GroupInit,
      .sprite_group_reset = &GroupReset,
      .sprite_group_load = &GroupLoad,
      .sprite_group_show = &GroupShow,
      .sprite_group_hide = &GroupHide,
      .sprite_group_move_element = &GroupMove,
      .sprite_group_find_element = &GroupFind,
      .sprite_group_draw = &GroupDraw,
      .sprite_group_free = &GroupFree,
      .font_draw_box = &DrawBox,
      .sound_play_se = &Sound_PlaySe,
  };
}

}  // namespace

SaveCalls& Save_Calls() {
  static SaveCalls calls = Defaults();
  return calls;
}

void Save_ResetCalls() { Save_Calls() = Defaults(); }
