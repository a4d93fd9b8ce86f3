/*
 * Reads and edits a player state record in guest memory at fixed offsets given by the game_state
 * constants: flag and mark bytes, a 28-entry code list with a known-code table, stock counts, two
 * item-slot lists, stored and carried sword records, and the reset done for a new game or a
 * restart. Item and code slots hold byte codes, with 0 meaning empty. Carried swords use three
 * record slots, each with an order word that is -1 when the slot is free and 0 for the current
 * sword, kept in step with a count. Stored sword counts and capacity come from save data and are
 * clamped before they index records.
 */
#include "guest/game_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "guest/call.h"
#include "guest/heap.h"
#include "guest/image_constants.h"

using namespace game_state;

namespace {

std::uint8_t* Bytes(GuestAddr a) { return static_cast<std::uint8_t*>(Guest_Ptr(a)); }
// The range is inclusive: Clear(state, 1472, 1727) zeroes 256 bytes. last_inclusive must not be
// below first.
void Clear(GuestAddr state, std::uint32_t first, std::uint32_t last_inclusive) {
  std::memset(Bytes(state + first), 0, last_inclusive - first + 1);
}

std::uint8_t Flag(GuestAddr state, std::uint32_t n) { return Guest_ReadU8(state + kFlags + n); }

// ---- Item lists ----

struct List {
  GuestAddr slots;
  std::uint32_t count;
  // When true, changes re-sort the list so that empty slots stay at its end.
  bool sorted;
};

List ItemList(GuestAddr state, std::int32_t list) {
  // List 0 has 8 unsorted slots; any other value selects the 32 sorted slots.
  if (list == 0) return {state + kItemList0, 8, false};
  return {state + kItemList1, 32, true};
}

std::uint8_t Slot(const List& l, std::uint32_t i) { return Guest_ReadU8(l.slots + i); }
void SetSlot(const List& l, std::uint32_t i, std::uint8_t v) { Guest_WriteU8(l.slots + i, v); }

// Neighbour exchanges comparing code - 1 as unsigned bytes, so 0 sorts last.
void SortSlots(const List& l) {
  // Runs l.count passes of neighbour swaps. Example: [0, 5, 2] compares as [255, 4, 1] and ends as
  // [2, 5, 0].
  for (std::uint32_t pass = 0; pass < l.count; ++pass)
    for (std::uint32_t i = 0; i + 1 < l.count; ++i) {
      const std::uint8_t a = Slot(l, i), b = Slot(l, i + 1);
      if (static_cast<std::uint8_t>(a - 1) > static_cast<std::uint8_t>(b - 1)) {
        SetSlot(l, i, b);
        SetSlot(l, i + 1, a);
      }
    }
}

std::int32_t PutInFirstFree(const List& l, std::uint8_t code, bool sort) {
  for (std::uint32_t i = 0; i < l.count; ++i)
    if (Slot(l, i) == 0) {
      SetSlot(l, i, code);
      // Only sorted lists re-sort, and only when the caller asks; Append passes false.
      if (sort && l.sorted) SortSlots(l);
      return 1;
    }
  return 0;
}

// ---- Swords ----

GuestAddr CarriedRecord(GuestAddr state, std::int32_t slot) {
  return GameState{state}.carried_sword(static_cast<std::uint32_t>(slot)).addr();
}
// Each carried slot has a 16-bit order word: -1 when free, otherwise its place in the carry order,
// with 0 as the current sword.
GuestAddr OrderWord(GuestAddr state, std::int32_t slot) { return state + kCarriedOrder + 2 * static_cast<std::uint32_t>(slot); }
std::int16_t Order(GuestAddr state, std::int32_t slot) { return Guest_ReadI16(OrderWord(state, slot)); }
void SetOrder(GuestAddr state, std::int32_t slot, std::int16_t v) { Guest_WriteI16(OrderWord(state, slot), v); }
bool IsCarriedSlot(std::int32_t slot) { return slot >= 0 && slot < 3; }

// memmove, because a source record may overlap the destination within the same state.
void CopyRecord(GuestAddr to, GuestAddr from) { std::memmove(Bytes(to), Bytes(from), kSwordRecordSize); }

// The stored-sword count and capacity as the area can hold them: both come
// from save files.
std::int32_t StoredCount(GuestAddr state) {
  // The value is clamped to 0..kStoredSwordsMax on read; the stored word is left as it is.
  return std::clamp<std::int32_t>(Guest_ReadI16(state + kStoredCount), 0, kStoredSwordsMax);
}
std::int32_t StoredCapacity(GuestAddr state) {
  return std::clamp<std::int32_t>(Guest_ReadI16(state + kStoredCapacity), 0, kStoredSwordsMax);
}
GuestAddr StoredRecord(GuestAddr state, std::int32_t index) {
  return GameState{state}.stored_sword(static_cast<std::uint32_t>(index)).addr();
}

// Characters before the terminator among the 16 units of a name.
std::int32_t NameLength(const std::uint8_t* name) {
  // A unit is two bytes, and a unit with both bytes 0 ends the name. With no terminator in 16
  // units the result is 16, which callers treat as an unusable name.
  for (std::int32_t i = 0; i < 16; ++i)
    if (name[2 * i] == 0 && name[2 * i + 1] == 0) return i;
  return 16;
}

}  // namespace

