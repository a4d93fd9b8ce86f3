#pragma once
// The short, bright effects of combat: sparks bouncing on the ground, the
// impact that throws them, the ring of a strong blow, streaks and flashes of
// a big hit, the glare that brightens the picture around a point and the
// spinning glint of a learnt technique. Each is a guest effect driven through
// its vtable; most add a short-lived point light.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
inline constexpr std::uint32_t kSparkVtable = 0x2ec6f0;
// Data of the executable image: the ring's ten points, the flash's four
// corners, the glare's eight points, and the sprite names the spark, ring and
// flash draw (the spark's and flash's behind guest words).
inline constexpr GuestAddr kRingPoints = 0x2db980, kFlashCorners = 0x2daf40, kGlarePoints = 0x2da0a0;
inline constexpr GuestAddr kRingSpriteName = 0x2e8c60, kSparkSpriteWord = 0x2ee1e8, kFlashSpriteWord = 0x2ee378;
inline constexpr std::uint64_t kStreakPrim = 0x49;  // a line, alpha blended
inline constexpr std::uint32_t kFarDepth = 0xfff000;
}  // namespace effects

// Class functions (also registered at their guest addresses). The set-up of
// sparks and impacts is {position, direction (16 bytes each), i32 type};
// positions are 16-byte vectors.
std::int32_t Spark_Start(GuestAddr spark, GuestAddr setup);
std::int32_t Spark_Update(GuestAddr spark);
std::int32_t Spark_Draw(GuestAddr spark);
std::int32_t Impact_Start(GuestAddr impact, GuestAddr setup);
std::int32_t Impact_Update(GuestAddr impact);
std::int32_t Impact_Draw(GuestAddr impact);
std::int32_t Ring_Start(GuestAddr ring, GuestAddr position, std::int32_t size);
std::int32_t Ring_Update(GuestAddr ring);
std::int32_t Ring_Draw(GuestAddr ring);
std::int32_t Streak_Start(GuestAddr streak, GuestAddr position, std::uint32_t colour);
std::int32_t Streak_Update(GuestAddr streak);
std::int32_t Streak_Draw(GuestAddr streak);
std::int32_t Flash_Start(GuestAddr flash, GuestAddr position, std::uint32_t colour);
std::int32_t Flash_Update(GuestAddr flash);
std::int32_t Flash_Draw(GuestAddr flash);
std::int32_t Glare_Start(GuestAddr glare, GuestAddr position);
std::int32_t Glare_Update(GuestAddr glare);
std::int32_t Glare_Draw(GuestAddr glare);
std::int32_t Glint_Start(GuestAddr glint, GuestAddr status);
std::int32_t Glint_Update(GuestAddr glint);
std::int32_t Glint_Draw(GuestAddr glint);
