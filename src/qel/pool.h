#pragma once
// Small blocks for the objects a running script makes and drops by the
// million (literals, results, argument Lists, call copies): freed blocks wait
// on per-thread free lists, by size, for the next object of that size.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace qel {

class Obj;
using Ref = std::shared_ptr<Obj>;

void* PoolAllocate(std::size_t bytes);
void PoolFree(void* block, std::size_t bytes) noexcept;

template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(PoolAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { PoolFree(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept { return true; }
};

// std::make_shared with the object and its count in one pooled block.
template <class T, class... Args>
std::shared_ptr<T> MakePooled(Args&&... args) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<Args>(args)...);
}

// Element arrays of freed Lists wait here with their capacity for the next
// List that collects values. Keep takes an array whose elements are released
// and leaves `elements` without storage; Reuse gives an empty `elements` a
// kept array when one is there.
void KeepElements(std::vector<Ref>& elements);
void ReuseElements(std::vector<Ref>& elements);

}  // namespace qel