// ---- Flags and marks -------------------------------------------------------

GuestAddr GameState_Flags(GuestAddr state, std::uint32_t n) { return state + kFlags + (n > 255 ? 0 : n); }

// Out-of-range indices map to the first byte of the area: mark 0 for n above 127, as
// GameState_Flags maps n above 255 to flag 0.
GuestAddr GameState_Marks(GuestAddr state, std::uint32_t n) { return state + kMarks + (n > 127 ? 0 : n); }

void GameState_ClearIfSelectedDone(GuestAddr state) {
  bool done = false;
  // Flag 254 selects which of flags 188..191 is compared with 99, and selector 5 accepts either
  // 190 or 191. Any other selector leaves the state as it is.
  switch (Flag(state, 254)) {
    case 1: done = Flag(state, 188) == 99; break;
    case 2: done = Flag(state, 189) == 99; break;
    case 3: done = Flag(state, 190) == 99; break;
    case 4: done = Flag(state, 191) == 99; break;
    case 5: done = Flag(state, 190) == 99 || Flag(state, 191) == 99; break;
    default: break;
  }
  if (!done) return;
  // Zeroes 256 bytes, then resets the selector, so the check does not fire again.
  Clear(state, 1472, 1727);
  Guest_WriteU8(state + kFlags + 254, 0);
}

std::int32_t GameState_CountRecordFlags(GuestAddr state) {
  std::int32_t n = 0;
  // Counts the non-zero bytes among the 30 record bytes, giving 0..30.
  for (std::uint32_t i = 0; i < 30; ++i) n += Guest_ReadU8(state + kRecordBytes + i) != 0;
  return n;
}

// ---- Code list -------------------------------------------------------------

namespace {
// Matches the 28 codes 33..60 that Add accepts, so the list can hold every one.
constexpr std::int32_t kCodeEntries = 28;
std::uint8_t Code(GuestAddr state, std::int32_t i) { return Guest_ReadU8(state + kCodeList + static_cast<GuestAddr>(i)); }
}  // namespace

std::int32_t CodeList_Contains(GuestAddr state, std::int32_t code) {
  for (std::int32_t i = 0; i < kCodeEntries; ++i)
    if (Code(state, i) == code) return 1;
  return 0;
}

std::int32_t CodeList_IndexOfCurrent(GuestAddr state) {
  const std::uint16_t current = Guest_ReadU16(state + kCurrentCode);
  // A current code of 0 means none.
  if (current == 0) return -1;
  for (std::int32_t i = 0; i < kCodeEntries; ++i)
    if (Code(state, i) == current) return i;
  return -1;
}

