#include "game/world/effects.h"

#include "game/flow/stub_log.h"

GuestAddr Effects_Init(GuestAddr manager) {
  Stub_LogOnce("Effects_Init: world effects are not built");
  return manager == 0 ? 0 : manager + 64;
}
