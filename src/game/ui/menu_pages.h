#pragma once
// The pause menu's three pages as the menu makes and drives them: the shared
// page head, the constructors and the hand-overs between the pages.
#include <cstdint>

#include "guest/memory.h"

// The head every page begins with.
namespace menu_page {
inline constexpr GuestAddr kMenu = 0;      // u32 the owning Menu
inline constexpr GuestAddr kReady = 4;     // i16 1 once its data are in place
inline constexpr GuestAddr kVtable = 8;    // u32 guest vtable
// The base page's vtable word, which each page's destructor puts back.
inline constexpr GuestAddr kBaseVtable = 0x2EB2D0;
// Vtable slots.
inline constexpr std::uint32_t kDestroy = 8, kLoad = 12, kEnter = 16, kDraw = 20, kUpdate = 24, kRefresh = 28;
inline constexpr std::uint32_t kSwordsSize = 572, kItemsSize = 64, kStatusSize = 192;
// The swords page's chosen carried slot and the slot in hand when it loaded.
inline constexpr GuestAddr kSwordsChosen = 521, kSwordsInHand = 522;
}  // namespace menu_page

GuestAddr SwordsPage_Ctor(GuestAddr page, GuestAddr menu, GuestAddr context, std::uint8_t no_world,
                          std::int32_t choice);
GuestAddr ItemsPage_Ctor(GuestAddr page, GuestAddr menu, GuestAddr context, std::uint8_t no_world);
GuestAddr StatusPage_Ctor(GuestAddr page, GuestAddr menu, GuestAddr context);
// The swords page receives an item to apply; the items page shows its
// current entry again after one was applied, and drops the entry the swords
// page used.
void SwordsPage_BeginApply(GuestAddr page, std::int32_t item);
void ItemsPage_ShowCurrent(GuestAddr page);
void ItemsPage_RemoveCurrent(GuestAddr page);
