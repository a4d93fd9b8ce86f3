// Loads arbitrary bytes as the game's executable image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "guest/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool mapped = [] {
    if (!Guest_MapMemory()) std::abort();
    // Progress lines would drown the fuzzer's own output.
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)mapped;
  Guest_LoadImage({data, size}, "fuzz");
  return 0;
}
