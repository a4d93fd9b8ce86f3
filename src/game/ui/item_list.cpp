/*
 * Runs the item-list screen, where the player moves items between the carried slots and the stock
 * counts or discards them, with three tabs: carried, stock and done. ItemListScreen_Open loads the
 * sprites and starts the image bank. ItemListScreen_Update first steps through set-up states 1 to
 * 3 (sprites, bank, layout parameter file) and then, in state 4, dispatches each frame on the mode
 * word: browsing, an action window, a message box or a discard confirmation. The two list panels
 * store the screen's bank-field address and draw their rows through a guest virtual call on their
 * class word. ItemListScreen_Draw runs only after set-up reaches state 4.
 */
#include "game/ui/item_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/image_bank.h"
#include "game/ui/sprite_group.h"
#include "game/ui/window_manager.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace il = item_list;
namespace lp = list_panel;
namespace ib = image_bank;

namespace {

constexpr std::uint32_t kDepth = 0xFFFF82, kMessageDepth = 0xFFFFE6;
constexpr std::uint32_t kPlain = 0x80808080;
constexpr std::uint32_t kRowInk = 0x7F100E0F, kCursorInk = 0x7FBCBEC8;
// These are the bits tested against the pad's pressed word; every sound effect plays at kVolume.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kConfirm = 0x40, kBack = 0x10;
constexpr std::int32_t kVolume = 0x3FFF;
constexpr std::uint32_t kTransformSize = 32;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
GuestAddr Message(std::int32_t n) { return MessageTable_Find(MessageTable_Get(), n); }
GuestAddr State() { return U32(kGuestGameStateWord); }
GuestAddr Windows() { return U32(kGuestWindowManagerWord); }
GuestAddr FontObject() { return U32(kGuestFontWord); }

// Layout pixels from the top-left corner (y down) to screen positions.
std::int32_t ScreenX(std::int64_t x) { return hal::gs::Gs_ScreenX(static_cast<std::int32_t>(16 * x), -1); }
std::int32_t ScreenY(std::int64_t y) { return hal::gs::Gs_ScreenY(static_cast<std::int32_t>(16 * y), -1); }

using Scratch = ui::GuestScratch;

GuestAddr Carried(GuestAddr s) { return s + il::kCarried; }
GuestAddr Stock(GuestAddr s) { return s + il::kStock; }
// SetUpPanel stores s + kBank in kScreenPtr, so the first read yields the bank field's address and
// the second yields the bank. SpritesOf reads the word four bytes after that field.
GuestAddr BankOf(GuestAddr panel) { return U32(U32(panel + lp::kScreenPtr)); }
GuestAddr SpritesOf(GuestAddr panel) { return U32(U32(panel + lp::kScreenPtr) + 4); }
// This is the absolute row: the first shown row plus the cursor's place in the window.
std::int32_t RowUnderCursor(GuestAddr panel) { return I32(panel + lp::kFirst) + I32(panel + lp::kCursor); }

// Carried slot r's item code, 0 for an empty slot or a slot the list does not have.
std::int32_t CarriedCode(std::int32_t slot) {
  if (slot < 0 || slot >= il::kCarriedLimit || State() == 0) return 0;
  return GameState{State()}.item_list0()[static_cast<std::uint32_t>(slot)];
}
std::int32_t StockCount(std::int32_t kind) {
  // Counts are capped at kStockLimit, so no count that is shown or compared exceeds it.
  return State() != 0 ? std::min(StockList_GetCount(State(), kind), il::kStockLimit) : 0;
}


// A rectangle in layout pixels filled in `colour`.
void Fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t colour) {
  Scratch rect(16);
  if (rect.at() == 0) return;
  SetI32(rect.at(), ScreenX(x0));
  SetI32(rect.at() + 4, ScreenY(y0));
  // Width and height are sizes, not positions, so they are only scaled by 16 and skip the screen
  // conversion.
  SetI32(rect.at() + 8, static_cast<std::int32_t>(16 * (x1 - x0)));
  SetI32(rect.at() + 12, static_cast<std::int32_t>(16 * (y1 - y0)));
  hal::gs::Gs_FillRect(rect.at(), kDepth, colour);
}

void DrawText(GuestAddr text, std::int32_t x, std::int32_t y, float scale, std::uint32_t colour, bool centred) {
  if (text == 0) return;
  const GuestAddr font = FontObject();
  Font_SetColor(font, colour);
  if (centred)
    Font_DrawTextCentered(font, text, x, y, kDepth, scale, 0.0f);
  else
    Font_DrawText(font, text, x, y, kDepth, scale, 0.0f);
}

// The entry of an item code in the screen's image bank.
GuestAddr EntryOf(GuestAddr panel, std::int32_t code) {
  return code > 0 ? ImageBank_Get(BankOf(panel), static_cast<std::uint32_t>(code)) : 0;
}

