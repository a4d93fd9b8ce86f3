#include "native/map_info.h"

#include "game/flow/stub_log.h"

// The world view does not keep its camera for the tools yet: no map is ever
// reported, so the tools that need one refuse.
bool World_GetMapInfo(ToolsMapInfo*) {
  Stub_LogOnce("World_GetMapInfo: the world view does not report the map yet");
  return false;
}
