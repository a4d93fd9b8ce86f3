// The attribute-file check, then a grid built over every file it accepts, and
// lookups, traces and point queries over it. Whatever the file says, nothing
// is read outside the guest copy (placed at the very end of guest main
// memory so that a read past it faults) and the heap is left empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size > 1 << 20) return 0;
  Guest_StartHeap();
  if (MapGrid_CheckFile(data, size) != nullptr) return 0;
  const GuestAddr copy = kGuestMainEnd - static_cast<GuestAddr>((size + 15) & ~std::size_t{15});
  std::memcpy(Guest_Ptr(copy), data, size);
  const GuestAddr holder = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(holder);
  MapGrid_Load(holder, copy);
  const GuestAddr a = 0x300000, b = 0x300010;
  const float points[][4] = {{0, 0, 0, 0}, {0.5f, 1, -0.5f, 0}, {-3, 0, 7, 1}, {40, 0, -40, 0}, {1e9f, 0, 1e9f, 0}};
  for (int mode = 0; mode < 2; ++mode) {
    MapGrid_SetMode(holder, mode);
    for (const auto& p : points) {
      for (int k = 0; k < 4; ++k) Guest_WriteF32(a + 4 * k, p[k]);
      MapGrid_AttrAt(holder, a);
      for (const auto& q : points) {
        for (int k = 0; k < 4; ++k) Guest_WriteF32(b + 4 * k, q[k]);
        MapGrid_Trace(holder, a, b, mode);
      }
    }
    for (std::int32_t c = -2; c < 4; ++c) MapGrid_AttrAtCell(Guest_ReadU32(holder), c, 1 - c);
  }
  MapGrid_FindPoints(holder, 1);
  MapGrid_Free(holder, 1);
  for (std::uint64_t h = kGuestHeapStart; h < kGuestHeapEnd; h += 16 + Guest_ReadU32(static_cast<GuestAddr>(h))) {
    if (Guest_ReadU32(static_cast<GuestAddr>(h) + 4) != 0) std::abort();
  }
  return 0;
}
