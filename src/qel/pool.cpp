#include "qel/pool.h"

#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_POOL_ASAN 1
#endif
#endif

#ifdef QEL_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A block on a free list is poisoned, so a use after free is still caught.
#define QEL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QEL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QEL_POISON(p, n) ((void)(p), (void)(n))
#define QEL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qel {

namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 32;  // blocks up to 512 bytes
// Beyond this many idle blocks of one size, freed blocks go back to the heap.
constexpr std::size_t kMaxIdle = 2048;

struct FreeBlock {
  FreeBlock* next;
};

// Kept element arrays: at most this many, each of at most this capacity.
constexpr std::size_t kKeptArrays = 64;
constexpr std::size_t kKeptCapacity = 64;

using Elements = std::vector<Ref>;

// Plain data, so reaching it costs no guard: the free lists and the kept
// arrays live until the thread ends, when the reaper gives them back.
struct Pool {
  FreeBlock* heads[kClasses];
  std::size_t idle[kClasses];
  alignas(Elements) unsigned char kept[kKeptArrays][sizeof(Elements)];
  std::size_t keptCount;
  bool reaperSet;
  bool gone;  // the thread is ending: blocks go straight back to the heap
};

constinit thread_local Pool t_pool{};

Elements* Kept(Pool& pool, std::size_t i) { return std::launder(reinterpret_cast<Elements*>(pool.kept[i])); }

struct Reaper {
  ~Reaper() {
    Pool& pool = t_pool;
    pool.gone = true;
    while (pool.keptCount > 0) Kept(pool, --pool.keptCount)->~Elements();
    for (std::size_t c = 0; c < kClasses; ++c) {
      while (FreeBlock* b = pool.heads[c]) {
        QEL_UNPOISON(b, (c + 1) * kGrain);
        pool.heads[c] = b->next;
        ::operator delete(b);
      }
      pool.idle[c] = 0;
    }
  }
};

// What the pool keeps is given back when the thread ends.
void EnsureReaper(Pool& pool) {
  if (pool.reaperSet) return;
  pool.reaperSet = true;
  thread_local Reaper reaper;
  (void)reaper;
}

std::size_t ClassOf(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }

}  // namespace

void KeepElements(std::vector<Ref>& elements) {
  const std::size_t cap = elements.capacity();
  if (cap == 0 || cap > kKeptCapacity) return;
  Pool& pool = t_pool;
  if (pool.gone || pool.keptCount >= kKeptArrays) return;
  EnsureReaper(pool);
  elements.clear();
  new (pool.kept[pool.keptCount]) Elements(std::move(elements));
  ++pool.keptCount;
}

void ReuseElements(std::vector<Ref>& elements) {
  Pool& pool = t_pool;
  if (pool.keptCount == 0 || elements.capacity() != 0) return;
  Elements* kept = Kept(pool, --pool.keptCount);
  elements.swap(*kept);
  kept->~Elements();
}

void* PoolAllocate(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (bytes == 0 || c >= kClasses) return ::operator new(bytes);
  Pool& pool = t_pool;
  FreeBlock* b = pool.heads[c];
  // Always the whole block: it may be freed to a pool, of this thread or another.
  if (!b) return ::operator new((c + 1) * kGrain);
  QEL_UNPOISON(b, (c + 1) * kGrain);
  pool.heads[c] = b->next;
  --pool.idle[c];
  return b;
}

void PoolFree(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t c = ClassOf(bytes);
  Pool& pool = t_pool;
  if (bytes == 0 || c >= kClasses || pool.gone || pool.idle[c] >= kMaxIdle) {
    ::operator delete(block);
    return;
  }
  EnsureReaper(pool);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = pool.heads[c];
  pool.heads[c] = b;
  ++pool.idle[c];
  QEL_POISON(b, (c + 1) * kGrain);
}

}  // namespace qel
