// The effect manager's two walks a frame over 200 live effects whose Update
// and Draw do nothing, so that only the walks and the guest calls count
// (target: both together at most 50 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "game/world/effects.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "support/effect_image.h"
#include "support/texture_builders.h"

namespace {

std::int32_t Keep(GuestAddr) { return 1; }

GuestAddr Setup() {
  static const GuestAddr manager = [] {
    if (!Guest_MapMemory()) std::abort();
    Guest_StartHeap();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    const GuestAddr m = qmr::test::MakeEffectManager();
    Guest_WriteU32(m + effects::kSprites, qmr::test::LoadSpriteSet(qmr::test::BuildBpm(
                                              {{0, 0, 16, 16, 0, 0}}, qmr::test::PatternTextureBlock(1))));
    const GuestAddr vtable = Guest_MakeVtable({{}, {}, GuestFn(&Keep), GuestFn(&Keep)});
    for (int i = 0; i < 200; ++i) {
      const GuestAddr e = Guest_Addr(Guest_Alloc(32));
      Guest_WriteI32(e, 1);
      Guest_WriteU32(e + effects::kVtable, vtable);
      GList_Insert(m + effects::kLive, GList_End(m + effects::kLive), e);
    }
    return m;
  }();
  return manager;
}

void BM_EffectsUpdateAndDraw(benchmark::State& state) {
  const GuestAddr manager = Setup();
  for (auto _ : state) {
    Effects_Update(manager, 0);
    Effects_Draw(manager);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_EffectsUpdateAndDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
