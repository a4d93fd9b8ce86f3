/*
 * Runs a shop screen that opens from a HUD event. A shop table asset is parsed into host records:
 * each shop has four tiers of stock and eleven spoken lines with sounds, plus shared texts. Each
 * frame, Shop_Update moves a state machine: 0 fills the rows, 1 slides the panels in, 2 browses, 3
 * asks to buy, 4, 5 and 7 show a note, and 6 asks to pay. States 8 and above slide the panels out
 * and hand the state number back to the HUD. Shop_Draw renders the list, money panel, item card
 * and widgets for the current state, and the registrations bind four of these functions to guest
 * addresses.
 */
#include "game/ui/shop.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/data_file.h"
#include "files/message_table.h"
#include "game/ui/font.h"
#include "game/ui/gs_words.h"
#include "game/ui/hud.h"
#include "game/ui/image_bank.h"
#include "game/ui/speech_widget.h"
#include "game/ui/sprite_group.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace sp = shop;
namespace ib = image_bank;
using namespace hal::gs;

namespace {

// Volume for every sound effect and every spoken line's stream.
constexpr std::int32_t kVolume = 0x3FFF;
// Bytes in the receipt buffer: 254 UTF-16 units plus a terminator need 510, so a full note fits.
constexpr std::uint32_t kNoteSize = 512;
constexpr std::int32_t kNoteLimit = 254;
constexpr std::uint32_t kDepth = 0xFFF000;
constexpr std::uint32_t kWhite = 0x80FFFFFF;
constexpr float kSmall = 0.82f;
// Frames kSlide2 must count up to in a closing state before Shop_Update returns 0.
constexpr std::int32_t kClosingFrames = 30;

// The image's layouts.
constexpr GuestAddr kListBackground0 = 0x2D9B60, kListBackground1 = 0x2D9B78;
constexpr GuestAddr kEntryCell = 0x2D9BB4;
constexpr GuestAddr kFrame = 0x2D9BD0;
constexpr GuestAddr kDescription = 0x2D9C1C, kDescriptionColour = 0x2D9C2C;
// Four row layouts, one per visible list row. +4/+8 place the row, +12 offsets the price and +16
// sizes the square picture, all in 16-unit blocks.
constexpr GuestAddr kRowLayouts = 0x2D9C30;
constexpr GuestAddr kArrowUpPressed = 0x2D9C90, kArrowUp = 0x2D9CC0, kArrowDownPressed = 0x2D9CF0,
                    kArrowDown = 0x2D9D20;
// kCardPlaces holds the card's name position and colour, its price position and colour, and its
// picture rectangle, read as consecutive words.
constexpr GuestAddr kCard = 0x2D9D50, kCardAsk = 0x2D9D98, kCardPlaces = 0x2D9DCC, kCardChoose = 0x2D9E10;
// kMoneyPlaces holds the label position, the amount position and, at +28, the colour of both.
constexpr GuestAddr kMoneyPanel = 0x2D9E40, kMoneyPlaces = 0x2D9E74;

// Host record of one shop entry.
struct ShopRecord {
  // Four tiers of eight goods, four bytes each: a little-endian u16 code, then a u16 price.
  std::uint8_t stock[128];
  // Per-line stream id; 0 plays nothing.
  std::int16_t sound[11];
  // Pointers into the guest copy of the table, so they stay valid only while that data is kept.
  GuestAddr text[11];
  // A one-byte-character name of the sprite set loaded for this shop.
  GuestAddr path;
};

struct Table {
  // Set by the first load attempt, so Shop_Update does not retry a failed load every frame; only
  // Shop_FreeTable clears it.
  bool attempted = false;
  GuestAddr data = 0;  // the guest copy of asset 140, kept for the run
  // Owns the data; deleted by Shop_FreeTable.
  GuestAddr loader = 0;
  // Five shared UTF-16 texts: 0 the buy question, 1 the pay question, 2 the money label, 3 the
  // receipt format and 4 the browse hint.
  GuestAddr shared[5] = {};
  std::vector<ShopRecord> entries;
};
Table& T() {
  static Table t;
  return t;
}

GuestKeptBlock g_note(kNoteSize);  // the receipt buffer, made on first use
// Set only for the span of Shop_Draw; Shop_DrawElement's cell draws read it.
GuestAddr g_draw_sprites = 0;   // the asset-105 set of the shop being drawn

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
GameState State() { return GameState{Guest_ReadU32(kGuestGameStateWord)}; }
void Se(std::int32_t id) { Sound_PlaySe(id, 0, kVolume); }
GuestAddr FontObject() { return Guest_ReadU32(kGuestFontWord); }

// The end of a zero-terminated text of `unit`-byte characters from
// `offset`, past its terminator; 0 when it does not end inside the data.
std::uint64_t TextEnd(GuestAddr data, std::uint64_t offset, std::uint32_t size, std::uint32_t unit) {
  // The loop bound keeps a whole character inside `size`. Example: size 10, unit 2, offset 6 reads
  // 6 and 8, and a zero at 8 returns 10.
  for (std::uint64_t at = offset; at + unit <= size; at += unit) {
    const GuestAddr p = data + static_cast<GuestAddr>(at);
    if ((unit == 2 ? Guest_ReadU16(p) : Guest_ReadU8(p)) == 0) return at + unit;
  }
  return 0;
}

// The shop's record by its kIndex, or null when the index is outside the parsed entries.
const ShopRecord* Entry(GuestAddr s) {
  const std::int32_t index = I32(s + sp::kIndex);
  if (index < 0 || static_cast<std::size_t>(index) >= T().entries.size()) return nullptr;
  return &T().entries[static_cast<std::size_t>(index)];
}

// Eight rows of four bytes: a u16 code, then a u16 price.
GuestAddr RowAt(GuestAddr s, std::int32_t row) { return s + sp::kRows + 4 * static_cast<GuestAddr>(row); }
std::uint16_t RowCode(GuestAddr s, std::int32_t row) { return Guest_ReadU16(RowAt(s, row)); }
std::uint16_t RowPrice(GuestAddr s, std::int32_t row) { return Guest_ReadU16(RowAt(s, row) + 2); }
// The image bank entry for a row's good, or 0 for an empty row.
GuestAddr Good(GuestAddr s, std::int32_t row) {
  const std::uint16_t code = RowCode(s, row);
  return code != 0 ? ImageBank_Get(U32(s + sp::kBank), code) : 0;
}

// Every state change says that state's line. States 4, 5 and 7 arm an 80-frame note timer, and
// state 6 clears it.
void SetState(GuestAddr s, std::int32_t state) {
  SetI32(s + sp::kState, state);
  if (state == 4 || state == 5 || state == 7) SetI32(s + sp::kNoteFrames, 80);
  if (state == 6) SetI32(s + sp::kNoteFrames, 0);
  Shop_SayLine(s);
}

// Maps power points to a tier: up to 30 gives 0, 31–60 gives 1, 61–80 gives 2 and 81–100 gives 3.
// For example, 75 gives 2, and anything above 100 keeps the old tier.
std::int32_t TierOf(std::int32_t value, std::int32_t old) {
  if (value <= 30) return 0;
  if (value <= 60) return 1;
  if (value <= 80) return 2;
  if (value <= 100) return 3;
  return old;
}

// Draws `text` in a box at (x, y) (GS units).
void DrawTextBox(GuestAddr text, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                 std::uint32_t colour, std::uint16_t flags) {
  // Always adds the colour flag, so `colour` is used whatever `flags` holds.
  Font_DrawTextBox(text, kSmall, x, y, kDepth, w, h, colour, static_cast<std::uint16_t>(flags | text_box::kColour));
}

// "%d" and message 5 of a price or sum.
void DrawAmount(std::int32_t amount, std::int32_t x, std::int32_t y, std::uint32_t colour, bool centred) {
  // 64 bytes hold 32 UTF-16 units. Each ASCII digit is widened to one unit, so 250 becomes
  // '2','5','0',0 before message 5 is appended with a 32-unit limit.
  const GuestAddr text = Guest_Addr(Guest_Alloc(64));
  if (text == 0) return;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", amount);
  GuestAddr at = text;
  for (const char* c = digits; *c != 0; ++c, at += 2) Guest_WriteU16(at, static_cast<std::uint8_t>(*c));
  Guest_WriteU16(at, 0);
  const GuestAddr unit = MessageTable_Find(MessageTable_Get(), 5);
  if (unit != 0) WStr_Append(text, unit, 32);
  const GuestAddr font = FontObject();
  Font_SetColor(font, colour);
  if (centred)
    Font_DrawTextCentered(font, text, x, y, kDepth, kSmall, 0);
  else
    DrawTextBox(text, x, y, 0, 0, colour, 0);
  Guest_Free(Guest_Ptr(text));
}

void DrawPicture(GuestAddr entry, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  if (entry == 0) return;
  const GuestAddr req = CellDraw_New(4, x, y, kDepth, w, h, 0x80808080u);
  if (req == 0) return;
  ImageBankEntry_Draw(entry, req);
  Guest_Free(Guest_Ptr(req));
}

// Draws `count` consecutive layout elements from `first`.
void DrawElements(GuestAddr first, std::int32_t count, std::int32_t x, std::int32_t y) {
  for (std::int32_t k = 0; k < count; ++k) Shop_DrawElement(first + sp::kElementSize * static_cast<GuestAddr>(k), x, y);
}

// The element with another cell.
void DrawElementCell(GuestAddr element, std::int32_t cell, std::int32_t x, std::int32_t y) {
  // Copies the element word by word and replaces only its first word, the cell, so the shared
  // layout is left untouched.
  const GuestAddr copy = Guest_Addr(Guest_Alloc(sp::kElementSize));
  if (copy == 0) return;
  for (GuestAddr k = 0; k < sp::kElementSize; k += 4) Guest_WriteU32(copy + k, U32(element + k));
  SetI32(copy, cell);
  Shop_DrawElement(copy, x, y);
  Guest_Free(Guest_Ptr(copy));
}

// Step 5 of the update in states 1 to 7.
void StepInput(GuestAddr s) {
  const std::uint32_t pad = Pad_GetManager();
  // Stick presses count as button presses.
  std::uint32_t in = Pad_GetPressed(pad, 0) | Pad_GetStickPressed(pad, 0);
  const GuestAddr repeat = U32(s + sp::kRepeat);
  // The repeater was set to buttons 0x1000 and 0x4000, so holding up or down keeps firing those
  // bits.
  if (repeat != 0) {
    PadRepeat_Update(repeat);
    PadRepeat_Update(repeat + kPadRepeatHalfSize);
    if (PadRepeat{repeat}.first().fires() == 1) in |= 0x1000;
    if (PadRepeat{repeat}.second().fires() == 1) in |= 0x4000;
  }
  // The three slide counters count down to 0 as the panels slide in.
  for (const GuestAddr slide : {sp::kSlide0, sp::kSlide1})
    if (I32(s + slide) > 0) SetI32(s + slide, I32(s + slide) - 1);
  // While kSlide2 still counts down, state 1 ends its frame here. The frame after it reaches 0,
  // state 1 becomes browsing.
  if (I32(s + sp::kSlide2) > 0) {
    SetI32(s + sp::kSlide2, I32(s + sp::kSlide2) - 1);
    if (I32(s + sp::kState) == 1) return;
  }
  if (I32(s + sp::kState) == 1) SetState(s, 2);
  // The pressed-arrow bits 4 and 8 last three frames.
  if (I32(s + sp::kArrowFrames) > 0) {
    SetI32(s + sp::kArrowFrames, I32(s + sp::kArrowFrames) - 1);
    if (I32(s + sp::kArrowFrames) == 0) SetI32(s + sp::kArrows, I32(s + sp::kArrows) & ~0xC);
  }
  const GameState state = State();
  const bool confirm = (in & 0x40) != 0, cancel = (in & 0x10) != 0;
  // Up selects 1 and down selects 2; a change plays sound 3.
  auto yes_no = [&] {
    std::int32_t v = I32(s + sp::kYesNo);
    if ((in & 0x1000) != 0) v = 1;
    if ((in & 0x4000) != 0) v = 2;
    if (v != I32(s + sp::kYesNo)) Se(3);
    SetI32(s + sp::kYesNo, v);
  };
  switch (I32(s + sp::kState)) {
    case 2: {
      std::int32_t cursor = I32(s + sp::kCursor);
      const std::int32_t before = cursor;
      if ((in & 0x1000) != 0) {
        cursor = std::max(0, cursor - 1);
        SetI32(s + sp::kArrows, I32(s + sp::kArrows) | 4);
        SetI32(s + sp::kArrowFrames, 3);
      }
      if ((in & 0x4000) != 0) {
        // The cursor ranges over all eight rows, including empty ones.
        cursor = std::min(7, cursor + 1);
        SetI32(s + sp::kArrows, I32(s + sp::kArrows) | 8);
        SetI32(s + sp::kArrowFrames, 3);
      }
      if (cursor != before) Se(3);
      SetI32(s + sp::kCursor, cursor);
      // Keeps a four-row window. Example: first 0 with the cursor moving to 4 gives first 1, and
      // the clamp caps first at 4, the last window over eight rows.
      const std::int32_t start = I32(s + sp::kFirstRow);
      std::int32_t first = start;
      if (cursor < first) first = cursor;
      if (cursor > first + 3) first += 1;
      first = std::clamp(first, 0, 4);
      SetI32(s + sp::kFirstRow, first);
      // Bit 1 (up arrow) follows the window start from before this frame; bit 2 (down arrow) shows
      // unless the window is at 4.
      std::int32_t arrows = I32(s + sp::kArrows) & 0xC;
      if (start > 0) arrows |= 1;
      if (first != 4) arrows |= 2;
      SetI32(s + sp::kArrows, arrows);
      // Only a non-empty row opens the question, with yes preselected.
      if (confirm && RowCode(s, cursor) != 0) {
        Se(5);
        SetI32(s + sp::kYesNo, 1);
        SetState(s, 3);
      } else if (cancel) {
        Se(7);
        SetState(s, 8);
      }
      break;
    }
    case 3:
      yes_no();
      if (confirm && I32(s + sp::kYesNo) == 1) {
        Se(5);
        const std::int32_t cursor = I32(s + sp::kCursor);
        const std::uint16_t code = RowCode(s, cursor);
        const GuestAddr entry = Good(s, cursor);
        // Entries whose first byte is 4 go on the code list, which Shop_FillRows later skips.
        // Other goods need a free item slot, or the shop moves to state 5 without adding anything.
        if (entry != 0 && Guest_ReadU8(entry) == 4) {
          CodeList_Add(state.addr(), code);
        } else if (ItemSlots_HasFree(state.addr(), 0) == 0) {
          SetState(s, 5);
          break;
        } else {
          ItemSlots_Add(state.addr(), 0, code & 0xFF);
        }
        SetState(s, 4);
        const GuestAddr owner = U32(s + sp::kOwner);
        // The receipt is posted to the owning HUD for 80 frames, built from shared text 3 and the
        // good's name.
        if (owner != 0 && entry != 0 && T().shared[3] != 0) {
          if (const GuestAddr note = g_note.Get(); note != 0) {
            Shop_FormatNote(note, T().shared[3], U32(entry + ib::kEntryName));
            Hud_AddMessage(owner, note, 80, 0);
          }
        }
      } else if (confirm || cancel) {
        Se(confirm ? 5 : 7);
        SetState(s, 2);
      }
      break;
    case 4:
    case 5:
    case 7:
      // 0x50 is confirm or cancel. State 7 refills the rows so bought code-list goods drop out; 4
      // goes on to the pay question, while 5 and 7 go back to browsing.
      if ((in & 0x50) != 0) {
        Se(confirm ? 5 : 7);
        const std::int32_t now = I32(s + sp::kState);
        if (now == 7) Shop_FillRows(s);
        SetState(s, now == 4 ? 6 : 2);
      }
      break;
    case 6:
      yes_no();
      if (cancel && !confirm) Se(7);
      if (confirm) {
        Se(5);
        // Answering no moves to state 10, which, like 9, is a closing state.
        if (I32(s + sp::kYesNo) != 1) {
          SetState(s, 10);
          break;
        }
        const std::int32_t price = RowPrice(s, I32(s + sp::kCursor));
        // The shop takes the money as an unsigned 16-bit number.
        const std::int32_t money = static_cast<std::uint16_t>(state.money().get());
        if (price > money) {
          SetState(s, 9);
          break;
        }
        // Money is capped at 9999. Example: 500 money and a price of 120 leaves 380 and records
        // 120 spent. With 12000 money, the same price leaves 9999 and records 2001.
        const std::int32_t left = std::min(money - price, 9999);
        state.money() = static_cast<std::int16_t>(left);
        const std::int32_t spent = money - left;
        GuestField<std::uint16_t> counter = spent >= 0 ? state.money_spent() : state.money_gained();
        // The counter saturates at 0xFFFF.
        counter = static_cast<std::uint16_t>(std::min<std::int32_t>(0xFFFF, counter + std::abs(spent)));
        SetState(s, 7);
      }
      break;
    default:
      break;
  }
  // Runs every frame, so the choice widget always mirrors kYesNo.
  Choice_SetCursor(U32(s + sp::kMessage), I32(s + sp::kYesNo));
}

}  // namespace

