#include "native/chara_step.h"

#include "game/flow/stub_log.h"

void Chara_RequestWherePrint() { Stub_LogOnce("character position line (F4) is not available yet"); }

void Chara_PlaceAtMapStart() { Stub_LogOnce("Chara_PlaceAtMapStart: the native characters are not built"); }
