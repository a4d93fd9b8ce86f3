#include "game/ui/window_manager.h"

#include "game/flow/stub_log.h"

GuestAddr WindowManager_Init(GuestAddr block) {
  Stub_LogOnce("WindowManager_Init: the game's windows are not built");
  return block;
}
