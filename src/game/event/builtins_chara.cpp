// Character built-ins.
#include "game/event/event_host.h"

void BuildCharacter(const qel::Ref&) {}
