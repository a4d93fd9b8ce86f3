#pragma once
// Smoke emitters of a map and the puffs they release: smoke, steam, heavy
// plumes, fire and sparks that drift with a tenth of the wind, rise, grow
// and fade. An emitter lives for the visit of the map, releasing puffs by its
// smoke type (0 to 8) on a counter that wraps from 0 to 60.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
inline constexpr std::uint32_t kSmokePuffVtable = 0x2ec810, kSteamPuffVtable = 0x2ec7f0,
                               kHeavySmokeVtable = 0x2ec7d0, kBlockPuffVtable = 0x2ec7b0,
                               kBurstPuffVtable = 0x2ec790, kSmokeSparkVtable = 0x2ec750;
// Sprite names of the executable image (8 bytes at these addresses).
inline constexpr GuestAddr kSmokeSparkSpriteName = 0x2e6540, kSmokeSpriteName = 0x2e6550,
                           kFlameSpriteName = 0x2e6560;
inline constexpr std::int32_t kSmokeCounterTop = 60, kPlumePuffs = 55;
}  // namespace effects

// The numbers of a block puff: where (a copy of the 16 bytes), size, rise
// speed, lift per frame, spread, sprite (1 the flame, else the smoke), RGB
// colour, blend and base lifetime.
struct PuffBlock {
  float position[4];
  float size, rise, lift, spread;
  std::int32_t sprite;
  std::uint32_t colour;
  std::int32_t blend, lifetime;
};

// Set-ups of a zero-filled puff whose kind and vtable are written.
void SmokePuff_Setup(GuestAddr puff, const float position[4], std::int32_t blend);
void ScaledPuff_Setup(GuestAddr puff, const float position[4], float size, std::int32_t blend);
void HeavySmoke_Setup(GuestAddr puff, const float position[4], float size);
void Puff_SetupFromBlock(GuestAddr puff, const PuffBlock& block);
void SmokeSpark_Setup(GuestAddr spark, const float position[4], std::int32_t blend);

// Class functions, also registered at their guest addresses.
std::int32_t SmokeEmitter_Update(GuestAddr emitter);
std::int32_t SmokeEmitter_Draw(GuestAddr emitter);
std::int32_t Smoke_Update(GuestAddr puff);
std::int32_t Steam_Update(GuestAddr puff);
std::int32_t HeavySmoke_Update(GuestAddr puff);
std::int32_t Smoke_Draw(GuestAddr puff);
std::int32_t Puff_UpdateOrder(GuestAddr puff);
std::int32_t Puff_DrawOrder(GuestAddr puff);
std::int32_t Burst_Update(GuestAddr puff);
std::int32_t Burst_Draw(GuestAddr puff);
std::int32_t SmokeSpark_Update(GuestAddr spark);
std::int32_t SmokeSpark_Draw(GuestAddr spark);