// The item under the active panel's cursor: the carried code, or the stock
// kind while it has a count; 0 for none.
std::int32_t ItemUnderCursor(GuestAddr s) {
  // Tab 2 is the done entry and holds no item.
  switch (I32(s + il::kTab)) {
    case 0: return CarriedCode(RowUnderCursor(Carried(s)));
    case 1: {
      const std::int32_t kind = ItemList_StockKind(RowUnderCursor(Stock(s)));
      return StockCount(kind) != 0 ? kind : 0;
    }
    default: return 0;
  }
}

void CloseWindow(GuestAddr s) {
  if (const GuestAddr w = U32(s + il::kWindow)) Window_Close(Windows(), w);
  // The field is cleared even when no window was open.
  Guest_WriteU32(s + il::kWindow, 0);
}

void ShowBox(GuestAddr s, std::int32_t message) {
  Guest_WriteU32(s + il::kWindow,
                 Window_OpenMessage(Windows(), 0, 0, kMessageDepth, 2, 0, 0, Message(message), 0x10));
  // Mode 8 waits for confirm or back in ItemListScreen_Update, which then closes the box.
  SetI32(s + il::kMode, 8);
}

void StepPanelTimers(GuestAddr panel) {
  // full is the length of a fade in frames; for example, 60 fps gives 14.
  const std::int32_t full = Fps() * 7 / 30;
  // Highlight 1 fades in until it reaches 3, where it holds. Highlight 2 fades out to 0.
  // kHighlightFrames is the fade progress that ItemList_DrawPanel reads.
  switch (I32(panel + lp::kHighlight)) {
    case 1: {
      const std::int32_t frames = I32(panel + lp::kHighlightFrames) + 1;
      SetI32(panel + lp::kHighlightFrames, frames);
      if (frames >= full) SetI32(panel + lp::kHighlight, 3);
      break;
    }
    case 2: {
      const std::int32_t frames = I32(panel + lp::kHighlightFrames) - 1;
      SetI32(panel + lp::kHighlightFrames, frames);
      if (frames < 1) SetI32(panel + lp::kHighlight, 0);
      break;
    }
    default: break;
  }
  std::int32_t blink = I32(panel + lp::kBlink) + 1;
  // The counter wraps after the frame rate rounded down to even. At 60 fps it counts 0 to 60 and
  // then returns to 0; at 59 fps the limit is 58.
  if (blink > (Fps() & ~1)) blink = 0;
  SetI32(panel + lp::kBlink, blink);
}

// Copies `bytes` bytes of the parameter file to `to` when the rest of the file holds them.
void TakeBlock(GuestAddr file, GuestAddr to, std::uint32_t bytes) {
  // All the bytes are checked before any are taken, so a short file leaves the target untouched.
  // Every caller passes a multiple of 4.
  if (ParamFile{file}.result_left() < static_cast<std::int32_t>(bytes)) return;
  for (std::uint32_t k = 0; k < bytes; k += 4) {
    std::uint32_t word = 0;
    if (!ParamFile_TakeWord(file, &word)) return;
    Guest_WriteU32(to + k, word);
  }
}

void DestroyParam(GuestAddr s) {
  if (const GuestAddr file = U32(s + il::kParam)) ParamFile_Dtor(Guest_Ptr(file), 1);
  Guest_WriteU32(s + il::kParam, 0);
}

