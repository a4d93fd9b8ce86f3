// The game-state record's accessors on a bare 0x7000-byte block.
#include "guest/game_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guest/heap.h"
#include "guest/image_constants.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"

namespace {

using namespace qmr::test;
using namespace game_state;

// Each test gets its own guest-heap block of kGameStateSize bytes at state_, and the helpers read
// fields by byte offset from it, so every expectation below is an offset into that one record.
class GameStateTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against address 0
    // when the guest heap cannot supply the block.
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    ASSERT_NE(state_, 0u);
  }
  std::uint8_t U8(std::uint32_t off) const { return Guest_ReadU8(state_ + off); }
  std::int16_t I16(std::uint32_t off) const { return Guest_ReadI16(state_ + off); }
  // These are the 16-bit order values of carried slots 0, 1 and 2; the tests below expect -1 for
  // an empty slot and 0 for the current sword.
  std::vector<std::int16_t> Orders() const { return {I16(378), I16(380), I16(382)}; }
  std::vector<std::uint8_t> List1() const {
    std::vector<std::uint8_t> v(32);
    std::memcpy(v.data(), Guest_Ptr(state_ + kItemList1), 32);
    return v;
  }
  // A sword record in scratch guest memory, named by its first word.
  GuestAddr Sword(std::uint32_t id, std::int32_t type = 0) {
    // Records share storage when their ids differ by a multiple of 64: id 100 lands at 0x300000 +
    // 256 * 36 = 0x302400, and so would id 164. The area spans 64 * 256 = 0x4000 bytes.
    const GuestAddr r = 0x300000 + 256 * (id % 64);
    std::memset(Guest_Ptr(r), 0, 256);
    Guest_WriteU32(r, id);
    // The type at offset 124 is what the carried-sword tests later read back as a mark at record
    // byte 76 + type.
    Guest_WriteI32(r + 124, type);
    Guest_WriteI32(r + 128, 7);  // wear
    return r;
  }
  // Carried records are 256 bytes apart and each begins with its id; slot 2's record is the one
  // SetCurrent returns as state_ + 384 + 512.
  std::uint32_t CarriedId(std::int32_t slot) const { return Guest_ReadU32(state_ + kCarriedSwords + 256 * slot); }

  GuestAddr state_ = 0;
};

// Flags take 256 bytes from offset 1856 and marks take 128 bytes from 1728, so the marks end
// exactly where the flags begin. An index past either table yields that table's entry 0 rather
// than an address beyond it.
TEST_F(GameStateTest, FlagsAndMarksFallBackToEntryZero) {
  EXPECT_EQ(GameState_Flags(state_, 5), state_ + 1856 + 5);
  EXPECT_EQ(GameState_Flags(state_, 255), state_ + 1856 + 255);
  EXPECT_EQ(GameState_Flags(state_, 300), state_ + 1856);
  // Casting -1 gives 0xFFFFFFFF, which takes the same fallback as 300.
  EXPECT_EQ(GameState_Flags(state_, static_cast<std::uint32_t>(-1)), state_ + 1856);
  EXPECT_EQ(GameState_Marks(state_, 127), state_ + 1728 + 127);
  EXPECT_EQ(GameState_Marks(state_, 128), state_ + 1728);
}

