#pragma once
// The field's list of characters (Field +232): each operation finds a
// character by its id in list order and does nothing (or answers 0) when
// there is none.
#include <cstdint>

#include "guest/memory.h"

// Guest address of the CharaStatus of the character with that id, 0 when
// there is none.
GuestAddr CharaList_GetStatus(GuestAddr list, std::int32_t id);
