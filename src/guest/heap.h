#pragma once
// The guest heap: every game object lives in guest memory so that guest
// pointers can refer to it. A single first-fit heap over 0x400000..0x1F00000;
// the 16-byte headers before the blocks are its whole state.
#include <cstdint>

#include "guest/memory.h"

// Header before every block, a layout in guest memory. Blocks tile the heap:
// the header after the one at h is at h + 16 + size.
struct GuestHeapBlock {
  std::uint32_t size;         // payload bytes after the header, a multiple of 16
  std::uint32_t in_use;       // 0 free, 1 allocated
  std::uint8_t reserved[8];   // never read or written by the heap
};
static_assert(sizeof(GuestHeapBlock) == 16);

// Size of the single free block the heap starts as.
inline constexpr std::uint32_t kGuestHeapFirstSize = kGuestHeapEnd - kGuestHeapStart - 16;

// A zero-filled payload of at least `size` bytes (0 counts as 16), 16-byte
// aligned; null when the heap is exhausted ("[guest] heap exhausted allocating
// %u bytes") or, silently, before guest memory is ready.
void* Guest_Alloc(std::uint32_t size);

// Returns a block; null is ignored. A pointer that is not a live block's
// payload start inside the heap prints "[guest] bad free of %p" and changes
// nothing. Neighbouring free blocks are joined by later allocations.
void Guest_Free(void* p);

// The game library's allocation calls.
void* Host_Malloc(std::uint32_t size);
void Host_Free(void* p);
// Every block is 16-byte aligned; the alignment asked for is not consulted.
void* Host_Memalign(std::uint32_t alignment, std::uint32_t size);
void Host_FreeAligned(void* p);

// A block made on first use and kept for later calls (a text buffer, a
// parameter block) that belongs to the heap it came from: once the heap has
// been started again its address names nothing, and the next Get makes a new
// block rather than writing into whatever now lies there.
class GuestKeptBlock {
 public:
  explicit constexpr GuestKeptBlock(std::uint32_t size) : size_(size) {}
  // The block (zero-filled when new), or 0 when the heap has none.
  GuestAddr Get();
  // True while the block made earlier belongs to the running heap, so that
  // the next Get hands it back rather than making a new one.
  bool Kept() const;

 private:
  std::uint32_t size_;
  GuestAddr addr_ = 0;
  std::uint32_t generation_ = 0;
};
