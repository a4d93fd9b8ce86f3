#include "game/world/actor_table.h"

#include "game/flow/stub_log.h"

GuestAddr ActorTable_Get() {
  Stub_LogOnce("ActorTable_Get: the actor table is not built");
  return 0;
}

GuestAddr CharaStatus_Get(GuestAddr, std::int32_t) {
  Stub_LogOnce("CharaStatus_Get: the actor table is not built");
  return 0;
}
