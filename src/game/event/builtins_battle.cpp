// Battle built-ins.
#include "game/event/event_host.h"

void BuildBattle(const qel::Ref&) {}
