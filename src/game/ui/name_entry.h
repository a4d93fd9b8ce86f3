#pragma once
// The name entry screen of the preparation hub: a board of characters read
// from a UTF-16 list (asset 71) in rows of 15 grouped by five, the name above
// it with a blinking caret, and one button beside the board that ends the
// entry. The hub makes the record, opens it with the current name, polls it
// once a frame and takes the name from +2240 when the update says finished.
#include <cstdint>

#include "guest/memory.h"

namespace name_entry {
inline constexpr std::uint32_t kSize = 2488;
inline constexpr GuestAddr kState = 0;        // 0 off, 1 layout, 2 sprites, 3 character file, 4 running
inline constexpr GuestAddr kMode = 4;         // i16; 2 hides layout element 1
inline constexpr GuestAddr kGrid = 8;         // grid descriptor
inline constexpr GuestAddr kCells = 32;       // 90 cell descriptors
inline constexpr std::int32_t kCellCount = 90;
inline constexpr GuestAddr kRect = 2192;      // x0, y0, x1, y1 (layout pixels)
inline constexpr GuestAddr kFired = 2208;     // buttons that fire this frame
inline constexpr GuestAddr kHeldBefore = 2212;
inline constexpr GuestAddr kHeldFrames = 2216;
inline constexpr GuestAddr kRepeatStage = 2220;
inline constexpr GuestAddr kSprites = 2224;   // SpriteSetHandle of asset 72
inline constexpr GuestAddr kLayout = 2228;    // SpriteGroup of layout 0
inline constexpr GuestAddr kFile = 2232;      // TextFile of asset 71
inline constexpr GuestAddr kFocus = 2236;     // 1 the button, 0 the grid
inline constexpr GuestAddr kName = 2240;      // u16[16]
inline constexpr GuestAddr kCaret = 2272;     // i16
inline constexpr GuestAddr kLength = 2274;    // i16
inline constexpr GuestAddr kAnchorX = 2276, kAnchorY = 2280;
inline constexpr GuestAddr kBlink = 2284;     // i16 count-down
inline constexpr GuestAddr kCaretShown = 2286;
inline constexpr GuestAddr kGridPtr0 = 2288, kGridPtr1 = 2352, kGridPtr2 = 2388, kGridPtr3 = 2396;
inline constexpr GuestAddr kLeftNudge = 2292, kRightNudge = 2294;  // i16 frames
inline constexpr GuestAddr kChosen = 2296, kUnderCursor = 2300, kLeaveRow = 2304;
inline constexpr GuestAddr kTitle = 2308;     // TextItem, message 189
inline constexpr GuestAddr kCursor = 2356;    // grid cursor
inline constexpr GuestAddr kLabel0 = 2400;    // TextItem, message 194
inline constexpr GuestAddr kLabel1 = 2444;    // TextItem, message 195
inline constexpr std::int32_t kNameLimit = 14;
inline constexpr std::uint32_t kSpriteAsset = 72, kCharacterAsset = 71;
inline constexpr GuestAddr kGuestRepeatDelays = 0x2EE3A0;  // i32[2]
inline constexpr std::uint16_t kEmptyCell = 0xFFFF;
}  // namespace name_entry

// A grid descriptor (24 bytes).
namespace name_grid {
inline constexpr std::uint32_t kSize = 24;
inline constexpr GuestAddr kChars = 0, kCount = 4, kColumns = 8, kRows = 12, kGroup = 16, kLastCount = 20;
inline constexpr std::int32_t kColumnCount = 15, kGroupSize = 5, kVisibleRows = 6;
}  // namespace name_grid

// The grid cursor (40 bytes).
namespace name_cursor {
inline constexpr GuestAddr kColumn = 0, kRow = 4, kScroll = 16, kKind = 20;
inline constexpr GuestAddr kLeft = 24, kToButton = 25, kGrid = 28, kGridPtr = 32, kAtEnd = 36;
}  // namespace name_cursor

GuestAddr NameEntry_Ctor(GuestAddr screen);
// Starts loading with `initial` (a guest UTF-16 text or 0); 0 when a request fails.
bool NameEntry_Open(GuestAddr screen, GuestAddr initial, std::int16_t mode);
// One frame; non-zero once finished (and whenever the screen is not set up).
std::int32_t NameEntry_Update(GuestAddr screen);
void NameEntry_Draw(GuestAddr screen);
void NameEntry_Dtor(GuestAddr screen, std::int16_t flag);
// Moves the grid cursor by the d-pad bits of `fired`, past empty cells. A
// move that would cross empty cells for more than a lap of the grid leaves
// the cursor where it started.
void NameEntry_MoveCursor(GuestAddr cursor, std::uint32_t fired);

// The grid's characters from a character list of `bytes` bytes at `data`:
// the byte-order mark, then the first paragraph (to the first empty line)
// without its line ends. Fills the grid descriptor; false, and the grid left
// as it was, when the mark is missing or the paragraph holds no character.
bool NameEntry_ReadCharacters(GuestAddr grid, GuestAddr data, std::uint32_t bytes);
