/*
 * Reads and moves the picture's display position, held in two words of the display context, while
 * keeping their upper bits. Display_ApplyUserOffset adds or removes the options' screen offset and
 * records in a guest flag whether it is currently applied, so repeated calls do not stack it. Each
 * entry point does nothing, or returns 0, when the display word holds 0.
 */
#include "game/flow/display.h"

#include "game/flow/options.h"
#include "guest/host_services.h"

namespace {

constexpr std::uint32_t kPositionBits = 0x7FFFFF;  // bits 0..22

GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }

// X keeps 12 bits and Y 11, so out-of-range values wrap: x 4100 becomes 4.
std::uint32_t Position(std::uint32_t x, std::uint32_t y) { return (x & 0xFFF) | ((y & 0x7FF) << 12); }

void WritePosition(GuestAddr display, std::uint32_t word_offset, std::uint32_t position) {
  const std::uint32_t word = Guest_ReadU32(display + word_offset);
  Guest_WriteU32(display + word_offset, (word & ~kPositionBits) | (position & kPositionBits));
}

void WriteBoth(GuestAddr display, std::uint32_t position) {
  WritePosition(display, kDisplayWordA, position);
  WritePosition(display, kDisplayWordB, position);
}

// Moves the position of word +56 by (dx, dy), or back by it, and writes it
// into both words; the fields wrap at 4096 and 2048.
void MoveBy(GuestAddr display, std::int32_t dx, std::int32_t dy, bool back) {
  const std::uint32_t word = Guest_ReadU32(display + kDisplayWordA);
  std::uint32_t ux = static_cast<std::uint32_t>(dx), uy = static_cast<std::uint32_t>(dy);
  // Negating in unsigned arithmetic subtracts modulo 2^32, and Position's masks then wrap the
  // result in each field: x 10 minus 20 gives 4086.
  if (back) ux = 0u - ux, uy = 0u - uy;
  WriteBoth(display, Position((word & 0xFFF) + ux, ((word >> 12) & 0x7FF) + uy));
}

}  // namespace

std::int32_t Display_GetOffsetX() {
  const GuestAddr d = Display();
  return d == 0 ? 0 : static_cast<std::int32_t>(Guest_ReadU32(d + kDisplayWordA) & 0xFFF);
}

std::int32_t Display_GetOffsetY() {
  const GuestAddr d = Display();
  return d == 0 ? 0 : static_cast<std::int32_t>((Guest_ReadU32(d + kDisplayWordA) >> 12) & 0x7FF);
}

void Display_SetOffset(std::int32_t x, std::int32_t y) {
  if (const GuestAddr d = Display())
    WriteBoth(d, Position(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
}

void Display_ApplyUserOffset(std::int32_t remove) {
  const GuestAddr d = Display();
  const GameOptions options{Guest_ReadU32(kGuestOptionsWord)};
  if (d == 0 || !options) return;
  const std::int32_t dx = options.screen_x();
  const std::int32_t dy = options.screen_y();
  const bool has_offset = dx != 0 || dy != 0;

  // On the adding path the offset is moved in only while the flag is clear; otherwise word B is
  // only resynced from word A.
  if (remove == 0) {
    if (Guest_ReadI32(kGuestUserOffsetApplied) == 0)
      MoveBy(d, dx, dy, false);
    else
      WritePosition(d, kDisplayWordB, Guest_ReadU32(d + kDisplayWordA));
    // A zero offset leaves the flag clear, so a later removal has nothing to undo.
    if (has_offset) Guest_WriteI32(kGuestUserOffsetApplied, 1);
    return;
  }
  // A non-zero offset sets the flag before the test, so it is subtracted whatever the flag held.
  // With a zero offset the flag alone decides, and a move by (0, 0) only rewrites both words from
  // word A.
  if (has_offset) Guest_WriteI32(kGuestUserOffsetApplied, 1);
  if (Guest_ReadI32(kGuestUserOffsetApplied) != 0) {
    MoveBy(d, dx, dy, true);
    Guest_WriteI32(kGuestUserOffsetApplied, 0);
  }
}
