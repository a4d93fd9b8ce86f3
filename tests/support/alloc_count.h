#pragma once
// The counter of host allocations that support/counting_new.h keeps: files
// of a program other than the one that includes that header read it here.
#include <atomic>

namespace qmr::test::alloc {
inline std::atomic<bool> counting{false};
inline std::atomic<int> allocations{0};
}  // namespace qmr::test::alloc
