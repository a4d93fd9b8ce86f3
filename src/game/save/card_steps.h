#pragma once
// The card step machine: the game's memory-card command lists (McCommand
// records in its own data) run one card step per frame. Each call performs
// at most one card-library operation and reports busy, finished, or a card
// status that ends the list.
#include <cstdint>

#include "guest/memory.h"

// McCommand (8 bytes): +0 i32 mode 0..22, +4 i32 argument (a text number
// for modes 14, 16, 17 and 18). Mode 22 ends a list.
inline constexpr std::uint32_t kMcCommandSize = 8;
inline constexpr std::int32_t kMcEndMode = 22;

// Results of MemCard_Run and of the status tests.
inline constexpr std::int32_t kMcBusy = 0x1000000;
inline constexpr std::int32_t kMcCardChanged = 1;  // type bits changed while waiting
inline constexpr std::int32_t kMcSwapped = static_cast<std::int32_t>(0x80000008u);
inline constexpr std::int32_t kMcUnformatted = static_cast<std::int32_t>(0x80000010u);  // flag 0x80
inline constexpr std::int32_t kMcUnusable = static_cast<std::int32_t>(0x80000020u);     // flag 0x200
inline constexpr std::int32_t kMcNoSaveDir = static_cast<std::int32_t>(0x80000040u);
inline constexpr std::int32_t kMcNoSpace = static_cast<std::int32_t>(0x80000080u);
inline constexpr std::int32_t kMcBroken = static_cast<std::int32_t>(0x80000100u);
inline constexpr std::int32_t kMcFailed = static_cast<std::int32_t>(0x80000200u);
inline constexpr std::int32_t kMcWrongCard = static_cast<std::int32_t>(0x80000400u);

// Buttons of the card screens (pad port 0).
inline constexpr std::uint16_t kMcConfirm = 0x40;
inline constexpr std::uint16_t kMcCancel = 0x10;

// The mode word of a command; a command outside guest memory reads as the
// end mark.
std::int32_t McCommand_Mode(GuestAddr command);

std::int32_t MemCard_Run(GuestAddr screen);
std::int32_t McScreen_CheckStatus(GuestAddr screen, std::uint32_t mask);
std::int32_t McScreen_GetStatus(GuestAddr screen);
// 1 when confirm (unhindered) or cancel was pressed, with the button and,
// with `close`, the chosen row set and the choice window closed.
std::int32_t McScreen_ChoiceInput(GuestAddr screen, std::uint16_t pressed, std::uint16_t held, bool close);
