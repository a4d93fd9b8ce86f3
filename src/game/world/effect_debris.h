#pragma once
// Debris and the small lights of a map: the splinters of a struck crate or
// pot (small copies of its model that tumble and bounce), the shards that
// burst from a worn sword, a flickering candle flame and a firefly drawing a
// glowing trail of its last positions.
#include <cstdint>

#include "guest/memory.h"

namespace effects {
inline constexpr std::uint32_t kShardVtable = 0x2ec8e0;
inline constexpr std::int32_t kShardCount = 30;
inline constexpr std::uint32_t kFireflyRing = 16;
// Sprite names of the executable image (8 bytes at these addresses).
inline constexpr GuestAddr kCandleSpriteName = 0x2e8900, kFireflySpriteName = 0x2e8c50;
inline constexpr std::uint64_t kShardSprite = 0x2020616e6174616bull;  // "katana  "
inline constexpr const char* kSplinterModels[2] = {"Common/effect/kibako01.mdl", "Common/effect/tubo01.mdl"};
inline constexpr const char* kSplinterTextures = "Common/Effect/Effect.BPM";
}  // namespace effects

// Class functions, also registered at their guest addresses. Positions are
// guest addresses of 16 bytes, read only inside guest memory (zeros else).
std::int32_t Splinter_Start(GuestAddr splinter, GuestAddr position, std::int32_t model);
std::int32_t Splinter_Update(GuestAddr splinter);
std::int32_t Splinter_Draw(GuestAddr splinter);
std::int32_t Shards_Start(GuestAddr shards, GuestAddr position);
std::int32_t Shards_Update(GuestAddr shards);
std::int32_t Shards_Draw(GuestAddr shards);
std::int32_t Shard_Start(GuestAddr shard, GuestAddr position);
std::int32_t Shard_Update(GuestAddr shard);
std::int32_t Shard_Draw(GuestAddr shard);
std::int32_t CandleFlame_Start(GuestAddr flame, GuestAddr position);
std::int32_t CandleFlame_Update(GuestAddr flame);
std::int32_t CandleFlame_Draw(GuestAddr flame);
std::int32_t Firefly_Start(GuestAddr firefly, GuestAddr position);
std::int32_t Firefly_Update(GuestAddr firefly);
std::int32_t Firefly_Draw(GuestAddr firefly);

// Forgets the kept guest block of model names and matrix (tests start a new
// guest heap per case).
void EffectDebris_ResetForTest();
