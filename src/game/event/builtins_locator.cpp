// Locator, Map and Object built-ins.
#include "game/event/event_host.h"

void BuildLocator(const qel::Ref&) {}
void BuildMap(const qel::Ref&) {}
void BuildObject(const qel::Ref&) {}
