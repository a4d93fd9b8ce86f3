// Runs the game-state accessors over a record read from the input (as a save
// file would give it), with arguments from the input, and checks after every
// call that nothing was written outside the record: the heap headers on both
// sides of it must stay as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t U8() { return at < size ? data[at++] : 0; }
  std::int32_t I32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  Guest_StartHeap();
  const GuestAddr state = Guest_Addr(Guest_Alloc(kGameStateSize));
  const GuestAddr sword = Guest_Addr(Guest_Alloc(kSwordRecordSize));
  const GuestAddr after = Guest_Addr(Guest_Alloc(16));
  if (state == 0 || sword == 0 || after == 0) std::abort();

  Reader in{data, size};
  // The record: a compact description of its fields (a length, then bytes at
  // chosen offsets), so that short inputs reach the counts and lists.
  const std::size_t writes = in.U8();
  for (std::size_t i = 0; i < writes && in.more(); ++i) {
    const std::uint32_t offset = static_cast<std::uint32_t>(in.I32()) % kGameStateSize;
    Guest_WriteU8(state + offset, in.U8());
  }
  for (std::uint32_t i = 0; i < kSwordRecordSize; i += 4) Guest_WriteI32(sword + i, static_cast<std::int32_t>(i * 2654435761u));

  std::uint8_t before[16], behind[32];
  std::memcpy(before, Guest_Ptr(state - 16), sizeof before);
  std::memcpy(behind, Guest_Ptr(state + kGameStateSize), sizeof behind);

  while (in.more()) {
    const std::uint8_t op = in.U8();
    const std::int32_t a = in.I32(), b = in.I32(), c = in.I32();
    switch (op % 28) {
      case 0: Guest_WriteU8(GameState_Flags(state, static_cast<std::uint32_t>(a)), 1); break;
      case 1: Guest_WriteU8(GameState_Marks(state, static_cast<std::uint32_t>(a)), 1); break;
      case 2: GameState_ClearIfSelectedDone(state); break;
      case 3: CodeList_Add(state, a); break;
      case 4: CodeList_Swap(state, a, b); break;
      case 5: CodeList_IndexOfCurrent(state); break;
      case 6: StockList_SetCount(state, a, b); break;
      case 7: ItemSlots_Swap(state, a, b, c); break;
      case 8: ItemSlots_Sort(state, a); break;
      case 9: ItemSlots_RemoveAt(state, a, b); break;
      case 10: ItemSlots_Remove(state, a); break;
      case 11: ItemSlots_Add(state, a, b); break;
      case 12: ItemSlots_Append(state, a, b); break;
      case 13: ItemSlots_DropRange(state); break;
      case 14: Guest_WriteI32(sword + 124, b); StoredSwords_Add(state, sword); break;
      case 15: StoredSwords_Remove(state, a); break;
      case 16: Guest_WriteI32(sword + 124, b); CarriedSwords_Add(state, sword); break;
      case 17: CarriedSwords_Set(state, sword, a); break;
      case 18: CarriedSwords_Remove(state, a); break;
      case 19: CarriedSwords_SetCurrent(state, a); break;
      case 20: CarriedSwords_ClearWear(state, a); break;
      case 21: CarriedSwords_Clear(state); break;
      case 22: GameState_Reset(state, a); break;
      case 23: GameState_NewGame(state, a); break;
      case 24: GameState_SetDefaultName(state); break;
      case 25: CodeList_Contains(state, a); CodeList_CountKnown(state); break;
      case 26: StockList_GetCount(state, a); StockList_IsKnown(state, a); break;
      default: ItemSlots_Contains(state, a, b); ItemSlots_Count(state, a); ItemSlots_HasFree(state, a); break;
    }
    if (std::memcmp(before, Guest_Ptr(state - 16), sizeof before) != 0 ||
        std::memcmp(behind, Guest_Ptr(state + kGameStateSize), sizeof behind) != 0)
      std::abort();
  }
  return 0;
}
