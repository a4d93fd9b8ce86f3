#include "game/world/drops.h"

#include "game/flow/stub_log.h"

void Drops_Clear(GuestAddr) { Stub_LogOnce("Drops_Clear: dropped swords are not built"); }
