#pragma once
#include <cstdint>

namespace qmr::test {

// Registered by guest_registered_unit.cpp, a unit nothing else refers to, as
// "RegisteredAlone_Answer": (pointer, i32 x) -> x + 42. Below the image, where
// no function of the game lives.
inline constexpr std::uint32_t kRegisteredAloneAddress = 0x000FFFF0;

}  // namespace qmr::test
