#include "platform/memory.h"

#include <sys/mman.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace platform {

bool MapFixed(std::uintptr_t addr, std::size_t size) {
  if (size == 0) return false;
  void* want = reinterpret_cast<void*>(addr);
  void* got = mmap(want, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return false;
  if (got != want) {
    // Kernels older than 4.17 treat the flag as a hint and map elsewhere.
    munmap(got, size);
    return false;
  }
  return true;
}

void UnmapFixed(std::uintptr_t addr, std::size_t size) {
  if (size != 0) munmap(reinterpret_cast<void*>(addr), size);
}

}  // namespace platform
