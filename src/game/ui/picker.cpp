/*
 * Builds and runs the head and clothes pickers in place inside the hub record. Build zeroes the
 * record, stores the grid shape and element bases, sets up two PadRepeat pairs and copies the cell
 * table from the game image, writing the class word last. The per-type functions are registered at
 * guest addresses so the calls made through a picker's class slots reach them. Picker_Open shows
 * the page and puts the live cursor on the committed cell; Picker_Update moves that cursor through
 * Picker_Step each frame; Picker_Commit copies the live cursor into the committed fields and the
 * panel.
 */
#include "game/ui/picker.h"

#include <cstring>
#include <vector>

#include "files/message_table.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "guest/registry.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace pk = picker;

namespace {

constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kRight = 0x2000, kLeft = 0x8000;
constexpr std::uint16_t kConfirm = 0x40, kBack = 0x10;
constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::uint32_t kFrameColour = 0x801010E8;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }

// The resource word points at a record whose word 0 is the layout group, hence the two reads.
GuestAddr Layout(GuestAddr p) { return U32(U32(p + pk::kResources)); }
// Without a layout, or before it has loaded, the panel functions leave every sprite untouched.
bool LayoutLoaded(GuestAddr p) {
  const GuestAddr layout = Layout(p);
  return layout != 0 && Guest_ReadU8(layout + sprite_group::kLoaded) != 0;
}
bool IsFiller(std::int32_t cell) { return (cell & pk::kFillerBits) != 0; }

// Reads the function word at byte offset `slot` of the table held in the class word, so Build must
// have stored a class before Current or Available is called.
GuestAddr Slot(GuestAddr p, GuestAddr slot) { return U32(U32(p + pk::kClass) + slot); }
std::int32_t Current(GuestAddr p) { return GuestCall<std::int32_t(GuestAddr)>(Slot(p, pk::kCurrentSlot), p); }
bool Available(GuestAddr p, std::int32_t item) {
  return GuestCall<bool(GuestAddr, std::int32_t)>(Slot(p, pk::kIsAvailableSlot), p, item);
}

// The cursor frame takes the rectangle of the cell under the cursor; a filler
// has no cell element, so the frame stays where it was.
void FrameOnCurrent(GuestAddr p) {
  // The item comes through the class slot, so each picker type reads its own cells with its own
  // width.
  const std::int32_t v = Current(p);
  if (IsFiller(v)) return;
  // The cell elements sit at cell base + item, for example 140 + 3 for head 3; the rectangle is
  // written into the frame's first words.
  SpriteGroup_GetRect(p + pk::kFrame, Layout(p), I32(p + pk::kCellBase) + v, -1);
}

// Folds only a single step past an end: with n = 5, -1 becomes 4 and 5 becomes 0; a larger
// overshoot is returned as is.
std::int32_t Wrap(std::int32_t v, std::int32_t n) { return v < 0 ? n - 1 : v >= n ? 0 : v; }

void Build(GuestAddr p, GuestAddr resources, std::uint32_t size, std::int32_t count, std::int32_t columns,
           std::int32_t page, std::int32_t items, std::int32_t cells, std::int32_t locks, GuestAddr table,
           GuestAddr klass) {
  // Clearing the whole record leaves every availability byte 0 (all locked), the committed item,
  // its cell and the hidden flag at 0.
  std::memset(Guest_Ptr(p), 0, size);
  SetI32(p + pk::kCount, count);
  SetI32(p + pk::kColumns, columns);
  // Both picker types always have two rows.
  SetI32(p + pk::kRows, 2);
  SetI32(p + pk::kPage, page);
  SetI32(p + pk::kItemBase, items);
  SetI32(p + pk::kCellBase, cells);
  SetI32(p + pk::kLockBase, locks);
  // Frame words +20 and +24 are the alpha flag and the colour; FrameOnCurrent later fills only the
  // rectangle.
  SetI32(p + pk::kFrame + 20, 1);
  Guest_WriteU32(p + pk::kFrame + 24, kFrameColour);
  PadRepeat_Init(p + pk::kVertical);
  PadRepeat_SetButtons(p + pk::kVertical, kUp, kDown);
  PadRepeat_SetTiming(p + pk::kVertical, 13, 6, 7);
  // The class word of each repeat pair is set after PadRepeat_Init.
  Guest_WriteU32(p + pk::kVertical + kPadRepeatVtableOffset, pk::kVerticalClass);
  PadRepeat_Init(p + pk::kHorizontal);
  PadRepeat_SetButtons(p + pk::kHorizontal, kRight, kLeft);
  PadRepeat_SetTiming(p + pk::kHorizontal, 13, 6, 7);
  Guest_WriteU32(p + pk::kHorizontal + kPadRepeatVtableOffset, pk::kHorizontalClass);
  Guest_WriteU32(p + pk::kResources, resources);
  // Copies 2 x columns cells: 10 for heads, ending at 224 + 40 = 264 where the head availability
  // bytes begin, and 14 for clothes, ending at 280.
  for (std::int32_t k = 0; k < 2 * columns; ++k)
    SetI32(p + pk::kCells + 4 * static_cast<GuestAddr>(k), I32(table + 4 * static_cast<GuestAddr>(k)));
  Guest_WriteU32(p + pk::kClass, klass);
}

