/*
 * Calls the guest function at vtable offset `slot` of r, passing r and b.
 */
#include "support/routine_slots.h"

#include "guest/call.h"

namespace qmr::test {

std::int32_t Routine_CallSlot(GuestAddr r, std::uint32_t slot, GuestAddr b) {
  return GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(r, 0, slot), r, b);
}

}  // namespace qmr::test
