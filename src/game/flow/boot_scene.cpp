/*
 * The boot scene's scene callbacks. The constructor builds a base scene, installs the boot vtable
 * and sets field +48 to -1. Start resets the view scale, removes the user's display offset,
 * restores default options and reapplies sound settings. Update, Draw and GetNextScene do nothing.
 */
#include "game/flow/boot_scene.h"

#include "game/flow/display.h"
#include "game/flow/options.h"
#include "game/flow/scene.h"
#include "game/world/camera.h"
#include "hal/spu2/sound.h"

GuestAddr BootScene_Ctor(GuestAddr s) {
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, kBootSceneVtable);
  Guest_WriteI32(s + 48, -1);
  return s;
}

GuestAddr BootScene_Destroy(GuestAddr s, std::int32_t flag) { return Scene_Dtor(s, flag); }

std::int32_t BootScene_Start(GuestAddr s) {
  Guest_WriteF32(camera::kViewScaleWord, 1.0f);
  Display_ApplyUserOffset(1);
  Options_SetDefaults(Guest_ReadU32(s + scene::kOptions));
  Sound_ApplyOptions();
  return 0;
}

std::int32_t BootScene_Update(GuestAddr) { return 0; }
std::int32_t BootScene_Draw(GuestAddr) { return 0; }
GuestAddr BootScene_GetNextScene(GuestAddr) { return 0; }

std::int32_t BootScene_GetNextSceneId(GuestAddr) {
  // The attract word is cleared as it is read, so only the first boot after it is set yields 29;
  // later ones yield 22.
  if (Guest_ReadI32(kGuestAttractOnceWord) != 0) {
    Guest_WriteI32(kGuestAttractOnceWord, 0);
    return 29;
  }
  return 22;
}