// The layout is a u32 that must be 3, a u32 record count and five UTF-16 shared texts. Each record
// follows as 128 stock bytes, eleven pairs of an i16 sound and a UTF-16 text, and a one-byte path
// padded to an even offset. A truncated record stops parsing but keeps the earlier ones; parsing
// fails when no record is kept.
bool Shop_ParseTable(GuestAddr data, std::uint32_t size) {
  Table& t = T();
  t.entries.clear();
  for (GuestAddr& s : t.shared) s = 0;
  if (data == 0 || size < 8 || Guest_ReadU32(data) != 3) return false;
  const std::uint32_t count = Guest_ReadU32(data + 4);
  std::uint64_t at = 8;
  for (GuestAddr& shared : t.shared) {
    const std::uint64_t end = TextEnd(data, at, size, 2);
    // A shared text without its terminator voids all of them.
    if (end == 0) {
      for (GuestAddr& s : t.shared) s = 0;
      return false;
    }
    shared = data + static_cast<GuestAddr>(at);
    at = end;
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    ShopRecord r{};
    if (at + 128 > size) break;
    for (GuestAddr b = 0; b < 128; ++b) r.stock[b] = Guest_ReadU8(data + static_cast<GuestAddr>(at) + b);
    std::uint64_t p = at + 128;
    bool fits = true;
    for (int line = 0; line < 11 && fits; ++line) {
      if (p + 2 > size) {
        fits = false;
        break;
      }
      r.sound[line] = Guest_ReadI16(data + static_cast<GuestAddr>(p));
      const std::uint64_t end = TextEnd(data, p + 2, size, 2);
      fits = end != 0;
      r.text[line] = data + static_cast<GuestAddr>(p + 2);
      p = end;
    }
    // A record is pushed only when every part ended inside `size`.
    if (!fits) break;
    const std::uint64_t end = TextEnd(data, p, size, 1);
    if (end == 0) break;
    r.path = data + static_cast<GuestAddr>(p);
    t.entries.push_back(r);
    // Re-aligns to two bytes for the next record's u16 reads. Example: a path ending at 301 moves
    // on to 302.
    at = end + (end % 2);
  }
  if (t.entries.empty()) {
    for (GuestAddr& s : t.shared) s = 0;
    return false;
  }
  t.data = data;
  return true;
}

