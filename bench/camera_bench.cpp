// A camera frame with the view blocked: the eye 10 units behind a pivot
// that stands against a wall, so the line test fails at once and the search
// traces its 16 candidates (with the kind-2 retries where the ground is too
// high) over 10-unit lines. Target: within 0.2 ms on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/world/camera.h"
#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "support/map_attr_builder.h"

namespace {

// 40 x 40 unit cells: open ground, a wall across z < -2, raised ground past
// x > 6 that makes its lines go round again at the pivot's height.
std::vector<std::uint8_t> WalledGrid() {
  qmr::test::MapAttrBuilder b(40, 40, 100.0f, 20, 20);
  b.Record({.id = 0, .flags = 1, .extra = 0, .height = 0.0f})
      .Record({.id = 1, .flags = 2, .extra = 0, .height = 0.0f})
      .Record({.id = 2, .flags = 1, .extra = 1, .height = -3.0f});
  b.Fill(0);
  for (int x = 0; x < 40; ++x)
    for (int z = 0; z < 18; ++z) b.Cell(x, z, 1);
  for (int x = 27; x < 40; ++x)
    for (int z = 18; z < 40; ++z) b.Cell(x, z, 2);
  return b.Build();
}

void BM_CameraBlockedView(benchmark::State& state) {
  if (!Guest_MapMemory()) return;
  Guest_StartHeap();
  const std::vector<std::uint8_t> file = WalledGrid();
  const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
  std::memcpy(Guest_Ptr(data), file.data(), file.size());
  const GuestAddr holder = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(holder);
  MapGrid_Load(holder, data);
  const float pivot[4] = {0.5f, 1.5f, -2.9f, 1}, eye[4] = {0.5f, 3.0f, -12.8f, 1}, view[4] = {8.0f, 2, 4, 1};
  CameraTrace r{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(Camera_FindClearView(2.5f, holder, pivot, eye, &r, view));
    benchmark::DoNotOptimize(r);
  }
  MapGrid_Free(holder, 1);
  Guest_Free(Guest_Ptr(data));
}
BENCHMARK(BM_CameraBlockedView)->Unit(benchmark::kMicrosecond);

}  // namespace
