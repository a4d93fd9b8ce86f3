#include "guest/call.h"

GuestAddr Guest_MakeVtable(std::initializer_list<GuestHostFunction> slots) {
  const GuestAddr vtable = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(8 + 4 * slots.size())));
  if (vtable == 0) return 0;
  std::uint32_t k = 0;
  for (const GuestHostFunction& f : slots) {
    if (f.fn != nullptr) {
      const std::uint32_t address = Guest_NewNativeAddress();
      Guest_WriteU32(vtable + Guest_VtableSlotOffset(k), address);
      Guest_Register(address, f, "native");
    }
    ++k;
  }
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
