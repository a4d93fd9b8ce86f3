// The targets pass over 40 fighters in two teams (target: within 0.1 ms a
// frame; it runs once every frame).
#include <benchmark/benchmark.h>

#include "game/chara/chara_body.h"
#include "game/chara/targets.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "hal/spu2/sound.h"
#include "support/fighter_kit.h"
#include "support/map_attr_builder.h"
#include "support/synthetic_image.h"

namespace {

void BM_TargetsUpdate40(benchmark::State& state) {
  static const bool mapped = Guest_MapMemory();
  if (!mapped) return;
  Guest_StartHeap();
  GMap_Init(kGuestFighters);  // a fresh heap: the map of an earlier run is gone
  // The fighters' routines are made in the first frames and kept after;
  // voices are out of the measure.
  qmr::test::SyntheticImage_WriteRoutineVtables();
  qmr::test::SyntheticImage_WriteMoveVtables();
  static const SoundCalls quiet = [] {
    SoundCalls c = Sound_BuiltCalls();
    c.play_random_se = [](GuestAddr, SoundVoice, std::int32_t) { return std::int32_t{0}; };
    return c;
  }();
  Sound_SetCalls(&quiet);
  qmr::test::FighterKit kit;
  kit.Start();
  // Open ground: every line is traced and found clear.
  qmr::test::MapAttrBuilder b(64, 64);
  b.Record({.id = 0, .flags = 1}).Fill(0);
  const qmr::test::GuestGrid grid = qmr::test::LoadGuestGrid(b.Build());
  kit.SetGrid(Guest_ReadU32(grid.holder));
  for (std::int32_t id = 2; id < 42; ++id) {
    const float x = static_cast<float>(id % 8) * 2.0f, z = static_cast<float>(id / 8) * 3.0f;
    kit.Add(id, static_cast<std::int16_t>(id % 2), x, z, targets::kBattle, body::kSwordDrawn);
  }
  const GuestAddr t = Targets_Ctor(Guest_Addr(Guest_Alloc(targets::kSize)));
  for (auto _ : state) {
    Fighters_Begin();
    Targets_Update(t, kit.list, kit.stage);
  }
  Sound_SetCalls(nullptr);
}
BENCHMARK(BM_TargetsUpdate40)->Unit(benchmark::kMicrosecond);

}  // namespace