// Flag 254 selects which done flag to look at. Selectors 1 to 4 need flag 187 + selector to hold
// 99 (1 needs 188, 4 needs 191), selector 5 accepts 190 or 191, and 0 or 6 never clears. On a
// match, offsets 1472 to 1727 and the selector itself go to 0.
TEST_F(GameStateTest, ClearIfSelectedDone) {
  const struct {
    std::uint8_t selector;
    std::uint32_t flag_at_99;  // 0 = none
    bool cleared;
  } cases[] = {{1, 188, true}, {1, 189, false}, {2, 189, true}, {3, 190, true}, {4, 191, true},
               {5, 190, true}, {5, 191, true},  {5, 188, false}, {0, 188, false}, {6, 191, false}};
  for (const auto& c : cases) {
    // The block is refilled for each case so that a clear shows as 0 against the 0x11 pattern, and
    // no case depends on the one before it.
    std::memset(Guest_Ptr(state_ + 1472), 0x11, 256);
    // Flags 188 to 191 hold 1 rather than 99, so only the case's chosen flag looks done.
    for (std::uint32_t f = 188; f <= 191; ++f) Guest_WriteU8(GameState_Flags(state_, f), 1);
    Guest_WriteU8(GameState_Flags(state_, c.flag_at_99), 99);
    Guest_WriteU8(GameState_Flags(state_, 254), c.selector);
    GameState_CheckMark(state_);
    EXPECT_EQ(U8(1472), c.cleared ? 0 : 0x11) << int(c.selector) << "/" << c.flag_at_99;
    EXPECT_EQ(U8(1727), c.cleared ? 0 : 0x11);
    // The cleared range stops at 1727, one byte before the marks table at 1728.
    EXPECT_EQ(U8(1728), 0);  // the block ends before the marks
    EXPECT_EQ(*static_cast<std::uint8_t*>(Guest_Ptr(GameState_Flags(state_, 254))), c.cleared ? 0 : c.selector);
  }
}

TEST_F(GameStateTest, RecordFlagsAndKnownCodesAreCounted) {
  // Five bytes get a nonzero value but only three are counted, so the counter covers only part of
  // these offsets, and none of them counts as a known code.
  for (std::uint32_t off : {44u, 50u, 73u, 74u, 43u}) Guest_WriteU8(state_ + off, 3);
  EXPECT_EQ(GameState_CountRecordFlags(state_), 3);
  EXPECT_EQ(CodeList_CountKnown(state_), 0);
}

TEST_F(GameStateTest, CodeList) {
  // Only codes 33 to 60 are accepted, 28 in all, with 32 and 61 just outside. A repeat returns 0
  // without making a second entry, and each accepted code sets its known byte at offset 171 +
  // code.
  EXPECT_EQ(CodeList_Add(state_, 32), 0);
  EXPECT_EQ(CodeList_Add(state_, 61), 0);
  EXPECT_EQ(CodeList_Add(state_, 40), 1);
  EXPECT_EQ(CodeList_Add(state_, 40), 0);
  EXPECT_EQ(U8(171 + 40), 1);
  EXPECT_EQ(CodeList_Contains(state_, 40), 1);
  EXPECT_EQ(CodeList_Contains(state_, 41), 0);
  for (std::int32_t code = 33; code <= 60; ++code)
    if (code != 40) {
      EXPECT_EQ(CodeList_Add(state_, code), 1) << code;
    }
  // The count reaches 28 with every code from 33 to 60 present, which fills the list; room is
  // decided by this entry count, not by the known bytes.
  EXPECT_EQ(CodeList_CountKnown(state_), 28);
  // Full: a code that was taken out and is free again still finds no room.
  Guest_WriteU8(state_ + 171 + 60, 0);
  EXPECT_EQ(CodeList_Add(state_, 60), 0);
  // The list keeps insertion order, so 40, added first, sits at index 0 and 33 at index 1.
  EXPECT_EQ(U8(kCodeList), 40);
  EXPECT_EQ(U8(kCodeList + 1), 33);

  Guest_WriteU16(state_ + kCurrentCode, 0);
  EXPECT_EQ(CodeList_IndexOfCurrent(state_), -1);
  Guest_WriteU16(state_ + kCurrentCode, 33);
  EXPECT_EQ(CodeList_IndexOfCurrent(state_), 1);
  CodeList_Swap(state_, 0, 1);
  EXPECT_EQ(CodeList_IndexOfCurrent(state_), 0);
  // The current code is compared as a full 16-bit value.
  Guest_WriteU16(state_ + kCurrentCode, 0x121);  // 33 in the low byte only
  EXPECT_EQ(CodeList_IndexOfCurrent(state_), -1);
}

