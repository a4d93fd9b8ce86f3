#include "game/flow/main_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "files/message_table.h"
#include "game/flow/boot.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene.h"
#include "game/flow/system_init.h"
#include "game/ui/font.h"
#include "game/ui/window_manager.h"
#include "guest/image_constants.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "tools/tools_state.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "guest/host_services.h"

namespace {

bool g_started = false;  // the current scene's Start has run

GuestAddr Record(std::uint32_t field) { return kGuestSceneRecord + field; }
GuestAddr Current() { return Guest_ReadU32(Record(scene_record::kCurrent)); }
GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
GuestAddr Windows() { return Guest_ReadU32(kGuestWindowManagerWord); }

// A scene id outside the factory, a negative id without a next object or an
// exhausted heap leave no scene to run: the boot scene takes over, and
// without it there is nothing the game can do.
void EnsureScene() {
  if (Current() != 0) return;
  std::printf("[scene] no scene to run after the switch; back to the boot scene\n");
  std::fflush(stdout);
  const GuestAddr boot = Scene_CreateById(0);
  if (boot == 0) {
    std::printf("[scene] the boot scene cannot be built\n");
    std::fflush(stdout);
    std::exit(1);
  }
  Guest_WriteU32(Record(scene_record::kCurrent), boot);
}

// Step 1: false when the scene ends at once.
bool StartScene() {
  EnsureScene();
  if (Guest_ReadU32(Record(scene_record::kPreStarted)) != 0) {
    Guest_WriteU32(Record(scene_record::kPreStarted), 0);
    return true;
  }
  // The game library's per-scene set-up calls that follow have no effect here.
  return Scene_Call(Current(), scene::kSlotStart) == 0;
}

// Step 2, one frame: false when Update ended the scene.
bool Frame() {
  const GuestAddr display = Display();
  const GuestAddr current = Current();
  Pad_ReadAll();
  Gs_BeginFrame(display);
  Guest_WriteU32(kGuestFrameTimer, 0);
  Sound_UpdateStreams();
  WindowManager_Update(Windows());

  if (Guest_ReadI32(current + scene::kPreStart) != 0 && Guest_ReadU32(Record(scene_record::kPreStarted)) == 0) {
    const GuestAddr next = Scene_CallNextScene(current);
    Guest_WriteU32(Record(scene_record::kPreStarted), next);
    if (next != 0) Scene_Call(next, scene::kSlotStart);
  }
  if (!Tools_IsGameHeld() && Scene_Call(current, scene::kSlotUpdate) == 0) return false;

  Gs_FillScreen(display, Guest_ReadU32(kGuestFillColour));
  Scene_Call(current, scene::kSlotDraw);
  Window_DrawAll(Windows(), display);
  RenderEffect_DrawOverlay();
  if (Guest_ReadU32(kGuestLoadingFlag) != 0) Loading_Draw();
  const std::uint32_t timer = Guest_ReadU32(kGuestFrameTimer);
  Guest_WriteU32(Record(scene_record::kTimerAfterDraw), timer);
  Guest_WriteU32(Record(scene_record::kTimerAfterFlush), timer);
  Gs_EndFrame(display, 0);
  Guest_WriteU32(kGuestFrameCounter, Guest_ReadU32(kGuestFrameCounter) + 1);
  return true;
}

// Step 4: nothing of the finished scene's frame state reaches the next one.
void SwitchScene() {
  Pad_ReadAll();
  Pad_Reset();
  RenderEffect_Reset(Guest_ReadU32(kGuestEffectManagerWord));
  Window_CloseAll(Windows());
  if (const GuestAddr display = Display()) Mat4_Copy(display + kDisplayMatrixOffset, kGuestIdentityMatrix);
  Guest_WriteU32(kGuestFillColour, 0x80000000u);
  const GuestAddr current = Current();
  Scene_Switch(Guest_ReadI32(current + scene::kPreStart) != 0 ? Guest_ReadU32(Record(scene_record::kPreStarted))
                                                               : Scene_CallNextScene(current));
  g_started = false;
}

GuestKeptBlock g_loading_buffer(256);  // made once: the loop allocates nothing per frame

GuestAddr LoadingBuffer() { return g_loading_buffer.Get(); }

}  // namespace

