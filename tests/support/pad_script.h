#pragma once
// Scripted presses on pad port 0 for screens that read its guest record.
#include <cstdint>

#include "guest/memory.h"
#include "hal/pad/pad.h"

namespace qmr::test {

// Port 0 with `buttons` newly pressed and held (0: nothing).
inline void SetPad0(std::uint16_t buttons) {
  const GuestAddr record = Pad_RecordAddr(0);
  Guest_WriteU16(record + pad_record::kHeld, buttons);
  Guest_WriteU16(record + pad_record::kPressed, buttons);
}

// One frame of `update` with `buttons` pressed and held, then one with them
// released, so that the next press counts as new for the repeats; the first
// frame's result.
template <typename Update>
auto PressAndRelease(std::uint16_t buttons, Update update) {
  SetPad0(buttons);
  const auto result = update();
  SetPad0(0);
  update();
  return result;
}

}  // namespace qmr::test
