// Guest calls through the registry and the argument frame of the adaptors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "guest/call.h"
#include "support/capture.h"
#include "support/guest_output.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// Runs an adaptor over raw slots, as a guest call would.
template <typename R, typename... A>
std::uint64_t Adapt(R (*f)(A...), std::initializer_list<std::uint64_t> slot_values, std::uint32_t float0 = 0) {
  // The slot array is zeroed first, so any slot the caller does not fill reads as zero inside the
  // adaptor.
  std::uint64_t slots[kGuestCallSlots] = {};
  std::size_t i = 0;
  // Values fill the slots from slot 0 in the order given.
  for (std::uint64_t v : slot_values) slots[i++] = v;
  alignas(8) std::uint8_t floats[kGuestCallFloatArea] = {};
  // Only the first four bytes of the float area carry a value, the bit pattern of float0. The rest
  // stays zero.
  std::memcpy(floats, &float0, 4);
  // A marker value sits here before the call, so a test can tell whether the adaptor wrote a
  // result word at all.
  std::uint64_t result = 0xDEADDEADDEADDEAD;
  // GuestFn pairs the host function with an adaptor. The adaptor takes the arguments from the
  // slots and the float area, calls fn, and stores the widened result through the last pointer.
  GuestHostFunction h = GuestFn(f);
  h.adaptor(h.fn, slots, floats, &result);
  return result;
}

// Each parameter takes only its own width from its 64-bit slot. For example, 0x18000 read as int16
// keeps 0x8000, which is -32768. The lambda widens it to int32, and the result word then holds it
// sign-extended.
TEST(GuestAdaptor, ParametersAreReadAtTheirOwnWidth) {
  EXPECT_EQ(Adapt(+[](std::int16_t v) { return std::int32_t{v}; }, {0x18000}), std::uint64_t(-32768));
  EXPECT_EQ(Adapt(+[](std::uint16_t v) { return std::int32_t{v}; }, {0x18000}), 0x8000u);
  EXPECT_EQ(Adapt(+[](std::uint8_t v) { return std::int32_t{v}; }, {0x1FF}), 0xFFu);
  EXPECT_EQ(Adapt(+[](bool v) { return std::int32_t{v}; }, {0x100}), 0u);  // the low byte only
  EXPECT_EQ(Adapt(+[](bool v) { return std::int32_t{v}; }, {0x102}), 1u);
  EXPECT_EQ(Adapt(+[](std::int32_t v) { return std::int64_t{v}; }, {0x1FFFFFFFF}), std::uint64_t(-1));
  EXPECT_EQ(Adapt(+[](std::uint32_t v) { return std::uint64_t{v}; }, {0x1FFFFFFFF}), 0xFFFFFFFFu);
  // A pointer parameter keeps all 64 bits of the slot, while GuestAddr keeps only the low 32:
  // 0x123456789A becomes 0x3456789A.
  EXPECT_EQ(Adapt(+[](void* p) { return p; }, {0x123456789A}), 0x123456789Au);
  EXPECT_EQ(Adapt(+[](GuestAddr a) { return a; }, {0x123456789A}), 0x3456789Au);
}

// Signed results are sign-extended to 64 bits and unsigned ones zero-extended. A float result is
// stored as its raw 32-bit pattern.
TEST(GuestAdaptor, ResultsAreWidenedBySign) {
  EXPECT_EQ(Adapt(+[]() { return std::int32_t{-1}; }, {}), ~std::uint64_t{0});
  EXPECT_EQ(Adapt(+[]() { return std::uint32_t{0xFFFFFFFF}; }, {}), 0xFFFFFFFFu);
  EXPECT_EQ(Adapt(+[]() { return std::int16_t{-2}; }, {}), std::uint64_t(-2));
  EXPECT_EQ(Adapt(+[]() { return std::int8_t{-3}; }, {}), std::uint64_t(-3));
  EXPECT_EQ(Adapt(+[]() { return true; }, {}), 1u);
  EXPECT_EQ(Adapt(+[]() { return -0.0f; }, {}), 0x80000000u);  // bits, zero-extended
  EXPECT_EQ(Adapt(+[]() {}, {}), 0xDEADDEADDEADDEADu);          // no result: untouched
  // A float parameter comes from the float area and not from a slot, so the NaN pattern placed
  // there returns bit for bit.
  EXPECT_EQ(Adapt(+[](float f) { return f; }, {}, 0x7FC00123), 0x7FC00123u);
}