// Steps 1 to 5 of browsing; true when the player chose done.
bool Browse(GuestAddr s) {
  const std::uint32_t pads = Pad_GetManager();
  // Stick presses count as buttons here, unlike the pressed word that ItemListScreen_Update passes
  // to the other modes.
  const std::uint16_t pressed = Pad_GetPressed(pads, 0) | Pad_GetStickPressed(pads, 0);
  const std::int32_t tab = I32(s + il::kTab);
  const GuestAddr panel = tab == 0 ? Carried(s) : tab == 1 ? Stock(s) : 0;
  const bool inside = I32(s + il::kInList) != 0 && panel != 0;
  // Confirm outside a list either ends the screen (done tab, returns true) or enters the tab's
  // list and starts its fade-in.
  if ((pressed & kConfirm) != 0 && !inside) {
    if (panel == 0) {
      Se(9);
      return true;
    }
    Se(5);
    SetI32(s + il::kInList, 1);
    SetI32(panel + lp::kHighlight, 1);
    return false;
  }
  if ((pressed & kBack) != 0 && inside) {
    Se(7);
    SetI32(s + il::kInList, 0);
    SetI32(panel + lp::kHighlight, 2);
    return false;
  }
  if (!inside) {
    if ((pressed & kUp) != 0) {
      // Tabs wrap: up from 0 goes to 2, and down from 2 goes to 0.
      SetI32(s + il::kTab, tab == 0 ? 2 : tab - 1);
      Se(3);
    } else if ((pressed & kDown) != 0) {
      SetI32(s + il::kTab, tab == 2 ? 0 : tab + 1);
      Se(3);
    }
    return false;
  }

  // The repeat record holds an up half and a down half. Both are updated every frame inside a list
  // so that their held time stays current.
  const GuestAddr up = s + il::kRepeat, down = up + kPadRepeatHalfSize;
  PadRepeat_Update(up);
  PadRepeat_Update(down);
  if ((pressed & kConfirm) != 0) {
    // Only a row holding an item opens the action window; an empty row plays sound 7.
    if (tab == 0 ? CarriedCode(RowUnderCursor(panel)) != 0
                 : StockCount(ItemList_StockKind(RowUnderCursor(panel))) != 0) {
      // In the window, row 0 moves the item to the other list and row 1 asks to discard it;
      // ChooseAction acts on the row chosen.
      ItemListScreen_ShowMessage(s, 0, tab == 0 ? 233 : 234, 25, false);
      SetI32(s + il::kMode, tab == 0 ? 2 : 4);
    } else {
      Se(7);
    }
  } else {
    // A step fires only when the opposite direction is not held, so holding both moves nothing. A
    // sound plays only when the panel actually moved.
    if (PadRepeatHalf{up}.fires() == 1 && !PadRepeat_IsHeld(down) && ItemList_MovePanel(panel, -1)) Se(3);
    if (PadRepeatHalf{down}.fires() == 1 && !PadRepeat_IsHeld(up) && ItemList_MovePanel(panel, 1)) Se(3);
  }
  // The description is refreshed only inside a list; on the tabs, the last text stays.
  const GuestAddr entry = EntryOf(panel, ItemUnderCursor(s));
  Guest_WriteU32(s + il::kDescription, entry != 0 ? U32(entry + ib::kEntryDescription) : 0);
  return false;
}

// The carried-item and stock-item windows (modes 2 and 4).
// The row chosen in the screen's window, which closes on back or confirm and
// returns to browsing; -1 for no choice (the window stays, was backed out of
// or is gone).
std::int32_t ChosenRow(GuestAddr s, std::uint16_t pressed) {
  if ((pressed & kBack) != 0) {
    CloseWindow(s);
    Se(7);
    SetI32(s + il::kMode, 1);
    return -1;
  }
  // Without back or confirm, the window stays open and the mode is unchanged.
  if ((pressed & kConfirm) == 0) return -1;
  const std::int32_t row = Window_GetCursor(Windows(), U32(s + il::kWindow));
  CloseWindow(s);
  SetI32(s + il::kMode, 1);
  return row;
}

void ChooseAction(GuestAddr s, std::uint16_t pressed, bool stock) {
  const std::int32_t row = ChosenRow(s, pressed);
  if (row < 0) return;
  Se(5);
  // Row 1 opens the discard confirmation. kDiscardList tells Discard which list the item comes
  // from.
  if (row == 1) {
    ItemListScreen_ShowMessage(s, 235, 15, 16, true);
    SetI32(s + il::kDiscardList, stock ? 1 : 0);
    SetI32(s + il::kMode, 16);
    return;
  }
  const GuestAddr state = State();
  // Any row other than 0 or 1 just returns to browsing, as ChosenRow already set mode 1.
  if (row != 0 || state == 0) return;
  if (stock) {
    const std::int32_t kind = ItemList_StockKind(RowUnderCursor(Stock(s)));
    // When the carried slots are full, box 236 opens, and ShowBox's mode 8 replaces the mode 1
    // that ChosenRow set.
    if (ItemSlots_Count(state, 0) >= il::kCarriedLimit) {
      ShowBox(s, 236);
      return;
    }
    const std::int32_t count = StockCount(kind);
    if (count == 0) return;
    StockList_SetCount(state, kind, count - 1);
    ItemSlots_Add(state, 0, kind);
    return;
  }
  const std::int32_t slot = RowUnderCursor(Carried(s));
  const std::int32_t code = CarriedCode(slot);
  // An item with no place in the stock stays carried rather than vanish.
  if (StockList_Index(code) < 0) {
    Se(7);
    return;
  }
  // A stock count already at the limit keeps the item carried and shows box 237.
  if (StockCount(code) >= il::kStockLimit) {
    ShowBox(s, 237);
    return;
  }
  // The stock count is raised before the slot is removed, so the item is never absent from both
  // lists.
  StockList_SetCount(state, code, StockCount(code) + 1);
  ItemSlots_RemoveAt(state, 0, slot);
}

