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
#include "hal/gs/sprite_set.h"
#include "support/texture_builders.h"

namespace {

std::int32_t Keep(GuestAddr) { return 1; }

GuestAddr Setup() {
  static const GuestAddr manager = [] {
    if (!Guest_MapMemory()) std::abort();
    Guest_StartHeap();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    const GuestAddr m = Guest_Addr(Guest_Alloc(effects::kManagerSize));
    GList_Init(m + effects::kLive);
    GList_Init(m + effects::kSecond);
    const GuestAddr handle = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
    qmr::test::TextureBlockBuilder b;
    qmr::test::TexRecordSpec s;
    s.format = 0x13;
    s.log2_width = 4;
    s.log2_height = 4;
    b.Add(s, qmr::test::PatternTexels(16, 16, 8), qmr::test::PatternPalette(256));
    const auto bpm = qmr::test::BuildBpm({{0, 0, 16, 16, 0, 0}}, b.Build());
    hal::gs::SpriteSet_LoadBytes(handle, bpm.data(), static_cast<std::uint32_t>(bpm.size()));
    Guest_WriteU32(m + effects::kSprites, handle);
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
