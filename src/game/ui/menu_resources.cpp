#include "game/ui/menu_resources.h"

#include "game/flow/stub_log.h"

// Until the menus are built there is nothing to load: the polls answer
// "loaded" at once so that start-up does not wait for nothing.

GuestAddr MenuResources_Get() {
  Stub_LogOnce("MenuResources_Get: the menus are not built");
  return 0;
}

std::int32_t MenuResources_Poll() {
  Stub_LogOnce("MenuResources_Poll: the menus are not built");
  return 1;
}

std::int32_t SwordsData_Poll() {
  Stub_LogOnce("SwordsData_Poll: the swords data is not built");
  return 1;
}
