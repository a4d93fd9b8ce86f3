#include "native/light.h"

#include <cmath>

#include "guest/memory.h"

namespace {

LightRecord StartUp() {
  LightRecord r{};
  for (int c = 0; c < 3; ++c) r.ambient[c] = r.scale[c] = 1.0f;
  return r;
}

LightRecord current = StartUp();
LightRecord saved = StartUp();

// (x, y, z) made a unit vector in `out`; false, leaving `out` alone, for a
// zero vector or one with an infinite or NaN component, which has no
// direction a light could shine along. The length is taken in double so that
// large finite components do not overflow to an infinite length.
bool Normalised(float x, float y, float z, float out[3]) {
  const double length = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  out[0] = static_cast<float>(x / length);
  out[1] = static_cast<float>(y / length);
  out[2] = static_cast<float>(z / length);
  return true;
}

}  // namespace

LightRecord* Light_Get() { return &current; }

void Light_ResetDefaults() {
  current = LightRecord{};
  for (float& s : current.scale) s = 1.0f;
}

void LightRecord_SetFromGame(std::uint32_t colours, std::uint32_t directions) {
  LightRecord r{};
  for (int k = 0; k < 3; ++k) {
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = Guest_ReadF32(directions + 16 * k + 4 * c);
    if (!Normalised(d[0], d[1], d[2], r.direction[k])) continue;
    for (int c = 0; c < 3; ++c) r.colour[k][c] = Guest_ReadF32(colours + 16 * k + 4 * c);
  }
  for (int c = 0; c < 3; ++c) {
    r.ambient[c] = Guest_ReadF32(colours + 0x30 + 4 * c);
    r.scale[c] = 1.0f;
  }
  current = saved = r;
}

void Light_SetFromGame(std::uint32_t /*handle*/, std::uint32_t directions, std::uint32_t colours) {
  LightRecord_SetFromGame(colours, directions);
}

void Light_SetSunDirection(float x, float y, float z) {
  Normalised(x, y, z, current.direction[0]);
}

void Light_SetSunColour(float r, float g, float b) {
  current.colour[0][0] = r;
  current.colour[0][1] = g;
  current.colour[0][2] = b;
}

void Light_Restore() { current = saved; }

void Light_ResetForTest() { current = saved = StartUp(); }
