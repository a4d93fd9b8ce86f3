// Recording speed of a busy frame: 5,000 records and about 200,000 vertices.
#include <benchmark/benchmark.h>

#include <vector>

#include "hal/gs/recording.h"

namespace {

using namespace hal::gs;

// Each timed frame records 3,900 meshes of 50 vertices (195,000 vertices) and 833 sprites, plus a
// round of state changes.
void BM_RecordFrame(benchmark::State& state) {
  Renderer_StartHeadless();
  // A 2 × 1 RGBA texture whose second pixel has alpha 0.
  const std::uint8_t px[8] = {1, 2, 3, 255, 4, 5, 6, 0};
  const std::uint32_t tex = Renderer_CreateTexture(px, 2, 1);
  std::vector<GsVertex3D> mesh(50);
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const float f = static_cast<float>(i);
    mesh[i] = {f, f * 0.5f, -f, f / 50, 1 - f / 50, 0x80604020u};
  }
  float view[16] = {};
  view[0] = view[5] = view[10] = view[15] = 1.0f;
  std::int64_t records = 0, vertices = 0;
  for (auto _ : state) {
    Renderer_BeginFrame();
    Renderer_BeginView(view, kLightMap, 1);
    for (int i = 0; i < 3900; ++i) Renderer_Draw3D(tex, mesh.data(), 50, kPrimTriangles);
    Renderer_EndView();
    for (int i = 0; i < 833; ++i)
      Renderer_DrawSprite(tex, 10, 10, 32, 32, 0, 0, 1, 1, 0x80808080u, 0.5f, 1.0f);
    // Each pass flips or steps every setting, so consecutive calls pass different values.
    for (int i = 0; i < 62; ++i) {
      Renderer_SetBlend(i & 1);
      Renderer_SetAlphaRef(i);
      Renderer_SetTranslucent(i & 1);
      Renderer_SetPolygonOffset(i & 3);
    }
    // Totals build up across iterations; a kIsRate counter divides them by elapsed time to give
    // per-second figures.
    records += static_cast<std::int64_t>(Renderer_State().current.records.size());
    vertices += static_cast<std::int64_t>(Renderer_State().current.vertices.size() +
                                          Renderer_State().current.sprite_vertices.size());
    benchmark::DoNotOptimize(Renderer_State().current.records.data());
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

// The cost of a record alone: 5,000 sprites and state changes a frame.
void BM_RecordSpritesAndState(benchmark::State& state) {
  Renderer_StartHeadless();
  const std::uint8_t px[4] = {1, 2, 3, 255};
  const std::uint32_t tex = Renderer_CreateTexture(px, 1, 1);
  std::int64_t records = 0;
  for (auto _ : state) {
    Renderer_BeginFrame();
    for (int i = 0; i < 1249; ++i) {
      Renderer_SetBlend(i & 1);
      Renderer_DrawSprite(tex, 10, 10, 32, 32, 0, 0, 1, 1, 0x80808080u, 0.5f, 1.0f);
      Renderer_SetAlphaRef(i & 127);
      // Covers the whole 640 × 448 area.
      Renderer_FillRect(0, 0, 640, 448, 0x80000000u);
    }
    records += static_cast<std::int64_t>(Renderer_State().current.records.size());
    benchmark::DoNotOptimize(Renderer_State().current.records.data());
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordSpritesAndState)->Unit(benchmark::kMicrosecond);

}  // namespace