// Host functions that record what they were given.
struct Seen {
  // Pointer and integer arguments are recorded here in the order the host function declares them.
  std::uint64_t words[4];
  // Float arguments are recorded here as bit patterns, so NaNs and negative zero can be compared
  // exactly.
  std::uint32_t floats[4];
} seen;

// The echo functions take a void* first, like a call on an object. They return their second
// argument, so the test sees exactly what crossed the frame.
std::int32_t EchoI32(void*, std::int32_t v) { return v; }
std::uint32_t EchoU32(void*, std::uint32_t v) { return v; }
bool IsOdd(void*, std::int32_t v) { return v & 1; }
float EchoF32(void*, float f) { return f; }
void* Self(void* p) { return p; }
// The host function declares its parameters as float, pointer, integer, while the guest call
// passes pointer, integer, float. The call still lines up, because integer-class arguments and
// float arguments are counted separately.
std::int32_t Mixed(float f, void* p, std::int32_t i) {
  seen = {{reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint64_t>(i)}, {std::bit_cast<std::uint32_t>(f)}};
  return 7;
}
void TwoFloats(float a, float b, void* p, std::int32_t i) {
  seen = {{reinterpret_cast<std::uintptr_t>(p), static_cast<std::uint64_t>(i)},
          {std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)}};
}
// Two one-byte arguments sit between two pointers. Each must take a slot of its own and come back
// unextended.
void Bytes(void* p, std::uint8_t a, std::uint8_t b, void* q) {
  seen = {{reinterpret_cast<std::uintptr_t>(p), a, b, reinterpret_cast<std::uintptr_t>(q)}, {}};
}

// The registrar maps guest addresses to host functions. The entry at 0x300020 is registered
// without an adaptor under an explicit name. The entry at 0x300024 has an empty function, which
// the unported-call test relies on.
const GuestRegistrar kCalls{{
    {0x300000, GUEST_FN(EchoI32)},
    {0x300004, GUEST_FN(EchoU32)},
    {0x300008, GUEST_FN(IsOdd)},
    {0x30000C, GUEST_FN(EchoF32)},
    {0x300010, GUEST_FN(Self)},
    {0x300014, GUEST_FN(Mixed)},
    {0x300018, GUEST_FN(TwoFloats)},
    {0x30001C, GUEST_FN(Bytes)},
    {0x300020, GuestDirectFn(&EchoI32), "EchoI32_Direct"},
    {0x300024, {}, "Null_Function"},
}};

// The address is never dereferenced: the host functions here only return or record it.
void* const kObj = reinterpret_cast<void*>(0x500000);

TEST(GuestCall, IntegersRoundTripThroughTheFrame) {
  EXPECT_EQ((GuestCall<std::int32_t(void*, std::int32_t)>(0x300000, kObj, -1)), -1);
  EXPECT_EQ((GuestCall<std::int32_t(void*, std::int32_t)>(0x300000, kObj, INT32_MIN)), INT32_MIN);
  EXPECT_EQ((GuestCall<std::uint32_t(void*, std::uint32_t)>(0x300004, kObj, 0xFFFFFFFFu)), 0xFFFFFFFFu);
  EXPECT_TRUE((GuestCall<bool(void*, std::int32_t)>(0x300008, kObj, 3)));
  EXPECT_FALSE((GuestCall<bool(void*, std::int32_t)>(0x300008, kObj, 4)));
  EXPECT_EQ((GuestCall<void*(void*)>(0x300010, kObj)), kObj);
  // A guest call reads the result at its own width.
  EXPECT_EQ((GuestCall<std::int16_t(void*, std::int32_t)>(0x300000, kObj, 0x12348765)), std::int16_t(0x8765));
  EXPECT_EQ((GuestCall<std::int32_t(void*, std::int32_t)>(0x300020, kObj, -5)), -5);  // no adaptor
}

