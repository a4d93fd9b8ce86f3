/*
 * Writes the twelve view floats four bytes apart, then has View_Compute make the record the kept
 * view.
 */
#include "support/screen_view.h"

#include "native/view.h"

namespace qmr::test {

void LookAlongMinusZ(GuestAddr record, float distance) {
  const float words[12] = {0, 0, distance, 0, 0, 0, -1, 0, 0, 1, 0, 0};
  for (GuestAddr k = 0; k < 12; ++k) Guest_WriteF32(record + 4 * k, words[k]);
  View_Compute(record, nullptr, nullptr);
}

}  // namespace qmr::test
