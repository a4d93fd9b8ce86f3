/*
 * A 44-byte guest text item that shows either its own GString at +8 or a borrowed text pointer at
 * +24, with the word at +40 (1 own, 0 borrowed) deciding which one ShownText returns. The setters
 * store the text, set that word and record the measured width and height at +28 and +32, with the
 * scale at +36; SetScale measures again with a scale. Draw adds the global offsets to the item's
 * position and hands the shown text to the font's plain or centred drawer.
 */
#include "game/ui/text_item.h"

#include "guest/call.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "game/ui/font.h"
#include "hal/gs/gs_device.h"

namespace {

GuestAddr OwnText(GuestAddr item) { return item + 8; }

// Measuring also resets the scale to 1.0, so a new text drops any earlier SetScale.
void Measure(GuestAddr item, GuestAddr text) {
  std::int32_t width = 0, height = 0;
  Text_MeasureSize(text, &width, &height);
  Guest_WriteI32(item + 28, width);
  Guest_WriteI32(item + 32, height);
  Guest_WriteF32(item + 36, 1.0f);
}

using FontDraw = std::int32_t (*)(GuestAddr, GuestAddr, std::int32_t, std::int32_t, std::uint32_t,
                                  float, float);

void Draw(GuestAddr item, std::uint32_t colour, std::uint32_t depth, FontDraw draw) {
  const GuestAddr rep = GString_Rep(OwnText(item));
  const GuestAddr own = rep == 0 ? 0 : GStringRep_Data(rep);
  const bool own_empty = own == 0 || Guest_ReadU16(own) == 0;
  // The check looks at the own text and the borrowed pointer regardless of the +40 word, so an
  // item showing borrowed text with an empty own text still draws.
  if (own_empty && Guest_ReadU32(item + 24) == 0) return;
  const GuestAddr text = TextItem_ShownText(item);
  if (text == 0) return;
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  // Positions from guest data: 32-bit sums that wrap as the game's do.
  const std::uint32_t x = static_cast<std::uint32_t>(Guest_ReadI32(item)) +
                          static_cast<std::uint32_t>(Guest_ReadI32(kGuestTextOffsetX));
  const std::uint32_t y = static_cast<std::uint32_t>(Guest_ReadI32(item + 4)) +
                          static_cast<std::uint32_t>(Guest_ReadI32(kGuestTextOffsetY));
  Font_SetColor(font, colour);
  // Both coordinates are scaled by 16 in unsigned arithmetic, and y is negated so that the item's
  // upward y matches the screen.
  draw(font, text, hal::gs::Gs_ScreenX(static_cast<std::int32_t>(x * 16u), 0),
       hal::gs::Gs_ScreenY(static_cast<std::int32_t>(0u - y * 16u), 0), depth,
       Guest_ReadF32(item + 36), 0.0f);
}

}  // namespace

GuestAddr TextItem_Init(GuestAddr item) {
  Guest_WriteI32(item, 0);
  Guest_WriteI32(item + 4, 0);
  // The GString is initialised before the class word at +20 is written, and is emptied afterwards.
  GString_Init(OwnText(item));
  Guest_WriteU32(item + 20, kTextItemVtable);
  GString_SetLength(OwnText(item), 0);
  Guest_WriteU32(item + 24, 0);
  Guest_WriteI32(item + 28, 0);
  Guest_WriteI32(item + 32, 0);
  Guest_WriteF32(item + 36, 1.0f);
  // A new item shows its own, empty text.
  Guest_WriteI32(item + 40, 1);
  return item;
}

GuestAddr TextItem_Copy(GuestAddr item, GuestAddr other) {
  TextItem_Init(item);
  GString_Assign(OwnText(item), OwnText(other));
  Guest_WriteI32(item, Guest_ReadI32(other));
  Guest_WriteI32(item + 4, Guest_ReadI32(other + 4));
  // Copies every word from +24 to the end: borrowed pointer, size, scale and the own/borrowed
  // word. The class word at +20 comes from Init.
  for (GuestAddr off = 24; off < kTextItemSize; off += 4) Guest_WriteU32(item + off, Guest_ReadU32(other + off));
  return item;
}

GuestAddr TextItem_ShownText(GuestAddr item) {
  // With the word at 0, the borrowed pointer is returned as it stands, including null.
  if (Guest_ReadI32(item + 40) == 0) return Guest_ReadU32(item + 24);
  // Read in place: showing a shared text must not copy it.
  const GuestAddr rep = GString_Rep(OwnText(item));
  return rep == 0 ? 0 : GStringRep_Data(rep);
}

std::int32_t TextItem_SetTextPtr(GuestAddr item, GuestAddr text) {
  // A null text leaves the item unchanged.
  if (text == 0) return 0;
  Guest_WriteU32(item + 24, text);
  Guest_WriteI32(item + 40, 0);
  Measure(item, text);
  return 1;
}

std::int32_t TextItem_SetText(GuestAddr item, GuestAddr text) {
  if (text == 0) return 0;
  GuestAddr end = text;
  while (Guest_ReadU16(end) != 0) end += 2;
  // The range and its terminator, as the text was given.
  GString_AssignRange(OwnText(item), text, end);
  Guest_WriteI32(item + 40, 1);
  const GuestAddr own = TextItem_ShownText(item);
  if (own != 0) {
    Measure(item, own);
  } else {
    Guest_WriteI32(item + 28, 0);
    Guest_WriteI32(item + 32, 0);
    Guest_WriteF32(item + 36, 1.0f);
  }
  return 1;
}

std::int32_t TextItem_SetScale(GuestAddr item, float scale) {
  const GuestAddr text = TextItem_ShownText(item);
  if (text == 0) return 0;
  std::int32_t width = 0, height = 0;
  Text_MeasureSize(text, &width, &height);
  // For example, width 100 at scale 0.5 gives trunc(100.5 × 0.5) = 50.
  Guest_WriteI32(item + 28, static_cast<std::int32_t>((static_cast<float>(width) + 0.5f) * scale));
  Guest_WriteI32(item + 32, static_cast<std::int32_t>((static_cast<float>(height) + 0.5f) * scale));
  Guest_WriteF32(item + 36, scale);
  return 1;
}

GuestAddr TextItem_ClearText(GuestAddr item) {
  // The +40 word is left as it is, so an item showing borrowed text keeps showing it.
  GString_SetLength(OwnText(item), 0);
  return GString_Data(OwnText(item));
}

void TextItem_Draw(GuestAddr item, std::uint32_t colour, std::uint32_t depth) {
  Draw(item, colour, depth, &Font_DrawText);
}

void TextItem_DrawCentered(GuestAddr item, std::uint32_t colour, std::uint32_t depth) {
  Draw(item, colour, depth, &Font_DrawTextCentered);
}

GuestAddr TextItem_Dtor(GuestAddr item, std::int32_t flag) {
  if (item == 0) return 0;
  GString_Release(OwnText(item));
  // Whether the item's memory is freed depends on Guest_DestroyFrees(flag); the own text is
  // released in either case.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(item));
  return item;
}
