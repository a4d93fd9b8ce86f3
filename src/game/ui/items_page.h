#pragma once
// The pause menu's items page: three tabs over the carried items, the second
// item list and the code list, a picture of the selected item, and the use,
// move and drop of entries. The rules an item's effects follow are plain
// functions over the game state so that the swords page applies the same.
#include <cstdint>

#include "game/ui/menu_frame.h"
#include "guest/game_state.h"
#include "guest/memory.h"

// ItemsPage, 64 bytes (the page head of menu_page first).
namespace items_page {
inline constexpr GuestAddr kState = 12;      // i32 2 loading, 5 running
inline constexpr GuestAddr kWindow = 16;     // the open window, 0 none
inline constexpr GuestAddr kList = 20;       // ItemsList
inline constexpr GuestAddr kChoice = 24;     // i32 0 item, 1 code, 2 the code worn now
inline constexpr GuestAddr kNoWorld = 28;    // u8 dropping refused
inline constexpr GuestAddr kLoading = 32;    // entry whose picture is still loading
inline constexpr GuestAddr kShown = 36;      // entry whose picture is shown
inline constexpr GuestAddr kCarried = 40;    // the carried sword records
inline constexpr GuestAddr kStatus = 44;     // the player's CharaStatus
inline constexpr GuestAddr kStep = 48;       // member pointer {0, -1, address}
inline constexpr GuestAddr kStepAddress = 56;
inline constexpr GuestAddr kWindows = 60;
inline constexpr std::int32_t kLoadingState = 2, kRunning = 5;
inline constexpr GuestAddr kVtableWord = 0x2EBB70;
inline constexpr std::uint32_t kDtorAddress = 0x1E7380, kEnterAddress = 0x1E72B0, kDrawAddress = 0x1E5C40,
                               kUpdateAddress = 0x1E7190, kRefreshAddress = 0x1E5C30;
// Sub-states.
inline constexpr std::uint32_t kBrowse = 0x1E6E00, kChoosing = 0x1E6750, kMoving = 0x1E6420, kMessage = 0x1E6620;
// Guest table of the picture panel's three colours, by tab.
inline constexpr GuestAddr kPanelColours = 0x2D9480;
}  // namespace items_page

// ItemsList, 408 bytes: three ItemsTabs, then these.
namespace items_list {
inline constexpr std::uint32_t kSize = 408;
inline constexpr GuestAddr kSprites = 324;   // sprite set of asset 79
inline constexpr GuestAddr kCatalogue = 328;
inline constexpr GuestAddr kField = 332;     // MenuContext +28
inline constexpr GuestAddr kTab = 336;       // i32 0..2
inline constexpr GuestAddr kRepeat = 340;    // PadRepeat: up, down
}  // namespace items_list

// ItemsTab, 108 bytes.
namespace items_tab {
inline constexpr std::uint32_t kSize = 108;
inline constexpr GuestAddr kX = 0, kY = 4, kRowX = 8, kRowY = 12;  // i32 GS units from the top-left corner
inline constexpr GuestAddr kCount = 16;      // i16
inline constexpr GuestAddr kHighlightCell = 18, kTitleCell = 20, kRowCell = 22, kSelectedCell = 24;  // i16
inline constexpr GuestAddr kSpritesWord = 28;
inline constexpr GuestAddr kCatalogue = 32;
inline constexpr GuestAddr kCursor = 36;     // i16 row 0..3
inline constexpr GuestAddr kFirst = 38;      // i16 first entry shown
inline constexpr GuestAddr kLevel = 40, kTarget = 42;  // i16 depth level 0 front .. 2
inline constexpr GuestAddr kMark = 44;       // i16 entry marked for moving, -1 none
inline constexpr GuestAddr kWorn = 46;       // i16 entry drawn in the worn colour, -1 none
inline constexpr GuestAddr kAnimating = 48;  // i32
inline constexpr GuestAddr kFrames = 52;     // i16
inline constexpr GuestAddr kUpper = 88, kLower = 96;  // i32 state, i32 frames
inline constexpr GuestAddr kVtable = 104;
inline constexpr GuestAddr kVtableWord = 0x2EC680;
inline constexpr std::int32_t kRows = 4;
}  // namespace items_tab

// Item catalogue entry fields the effects read.
namespace item_entry {
inline constexpr GuestAddr kUsable = 0;     // u8 1: usable from the menu
inline constexpr GuestAddr kKinds = 1;      // u8 low nibble first effect, high second
inline constexpr GuestAddr kAmount1 = 2;    // i16
inline constexpr GuestAddr kAmount2 = 4;    // i16
inline constexpr GuestAddr kDropId = 6;     // i16
inline constexpr GuestAddr kUsedText = 24;  // u32 text of a successful use
}  // namespace item_entry

// The effects' items and messages (the game state's fields they change are
// GameState's).
namespace item_effect {
inline constexpr std::int32_t kItem22 = 22;
inline constexpr std::int32_t kNoEffectMessage = 163;
inline constexpr std::int32_t kNoTechniqueMessage = 164;
inline constexpr std::int32_t kQualityMessage = 165;
}  // namespace item_effect

// How an item's two effect nibbles are used.
enum class ItemUse { kImmediate, kSword, kNone };
ItemUse Item_Classify(std::uint8_t kinds);

// Applies one effect of `kind` with `amount` to the game state, the player's
// CharaStatus (0 none) and a sword record (0 none); false when refused. A
// sword whose quality counters refuse it puts message 165 into the
// catalogue's message word (`bank` +12, when `bank` is not 0). An effect
// that needs a status or sword it was not given is refused.
bool Item_ApplyEffect(GuestAddr bank, std::int32_t kind, std::int32_t amount, GuestAddr state,
                      GuestAddr status, GuestAddr sword);
// One more use of item 22 (game state +2140, up to 999); other items count
// nothing.
void Item_CountUse(GuestAddr state, std::int32_t item);

// The page's guest methods (the vtable's Load is the base page's).
GuestAddr ItemsPage_Dtor(GuestAddr page, std::int32_t flag);
void ItemsPage_Enter(GuestAddr page);
void ItemsPage_Draw(GuestAddr page);
void ItemsPage_Update(GuestAddr page);
void ItemsPage_Refresh(GuestAddr page);
// ItemsPage_Ctor, ItemsPage_ShowCurrent and ItemsPage_RemoveCurrent (the
// entry under the cursor of tab 0 or 1) are declared with the other pages in
// menu_pages.h.
void ItemsPage_OpenChoice(GuestAddr page, std::int32_t index);
void ItemsPage_Browse(GuestAddr page);
void ItemsPage_BeginMove(GuestAddr page);
// The tabs' animations and the cursor, tabs switched when `switch_tabs`;
// true when the entry under the cursor may have changed.
bool ItemsList_Step(GuestAddr page, bool switch_tabs);
