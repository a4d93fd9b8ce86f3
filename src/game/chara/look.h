#pragma once
// Procedural corrections on top of a character's motion pose: the head turned
// toward a point a few degrees a frame within a cone (and eased back into the
// motion when the point is dropped), and the feet lifted onto uneven ground by
// a two-bone leg reach.
#include <cstdint>

#include "guest/memory.h"

namespace look {

// CharaLook (64 bytes).
inline constexpr std::uint32_t kSize = 0x40;
inline constexpr std::uint32_t kMode = 0x0;     // u16: 0 off, 1 tracking, 2 easing back
inline constexpr std::uint32_t kCounter = 0x2;  // i16, from 20 while easing back
inline constexpr std::uint32_t kTarget = 0x10;
inline constexpr std::uint32_t kKept = 0x20;    // the head's last solved quaternion
inline constexpr std::uint32_t kLimit = 0x30;   // f32 half-angle a frame
inline constexpr float kTurnLimit = 0.0436333f;
inline constexpr std::int16_t kEaseFrames = 20;

inline constexpr std::int32_t kHead = 20;
inline constexpr std::int32_t kChest = 9;
inline constexpr std::int32_t kFootA = 3;
inline constexpr std::int32_t kFootB = 6;

}  // namespace look

// Pure quaternion helpers (x, y, z, w); matrices by rows, 16 floats.
void Quat_FromTo(float* out, const float* u, const float* v);
void Quat_FromMatrix(float* out, const float* m);

void CharaLook_Init(GuestAddr look);
std::uint32_t CharaLook_GetMode(GuestAddr look);
void CharaLook_Start(GuestAddr look, GuestAddr bone_set);
void CharaLook_SetTarget(GuestAddr look, const float* point);
void CharaLook_Release(GuestAddr look);
// `matrix` is the character's status matrix; the bones' world matrices are
// recomputed from it at the end.
void CharaLook_Solve(GuestAddr look, GuestAddr bone_set, const float* matrix);

// Only feet 3 and 6; `target` is 4 floats.
void Leg_Reach(GuestAddr bone_set, std::int32_t foot, const float* target);
// Returns the last ground height examined. `look` is not used.
float Chara_PlaceFeet(GuestAddr look, GuestAddr bone_set, GuestAddr ground, const float* matrix);