void CodeList_Swap(GuestAddr state, std::int32_t i, std::int32_t j) {
  if (i < 0 || i >= kCodeEntries || j < 0 || j >= kCodeEntries) return;
  const std::uint8_t a = Code(state, i);
  Guest_WriteU8(state + kCodeList + static_cast<GuestAddr>(i), Code(state, j));
  Guest_WriteU8(state + kCodeList + static_cast<GuestAddr>(j), a);
}

std::int32_t CodeList_Add(GuestAddr state, std::int32_t code) {
  // Codes outside 33..60 and duplicates are refused. On success the code's byte in the known
  // table, indexed by the code itself, is set; CountKnown reads that table.
  if (code < 33 || code > 60 || CodeList_Contains(state, code)) return 0;
  for (std::int32_t i = 0; i < kCodeEntries; ++i)
    if (Code(state, i) == 0) {
      Guest_WriteU8(state + kCodeList + static_cast<GuestAddr>(i), static_cast<std::uint8_t>(code));
      Guest_WriteU8(state + kKnownCodes + static_cast<GuestAddr>(code), 1);
      return 1;
    }
  // A full list returns 0 and leaves the known table as it was.
  return 0;
}

std::int32_t CodeList_CountKnown(GuestAddr state) {
  std::int32_t n = 0;
  for (std::int32_t code = 33; code <= 60; ++code) n += Guest_ReadU8(state + kKnownCodes + static_cast<GuestAddr>(code)) != 0;
  return n;
}

// ---- Stock -----------------------------------------------------------------

std::int32_t StockList_Index(std::int32_t kind) {
  // Kind 10 and anything outside 1..22 has no entry. Example: kind 9 maps to 8, kind 11 to 9 and
  // kind 22 to 20, so the table has 21 entries.
  if (kind >= 1 && kind <= 9) return kind - 1;
  if (kind >= 11 && kind <= 22) return kind - 2;
  return -1;
}

bool StockList_IsKnown(GuestAddr state, std::int32_t kind) {
  const std::int32_t i = StockList_Index(kind);
  return i >= 0 && Guest_ReadU8(state + kStockKnown + static_cast<GuestAddr>(i)) != 0;
}

void StockList_SetCount(GuestAddr state, std::int32_t kind, std::int32_t n) {
  const std::int32_t i = StockList_Index(kind);
  if (i < 0) return;
  // n is cut to its low byte before the cap of 99: 300 becomes 44, and -1 becomes 255 and then 99.
  const std::uint8_t count = std::min<std::uint8_t>(static_cast<std::uint8_t>(n), 99);
  Guest_WriteU8(state + kStockCounts + static_cast<GuestAddr>(i), count);
  // Setting a count of 0 leaves the known mark as it was.
  if (count != 0) Guest_WriteU8(state + kStockKnown + static_cast<GuestAddr>(i), 1);
}

std::int32_t StockList_GetCount(GuestAddr state, std::int32_t kind) {
  const std::int32_t i = StockList_Index(kind);
  return i < 0 ? 0 : Guest_ReadU8(state + kStockCounts + static_cast<GuestAddr>(i));
}

// ---- Item lists ------------------------------------------------------------

std::int32_t ItemSlots_Swap(GuestAddr state, std::int32_t list, std::int32_t a, std::int32_t b) {
  const List l = ItemList(state, list);
  // Indices are cut to bytes before the bound check, so -1 becomes 255 and is refused.
  const std::uint8_t i = static_cast<std::uint8_t>(a), j = static_cast<std::uint8_t>(b);
  if (i >= l.count || j >= l.count) return 0;
  const std::uint8_t v = Slot(l, i);
  SetSlot(l, i, Slot(l, j));
  SetSlot(l, j, v);
  return 1;
}

std::int32_t ItemSlots_HasFree(GuestAddr state, std::int32_t list) {
  const List l = ItemList(state, list);
  for (std::uint32_t i = 0; i < l.count; ++i)
    if (Slot(l, i) == 0) return 1;
  return 0;
}

