#include "game/world/effects.h"

#include "game/flow/stub_log.h"

GuestAddr Effects_Init(GuestAddr manager) {
  Stub_LogOnce("Effects_Init: world effects are not built");
  return manager == 0 ? 0 : manager + 64;
}

GuestAddr Effects_AddWorldEffect(GuestAddr, std::uint32_t, std::uint32_t, std::uint32_t) {
  Stub_LogOnce("Effects_AddWorldEffect: world effects are not built");
  return 0;
}

void Effects_Clear(GuestAddr) { Stub_LogOnce("Effects_Clear: world effects are not built"); }

void Effects_Draw(GuestAddr) { Stub_LogOnce("Effects_Draw: world effects are not built"); }
