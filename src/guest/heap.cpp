#include "guest/heap.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr std::uint64_t kHeader = 16;
// A header at or past this address lies outside the heap.
constexpr std::uint64_t kLastHeader = kGuestHeapEnd - 1;

std::uint32_t SizeAt(std::uint64_t h) { return Guest_ReadU32(static_cast<GuestAddr>(h)); }
std::uint32_t InUseAt(std::uint64_t h) { return Guest_ReadU32(static_cast<GuestAddr>(h + 4)); }

void* Exhausted(std::uint64_t need) {
  std::fprintf(stderr, "[guest] heap exhausted allocating %" PRIu64 " bytes\n", need);
  return nullptr;
}

}  // namespace

void* Guest_Alloc(std::uint32_t size) {
  if (!Guest_IsReady()) return nullptr;
  // Rounded in 64 bits so that sizes near 4 GiB fail instead of wrapping.
  const std::uint64_t need = size == 0 ? 16 : (static_cast<std::uint64_t>(size) + 15) & ~std::uint64_t{15};

  // All sums are 64-bit: a corrupted size cannot wrap the walk back on itself,
  // and every step moves at least one header forward.
  std::uint64_t h = kGuestHeapStart;
  while (h <= kLastHeader) {
    std::uint64_t block = SizeAt(h);
    if (InUseAt(h) != 0) {
      h += kHeader + block;
      continue;
    }
    // Absorb the free blocks that follow, writing the new size at once.
    for (;;) {
      const std::uint64_t next = h + kHeader + block;
      if (next > kLastHeader || InUseAt(next) != 0) break;
      const std::uint64_t merged = block + kHeader + SizeAt(next);
      if (h + kHeader + merged > kGuestHeapEnd) break;  // a corrupted header; leave it be
      block = merged;
      Guest_WriteU32(static_cast<GuestAddr>(h), static_cast<std::uint32_t>(block));
    }
    if (h + kHeader + block > kGuestHeapEnd) break;  // runs past the heap: corrupted
    if (block >= need) {
      if (block >= need + 32) {
        const std::uint64_t rest = h + kHeader + need;
        Guest_WriteU32(static_cast<GuestAddr>(rest), static_cast<std::uint32_t>(block - need - kHeader));
        Guest_WriteU32(static_cast<GuestAddr>(rest + 4), 0);
        block = need;
        Guest_WriteU32(static_cast<GuestAddr>(h), static_cast<std::uint32_t>(block));
      }
      Guest_WriteU32(static_cast<GuestAddr>(h + 4), 1);
      void* payload = Guest_Ptr(static_cast<GuestAddr>(h + kHeader));
      std::memset(payload, 0, block);
      return payload;
    }
    h += kHeader + block;
  }
  return Exhausted(need);
}

void Guest_Free(void* p) {
  if (!p) return;
  // The whole pointer is checked, not just its low 32 bits: a host pointer
  // must never be mistaken for a guest block.
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (Guest_IsReady() && a >= kGuestHeapStart + kHeader && a < kGuestHeapEnd && a % 16 == 0 &&
      InUseAt(a - kHeader) != 0) {
    Guest_WriteU32(static_cast<GuestAddr>(a - kHeader + 4), 0);
    return;
  }
  std::fprintf(stderr, "[guest] bad free of %p\n", p);
}

void* Host_Malloc(std::uint32_t size) { return Guest_Alloc(size); }
void Host_Free(void* p) { Guest_Free(p); }
void* Host_Memalign(std::uint32_t /*alignment*/, std::uint32_t size) { return Guest_Alloc(size); }
void Host_FreeAligned(void* p) { Guest_Free(p); }

bool GuestKeptBlock::Kept() const { return addr_ != 0 && generation_ == Guest_HeapGeneration(); }

GuestAddr GuestKeptBlock::Get() {
  if (Kept()) return addr_;
  addr_ = Guest_Addr(Guest_Alloc(size_));
  generation_ = Guest_HeapGeneration();
  return addr_;
}
