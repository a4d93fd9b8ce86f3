#include "native/step_map.h"

#include "game/flow/stub_log.h"

void Chara_RegisterStepMap() { Stub_LogOnce("Chara_RegisterStepMap: native character stepping is not built"); }
