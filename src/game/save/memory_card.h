#pragma once
// The memory-card screens as the scenes and the boot see them: the card
// check at boot and on the title (mode 0), the load screen (mode 1) and the
// save screen.
#include <cstdint>

#include "game/save/mc_screen.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kMode0Size = 86248;
inline constexpr std::uint32_t kMode1Size = 86360;
inline constexpr std::uint32_t kSaveScreenSize = 86264;
// u8: 1 the player goes on into the game (a slot was loaded, or the player
// chose to go on without the card), 0 backs out to the title.
inline constexpr std::uint32_t kMode1LoadedByte = 86353;
// i32: 1 when the final question's first row was chosen (the gameplay scene
// then leaves its save mode for good), else 0.
inline constexpr std::uint32_t kSaveScreenResult = 86248;

// The screens are deleted through their guest vtable (pointer at +0, slot +8,
// flag 1 frees).
GuestAddr Mode0_Init(GuestAddr block);
void Mode0_Reset(GuestAddr screen);
std::int32_t Mode0_Update(GuestAddr screen);  // 1 while it runs, 0 when the check is over

GuestAddr Mode1_Init(GuestAddr block);
void Mode1_Start(GuestAddr screen);
std::int32_t Mode1_Update(GuestAddr screen);  // 0 when over, then read kMode1LoadedByte
void Mode1_Draw(GuestAddr screen);
GuestAddr Mode1_Dtor(GuestAddr screen, std::int32_t flag);

// `after_results`: 1 when opened by the results scene, 0 by the gameplay scene.
GuestAddr SaveScreen_Init(GuestAddr memory, std::int32_t after_results);
void SaveScreen_Reset(GuestAddr screen);
std::int32_t SaveScreen_Update(GuestAddr screen);  // 1 while it runs, 0 once finished
