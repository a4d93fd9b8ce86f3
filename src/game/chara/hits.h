#pragma once
// Hits and damage: what a character makes of the collision pass's findings
// in its volumes' result words one frame later. The flag step turns the body
// volume's findings into damage, guard and push handling and the sword
// volumes' into wear, hit-stops and (for the player) techniques, kills and
// tally; the parry pass and the arming of the sword volumes for the running
// attack belong here too. Each function is a slot of the character classes'
// guest vtables and takes the character.
#include <cstdint>

#include "guest/memory.h"

namespace hits {
// Pad vibration requests of the image: pushed or damaged, guarded.
inline constexpr GuestAddr kVibrateHit = 0x2d8230, kVibrateGuard = 0x2d82c0;
inline constexpr std::int32_t kDropBone = 7;
}  // namespace hits

// +44: damage, guard, hits dealt, then body blows and pushes.
std::int32_t CharaPlayer_StepFlags(GuestAddr chara);
std::int32_t Chara_StepFlags(GuestAddr chara);
// +48
std::int32_t CharaPlayer_OnDamage(GuestAddr chara);
std::int32_t CharaOther_OnDamage(GuestAddr chara);
// +52
std::int32_t CharaPlayer_OnGuard(GuestAddr chara);
std::int32_t Chara_OnGuard(GuestAddr chara);
// +56
std::int32_t CharaPlayer_OnHit(GuestAddr chara);
std::int32_t Chara_OnHit(GuestAddr chara);
// +64
std::int32_t CharaPlayer_TryParry(GuestAddr chara);
std::int32_t Chara_TryParry(GuestAddr chara);
// +68
std::int32_t CharaPlayer_ArmAttack(GuestAddr chara);
std::int32_t Chara_ArmAttack(GuestAddr chara);

// The sword volumes' findings: wear, hit-stops and marks; 1 when either
// volume's hit counts (or struck a dead body).
std::int32_t Chara_ProcessSwordHits(GuestAddr chara);
