#include "game/ui/ui_calls.h"

#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"

namespace {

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
  };
}

}  // namespace

UiCalls& Ui_Calls() {
  static UiCalls calls = Defaults();
  return calls;
}

void Ui_ResetCalls() { Ui_Calls() = Defaults(); }
