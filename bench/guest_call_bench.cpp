// A guest call (registry lookup, argument frame, adaptor) against a direct
// call of the same host function. Guest calls happen thousands of times a
// frame, so the overhead must stay a small constant.
#include <benchmark/benchmark.h>

#include "guest/call.h"

namespace {

[[gnu::noinline]] std::int32_t Bench_Step(void* self, std::int32_t n) {
  benchmark::DoNotOptimize(self);
  return n + 1;
}

[[gnu::noinline]] std::int32_t Bench_Cull(float d, void* self, std::int32_t n) {
  benchmark::DoNotOptimize(self);
  return d < 100.0f ? n : 0;
}

constexpr std::uint32_t kStep = 0x2A0000, kCull = 0x2A0004, kDirect = 0x2A0008;

// As many registrations as the whole game makes, so the table is full-sized.
void FillRegistry() {
  static const bool filled = [] {
    for (std::uint32_t i = 0; i < 600; ++i) Guest_Register(0x100000 + 8 * i, GuestFn(&Bench_Step), "Filler");
    Guest_Register(kStep, GuestFn(&Bench_Step), "Bench_Step");
    Guest_Register(kCull, GuestFn(&Bench_Cull), "Bench_Cull");
    Guest_Register(kDirect, GuestDirectFn(&Bench_Step), "Bench_Direct");
    return true;
  }();
  (void)filled;
}

void BM_DirectCall(benchmark::State& state) {
  std::int32_t n = 0;
  void* self = &n;
  for (auto _ : state) n = Bench_Step(self, n);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_DirectCall);

void BM_GuestCallAdaptor(benchmark::State& state) {
  FillRegistry();
  std::int32_t n = 0;
  void* self = &n;
  for (auto _ : state) n = GuestCall<std::int32_t(void*, std::int32_t)>(kStep, self, n);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_GuestCallAdaptor);

void BM_GuestCallFloatAdaptor(benchmark::State& state) {
  FillRegistry();
  std::int32_t n = 0;
  void* self = &n;
  for (auto _ : state) n = GuestCall<std::int32_t(void*, std::int32_t, float)>(kCull, self, n + 1, 50.0f);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_GuestCallFloatAdaptor);

void BM_GuestCallNoAdaptor(benchmark::State& state) {
  FillRegistry();
  std::int32_t n = 0;
  void* self = &n;
  for (auto _ : state) n = GuestCall<std::int32_t(void*, std::int32_t)>(kDirect, self, n);
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_GuestCallNoAdaptor);

void BM_GuestLookup(benchmark::State& state) {
  FillRegistry();
  GuestHostFn fn = nullptr;
  GuestAdaptor adaptor = nullptr;
  std::uint32_t addr = kStep;
  for (auto _ : state) {
    benchmark::DoNotOptimize(addr);
    benchmark::DoNotOptimize(Guest_Lookup(addr, fn, adaptor));
  }
}
BENCHMARK(BM_GuestLookup);

}  // namespace
