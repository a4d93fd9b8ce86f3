#include "game/ui/ui_calls.h"

#include "game/flow/stub_log.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"

namespace {

NearbyObjects FindNearby(GuestAddr, GuestAddr, GuestAddr) {
  Stub_LogOnce("Objects_FindNearby: the world's objects are not built");
  return {};
}
GuestAddr DisplayName(std::int32_t) {
  Stub_LogOnce("ObjectKinds_GetDisplayName: object kinds are not built");
  return 0;
}
std::uint8_t TakeCheck(std::int32_t) {
  Stub_LogOnce("ObjectKinds_GetHudTakeCheck: object kinds are not built");
  return 0;
}
bool Project(GuestAddr, GuestAddr, GuestAddr) {
  Stub_LogOnce("View_ProjectToScreen: the world's view is not built");
  return false;
}
std::int32_t EffectState(GuestAddr, std::int32_t) {
  Stub_LogOnce("RenderEffect_GetState: screen effects are not built");
  return 0;
}

UiCalls Defaults() {
  return UiCalls{
      .gs_begin_frame = &Gs_BeginFrame,
      .gs_upload_textures = &hal::gs::Gs_UploadTextures,
      .gs_end_draw = &GsStub_EndDraw,
      .gs_before_end_frame = &GsStub_BeforeEndFrame,
      .gs_begin_packet = &hal::gs::Gs_BeginPacket,
      .gs_end_packet = &hal::gs::Gs_EndPacket,
      .gs_set_blend = &hal::gs::Gs_SetBlend,
      .gs_draw_prim_list = &hal::gs::Gs_DrawPrimList,
      .gs_draw_sprite_packet = &hal::gs::Gs_DrawSpritePacket,
      .gs_draw_textured_prim = &hal::gs::GsDevice_DrawTexturedPrim,
      .gs_screen_x_default = &hal::gs::Gs_ScreenXDefault,
      .gs_screen_y_default = &hal::gs::Gs_ScreenYDefault,
      .sound_play_se = &Sound_PlaySe,
      .gs_fill_screen = &Gs_FillScreen,
      .sprite_set_draw = &hal::gs::SpriteSet_Draw,
      .sprite_set_draw_ex = &hal::gs::SpriteSet_DrawEx,
      .objects_find_nearby = &FindNearby,
      .object_kinds_get_display_name = &DisplayName,
      .object_kinds_get_hud_take_check = &TakeCheck,
      .view_project_to_screen = &Project,
      .render_effect_get_state = &EffectState,
  };
}

}  // namespace

UiCalls& Ui_Calls() {
  static UiCalls calls = Defaults();
  return calls;
}

void Ui_ResetCalls() { Ui_Calls() = Defaults(); }
