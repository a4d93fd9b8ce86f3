#pragma once
// The actor table: the characters' parameter tables and status records.
#include <cstdint>

#include "guest/memory.h"

// The table (a guest singleton), made on first use.
GuestAddr ActorTable_Get();
// The CharaStatus of the id, made empty when there is none.
GuestAddr CharaStatus_Get(GuestAddr table, std::int32_t id);
