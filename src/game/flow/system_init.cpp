/*
 * Sets up the game's global records at boot and hands each frame's end to the mods and then the
 * renderer. Host_SystemInit allocates each record on the guest heap and stores its address, or 0,
 * in the image's global word; those words are what Scene_Ctor copies later. The menu resources and
 * swords data are polled before the option defaults and frame-rate words are written, so
 * everything a scene reads is in place by the time the first one is built.
 */
#include "game/flow/system_init.h"

#include <cstring>

#include "game/chara/technique.h"
#include "game/flow/options.h"
#include "game/ui/hud.h"
#include "game/ui/menu_resources.h"
#include "game/ui/window_manager.h"
#include "game/world/effects.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/frame_end.h"
#include "hal/gs/recording.h"
#include "mods/mod_loader.h"

namespace {

// Writes the block, or 0 on failure, into the global word and returns it, so the caller can skip
// initialising a missing record.
GuestAddr AllocInto(GuestAddr word, std::uint32_t size) {
  const GuestAddr block = Guest_Addr(Guest_Alloc(size));
  Guest_WriteU32(word, block);
  return block;
}

}  // namespace

void Host_PollUntilDone(std::int32_t (*poll)()) {
  // The loop body is empty; all the work happens inside poll().
  for (int i = 0; i < 10000 && poll() == 0; ++i) {
  }
}

void Host_SystemInit() {
  Guest_WriteI32(kGuestPictureWidth, hal::gs::Renderer_GameWidth());
  Guest_WriteI32(kGuestPictureHeight, hal::gs::Renderer_GameHeight());
  AllocInto(kGuestDisplayWord, 1408);

  // Each record is initialised only when the heap supplied it.
  const GuestAddr windows = Guest_Addr(Guest_Alloc(88));
  Guest_WriteU32(kGuestWindowManagerWord, windows == 0 ? 0 : WindowManager_Init(windows));

  if (const GuestAddr effects = AllocInto(kGuestEffectManagerWord, 128)) {
    std::memset(Guest_Ptr(effects), 0, 128);
    Effects_Init(effects);
  }

  AllocInto(kGuestGameStateWord, kGameStateSize);
  const GuestAddr options = AllocInto(kGuestOptionsWord, GameOptions::kSize);

  const GuestAddr hud = Guest_Addr(Guest_Alloc(84));
  Guest_WriteU32(kGuestHudManagerWord, hud == 0 ? 0 : Hud_Init(hud));

  Host_LoadTalkPack();

  Tech_Init();
  MenuResources_Get();
  Host_PollUntilDone(&MenuResources_Poll);
  Host_PollUntilDone(&SwordsData_Poll);
  if (options != 0) Options_SetDefaults(options);

  Guest_WriteU32(kGuestFillColour, 0x80000000u);
  const std::uint32_t fps = Guest_ReadU32(kGuestFrameRate);
  // Scales the rate by 32/30 with integer truncation. For example, 60 gives 64 and 50 gives 53.
  Guest_WriteU32(kGuestFrameRate32, fps * 32 / 30);
  hal::gs::Renderer_SetGameFps(static_cast<std::int32_t>(fps));
}

std::int32_t Gs_EndFrame(GuestAddr /*env*/, std::uint32_t /*ignored*/) {
  // The mods' callbacks run before the renderer closes the frame.
  Mods_RunFrameCallbacks();
  hal::gs::Renderer_EndFrame();
  return 0;
}