// Swap indexes come from the game's menus over saved data: outside 0..27
// they are refused instead of writing past the list.
TEST_F(GameStateTest, CodeListSwapRefusesOutsideTheList) {
  // Guard bytes sit one before and one after the 28 entries. Each bad pair must leave all 30 bytes
  // as they were, while the valid pair 0 and 27 swaps the two ends.
  for (std::int32_t i = 0; i < 28; ++i) Guest_WriteU8(state_ + kCodeList + i, static_cast<std::uint8_t>(33 + i));
  Guest_WriteU8(state_ + kCodeList + 28, 0xAB);
  Guest_WriteU8(state_ + kCodeList - 1, 0xCD);
  for (auto [i, j] : {std::pair{0, 28}, {28, 0}, {-1, 3}, {3, -1}, {1000, 1}}) CodeList_Swap(state_, i, j);
  for (std::int32_t i = 0; i < 28; ++i) EXPECT_EQ(U8(kCodeList + i), 33 + i);
  EXPECT_EQ(U8(kCodeList + 28), 0xAB);
  EXPECT_EQ(U8(kCodeList - 1), 0xCD);
  CodeList_Swap(state_, 0, 27);
  EXPECT_EQ(U8(kCodeList), 60);
  EXPECT_EQ(U8(kCodeList + 27), 33);
}

TEST_F(GameStateTest, Stock) {
  const struct {
    std::int32_t kind, index;
  } map[] = {{0, -1}, {1, 0}, {9, 8}, {10, -1}, {11, 9}, {22, 20}, {23, -1}, {-3, -1}};
  // Kinds 1 to 9 map to index kind - 1 and kinds 11 to 22 to kind - 2, while 0, 10, 23 and
  // negative kinds have no slot. That leaves 21 indexes, 0 to 20.
  for (const auto& m : map) EXPECT_EQ(StockList_Index(m.kind), m.index) << m.kind;

  // The 42-byte stock area is snapshotted so that writes for the unmapped kinds 10 and 23 can be
  // shown to change none of it.
  const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(Guest_Ptr(state_ + kStockCounts)),
                                         static_cast<std::uint8_t*>(Guest_Ptr(state_ + kStockCounts + 42)));
  StockList_SetCount(state_, 10, 5);
  StockList_SetCount(state_, 23, 5);
  EXPECT_EQ(std::memcmp(Guest_Ptr(state_ + kStockCounts), before.data(), 42), 0);

  // The count is stored at kStockCounts + index and capped at 99; kind 11 is index 9.
  StockList_SetCount(state_, 11, 150);
  EXPECT_EQ(U8(kStockCounts + 9), 99);
  EXPECT_TRUE(StockList_IsKnown(state_, 11));
  EXPECT_EQ(StockList_GetCount(state_, 11), 99);
  StockList_SetCount(state_, 11, 0);
  EXPECT_EQ(StockList_GetCount(state_, 11), 0);
  EXPECT_TRUE(StockList_IsKnown(state_, 11));  // a zero count leaves the flag
  // Kind 1 was never given a nonzero count, so storing 0 does not make it known; a zero count
  // neither sets nor clears the flag.
  StockList_SetCount(state_, 1, 0);
  EXPECT_FALSE(StockList_IsKnown(state_, 1));
  // The count is narrowed to a byte before the cap is applied: 300 becomes 44, which is below 99,
  // so 44 is stored.
  StockList_SetCount(state_, 1, 300);  // as a byte: 44
  EXPECT_EQ(StockList_GetCount(state_, 1), 44);
  EXPECT_EQ(StockList_GetCount(state_, 10), 0);
  EXPECT_FALSE(StockList_IsKnown(state_, 0));
}

