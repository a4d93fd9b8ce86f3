#pragma once
// Particles driven by the particle table (game file 10): each follows one
// 64-byte record (speed, spread, drag, gravity, growth, spin, colour, blend,
// fade and shape), and emitters that start them in streams.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
// The particle (128 bytes, kind 25).
inline constexpr std::uint32_t kParticleBytes = 128;
inline constexpr std::uint32_t kParticleOrientation = 0x10, kParticlePosition = 0x50, kParticleVelocity = 0x60,
                               kParticleScale = 0x70, kParticleLifetime = 0x78, kParticleRecord = 0x7c;
// The record.
inline constexpr std::uint32_t kRecordSpin = 0x00, kRecordSprite = 0x10, kRecordGrowth = 0x18, kRecordDrag = 0x1c,
                               kRecordWeight = 0x20, kRecordSpeed = 0x24, kRecordSpread = 0x28, kRecordSize = 0x2c,
                               kRecordGravity = 0x30, kRecordColour = 0x34, kRecordLifetime = 0x39,
                               kRecordMode = 0x3d, kRecordShape = 0x3e;
// The emitter (64 bytes, kind 26): what it captured at its start and its
// 16-byte parameter block {position address, direction address, u16 record,
// u16 frames, u16 per update, u8 flags}.
inline constexpr std::uint32_t kEmitterBytes = 64;
inline constexpr std::uint32_t kEmitterPosition = 0x10, kEmitterDirection = 0x20, kEmitterBlock = 0x30,
                               kEmitterFollowPosition = 0x30, kEmitterFollowDirection = 0x34,
                               kEmitterRecordIndex = 0x38, kEmitterFrames = 0x3a, kEmitterPerUpdate = 0x3c,
                               kEmitterFlags = 0x3e;
inline constexpr std::uint8_t kEmitterForever = 1, kEmitterCaptured = 2;
// Corner tables of the image (16-byte vectors) and the ring's corner bits.
inline constexpr GuestAddr kSquareCorners = 0x2d20d0, kRingCorners = 0x2d2110, kRingCornerU = 0x2d21b0,
                           kRingCornerV = 0x2d21e0, kTriangleCorners = 0x2d2210;
inline constexpr std::uint64_t kPrimLine = 0xe9;
}  // namespace effects

// Starts a particle from {position, direction} at `source` and the record at
// `record`; 0 (and a particle that ends at once) without a record.
std::int32_t Particle_Start(GuestAddr particle, GuestAddr source, GuestAddr record);
// One frame of motion, drag, gravity, spin and growth; 0 once the frames are out.
std::int32_t Particle_Update(GuestAddr particle);
// This frame's colour (alpha by the record's envelope), setting the record's blend.
std::uint32_t Particle_Colour(GuestAddr particle);
// The four shapes.
std::int32_t Particle_DrawSquare(GuestAddr particle);
std::int32_t Particle_DrawTriangle(GuestAddr particle);
std::int32_t Particle_DrawRing(GuestAddr particle);
std::int32_t Particle_DrawStreak(GuestAddr particle);

// Copies the parameter block and captures the position and direction.
std::int32_t Emitter_Start(GuestAddr emitter, GuestAddr block);
// Starts this update's particles; 0 once its frames are out.
std::int32_t Emitter_Update(GuestAddr emitter);
std::int32_t Emitter_Draw(GuestAddr emitter);

// Forgets the emitters' kept buffer (tests start a new guest heap per case).
void Particles_ResetForTest();
