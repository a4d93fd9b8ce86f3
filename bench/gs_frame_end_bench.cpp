// The frame end's own work per game frame: pairing a busy frame with the
// previous one, blending paired vertices for an in-between picture, and
// encoding a 1920 x 1080 photo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hal/gs/matrices.h"
#include "hal/gs/pairing.h"
#include "hal/gs/png_writer.h"
#include "hal/gs/recording.h"

namespace {

using namespace hal::gs;

// Identity matrix handed to every view begun in this file.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// About 10,000 records: 40 model views of 240 meshes of `per_mesh` vertices
// and 400 sprites.
FrameRecording RecordBusyFrame(float shift, std::int32_t per_mesh) {
  // All 240 meshes of every view draw this same buffer; `shift` moves only x, so two frames differ
  // slightly. With `per_mesh` 24, vertex 12 gets x = 0.12 + shift, y = 0.24 and texture
  // coordinates 0.5, 0.5.
  std::vector<GsVertex3D> mesh(static_cast<std::size_t>(per_mesh));
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const float f = static_cast<float>(i);
    mesh[i] = {0.01f * f + shift, 0.02f * f, 0.5f, f / 24, 1 - f / 24, 0x80604020u};
  }
  Renderer_BeginFrame();
  for (int view = 0; view < 40; ++view) {
    Renderer_BeginView(kIdentity, kLightModel, view);
    // Texture names cycle through 2 + 0..59, the names BM_PairFrame creates. 40 views × 240 meshes
    // gives 9,600 mesh records, plus 400 sprites.
    for (int m = 0; m < 240; ++m)
      Renderer_Draw3D(static_cast<std::uint32_t>(2 + m % 60), mesh.data(), per_mesh, kPrimTriangles);
    Renderer_EndView();
  }
  for (int i = 0; i < 400; ++i)
    Renderer_DrawSprite(Renderer_State().white_texture, 10 + shift, 10, 32, 32, 0, 0, 1, 1, 0x80808080u, 0.5f, 1.0f);
  // Returned by value, so each call yields its own FrameRecording.
  return Renderer_State().current;
}

// Argument: vertices per mesh. Every mesh's vertices of both frames are read
// (probes and texture coordinates), so big meshes make it memory-bound.
void BM_PairFrame(benchmark::State& state) {
  Renderer_StartHeadless();
  for (int t = 0; t < 60; ++t) Renderer_CreateTexture(nullptr, 1, 1);  // names 2..61
  const auto per_mesh = static_cast<std::int32_t>(state.range(0));
  // Both frames share one layout; `now` is shifted by 0.01 so every record has a near twin in
  // `before`.
  FrameRecording before = RecordBusyFrame(0.0f, per_mesh);
  FrameRecording now = RecordBusyFrame(0.01f, per_mesh);
  // The index over `before` is built once, outside the loop, so only Pairing_Run is timed.
  Pairing_BuildIndex(before);
  const FrameLighting lighting;
  for (auto _ : state) {
    Pairing_Run(now, lighting, before, lighting, false);
    benchmark::DoNotOptimize(now.records.data());
  }
  state.counters["records"] = static_cast<double>(now.records.size());
  state.counters["vertices"] = static_cast<double>(now.vertices.size());
  // Items are records, so the reported rate is records paired per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(now.records.size()));
}
// At 24 vertices per mesh a frame holds 9,600 × 24 = 230,400 mesh vertices.
BENCHMARK(BM_PairFrame)->Arg(4)->Arg(12)->Arg(24)->Unit(benchmark::kMicrosecond);

void BM_BlendVertices(benchmark::State& state) {
  Renderer_StartHeadless();
  const std::int32_t count = 1000;
  std::vector<GsVertex3D> mesh(count);
  // Rewrites the captured `mesh` and records a one-mesh frame; the second call shifts x by 0.01.
  auto record = [&](float shift) {
    for (std::int32_t i = 0; i < count; ++i)
      mesh[i] = {std::sin(float(i)) + shift, float(i) * 0.01f, 0.5f, 0, 0, 0x80604020u};
    Renderer_BeginFrame();
    Renderer_BeginView(kIdentity, kLightModel, 1);
    Renderer_Draw3D(Renderer_State().white_texture, mesh.data(), count, kPrimTriangles);
    Renderer_EndView();
    return Renderer_State().current;
  };
  FrameRecording before = record(0.0f);
  FrameRecording now = record(0.01f);
  Pairing_BuildIndex(before);
  // Pairing runs once before timing; the loop then finds the last 3D record in `now`.
  Pairing_Run(now, FrameLighting{}, before, FrameLighting{}, false);
  const DrawRecord* mesh_record = nullptr;
  for (const DrawRecord& r : now.records)
    if (r.kind == kDraw3D) mesh_record = &r;
  // Blending needs a paired mesh, so an unpaired one ends the benchmark with an error.
  if (mesh_record == nullptr || !mesh_record->interpolate) {
    state.SkipWithError("the mesh did not pair");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(Renderer_PrepareVertices(&now, mesh_record, &before, 0.5f));
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BlendVertices);

void BM_PngEncode1080p(benchmark::State& state) {
  const std::int32_t w = 1920, h = 1080;
  // Three bytes a pixel: 1920 × 1080 × 3 = 6,220,800 bytes.
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  // The byte pattern repeats every 256 bytes.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> file;
  for (auto _ : state) {
    Png_Encode(rgb.data(), w, h, file);
    benchmark::DoNotOptimize(file.data());
  }
  // Throughput is counted in raw input bytes, not encoded output.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_PngEncode1080p)->Unit(benchmark::kMillisecond);

}  // namespace