TEST_F(GameStateTest, ItemListOneStaysSorted) {
  // Code 0 is refused because it marks an empty slot. List 1 stays ascending, so adding 3 after 5
  // puts 3 first.
  EXPECT_EQ(ItemSlots_Add(state_, 1, 5), 1);
  EXPECT_EQ(ItemSlots_Add(state_, 1, 0), 0);
  EXPECT_EQ(ItemSlots_Add(state_, 1, 3), 1);
  std::vector<std::uint8_t> want(32, 0);
  want[0] = 3;
  want[1] = 5;
  EXPECT_EQ(List1(), want);
  EXPECT_EQ(ItemSlots_Add(state_, 7, 255), 1);  // any list but 0 is list 1
  EXPECT_EQ(List1()[2], 255);
  EXPECT_EQ(ItemSlots_Count(state_, 1), 3);
  EXPECT_EQ(ItemSlots_Contains(state_, 1, 5), 1);

  // Removing index 0 takes out 3 and the list closes up. An empty slot or an index of 32 or more
  // returns 0.
  EXPECT_EQ(ItemSlots_RemoveAt(state_, 1, 0), 1);  // re-sorted: 5, 255
  EXPECT_EQ(List1()[0], 5);
  EXPECT_EQ(List1()[1], 255);
  EXPECT_EQ(ItemSlots_RemoveAt(state_, 1, 31), 0);  // empty slot
  EXPECT_EQ(ItemSlots_RemoveAt(state_, 1, 32), 0);
  EXPECT_EQ(ItemSlots_RemoveAt(state_, 1, 256), 1);  // index as a byte: 0

  // Append adds codes without sorting. DropRange then removes a run of codes that includes 24 but
  // neither 22 nor 30.
  for (std::uint8_t c : {23, 24, 29, 30, 22}) ItemSlots_Append(state_, 1, c);
  ItemSlots_DropRange(state_);
  EXPECT_EQ(ItemSlots_Contains(state_, 1, 24), 0);
  EXPECT_EQ(ItemSlots_Contains(state_, 1, 30), 1);
  EXPECT_EQ(ItemSlots_Contains(state_, 1, 22), 1);

  // 32 codes fill it; the next is refused.
  std::memset(Guest_Ptr(state_ + kItemList1), 0, 32);
  // Even though the codes are added from 32 down to 1, the list ends up ascending, with 1 first
  // and 32 last.
  for (std::int32_t c = 32; c >= 1; --c) ASSERT_EQ(ItemSlots_Add(state_, 1, c), 1);
  EXPECT_EQ(ItemSlots_HasFree(state_, 1), 0);
  EXPECT_EQ(ItemSlots_Add(state_, 1, 40), 0);
  EXPECT_EQ(List1()[0], 1);
  EXPECT_EQ(List1()[31], 32);
}

TEST_F(GameStateTest, ItemListZeroKeepsThePlayersOrder) {
  // List 0 has eight slots and ends where list 1 begins, so 0xEE in that byte shows whether any
  // write to list 0 spills over.
  Guest_WriteU8(state_ + kItemList0 + 8, 0xEE);  // first byte of list 1
  // Unlike list 1, list 0 keeps the order of adding: 9, 2, 7.
  for (std::uint8_t c : {9, 2, 7}) EXPECT_EQ(ItemSlots_Add(state_, 0, c), 1);
  EXPECT_EQ(U8(kItemList0), 9);
  EXPECT_EQ(U8(kItemList0 + 2), 7);
  EXPECT_EQ(ItemSlots_Swap(state_, 0, 0, 2), 1);
  EXPECT_EQ(U8(kItemList0), 7);
  // Index 8 is past the end of list 0, so both the swap and the removal return 0.
  EXPECT_EQ(ItemSlots_Swap(state_, 0, 0, 8), 0);
  EXPECT_EQ(ItemSlots_RemoveAt(state_, 0, 8), 0);
  EXPECT_EQ(ItemSlots_Remove(state_, 2), 1);
  EXPECT_EQ(ItemSlots_Remove(state_, 2), 0);
  EXPECT_EQ(ItemSlots_Sort(state_, 0), 1);
  EXPECT_EQ(U8(kItemList0), 7);
  EXPECT_EQ(U8(kItemList0 + 2), 9);
  // Six appends fill the slots that the two remaining codes leave free out of eight, so HasFree
  // reports 0 and a seventh append is refused.
  for (int i = 0; i < 6; ++i) ItemSlots_Append(state_, 0, 0x42);
  EXPECT_EQ(ItemSlots_HasFree(state_, 0), 0);
  EXPECT_EQ(ItemSlots_Append(state_, 0, 1), 0);
  EXPECT_EQ(U8(kItemList0 + 8), 0xEE);
}

