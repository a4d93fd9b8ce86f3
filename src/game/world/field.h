#pragma once
// The field (map) controller of the gameplay scene.
#include <cstdint>

#include "guest/memory.h"

// Removes the character with that id from the field with what it holds;
// nothing when there is none.
void Field_RemoveChara(GuestAddr field, std::int32_t id);

// Enters another map of the field (objects, lights and stage reloaded, the
// game-state area set).
std::int32_t Field_EnterMap(GuestAddr field, std::int32_t map);