std::int32_t ItemSlots_Count(GuestAddr state, std::int32_t list) {
  const List l = ItemList(state, list);
  std::int32_t n = 0;
  for (std::uint32_t i = 0; i < l.count; ++i) n += Slot(l, i) != 0;
  return n;
}

std::int32_t ItemSlots_Sort(GuestAddr state, std::int32_t list) {
  const List l = ItemList(state, list);
  if (l.sorted) SortSlots(l);
  return 1;
}

std::int32_t ItemSlots_RemoveAt(GuestAddr state, std::int32_t list, std::int32_t index) {
  const List l = ItemList(state, list);
  const std::uint8_t i = static_cast<std::uint8_t>(index);
  // An already-empty slot returns 0. Re-sorting moves the new gap behind the remaining codes in
  // the sorted list.
  if (i >= l.count || Slot(l, i) == 0) return 0;
  SetSlot(l, i, 0);
  if (l.sorted) SortSlots(l);
  return 1;
}

std::int32_t ItemSlots_Remove(GuestAddr state, std::int32_t code) {
  // Searches only list 0 and empties the first match; that list is unsorted, so nothing is
  // re-sorted.
  const List l = ItemList(state, 0);
  for (std::uint32_t i = 0; i < l.count; ++i)
    if (Slot(l, i) == static_cast<std::uint8_t>(code)) {
      SetSlot(l, i, 0);
      return 1;
    }
  return 0;
}

std::int32_t ItemSlots_Add(GuestAddr state, std::int32_t list, std::int32_t code) {
  const std::uint8_t c = static_cast<std::uint8_t>(code);
  // The code is cut to a byte first, so 256 becomes 0 and is refused like 0. A full list returns
  // 0.
  if (c == 0) return 0;
  return PutInFirstFree(ItemList(state, list), c, true);
}

std::int32_t ItemSlots_Append(GuestAddr state, std::int32_t list, std::int32_t code) {
  // Fills the first free slot without sorting, so in list 1 the code keeps that position until the
  // next sort.
  return PutInFirstFree(ItemList(state, list), static_cast<std::uint8_t>(code), false);
}

std::int32_t ItemSlots_Contains(GuestAddr state, std::int32_t list, std::int32_t code) {
  const List l = ItemList(state, list);
  for (std::uint32_t i = 0; i < l.count; ++i)
    if (Slot(l, i) == static_cast<std::uint8_t>(code)) return 1;
  return 0;
}

std::int32_t ItemSlots_DropRange(GuestAddr state) {
  const List l = ItemList(state, 1);
  for (std::uint32_t i = 0; i < l.count; ++i)
    if (Slot(l, i) >= 23 && Slot(l, i) <= 29) SetSlot(l, i, 0);
  return 1;
}

// ---- Swords ----------------------------------------------------------------

std::int32_t StoredSwords_Add(GuestAddr state, GuestAddr record) {
  const std::int32_t count = StoredCount(state);
  // Appends at index count only while the count is below the clamped capacity, which NewGame sets
  // to 20.
  if (count >= StoredCapacity(state)) return 0;
  CopyRecord(StoredRecord(state, count), record);
  Guest_WriteI16(state + kStoredCount, static_cast<std::int16_t>(count + 1));
  return 1;
}

std::int32_t StoredSwords_Remove(GuestAddr state, std::int32_t index) {
  const std::int32_t count = StoredCount(state);
  if (index < 0 || index >= count) return 0;
  // Shifts the later records down one place. Example: with count 5 and index 1, records 2..4 move
  // to 1..3, which is count - 1 - index = 3 records.
  std::memmove(Bytes(StoredRecord(state, index)), Bytes(StoredRecord(state, index + 1)),
               kSwordRecordSize * static_cast<std::size_t>(count - 1 - index));
  Guest_WriteI16(state + kStoredCount, static_cast<std::int16_t>(count - 1));
  return 1;
}

std::int32_t CarriedSwords_HasRoom(GuestAddr state) { return Guest_ReadI16(state + kCarriedCount) < 3; }

void CarriedSwords_Clear(GuestAddr state) {
  Guest_WriteI16(state + kCarriedCount, 0);
  SetOrder(state, 0, -1);
}

