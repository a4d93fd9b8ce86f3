#pragma once
// What the heads-up display reads of the game's image, written for tests:
// the eight HUD vtables pointing at the registered methods, the gauge cell
// tables and period counts, the balloon layouts; and a small HUD sheet.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

void HudImage_WriteVtables();
// Gauge tables: every entry cell 20 + its index, offsets (16 i, 0); period
// counts 1, 2, 3, 4, 5.
void HudImage_WriteGaugeTables();
void HudImage_WriteBalloons();
void HudImage_WriteAll();

// A BPM sheet of `cells` 8 x 8 cells over one 16 x 16 texture.
std::vector<std::uint8_t> HudSheet(int cells = 60);
// A loaded sprite set of that sheet in a new handle.
GuestAddr LoadHudSheet(int cells = 60);

}  // namespace qmr::test
