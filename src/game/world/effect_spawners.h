#pragma once
// How the rest of the game makes effects: combat effects on characters, the
// glint of a learnt technique, the shards of a worn sword, crate debris, the
// map objects' flames, smoke, fireflies and placed sounds, the pools and
// sprays scripts put on characters, and the ambient sounds scripts number.
// Each builds a zero-filled guest effect, runs or fills in what its class's
// Start would, and appends it to the manager in guest word 0x2ee520. When
// the guest heap cannot give an object nothing is made.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
// Vtables of the classes the spawners build.
inline constexpr std::uint32_t kFlashVtable = 0x2ecc20, kStreakVtable = 0x2ecc00, kImpactVtable = 0x2ec6d0,
                               kRingVtable = 0x2ed900, kSprayVtable = 0x2ec510, kPoolVtable = 0x2eb0f0,
                               kDustVtable = 0x2ed200, kSplinterVtable = 0x2ed240, kCandleFlameVtable = 0x2ed770,
                               kSmokeEmitterVtable = 0x2ec770, kFireflyVtable = 0x2ed8c0,
                               kPlacedSoundVtable = 0x2ec490, kEnvSoundVtable = 0x2ed730;
// Class functions the spawners run, called through the registry.
inline constexpr GuestAddr kFlashStart = 0x268db0, kStreakStart = 0x268aa0, kImpactUpdate = 0x2394a0,
                           kSprayStart = 0x222260, kSplinterStart = 0x29b200, kPlacedSoundStart = 0x220a00;
// Data of the executable image: the direction of particle bursts and the
// ground normal some callers hand to pools.
inline constexpr GuestAddr kBurstDirection = 0x2da2c0, kPoolNormal = 0x2d97b0;
}  // namespace effects

// Combat effect `type` (0..29; others make nothing) on a Chara.
void Effects_AddCombat(GuestAddr chara, std::int32_t type);
// The glint shown on a character when a technique is learnt (status 0: none).
void Effects_AddTechniqueEffect(GuestAddr status);
// The shards of a worn sword at the 16 bytes at `position`.
void Effects_AddShards(GuestAddr position);
// Ten dust puffs and ten splinters of model `model` (0 crate, 1 pot) around
// the 16 bytes at `position`.
void Effects_AddCrateDebris(GuestAddr position, float size, std::int32_t model);
// Map objects at the 16 bytes at `position` (the placement's translation row).
void Effects_AddCandleFlame(GuestAddr position);
void Effects_AddSmokeEmitter(GuestAddr position, std::int32_t smoke_type);
void Effects_AddFirefly(GuestAddr position);
void Effects_AddPlacedSound(GuestAddr position, std::int32_t period, std::int32_t sound, std::int32_t flag);
// A pool on the ground at `position` with the ground normal `normal`; returns
// the list node (0 when nothing was made).
GuestAddr Effects_AddCharEffect22(const float position[4], const float normal[4]);
// A spray of type 3 thrown from a character along `direction`; the node.
GuestAddr Effects_AddCharEffect23(GuestAddr status, const float direction[4]);
// A spray of `type` (0..3) from a Chara's body at `position`.
void Chara_AddSpray(GuestAddr chara, const float position[4], std::int32_t type);
// An ambient sound numbered by the count of those already live; returns that
// number (also when nothing could be made).
std::int32_t Effects_AddEnvSound(GuestAddr manager, std::int32_t sound, std::int32_t volume, std::int32_t period);
// Ends the first live ambient sound of that number; 1 when there was one.
std::int32_t Effects_DelEnvSound(GuestAddr manager, std::int32_t number);
// A burst of particles (index 0..2) at `position`: an emitter fed from one
// kept 32-byte buffer.
void Effects_AddParticleBurst(std::int32_t index, const float position[4]);

// Forgets the kept burst buffer (tests start a new guest heap per case).
void EffectSpawners_ResetForTest();