TEST_F(GameStateTest, CarriedSwords) {
  // Slots 1 and 2 are given order -1 by hand, so with nothing carried GetCurrent reports -1.
  CarriedSwords_Clear(state_);
  Guest_WriteI16(state_ + 380, -1);
  Guest_WriteI16(state_ + 382, -1);
  EXPECT_EQ(CarriedSwords_GetCurrent(state_), -1);
  EXPECT_EQ(CarriedSwords_Add(state_, Sword(100, 3)), 1);
  EXPECT_EQ(CarriedSwords_Add(state_, Sword(101)), 1);
  EXPECT_EQ(CarriedSwords_HasRoom(state_), 1);
  EXPECT_EQ(CarriedSwords_Add(state_, Sword(102, 5)), 1);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{0, 1, 2}));
  EXPECT_EQ(CarriedId(2), 102u);
  // Each added sword sets the byte at 76 + its type: 79 for type 3 and 81 for type 5.
  EXPECT_EQ(U8(76 + 3), 1);
  EXPECT_EQ(U8(76 + 12), 1);  // type 0 counts as 12
  EXPECT_EQ(U8(76 + 5), 1);
  EXPECT_EQ(CarriedSwords_HasRoom(state_), 0);
  EXPECT_EQ(CarriedSwords_Add(state_, Sword(103)), 0);

  // SetCurrent returns the chosen slot's record and renumbers the occupied slots cyclically from
  // it. Choosing 2 in {0,1,2} gives slot 2 order 0, slot 0 order 1 and slot 1 order 2, and
  // choosing 0 afterwards restores {0,1,2}.
  EXPECT_EQ(CarriedSwords_SetCurrent(state_, 2), state_ + 384 + 512);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{1, 2, 0}));
  CarriedSwords_SetCurrent(state_, 0);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{0, 1, 2}));

  // Removing the current sword sets its slot's order to -1 and moves each other order down by one,
  // so slot 1 becomes current and the count drops to 2.
  EXPECT_EQ(CarriedSwords_Remove(state_, 0), 1);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{-1, 0, 1}));
  EXPECT_EQ(CarriedSwords_GetCurrent(state_), 1);
  EXPECT_EQ(I16(kCarriedCount), 2);
  // Empty slots stay out of the order.
  CarriedSwords_SetCurrent(state_, 2);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{-1, 1, 0}));
  // A new sword takes the free slot with the next order.
  EXPECT_EQ(CarriedSwords_Add(state_, Sword(104)), 1);
  EXPECT_EQ(CarriedId(0), 104u);
  // Slot 0 was empty and orders 0 and 1 were in use, so the new sword in slot 0 gets order 2.
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{2, 1, 0}));

  EXPECT_EQ(CarriedSwords_Set(state_, Sword(105), 1), 1);
  EXPECT_EQ(CarriedId(1), 105u);
  // ClearWear zeroes the wear word at record offset 128 of a single slot; slot 1 keeps its 7, and
  // passing -1 clears all three slots.
  CarriedSwords_ClearWear(state_, 0);
  EXPECT_EQ(Guest_ReadI32(state_ + 384 + 256 + 128), 7);
  CarriedSwords_ClearWear(state_, -1);
  for (std::int32_t s = 0; s < 3; ++s) EXPECT_EQ(Guest_ReadI32(state_ + 384 + 256 * s + 128), 0);
}

