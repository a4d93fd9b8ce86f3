#pragma once
// The view the game's 2D code projects through, for tests. Free of gtest.
#include "guest/memory.h"

namespace qmr::test {

// Writes a camera record at `record` (48 guest bytes): the eye at
// (0, 0, distance) looking along -z with +y up, and makes it the kept view.
// At 12.8 a unit across is 40 pixels at the screen's centre, +x to the
// right. View_ResetForTest forgets it.
void LookAlongMinusZ(GuestAddr record, float distance = 12.8f);

}  // namespace qmr::test
