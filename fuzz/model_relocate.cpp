// The model check on arbitrary files, with the real model classes: whatever
// the offsets say, relocation writes only inside the file's copy, and the
// check leaves the heap as it found it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "guest/heap.h"
#include "guest/memory.h"
#include "native/model_check.h"
#include "support/world_image.h"

#include "guest_input.h"

namespace {

// The heap headers still tile the heap, and only `live` blocks are in use.
void CheckHeap(std::uint32_t live) {
  std::uint64_t h = kGuestHeapStart;
  std::uint32_t in_use = 0;
  while (h < kGuestHeapEnd) {
    const std::uint32_t size = Guest_ReadU32(static_cast<GuestAddr>(h));
    const std::uint32_t used = Guest_ReadU32(static_cast<GuestAddr>(h + 4));
    if (size % 16 != 0 || used > 1) std::abort();
    in_use += used;
    h += 16 + std::uint64_t{size};
  }
  if (h != kGuestHeapEnd || in_use != live) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  Guest_StartHeap();
  qmr::test::WriteModelVtables();
  // A zeroed block before the copy: relocation leaving the copy lands in
  // it, in the headers, or in the free block after.
  constexpr std::uint32_t kGuard = 4096;
  const auto* guard = static_cast<const std::uint8_t*>(Guest_Alloc(kGuard));
  if (guard == nullptr) std::abort();
  std::string text;
  Model_Relocate(text, std::span(data, size));
  for (std::uint32_t i = 0; i < kGuard; ++i)
    if (guard[i] != 0) std::abort();
  CheckHeap(1);
  return 0;
}
