// A character's motion frame: the player's step over a 64-bone motion (every
// bone keyed, root tracks included) and the bones' world matrices. Forty
// characters must cost under half a millisecond a frame: 10 us each.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/chara/motion_player.h"
#include "guest/heap.h"
#include "support/motion_builders.h"

namespace {

using namespace qmr::test;

void BM_MotionStepAndMatrices(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) std::abort();
  Guest_StartHeap();
  MotionSpec s;
  s.end_frame = 120;
  s.loop_start = 0;
  s.root_move = VectorTrack{0, {{0, 0, 0, 0, 7, 0, 0, 60}, {7, 0, 0, 60, 0, 0, 0, 60}, {7, 0, 7, 120, 0, 0, 0, 0}}, {}};
  s.root_pos = VectorTrack{0, {{0, 1, 0, 0, 0, 0, 0, 30}, {0, 1.2f, 0, 30, 0, 0, 0, 90}, {0, 1, 0, 120, 0, 0, 0, 0}}, {}};
  s.root_rot = RotationTrack{{{0, 0, 0, 1, 0, 120, 1}, {0, 0.7071f, 0, 0.7071f, 120, 0, 0}}, {}};
  for (int i = 0; i < 64; ++i) {
    RotationTrack t;
    for (std::int16_t f = 0; f <= 120; f += 10)
      t.keys.push_back({0.1f * (f % 3), 0.2f, 0.0f, 0.97f, f, 10, static_cast<std::int16_t>(i % 2)});
    s.bones.push_back(t);
  }
  const GuestMotion m = PutMotion(MotionBlob(s));
  std::vector<std::int32_t> parents(64);
  for (int i = 0; i < 64; ++i) parents[i] = i - 1;
  const GuestAddr bones = MakeBoneSet(64, parents);
  const GuestAddr player = Guest_Addr(Guest_Alloc(motion::kPlayerSize));
  const GuestAddr delta = Guest_Addr(Guest_Alloc(16));
  MotionPlayer_Ctor(player);
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MotionPlayer_Start(player, 0.0f, 4.0f, bones, matrix, m.ref);
  Guest_WriteF32(player + motion::kSpeed, 0.5f);  // in-between frames as well as keys
  for (auto _ : state) {
    benchmark::DoNotOptimize(MotionPlayer_Step(player, bones, delta, 1));
    Bones_UpdateMatrices(bones, matrix);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MotionStepAndMatrices);

}  // namespace