// Slots and sword types come from save data: slots outside 0..2 and an
// empty slot are refused without touching the record, and a sword type far
// out of range marks nothing outside the record's general block.
TEST_F(GameStateTest, CarriedSwordsRefuseBadSlotsAndTypes) {
  CarriedSwords_Clear(state_);
  Guest_WriteI16(state_ + 380, -1);
  Guest_WriteI16(state_ + 382, -1);
  CarriedSwords_Add(state_, Sword(1));
  // The whole record is snapshotted once a sword sits in slot 0, so each refused call can be shown
  // to change none of its bytes.
  const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(Guest_Ptr(state_)),
                                         static_cast<std::uint8_t*>(Guest_Ptr(state_ + kGameStateSize)));
  for (std::int32_t slot : {-1, 3, 100, 0x7FFFFFFF}) {
    EXPECT_EQ(CarriedSwords_Set(state_, Sword(9), slot), 0) << slot;
    EXPECT_EQ(CarriedSwords_Remove(state_, slot), 0) << slot;
    EXPECT_EQ(CarriedSwords_SetCurrent(state_, slot), 0u) << slot;
  }
  EXPECT_EQ(CarriedSwords_Remove(state_, 1), 0);  // order -1: nothing carried there
  EXPECT_EQ(std::memcmp(Guest_Ptr(state_), before.data(), kGameStateSize), 0);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{0, -1, -1}));
  EXPECT_EQ(I16(kCarriedCount), 1);

  // The word just past the record is saved, overwritten with a marker and restored afterwards, so
  // the type writes can be checked against it without leaving the heap damaged.
  const std::uint32_t next_header = Guest_ReadU32(state_ + kGameStateSize);
  Guest_WriteU32(state_ + kGameStateSize, 0x5A5A5A5A);  // what lies past the record
  for (std::int32_t type : {0x7FFFFFFF, 1000, 180, -5}) {
    // Freeing slot 1 before each add keeps a slot open so that all four types get written; the
    // first removal finds slot 1 empty and does nothing.
    CarriedSwords_Remove(state_, 1);
    ASSERT_EQ(CarriedSwords_Add(state_, Sword(2, type)), 1) << type;
  }
  EXPECT_EQ(Guest_ReadU32(state_ + kGameStateSize), 0x5A5A5A5Au);
  Guest_WriteU32(state_ + kGameStateSize, next_header);
  EXPECT_EQ(U8(76 + 179 + 1), before[76 + 180]);  // +256, the first byte after the block
  // Type 180 is the smallest type whose mark would fall outside the 256-byte general block. The
  // 120 bytes from 256 to 375 lie below the orders at 378, which the adds do change.
  EXPECT_EQ(std::memcmp(Guest_Ptr(state_ + 256), before.data() + 256, 120), 0);
}

TEST_F(GameStateTest, StoredSwordsStayInsideTheirArea) {
  // A capacity of 2 allows two records. Removing index 0 shifts the rest down, so the record with
  // id 2 becomes first.
  Guest_WriteI16(state_ + kStoredCapacity, 2);
  EXPECT_EQ(StoredSwords_Add(state_, Sword(1)), 1);
  EXPECT_EQ(StoredSwords_Add(state_, Sword(2)), 1);
  EXPECT_EQ(StoredSwords_Add(state_, Sword(3)), 0);
  EXPECT_EQ(I16(kStoredCount), 2);
  EXPECT_EQ(StoredSwords_Remove(state_, 2), 0);
  EXPECT_EQ(StoredSwords_Remove(state_, -1), 0);
  EXPECT_EQ(StoredSwords_Remove(state_, 0), 1);
  EXPECT_EQ(Guest_ReadU32(state_ + kStoredSwords), 2u);
  EXPECT_EQ(I16(kStoredCount), 1);

  // A saved capacity or count beyond the 100 records the area holds.
  Guest_WriteI16(state_ + kStoredCapacity, 30000);
  // The area holds 100 records and ends at kStockCounts, whose byte 42 must survive. A saved
  // capacity above 100, or a count at or past 100, is bounded to 100: adds are refused, index 4000
  // is refused, and removing index 99 succeeds.
  Guest_WriteI16(state_ + kStoredCount, 100);
  Guest_WriteU8(state_ + kStockCounts, 42);  // the first byte after the area
  EXPECT_EQ(StoredSwords_Add(state_, Sword(4)), 0);
  Guest_WriteI16(state_ + kStoredCount, 5000);
  EXPECT_EQ(StoredSwords_Add(state_, Sword(4)), 0);
  EXPECT_EQ(StoredSwords_Remove(state_, 4000), 0);
  EXPECT_EQ(StoredSwords_Remove(state_, 99), 1);  // as if 100 were stored
  EXPECT_EQ(I16(kStoredCount), 99);
  EXPECT_EQ(StoredSwords_Add(state_, Sword(5)), 1);
  EXPECT_EQ(Guest_ReadU32(state_ + kStoredSwords + 99 * 256), 5u);
  EXPECT_EQ(U8(kStockCounts), 42);
  Guest_WriteI16(state_ + kStoredCount, -7);  // a negative count is none
  EXPECT_EQ(StoredSwords_Add(state_, Sword(6)), 1);
  // The negative count was read as zero, so the add wrote record 0 and the count became 1.
  EXPECT_EQ(Guest_ReadU32(state_ + kStoredSwords), 6u);
  EXPECT_EQ(I16(kStoredCount), 1);
}

