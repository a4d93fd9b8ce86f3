#pragma once
// Guest memory for tests: maps the guest ranges once per test process, clears
// them and starts an empty heap without an executable image, and walks the
// heap to check it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "guest/heap.h"
#include "guest/memory.h"

namespace qmr::test {

// Maps the four guest ranges unless this process has them already; aborts the
// process with a message when an address is taken.
void MapGuestMemory();

// Zeroes every guest range (cheaply: the pages are dropped) and starts an
// empty heap: one free block over the whole heap, ready for Guest_Alloc.
void ResetGuestMemory();

// Starts an empty heap again, leaving the rest of guest memory as it is.
void ResetGuestHeap();

// `size` zeroed bytes from the guest heap (0 when it is full).
GuestAddr GuestZeroed(std::uint32_t size);

// What a walk over the heap headers found.
struct GuestHeapReport {
  bool ok = true;         // the headers tile 0x400000..0x1F00000 exactly
  std::string error;      // the first fault found, when not ok
  std::uint32_t live_blocks = 0;
  std::uint64_t live_bytes = 0;  // payload bytes of blocks in use
  std::uint32_t free_blocks = 0;
  std::uint64_t free_bytes = 0;
};

// Walks the headers from the heap's start: every size a multiple of 16 (so
// every payload 16-aligned), every in-use word 0 or 1, the last block ending
// exactly at the heap's end. Reads only; merges nothing.
GuestHeapReport WalkGuestHeap();

// Succeeds when the heap walk is clean.
::testing::AssertionResult GuestHeapIntact();

// Succeeds when the heap is intact and holds the same live blocks and bytes
// as `before` (taken with WalkGuestHeap): nothing leaked since then.
::testing::AssertionResult GuestHeapUnchangedSince(const GuestHeapReport& before);

// Fixture for tests over guest memory: fresh, zeroed memory and an empty heap
// for each test, and an intact heap checked at the end.
class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGuestMemory(); }
  void TearDown() override { EXPECT_TRUE(GuestHeapIntact()); }
};

}  // namespace qmr::test
