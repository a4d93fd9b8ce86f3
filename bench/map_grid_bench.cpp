// Attribute lookups and traces over a 64 x 64 grid (targets: a lookup within
// 50 ns, a 10-unit trace within 1 us; some twenty-five callers ask many
// times a frame).
#include <benchmark/benchmark.h>

#include <cstring>

#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "support/map_attr_builder.h"

namespace {

// Built on the first call only; the static holder makes later calls return the same grid.
GuestAddr MakeGrid() {
  static GuestAddr holder = 0;
  if (holder != 0) return holder;
  Guest_MapMemory();
  Guest_StartHeap();
  qmr::test::MapAttrBuilder b(64, 64, 100.0f, 32, 32);
  for (std::int16_t id = 0; id < 40; ++id) b.Record({.id = id, .flags = 1, .height = id * 0.5f});
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) b.Cell(c, r, static_cast<std::int16_t>((r * 7 + c) % 40));
  const auto file = b.Build();
  // The built file is copied into the guest heap because MapGrid_Load takes a guest address.
  void* copy = Guest_Alloc(static_cast<std::uint32_t>(file.size()));
  std::memcpy(copy, file.data(), file.size());
  holder = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(holder);
  MapGrid_Load(holder, Guest_Addr(copy));
  return holder;
}

void BM_MapGridAttrAt(benchmark::State& state) {
  const GuestAddr holder = MakeGrid();
  // Fixed scratch address for the probe position: x at `p`, the second coordinate at `p + 8`. x
  // sweeps −20 to 20 in 0.37 steps.
  const GuestAddr p = 0x300000;
  float x = -20.0f;
  for (auto _ : state) {
    Guest_WriteF32(p, x);
    Guest_WriteF32(p + 8, x * 0.7f);
    benchmark::DoNotOptimize(MapGrid_AttrAt(holder, p));
    x = x > 20.0f ? -20.0f : x + 0.37f;
  }
}
BENCHMARK(BM_MapGridAttrAt);

void BM_MapGridTrace10(benchmark::State& state) {
  const GuestAddr holder = MakeGrid();
  const GuestAddr a = 0x300000, b = 0x300010;
  // The trace spans 8 units in x and 6 in z: √(64 + 36) = 10.
  const float from[4] = {-5, 0, -3, 0}, to[4] = {3, 0, 3, 0};  // 10 units
  for (int k = 0; k < 4; ++k) {
    Guest_WriteF32(a + 4 * k, from[k]);
    Guest_WriteF32(b + 4 * k, to[k]);
  }
  for (auto _ : state) benchmark::DoNotOptimize(MapGrid_TraceGrid(Guest_ReadU32(holder), a, b, 1));
}
BENCHMARK(BM_MapGridTrace10);

}  // namespace
