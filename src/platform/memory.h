#pragma once
// Fixed-address memory: the guest's address ranges must sit at the same host
// addresses as on the console, so guest pointers are host pointers.
#include <cstddef>
#include <cstdint>

namespace platform {

// Reserves and commits `size` bytes of zero-filled read-write memory at exactly
// `addr`. Fails (returns false) rather than replacing anything already mapped
// there; a mapping the kernel placed elsewhere is undone and is a failure too.
bool MapFixed(std::uintptr_t addr, std::size_t size);

// Releases a range mapped by MapFixed.
void UnmapFixed(std::uintptr_t addr, std::size_t size);

}  // namespace platform
