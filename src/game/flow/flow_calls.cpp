#include "game/flow/flow_calls.h"

#include "game/flow/stub_log.h"
#include "game/save/memory_card.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"

namespace {

// Stand-ins for parts that are not in the program yet.

std::int32_t ScreenPosition(std::int32_t offset, std::int32_t anchor, std::int32_t size) {
  return (anchor * (size >> 1) + 2048) * 16 + offset;
}
std::int32_t ScreenX(std::int32_t x, std::int32_t anchor) {
  Stub_LogOnce("Gs_ScreenX: the graphics device is not built (no wide-screen margin)");
  return ScreenPosition(x, anchor, hal::gs::Renderer_GameWidth());
}
std::int32_t ScreenY(std::int32_t y, std::int32_t anchor) {
  return ScreenPosition(y, anchor, hal::gs::Renderer_GameHeight());
}

void UpdateStreams() { Stub_LogOnce("Sound_UpdateStreams: the sound front end is not built"); }
void StopStreams(std::int32_t) { Stub_LogOnce("Sound_StopStreams: the sound front end is not built"); }
void PlaySe(std::int32_t, GuestAddr, std::int32_t) { Stub_LogOnce("Sound_PlaySe: the sound front end is not built"); }
void ApplyOptions() { Stub_LogOnce("Sound_ApplyOptions: the sound front end is not built"); }
void HudClearIfAny(GuestAddr) { Stub_LogOnce("Hud_ClearIfAny: the sound front end is not built"); }

std::int32_t EffectState(GuestAddr, std::int32_t) {
  Stub_LogOnce("RenderEffect_GetState: screen effects are not built");
  return 0;
}
void StopEndRoll(GuestAddr) { Stub_LogOnce("RenderEffect_StopEndRoll: screen effects are not built"); }
void DrawOverlay() { Stub_LogOnce("RenderEffect_DrawOverlay: screen effects are not built"); }
void ResetEffects(GuestAddr) { Stub_LogOnce("RenderEffect_Reset: screen effects are not built"); }

void WindowsUpdate(GuestAddr) { Stub_LogOnce("WindowManager_Update: windows are not built"); }
void WindowsDraw(GuestAddr, GuestAddr, GuestAddr) { Stub_LogOnce("Window_DrawAll: windows are not built"); }
void WindowsClose(GuestAddr) { Stub_LogOnce("Window_CloseAll: windows are not built"); }

GuestAddr FontInit(GuestAddr block, GuestAddr) {
  Stub_LogOnce("Font_Init: the game font is not built");
  return block;
}
void FontPages(GuestAddr, GuestAddr) { Stub_LogOnce("Font_LoadPages: the game font is not built"); }
void FontGlyphs(GuestAddr, GuestAddr) { Stub_LogOnce("Font_LoadGlyphs: the game font is not built"); }

bool GameHeld() { return false; }  // no tools, nothing ever holds the game

bool MovieEnabled(const char*) {
  Stub_LogOnce("Movie_IsEnabled: movies are not built (boot screens and movies are left out)");
  return false;
}
std::uint16_t MoviePlay(const char*) {
  Stub_LogOnce("Movie_Play: movies are not built");
  return 0;
}

GuestAddr SpriteInit(GuestAddr handle) {
  Stub_LogOnce("SpriteSet_Init: sprite sets are not built");
  return handle;
}
bool SpriteLoad(GuestAddr, std::uint32_t) { return false; }
bool SpriteFalse(GuestAddr) { return false; }
GuestAddr SpriteGet(GuestAddr, std::int32_t) { return 0; }
void SpriteDraw(GuestAddr, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
void SpriteFree(GuestAddr handle, std::int16_t flag) {
  if (handle != 0 && flag > 0) Guest_Free(Guest_Ptr(handle));
}

FlowCalls Defaults() {
  return FlowCalls{
      &Pad_ReadAll,   &Pad_Reset,      &Pad_GetHeld,     &Pad_GetPressed,
      &Gs_BeginFrame, &Gs_ClearScreen, &Gs_FillScreen,   &Gs_EndFrame,
      &ScreenX,       &ScreenY,        &UpdateStreams,   &StopStreams,
      &PlaySe,        &ApplyOptions,   &HudClearIfAny,   &EffectState,
      &StopEndRoll,   &DrawOverlay,    &ResetEffects,    &WindowsUpdate,
      &WindowsDraw,   &WindowsClose,   &FontInit,        &FontPages,
      &FontGlyphs,    &GameHeld,       &MovieEnabled,    &MoviePlay,
      &SpriteInit,    &SpriteLoad,     &SpriteFalse,     &SpriteFalse,
      &SpriteGet,     &SpriteDraw,     &SpriteFree,      &Mode0_Init,
      &Mode0_Reset,   &Mode0_Update,   &McScreen_DrawMessage,
  };
}

}  // namespace

FlowCalls& Flow_Calls() {
  static FlowCalls calls = Defaults();
  return calls;
}

void Flow_ResetCalls() { Flow_Calls() = Defaults(); }