void Discard(GuestAddr s, std::uint16_t pressed) {
  const std::int32_t row = ChosenRow(s, pressed);
  if (row < 0) return;
  // Only row 0 confirms the discard; any other row cancels it with sound 7.
  if (row != 0) {
    Se(7);
    return;
  }
  Se(5);
  const GuestAddr state = State();
  if (state == 0) return;
  if (I32(s + il::kDiscardList) == 1) {
    const std::int32_t kind = ItemList_StockKind(RowUnderCursor(Stock(s)));
    // The count is clamped at 0, so discarding from an empty stock row changes nothing.
    StockList_SetCount(state, kind, std::max(0, StockCount(kind) - 1));
  } else {
    const std::int32_t slot = RowUnderCursor(Carried(s));
    if (slot >= 0 && slot < il::kCarriedLimit) ItemSlots_RemoveAt(state, 0, slot);
  }
}

void DrawArrow(GuestAddr sprites, std::int64_t x, std::int64_t y, float degrees) {
  Scratch t(kTransformSize);
  if (t.at() == 0) return;
  // The transform holds the screen position at +4 and +8, the depth, the colour, two 16.0 scales
  // and the rotation in degrees at +28.
  SetI32(t.at() + 4, ScreenX(x));
  SetI32(t.at() + 8, ScreenY(y));
  Guest_WriteU32(t.at() + 12, kDepth);
  Guest_WriteU32(t.at() + 16, kPlain);
  Guest_WriteF32(t.at() + 20, 16.0f);
  Guest_WriteF32(t.at() + 24, 16.0f);
  Guest_WriteF32(t.at() + 28, degrees);
  hal::gs::SpriteSet_DrawEx(sprites, 1, t.at());
}

void DrawCell(GuestAddr sprites, std::int32_t index, std::uint32_t flags, std::int64_t x, std::int64_t y,
              std::int32_t w, std::int32_t h, std::uint32_t colour) {
  Scratch req(cell_draw::kSize);
  if (req.at() == 0) return;
  // The cell-draw words, in order: flags, screen x, screen y, depth, width, height, colour.
  const std::int32_t words[7] = {static_cast<std::int32_t>(flags), ScreenX(x), ScreenY(y),
                                 static_cast<std::int32_t>(kDepth), w, h, static_cast<std::int32_t>(colour)};
  std::memcpy(Guest_Ptr(req.at()), words, sizeof words);
  Sprite_DrawCell(sprites, index, req.at());
}

void DrawTabs(GuestAddr s, GuestAddr sprites) {
  const std::int32_t tab = I32(s + il::kTab);
  const std::int32_t w = Sprite_Width(sprites, 2), h = Sprite_Height(sprites, 2);
  const std::int32_t labels[3] = {231, 232, 26};
  for (std::int32_t t = 0; t < 3; ++t) {
    // Each tab's position is an 8-byte {x, y} pair in layout pixels.
    const std::int64_t x = I32(s + il::kTabs + 8 * static_cast<GuestAddr>(t));
    const std::int64_t y = I32(s + il::kTabs + 8 * static_cast<GuestAddr>(t) + 4);
    // The shadow sits 2 pixels down and right, the size of tab sprite 2.
    Fill(x + 2, y + 2, x + 2 + w, y + 2 + h, 0x40140E0F);
    hal::gs::SpriteSet_Draw(sprites, 2, ScreenX(x), ScreenY(y), kDepth, kPlain);
    if (t == tab) hal::gs::SpriteSet_Draw(sprites, 3, ScreenX(x), ScreenY(y), kDepth, kPlain);
    DrawText(Message(labels[t]), ScreenX(x + w / 2), ScreenY(y + h / 2), 0.9f, 0x80282B36, true);
    if (t != tab) continue;
    // The selected carried tab gets arrow cell 1 on its left, and the stock tab gets a mirrored
    // arrow on its right. The done tab has none.
    if (t == 0) DrawCell(sprites, 1, 0, x - 4 - Sprite_Width(sprites, 1), y, -1, -1, kPlain);
    if (t == 1) DrawCell(sprites, 1, cell_draw::kFlipX, x + w + 4, y, -1, -1, kPlain);
  }
}

void DrawDescription(GuestAddr s) {
  const GuestAddr text = U32(s + il::kDescription);
  if (text == 0) return;
  Scratch box(kTextBoxSize);
  if (box.at() == 0) return;
  const GuestAddr b = box.at();
  const std::int32_t x0 = I32(s + il::kDescriptionBox), y0 = I32(s + il::kDescriptionBox + 4);
  const std::int32_t x1 = I32(s + il::kDescriptionBox + 8), y1 = I32(s + il::kDescriptionBox + 12);
  Guest_WriteU32(b, text);
  Guest_WriteF32(b + 4, 0.82f);
  Guest_WriteU16(b + 8, static_cast<std::uint16_t>(ScreenX(x0)));
  Guest_WriteU16(b + 10, static_cast<std::uint16_t>(ScreenY(y0)));
  Guest_WriteU32(b + 12, kDepth);
  // The box size is in 1/16 units, clamped so reversed corners give 0.
  Guest_WriteU16(b + 16, static_cast<std::uint16_t>(16 * std::max(0, x1 - x0)));
  Guest_WriteU16(b + 18, static_cast<std::uint16_t>(16 * std::max(0, y1 - y0)));
  Guest_WriteU32(b + 20, 0x7F171B22);
  Guest_WriteU16(b + 24, text_box::kWrap | text_box::kClip | text_box::kColour);
  Font_DrawBox(FontObject(), b);
}

