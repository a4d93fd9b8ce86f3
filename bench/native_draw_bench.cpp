// Drawing native models. A cached map of 50,000 triangles in 200 groups
// (target: at most 1.1 x the bare renderer draws of the same groups, nothing
// allocated after the first frame) and a posed, lit model (target: at most
// 25 ns a vertex).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "hal/gs/recording.h"
#include "native/light.h"
#include "native/matrix.h"
#include "native/model_draw.h"

namespace {

// One identity root bone and 200 strips of 750 vertices (150,000 vertices). Strip `g` spans x from
// g × 16 to g × 16 + 6, so the strips do not overlap.
NativeModel MapModel() {
  NativeModel m;
  NativeBone b{};
  Mat4_Identity(b.first);
  b.parent = -1;
  m.bones.push_back(b);
  for (int g = 0; g < 200; ++g) {
    NativeStrip s;
    s.list = 1;
    for (int i = 0; i < 750; ++i) {
      NativeVertex v{};
      v.position[0] = static_cast<float>(g * 16 + i % 7);
      v.position[2] = static_cast<float>(i % 11);
      v.position[3] = 1.0f;
      v.colour = 0x80808080u;
      s.vertices.push_back(v);
    }
    m.strips.push_back(std::move(s));
  }
  return m;
}

void BM_MapDrawCached(benchmark::State& state) {
  hal::gs::Renderer_StartHeadless();
  NativeModel m = MapModel();
  hal::gs::Renderer_BeginFrame();
  // The first draw happens outside timing and fills `m.cache`; the loop then times drawing from
  // the cache.
  Model_Draw(m, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    hal::gs::Renderer_BeginFrame();
    Model_Draw(m, nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_MapDrawCached)->Unit(benchmark::kMicrosecond);

void BM_MapDrawBare(benchmark::State& state) {
  hal::gs::Renderer_StartHeadless();
  NativeModel m = MapModel();
  hal::gs::Renderer_BeginFrame();
  Model_Draw(m, nullptr, nullptr, nullptr);
  // Copies the groups the first draw cached, so the bare loop sends exactly the same draws
  // straight to the renderer.
  const std::vector<DrawGroup> groups = m.cache;
  for (auto _ : state) {
    hal::gs::Renderer_BeginFrame();
    for (const DrawGroup& g : groups) {
      hal::gs::Renderer_SetPolygonOffset(g.steps);
      hal::gs::Renderer_SetTranslucent(g.pass != 0);
      hal::gs::Renderer_Draw3D(g.texture, g.vertices.data(), static_cast<std::int32_t>(g.vertices.size()), 1);
    }
    // Puts offset and translucency back to their defaults after the last group.
    hal::gs::Renderer_SetPolygonOffset(0);
    hal::gs::Renderer_SetTranslucent(false);
  }
}
BENCHMARK(BM_MapDrawBare)->Unit(benchmark::kMicrosecond);

void BM_PosedLitDraw(benchmark::State& state) {
  hal::gs::Renderer_StartHeadless();
  NativeModel m;
  // Pose matrices: bone `b` is rotated about y by 0.1 × b radians. The bones form a chain, each
  // parented to the one before.
  std::vector<std::array<float, 16>> bones(20);
  for (int b = 0; b < 20; ++b) {
    NativeBone bone{};
    Mat4_Identity(bone.first);
    bone.parent = b - 1;
    m.bones.push_back(bone);
    Mat4_Identity(bones[static_cast<std::size_t>(b)].data());
    Mat4_RotateY(bones[static_cast<std::size_t>(b)].data(), bones[static_cast<std::size_t>(b)].data(), 0.1f * static_cast<float>(b));
  }
  std::size_t vertices = 0;
  for (int k = 0; k < 20; ++k) {
    NativeStrip s;
    for (int i = 0; i < 200; ++i) {
      NativeVertex v{};
      v.position[0] = static_cast<float>(i);
      v.position[3] = 1.0f;
      v.bone_a = static_cast<std::int16_t>(k);
      // Vertices 0 to 39 of each strip also take bone (k + 1) % 20; the other 160 have no second
      // bone.
      v.bone_b = static_cast<std::int16_t>(i < 40 ? (k + 1) % 20 : -1);
      v.normal[1] = 1.0f;
      v.colour = 0x80808080u;
      s.vertices.push_back(v);
    }
    vertices += s.vertices.size();
    m.strips.push_back(std::move(s));
  }
  // A single light points along +y, the same direction as every normal, with colour 0.8 and
  // ambient 0.3.
  LightRecord light{};
  light.direction[0][1] = 1.0f;
  light.colour[0][0] = light.colour[0][1] = light.colour[0][2] = 0.8f;
  light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.3f;
  light.scale[0] = light.scale[1] = light.scale[2] = 1.0f;
  for (auto _ : state) {
    hal::gs::Renderer_BeginFrame();
    Model_Draw(m, reinterpret_cast<const float(*)[16]>(bones.data()), nullptr, &light);
  }
  // 20 strips × 200 = 4,000 vertices an iteration, so the rate is vertices per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * vertices));
}
BENCHMARK(BM_PosedLitDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
