#include "game/chara/chara_turn.h"

#include <cmath>
#include <cstring>

#include "native/matrix.h"

std::int32_t Chara_TurnToward(float* m, const float* point, float degrees) {
  const float dx = point[0] - m[12], dz = point[2] - m[14];
  const float flat = std::sqrt(dx * dx + dz * dz);
  // Straight above or below: there is no direction to turn to.
  if (!(flat > 0.0f)) return 1;
  const float x = dx / flat, z = dz / flat;
  float fx = m[8], fz = m[10];
  const float len = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
  if (len > 0.0f) {
    fx /= len;
    fz /= len;
  }
  if (fx * x + fz * z >= 0.98f) {
    m[8] = x;
    m[10] = z;
    m[0] = z;
    m[2] = -x;
    return 1;
  }
  float angle = degrees * 0.0174533f;
  if (fx * z - fz * x >= 0.0f) angle = -angle;
  // The position row stays where it is.
  float position[4];
  std::memcpy(position, m + 12, sizeof position);
  Mat4_RotateY(m, m, angle);
  std::memcpy(m + 12, position, sizeof position);
  return 0;
}