void DrawPicture(GuestAddr s) {
  const std::int64_t x0 = I32(s + il::kPicture), y0 = I32(s + il::kPicture + 4);
  const std::int64_t x1 = I32(s + il::kPicture + 8), y1 = I32(s + il::kPicture + 12);
  // Three fills: a shadow 2 pixels off, the border, and an inner area inset by 2 pixels.
  Fill(x0 + 2, y0 + 2, x1 + 2, y1 + 2, 0x3E161616);
  Fill(x0, y0, x1, y1, 0x7F9AABB9);
  Fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 0x7F070504);
  // The carried panel serves for either tab: both panels point at the same bank field, so they
  // read the same bank.
  const GuestAddr entry = EntryOf(Carried(s), ItemUnderCursor(s));
  if (entry == 0) return;
  Scratch req(cell_draw::kSize);
  if (req.at() == 0) return;
  // Flags 1, with the picture stretched over the inner area inside a 2-pixel margin; its size is
  // in 1/16 units, clamped at 0.
  const std::int32_t words[7] = {1,
                                 ScreenX(x0 + 2),
                                 ScreenY(y0 + 2),
                                 static_cast<std::int32_t>(kDepth),
                                 static_cast<std::int32_t>(16 * std::max<std::int64_t>(0, x1 - x0 - 4)),
                                 static_cast<std::int32_t>(16 * std::max<std::int64_t>(0, y1 - y0 - 4)),
                                 static_cast<std::int32_t>(kPlain)};
  std::memcpy(Guest_Ptr(req.at()), words, sizeof words);
  ImageBankEntry_Draw(entry, req.at());
}

void SetUpPanel(GuestAddr s, GuestAddr panel, std::int32_t rows, GuestAddr class_word) {
  SetI32(panel + 0, 5);
  SetI32(panel + 4, 6);
  SetI32(panel + lp::kRows, rows);
  // BankOf and SpritesOf read through this pointer to the screen's bank field.
  Guest_WriteU32(panel + lp::kScreenPtr, s + il::kBank);
  Guest_WriteU32(panel + lp::kClass, class_word);
}

}  // namespace

// Row 8 gives kind 9 and row 9 gives kind 11, so kind 10 has no row. The stock panel's 21 rows
// cover kinds 1 to 9 and 11 to 22.
std::int32_t ItemList_StockKind(std::int32_t row) { return row <= 8 ? row + 1 : row + 2; }

bool ItemList_MovePanel(GuestAddr panel, std::int32_t direction) {
  const std::int32_t rows = I32(panel + lp::kRows);
  const std::int32_t cursor = I32(panel + lp::kCursor), first = I32(panel + lp::kFirst);
  // Moving up moves the cursor within the window first; at the top row it scrolls, and at row 0 it
  // reports no move.
  if (direction < 0) {
    if (cursor > 0) {
      SetI32(panel + lp::kCursor, cursor - 1);
      return true;
    }
    if (first > 0) {
      SetI32(panel + lp::kFirst, first - 1);
      return true;
    }
    return false;
  }
  // Moving down moves the cursor only when a row exists below it. For example, with 3 rows, first
  // 0 and cursor 2, first + cursor + 1 = 3 and nothing moves.
  if (cursor < lp::kShownRows - 1) {
    if (first + cursor + 1 >= rows) return false;
    SetI32(panel + lp::kCursor, cursor + 1);
    return true;
  }
  // With the cursor on the last shown row, the panel scrolls while rows remain below.
  if (first + lp::kShownRows < rows) {
    SetI32(panel + lp::kFirst, first + 1);
    return true;
  }
  return false;
}

GuestAddr ItemListScreen_Ctor(GuestAddr s) {
  // Zeroing leaves the state at 0, where ItemListScreen_Update returns true until Open runs. It
  // also leaves tab 0 selected and no window open.
  std::memset(Guest_Ptr(s), 0, il::kSize);
  SetI32(s + il::kMode, 1);
  Guest_WriteU32(s + il::kBankPtr, s + il::kBank);
  SetUpPanel(s, Carried(s), il::kCarriedLimit, lp::kCarriedClass);
  SetUpPanel(s, Stock(s), 21, lp::kStockClass);
  PadRepeat_Init(s + il::kRepeat);
  PadRepeat_SetButtons(s + il::kRepeat, kUp, kDown);
  PadRepeat_SetTiming(s + il::kRepeat, 10, 3, 7);
  return s;
}