bool Shop_LoadTable() {
  Table& t = T();
  // A table already parsed is reused.
  if (!t.entries.empty()) return true;
  t.attempted = true;
  const GuestAddr loader = Guest_Addr(Host_Malloc(kDataFileSize));
  if (loader == 0) return false;
  DataFile_Init(loader);
  if (!DataFile_LoadAsset(loader, sp::kTableAsset) ||
      !Shop_ParseTable(DataFile_GetData(loader), DataFile_GetSize(loader))) {
    // On failure the loader is deleted, but `attempted` stays set.
    DataFile_Delete(loader, 1);
    return false;
  }
  t.loader = loader;
  return true;
}

void Shop_FreeTable() {
  Table& t = T();
  t.entries.clear();
  for (GuestAddr& s : t.shared) s = 0;
  if (t.loader != 0) DataFile_Delete(t.loader, 1);
  // Resetting to a fresh Table clears `attempted`, so the next Shop_Update loads again.
  t = Table{};
  g_note = GuestKeptBlock(kNoteSize);
}

std::int32_t Shop_TableCount() { return static_cast<std::int32_t>(T().entries.size()); }

std::int32_t Shop_OpenForEvent(GuestAddr hud, GuestAddr record) {
  if (hud == 0) return 1;
  // The shop object is made once per HUD and reused by later events; any part that fails to
  // allocate is left as 0.
  if (U32(hud + hud::kShop) == 0) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(sp::kSize));
    if (s == 0) return 1;
    Guest_WriteU32(s + sp::kVtableWord, sp::kVtable);
    const GuestAddr repeat = Guest_Addr(Guest_Alloc(kPadRepeatSize));
    if (repeat != 0) {
      PadRepeat_Init(repeat);
      Guest_WriteU32(repeat + kPadRepeatVtableOffset, kPadRepeatListVtable);
      // Up and down repeat with timing 10, 3 and 7.
      PadRepeat_SetButtons(repeat, 0x1000, 0x4000);
      PadRepeat_SetTiming(repeat, 10, 3, 7);
    }
    Guest_WriteU32(s + sp::kRepeat, repeat);
    // The frame, entry cell and list/money panels start 30, 10 and 20 slide steps away, so they
    // arrive at different times.
    SetI32(s + sp::kSlide2, 30);
    SetI32(s + sp::kSlide0, 10);
    SetI32(s + sp::kSlide1, 20);
    Guest_WriteU32(s + sp::kMessage, Widget_New(widget::kShopMessage));
    const GuestAddr sprites = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
    if (sprites != 0) {
      SpriteSet_Init(sprites);
      SpriteSet_LoadAsset(sprites, sp::kSpriteAsset, -1);
    }
    Guest_WriteU32(s + sp::kSprites, sprites);
    const GuestAddr bank = Guest_Addr(Host_Malloc(ib::kSize));
    if (bank != 0) {
      ImageBank_Ctor(bank);
      ImageBank_Open(bank);
    }
    Guest_WriteU32(s + sp::kBank, bank);
    Guest_WriteU32(hud + hud::kShop, s);
  }
  const GuestAddr s = U32(hud + hud::kShop);
  // Calls the object's show slot through its vtable with the opening record and the HUD as owner.
  // The result is ignored, and 1 is always returned.
  GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr, GuestAddr)>(Guest_Ptr(s), sp::kVtableWord, hud::kSlotShow, s,
                                                                  record, hud);
  return 1;
}

