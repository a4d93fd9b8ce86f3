#pragma once
// The item list screen: the eight carried item slots and the stock of 21
// item kinds side by side, with the picture and description of the item under
// the cursor and three tabs (carried list, stock list, done). Items move from
// the stock into the carried list, back, or are thrown away through small
// choice windows; every change goes straight to the game state. The
// preparation hub and the gameplay scene open it, update and draw it once a
// frame and close it when the update returns true.
#include <cstdint>

#include "guest/memory.h"

namespace item_list {
inline constexpr std::uint32_t kSize = 364;
inline constexpr GuestAddr kState = 0;        // 0 off, 1 sprites, 2 image bank, 3 parameter file, 4 running
inline constexpr GuestAddr kMode = 4;         // 1 browsing, 2 carried window, 4 stock window, 8 message, 16 discard
inline constexpr GuestAddr kWindow = 8;
inline constexpr GuestAddr kDiscardList = 12; // 0 carried, 1 stock
inline constexpr GuestAddr kBank = 16;        // ImageBank
inline constexpr GuestAddr kSprites = 20;     // SpriteSetHandle of asset 92
inline constexpr GuestAddr kLayout = 24;      // 80 bytes from the parameter file
inline constexpr GuestAddr kTabs = 24;        // 3 x {x, y}
inline constexpr GuestAddr kPicture = 48;     // x0, y0, x1, y1
inline constexpr GuestAddr kFrame = 64;       // {x, y} of sprite 4
inline constexpr GuestAddr kDescriptionBox = 72;
inline constexpr GuestAddr kHintOther = 88;   // {x, y} of message 22 outside browsing
inline constexpr GuestAddr kHint = 96;
inline constexpr GuestAddr kDescription = 104;
inline constexpr GuestAddr kInList = 108;
inline constexpr GuestAddr kTab = 112;
inline constexpr GuestAddr kBankPtr = 120;
inline constexpr GuestAddr kCarried = 124;    // list panel
inline constexpr GuestAddr kStock = 208;      // list panel
inline constexpr GuestAddr kRepeat = 292;     // PadRepeat: up, down
inline constexpr GuestAddr kParam = 360;      // ParamFile while loading
inline constexpr std::uint32_t kSpriteAsset = 92, kLayoutAsset = 93;
inline constexpr std::int32_t kStockLimit = 99, kCarriedLimit = 8;
}  // namespace item_list

// A list panel (84 bytes; a guest object whose class word is at +80).
namespace list_panel {
inline constexpr std::uint32_t kSize = 84;
inline constexpr GuestAddr kRows = 8, kHighlight = 12, kHighlightFrames = 16, kCursor = 20, kFirst = 24;
inline constexpr GuestAddr kBlink = 28, kStep = 32, kNameX = 36, kNameY = 40, kCountX = 44, kCountY = 48;
inline constexpr GuestAddr kRect = 52, kFirstX = 68, kFirstY = 72, kScreenPtr = 76, kClass = 80;
inline constexpr GuestAddr kCarriedClass = 0x2ED5C0, kStockClass = 0x2ED5B0, kBaseClass = 0x2ED5D0;
inline constexpr std::uint32_t kCarriedDrawRow = 0x2A1830, kStockDrawRow = 0x2A1360;
inline constexpr std::int32_t kShownRows = 8;
}  // namespace list_panel

GuestAddr ItemListScreen_Ctor(GuestAddr screen);
bool ItemListScreen_Open(GuestAddr screen);
// One frame; true when the player chose done or the layout file cannot be requested.
bool ItemListScreen_Update(GuestAddr screen);
void ItemListScreen_Draw(GuestAddr screen);
void ItemListScreen_Dtor(GuestAddr screen, std::int16_t flag);
void ItemListScreen_ShowMessage(GuestAddr screen, std::int32_t title, std::int32_t row_a, std::int32_t row_b,
                                bool with_title);
void ItemList_DrawPanel(GuestAddr panel, bool focused);

// Rows drawn through slot +12 of a panel's class (x, y in screen units); the
// row's item code.
std::int32_t CarriedList_DrawRow(GuestAddr panel, std::int32_t x, std::int32_t y, std::int32_t row);
std::int32_t StockList_DrawRow(GuestAddr panel, std::int32_t x, std::int32_t y, std::int32_t row);

// The stock kind of stock-list row r: kinds 1..9, then 11..22.
std::int32_t ItemList_StockKind(std::int32_t row);
// Moves a panel's cursor one row up (-1) or down (+1) among its eight shown
// rows, scrolling at the edges while rows remain; true when anything moved.
bool ItemList_MovePanel(GuestAddr panel, std::int32_t direction);
