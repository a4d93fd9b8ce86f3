#pragma once
// Resources shared by the menus, loaded while the game library starts, and
// the swords data the menus show.
#include <cstdint>

#include "guest/memory.h"

// The shared menu-resources record, made on first use.
GuestAddr MenuResources_Get();
// Advances the loading; 1 once loaded.
std::int32_t MenuResources_Poll();
// Advances the loading of the swords data; 1 once loaded.
std::int32_t SwordsData_Poll();
