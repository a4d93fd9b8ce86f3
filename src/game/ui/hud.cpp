#include "game/ui/hud.h"

#include "game/flow/stub_log.h"

GuestAddr Hud_Init(GuestAddr block) {
  Stub_LogOnce("Hud_Init: the heads-up display is not built");
  return block;
}

void Hud_Clear(GuestAddr /*hud*/) { Stub_LogOnce("Hud_Clear: the heads-up display is not built"); }
