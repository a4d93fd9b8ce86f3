#include "game/chara/technique.h"

#include "game/flow/stub_log.h"

void Tech_Init() { Stub_LogOnce("Tech_Init: sword techniques are not built"); }
