// The name entry's character list from the input: the grid it gives, and the
// cursor moved over that grid in every direction (empty cells, 0xFFFF, make
// it search). The bytes are placed flush against the end of main memory, so a
// read past them would fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/ui/name_entry.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "hal/spu2/sound.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  // The cursor's clicks go nowhere.
  static const SoundCalls silent = [] {
    SoundCalls c = Sound_BuiltCalls();
    c.play_se = [](std::int32_t, GuestAddr, std::int32_t) {};
    return c;
  }();
  Sound_SetCalls(&silent);
  const auto input = fuzz_input::PlaceAtEnd(data, size, 0);
  if (!input) return 0;
  const GuestAddr bytes = input->at;

  Guest_StartHeap();
  const GuestAddr grid = Guest_Addr(Guest_Alloc(name_grid::kSize));
  const GuestAddr cursor = Guest_Addr(Guest_Alloc(40));
  std::memset(Guest_Ptr(grid), 0, name_grid::kSize);
  std::memset(Guest_Ptr(cursor), 0, 40);
  if (!NameEntry_ReadCharacters(grid, bytes, input->size)) return 0;
  Guest_WriteU32(cursor + name_cursor::kGrid, grid);
  for (const std::uint32_t fired : {0x1000u, 0x4000u, 0x2000u, 0x8000u, 0x5000u, 0xF000u}) {
    for (int k = 0; k < 20; ++k) {
      NameEntry_MoveCursor(cursor, fired);
      if (Guest_ReadU8(cursor + name_cursor::kLeft) != 0) Guest_WriteI32(cursor + name_cursor::kColumn, 0);
    }
  }
  return 0;
}
