#include "qel/pool.h"

#include <new>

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
constexpr std::size_t kClasses = 16;  // blocks up to 256 bytes
// Beyond this many idle blocks of one size, freed blocks go back to the heap.
constexpr std::size_t kMaxIdle = 4096;

struct FreeBlock {
  FreeBlock* next;
};

// Plain data, so reaching it costs no guard: the free lists live until the
// thread ends, when the reaper returns them to the heap.
struct Pool {
  FreeBlock* heads[kClasses];
  std::size_t idle[kClasses];
  bool reaperSet;
  bool gone;  // the thread is ending: blocks go straight back to the heap
};

constinit thread_local Pool t_pool{};

struct Reaper {
  ~Reaper() {
    Pool& pool = t_pool;
    pool.gone = true;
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

std::size_t ClassOf(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain - 1; }

// Kept element arrays: at most this many, each of at most this capacity.
constexpr std::size_t kKeptArrays = 64;
constexpr std::size_t kKeptCapacity = 64;

struct Scratch {
  std::vector<Ref> releasing;
  std::vector<std::vector<Ref>> arrays;
  ~Scratch();
};

constinit thread_local bool t_scratchGone = false;

Scratch::~Scratch() { t_scratchGone = true; }

Scratch* ThreadScratch() {
  if (t_scratchGone) return nullptr;
  thread_local Scratch scratch;
  return &scratch;
}

}  // namespace

std::vector<Ref>* ReleaseWorkList() {
  Scratch* s = ThreadScratch();
  if (!s) return nullptr;
  // A very wide release leaves a big array behind: let it go.
  if (s->releasing.empty() && s->releasing.capacity() > 4096) std::vector<Ref>().swap(s->releasing);
  return &s->releasing;
}

void KeepElements(std::vector<Ref>& elements) {
  const std::size_t cap = elements.capacity();
  if (cap == 0 || cap > kKeptCapacity) return;
  Scratch* s = ThreadScratch();
  if (!s || s->arrays.size() >= kKeptArrays) return;
  elements.clear();
  s->arrays.push_back(std::move(elements));
  elements = std::vector<Ref>();
}

void ReuseElements(std::vector<Ref>& elements) {
  if (elements.capacity() != 0) return;
  Scratch* s = ThreadScratch();
  if (!s || s->arrays.empty()) return;
  elements = std::move(s->arrays.back());
  s->arrays.pop_back();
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
  if (!pool.reaperSet) {
    pool.reaperSet = true;
    thread_local Reaper reaper;
    (void)reaper;
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = pool.heads[c];
  pool.heads[c] = b;
  ++pool.idle[c];
  QEL_POISON(b, (c + 1) * kGrain);
}

}  // namespace qel
