#pragma once
// The native light of a draw: three directional lights, an ambient colour and
// channel scales. One current record (and a saved copy) is global; draw
// callers may build their own for one draw.
#include <cstdint>

struct LightRecord {
  float direction[3][3];  // +0: the sun first, unit vectors
  float colour[3][3];     // +36: the sun's colour first
  float ambient[3];       // +72
  float scale[3];         // +84, 1.0 by default
};
static_assert(sizeof(LightRecord) == 96);

// The current record.
LightRecord* Light_Get();
// Current record := every field 0 but the channel scales (1.0).
void Light_ResetDefaults();
// Builds the current record and the saved copy from the game's light blocks
// (guest addresses): three 16-byte directions, three 16-byte colours and the
// ambient colour at +0x30. A zero direction, or one with an infinite or NaN
// component, gives a light that is off (direction and colour zero). The
// handle is not used.
void Light_SetFromGame(std::uint32_t handle, std::uint32_t directions, std::uint32_t colours);
void LightRecord_SetFromGame(std::uint32_t colours, std::uint32_t directions);
// Sun direction := (x, y, z) normalised; a zero vector, or one with an
// infinite or NaN component, is ignored.
void Light_SetSunDirection(float x, float y, float z);
void Light_SetSunColour(float r, float g, float b);
// Current record := the saved copy.
void Light_Restore();
// Back to the start-up state (ambient 1.0, scales 1.0, the rest 0), both
// records; for tests.
void Light_ResetForTest();