std::int32_t Shop_IsOpen(GuestAddr hud) { return hud != 0 && U32(hud + hud::kShop) != 0 ? 1 : 0; }
std::int32_t Shop_GetResult(GuestAddr hud) { return hud != 0 ? I32(hud + hud::kShopResult) : 0; }

std::int32_t Shop_Show(GuestAddr s, GuestAddr record, GuestAddr owner) {
  const ShopOpening opening{record};
  SetI32(s + sp::kIndex, opening.index());
  Guest_WriteU32(s + sp::kListener, opening.listener().get().addr());
  Guest_WriteU32(s + sp::kKeeper, opening.keeper().get().addr());
  Guest_WriteU32(s + sp::kOwner, owner);
  const GameState state = State();
  // Faction 1's power points decide the tier.
  const std::int32_t faction = state ? state.power_points()[1].get() : 0;
  SetI32(s + sp::kFaction, faction);
  SetI32(s + sp::kTier, TierOf(faction, I32(s + sp::kTier)));
  return 1;
}

void Shop_FillRows(GuestAddr s) {
  // Clears all eight rows, so a missing entry leaves the list empty with a count of 0.
  for (GuestAddr k = 0; k < 32; k += 4) Guest_WriteU32(s + sp::kRows + k, 0);
  const ShopRecord* e = Entry(s);
  std::int16_t count = 0;
  if (e != nullptr) {
    const std::int32_t tier = std::clamp(I32(s + sp::kTier), 0, 3);
    std::int32_t next = 0;
    for (std::int32_t g = 0; g < 8; ++g) {
      // Tier t's goods start at byte 32·t. Example: tier 2 reads bytes 64 to 95.
      const std::uint8_t* good = e->stock + 4 * (8 * tier + g);
      const std::uint16_t code = static_cast<std::uint16_t>(good[0] | good[1] << 8);
      const std::uint16_t price = static_cast<std::uint16_t>(good[2] | good[3] << 8);
      // Goods already on the code list are skipped, and later goods move up to fill the gap.
      if (CodeList_Contains(State().addr(), code) != 0) continue;
      Guest_WriteU16(RowAt(s, next), code);
      Guest_WriteU16(RowAt(s, next) + 2, price);
      ++next;
      if (code != 0) ++count;
    }
  }
  Guest_WriteI16(s + sp::kRowCount, count);
}

