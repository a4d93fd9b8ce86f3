#pragma once
// Effects that only sound: the placed sound a map puts at a point, repeated
// with distance attenuation from the view, and the ambient sound a script
// numbers, repeated at a fixed volume.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
// Sound sets of the executable image: 11 records of 32 bytes {i32 sound,
// i32 period, 6 x i32 volumes}.
inline constexpr GuestAddr kSoundSets = 0x2d9880;
inline constexpr std::int32_t kSoundSetCount = 11;
inline constexpr std::uint32_t kSoundSetSize = 32;
inline constexpr std::int32_t kPlacedSoundVolume = 8191;
inline constexpr float kPlacedSoundNear = 4.6f, kPlacedSoundFar = 14.0f;
inline constexpr std::int32_t kPlacedSoundPitch = 4096;
}  // namespace effects

// Class functions, also registered at their guest addresses. The placed
// sound's set-up is {u32 position address, i32 period, i32 sound, i32 flag};
// the ambient sound's {i32 period, i32 sound, i32 volume, i32 number}.
std::int32_t PlacedSound_Start(GuestAddr sound, GuestAddr setup);
std::int32_t PlacedSound_Update(GuestAddr sound);
std::int32_t PlacedSound_Draw(GuestAddr sound);
std::int32_t EnvSound_Start(GuestAddr sound, GuestAddr setup);
std::int32_t EnvSound_Update(GuestAddr sound);
std::int32_t EnvSound_Draw(GuestAddr sound);

// Forgets the QMR_TRACE_SE reading (tests).
void EffectSounds_ResetForTest();
