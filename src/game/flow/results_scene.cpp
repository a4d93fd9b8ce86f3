#include "game/flow/results_scene.h"

#include "game/flow/stub_log.h"

void ResultsScene_Register() { Stub_LogOnce("ResultsScene_Register: the results scene is not built"); }