TEST_F(GameStateTest, SwordRecords) {
  // The 0x77 fill shows which bytes Init writes: bytes 0 and 211 become 0, the word at 140 becomes
  // -1, and byte 212 keeps the fill.
  const GuestAddr r = Guest_Addr(Guest_Alloc(256));
  std::memset(Guest_Ptr(r), 0x77, 256);
  EXPECT_EQ(SwordRecord_Init(r), r);
  EXPECT_EQ(Guest_ReadU8(r), 0);
  EXPECT_EQ(Guest_ReadU8(r + 211), 0);
  EXPECT_EQ(Guest_ReadI32(r + 140), -1);
  EXPECT_EQ(Guest_ReadU8(r + 212), 0x77);
  // Only the call with 1 frees the block. Calls with 0 and -1 return the record and leave it
  // allocated, as the heap walk shows by counting both the state block and the record.
  EXPECT_EQ(SwordRecord_Dtor(r, 0), r);
  EXPECT_EQ(SwordRecord_Dtor(r, -1), r);
  EXPECT_EQ(WalkGuestHeap().live_blocks, 2u);  // state and record
  SwordRecord_Dtor(r, 1);
  EXPECT_EQ(WalkGuestHeap().live_blocks, 1u);
}

// Each test starts from a record filled with 0x33, so every byte that Reset or NewGame writes
// shows up. The player is named, carries one sword (id 0xAB, order 0), holds item 9 in list 0, and
// has a known value at offsets 274 to 279.
class GameStateResetTest : public GameStateTest {
 protected:
  void SetUp() override {
    GameStateTest::SetUp();
    PutGuestText(kGuestDefaultName, u"Quill");
    std::memset(Guest_Ptr(state_), 0x33, kGameStateSize);
    PutGuestText(state_ + kName, u"Mine");
    Guest_WriteI16(state_ + kCarriedCount, 1);
    Guest_WriteI16(state_ + 378, 0);
    Guest_WriteI16(state_ + 380, -1);
    Guest_WriteI16(state_ + 382, -1);
    Guest_WriteU32(state_ + kCarriedSwords, 0xAB);
    Guest_WriteU8(state_ + kItemList0, 9);
    Guest_WriteU32(state_ + 274, 0x01020304);
    Guest_WriteU16(state_ + 278, 0x0506);
  }
  // These start values are written by both Reset and NewGame: bytes 2054 to 2069 become 50 with
  // zero bytes on either side, and several 16-bit and 32-bit fields take fixed values.
  void CheckStartValues() {
    EXPECT_EQ(U8(256), 0);
    EXPECT_EQ(U8(257), 1);
    EXPECT_EQ(I16(264), 4);
    EXPECT_EQ(I16(266), 10);
    EXPECT_EQ(I16(270), 1000);
    EXPECT_EQ(I16(272), 1000);
    for (std::uint32_t off = 300; off <= 320; off += 4) EXPECT_EQ(Guest_ReadI32(state_ + off), 30) << off;
    for (std::uint32_t off = 324; off <= 332; off += 4) EXPECT_EQ(Guest_ReadI32(state_ + off), 50) << off;
    EXPECT_EQ(U8(1856), 0);
    EXPECT_EQ(U8(2053), 0);
    EXPECT_EQ(U8(2054), 50);
    EXPECT_EQ(U8(2069), 50);
    EXPECT_EQ(U8(2070), 0);
    EXPECT_EQ(I16(2152), -1);
    EXPECT_EQ(U8(2112), 0);
    EXPECT_EQ(U8(2175), 0);
  }
};

