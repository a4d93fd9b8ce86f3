#include "game/chara/chara.h"

#include "game/flow/stub_log.h"

void Chara_RegisterVirtuals() { Stub_LogOnce("Chara_RegisterVirtuals: characters are not built"); }
