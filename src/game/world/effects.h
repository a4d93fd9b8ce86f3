#pragma once
// The guest effect manager (128 bytes, guest word 0x2EE684).
#include "guest/memory.h"

// Constructs the manager in a cleared block; returns its file record (+64).
GuestAddr Effects_Init(GuestAddr manager);