void SetHint(GuestAddr p, std::int32_t message) {
  // Word 1 of the resource record holds the address of the hint word; with no such address no hint
  // is written.
  const GuestAddr hint = U32(U32(p + pk::kResources) + 4);
  if (hint != 0) Guest_WriteU32(hint, MessageTable_Find(MessageTable_Get(), message));
}

// Only real items have an availability byte.
bool IsAvailable(GuestAddr p, GuestAddr bytes, std::int32_t count, std::int32_t item) {
  // Items outside 0 .. count - 1, fillers included, count as unavailable.
  return item >= 0 && item < count && Guest_ReadU8(p + bytes + static_cast<GuestAddr>(item)) != 0;
}

void Dtor(GuestAddr p, std::int16_t flag) {
  if (p == 0) return;
  // The class is set back to the base class; the record is freed only when flag is positive.
  Guest_WriteU32(p + pk::kClass, pk::kBaseClass);
  if (flag > 0) Host_Free(Guest_Ptr(p));
}

std::int32_t CellAt(GuestAddr p, std::int32_t width) {
  // Row-major index into the copied cells, for example head row 1, column 2: 1 x 5 + 2 = 7.
  const std::int32_t k = I32(p + pk::kRow) * width + I32(p + pk::kColumn);
  return I32(p + pk::kCells + 4 * static_cast<GuestAddr>(k));
}

}  // namespace

void HeadPicker_Build(GuestAddr p, GuestAddr resources) {
  // Heads open page 4, show item v as element 100 + v (98 and 99 are the panel's frame), and take
  // cells from 140 and locks from 150.
  Build(p, resources, pk::kHeadSize, pk::kHeadCount, pk::kHeadColumns, 4, 100, 140, 150, pk::kHeadCellTable,
        pk::kHeadClass);
}
void ClothesPicker_Build(GuestAddr p, GuestAddr resources) {
  Build(p, resources, pk::kClothesSize, pk::kClothesCount, pk::kClothesColumns, 5, 120, 180, 180,
        pk::kClothesCellTable, pk::kClothesClass);
}

void HeadPicker_SetHint(GuestAddr p) { SetHint(p, pk::kHeadHint); }
bool HeadPicker_IsAvailable(GuestAddr p, std::int32_t i) {
  return IsAvailable(p, pk::kHeadAvailable, pk::kHeadCount, i);
}
void HeadPicker_Dtor(GuestAddr p, std::int16_t flag) { Dtor(p, flag); }
std::int32_t HeadPicker_Current(GuestAddr p) { return CellAt(p, pk::kHeadColumns); }
void ClothesPicker_SetHint(GuestAddr p) { SetHint(p, pk::kClothesHint); }
bool ClothesPicker_IsAvailable(GuestAddr p, std::int32_t i) {
  return IsAvailable(p, pk::kClothesAvailable, pk::kClothesCount, i);
}
void ClothesPicker_Dtor(GuestAddr p, std::int16_t flag) { Dtor(p, flag); }
std::int32_t ClothesPicker_Current(GuestAddr p) { return CellAt(p, pk::kClothesColumns); }