bool ItemListScreen_Open(GuestAddr s) {
  GuestAddr sprites = U32(s + il::kSprites);
  // An existing sprite set is emptied and reused; otherwise a new one is made.
  if (sprites != 0) {
    hal::gs::SpriteSet_Free(sprites, 0);
  } else {
    sprites = hal::gs::SpriteSet_Init(Guest_Addr(Host_Malloc(hal::gs::kSpriteSetHandleSize)));
    Guest_WriteU32(s + il::kSprites, sprites);
  }
  if (sprites == 0 || !hal::gs::SpriteSet_LoadAsset(sprites, il::kSpriteAsset)) return false;
  // State 1 is set only once the sprite asset load has been accepted.
  SetI32(s + il::kState, 1);
  // The bank is made only once. If its allocation fails, the field stays 0 and state 2 does not
  // wait for it.
  if (U32(s + il::kBank) == 0) {
    const GuestAddr bank = Guest_Addr(Host_Malloc(ib::kSize));
    if (bank != 0) {
      ImageBank_Ctor(bank);
      ImageBank_Open(bank);
    }
    Guest_WriteU32(s + il::kBank, bank);
  }
  return true;
}

bool ItemListScreen_Update(GuestAddr s) {
  // States: 1 waits for the sprites, 2 waits for the bank and starts the layout file, 3 reads the
  // layout, and 4 runs the screen.
  switch (I32(s + il::kState)) {
    case 1:
      if (hal::gs::SpriteSet_IsReady(U32(s + il::kSprites))) SetI32(s + il::kState, 2);
      return false;
    case 2: {
      const GuestAddr bank = U32(s + il::kBank);
      if (bank != 0 && ImageBank_Poll(bank) != 0) return false;
      SetI32(s + il::kState, 3);
      DestroyParam(s);
      void* file = Host_Malloc(kParamFileSize);
      // True ends the screen when the layout file cannot be made or its load cannot start.
      if (file == nullptr) return true;
      ParamFile_Ctor(file);
      Guest_WriteU32(s + il::kParam, Guest_Addr(file));
      return !ParamFile_LoadAsset(file, il::kLayoutAsset);
    }
    case 3: {
      const GuestAddr file = U32(s + il::kParam);
      if (file == 0) return true;
      if (ParamFile_Poll(Guest_Ptr(file)) != 0) return false;
      SetI32(s + il::kState, 4);
      // TakeBlock consumes the file's words in order: 80 layout bytes, then 20 bytes of row
      // spacing shared by both panels, then each panel's 24-byte rectangle. Reordering these calls
      // would shift every later block.
      TakeBlock(file, s + il::kLayout, 80);
      // The shared block is zeroed first, so a file too short for it copies zeros into both
      // panels.
      const GuestAddr shared = Guest_Addr(Guest_Alloc(20));
      if (shared != 0) {
        std::memset(Guest_Ptr(shared), 0, 20);
        TakeBlock(file, shared, 20);
        std::memcpy(Guest_Ptr(Carried(s) + lp::kStep), Guest_Ptr(shared), 20);
        std::memcpy(Guest_Ptr(Stock(s) + lp::kStep), Guest_Ptr(shared), 20);
        Guest_Free(Guest_Ptr(shared));
      }
      TakeBlock(file, Carried(s) + lp::kRect, 24);
      TakeBlock(file, Stock(s) + lp::kRect, 24);
      DestroyParam(s);
      return false;
    }
    case 4: break;
    // Any other state, including 0 before Open, returns true.
    default: return true;
  }

  // Fades and blinking advance every frame in state 4, whatever the mode.
  StepPanelTimers(Carried(s));
  StepPanelTimers(Stock(s));
  const std::uint16_t pressed = Pad_GetPressed(Pad_GetManager(), 0);
  switch (I32(s + il::kMode)) {
    case 1: return Browse(s);
    case 2: ChooseAction(s, pressed, false); break;
    case 4: ChooseAction(s, pressed, true); break;
    case 8:
      if ((pressed & (kConfirm | kBack)) != 0) {
        CloseWindow(s);
        SetI32(s + il::kMode, 1);
      }
      break;
    case 16: Discard(s, pressed); break;
    // An unknown mode falls back to browsing.
    default: SetI32(s + il::kMode, 1); break;
  }
  return false;
}

