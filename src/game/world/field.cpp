#include "game/world/field.h"

#include "game/flow/stub_log.h"

void Field_RemoveChara(GuestAddr, std::int32_t) { Stub_LogOnce("Field_RemoveChara: the field is not built"); }

std::int32_t Field_EnterMap(GuestAddr, std::int32_t) {
  Stub_LogOnce("Field_EnterMap: the field is not built");
  return 0;
}
