#pragma once
// Fills the guest heap so that the next allocation of a given size fails,
// for testing what code does when the heap runs out.
#include <cstdint>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

// Allocates blocks, largest first, until no block of `smallest` bytes is
// left; returns them so the test can give them back. The heap's
// "heap exhausted" lines go to a capture, not to the test's output.
std::vector<GuestAddr> ExhaustGuestHeap(std::uint32_t smallest = 16);

// Frees what ExhaustGuestHeap took.
void ReleaseGuestHeap(const std::vector<GuestAddr>& blocks);

}  // namespace qmr::test