// The patterns are negative zero, NaNs with payloads, one, and the smallest denormal. Each must
// come back unchanged through both the float argument and the float result.
TEST(GuestCall, FloatsKeepEveryBit) {
  for (std::uint32_t bits : {0x80000000u, 0x7FC00123u, 0xFF800001u, 0x3F800000u, 0x00000001u}) {
    const float f = std::bit_cast<float>(bits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(GuestCall<float(void*, float)>(0x30000C, kObj, f)), bits) << std::hex << bits;
  }
}

TEST(GuestCall, FloatsAndIntegersFindTheirOwnPlaces) {
  const float nan = std::bit_cast<float>(0x7FC00123u);
  EXPECT_EQ((GuestCall<std::int32_t(void*, std::int32_t, float)>(0x300014, kObj, -9, nan)), 7);
  EXPECT_EQ(seen.words[0], 0x500000u);
  EXPECT_EQ(seen.words[1], std::uint64_t(-9));
  EXPECT_EQ(seen.floats[0], 0x7FC00123u);

  // The host function receives a = -0.0f and b = 2.5f in guest order, with the pointer and 12 in
  // the integer places.
  GuestCall<void(void*, float, std::int32_t, float)>(0x300018, kObj, -0.0f, 12, 2.5f);
  EXPECT_EQ(seen.words[0], 0x500000u);
  EXPECT_EQ(seen.words[1], 12u);
  EXPECT_EQ(seen.floats[0], 0x80000000u);
  EXPECT_EQ(seen.floats[1], std::bit_cast<std::uint32_t>(2.5f));

  // 0xFF must arrive as 255, not sign-extended, and each byte takes its own word.
  GuestCall<void(void*, std::uint8_t, std::uint8_t, void*)>(0x30001C, kObj, std::uint8_t{0xFF}, std::uint8_t{1},
                                                            reinterpret_cast<void*>(0x600000));
  EXPECT_EQ(seen.words[1], 0xFFu);
  EXPECT_EQ(seen.words[2], 1u);
  EXPECT_EQ(seen.words[3], 0x600000u);
}

// An address that is not registered, one registered with an empty function, and address 0 all
// answer the zero of the result type. Each address is reported once, however often it is called.
TEST(GuestCall, UnportedCallsAnswerZeroAndAreReportedOnce) {
  Guest_ResetUnportedForTest();  // earlier cases reported some of these
  std::int32_t i = -1;
  float f = -1;
  void* p = kObj;
  bool b = true;
  // GuestStderrOf returns what the calls inside the lambda wrote to standard error.
  const std::string err = GuestStderrOf([&] {
    i = GuestCall<std::int32_t(void*)>(0x3ffff0, kObj);
    f = GuestCall<float(void*)>(0x3ffff0, kObj);
    p = GuestCall<void*(void*)>(0x3ffff0, kObj);
    b = GuestCall<bool(void*, std::int32_t)>(0x300024, kObj, 1);  // registered, but null
    GuestCall<void(void*)>(0, kObj);
  });
  // 0x3ffff0 was called three times but appears once. Address 0 is printed without the 0x prefix.
  EXPECT_EQ(err,
            "[guest] call to unported function 0x3ffff0 ignored\n"
            "[guest] call to unported function 0x300024 ignored\n"
            "[guest] call to unported function 0 ignored\n");
  EXPECT_EQ(i, 0);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(f), 0u);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(b);
}

// A host class with a vtable of its own, the way host-made guest objects get one.
constexpr std::uint32_t kVtableAt = 44;
// Counts destructor bodies that ran, so a test can check the destructor ran exactly once per
// destroy.
int destroyed = 0;

