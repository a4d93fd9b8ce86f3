#pragma once
// The field's list of characters (Field +232): each operation finds a
// character by its id in list order and does nothing (or answers 0) when
// there is none.
#include <cstdint>

#include "guest/memory.h"

// Guest address of the CharaStatus of the character with that id, 0 when
// there is none.
GuestAddr CharaList_GetStatus(GuestAddr list, std::int32_t id);

// Sets the running word of the character's routine holder to 1.
void CharaList_ResumeRoutine(GuestAddr list, std::int32_t id);
// Sets the character's active word (an inactive one is neither updated nor
// drawn).
void CharaList_SetActive(GuestAddr list, std::int32_t id, std::int32_t value);

// Sets the held-object word of the character with that id; 0 releases.
void CharaList_SetHeldObject(GuestAddr list, GuestAddr object, std::int32_t id);
