#pragma once
// Stepping a character over the map once a frame: the ground colour it
// stands on, the position the action controller wants checked against the
// attribute grid (climbing, sliding along blocked cells, following the
// ground, falling and landing), then the bones and feet where it stands.
#include <cstdint>

#include "guest/memory.h"

namespace map_step {
// The game's twelve direction vectors (16 bytes each: x, y, z, unused).
inline constexpr GuestAddr kDirections = 0x2D8580;
inline constexpr int kDirectionCount = 12;
// Highest step a walking character climbs, and how near the ground an
// airborne one must come to land.
inline constexpr float kClimb = 0.5f;
inline constexpr float kLandReach = 0.125f;
// A movement whose smallest product with the directions is this or less
// runs straight into the wall and does not slide.
inline constexpr float kNoSlide = -0.2f;
}  // namespace map_step

// Which axis the slide along a blocked cell keeps, from the movement `moved`
// (x, y, z) and the twelve directions (x, y, z, unused each).
struct SlideAxes {
  float smallest = 0.0f;  // the smallest product (the first limited to 1)
  bool keep_z = false;    // true: x is dropped, z tried first; false: the reverse
};
SlideAxes MapStep_SlideAxes(const float moved[3], const float (&directions)[map_step::kDirectionCount][4]);

// The character's map step (vtable slot +0x14) over the grid held by
// `map_holder`; the address of its bone records when it is ready, else 0.
std::uint32_t Chara_StepMap(GuestAddr chara, GuestAddr map_holder);
