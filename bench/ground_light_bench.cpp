// The ground-light grid of a 100,000-triangle map (target: built within
// 100 ms, once a map inside a frame) and a query (target: 200 ns).
#include <benchmark/benchmark.h>

#include <cmath>

#include "hal/gs/render_settings.h"
#include "hal/gs/recording.h"
#include "native/ground_light.h"
#include "native/native_map.h"

namespace {

void FillMap(NativeMap& m) {
  // 100 groups of 1000 small flat triangles over a 250 x 250 unit area.
  m.model.cache.clear();
  for (int g = 0; g < 100; ++g) {
    DrawGroup group;
    for (int t = 0; t < 1000; ++t) {
      const float x = static_cast<float>((g * 1000 + t) % 316) * 0.79f;
      const float z = static_cast<float>((g * 1000 + t) / 316) * 0.79f;
      const std::uint32_t c = 0x80000000u | static_cast<std::uint32_t>((t * 37) % 200) * 0x010101u;
      group.vertices.push_back({x, std::sin(x) * 0.2f, z, 0, 0, c});
      group.vertices.push_back({x + 0.8f, 0.0f, z, 0, 0, c});
      group.vertices.push_back({x, 0.1f, z + 0.8f, 0, 0, c});
    }
    m.model.cache.push_back(std::move(group));
  }
  m.model.cache_valid = true;
}

void BM_GroundLightBuild(benchmark::State& state) {
  NativeMap m;
  FillMap(m);
  for (auto _ : state) GroundLight_Build(m);
}
BENCHMARK(BM_GroundLightBuild)->Unit(benchmark::kMillisecond);

void BM_GroundLightQuery(benchmark::State& state) {
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  s.character_ground_light = 0.5f;
  hal::gs::RenderSettings_Set(s);
  static NativeMap m;
  FillMap(m);
  GroundLight_Build(m);
  Map_SetCurrent(&m);
  float x = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(World_GroundLightAt(x, 0.1f, x * 0.5f));
    x = x > 200.0f ? 1.0f : x + 0.73f;
  }
  Map_SetCurrent(nullptr);
}
BENCHMARK(BM_GroundLightQuery);

}  // namespace
