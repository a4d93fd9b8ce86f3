#pragma once
// The map objects and their kinds.
#include <cstdint>

#include "guest/memory.h"

// The class byte (+77) of the object kind, -1 for a kind out of range.
std::int32_t ObjectKinds_GetClass(std::int32_t kind);
// The item code byte (+79) of the object kind, 0 out of range.
std::int32_t ObjectKinds_GetTakeCheck(std::int32_t ignored, std::int32_t kind);
// Calls the take/use slot of the n-th listed object of that kind (n 0 counts
// as 1) with arg.
void Objects_ActionByKind(GuestAddr manager, std::int32_t kind, std::int32_t n, std::int32_t arg);
// 1 when the object is on the manager's list of live objects, else 0.
std::int32_t Objects_Has(GuestAddr manager, GuestAddr object);