std::int32_t CarriedSwords_Add(GuestAddr state, GuestAddr record) {
  const std::int16_t count = Guest_ReadI16(state + kCarriedCount);
  if (count >= 3) return 0;
  std::int32_t slot = 0;
  while (slot < 3 && Order(state, slot) != -1) ++slot;
  if (slot == 3) return 0;
  CopyRecord(CarriedRecord(state, slot), record);
  // The new sword goes to the back of the order, taking place count.
  SetOrder(state, slot, count);
  Guest_WriteI16(state + kCarriedCount, static_cast<std::int16_t>(count + 1));
  // The type comes from the record (save data): its seen byte is written only
  // where it lies in the record's general block.
  std::int32_t type = SwordRecord{record}.type();
  // A type of 0 is recorded as type 12.
  if (type == 0) type = 12;
  if (type > 0 && kSwordTypesSeen + static_cast<std::uint32_t>(type) < 256)
    Guest_WriteU8(state + kSwordTypesSeen + static_cast<GuestAddr>(type), 1);
  return 1;
}

std::int32_t CarriedSwords_Set(GuestAddr state, GuestAddr record, std::int32_t slot) {
  if (!IsCarriedSlot(slot)) return 0;
  // Overwrites only the record; the order words and the count stay as they are.
  CopyRecord(CarriedRecord(state, slot), record);
  return 1;
}

std::int32_t CarriedSwords_Remove(GuestAddr state, std::int32_t slot) {
  if (!IsCarriedSlot(slot)) return 0;
  const std::int16_t order = Order(state, slot);
  if (order == -1) return 0;
  // Orders above the removed one drop by one, so the occupied slots keep places 0..count-1.
  // Example: orders {0, 1, 2} become {0, -1, 1} when the slot with 1 is removed.
  for (std::int32_t k = 0; k < 3; ++k)
    if (Order(state, k) > order) SetOrder(state, k, static_cast<std::int16_t>(Order(state, k) - 1));
  SetOrder(state, slot, -1);
  // The record bytes stay in the slot, and the count does not go below 0.
  const std::int16_t count = Guest_ReadI16(state + kCarriedCount);
  Guest_WriteI16(state + kCarriedCount, static_cast<std::int16_t>(std::max(count - 1, 0)));
  return 1;
}

std::int32_t CarriedSwords_GetCurrent(GuestAddr state) {
  for (std::int32_t slot = 0; slot < 3; ++slot)
    if (Order(state, slot) == 0) return slot;
  return -1;
}

GuestAddr CarriedSwords_SetCurrent(GuestAddr state, std::int32_t slot) {
  if (!IsCarriedSlot(slot)) return 0;
  std::int16_t next = 0;
  // Renumbers the occupied slots in cyclic order, starting at slot. Example: with all three
  // occupied and slot 1, slot 1 gets order 0, slot 2 order 1 and slot 0 order 2. If slot itself is
  // free, the next occupied slot becomes current, yet slot's record is still returned.
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int32_t s = (slot + k) % 3;
    if (Order(state, s) != -1) SetOrder(state, s, next++);
  }
  return CarriedRecord(state, slot);
}

void CarriedSwords_ClearWear(GuestAddr state, std::int32_t n) {
  // Only -1 acts: it zeroes the wear of all three slots, free ones included.
  if (n != -1) return;
  for (std::int32_t slot = 0; slot < 3; ++slot) SwordRecord{CarriedRecord(state, slot)}.wear() = 0;
}

GuestAddr SwordRecord_Init(GuestAddr record) {
  SwordRecord_Reset(record);
  return record;
}

void SwordRecord_Reset(GuestAddr record) {
  // Only the first kClearedSize bytes are zeroed; title is then set to -1.
  std::memset(Bytes(record), 0, SwordRecord::kClearedSize);
  SwordRecord{record}.title() = -1;
}

