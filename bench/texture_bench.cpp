// Decoding a 256 x 256 texture uploaded as 32-bit data, as a texture block
// is loaded (target: at least 50 million texels a second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "hal/gs/texture_set.h"

namespace {

// One 256 x 256 indexed texture (8-bit 0x13 or 4-bit 0x14) with its upload
// and a CLUT, as one texture record and its data.
std::vector<std::uint8_t> Block(std::uint8_t format) {
  const std::uint32_t upload_bytes = format == 0x13 ? 256 * 256 : 256 * 256 / 2;
  const std::uint32_t clut_bytes = format == 0x13 ? 1024 : 64;
  std::vector<std::uint8_t> block(48 + upload_bytes + clut_bytes);
  std::mt19937 rng(3);
  for (std::size_t i = 48; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(rng());
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&block[at], &v, 2); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&block[at], &v, 4); };
  std::memset(block.data(), 0, 48);
  block[2] = format;
  put16(6, 4);  // 256 texels wide
  put16(8, 8);
  put16(10, 8);
  put32(20, upload_bytes);
  put32(24, 48);
  put32(32, clut_bytes);
  put32(36, 48 + upload_bytes);
  put16(46, 2);
  return block;
}

void DecodeBench(benchmark::State& state, std::uint8_t format) {
  const auto block = Block(format);
  hal::gs::TextureSet set;
  for (auto _ : state) {
    if (!hal::gs::TextureSet_Load(set, block)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(set.entries[0].index_pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void BM_TextureDecodeT8(benchmark::State& state) { DecodeBench(state, 0x13); }
void BM_TextureDecodeT4(benchmark::State& state) { DecodeBench(state, 0x14); }

BENCHMARK(BM_TextureDecodeT8);
BENCHMARK(BM_TextureDecodeT4);

}  // namespace
