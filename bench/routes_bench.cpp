// A map's route network: the graph and the next-hop table of 64 waypoints
// on a 256 x 256 grid (target: both within 20 ms, inside a loading step).
#include <benchmark/benchmark.h>

#include <cstring>

#include "files/game_data.h"
#include "game/world/map_grid.h"
#include "game/world/routes.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/map_attr_builder.h"

namespace {

void BM_RoutesGraphAndTable64(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) return;
  Guest_StartHeap();
  // Open ground with short wall stubs every 32 cells.
  qmr::test::MapAttrBuilder b(256, 256);
  b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 3}).Fill(0);
  for (int r = 16; r < 256; r += 32)
    for (int c = 0; c < 256; c += 32)
      for (int k = 0; k < 8; ++k) b.Cell(c + k, r, 1);
  const auto file = b.Build();
  void* copy = Guest_Alloc(static_cast<std::uint32_t>(file.size()));
  std::memcpy(copy, file.data(), file.size());
  const GuestAddr holder = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(holder);
  MapGrid_Load(holder, Guest_Addr(copy));
  // An 8 x 8 lattice of waypoints 30 units apart.
  const GuestAddr set = Guest_Addr(Guest_Alloc(game_data::kPointSetSize + 64 * game_data::kPointSize));
  Guest_WriteI32(set + game_data::kPointSetCount, 64);
  Guest_WriteU32(set + game_data::kPointSetPoints, set + 16);
  for (std::uint32_t i = 0; i < 64; ++i) {
    const GuestAddr p = set + 16 + 16 * i;
    Guest_WriteF32(p, 10.5f + 30.0f * static_cast<float>(i % 8));
    Guest_WriteF32(p + 4, 0.0f);
    Guest_WriteF32(p + 8, 8.5f + 30.0f * static_cast<float>(i / 8));
    Guest_WriteF32(p + 12, 1.0f);
  }
  const GuestAddr maps = Guest_Addr(Guest_Alloc(48));
  for (GuestAddr m = maps; m < maps + 48; m += 16) GMap_Init(m);
  for (auto _ : state) {
    Routes_BuildGraph(maps, set, holder);
    Routes_BuildTable(maps + 32, maps, maps + 16, set);
    benchmark::DoNotOptimize(GMap_Count(maps + 32));
  }
  Routes_ClearGraph(maps);
  Routes_ClearTable(maps + 32);
}
BENCHMARK(BM_RoutesGraphAndTable64)->Unit(benchmark::kMillisecond);

}  // namespace
