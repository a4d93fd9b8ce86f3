#pragma once
// The routines of characters that fight without a player, made by the
// movement factory: the Fight routine (guards, steps and technique combos
// against the foe by the fight rules), the wait routine (circling a foe that
// is busy with somebody else) and the hold routine (keeping the foe at a
// fixed distance). Like the movement routines they act only through the
// requests of the character's body.
#include <cstdint>

#include "guest/memory.h"

namespace fight {

inline constexpr GuestAddr kFightVtable = 0x2EB250;
inline constexpr GuestAddr kWaitVtable = 0x2ECCE0;
inline constexpr GuestAddr kHoldVtable = 0x2ECD90;
inline constexpr std::uint32_t kFightSize = 176;
inline constexpr std::uint32_t kWaitSize = 16;
inline constexpr std::uint32_t kHoldSize = 16;

// Fight.
inline constexpr std::uint32_t kCounter = 4;      // frames a state was seen below its threshold
inline constexpr std::uint32_t kFrames = 8;       // frames left of the current tactic
inline constexpr std::uint32_t kOpening = 12;
inline constexpr std::uint32_t kTactic = 16;
inline constexpr std::uint32_t kStrafe = 20;      // 0 none, 1 backing off, 2 closing in
inline constexpr std::uint32_t kBacking = 24;     // backing away from a foe not in front
inline constexpr std::uint32_t kComboAt = 28;     // position in the combo (0 none)
inline constexpr std::uint32_t kRule = 32;
inline constexpr std::uint32_t kCombo = 36;
inline constexpr std::uint32_t kLastPlace = 48;   // position at the last stuck check
inline constexpr std::uint32_t kStuckChecks = 64;
inline constexpr std::uint32_t kOpeningFrames = 68;
inline constexpr std::uint32_t kOpeningDistance = 72;  // f32
inline constexpr std::uint32_t kSide = 76;        // -1 not chosen

// Wait.
inline constexpr std::uint32_t kMoveFrames = 4;
inline constexpr std::uint32_t kMove = 8;         // 0 idle, 1 side A, 2 side B, 3 forward, 4 back
inline constexpr std::uint32_t kWaitDraw = 12;

// Hold.
inline constexpr std::uint32_t kCorrection = 12;  // 0 none, 1 backing off, 2 closing in

inline constexpr float kHoldDistance = 2.5f;

}  // namespace fight

// The routine of factory type 1, 9 or 10 (0 for any other type or when the
// heap is full). Fight takes its opening strafe (frames, distance) from the
// parameters record when there is one.
GuestAddr FightRoutine_Create(std::int32_t type, GuestAddr params);
GuestAddr Fight_Create(GuestAddr params);
GuestAddr AiWait_Create();
GuestAddr AiHold_Create();

// ---- Slots ---------------------------------------------------------------------------

GuestAddr Fight_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t Fight_Start(GuestAddr routine, GuestAddr body);
std::int32_t Fight_Step(GuestAddr routine, GuestAddr body);
std::int32_t Fight_Result(GuestAddr routine, GuestAddr body);
std::int32_t Fight_End(GuestAddr routine, GuestAddr body);
GuestAddr AiWait_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t AiWait_Start(GuestAddr routine, GuestAddr body);
std::int32_t AiWait_Turn(GuestAddr routine, GuestAddr body);
std::int32_t AiWait_Step(GuestAddr routine, GuestAddr body);
std::int32_t AiWait_Zero(GuestAddr routine, GuestAddr body);
GuestAddr AiHold_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t AiHold_Start(GuestAddr routine, GuestAddr body);
std::int32_t AiHold_Step(GuestAddr routine, GuestAddr body);
std::int32_t AiHold_Zero(GuestAddr routine, GuestAddr body);

// ---- Helpers -------------------------------------------------------------------------

// Steps to keep the foe at `distance`: backs off or closes in while it is
// more than 0.25 off, then idles once within 0.05.
void Fight_Strafe(float distance, GuestAddr routine, GuestAddr body);
// One frame of the tactic in force.
void Fight_DoTactic(GuestAddr routine, GuestAddr body);
// The distance of the nearest other active character within 1.0 of the
// character `id` whose direction from it has a dot product with `direction`
// (four floats) above `limit`; -1 when there is none or no such character.
float Chara_NearestInDirection(float limit, std::int32_t id, const float* direction);
