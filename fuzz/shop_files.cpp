// The image bank's data set 106 and the shop table (asset 140) from the
// input: the first byte chooses which, the rest is the file. Whatever the
// parse keeps must lie within the file's block: entry headers, every text and
// path with its terminator.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/ui/image_bank.h"
#include "game/ui/shop.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

namespace {

GuestAddr g_file = 0;
std::uint32_t g_size = 0;

void CheckInside(GuestAddr at, std::uint32_t n) {
  if (at < g_file || std::uint64_t{at} + n > std::uint64_t{g_file} + g_size) std::abort();
}
void CheckTerminated(GuestAddr text, std::uint32_t unit) {
  for (GuestAddr p = text;; p += unit) {
    CheckInside(p, unit);
    if ((unit == 2 ? Guest_ReadU16(p) : Guest_ReadU8(p)) == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 16) return 0;
  Guest_StartHeap();
  g_size = static_cast<std::uint32_t>(size - 1);
  g_file = Guest_Addr(Guest_Alloc(g_size + 1));
  if (g_file == 0) std::abort();
  if (g_size > 0) std::memcpy(Guest_Ptr(g_file), data + 1, g_size);
  Guest_WriteU8(g_file + g_size, 0x41);  // no terminator past the file

  if (data[0] % 2 == 0) {
    const std::int32_t count = ImageBank_Relocate(g_file, g_size);
    for (std::int32_t k = 0; k < count; ++k) {
      const GuestAddr slot = g_file + 8 + 4 * static_cast<GuestAddr>(k);
      CheckInside(slot, 4);
      const GuestAddr entry = Guest_ReadU32(slot);
      if (entry == 0) continue;
      CheckInside(entry, image_bank::kEntrySize);
      for (GuestAddr field = image_bank::kEntryName; field <= image_bank::kEntryPath; field += 4)
        CheckTerminated(Guest_ReadU32(entry + field), field == image_bank::kEntryPath ? 1 : 2);
    }
  } else {
    Shop_ParseTable(g_file, g_size);
    Shop_FreeTable();
  }
  return 0;
}