void Shop_SayLine(GuestAddr s) {
  // Maps state to line: 1→0, 2→1, 3→2, 4→3, 5→9, 6→4, 7→10, 8→8, 9→5, 10→6.
  static constexpr std::int32_t kLine[11] = {-1, 0, 1, 2, 3, 9, 4, 10, 8, 5, 6};
  // The speech widget is created on the first call, even when no line is said.
  if (U32(s + sp::kPlaced) == 0) Guest_WriteU32(s + sp::kPlaced, Widget_New(widget::kPlaced));
  const std::int32_t state = I32(s + sp::kState);
  const ShopRecord* e = Entry(s);
  if (state < 1 || state > 10 || e == nullptr) return;
  const std::int32_t line = kLine[state];
  const GuestAddr record = Guest_Addr(Guest_Alloc(widget::kShowRecordSize));
  if (record == 0) return;
  if (const GuestAddr placed = U32(s + sp::kPlaced)) {
    ShowRecord_Write(record, {U32(s + sp::kKeeper), U32(s + sp::kListener), -1, 0, -1, e->text[line]});
    Widget_CallShow(placed, record);
  }
  // The two questions also show the shared buy or pay text in the choice widget.
  if (state == 3 || state == 6) {
    if (const GuestAddr message = U32(s + sp::kMessage)) {
      ShowRecord_Write(record, {0, 0, -1, 0, -1, T().shared[state == 3 ? 0 : 1]});
      Widget_CallShow(message, record);
    }
  }
  Guest_Free(Guest_Ptr(record));
  if (e->sound[line] != 0) Sound_PlayEffectStream(e->sound[line], 0, kVolume, 0);
}

