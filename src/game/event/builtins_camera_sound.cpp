// Camera and Sound built-ins.
#include "game/event/event_host.h"

void BuildCamera(const qel::Ref&) {}
void BuildSound(const qel::Ref&) {}
