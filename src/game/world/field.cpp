#include "game/world/field.h"

#include "game/flow/stub_log.h"

void Field_RemoveChara(GuestAddr, std::int32_t) { Stub_LogOnce("Field_RemoveChara: the field is not built"); }