std::int32_t Shop_Update(GuestAddr s) {
  Table& t = T();
  const std::int32_t state = I32(s + sp::kState);
  // A missing table is looked for only while the shop is still open.
  if (t.entries.empty() && state < 8) {
    if (!t.attempted) Shop_LoadTable();
    if (t.entries.empty()) {
      // Without a table nothing could ever be sold: the shop leaves as the
      // player would, and the waiting script goes on.
      std::printf("[shop] no shop table: the shop closes\n");
      std::fflush(stdout);
      // Set directly rather than through SetState, so no line is said.
      SetI32(s + sp::kState, 8);
    }
  }
  if (I32(s + sp::kState) < 8) {
    // Nothing else runs while the image bank is still busy.
    if (ImageBank_Poll(U32(s + sp::kBank)) != 0) return 1;
    if (U32(s + sp::kEntrySprites) == 0) {
      // An out-of-range index falls back to the first shop, whose record exists here because the
      // table is not empty.
      if (Entry(s) == nullptr) SetI32(s + sp::kIndex, 0);
      const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
      if (handle != 0) {
        SpriteSet_Init(handle);
        SpriteSet_LoadNamed(handle, static_cast<const char*>(Guest_Ptr(Entry(s)->path)));
      }
      Guest_WriteU32(s + sp::kEntrySprites, handle);
    }
  }
  if (const GuestAddr placed = U32(s + sp::kPlaced)) Widget_CallUpdate(placed);
  const std::int32_t now = I32(s + sp::kState);
  if (now == 0) {
    Shop_FillRows(s);
    SetState(s, 1);
    return 1;
  }
  if (now <= 7) {
    StepInput(s);
    return 1;
  }
  // In closing states the counters count back up, so the panels slide out. Example: cancelling
  // with kSlide2 at 0 returns 0 thirty frames later, with result 8.
  for (const GuestAddr slide : {sp::kSlide0, sp::kSlide1, sp::kSlide2}) SetI32(s + slide, I32(s + slide) + 1);
  if (I32(s + sp::kSlide2) >= kClosingFrames) {
    if (const GuestAddr owner = U32(s + sp::kOwner)) SetI32(owner + hud::kShopResult, now);
    return 0;
  }
  return 1;
}

void Shop_DrawElement(GuestAddr element, std::int32_t x, std::int32_t y) {
  // Element words: cell, x, y, width and height in 16-unit blocks, and a colour at +20.
  const std::int32_t cell = I32(element), ex = I32(element + 4), ey = I32(element + 8);
  const std::int32_t w = I32(element + 12), h = I32(element + 16);
  const std::uint32_t colour = U32(element + 20);
  if (cell != -1) {
    // A width below 1 selects draw mode 1 instead of 4.
    const GuestAddr req = CellDraw_New(w < 1 ? 1 : 4, x + 16 * ex, y + 16 * ey, kDepth, 16 * w, 16 * h, colour);
    if (req == 0) return;
    Sprite_DrawCell(g_draw_sprites, cell, req);
    Guest_Free(Guest_Ptr(req));
    return;
  }
  // Cell -1 draws a flat rectangle from two corner vertices instead of a sprite cell.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, 334);
  ui::PutFlatVertex(packet + 8, colour, x + 16 * ex, y + 16 * ey, kDepth);
  ui::PutFlatVertex(packet + 24, colour, x + 16 * ex + 16 * w, y + 16 * ey + 16 * h, kDepth);
  hal::gs::Gs_DrawPrimList(Guest_ReadU32(kGuestDisplayWord), packet, 2);
}