std::int32_t Flow_Fps() { return std::max(1, Guest_ReadI32(kGuestFrameRate)); }

void Game_RunFrames(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (!g_started) {
      if (!StartScene()) {
        SwitchScene();
        continue;
      }
      g_started = true;
    }
    if (!Frame()) {
      Game_ShowBlankFrames();
      SwitchScene();
    }
  }
}

void Game_MainLoop() {
  Game_Boot(kGuestSceneRecord);
  for (;;) Game_RunFrames(1);
}

void Scene_Switch(GuestAddr next) {
  Pad_ReadAll();
  Pad_Reset();
  const GuestAddr current = Current();
  GuestAddr chosen = next;
  if (current != 0) {
    const std::int32_t id = Scene_Call(current, scene::kSlotNextId);
    Scene_Delete(current);  // its memory is back on the heap before the next scene is built
    if (next == 0 && id >= 0) chosen = Scene_CreateById(static_cast<std::uint32_t>(id));
  }
  Guest_WriteU32(Record(scene_record::kCurrent), chosen);
}

void Game_ShowBlankFrames() {
  const GuestAddr display = Display();
  for (int i = 0; i < 2; ++i) {
    Gs_BeginFrame(display);
    Gs_ClearScreen(display);
    Gs_EndFrame(display, 0);
  }
}

void MainLoop_ResetForTest() {
  g_started = false;
  g_loading_buffer = GuestKeptBlock(256);
}

void Loading_Draw() {
  const std::int32_t fps = Flow_Fps();
  const std::int32_t calls_before = Guest_ReadI32(kGuestLoadingCalls);
  Guest_WriteI32(kGuestLoadingCalls, calls_before + 1);
  if (calls_before < fps) return;

  const GuestAddr message = MessageTable_Find(MessageTable_Get(), kLoadingMessage);
  const GuestAddr text = message != 0 ? LoadingBuffer() : 0;
  if (text != 0) {
    // 128 UTF-16 units: the message is cut so that the dots and the
    // terminator always fit.
    constexpr std::int32_t kUnits = 128, kMaxDots = 6;
    const std::int32_t dots = std::clamp(Guest_ReadI32(kGuestLoadingDots), 0, kMaxDots);
    std::int32_t n = 0;
    for (; n < kUnits - 1 - kMaxDots; ++n) {
      const std::uint16_t unit = Guest_ReadU16(message + 2 * static_cast<GuestAddr>(n));
      if (unit == 0) break;
      Guest_WriteU16(text + 2 * static_cast<GuestAddr>(n), unit);
    }
    for (std::int32_t d = 0; d < dots; ++d, ++n) Guest_WriteU16(text + 2 * static_cast<GuestAddr>(n), '.');
    Guest_WriteU16(text + 2 * static_cast<GuestAddr>(n), 0);
    const GuestAddr font = Guest_ReadU32(kGuestFontWord);
    Font_SetColor(font, 0xFF808080u);
    Font_DrawText(font, text, hal::gs::Gs_ScreenX(576, -1), hal::gs::Gs_ScreenY(-768, 1), 0xFFFFF0, 1.0f, 0.0f);
  }

  const std::int32_t timer = Guest_ReadI32(kGuestLoadingTimer);
  if (timer < fps / 3) {
    Guest_WriteI32(kGuestLoadingTimer, timer + 1);
  } else {
    Guest_WriteI32(kGuestLoadingTimer, 0);
    const std::int32_t dots = Guest_ReadI32(kGuestLoadingDots);
    Guest_WriteI32(kGuestLoadingDots, dots >= 6 ? 0 : dots + 1);
  }
}
