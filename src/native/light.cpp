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
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0f)) continue;
    for (int c = 0; c < 3; ++c) {
      r.direction[k][c] = d[c] / length;
      r.colour[k][c] = Guest_ReadF32(colours + 16 * k + 4 * c);
    }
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
  const float length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0.0f)) return;
  current.direction[0][0] = x / length;
  current.direction[0][1] = y / length;
  current.direction[0][2] = z / length;
}

void Light_SetSunColour(float r, float g, float b) {
  current.colour[0][0] = r;
  current.colour[0][1] = g;
  current.colour[0][2] = b;
}

void Light_Restore() { current = saved; }

void Light_ResetForTest() { current = saved = StartUp(); }