// With health above 0, Reset keeps the name, bytes 274 to 279, the carried sword and list 0, while
// bytes 255 and 2176 keep the 0x33 fill.
TEST_F(GameStateResetTest, KeepsTheCarriedSwordsOfALivingPlayer) {
  Guest_WriteI16(state_ + kHealth, 5);
  GameState_Reset(state_, 0);
  CheckStartValues();
  EXPECT_EQ(GuestText(state_ + kName), u"Mine");
  EXPECT_EQ(Guest_ReadU32(state_ + 274), 0x01020304u);
  EXPECT_EQ(Guest_ReadU16(state_ + 278), 0x0506);
  EXPECT_EQ(I16(kCarriedCount), 1);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{0, -1, -1}));
  EXPECT_EQ(CarriedId(0), 0xABu);
  EXPECT_EQ(U8(kItemList0), 9);
  EXPECT_EQ(U8(255), 0x33);  // the general block is a new game's
  EXPECT_EQ(U8(2176), 0x33);
}

// With health at 0, the carried sword and list 0 are dropped as well, but the name stays.
TEST_F(GameStateResetTest, DropsThemWhenThePlayerHadNoHealth) {
  Guest_WriteI16(state_ + kHealth, 0);
  GameState_Reset(state_, 0);
  CheckStartValues();
  EXPECT_EQ(GuestText(state_ + kName), u"Mine");
  EXPECT_EQ(I16(kCarriedCount), 0);
  EXPECT_EQ(Orders(), (std::vector<std::int16_t>{-1, -1, -1}));
  EXPECT_EQ(CarriedId(0), 0u);
  EXPECT_EQ(U8(kItemList0), 0);
}

TEST_F(GameStateResetTest, FreshTakesTheDefaultName) {
  Guest_WriteI16(state_ + kHealth, 5);
  // Passing 1 replaces the name with the guest default, and clears offset 274 and the carried
  // swords even though health is above 0.
  GameState_Reset(state_, 1);
  CheckStartValues();
  EXPECT_EQ(GuestText(state_ + kName), u"Quill");
  EXPECT_EQ(Guest_ReadU32(state_ + 274), 0u);
  EXPECT_EQ(I16(kCarriedCount), 0);
  // A name of 16 characters (no terminator) is not copied.
  for (GuestAddr i = 0; i < 16; ++i) Guest_WriteU16(kGuestDefaultName + 2 * i, 'x');
  // Sixteen units with no terminator make the default name unusable, so SetDefaultName leaves the
  // existing name in place.
  PutGuestText(state_ + kName, u"Old");
  GameState_SetDefaultName(state_);
  EXPECT_EQ(GuestText(state_ + kName), u"Old");
}

TEST_F(GameStateResetTest, NewGame) {
  // The guest identity matrix is filled with i + 0.5 so that its copy into kMatrix can be
  // recognised: the last float, at offset 60, reads 15.5.
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(kGuestIdentityMatrix + 4 * i, static_cast<float>(i) + 0.5f);
  Guest_WriteI16(state_ + kHealth, 5);
  // NewGame writes the same start values as Reset and also zeroes bytes that Reset leaves, such as
  // 0, 255 and 2176, the stored-sword count, stock, the code list and several later ranges; it
  // sets the stored capacity to 20.
  GameState_NewGame(state_, 1);
  CheckStartValues();
  EXPECT_EQ(Guest_ReadI32(state_ + 20), 2);
  EXPECT_EQ(U8(0), 0);
  EXPECT_EQ(U8(255), 0);
  EXPECT_EQ(U8(2176), 0);
  EXPECT_EQ(I16(kStoredCount), 0);
  EXPECT_EQ(I16(kStoredCapacity), 20);
  EXPECT_EQ(U8(kStockCounts), 0);
  EXPECT_EQ(U8(kCodeList + 27), 0);
  EXPECT_EQ(U8(27967), 0);
  EXPECT_EQ(U8(28223), 0);
  EXPECT_EQ(Guest_ReadF32(state_ + kMatrix + 60), 15.5f);
  EXPECT_EQ(U8(28288), 0);
  EXPECT_EQ(Guest_ReadI32(state_ + 28296), 0);
  EXPECT_EQ(U8(28300), 0x33);  // past the last cleared range
  EXPECT_EQ(GuestText(state_ + kName), u"Quill");
}

}  // namespace