void ItemListScreen_ShowMessage(GuestAddr s, std::int32_t title, std::int32_t row_a, std::int32_t row_b,
                                bool with_title) {
  const GuestAddr desc = WindowDesc_New().addr();
  if (desc == 0) return;
  Guest_WriteU32(desc + window_desc::kDepth, kDepth);
  // Message addresses are pushed as integers into the row array.
  GArray_PushInt(WindowDesc{desc}.rows(), static_cast<std::int32_t>(Message(row_a)));
  GArray_PushInt(WindowDesc{desc}.rows(), static_cast<std::int32_t>(Message(row_b)));
  if (with_title) {
    Guest_WriteU32(desc + window_desc::kCaption, Message(title));
    SetI32(desc + window_desc::kBand, 100);
    SetI32(desc + window_desc::kHalfWidth, 180);
    SetI32(desc + window_desc::kHalfHeight, 110);
    // Only the titled window (the discard confirmation) starts with its cursor on row 1, which
    // Discard treats as cancel.
    SetI32(desc + window_desc::kCursor, 1);
    SetI32(desc + window_desc::kPriority, 2);
  }
  Guest_WriteU32(s + il::kWindow, Window_Open(Windows(), desc));
  // The row array and the description are freed after Window_Open returns.
  if (const auto rows = WindowDesc{desc}.row_texts().get()) Guest_Free(Guest_Ptr(rows.addr()));
  Guest_Free(Guest_Ptr(desc));
  Se(1);
}

void ItemList_DrawPanel(GuestAddr panel, bool focused) {
  const std::int32_t full = Fps() * 7 / 30;
  // a runs from 0 to 1 over a fade; a zero frame rate counts as fully highlighted.
  const float a = full > 0 ? static_cast<float>(I32(panel + lp::kHighlightFrames)) / static_cast<float>(full) : 1.0f;
  const std::int64_t x0 = I32(panel + lp::kRect), y0 = I32(panel + lp::kRect + 4);
  const std::int64_t x1 = I32(panel + lp::kRect + 8), y1 = I32(panel + lp::kRect + 12);
  if (focused) {
    // For example, at 60 fps (full 14) with 7 fade frames, a = 0.5, so the focus border's alpha is
    // 64 and the veil's alpha is 16.
    const auto alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(128 * a));
    Fill(x0 - 3, y0 - 3, x1 + 3, y1 + 3, alpha << 24 | 0x111976);
  }
  Fill(x0, y0, x1, y1, 0x80B8C9D7);
  const std::int32_t rows = I32(panel + lp::kRows), first = I32(panel + lp::kFirst);
  const std::int64_t x = I32(panel + lp::kFirstX), step = I32(panel + lp::kStep);
  std::int64_t y = I32(panel + lp::kFirstY);
  for (std::int32_t row = first; row < first + lp::kShownRows && row < rows; ++row, y += step) {
    // Each visible row is drawn through slot 1 of the panel's class word, with the row's screen
    // position and its absolute row number.
    GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t, std::int32_t, std::int32_t)>(
        Guest_Ptr(panel), lp::kClass, Guest_VtableSlotOffset(1), panel, ScreenX(x), ScreenY(y), row);
  }
  // The veil is darkest when unhighlighted (alpha 32) and vanishes at full highlight.
  const auto veil = static_cast<std::uint32_t>(static_cast<std::int32_t>((1.0f - a) * 32));
  Fill(x0, y0, x1, y1, veil << 24 | 0x0A0A0A);
  if (!focused) return;
  const GuestAddr sprites = SpritesOf(panel);
  // During the second half of each blink cycle the arrows step 3 pixels outward.
  const std::int64_t out = I32(panel + lp::kBlink) >= Fps() / 2 ? 3 : 0;
  const std::int64_t centre = (x0 + x1) / 2;
  // An arrow appears above when rows are scrolled off the top, and below when rows remain under
  // the window.
  if (first != 0) DrawArrow(sprites, centre, y0 - 5 - out, 270.0f);
  if (first + lp::kShownRows < rows) DrawArrow(sprites, centre, y1 + 5 + out, 90.0f);
}

std::int32_t CarriedList_DrawRow(GuestAddr panel, std::int32_t x, std::int32_t y, std::int32_t row) {
  const GuestAddr sprites = SpritesOf(panel);
  const bool at_cursor = row == RowUnderCursor(panel);
  hal::gs::SpriteSet_Draw(sprites, at_cursor ? 6 : 5, x, y, kDepth, kPlain);
  const std::int32_t code = CarriedCode(row);
  const GuestAddr entry = EntryOf(panel, code);
  if (entry != 0) {
    DrawText(U32(entry + ib::kEntryName), ui::ScreenMoved(x, I32(panel + lp::kNameX)),
             ui::ScreenMoved(y, I32(panel + lp::kNameY)), 0.9f,
             at_cursor ? kCursorInk : kRowInk, false);
  }
  return code;
}

