#pragma once
// The registry of host functions that stand for the game's functions, keyed
// by the guest code address each one stands for. Guest calls (guest/call.h)
// look addresses up here.
#include <cstdint>
#include <initializer_list>

#include "guest/memory.h"

// Any host function; cast back to its real signature before it is called.
using GuestHostFn = void (*)();

// Unpacks a guest call frame (16 argument slots of 8 bytes, the float area)
// into the parameters of `fn`, calls it and stores its result in `result`.
// One instance per host signature, made by GuestAdaptorFor in guest/call.h.
using GuestAdaptor = void (*)(GuestHostFn fn, const std::uint64_t* slots, const std::uint8_t* floats,
                              std::uint64_t* result);

// A host function with the adaptor for its signature; a null adaptor means
// guest calls invoke the function directly with their own typed arguments.
struct GuestHostFunction {
  GuestHostFn fn = nullptr;
  GuestAdaptor adaptor = nullptr;
};

// What the registry holds for one guest code address. A null host function
// counts as unported. The name is not copied and never used on the call path.
struct GuestFunctionEntry {
  GuestHostFn fn;
  GuestAdaptor adaptor;
  const char* name;
};

// Stores the entry for `address`; when the address has one already all three
// fields are overwritten: the last registration wins.
GuestFunctionEntry* Guest_Register(std::uint32_t address, GuestHostFunction fn, const char* name);

// True, with both outputs set, when `address` has an entry; otherwise false
// and the outputs untouched.
bool Guest_Lookup(std::uint32_t address, GuestHostFn& fn, GuestAdaptor& adaptor);

// The whole entry of `address` (valid until the address is registered again
// or removed), or null.
const GuestFunctionEntry* Guest_FindEntry(std::uint32_t address);

// Removes the entry of `address` (a mod's hooks taken back).
void Guest_Unregister(std::uint32_t address);

// The host function registered for `address`, or null.
GuestHostFn Guest_LookupFn(std::uint32_t address);

// Prints "[guest] call to unported function %#x ignored" on standard error the
// first time it sees `address`, and nothing afterwards.
void Guest_ReportUnported(std::uint32_t address);
// Forgets which addresses were reported, so that each is reported again
// (tests that watch a run for unported calls).
void Guest_ResetUnportedForTest();

// A new synthetic guest code address for host-made vtables: 0xF0000004, then
// 0xF0000008, and so on; never reused.
std::uint32_t Guest_NewNativeAddress();

// One line of a unit's registration table.
struct GuestRegistration {
  std::uint32_t address;
  GuestHostFunction fn;
  const char* name;
};

// Registers a unit's table from its static initializer, before the program's
// entry runs:
//   static const GuestRegistrar kRegistrations{{
//       {0x1a2b30, GUEST_FN(Door_Slide)},
//   }};
// (GUEST_FN, in guest/call.h, gives the function with its adaptor and name.)
class GuestRegistrar {
 public:
  GuestRegistrar(std::initializer_list<GuestRegistration> table);
};
