#pragma once
// What the routine tests share: a routine's slots called as the game calls
// them. Free of gtest.
#include <cstdint>

#include "guest/memory.h"

namespace qmr::test {

// Virtual slot `slot` (a byte offset into the vtable) of routine r, called
// with the body b.
std::int32_t Routine_CallSlot(GuestAddr r, std::uint32_t slot, GuestAddr b);

}  // namespace qmr::test