PickerCursor Picker_Step(const std::int32_t* cells, std::int32_t columns, std::int32_t rows, PickerCursor at,
                         std::int32_t dx, std::int32_t dy) {
  // An empty or negative grid leaves the cursor where it was.
  if (columns <= 0 || rows <= 0) return at;
  at.column = Wrap(at.column + dx, columns);
  at.row = Wrap(at.row + dy, rows);
  const auto cell = [&] { return cells[at.row * columns + at.column]; };
  // A move with both dx and dy set wraps both axes but only runs the sideways filler skip.
  if (dx != 0) {
    // One lap at most: a row of fillers alone would otherwise never end.
    for (std::int32_t k = 0; k < columns && IsFiller(cell()); ++k) at.column = Wrap(at.column + dx, columns);
  } else if (dy != 0) {
    // The bits must equal 0x100 or 0x200 exactly; the column so reached is not checked for a
    // filler again.
    const std::int32_t bits = cell() & pk::kFillerBits;
    if (bits == pk::kFillerLeft) at.column = Wrap(at.column - 1, columns);
    if (bits == pk::kFillerRight) at.column = Wrap(at.column + 1, columns);
  }
  return at;
}

void Picker_Highlight(GuestAddr p, std::int32_t v) {
  if (!LayoutLoaded(p)) return;
  const GuestAddr layout = Layout(p);
  const std::int32_t base = I32(p + pk::kItemBase);
  // The old committed item is read before the callers store the new one, which is why
  // Picker_MoveTo and Picker_Commit write kCommitted after this call.
  SpriteGroup_Hide(layout, base + I32(p + pk::kCommitted));
  SpriteGroup_Show(layout, base - 2);
  SpriteGroup_Show(layout, base - 1);
  SpriteGroup_Show(layout, base + v);
}

void Picker_MoveTo(GuestAddr p, std::int32_t item) {
  const std::int32_t columns = I32(p + pk::kColumns), rows = I32(p + pk::kRows);
  bool found = false;
  for (std::int32_t r = 0; r < rows && !found; ++r)
    for (std::int32_t c = 0; c < columns && !found; ++c)
      if (I32(p + pk::kCells + 4 * static_cast<GuestAddr>(r * columns + c)) == item) {
        SetI32(p + pk::kCommittedColumn, c);
        SetI32(p + pk::kCommittedRow, r);
        found = true;
      }
  // The item is committed even when no cell holds it; the committed cell then keeps its old row
  // and column.
  Picker_Highlight(p, item);
  SetI32(p + pk::kCommitted, item);
}

void Picker_Hide(GuestAddr p) {
  // The flag is set even without a loaded layout, so a later Picker_Refresh still hides the panel.
  Guest_WriteU8(p + pk::kHidden, 1);
  if (!LayoutLoaded(p)) return;
  const std::int32_t base = I32(p + pk::kItemBase), count = I32(p + pk::kCount);
  for (std::int32_t id = base - 2; id < base + count; ++id) SpriteGroup_Hide(Layout(p), id);
}

void Picker_Refresh(GuestAddr p) {
  const GuestAddr layout = Layout(p);
  const std::int32_t base = I32(p + pk::kItemBase), count = I32(p + pk::kCount);
  // The committed item is hidden too, by Picker_Highlight, and then shown again along with the
  // panel frame.
  if (Guest_ReadU8(p + pk::kHidden) == 0) {
    const std::int32_t committed = I32(p + pk::kCommitted);
    for (std::int32_t i = 0; i < count; ++i)
      if (i != committed) SpriteGroup_Hide(layout, base + i);
    Picker_Highlight(p, committed);
  } else {
    for (std::int32_t id = base - 2; id < base + count; ++id) SpriteGroup_Hide(layout, id);
  }
  // The open page's sub-group is hidden in either case, so a refreshed picker always starts
  // closed.
  SpriteGroup_HideSub(layout, I32(p + pk::kPage));
}

