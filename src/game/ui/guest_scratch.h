#pragma once
// A zeroed record of the guest heap that lives for one call: the out-records
// of layout queries and the requests handed to the drawing calls.
#include <cstdint>
#include <cstring>

#include "guest/heap.h"
#include "guest/memory.h"

namespace ui {

class GuestScratch {
 public:
  explicit GuestScratch(std::uint32_t bytes) : at_(Guest_Addr(Guest_Alloc(bytes))) {
    if (at_ != 0) std::memset(Guest_Ptr(at_), 0, bytes);
  }
  ~GuestScratch() {
    if (at_ != 0) Guest_Free(Guest_Ptr(at_));
  }
  GuestScratch(const GuestScratch&) = delete;
  GuestScratch& operator=(const GuestScratch&) = delete;
  // 0 when the heap could not supply it.
  GuestAddr at() const { return at_; }

 private:
  GuestAddr at_;
};

}  // namespace ui
