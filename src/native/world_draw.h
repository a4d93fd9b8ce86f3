#pragma once
// The native world pass of a gameplay frame: fog and clear colour, the view,
// lights, weather and rain sources, then the sky dome, the map model and the
// water surface of the current map.
#include <cstdint>

#include "guest/memory.h"

inline constexpr GuestAddr kGuestFogBlock = 0x2d9460;

// Draws the world of a guest map object with the field's camera record.
void World_Draw(GuestAddr map, std::uint32_t unused, GuestAddr camera, std::uint32_t unused2);

// Forgets the switches read once and the edge points (tests).
void WorldDraw_ResetForTest();
// The edge points handed on last (tests): count and the points.
std::int32_t WorldDraw_EdgePoints(const float** points);
