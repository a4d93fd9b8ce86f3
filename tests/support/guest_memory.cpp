/*
 * Sets guest memory up for tests and checks the heap. ResetGuestMemory zeroes every guest range
 * and restarts the heap; ResetGuestHeap only restarts it. WalkGuestHeap follows the chain of
 * 16-byte headers from kGuestHeapStart, each holding the block size and an in-use word, and counts
 * live and free blocks; the two assertions build on it.
 */
#include "support/guest_memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qmr::test {

void MapGuestMemory() {
  if (!Guest_MapMemory()) {
    std::fprintf(stderr, "test kit: guest memory cannot be mapped\n");
    // Nothing in a test can run without guest memory, so the process stops.
    std::abort();
  }
}

void ResetGuestMemory() {
  MapGuestMemory();
  // Private anonymous pages read back as zeros once dropped.
  for (const auto& r : GuestMemory::kRanges)
    if (madvise(Guest_Ptr(r.start), r.end - r.start, MADV_DONTNEED) != 0) std::abort();
  // The heap starts after the pages are dropped, so its first header lands on zeroed memory.
  Guest_StartHeap();
}

void ResetGuestHeap() {
  MapGuestMemory();
  Guest_StartHeap();
}

// Returns 0 and clears nothing when the allocation fails.
GuestAddr GuestZeroed(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  if (a != 0) std::memset(Guest_Ptr(a), 0, size);
  return a;
}

GuestHeapReport WalkGuestHeap() {
  GuestHeapReport rep;
  char msg[128];
  // Kept in 64 bits so h + 16 + size cannot wrap.
  std::uint64_t h = kGuestHeapStart;
  while (h < kGuestHeapEnd) {
    if (h + 16 > kGuestHeapEnd) {
      std::snprintf(msg, sizeof msg, "header at %#llx crosses the heap's end", static_cast<unsigned long long>(h));
      rep.ok = false;
      rep.error = msg;
      return rep;
    }
    const std::uint32_t size = Guest_ReadU32(static_cast<GuestAddr>(h));
    const std::uint32_t in_use = Guest_ReadU32(static_cast<GuestAddr>(h + 4));
    // The next header follows the block's data: a header at the start with size 0x20 leads to
    // start + 0x30.
    const std::uint64_t next = h + 16 + size;
    const char* fault = nullptr;
    if (size % 16 != 0) fault = "size not a multiple of 16";
    else if (in_use > 1) fault = "in-use word neither 0 nor 1";
    else if (next > kGuestHeapEnd) fault = "block runs past the heap's end";
    // The first fault ends the walk, reporting that block's address, size and in-use word.
    if (fault) {
      std::snprintf(msg, sizeof msg, "block at %#llx (size %#x, in use %u): %s", static_cast<unsigned long long>(h),
                    size, in_use, fault);
      rep.ok = false;
      rep.error = msg;
      return rep;
    }
    if (in_use) {
      ++rep.live_blocks;
      rep.live_bytes += size;
    } else {
      ++rep.free_blocks;
      rep.free_bytes += size;
    }
    h = next;
  }
  return rep;
}

::testing::AssertionResult GuestHeapIntact() {
  GuestHeapReport rep = WalkGuestHeap();
  if (rep.ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "guest heap corrupt: " << rep.error;
}

::testing::AssertionResult GuestHeapUnchangedSince(const GuestHeapReport& before) {
  GuestHeapReport now = WalkGuestHeap();
  if (!now.ok) return ::testing::AssertionFailure() << "guest heap corrupt: " << now.error;
  // Only live blocks and bytes are compared, so free blocks splitting or merging is not a change.
  if (now.live_blocks == before.live_blocks && now.live_bytes == before.live_bytes)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "guest heap leak: " << now.live_blocks << " live blocks (" << now.live_bytes
                                       << " bytes), before " << before.live_blocks << " (" << before.live_bytes
                                       << " bytes)";
}

}  // namespace qmr::test
