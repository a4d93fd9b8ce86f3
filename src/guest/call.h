#pragma once
// Guest calls: host code calls a game function by its guest code address,
// through a guest vtable slot or a guest function pointer, without knowing
// whether or how it is implemented. The registered host function is called
// directly, or through the adaptor registered with it, which unpacks a
// uniform argument frame:
//   result word  8 bytes
//   slots        16 x 8 bytes: integers and pointers in order, slot 0 the object
//   float area   128 bytes: floats in order, float k's bits at byte 8k
// Pointers travel as 64 bits, signed integers sign-extended, unsigned ones
// and bool zero-extended; a float takes no slot.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "guest/heap.h"
#include "guest/memory.h"
#include "guest/registry.h"

inline constexpr std::size_t kGuestCallSlots = 16;
inline constexpr std::size_t kGuestCallFloatArea = 128;
inline constexpr std::size_t kGuestCallFloatStride = 8;

namespace guest_detail {

template <typename T>
inline constexpr bool kIsFloat = std::is_same_v<std::remove_cv_t<T>, float>;

template <typename T>
inline constexpr bool kIsWord = std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T> ||
                                std::is_null_pointer_v<T>;

// Where each of a signature's parameters goes: parameter i is the n-th
// integer or the n-th float, counted separately.
template <typename... A>
struct Layout {
  static constexpr bool is_float[] = {kIsFloat<A>..., false};
  static constexpr std::size_t kCount = sizeof...(A);
  static constexpr std::size_t Index(std::size_t i) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < i; ++k)
      if (is_float[k] == is_float[i]) ++n;
    return n;
  }
  static constexpr std::size_t kFloats = (std::size_t{kIsFloat<A>} + ... + 0);
  static constexpr std::size_t kInts = kCount - kFloats;
  static_assert(kInts <= kGuestCallSlots, "a guest call has 16 argument slots");
  static_assert(kFloats * kGuestCallFloatStride <= kGuestCallFloatArea, "a guest call has 16 float entries");
  static_assert(((kIsFloat<A> || kIsWord<A>) && ...), "guest calls pass integers, pointers, bool and f32 only");
};

// An integer, pointer or bool as a 64-bit slot or result word.
template <typename T>
constexpr std::uint64_t ToWord(T v) {
  if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(v);
  } else if constexpr (std::is_enum_v<T>) {
    return ToWord(static_cast<std::underlying_type_t<T>>(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? 1 : 0;
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  } else {
    return static_cast<std::uint64_t>(v);
  }
}

// A parameter or result read back at its own width: the low bits, taken as
// signed or unsigned as the type is; bool from the low byte.
template <typename T>
T FromWord(std::uint64_t w) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(w));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(FromWord<std::underlying_type_t<T>>(w));
  } else if constexpr (std::is_same_v<T, bool>) {
    return (w & 0xFF) != 0;
  } else {
    return static_cast<T>(w);
  }
}

inline void StoreFloat(std::uint8_t* area, std::size_t k, float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  std::memcpy(area + k * kGuestCallFloatStride, &bits, sizeof bits);
}

inline float LoadFloat(const std::uint8_t* area, std::size_t k) {
  std::uint32_t bits;
  std::memcpy(&bits, area + k * kGuestCallFloatStride, sizeof bits);
  return std::bit_cast<float>(bits);
}

template <typename T>
T ReadParam(const std::uint64_t* slots, const std::uint8_t* floats, std::size_t index) {
  if constexpr (kIsFloat<T>)
    return LoadFloat(floats, index);
  else
    return FromWord<T>(slots[index]);
}

template <typename R>
std::uint64_t ToResult(R r) {
  if constexpr (kIsFloat<R>)
    return std::bit_cast<std::uint32_t>(r);
  else
    return ToWord(r);
}

template <typename R>
R FromResult(std::uint64_t w) {
  if constexpr (kIsFloat<R>)
    return std::bit_cast<float>(static_cast<std::uint32_t>(w));
  else
    return FromWord<R>(w);
}

template <typename R, typename... A, std::size_t... I>
void Adapt(GuestHostFn fn, const std::uint64_t* slots, const std::uint8_t* floats, std::uint64_t* result,
           std::index_sequence<I...>) {
  using L = Layout<A...>;
  auto f = reinterpret_cast<R (*)(A...)>(fn);
  if constexpr (std::is_void_v<R>) {
    f(ReadParam<A>(slots, floats, L::Index(I))...);
  } else {
    static_assert(kIsFloat<R> || kIsWord<R>, "guest calls return integers, pointers, bool or f32");
    *result = ToResult<R>(f(ReadParam<A>(slots, floats, L::Index(I))...));
  }
}

template <typename Sig>
struct Call;