// Returns null for a null object without counting. Otherwise Guest_EndDestroy receives the flag
// and its result is returned. The 16-bit and 32-bit variants let a test compare flag widths.
void* Widget_Destroy16(void* self, std::int16_t flag) {
  if (!self) return nullptr;
  ++destroyed;
  return Guest_EndDestroy(self, flag);
}
void* Widget_Destroy32(void* self, std::int32_t flag) {
  if (!self) return nullptr;
  ++destroyed;
  return Guest_EndDestroy(self, flag);
}
// Adds the argument to the int32 stored at offset 0 of the object.
std::int32_t Widget_Value(void* self, std::int32_t add) { return Guest_ReadI32(Guest_Addr(self)) + add; }

using GuestVirtual = GuestMemoryTest;

// The vtable has an 8-byte zero prefix followed by 4-byte slots from offset 8. Slot 0 is at vt+8,
// the empty slot 1 at vt+12, and slot 2 at vt+16.
TEST_F(GuestVirtual, HostMadeVtablesGetNativeAddresses) {
  const GuestAddr vt = Guest_MakeVtable({GuestFn(&Widget_Destroy16), {}, GuestFn(&Widget_Value)});
  ASSERT_NE(vt, 0u);
  EXPECT_EQ(Guest_ReadU64(vt), 0u);  // the two words before the slots
  const std::uint32_t dtor = Guest_ReadU32(vt + 8), value = Guest_ReadU32(vt + 16);
  EXPECT_EQ(Guest_ReadU32(vt + 12), 0u);
  // Host functions get native addresses from 0xF0000004 upward. The empty slot takes none, so the
  // next function's address is only 4 higher.
  EXPECT_GE(dtor, 0xF0000004u);
  EXPECT_EQ(value, dtor + 4);
  GuestHostFn fn = nullptr;
  GuestAdaptor adaptor = nullptr;
  // Guest_Lookup maps a native address back to its host function and adaptor.
  ASSERT_TRUE(Guest_Lookup(value, fn, adaptor));
  EXPECT_EQ(fn, reinterpret_cast<GuestHostFn>(&Widget_Value));

  // The object holds 30 at offset 0 and the vtable address at offset 44. The virtual call
  // therefore reaches Widget_Value(obj, 12), which gives 30 + 12 = 42.
  void* obj = Guest_Alloc(64);
  Guest_WriteI32(Guest_Addr(obj), 30);
  Guest_WriteU32(Guest_Addr(obj) + kVtableAt, vt);
  EXPECT_EQ((GuestVirtualCall<std::int32_t(void*, std::int32_t)>(obj, kVtableAt, Guest_VtableSlotOffset(2), obj, 12)),
            42);
  // The empty slot is address 0: reported, answered with 0.
  Guest_ResetUnportedForTest();
  std::int32_t r = -1;
  // Offset 12 within the vtable is slot 1, which holds 0.
  EXPECT_EQ(GuestStderrOf([&] { r = GuestVirtualCall<std::int32_t(void*)>(obj, kVtableAt, 12, obj); }),
            "[guest] call to unported function 0 ignored\n");
  EXPECT_EQ(r, 0);
  Guest_Free(obj);
  // The vtable is itself a guest heap block and is freed like one.
  Guest_Free(Guest_Ptr(vt));
}

