// UI built-ins.
#include "game/event/event_host.h"

void BuildUI(const qel::Ref&) {}
