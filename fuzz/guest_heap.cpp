// Runs a sequence of allocations and frees, some of them bad, taken from the
// input, and checks after each step that the heap headers still tile the heap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

namespace {

void CheckTiled() {
  std::uint64_t h = kGuestHeapStart;
  while (h < kGuestHeapEnd) {
    const std::uint32_t size = Guest_ReadU32(static_cast<GuestAddr>(h));
    const std::uint32_t in_use = Guest_ReadU32(static_cast<GuestAddr>(h + 4));
    if (size % 16 != 0 || in_use > 1) std::abort();
    h += 16 + std::uint64_t{size};
  }
  if (h != kGuestHeapEnd) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  Guest_StartHeap();
  std::vector<void*> live;
  for (std::size_t i = 0; i + 3 <= size; i += 3) {
    const std::uint32_t arg = data[i + 1] | (data[i + 2] << 8);
    switch (data[i] % 4) {
      case 0:
      case 1: {  // sizes up to 64 KiB, and sometimes near the top of 32 bits
        std::uint32_t n = data[i] & 0x80 ? 0xFFFFFFFF - arg : arg;
        if (void* p = Guest_Alloc(n)) live.push_back(p);
        break;
      }
      case 2:
        if (!live.empty()) {
          std::size_t k = arg % live.size();
          Guest_Free(live[k]);
          live[k] = live.back();
          live.pop_back();
        }
        break;
      case 3:  // anything at all, including pointers to the middle of blocks
        Guest_Free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(kGuestHeapStart + arg * 4u)));
        break;
    }
    CheckTiled();
  }
  return 0;
}
