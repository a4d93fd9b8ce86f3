// Reading a map model with 1 MB of VIF mesh data (target: within 20 ms, so a
// map is read inside one frame's loading step).
#include <benchmark/benchmark.h>

#include <vector>

#include "native/native_model.h"
#include "support/model_builders.h"

namespace {

std::vector<std::uint8_t> BigMap() {
  using namespace qmr::test;
  std::vector<VifVertex> batch(60);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    batch[i].x = static_cast<float>(i);
    batch[i].z = static_cast<float>(i % 7);
  }
  ModelFileBuilder b(3);
  b.MapBox({0, 0, 0}, {16, 16, 16}, {16, 1, 16});
  std::size_t bytes = 0;
  for (std::uint32_t c = 0; bytes < (1u << 20); c = (c + 1) % 256) {
    MapCellSpec cell;
    cell.index = c;
    VifStream s;
    s.DirectTexture(0, 0);
    for (int k = 0; k < 4; ++k) s.Batch(batch);
    cell.first.push_back(MeshOf(s));
    bytes += cell.first.back().vif.size();
    b.Cell(cell);
    if (c == 255) break;
  }
  return b.Build();
}

void BM_ModelLoadMap(benchmark::State& state) {
  const auto file = BigMap();
  for (auto _ : state) {
    NativeModel m;
    benchmark::DoNotOptimize(Model_Load(m, file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ModelLoadMap)->Unit(benchmark::kMillisecond);

}  // namespace
