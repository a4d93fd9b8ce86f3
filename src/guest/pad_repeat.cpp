#include "guest/pad_repeat.h"

#include <algorithm>

#include "guest/host_services.h"
#include "hal/pad/pad.h"

namespace {

std::uint16_t HeldOnPort0() {
  const std::uint32_t manager = Pad_GetManager();
  return static_cast<std::uint16_t>(Pad_GetHeld(manager, 0) | Pad_GetStickHeld(manager, 0));
}

void InitHalf(GuestAddr half) {
  using namespace pad_repeat;
  for (GuestAddr off = 0; off < kPadRepeatHalfSize; off += 4) Guest_WriteI32(half + off, 0);
  Guest_WriteI32(half + kFirstDelay, 8);
  Guest_WriteI32(half + kMinInterval, 8);
}

}  // namespace

std::int32_t PadRepeat_Scale(std::int32_t frames) {
  // Wrapping 32-bit product, compared signed, divided unsigned, as the game does.
  const std::uint32_t product = static_cast<std::uint32_t>(frames) * Guest_ReadU32(kGuestFrameRate);
  if (static_cast<std::int32_t>(product) < 30) return 1;
  return static_cast<std::int32_t>(product / 30u);
}

void PadRepeat_Init(GuestAddr record) {
  InitHalf(record);
  InitHalf(record + kPadRepeatHalfSize);
  Guest_WriteU32(record + kPadRepeatVtableOffset, kPadRepeatVtable);
}

void PadRepeat_SetButtons(GuestAddr record, std::int32_t first_mask, std::int32_t second_mask) {
  Guest_WriteI32(record + pad_repeat::kMask, first_mask);
  Guest_WriteI32(record + kPadRepeatHalfSize + pad_repeat::kMask, second_mask);
}

void PadRepeat_SetTiming(GuestAddr record, std::int32_t first_delay, std::int32_t min_interval,
                         std::int32_t step) {
  using namespace pad_repeat;
  const std::int32_t first = PadRepeat_Scale(first_delay);
  const std::int32_t minimum = PadRepeat_Scale(min_interval);
  const std::int32_t accel = PadRepeat_Scale(step);
  for (GuestAddr half : {record, record + kPadRepeatHalfSize}) {
    Guest_WriteI32(half + kFirstDelay, first);
    Guest_WriteI32(half + kMinInterval, minimum);
    Guest_WriteI32(half + kStep, accel);
    Guest_WriteI32(half + kInterval, first);
  }
}

bool PadRepeat_IsHeld(GuestAddr half) {
  return (HeldOnPort0() & Guest_ReadI32(half + pad_repeat::kMask)) != 0;
}

std::int32_t PadRepeat_Update(GuestAddr half) {
  using namespace pad_repeat;
  // Counters come from guest memory: step them in wrapping 32-bit arithmetic.
  auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  const std::int32_t pressed = HeldOnPort0() & Guest_ReadI32(half + kMask);
  const std::int32_t previous = Guest_ReadI32(half + kPrevious);
  const std::int32_t counter = Guest_ReadI32(half + kCounter);
  const std::int32_t interval = Guest_ReadI32(half + kInterval);
  const std::int32_t step = Guest_ReadI32(half + kStep);
  if (pressed != 0) {
    const std::int32_t c = previous == 0 ? 1 : add(counter, 1);
    if (c < interval) {
      Guest_WriteI32(half + kCounter, c);
      Guest_WriteI32(half + kFires, previous == 0 ? 1 : 0);
    } else {
      Guest_WriteI32(half + kCounter, 0);
      Guest_WriteI32(half + kInterval,
                     std::max(add(interval, -step), Guest_ReadI32(half + kMinInterval)));
      Guest_WriteI32(half + kFires, 1);
    }
    Guest_WriteI32(half + kPrevious, pressed);
  } else {
    const std::int32_t c = add(previous != 0 ? interval : counter, -1);
    Guest_WriteI32(half + kCounter, c);
    if (c <= 0) {
      const std::int32_t grown = std::min(add(interval, step), Guest_ReadI32(half + kFirstDelay));
      Guest_WriteI32(half + kInterval, grown);
      Guest_WriteI32(half + kCounter, grown);
    }
    Guest_WriteI32(half + kPrevious, 0);
    Guest_WriteI32(half + kFires, 0);
  }
  return pressed;
}