GuestAddr SwordRecord_Dtor(GuestAddr record, std::int32_t flag) {
  // Guest_DestroyFrees decides from flag whether the record is released; the address is returned
  // either way.
  if (record != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(record));
  return record;
}

// ---- Whole record ----------------------------------------------------------

void GameState_SetDefaultName(GuestAddr state) {
  // The default name is copied only when it has a terminator within 16 units, and the copy
  // includes that terminator; for a length of 5, 12 bytes are copied.
  const std::int32_t length = NameLength(Bytes(kGuestDefaultName));
  if (length >= 16) return;
  std::memcpy(Bytes(state + kName), Bytes(kGuestDefaultName), 2 * static_cast<std::size_t>(length + 1));
}

void GameState_Reset(GuestAddr state, std::int32_t fresh) {
  // These copies are taken before the clear: the name's 32 bytes (16 units), the carried block of
  // count, order words and three records, and the 8 bytes of item list 0.
  std::uint8_t name[32], carried[8 + 3 * kSwordRecordSize], items[8];
  std::memcpy(name, Bytes(state + kName), sizeof name);
  std::memcpy(carried, Bytes(state + kCarriedCount), sizeof carried);  // count, orders, swords
  std::memcpy(items, Bytes(state + kItemList0), sizeof items);
  const GameState gs{state};
  // health is read before the clear because it decides below whether the carried swords and items
  // survive.
  const std::int16_t health = gs.health();
  // The player's model is kept as the whole word +274..+277.
  const std::uint32_t kept_model = Guest_ReadU32(gs.player_model().addr());
  const std::int16_t kept_head = gs.player_head();

  // Everything from 256 to 2111 is zeroed, the fields just saved included, and the defaults
  // follow.
  Clear(state, 256, 2111);
  gs.period() = 1;
  gs.rest() = 4;
  gs.rest_max() = 10;
  gs.health() = 1000;
  gs.health_max() = 1000;
  for (std::uint32_t k = 0; k < 3; ++k) {
    gs.trust_points()[k] = 30;
    gs.trust_shown()[k] = 30;
    gs.power_points()[k] = 50;
  }
  // All three slots start free; when a continue restores the carried block, it overwrites these
  // order words.
  for (std::int32_t slot = 0; slot < 3; ++slot) SetOrder(state, slot, -1);

  if (fresh != 0) {
    GameState_SetDefaultName(state);
  } else {
    // A saved name without a terminator is dropped, leaving the cleared bytes.
    if (NameLength(name) < 16) std::memcpy(Bytes(state + kName), name, sizeof name);
    Guest_WriteU32(gs.player_model().addr(), kept_model);
    gs.player_head() = kept_head;
    // The swords and list-0 items come back only when health before the reset was above 0.
    if (health > 0) {
      std::memcpy(Bytes(state + kCarriedCount), carried, sizeof carried);
      std::memcpy(Bytes(state + kItemList0), items, sizeof items);
    }
  }

  // The second range is cleared after the restore; then ending_id becomes -1 and 16 flag bytes are
  // set to 50.
  Clear(state, 2112, 2175);
  gs.ending_id() = -1;
  std::memset(Bytes(gs.flags()[198].addr()), 50, 16);  // flags 198..213
}

void GameState_NewGame(GuestAddr state, std::int32_t fresh) {
  // Reset leaves bytes 0..255 alone, so NewGame clears them itself.
  Clear(state, 0, 255);
  GameState{state}.menu_page() = 2;
  GameState_Reset(state, fresh);
  // Clears the stored-sword records up to the stock counts, then sets capacity 20, which
  // StoredCapacity caps at kStoredSwordsMax when read.
  Clear(state, kStoredSwords, kStockCounts - 1);
  Guest_WriteI16(state + kStoredCapacity, 20);
  Clear(state, kStockCounts, 27967);
  // The matrix at kMatrix starts as a 64-byte copy of kGuestIdentityMatrix.
  std::memcpy(Bytes(state + kMatrix), Bytes(kGuestIdentityMatrix), 64);
  Clear(state, 27968, 28223);
  Clear(state, 28288, 28299);
}