void Shop_DrawList(GuestAddr s, std::int32_t x, std::int32_t y) {
  Shop_DrawElement(kListBackground0, x, y);
  Shop_DrawElement(kListBackground1, x, y);
  const std::int32_t first = I32(s + sp::kFirstRow), count = Guest_ReadI16(s + sp::kRowCount);
  const std::int32_t cursor = I32(s + sp::kCursor);
  const GuestAddr font = FontObject();
  // Draws at most four rows from the window start, stopping at the row count.
  for (std::int32_t row = first, k = 0; row < count && k < 4; ++row, ++k) {
    const GuestAddr layout = kRowLayouts + sp::kElementSize * static_cast<GuestAddr>(k);
    const bool here = row == cursor;
    // The cursor's row uses cells 15 and 16 and a light name colour; other rows use cells 13 and
    // 14 and a dark colour.
    DrawElementCell(layout, here ? 15 : 13, x, y);
    DrawElementCell(layout, here ? 16 : 14, x, y);
    const std::int32_t rx = x + 16 * I32(layout + 4), ry = y + 16 * I32(layout + 8);
    const GuestAddr entry = Good(s, row);
    if (entry != 0) {
      Font_SetColor(font, here ? 0x80BEC8D2u : 0x80161B22u);
      DrawTextBox(U32(entry + ib::kEntryName), rx, ry, 0, 0, here ? 0x80BEC8D2u : 0x80161B22u, 0);
    }
    DrawAmount(RowPrice(s, row), rx + 16 * I32(layout + 12), ry, here ? 0x803131D4u : 0x80161B22u, false);
    DrawPicture(entry, rx, ry, 16 * I32(layout + 16), 16 * I32(layout + 16));
  }
  const std::int32_t arrows = I32(s + sp::kArrows);
  if ((arrows & 1) != 0) DrawElements((arrows & 4) != 0 ? kArrowUpPressed : kArrowUp, 2, x, y);
  if ((arrows & 2) != 0) DrawElements((arrows & 8) != 0 ? kArrowDownPressed : kArrowDown, 2, x, y);
}

void Shop_DrawMoney(GuestAddr, std::int32_t x, std::int32_t y) {
  DrawElements(kMoneyPanel, 2, x, y);
  const GuestAddr font = FontObject();
  const std::uint32_t colour = U32(kMoneyPlaces + 28);
  Font_SetColor(font, colour);
  if (T().shared[2] != 0)
    Font_DrawTextCentered(font, T().shared[2], x + I32(kMoneyPlaces), y + I32(kMoneyPlaces + 4), kDepth, kSmall, 0);
  const GameState state = State();
  // Money is shown as unsigned 16-bit, the same way the purchase reads it, and 0 without a game
  // state.
  DrawAmount(state ? static_cast<std::uint16_t>(state.money().get()) : 0, x + I32(kMoneyPlaces + 8),
             y + I32(kMoneyPlaces + 12), colour, true);
}

void Shop_DrawItemCard(GuestAddr s, std::int32_t x, std::int32_t y, std::int32_t mode) {
  DrawElements(kCard, 3, x, y);
  const std::int32_t cursor = I32(s + sp::kCursor);
  const GuestAddr entry = Good(s, cursor);
  if (entry != 0)
    DrawTextBox(U32(entry + ib::kEntryName), x + I32(kCardPlaces), y + I32(kCardPlaces + 4), 0, 0,
                U32(kCardPlaces + 8), 0);
  DrawAmount(RowPrice(s, cursor), x + I32(kCardPlaces + 12), y + I32(kCardPlaces + 16), U32(kCardPlaces + 20), false);
  DrawPicture(entry, x + I32(kCardPlaces + 24), y + I32(kCardPlaces + 28), I32(kCardPlaces + 32),
              I32(kCardPlaces + 36));
  // Mode 0 shows the question and the choice, mode 1 only the question, and mode 2 the card alone.
  if (mode == 0) {
    DrawElements(kCardAsk, 2, x, y);
    DrawElements(kCardChoose, 2, x, y);
  } else if (mode == 1) {
    DrawElements(kCardAsk, 2, x, y);
  }
}

