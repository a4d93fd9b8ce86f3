#pragma once
// The field's point lights.
#include <cstdint>

// Sets or clears the flag under which point lights without their permanent
// bit are drawn; returns the new flag word.
std::uint32_t Lights_Enable(std::int32_t on);
