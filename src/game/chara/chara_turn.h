#pragma once
// Turning a character's matrix toward a point on the ground plane.
#include <cstdint>

// Turns `matrix` (4x4, rows side, up, facing, position) toward `point` by at
// most `degrees` about the vertical axis. Returns 1 when the facing was
// already within the last step and is now set exactly toward the point (or
// the point has no horizontal distance, which leaves the matrix alone); 0
// after a turn by the full step.
std::int32_t Chara_TurnToward(float* matrix, const float* point, float degrees);
