#pragma once
// The shop an event opens between two characters: the shopkeeper's lines in a
// fixed balloon, a list of goods from the shop table (asset 140) with their
// pictures and texts from the image bank, a yes/no box, handing over and
// paying. The shop lives in the HUD manager's slot +44.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

struct CharaStatus;

namespace shop {
inline constexpr std::uint32_t kSize = 136;
inline constexpr GuestAddr kVtableWord = 4;
inline constexpr GuestAddr kVtable = 0x2EC610;
inline constexpr GuestAddr kSprites = 12, kEntrySprites = 16, kBank = 20, kCursor = 24, kRowCount = 28, kRows = 30;
inline constexpr GuestAddr kArrows = 64, kArrowFrames = 68, kFirstRow = 72, kState = 76, kNoteFrames = 80;
inline constexpr GuestAddr kMessage = 84, kYesNo = 88, kPlaced = 92, kIndex = 96, kListener = 100, kKeeper = 104;
inline constexpr GuestAddr kFaction = 108, kTier = 112, kSlide0 = 116, kSlide1 = 120, kSlide2 = 124, kOwner = 128;
inline constexpr GuestAddr kRepeat = 132;
inline constexpr std::uint32_t kSpriteAsset = 105, kTableAsset = 140;
// The image's layout elements {cell, x, y, w, h (pixels), colour}.
inline constexpr std::uint32_t kElementSize = 24;
}  // namespace shop

// What an event opens a shop with (12 bytes): the shop and its two characters'
// statuses (0 for one that is absent).
struct ShopOpening : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 12;
  GuestField<std::int32_t> index() const { return At<std::int32_t>(0); }
  GuestPtrField<CharaStatus> listener() const { return PtrAt<CharaStatus>(4); }
  GuestPtrField<CharaStatus> keeper() const { return PtrAt<CharaStatus>(8); }
};

// The table: read once per run from asset 140; the parse alone over `size`
// bytes of a guest copy (which then stays with the table). False, with no
// table, when the data is short, its format word is not 3, its shared texts
// do not end inside it or no entry fits.
bool Shop_LoadTable();
bool Shop_ParseTable(GuestAddr data, std::uint32_t size);
void Shop_FreeTable();
// Entries in the table.
std::int32_t Shop_TableCount();

// record {shop index, listener CharaStatus, shopkeeper CharaStatus}; returns 1.
std::int32_t Shop_OpenForEvent(GuestAddr hud, GuestAddr record);
std::int32_t Shop_IsOpen(GuestAddr hud);
std::int32_t Shop_GetResult(GuestAddr hud);
inline std::int32_t Shop_GetLastAnswer(GuestAddr hud) { return Shop_GetResult(hud); }

// Registered methods.
std::int32_t Shop_Show(GuestAddr shop, GuestAddr record, GuestAddr owner);
std::int32_t Shop_Update(GuestAddr shop);
std::int32_t Shop_Draw(GuestAddr shop);
GuestAddr Shop_Dtor(GuestAddr shop, std::int32_t flag);

void Shop_FillRows(GuestAddr shop);
void Shop_SayLine(GuestAddr shop);
void Shop_DrawList(GuestAddr shop, std::int32_t x, std::int32_t y);
void Shop_DrawMoney(GuestAddr shop, std::int32_t x, std::int32_t y);
void Shop_DrawItemCard(GuestAddr shop, std::int32_t x, std::int32_t y, std::int32_t mode);
void Shop_DrawElement(GuestAddr element, std::int32_t x, std::int32_t y);
// The receipt note: `format` with every "%s" replaced by `name`, at most 254
// characters, into `out` (512 bytes).
void Shop_FormatNote(GuestAddr out, GuestAddr format, GuestAddr name);
