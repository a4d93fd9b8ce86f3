#pragma once
// The memory-card screens as the scenes and the boot see them: the card
// check at boot (mode 0), the load screen (mode 1) and the in-game save
// screen. The screens themselves are built with the saves; until then each
// one is an empty object that says once that it is missing and is over at
// once (no card checked, no game loaded, back to play).
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kMode0Size = 86248;
inline constexpr std::uint32_t kMode1Size = 86360;
inline constexpr std::uint32_t kSaveScreenSize = 86264;
inline constexpr std::uint32_t kMode1LoadedByte = 86353;  // u8: 1 when a game was loaded
inline constexpr std::uint32_t kSaveScreenResult = 86248; // i32: 0 back to play, 1 to the title

// Registers the card screens' guest destructors.
void McScreen_RegisterAll();
// Draws the screen's current message.
void McScreen_DrawMessage(GuestAddr screen);

// The screens are deleted through their guest vtable (pointer at +0, slot +8,
// flag 1 frees).
GuestAddr Mode0_Init(GuestAddr block);
void Mode0_Reset(GuestAddr screen);
std::int32_t Mode0_Update(GuestAddr screen);  // 0 when the check is over

GuestAddr Mode1_Init(GuestAddr block);
void Mode1_Start(GuestAddr screen);
std::int32_t Mode1_Update(GuestAddr screen);  // 0 when over
void Mode1_Draw(GuestAddr screen);

GuestAddr SaveScreen_Init(GuestAddr memory, std::int32_t value);
void SaveScreen_Reset(GuestAddr screen);
std::int32_t SaveScreen_Update(GuestAddr screen);  // 0 once finished