std::int32_t StockList_DrawRow(GuestAddr panel, std::int32_t x, std::int32_t y, std::int32_t row) {
  const GuestAddr sprites = SpritesOf(panel);
  const bool at_cursor = row == RowUnderCursor(panel);
  const std::int32_t box_x = ui::ScreenMoved(x, I32(panel + lp::kCountX));
  const std::int32_t box_y = ui::ScreenMoved(y, I32(panel + lp::kCountY));
  const std::int32_t box = at_cursor ? 10 : 9;
  hal::gs::SpriteSet_Draw(sprites, at_cursor ? 8 : 7, x, y, kDepth, kPlain);
  hal::gs::SpriteSet_Draw(sprites, box, box_x, box_y, kDepth, kPlain);
  const std::int32_t kind = ItemList_StockKind(row);
  // An unknown stock kind shows only its empty row and count box.
  if (State() == 0 || !StockList_IsKnown(State(), kind)) return kind;
  const std::uint32_t ink = at_cursor ? kCursorInk : kRowInk;
  if (const GuestAddr entry = EntryOf(panel, kind)) {
    DrawText(U32(entry + ib::kEntryName), ui::ScreenMoved(x, I32(panel + lp::kNameX)),
             ui::ScreenMoved(y, I32(panel + lp::kNameY)), 0.9f,
             ink, false);
  }
  // Eight times the width is half the box in 1/16 screen units, so cx and cy mark the box's
  // centre.
  const auto cx = static_cast<std::int32_t>(box_x + 8 * std::int64_t{Sprite_Width(sprites, box)});
  const auto cy = static_cast<std::int32_t>(box_y + 8 * std::int64_t{Sprite_Height(sprites, box)});
  DrawText(Message(12), ui::ScreenMoved(cx, 4), ui::ScreenMoved(cy, -9), 0.92f, ink, false);
  Scratch digits(32);
  if (digits.at() != 0) {
    char text[12];
    // The count's ASCII digits are widened to UTF-16 characters for the font.
    std::snprintf(text, sizeof text, "%d", StockCount(kind));
    for (std::size_t k = 0; text[k] != 0; ++k)
      Guest_WriteU16(digits.at() + 2 * static_cast<GuestAddr>(k), static_cast<std::uint8_t>(text[k]));
    DrawText(digits.at(), cx, cy, 0.9f, ink, true);
  }
  return kind;
}

void ItemListScreen_Draw(GuestAddr s) {
  const GuestAddr sprites = U32(s + il::kSprites);
  // Nothing is drawn until set-up has reached state 4 with a sprite set.
  if (I32(s + il::kState) != 4 || sprites == 0) return;
  hal::gs::SpriteSet_Draw(sprites, 0, ScreenX(0), ScreenY(0), kDepth, kPlain);
  DrawTabs(s, sprites);
  ItemList_DrawPanel(Carried(s), I32(s + il::kTab) == 0);
  ItemList_DrawPanel(Stock(s), I32(s + il::kTab) == 1);
  hal::gs::SpriteSet_Draw(sprites, 4, ScreenX(I32(s + il::kFrame)), ScreenY(I32(s + il::kFrame + 4)), kDepth,
                             kPlain);
  DrawDescription(s);
  DrawPicture(s);
  const bool browsing = I32(s + il::kMode) == 1;
  const GuestAddr hint = s + il::kHint, other = s + il::kHintOther;
  // While browsing, only message 22 shows, at kHint. In other modes, 22 moves to kHintOther and 23
  // takes kHint.
  const GuestAddr first = browsing ? hint : other;
  DrawText(Message(22), ScreenX(I32(first)), ScreenY(I32(first + 4)), 1.0f, kCursorInk, false);
  if (!browsing) DrawText(Message(23), ScreenX(I32(hint)), ScreenY(I32(hint + 4)), 1.0f, kCursorInk, false);
}

void ItemListScreen_Dtor(GuestAddr s, std::int16_t flag) {
  if (s == 0) return;
  // Flag 1 makes ImageBank_Dtor free the bank's memory too.
  if (const GuestAddr bank = U32(s + il::kBank)) ImageBank_Dtor(bank, 1);
  Guest_WriteU32(s + il::kBank, 0);
  if (const GuestAddr sprites = U32(s + il::kSprites)) hal::gs::SpriteSet_Free(sprites, 1);
  Guest_WriteU32(s + il::kSprites, 0);
  DestroyParam(s);
  // Every window of the window manager closes, not only this screen's.
  Window_CloseAll(Windows());
  Guest_WriteU32(s + il::kWindow, 0);
  // The panels' class words go back to the base class.
  Guest_WriteU32(Carried(s) + lp::kClass, lp::kBaseClass);
  Guest_WriteU32(Stock(s) + lp::kClass, lp::kBaseClass);
  if (flag > 0) Host_Free(Guest_Ptr(s));
}

namespace {

// Registers the two row drawers under the list_panel addresses of the carried and stock row
// methods.
const GuestRegistrar kRegistrations{{
    {lp::kCarriedDrawRow, GUEST_FN(CarriedList_DrawRow)},
    {lp::kStockDrawRow, GUEST_FN(StockList_DrawRow)},
}};

}  // namespace
