// Recolouring a 640 x 448 picture for a colour filter: kinds 1..5 do it every
// frame (target: at most 0.5 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/flow/render_effect.h"

namespace {

void RecolourBench(benchmark::State& state) {
  const auto kind = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> picture(640 * 448 * 4);
  std::mt19937 rng(5);
  for (auto& b : picture) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> work(picture.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = picture;  // a fresh frame each time, as read back
    state.ResumeTiming();
    RenderEffect_Recolour(work.data(), work.size() / 4, kind);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 640 * 448);
}
BENCHMARK(RecolourBench)->DenseRange(1, 6)->Unit(benchmark::kMicrosecond);

}  // namespace
