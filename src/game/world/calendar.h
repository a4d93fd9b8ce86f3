#pragma once
// The game's calendar record.
#include "guest/memory.h"

// The calendar record (24 guest bytes, made on first use; 0 when the heap
// cannot supply it); its +20 i32 counts pending periods.
GuestAddr Calendar_Get();