std::int32_t Shop_Draw(GuestAddr s) {
  const std::int32_t state = I32(s + sp::kState);
  // Nothing is drawn before the rows are filled.
  if (state == 0) return 1;
  if (const GuestAddr placed = U32(s + sp::kPlaced)) Widget_CallDraw(placed);
  const GuestAddr entry_set = U32(s + sp::kEntrySprites);
  // The speech widget still draws while the sprite sets load.
  if (entry_set == 0 || !SpriteSet_IsLoaded(entry_set)) return 1;
  const std::int32_t x = Gs_ScreenX(0, -1), y = Gs_ScreenY(0, -1);
  // Each slide step shifts a panel 480 units left. Example: the list starts 20 steps out, at x −
  // 9600.
  const auto slid = [&](GuestAddr counter) { return x - I32(s + counter) * 480; };
  {
    const GuestAddr req = CellDraw_New(4, slid(sp::kSlide0) + 16 * I32(kEntryCell), y + 16 * I32(kEntryCell + 4), kDepth,
                                       16 * I32(kEntryCell + 8), 16 * I32(kEntryCell + 12), U32(kEntryCell + 16));
    if (req != 0) {
      Sprite_DrawCell(entry_set, 0, req);
      Guest_Free(Guest_Ptr(req));
    }
  }
  const GuestAddr sprites = U32(s + sp::kSprites);
  if (sprites == 0 || !SpriteSet_IsLoaded(sprites)) return 1;
  g_draw_sprites = sprites;
  const GuestAddr font = FontObject();
  Font_SetColor(font, kWhite);
  if (state == 1 || state == 2) Shop_DrawList(s, slid(sp::kSlide1), y);
  DrawElements(kFrame, 3, slid(sp::kSlide2), y);
  if (const GuestAddr entry = Good(s, I32(s + sp::kCursor))) {
    const std::uint16_t height = Guest_ReadU16(kGuestFontLineHeight);
    // The font line height is raised by 32 only for the description and then restored.
    Guest_WriteU16(kGuestFontLineHeight, static_cast<std::uint16_t>(height + 32));
    DrawTextBox(U32(entry + ib::kEntryDescription), x + Guest_ReadI16(kDescription), y + Guest_ReadI16(kDescription + 2),
                Guest_ReadI16(kDescription + 4), Guest_ReadI16(kDescription + 6), U32(kDescriptionColour), 3);
    Guest_WriteU16(kGuestFontLineHeight, height);
  }
  Shop_DrawMoney(s, slid(sp::kSlide1), y);
  if (state == 4 || state == 7) Shop_DrawItemCard(s, x, y, 2);
  if (state == 5 || state == 6) Shop_DrawItemCard(s, x, y, 1);
  if (state == 3) Shop_DrawItemCard(s, x, y, 0);
  // The choice widget appears with the two questions.
  if (state == 3 || state == 6) Widget_CallDraw(U32(s + sp::kMessage));
  if (state == 2 && T().shared[4] != 0) {
    Font_SetColor(font, kWhite);
    Font_DrawText(font, T().shared[4], x + 7584, y + 6256, kDepth, kSmall, 0);
  }
  // Cleared so element draws outside Shop_Draw find no sprite set.
  g_draw_sprites = 0;
  return 1;
}

GuestAddr Shop_Dtor(GuestAddr s, std::int32_t flag) {
  if (s == 0) return 0;
  // Each handle is freed and its field zeroed.
  for (const GuestAddr slot : {sp::kSprites, sp::kEntrySprites}) {
    if (const GuestAddr h = U32(s + slot)) SpriteSet_Free(h, 1);
    Guest_WriteU32(s + slot, 0);
  }
  ImageBank_Dtor(U32(s + sp::kBank), 1);
  Guest_WriteU32(s + sp::kBank, 0);
  for (const GuestAddr slot : {sp::kMessage, sp::kPlaced}) {
    Widget_Delete(U32(s + slot));
    Guest_WriteU32(s + slot, 0);
  }
  Guest_Free(Guest_Ptr(U32(s + sp::kRepeat)));
  Guest_WriteU32(s + sp::kRepeat, 0);
  // `flag` is passed on to finish destroying the object.
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(s), flag));
}

void Shop_FormatNote(GuestAddr out, GuestAddr format, GuestAddr name) {
  std::int32_t n = 0;
  // Copies the format, putting the name where "%s" stands, with at most 254 units before the
  // terminator. Example: "Got %s" with "Herb" gives "Got Herb".
  for (GuestAddr f = format; f != 0 && n < kNoteLimit; f += 2) {
    const std::uint16_t c = Guest_ReadU16(f);
    if (c == 0) break;
    if (c == '%' && Guest_ReadU16(f + 2) == 's') {
      for (GuestAddr p = name; p != 0 && n < kNoteLimit && Guest_ReadU16(p) != 0; p += 2)
        Guest_WriteU16(out + 2 * static_cast<GuestAddr>(n++), Guest_ReadU16(p));
      // Skips the 's'; the loop step skips the '%'.
      f += 2;
      continue;
    }
    Guest_WriteU16(out + 2 * static_cast<GuestAddr>(n++), c);
  }
  Guest_WriteU16(out + 2 * static_cast<GuestAddr>(n), 0);
}

namespace {

// Binds these four functions to their guest addresses.
const GuestRegistrar kRegistrations{{
    {0x22C280, GUEST_FN(Shop_Show)},
    {0x22B850, GUEST_FN(Shop_Update)},
    {0x22A2D0, GUEST_FN(Shop_Draw)},
    {0x22C310, GUEST_FN(Shop_Dtor)},
}};

}  // namespace
