#pragma once
// Point lights of the world: a map's lamps and fires from its light file, and
// short flashes the effects add. One list for the run; the world pass hands
// the renderer the frame's lights and the character drawer asks for the
// nearest ones.
#include <cstdint>
#include <vector>

#include "hal/gs/lighting_state.h"

struct PointLight {
  float position[4];
  float colour[4];
  std::int32_t flags;  // 1 permanent, 2 map light, 4 never expires, 8 fades
  std::int32_t frames_left;
  std::int32_t total_frames;
};

// Position and colour: four floats each.
void Lights_Add(const float position[4], const float colour[4], std::int32_t flags, std::int32_t frames);
void Lights_RemoveTemporary(std::uint32_t unused);
void Lights_SetMap(std::uint32_t unused, std::int32_t map);
// Sets or clears bit 0 (temporary lights shown); returns the flag word.
std::int32_t Lights_Enable(std::int32_t on);
// Once a frame: the map's lights when one was asked for, then expiry.
void Lights_LoadMap(std::uint32_t unused);
std::int32_t Lights_Collect(hal::gs::RenderLight* items, std::int32_t max);
// The nearest permanent light (directions and colours floats 4-6, bit 2 of
// the result = 2) and temporary light (floats 8-10, result 4) around p.
std::int32_t Lights_Nearest(const float p[3], float directions[12], float colours[12]);

// The list as it stands (tests); and back to the start of a run.
const std::vector<PointLight>& Lights_List();
void Lights_ResetForTest();
