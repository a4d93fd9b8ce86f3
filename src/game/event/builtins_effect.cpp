// Effect built-ins.
#include "game/event/event_host.h"

void BuildEffect(const qel::Ref&) {}
