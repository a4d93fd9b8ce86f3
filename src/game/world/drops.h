#pragma once
// Swords dropped in the field.
#include "guest/memory.h"

// Frees every dropped sword record of the manager and its model.
void Drops_Clear(GuestAddr manager);
