#pragma once
// The effects that lie on or fall to the ground: the blob shadow under every
// character, the pool that spreads where one fell, the spray thrown from a
// body on hits with the puffs and drops it releases, and the dust of struck
// crates. Pools and sprays come only while the options record allows them.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
inline constexpr std::uint32_t kPuffVtable = 0x2ec4d0, kSprayDropVtable = 0x2ec640;
// Data of the executable image: the vector the shadow's side is taken
// across, corner tables and the sprite names (most behind guest words).
inline constexpr GuestAddr kShadowAcross = 0x2d2010;
inline constexpr GuestAddr kPoolCorners = 0x2d8080, kPuffCorners = 0x2d99e0, kDropCorners = 0x2da020,
                           kDropFlatCorners = 0x2da060, kDustCorners = 0x2db360;
inline constexpr GuestAddr kShadowSpriteWord = 0x2eda94, kPoolSpriteWord = 0x2edb00, kPuffSpriteWord = 0x2ee1dc,
                           kDropSpriteWord = 0x2ee1e4, kDustSpriteName = 0x2e8540;
}  // namespace effects

// Class functions, also registered at their guest addresses. The spray's
// set-up is {position, direction (16 bytes each), u32 status, i32 type}.
std::int32_t Shadow_Start(GuestAddr shadow, GuestAddr status, GuestAddr holder);
std::int32_t Shadow_Update(GuestAddr shadow);
std::int32_t Shadow_Draw(GuestAddr shadow);
std::int32_t Pool_Start(GuestAddr pool, GuestAddr position, GuestAddr normal);
std::int32_t Pool_Update(GuestAddr pool);
std::int32_t Pool_Draw(GuestAddr pool);
std::int32_t Spray_Start(GuestAddr spray, GuestAddr setup, std::int32_t shake);
void Spray_Setup(GuestAddr spray, const float position[4], const float direction[4], GuestAddr status,
                 std::int32_t type, bool shake);
std::int32_t Spray_Update(GuestAddr spray);
std::int32_t Spray_Draw(GuestAddr spray);
std::int32_t Puff_Start(GuestAddr puff, GuestAddr position, GuestAddr velocity);
std::int32_t Puff_Update(GuestAddr puff);
std::int32_t Puff_Draw(GuestAddr puff);
// The spray's drop (its guest name is Drop_*; the object class of that name
// lives with the object classes).
std::int32_t SprayDrop_Start(GuestAddr drop, GuestAddr position, GuestAddr velocity);
std::int32_t SprayDrop_Update(GuestAddr drop);
std::int32_t SprayDrop_Draw(GuestAddr drop);
std::int32_t Dust_Start(GuestAddr dust, GuestAddr position, GuestAddr size);
std::int32_t Dust_Update(GuestAddr dust);
std::int32_t Dust_Draw(GuestAddr dust);
