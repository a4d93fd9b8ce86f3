/*
 * Drives the game's menu auto-repeat records in guest memory. PadRepeat_Init zeroes both halves,
 * sets their default delays and writes the vtable word. PadRepeat_SetButtons and
 * PadRepeat_SetTiming then fill in the masks and the frame counts, scaled to the game's rate.
 * PadRepeat_Update runs once per frame per half: it advances that half's counter and interval and
 * sets its fires word from what is held on pad port 0.
 */
#include "guest/pad_repeat.h"

#include <algorithm>

#include "guest/host_services.h"
#include "hal/pad/pad.h"

namespace {

// Buttons and stick directions are merged into one mask, so a half's mask can watch either kind.
std::uint16_t HeldOnPort0() {
  const std::uint32_t manager = Pad_GetManager();
  return static_cast<std::uint16_t>(Pad_GetHeld(manager, 0) | Pad_GetStickHeld(manager, 0));
}

// Clears all eight words 4 bytes at a time, then sets first delay and minimum interval to 8; every
// other field stays 0.
void InitHalf(PadRepeatHalf half) {
  for (GuestAddr off = 0; off < PadRepeatHalf::kSize; off += 4) Guest_WriteI32(half.addr() + off, 0);
  half.first_delay() = 8;
  half.min_interval() = 8;
}

}  // namespace

// Example: 8 frames with a frame-rate word of 60 gives 480, and 480 / 30 = 16. A product below 30,
// such as 0 frames, gives 1.
std::int32_t PadRepeat_Scale(std::int32_t frames) {
  // Wrapping 32-bit product, compared signed, divided unsigned, as the game does.
  const std::uint32_t product = static_cast<std::uint32_t>(frames) * Guest_ReadU32(kGuestFrameRate);
  if (static_cast<std::int32_t>(product) < 30) return 1;
  return static_cast<std::int32_t>(product / 30u);
}

void PadRepeat_Init(GuestAddr record) {
  InitHalf(PadRepeat{record}.first());
  InitHalf(PadRepeat{record}.second());
  Guest_WriteU32(record + kPadRepeatVtableOffset, kPadRepeatVtable);
}

void PadRepeat_SetButtons(GuestAddr record, std::int32_t first_mask, std::int32_t second_mask) {
  PadRepeat{record}.first().mask() = first_mask;
  PadRepeat{record}.second().mask() = second_mask;
}

void PadRepeat_SetTiming(GuestAddr record, std::int32_t first_delay, std::int32_t min_interval,
                         std::int32_t step) {
  const std::int32_t first = PadRepeat_Scale(first_delay);
  const std::int32_t minimum = PadRepeat_Scale(min_interval);
  const std::int32_t accel = PadRepeat_Scale(step);
  // Both halves get identical timings. The interval starts at the first delay, so the first repeat
  // waits that whole delay.
  for (const PadRepeatHalf half : {PadRepeat{record}.first(), PadRepeat{record}.second()}) {
    half.first_delay() = first;
    half.min_interval() = minimum;
    half.step() = accel;
    half.interval() = first;
  }
}

bool PadRepeat_IsHeld(GuestAddr half) {
  return (HeldOnPort0() & PadRepeatHalf{half}.mask()) != 0;
}

// Example while held, with interval 16, step 2 and minimum 8: the press fires at once with counter
// 1. The counter then counts 2..15 without firing, and at 16 it fires, resets to 0 and the
// interval drops to 14. Later repeats come after 14, 12, 10, 8, 8… frames.
std::int32_t PadRepeat_Update(GuestAddr at) {
  const PadRepeatHalf half{at};
  // Counters come from guest memory: step them in wrapping 32-bit arithmetic.
  auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  const std::int32_t pressed = HeldOnPort0() & half.mask();
  const std::int32_t previous = half.previous();
  const std::int32_t counter = half.counter();
  const std::int32_t interval = half.interval();
  const std::int32_t step = half.step();
  if (pressed != 0) {
    // A fresh press restarts the count at 1 whatever the old counter held.
    const std::int32_t c = previous == 0 ? 1 : add(counter, 1);
    if (c < interval) {
      half.counter() = c;
      half.fires() = previous == 0 ? 1 : 0;
    } else {
      half.counter() = 0;
      half.interval() = std::max(add(interval, -step), half.min_interval().get());
      half.fires() = 1;
    }
    half.previous() = pressed;
  } else {
    // The first released frame counts down from the interval, later ones from the counter. Each
    // time the count reaches 0 the interval grows by one step, capped at the first delay. Example:
    // interval 8, step 2, delay 16: 7 frames later it becomes 10, then 12 after 10 more, and so on
    // up to 16.
    const std::int32_t c = add(previous != 0 ? interval : counter, -1);
    half.counter() = c;
    if (c <= 0) {
      const std::int32_t grown = std::min(add(interval, step), half.first_delay().get());
      half.interval() = grown;
      half.counter() = grown;
    }
    half.previous() = 0;
    half.fires() = 0;
  }
  // Returns the masked held bits, not the fires word.
  return pressed;
}
