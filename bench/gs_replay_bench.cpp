// CPU side of the frame replay: a busy frame of 5,000 records and about
// 200,000 vertices replayed with every GL call counted but stubbed out (no
// context needed). Target: at most 2 ms a frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "hal/gs/frame_draw.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"

namespace {

using namespace hal::gs;

// Raised by every stub call; reset just before the timed loop.
std::int64_t g_calls = 0;

template <typename F>
struct Stub;
// Matches only function-pointer types, so Call has exactly the signature of the pointer it
// replaces and can be assigned to it.
template <typename R, typename... A>
struct Stub<R (*)(A...)> {
  static R Call(A...) {
    ++g_calls;
    // Non-void entry points return a value-initialised result.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

template <typename F>
void Count(F& f) {
  // F is deduced from the pointer itself, so each entry point gets a stub of its own type.
  f = &Stub<F>::Call;
}

// Every GL entry point the replay can reach becomes a counting stub.
struct StubbedGl {
  // The FrameGl table is saved before its pointers are overwritten; the destructor puts it back
  // and clears `ready`.
  StubbedGl() : saved(Renderer_FrameGl()) {
#define QMR_GL_STUB(name, type) Count(gl::name);
    QMR_GL_ENTRY_POINTS(QMR_GL_STUB)
#undef QMR_GL_STUB
    FrameGl& t = Renderer_FrameGl();
    Count(t.Enable);
    Count(t.Disable);
    Count(t.DepthMask);
    Count(t.DepthFunc);
    Count(t.BlendFunc);
    Count(t.BindTexture);
    Count(t.TexParameteri);
    Count(t.TexImage2D);
    Count(t.CopyTexSubImage2D);
    Count(t.DrawArrays);
    Count(t.Viewport);
    Count(t.Clear);
    Count(t.ClearColor);
    Count(t.PolygonOffset);
    Count(t.LineWidth);
    Renderer_Gl().ready = true;
  }
  ~StubbedGl() {
    Renderer_FrameGl() = saved;
    Renderer_Gl().ready = false;
  }
  FrameGl saved;
};

void BM_ReplayFrame(benchmark::State& state) {
  Renderer_StartHeadless();
  const std::uint8_t px[8] = {1, 2, 3, 255, 4, 5, 6, 0};  // a cut-out: two passes
  const std::uint32_t cutout = Renderer_CreateTexture(px, 2, 1);
  // Alpha 128 makes this texture half transparent.
  const std::uint8_t soft[4] = {1, 2, 3, 128};
  const std::uint32_t tex = Renderer_CreateTexture(soft, 1, 1);
  std::vector<GsVertex3D> mesh(50);
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const float f = static_cast<float>(i) / 50.0f;
    mesh[i] = {f * 2 - 1, 1 - f * 2, -5 - f, f, 1 - f, 0x80604020u};
  }
  // 90-degree perspective looking down -z: the meshes are in view.
  float proj[16] = {};
  // A standard perspective matrix with near 0.1 and far 100: (100 + 0.1) / 99.9 ≈ 1.002 and 2 ×
  // 100 × 0.1 / 99.9 ≈ 0.2002. The meshes' z of −5 to −5.98 lies inside that range.
  proj[0] = proj[5] = 1.0f;
  proj[10] = -1.002f;
  proj[11] = -1.0f;
  proj[14] = -0.2002f;

  Renderer_BeginFrame();
  Renderer_BeginView(proj, kLightMap, 1);
  // Across both views: 1,900 + 100 + 1,900 = 3,900 meshes, 195,000 vertices.
  for (int i = 0; i < 1900; ++i) Renderer_Draw3D(tex, mesh.data(), 50, kPrimTriangles);
  Renderer_SetTranslucent(true);
  for (int i = 0; i < 100; ++i) Renderer_Draw3D(tex, mesh.data(), 50, kPrimTriangles);
  Renderer_SetTranslucent(false);
  Renderer_EndView();
  Renderer_BeginView(proj, kLightModel, 2);
  for (int i = 0; i < 1900; ++i)
    Renderer_Draw3D(i % 10 == 0 ? cutout : tex, mesh.data(), 50, kPrimTriangles);
  Renderer_EndView();
  Renderer_MarkDustPass();
  for (int i = 0; i < 833; ++i)
    Renderer_DrawSprite(tex, 10, 10, 32, 32, 0, 0, 1, 1, 0x80808080u, 0.5f, 1.0f);
  for (int i = 0; i < 85; ++i) {
    Renderer_SetBlend(i & 1);
    Renderer_SetAlphaRef(i);
    Renderer_SetPolygonOffset(i & 3);
  }
  const FrameRecording& rec = Renderer_State().current;
  state.counters["records"] = static_cast<double>(rec.records.size());
  state.counters["vertices"] =
      static_cast<double>(rec.vertices.size() + rec.sprite_vertices.size());

  // Stubs are installed after recording, so only the replay reaches them; g_calls then counts
  // timed frames alone.
  StubbedGl stubbed;
  g_calls = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    Renderer_DrawFrame(nullptr, 1.0f);
    ++frames;
  }
  state.counters["gl_calls/frame"] =
      static_cast<double>(g_calls) / static_cast<double>(frames > 0 ? frames : 1);
  state.counters["culled/frame"] =
      static_cast<double>(Renderer_CullCounters().culled) / static_cast<double>(frames > 0 ? frames : 1);
  Renderer_TraceCull(0);
}
BENCHMARK(BM_ReplayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
