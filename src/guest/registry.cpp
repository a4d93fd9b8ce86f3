/*
 * Maps each guest code address to a host function, its adaptor and a name. GuestRegistrar objects
 * fill the map from static initializers before the program's entry runs, and guest calls then look
 * addresses up here. A separate set remembers which unported addresses were already reported, and
 * a counter hands out synthetic addresses.
 */
#include "guest/registry.h"

#include <cstdio>
#include <set>
#include <unordered_map>

namespace {

// Both are made on first use, whichever unit's static initializer comes first,
// and never destroyed: static destructors of other units may still make guest
// calls at exit.
std::unordered_map<std::uint32_t, GuestFunctionEntry>& Registry() {
  static auto* registry = new std::unordered_map<std::uint32_t, GuestFunctionEntry>();
  return *registry;
}

std::set<std::uint32_t>& Reported() {
  static auto* reported = new std::set<std::uint32_t>();
  return *reported;
}

std::uint32_t g_native_counter = 0xF0000000;

}  // namespace

GuestFunctionEntry* Guest_Register(std::uint32_t address, GuestHostFunction fn, const char* name) {
  // operator[] inserts an empty entry for a new address; the assignment then overwrites all three
  // fields either way.
  GuestFunctionEntry& e = Registry()[address];
  e = {fn.fn, fn.adaptor, name};
  return &e;
}

bool Guest_Lookup(std::uint32_t address, GuestHostFn& fn, GuestAdaptor& adaptor) {
  const auto& reg = Registry();
  auto it = reg.find(address);
  if (it == reg.end()) return false;
  fn = it->second.fn;
  adaptor = it->second.adaptor;
  return true;
}

const GuestFunctionEntry* Guest_FindEntry(std::uint32_t address) {
  const auto& reg = Registry();
  auto it = reg.find(address);
  // The pointer refers to the map's node, which stays put when other inserts rehash the map.
  return it == reg.end() ? nullptr : &it->second;
}

void Guest_Unregister(std::uint32_t address) { Registry().erase(address); }

GuestHostFn Guest_LookupFn(std::uint32_t address) {
  const auto& reg = Registry();
  auto it = reg.find(address);
  return it == reg.end() ? nullptr : it->second.fn;
}

void Guest_ReportUnported(std::uint32_t address) {
  // insert reports true only for an address not yet in the set, so each one prints once until
  // Guest_ResetUnportedForTest empties the set.
  if (Reported().insert(address).second)
    std::fprintf(stderr, "[guest] call to unported function %#x ignored\n", address);
}

void Guest_ResetUnportedForTest() { Reported().clear(); }

std::uint32_t Guest_NewNativeAddress() { return g_native_counter += 4; }

GuestRegistrar::GuestRegistrar(std::initializer_list<GuestRegistration> table) {
  // Lines are registered in table order, so a later line with the same address replaces an earlier
  // one.
  for (const GuestRegistration& r : table) Guest_Register(r.address, r.fn, r.name);
}
