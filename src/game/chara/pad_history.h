#pragma once
// The last 32 frames of a pad (buttons held and pressed, the left stick's
// bytes and the stick as a world-space vector), kept for the player's pad
// routine, and the gestures read out of them: a button pressed within the
// last frames, the stick against the character's facing, a tap of the stick
// and the command codes that name techniques.
#include <cstdint>

#include "guest/memory.h"

namespace pad_history {

inline constexpr std::uint32_t kSize = 1040;
inline constexpr std::uint32_t kNext = 0;     // i32 index of the next sample, 0..31
inline constexpr std::uint32_t kCount = 4;    // i32 samples recorded, 0..32
inline constexpr std::uint32_t kPort = 8;     // i32 pad number
inline constexpr std::uint32_t kPad = 12;     // u32 pad handle
inline constexpr std::uint32_t kSamples = 16;
inline constexpr std::uint32_t kSampleSize = 32;
inline constexpr std::int32_t kRing = 32;

// A sample.
inline constexpr std::uint32_t kHeld = 0;      // u32
inline constexpr std::uint32_t kPressed = 4;   // u32
inline constexpr std::uint32_t kAnalogX = 8;   // u8
inline constexpr std::uint32_t kAnalogY = 9;   // u8
inline constexpr std::uint32_t kStick = 16;    // 4 x f32

// The pad's own bits the gestures read.
inline constexpr std::uint32_t kModifier = 0x8;
inline constexpr std::uint32_t kFirst = 0x10;
inline constexpr std::uint32_t kSecond = 0x80;

}  // namespace pad_history

void PadHistory_Init(GuestAddr history, std::uint32_t pad, std::int32_t port);
void PadHistory_Dtor(GuestAddr history, std::int32_t flag);
// Records this frame's buttons and left stick of the pad, and `stick` (four floats).
void PadHistory_Push(GuestAddr history, const float* stick);
void PadHistory_Clear(GuestAddr history);

// The guest address of the k-th newest sample (k = 1 is the newest).
GuestAddr PadHistory_Sample(GuestAddr history, std::int32_t k);

// 1 when one of the `n` samples before the next index has a pressed bit of `mask`.
std::int32_t PadHistory_PressedWithin(GuestAddr history, std::uint32_t mask, std::int32_t n);
// 0 forward, 1 back, 2 and 3 the two sides (3 also for a zero stick);
// `stick` and `facing` are three floats or more.
std::int32_t PadHistory_StickDirection(GuestAddr history, const float* stick, const float* facing);
// The direction of a centred, pushed, centred tap of the stick, or -1.
std::int32_t PadHistory_StickTap(GuestAddr history, const float* facing);
// The command code of this frame's press, or -1.
std::int32_t PadHistory_Command(GuestAddr history, const float* facing, std::int32_t hold_mode);
// The code of a press followed through the frames before it, 0, or -1.
std::int32_t PadHistory_Combo(GuestAddr history, const float* facing);
