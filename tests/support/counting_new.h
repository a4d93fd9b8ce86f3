#pragma once
// Replaces the global allocation functions with ones that count every
// allocation made while `counting` is up. Include it in exactly one file of a
// test program: the replacement holds for the whole program (the other files
// read the counter through support/alloc_count.h).
#include <cstdlib>
#include <new>

#include "support/alloc_count.h"

// GCC takes free() in a replaced operator delete for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (qmr::test::alloc::counting) ++qmr::test::alloc::allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// The library's temporary buffers (std::stable_sort) come from these: they
// count too, and are freed by the delete above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (qmr::test::alloc::counting) ++qmr::test::alloc::allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
