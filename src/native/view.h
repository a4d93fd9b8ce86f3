#pragma once
// What the native world drawing shares with the sound and the renderer: the
// current view matrix and the light record.
#include <cstdint>

// The global native light record (96 bytes of f32).
struct LightRecord {
  float sun_direction[3];  // +0, normalised
  float unused_a[6];
  float sun_colour[3];     // +36
  float unused_b[6];
  float ambient[3];        // +72
  float unused_c[3];
};
static_assert(sizeof(LightRecord) == 96);

// Copies the current view matrix (16 f32) and returns true; false, with the
// record untouched, while no native map is current or no view has been set.
bool View_GetViewMatrix(float matrix[16]);
