// A whole field frame: the world update and the draw (recording only, no
// GL) of one field with 40 characters, about 200 live effects, 30 objects and
// a 20,000-triangle map, each timed alone per game frame over 600 frames
// after 60 warm-up frames (targets: update at most 2 ms, draw at most
// 1.5 ms, no host allocation per frame after the warm-up). Built with step
// counters (scripts/bench.sh), each benchmark prints the share of every step
// of the frame order, costliest first. Times are the thread's CPU time, so
// that a busy machine's other work does not count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "game/world/field_steps.h"
#include "guest/heap.h"
#include "guest/memory.h"
#include "support/alloc_count.h"
#include "support/field_scene.h"

namespace {

using qmr::test::alloc::allocations;
using qmr::test::alloc::counting;

constexpr int kWarmUp = 60;
constexpr int kFrames = 600;

struct Scene {
  qmr::test::FieldScene scene;
  bool ready = false;
  Scene() {
    if (!Guest_MapMemory()) return;
    Guest_StartHeap();
    qmr::test::FieldScene_ResetHostState();
    if (!scene.Open() || scene.MakeField() == 0) return;
    for (int k = 0; k < kWarmUp; ++k) scene.Frame();
    ready = true;
  }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The steps' shares, costliest first, on standard error.
void ReportSteps(const char* what, const std::uint64_t* ns, int steps, int frames) {
  std::uint64_t total = 0;
  std::vector<std::pair<std::uint64_t, int>> order;
  for (int s = 0; s < steps; ++s) {
    total += ns[s];
    if (ns[s] != 0) order.emplace_back(ns[s], s);
  }
  if (total == 0) return;  // built without step counters
  std::sort(order.rbegin(), order.rend());
  std::fprintf(stderr, "%s by step (ms a frame, share):\n", what);
  for (const auto& [t, s] : order)
    std::fprintf(stderr, "  step %2d  %7.4f  %5.1f%%\n", s, static_cast<double>(t) / 1e6 / frames,
                 100.0 * static_cast<double>(t) / static_cast<double>(total));
}

// Every frame runs both halves; only `timed` is measured.
template <bool kUpdate>
void BM_FieldFrame(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ready) {
    state.SkipWithError("the field did not load");
    return;
  }
  Field_StepTimes() = FieldStepTimes{};
  allocations = 0;
  int frames = 0;
  for (auto _ : state) {
    const double a = CpuSeconds();
    counting = true;
    if (kUpdate) {
      s.scene.Update();
    } else {
      s.scene.Draw();
    }
    counting = false;
    const double b = CpuSeconds();
    if (kUpdate) {
      s.scene.Draw();
    } else {
      s.scene.Update();
    }
    state.SetIterationTime(b - a);
    ++frames;
  }
  state.counters["host allocations a frame"] = static_cast<double>(allocations.load()) / frames;
  state.counters["characters"] = s.scene.CharaCount();
  state.counters["live effects"] = s.scene.LiveEffectCount();
  const FieldStepTimes& t = Field_StepTimes();
  if (kUpdate) {
    ReportSteps("Field_Update", t.update_ns, kFieldUpdateSteps, frames);
  } else {
    ReportSteps("Field_Draw", t.draw_ns, kFieldDrawSteps, frames);
  }
}

void BM_FieldUpdate(benchmark::State& state) { BM_FieldFrame<true>(state); }
void BM_FieldDraw(benchmark::State& state) { BM_FieldFrame<false>(state); }
BENCHMARK(BM_FieldUpdate)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldDraw)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
