#pragma once
// The head and clothes pickers of the preparation hub: two grids of looks
// (8 heads in 2 rows of 5, 13 clothes in 2 rows of 7) built in place inside
// the hub record. Closed, a picker shows a small panel with the committed
// item; open, its page of the hub's layout with a cursor frame and a lock over
// every item not yet available. The hub reaches the set hint, availability
// and item-under-cursor calls through the picker's guest vtable.
#include <cstdint>

#include "guest/memory.h"

namespace picker {
inline constexpr GuestAddr kCount = 0;          // items run 0 .. count - 1
inline constexpr GuestAddr kColumns = 4;
inline constexpr GuestAddr kRows = 8;
inline constexpr GuestAddr kPage = 12;          // sub-id of the open page
inline constexpr GuestAddr kItemBase = 16;      // element base + v shows item v; base - 2, - 1 the panel's frame
inline constexpr GuestAddr kCellBase = 20;      // cell rectangles
inline constexpr GuestAddr kLockBase = 24;      // lock overlays
inline constexpr GuestAddr kCommitted = 28;
inline constexpr GuestAddr kCommittedColumn = 32, kCommittedRow = 36;
inline constexpr GuestAddr kColumn = 40, kRow = 44;  // live cursor while open
inline constexpr GuestAddr kFrame = 48;         // x0, y0, x1, y1, depth, alpha flag, colour
inline constexpr GuestAddr kVertical = 76;      // PadRepeat: up, down
inline constexpr GuestAddr kHorizontal = 144;   // PadRepeat: right, left
inline constexpr GuestAddr kHidden = 212;       // u8
inline constexpr GuestAddr kResources = 216;    // word 0 the layout, word 1 -> the hint word
inline constexpr GuestAddr kClass = 220;
inline constexpr GuestAddr kCells = 224;        // i32[rows x columns]
inline constexpr std::uint32_t kFrameSize = 28;

inline constexpr GuestAddr kBaseClass = 0x2ECAC0, kHeadClass = 0x2ECAA0, kClothesClass = 0x2ECA80;
inline constexpr GuestAddr kVerticalClass = 0x2EB960, kHorizontalClass = 0x2EB96C;
inline constexpr GuestAddr kSetHintSlot = 8, kIsAvailableSlot = 12, kCurrentSlot = 20;

// A cell with bits here is a filler, not an item; 0x100 and 0x200 steer a
// vertical step one column left or right.
inline constexpr std::int32_t kFillerBits = 0xFF00, kFillerLeft = 0x100, kFillerRight = 0x200;

inline constexpr std::uint32_t kHeadSize = 272, kClothesSize = 296;
inline constexpr std::int32_t kHeadCount = 8, kHeadColumns = 5, kClothesCount = 13, kClothesColumns = 7;
inline constexpr GuestAddr kHeadAvailable = 264, kClothesAvailable = 280;
inline constexpr GuestAddr kHeadCellTable = 0x2DA5A0, kClothesCellTable = 0x2DA5D0;
inline constexpr std::int32_t kHeadHint = 175, kClothesHint = 176;

// The registered functions' guest addresses.
inline constexpr std::uint32_t kHeadSetHint = 0x2550E0, kHeadIsAvailable = 0x256760, kHeadDtor = 0x255150,
                               kHeadCurrent = 0x24E7B0;
inline constexpr std::uint32_t kClothesSetHint = 0x254D00, kClothesIsAvailable = 0x2542F0,
                               kClothesDtor = 0x254E30, kClothesCurrent = 0x24E780;
}  // namespace picker

// Builds a head or clothes picker in place (cells from the game image's
// tables, availability all locked), pointing at the hub's resource record.
void HeadPicker_Build(GuestAddr picker, GuestAddr resources);
void ClothesPicker_Build(GuestAddr picker, GuestAddr resources);

void HeadPicker_SetHint(GuestAddr picker);
bool HeadPicker_IsAvailable(GuestAddr picker, std::int32_t item);
void HeadPicker_Dtor(GuestAddr picker, std::int16_t flag);
std::int32_t HeadPicker_Current(GuestAddr picker);
void ClothesPicker_SetHint(GuestAddr picker);
bool ClothesPicker_IsAvailable(GuestAddr picker, std::int32_t item);
void ClothesPicker_Dtor(GuestAddr picker, std::int16_t flag);
std::int32_t ClothesPicker_Current(GuestAddr picker);

// A cursor position and one step of it over a grid of `columns` x `rows`
// cells (row by row): the move wraps on both axes; a sideways move skips
// fillers, at most once round the row; a vertical move alone onto a filler
// marked 0x100 or 0x200 goes one column left or right, once.
struct PickerCursor {
  std::int32_t column = 0, row = 0;
};
PickerCursor Picker_Step(const std::int32_t* cells, std::int32_t columns, std::int32_t rows, PickerCursor at,
                         std::int32_t dx, std::int32_t dy);

// The committed item becomes `item` on the panel: while the hub's layout is
// loaded, the old item's image is hidden and the frame and the new image shown.
void Picker_Highlight(GuestAddr picker, std::int32_t item);
// The committed item becomes `item` with its highlight, and the committed
// cursor the first cell holding it (first row first; no such cell: it stays).
void Picker_MoveTo(GuestAddr picker, std::int32_t item);
// Hides the panel for a look outside the model table.
void Picker_Hide(GuestAddr picker);

void Picker_Refresh(GuestAddr picker);
void Picker_Open(GuestAddr picker);
// One frame while open: 0 nothing decided, 1 confirmed, 2 backed out.
std::int32_t Picker_Update(GuestAddr picker);
void Picker_Commit(GuestAddr picker);