void Picker_Open(GuestAddr p) {
  // The hint goes through class slot 8, so each type writes its own message.
  GuestCall<void(GuestAddr)>(Slot(p, pk::kSetHintSlot), p);
  const GuestAddr layout = Layout(p);
  SpriteGroup_ShowSub(layout, I32(p + pk::kPage));
  const std::int32_t locks = I32(p + pk::kLockBase);
  // Locks are hidden only over available items; the rest keep their lock overlay.
  for (std::int32_t i = 0; i < I32(p + pk::kCount); ++i)
    if (Available(p, i)) SpriteGroup_Hide(layout, locks + i);
  // The live cursor starts on the committed cell, so backing out leaves the committed item
  // unchanged.
  SetI32(p + pk::kColumn, I32(p + pk::kCommittedColumn));
  SetI32(p + pk::kRow, I32(p + pk::kCommittedRow));
  FrameOnCurrent(p);
}

std::int32_t Picker_Update(GuestAddr p) {
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  if ((pressed & kConfirm) != 0) {
    // A confirm on an unavailable cell only plays sound 7, and the frame carries on with the back
    // and direction checks.
    if (Available(p, Current(p))) return 1;
    Se(7);
  }
  if ((pressed & kBack) != 0) {
    Se(7);
    return 2;
  }
  const GuestAddr up = p + pk::kVertical, down = up + kPadRepeatHalfSize;
  const GuestAddr right = p + pk::kHorizontal, left = right + kPadRepeatHalfSize;
  for (const GuestAddr half : {up, down, right, left}) PadRepeat_Update(half);
  const auto fires = [](GuestAddr half) { return PadRepeatHalf{half}.fires() == 1; };
  std::int32_t dx = 0, dy = 0;
  // A direction fires only while its opposite is not held; when both vertical halves qualify, down
  // is applied last and wins.
  if (fires(left) && !PadRepeat_IsHeld(right)) dx = -1;
  if (fires(right) && !PadRepeat_IsHeld(left)) dx = 1;
  if (fires(up) && !PadRepeat_IsHeld(down)) dy = -1;
  if (fires(down) && !PadRepeat_IsHeld(up)) dy = 1;
  if (dx == 0 && dy == 0) return 0;
  Se(2);
  const std::int32_t columns = I32(p + pk::kColumns), rows = I32(p + pk::kRows);
  // The cells are copied into host memory so Picker_Step can index them as a plain array.
  std::vector<std::int32_t> cells(static_cast<std::size_t>(columns > 0 && rows > 0 ? columns * rows : 0));
  for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = I32(p + pk::kCells + 4 * static_cast<GuestAddr>(k));
  const PickerCursor at =
      Picker_Step(cells.data(), columns, rows, {I32(p + pk::kColumn), I32(p + pk::kRow)}, dx, dy);
  SetI32(p + pk::kColumn, at.column);
  SetI32(p + pk::kRow, at.row);
  FrameOnCurrent(p);
  return 0;
}

void Picker_Commit(GuestAddr p) {
  // Picker_Highlight runs before kCommitted is overwritten so it can hide the previous item's
  // image.
  const std::int32_t v = Current(p);
  Picker_Highlight(p, v);
  SetI32(p + pk::kCommitted, v);
  SetI32(p + pk::kCommittedColumn, I32(p + pk::kColumn));
  SetI32(p + pk::kCommittedRow, I32(p + pk::kRow));
}

namespace {

// Binds these host functions to the guest addresses that the pickers' class tables call.
const GuestRegistrar kRegistrations{{
    {pk::kHeadSetHint, GUEST_FN(HeadPicker_SetHint)},
    {pk::kHeadIsAvailable, GUEST_FN(HeadPicker_IsAvailable)},
    {pk::kHeadDtor, GUEST_FN(HeadPicker_Dtor)},
    {pk::kHeadCurrent, GUEST_FN(HeadPicker_Current)},
    {pk::kClothesSetHint, GUEST_FN(ClothesPicker_SetHint)},
    {pk::kClothesIsAvailable, GUEST_FN(ClothesPicker_IsAvailable)},
    {pk::kClothesDtor, GUEST_FN(ClothesPicker_Dtor)},
    {pk::kClothesCurrent, GUEST_FN(ClothesPicker_Current)},
}};

}  // namespace
