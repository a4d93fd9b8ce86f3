#pragma once
// A host vector whose storage outlives the call that uses it, so that code
// run every frame allocates nothing once its lists have grown. Each use takes
// the storage of its call site, empty, for its lifetime and puts it back; a
// use nested inside another of the same site finds the store empty and grows
// its own.
#include <vector>

template <typename T>
class KeptVector {
 public:
  explicit KeptVector(std::vector<T>& store) : store_(store) {
    items.swap(store_);
    items.clear();
  }
  ~KeptVector() { items.swap(store_); }
  KeptVector(const KeptVector&) = delete;
  KeptVector& operator=(const KeptVector&) = delete;

  std::vector<T> items;

 private:
  std::vector<T>& store_;
};
