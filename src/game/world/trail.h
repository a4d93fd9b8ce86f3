#pragma once
// The sword trail: a guest effect (kind 16) that keeps a ring of the last 64
// blade positions (two points each), smooths the path between the samples
// the sword unit adds once a drawn frame with inserted curve points, fades
// every entry out over four updates and draws the whole as a strip, textured
// with one of two effect sprites or as a plain gradient.
#include <cstdint>

#include "guest/memory.h"

namespace trail {
inline constexpr std::uint32_t kSize = 2272;
inline constexpr std::int32_t kKind = 16;
inline constexpr GuestAddr kVtable = 0x2eafe0;
inline constexpr std::uint32_t kEntries = 64;
inline constexpr std::uint32_t kRing = 0x10;       // entry i: A at +32i, B at +32i + 16 (4 x f32 each)
inline constexpr std::uint32_t kHistory = 0x810;   // 4 raw samples, same layout
inline constexpr std::uint32_t kAlpha = 0x890;     // u8 per entry
inline constexpr std::uint32_t kTail = 0x8d0;      // u8: oldest held entry (never drawn)
inline constexpr std::uint32_t kHead = 0x8d1;      // u8: where the next entry goes
inline constexpr std::uint32_t kNextSample = 0x8d2;  // u8: next history slot (0..3)
inline constexpr std::uint32_t kMode = 0x8d3;      // u8: 0 gradient, 1 and 2 textured
inline constexpr std::uint32_t kHold = 0x8d4;      // u8: set, the trail is not drawn
inline constexpr std::uint8_t kNewAlpha = 128;
// Sprite names (8 bytes) of the executable image for modes 2 and 1.
inline constexpr GuestAddr kMode2SpriteName = 0x2e0820, kMode1SpriteName = 0x2e0830;
}  // namespace trail

// A new trail on the effect manager's live list (guest word 0x2ee520), or 0
// when the guest heap is exhausted or there is no manager to keep it.
GuestAddr Trail_New();
// Whether `trail` was made by Trail_New and is not destroyed yet.
bool Trail_IsLive(GuestAddr trail);
// Mode byte := mode, hold flag := 0.
void Trail_SetMode(GuestAddr trail, std::int32_t mode);
// Adds a sample: the two points (4 x f32 at `a` and `b`) placed by the 4x4
// row matrix at `matrix`.
void Trail_AddSegment(GuestAddr trail, GuestAddr matrix, GuestAddr a, GuestAddr b);
// Ends a live trail at its next update; anything else is left alone.
void Trail_End(GuestAddr trail);

// Registered class functions.
std::int32_t Trail_Start(GuestAddr trail, std::int32_t mode, std::int32_t hold);
std::int32_t Trail_Update(GuestAddr trail);
std::int32_t Trail_Draw(GuestAddr trail);
GuestAddr Trail_Dtor(GuestAddr trail, std::int32_t flag);

// Held entries, (head - tail) mod 64 and at least 1.
std::uint32_t Trail_Count(GuestAddr trail);

// Forgets the set of live trails and the vertex buffer (tests start a new
// guest heap for every case).
void Trail_ResetForTest();