template <typename R, typename... A>
struct Call<R(A...)> {
  static R Run(std::uint32_t address, A... args) {
    GuestHostFn fn = nullptr;
    GuestAdaptor adaptor = nullptr;
    if (!Guest_Lookup(address, fn, adaptor) || fn == nullptr) {
      Guest_ReportUnported(address);
      if constexpr (!std::is_void_v<R>) return R{};
      else return;
    }
    if (adaptor == nullptr) return reinterpret_cast<R (*)(A...)>(fn)(args...);

    std::uint64_t result = 0;
    std::uint64_t slots[kGuestCallSlots] = {};
    alignas(8) std::uint8_t floats[kGuestCallFloatArea] = {};
    std::size_t slot = 0, fl = 0;
    auto put = [&](auto v) {
      if constexpr (kIsFloat<decltype(v)>)
        StoreFloat(floats, fl++, v);
      else
        slots[slot++] = ToWord(v);
    };
    (put(args), ...);
    (void)Layout<A...>::kCount;  // checks the signature fits the frame
    adaptor(fn, slots, floats, &result);
    if constexpr (!std::is_void_v<R>) return FromResult<R>(result);
  }
};

}  // namespace guest_detail

// The adaptor for host functions of signature R(A...).
template <typename R, typename... A>
void GuestAdaptorFor(GuestHostFn fn, const std::uint64_t* slots, const std::uint8_t* floats, std::uint64_t* result) {
  guest_detail::Adapt<R, A...>(fn, slots, floats, result, std::index_sequence_for<A...>{});
}

// A host function with the adaptor of its own signature, ready to register.
template <typename R, typename... A>
GuestHostFunction GuestFn(R (*f)(A...)) {
  (void)guest_detail::Layout<A...>::kCount;
  return {reinterpret_cast<GuestHostFn>(f), &GuestAdaptorFor<R, A...>};
}

// A host function registered without adaptor: guest calls pass it their own
// typed arguments, so it must have exactly the signature of the calls made.
template <typename R, typename... A>
GuestHostFunction GuestDirectFn(R (*f)(A...)) {
  return {reinterpret_cast<GuestHostFn>(f), nullptr};
}

// The function with its adaptor and its name, for a registration table.
#define GUEST_FN(f) GuestFn(&f), #f

// Calls the game function at `address` as a function of signature Sig:
//   GuestCall<int32_t(void*, int32_t, float)>(address, obj, 3, 0.5f)
// An address without a host function is reported once and answers 0 (null,
// false, 0.0f); nothing else can fail.
template <typename Sig, typename... Args>
auto GuestCall(std::uint32_t address, Args&&... args) {
  return guest_detail::Call<Sig>::Run(address, std::forward<Args>(args)...);
}

// Byte offset of vtable slot k (slot 0, at +8, is the destructor).
constexpr std::uint32_t Guest_VtableSlotOffset(std::uint32_t k) { return 8 + 4 * k; }

// The guest code address at `slot_offset` (+8, +12, ...) of the vtable of
// `obj`, whose vtable pointer is the u32 at obj + `vtable_offset`. A null
// object or vtable gives address 0, which no function is registered under.
inline std::uint32_t Guest_VirtualAddress(GuestAddr obj, std::uint32_t vtable_offset, std::uint32_t slot_offset) {
  if (obj == 0) return 0;
  const GuestAddr vtable = Guest_ReadU32(obj + vtable_offset);
  return vtable == 0 ? 0 : Guest_ReadU32(vtable + slot_offset);
}

// A virtual call: the object is also the call's first argument.
//   GuestVirtualCall<int32_t(void*)>(Guest_Ptr(scene), 44, 16, Guest_Ptr(scene))
template <typename Sig, typename... Args>
auto GuestVirtualCall(const void* obj, std::uint32_t vtable_offset, std::uint32_t slot_offset, Args&&... args) {
  return GuestCall<Sig>(Guest_VirtualAddress(Guest_Addr(obj), vtable_offset, slot_offset),
                        std::forward<Args>(args)...);
}

// Builds a vtable on the guest heap for host-made objects: function k goes in
// slot k (at +8 + 4k) under a new native address registered as "native"; a
// null function leaves its slot 0, as are the two words before the slots.
// Returns the vtable's address, 0 when the heap is exhausted.
GuestAddr Guest_MakeVtable(std::initializer_list<GuestHostFunction> slots);

// Such a vtable kept for later calls. It lies on the guest heap, so, like a
// GuestKeptBlock, it belongs to the heap it came from: once the heap has been
// started again the next Get writes it into a new block. Its functions are
// registered on the first Get, and every block names the same addresses.
class GuestKeptVtable {
 public:
  GuestKeptVtable(std::initializer_list<GuestHostFunction> slots);
  // The vtable, or 0 when the heap has no room for it.
  GuestAddr Get();

 private:
  std::vector<GuestHostFunction> slots_;
  std::vector<std::uint32_t> addresses_;  // one per slot, 0 for a null one
  GuestKeptBlock block_;
};

// The rule of every guest destructor's flag: the object is freed when the
// flag's low 16 bits, taken as signed, are greater than 0 (1 frees; 0 and -1
// only destroy).
constexpr bool Guest_DestroyFrees(std::int32_t flag) { return static_cast<std::int16_t>(flag & 0xFFFF) > 0; }

// How a host destructor ends once it has destroyed the members: frees the
// object when the flag says so, and returns it either way. (A host destructor
// given a null object returns null before doing anything.)
void* Guest_EndDestroy(void* obj, std::int32_t flag);

// Destroys a guest object through its destructor slot (+8) with `flag`
// (1 destroys and frees). Returns what the destructor returns; null for a
// null object, which is not called.
void* Guest_Destroy(void* obj, std::uint32_t vtable_offset, std::int32_t flag = 1);