// A kept vtable is written once per heap: the same block while the heap
// lives; after the heap was started again, a new block of that heap with the
// same slots, and whatever now lies at the old address is left alone.
TEST_F(GuestVirtual, AKeptVtableIsWrittenAgainOnAHeapStartedAgain) {
  // Slot 1 is left empty here, as in Guest_MakeVtable.
  GuestKeptVtable kept{GuestFn(&Widget_Destroy16), {}, GuestFn(&Widget_Value)};
  // Get builds the vtable block on its first call.
  const GuestAddr first = kept.Get();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(kept.Get(), first);
  const std::uint32_t dtor = Guest_ReadU32(first + 8), value = Guest_ReadU32(first + 16);
  EXPECT_EQ(Guest_ReadU32(first + 12), 0u);
  EXPECT_EQ(Guest_LookupFn(value), reinterpret_cast<GuestHostFn>(&Widget_Value));

  // Restarting the heap discards every block, including the kept vtable's.
  ResetGuestMemory();
  // The filler block starts no later than the old vtable, so it spans the old header and all three
  // slots. Any write by Get at the old address would change a filler byte.
  const std::uint32_t span = first + 32 - kGuestHeapStart;  // covers the old vtable
  const GuestAddr other = Guest_Addr(Guest_Alloc(span));
  ASSERT_LE(other, first);
  std::memset(Guest_Ptr(other), 0x5A, span);
  const GuestAddr again = kept.Get();
  ASSERT_NE(again, 0u);
  // The new vtable lies after the filler block, not at its old address.
  EXPECT_GE(again, other + span);
  EXPECT_EQ(Guest_ReadU32(again + 8), dtor) << "the functions keep their addresses";
  EXPECT_EQ(Guest_ReadU32(again + 12), 0u);
  EXPECT_EQ(Guest_ReadU32(again + 16), value);
  EXPECT_EQ(kept.Get(), again);
  // Every filler byte must still be 0x5A after Get.
  for (std::uint32_t k = 0; k < span; ++k) ASSERT_EQ(Guest_ReadU8(other + k), 0x5A) << "byte " << k;

  void* obj = Guest_Alloc(64);
  Guest_WriteI32(Guest_Addr(obj), 30);
  Guest_WriteU32(Guest_Addr(obj) + kVtableAt, again);
  EXPECT_EQ((GuestVirtualCall<std::int32_t(void*, std::int32_t)>(obj, kVtableAt, Guest_VtableSlotOffset(2), obj, 12)),
            42);
  Guest_Free(obj);
  Guest_Free(Guest_Ptr(other));
}

// Each flag must produce the same free decision through the 16-bit and the 32-bit destructor. For
// example, 0x10000 frees with neither, and its low 16 bits are zero.
TEST_F(GuestVirtual, DestructorFlagDecidesTheFree) {
  const struct {
    std::int32_t flag;
    bool frees;
  } cases[] = {{1, true}, {0, false}, {-1, false}, {0x10000, false}, {0x7FFF, true}, {0x18000, false}};
  for (GuestHostFunction dtor : {GuestFn(&Widget_Destroy16), GuestFn(&Widget_Destroy32)}) {
    const GuestAddr vt = Guest_MakeVtable({dtor});
    for (const auto& c : cases) {
      // Each case must leave the heap as it found it.
      const GuestHeapReport before = WalkGuestHeap();
      void* obj = Guest_Alloc(64);
      Guest_WriteU32(Guest_Addr(obj) + kVtableAt, vt);
      destroyed = 0;
      // Guest_Destroy returns the object pointer whether or not it freed the block.
      EXPECT_EQ(Guest_Destroy(obj, kVtableAt, c.flag), obj) << c.flag;
      EXPECT_EQ(destroyed, 1);
      // The word 12 bytes before the object reads 0 once the block is freed and 1 while it is
      // still allocated.
      EXPECT_EQ(Guest_ReadU32(Guest_Addr(obj) - 12), c.frees ? 0u : 1u) << c.flag;
      // A block the destructor kept is freed here, so the heap comparison below holds.
      if (!c.frees) Guest_Free(obj);
      EXPECT_TRUE(GuestHeapUnchangedSince(before));
    }
    // A null object gives null, using the default flag.
    EXPECT_EQ(Guest_Destroy(nullptr, kVtableAt), nullptr);
    // Called directly with a null object, the destructor returns null.
    EXPECT_EQ((GuestCall<void*(void*, std::int32_t)>(Guest_ReadU32(vt + 8), nullptr, 1)), nullptr);
    Guest_Free(Guest_Ptr(vt));
  }
  EXPECT_TRUE(Guest_DestroyFrees(1));
  EXPECT_FALSE(Guest_DestroyFrees(-1));
}

}  // namespace
