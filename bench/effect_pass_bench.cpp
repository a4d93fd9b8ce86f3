// The whole effect pass of a game frame, Effects_Update then Effects_Draw on
// the recording device, over about 600 live effects: four full smoke plumes,
// two smoke-and-spark emitters, a fire, and two particle emitters that never
// end (target: at most 1 ms a frame, and no host allocation once warm).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/world/effect_smoke.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"
#include "support/alloc_count.h"
#include "support/effect_image.h"
#include "support/texture_builders.h"

namespace {

using namespace qmr::test;

GuestAddr Setup() {
  static const GuestAddr manager = [] {
    if (!Guest_MapMemory()) std::abort();
    Guest_StartHeap();
    Host_ResetRand();
    setenv("QMR_LOAD_DELAY", "0", 1);
    hal::gs::Sprites_ResetLoadDelay();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    // A view from the origin along +z over a 640 by 448 screen.
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    const GuestAddr camera = Guest_Addr(Guest_Alloc(48));
    const float cam[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    std::memcpy(Guest_Ptr(camera), cam, sizeof cam);
    View_Compute(camera, nullptr, nullptr);

    const GuestAddr m = MakeEffectManager();
    const GuestAddr handle = LoadSpriteSet(BuildBpm(
        {{0, 0, 16, 16, 0, 0, "smoke"}, {0, 0, 8, 8, 0, 0, "spark"}, {0, 0, 8, 8, 0, 0, "fire"}},
        PatternTextureBlock(1)));
    Guest_WriteU32(m + effects::kSprites, handle);
    Guest_WriteU32(effects::kSpriteSetWord, handle);
    Guest_WriteU64(effects::kSmokeSparkSpriteName, SpriteName("spark"));
    Guest_WriteU64(effects::kSmokeSpriteName, SpriteName("smoke"));
    Guest_WriteU64(effects::kFlameSpriteName, SpriteName("fire"));
    EffectImage_WriteVtables();

    // One particle record: a spark rising and fading over 40 frames.
    const GuestAddr record = Guest_Addr(Guest_Alloc(effects::kParticleRecordSize));
    Guest_WriteU64(record + 0x10, SpriteName("spark"));
    const float numbers[] = {1.0f, 0.98f, 0.5f, 0.05f, 0.2f, 0.05f, 0.001f};  // +0x18 .. +0x30
    std::memcpy(Guest_Ptr(record + 0x18), numbers, sizeof numbers);
    Guest_WriteU32(record + 0x34, 0xff80c0ffu);
    Guest_WriteU8(record + 0x39, 40);
    Guest_WriteU8(record + 0x3d, 0x10);
    const GuestAddr table = Guest_Addr(Guest_Alloc(16));
    Guest_WriteU32(table, 0);
    Guest_WriteU32(table + 4, 1);
    Guest_WriteI32(table + effects::kTableCount, 1);
    Guest_WriteU32(table + effects::kTableRecords, record);
    Guest_WriteU32(m + effects::kParticles, table);

    for (int i = 0; i < 4; ++i) Effects_AddSmokeEmitter(NewVector(-3.0f + 2.0f * i, -4, 30), 3);
    Effects_AddSmokeEmitter(NewVector(-2, -1, 10), 0);
    Effects_AddSmokeEmitter(NewVector(2, -1, 10), 0);
    Effects_AddSmokeEmitter(NewVector(0, -1, 12), 5);
    for (int i = 0; i < 2; ++i) {
      const GuestAddr block = Guest_Addr(Guest_Alloc(16));
      Guest_WriteU32(block, NewVector(-1.0f + 2.0f * i, -1, 8));
      Guest_WriteU32(block + 4, NewVector(0, 1, 0));
      Guest_WriteU16(block + 8, 0);
      Guest_WriteU16(block + 10, 1);
      Guest_WriteU16(block + 12, 3);
      Guest_WriteU8(block + 14, 1);  // never ends
      Effects_AddWorldEffect(m, 26, block, 0);
    }
    // Warm up: the plumes and streams reach their steady size.
    for (int i = 0; i < 200; ++i) {
      hal::gs::Renderer_BeginFrame();
      Effects_Update(m, 0);
      Effects_Draw(m);
    }
    return m;
  }();
  return manager;
}

void BM_EffectPass(benchmark::State& state) {
  const GuestAddr manager = Setup();
  alloc::allocations = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    hal::gs::Renderer_BeginFrame();
    alloc::counting = true;
    Effects_Update(manager, 0);
    Effects_Draw(manager);
    alloc::counting = false;
    ++frames;
    benchmark::ClobberMemory();
  }
  state.counters["effects"] = static_cast<double>(Guest_ReadI32(manager + effects::kLive));
  state.counters["allocs/frame"] = static_cast<double>(alloc::allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_EffectPass)->Unit(benchmark::kMicrosecond);

}  // namespace
