// GMap, a red-black tree in guest memory, against std::map on the same keys:
// the game looks map exits, messages and tables up through it every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "guest/containers.h"
#include "guest/heap.h"

namespace {

// Guest memory is mapped once per process through the static; the heap is restarted for each
// benchmark.
void StartGuestHeap() {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  Guest_StartHeap();
}

// Fixed seed 7, so every run and both map types see the same keys. Random 32-bit values can
// repeat, so a map may end up holding fewer than `n` entries.
std::vector<std::int32_t> Keys(std::int64_t n) {
  std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
  std::mt19937 rng(7);
  for (auto& k : keys) k = static_cast<std::int32_t>(rng());
  return keys;
}

void BM_GMapInsert(benchmark::State& state) {
  const auto keys = Keys(state.range(0));
  StartGuestHeap();
  // The map header lives in guest memory, `kGMapSize` bytes from the guest heap.
  const GuestAddr map = Guest_Addr(Guest_Alloc(kGMapSize));
  GMap_Init(map);
  for (auto _ : state) {
    for (std::int32_t k : keys) GMap_InsertInt(map, k, k);
    // Clearing is left out of timing, so each iteration inserts into an empty map.
    state.PauseTiming();
    GMap_Clear(map);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GMapInsert)->Arg(64)->Arg(1024);

void BM_StdMapInsert(benchmark::State& state) {
  const auto keys = Keys(state.range(0));
  for (auto _ : state) {
    std::map<std::int32_t, std::int32_t> m;
    for (std::int32_t k : keys) m.emplace(k, k);
    state.PauseTiming();
    m.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapInsert)->Arg(64)->Arg(1024);

void BM_GMapFind(benchmark::State& state) {
  const auto keys = Keys(state.range(0));
  StartGuestHeap();
  const GuestAddr map = Guest_Addr(Guest_Alloc(kGMapSize));
  GMap_Init(map);
  // Filled before timing, so every lookup in the loop is for a key that was inserted.
  for (std::int32_t k : keys) GMap_InsertInt(map, k, k);
  for (auto _ : state)
    for (std::int32_t k : keys) benchmark::DoNotOptimize(GMap_Find(map, k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GMapFind)->Arg(64)->Arg(1024);

void BM_StdMapFind(benchmark::State& state) {
  const auto keys = Keys(state.range(0));
  std::map<std::int32_t, std::int32_t> m;
  for (std::int32_t k : keys) m.emplace(k, k);
  for (auto _ : state)
    for (std::int32_t k : keys) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapFind)->Arg(64)->Arg(1024);

}  // namespace
