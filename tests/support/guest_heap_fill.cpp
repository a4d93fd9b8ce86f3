/*
 * Exhausts the guest heap by greedy allocation in halving sizes, keeping every block so it can be
 * freed back.
 */
#include "support/guest_heap_fill.h"

#include "guest/heap.h"
#include "support/capture.h"

namespace qmr::test {

std::vector<GuestAddr> ExhaustGuestHeap(std::uint32_t smallest) {
  CaptureOutput quiet;
  std::vector<GuestAddr> blocks;
  auto take = [&](std::uint32_t size) {
    while (const GuestAddr a = Guest_Addr(Guest_Alloc(size))) blocks.push_back(a);
  };
  // Each size is taken until it fails, from 16 MiB down: for 16 that is 16 MiB, 8 MiB, … 32, then
  // 16 itself.
  for (std::uint32_t size = 1u << 24; size > smallest; size /= 2) take(size);
  take(smallest);
  return blocks;
}

void ReleaseGuestHeap(const std::vector<GuestAddr>& blocks) {
  for (GuestAddr a : blocks) Guest_Free(Guest_Ptr(a));
}

}  // namespace qmr::test
