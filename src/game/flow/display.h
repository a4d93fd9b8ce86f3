#pragma once
// The display position of the picture: two words of the display context
// (+56 and +96), X in bits 0..11, Y in bits 12..22; bits 23..31 hold other
// settings and are kept. The user's screen offset (options +20, +24) is added
// to them while the options say so.
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kDisplayWordA = 56;
inline constexpr std::uint32_t kDisplayWordB = 96;
inline constexpr GuestAddr kGuestUserOffsetApplied = 0x2EE6D8;

// Of the display context at guest word 0x2ee670 (0 when there is none).
std::int32_t Display_GetOffsetX();
std::int32_t Display_GetOffsetY();
void Display_SetOffset(std::int32_t x, std::int32_t y);
// remove = 0 adds the user's offset once (a second call only copies word +56
// into word +96); non-zero takes it away again.
void Display_ApplyUserOffset(std::int32_t remove);
