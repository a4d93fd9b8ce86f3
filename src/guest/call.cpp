/*
 * Builds guest vtables whose slots name host functions, and provides the destroy helpers. Each
 * non-null slot function is registered under a fresh native address, which is written at +8 + 4k.
 * A kept vtable registers its functions once and rewrites those same addresses into each new heap
 * block. Destruction goes through slot 0, and host destructors end with Guest_EndDestroy.
 */
#include "guest/call.h"

namespace {

// Two leading words plus four bytes per slot; for example, three slots take 8 + 12 = 20 bytes.
std::uint32_t VtableBytes(std::size_t slots) { return static_cast<std::uint32_t>(8 + 4 * slots); }

// A new native address for each function, 0 for a null one.
template <typename Slots>
std::vector<std::uint32_t> RegisterSlots(const Slots& slots) {
  std::vector<std::uint32_t> addresses;
  for (const GuestHostFunction& f : slots) {
    addresses.push_back(f.fn != nullptr ? Guest_NewNativeAddress() : 0);
    if (f.fn != nullptr) Guest_Register(addresses.back(), f, "native");
  }
  return addresses;
}

void WriteSlots(GuestAddr vtable, const std::vector<std::uint32_t>& addresses) {
  for (std::uint32_t k = 0; k < addresses.size(); ++k)
    if (addresses[k] != 0) Guest_WriteU32(vtable + Guest_VtableSlotOffset(k), addresses[k]);
}

}  // namespace

GuestAddr Guest_MakeVtable(std::initializer_list<GuestHostFunction> slots) {
  const GuestAddr vtable = Guest_Addr(Guest_Alloc(VtableBytes(slots.size())));
  if (vtable != 0) WriteSlots(vtable, RegisterSlots(slots));
  return vtable;
}

GuestKeptVtable::GuestKeptVtable(std::initializer_list<GuestHostFunction> slots)
    : slots_(slots), block_(VtableBytes(slots.size())) {}

GuestAddr GuestKeptVtable::Get() {
  if (block_.Kept()) return block_.Get();
  const GuestAddr vtable = block_.Get();
  if (vtable == 0) return 0;
  // Registration happens only once, so each later block gets the same addresses.
  if (addresses_.empty()) addresses_ = RegisterSlots(slots_);
  WriteSlots(vtable, addresses_);
  return vtable;
}

void* Guest_EndDestroy(void* obj, std::int32_t flag) {
  if (obj != nullptr && Guest_DestroyFrees(flag)) Guest_Free(obj);
  return obj;
}

void* Guest_Destroy(void* obj, std::uint32_t vtable_offset, std::int32_t flag) {
  if (obj == nullptr) return nullptr;
  return GuestVirtualCall<void*(void*, std::int32_t)>(obj, vtable_offset, Guest_VtableSlotOffset(0), obj, flag);
}
