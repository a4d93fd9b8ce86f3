// One running frame of the eye-catch: its update (ripple step over the 49 x 65
// grid, layers, overlays) and its render, 3,072 ripple cells textured with the
// frame copy, into the headless recording. It runs every frame for twelve
// seconds (target: at most 1 ms).
#include <benchmark/benchmark.h>

#include "game/flow/eye_catch.h"
#include "game/ui/hud.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"

namespace {

struct Setup {
  GuestAddr object = 0;
  GuestAddr sprites = 0;
};

const Setup& Start() {
  static Setup s = [] {
    Setup r;
    Guest_MapMemory();
    Guest_StartHeap();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    Guest_WriteU32(kGuestFrameRate, 30);
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    Guest_WriteF32(kGuestEyeCatchK1, 1.0f);
    Guest_WriteF32(kGuestEyeCatchK2, 1.0f);
    // The object's guest vtable: destructor, Show, Update, Draw.
    const std::uint32_t slots[] = {0x29C2F0, 0x29C2E0, 0x29BF00, 0x29BDF0};
    for (GuestAddr i = 0; i < 4; ++i) Guest_WriteU32(eye_catch::kGuestVtable + 8 + 4 * i, slots[i]);
    const GuestAddr hud = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
    EyeCatch_Start(hud);  // asset 110 is not there: the sprites stay unloaded
    r.object = Guest_ReadU32(hud + eye_catch::kHudSlot);
    r.sprites = Guest_ReadU32(r.object + eye_catch::kSprites);
    Guest_WriteI32(r.object + eye_catch::kState, eye_catch::kRunning);
    return r;
  }();
  return s;
}

void BM_EyeCatchFrame(benchmark::State& state) {
  const Setup& s = Start();
  for (auto _ : state) {
    // Around the splashes and the flying layers, where a frame does most.
    Guest_WriteI32(s.object + eye_catch::kCounter, 80);
    hal::gs::Renderer_BeginFrame();
    EyeCatch_Update(s.object);
    EyeCatch_Render(*EyeCatch_Block(), s.sprites);
    benchmark::DoNotOptimize(hal::gs::Renderer_State().current.records.data());
  }
  state.counters["records"] = static_cast<double>(hal::gs::Renderer_State().current.records.size());
}
BENCHMARK(BM_EyeCatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
