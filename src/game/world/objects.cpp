#include "game/world/objects.h"

#include "game/flow/stub_log.h"

std::int32_t ObjectKinds_GetClass(std::int32_t) {
  Stub_LogOnce("ObjectKinds_GetClass: object kinds are not built");
  return -1;
}

std::int32_t ObjectKinds_GetTakeCheck(std::int32_t, std::int32_t) {
  Stub_LogOnce("ObjectKinds_GetTakeCheck: object kinds are not built");
  return 0;
}

void Objects_ActionByKind(GuestAddr, std::int32_t, std::int32_t, std::int32_t) {
  Stub_LogOnce("Objects_ActionByKind: map objects are not built");
}

std::int32_t Objects_Has(GuestAddr, GuestAddr) {
  Stub_LogOnce("Objects_Has: map objects are not built");
  return 0;
}
