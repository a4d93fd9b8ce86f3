// The world pass of a gameplay frame: a cached 50,000-triangle map with sky
// and water at fog end 200, edge points reused (target: within 1 ms a frame,
// the recorder's copying included), and an edge-point rebuild over a grid
// of covered and open ground (target: within 0.3 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "hal/gs/texture_set.h"
#include "native/matrix.h"
#include "native/native_map.h"
#include "native/world_draw.h"
#include "support/map_attr_builder.h"
#include "support/texture_builders.h"

namespace {

constexpr GuestAddr kCamera = 0x300000;
constexpr GuestAddr kEffectManagerWord = 0x2ee684;

NativeModel Strips(int groups, int vertices) {
  NativeModel m;
  NativeBone b{};
  Mat4_Identity(b.first);
  b.parent = -1;
  m.bones.push_back(b);
  for (int g = 0; g < groups; ++g) {
    NativeStrip s;
    s.list = 1;
    for (int i = 0; i < vertices; ++i) {
      NativeVertex v{};
      v.position[0] = static_cast<float>(g * 16 + i % 7);
      v.position[2] = static_cast<float>(10 + i % 11);
      v.position[3] = 1.0f;
      v.colour = 0x80808080u;
      s.vertices.push_back(v);
    }
    m.strips.push_back(std::move(s));
  }
  return m;
}

// 40 x 40 unit cells around the origin, covered ground but for one open row
// ahead of the player: every sample of the lattice is covered and looks for
// an open neighbour, and a few dozen find one.
std::vector<std::uint8_t> CoveredGrid() {
  qmr::test::MapAttrBuilder b(40, 40, 100.0f, 20, 20);
  b.Record({.id = 0, .flags = 1, .extra = 1, .height = 1.0f}).Record({.id = 1, .flags = 1, .extra = 0, .height = 0.5f});
  b.Fill(0);
  for (int x = 0; x < 40; ++x) b.Cell(x, 25, 1);
  return b.Build();
}

// One world: guest memory, the headless renderer, the map with its model,
// sky, water and grid, the camera, the player and the effect manager.
struct World {
  GuestAddr map = 0;
  World() {
    if (!Guest_MapMemory()) return;
    Guest_StartHeap();
    hal::gs::Renderer_StartHeadless();
    map = Map_Ctor(Guest_Addr(Guest_Alloc(kMapObjectSize)));
    NativeMap& m = *Map_Find(map);
    m.model = Strips(200, 750);  // 200 lists of 250 triangles
    m.model_loaded = 1;
    m.sky = Strips(4, 300);
    m.sky_present = 1;
    qmr::test::TextureBlockBuilder tb;
    for (int i = 0; i < 7; ++i) {
      qmr::test::TexRecordSpec s;
      s.log2_width = s.log2_height = 2;
      tb.Add(s, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i + 1)));
    }
    hal::gs::TextureSet_Load(m.water, tb.Build());
    m.water_present = 1;
    const std::vector<std::uint8_t> grid = CoveredGrid();
    const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(grid.size())));
    std::memcpy(Guest_Ptr(data), grid.data(), grid.size());
    Map_BuildGridAndActivate(map, data);
    const float cam[12] = {0, 2, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    for (std::uint32_t k = 0; k < 12; ++k) Guest_WriteF32(kCamera + 4 * k, cam[k]);
    const float fog[4] = {0, 1, 100, 200};
    for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteF32(kGuestFogBlock + 4 * k, fog[k]);
    Guest_WriteU32(kEffectManagerWord, Guest_Addr(Guest_Alloc(128)));
    // The player's record: id 0 in the actor table.
    const GuestAddr player_status = CharaStatus_Get(ActorTable_Get(), 0);
    Guest_WriteF32(player_status + 0x80, 1.0f);
    Guest_WriteF32(player_status + 0x88, 1.0f);
  }
  void Frame(std::int32_t number) {
    hal::gs::Renderer_BeginFrame();
    hal::gs::Renderer_State().frame_number = number;
    World_Draw(map, 0, kCamera, 0);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_WorldDrawCachedMap(benchmark::State& state) {
  World& w = TheWorld();
  if (w.map == 0) {
    state.SkipWithError("guest memory");
    return;
  }
  w.Frame(1);  // caches the map model and builds the edge points
  for (auto _ : state) w.Frame(1);  // the same frame number: the points are reused
  const float* points = nullptr;
  state.counters["edge points"] = static_cast<double>(WorldDraw_EdgePoints(&points));
}
BENCHMARK(BM_WorldDrawCachedMap)->Unit(benchmark::kMicrosecond);

void BM_EdgePointRebuild(benchmark::State& state) {
  World& w = TheWorld();
  if (w.map == 0) {
    state.SkipWithError("guest memory");
    return;
  }
  NativeMap& m = *Map_Find(w.map);
  // Without the models the frame is the view, lights and weather: every
  // frame 16 frames on from the last forces a rebuild.
  m.model_loaded = 0;
  m.sky_present = 0;
  m.water_present = 0;
  std::int32_t frame = 100;
  for (auto _ : state) {
    frame += 16;
    w.Frame(frame);
  }
  const float* points = nullptr;
  state.counters["edge points"] = static_cast<double>(WorldDraw_EdgePoints(&points));
  m.model_loaded = m.sky_present = m.water_present = 1;
}
BENCHMARK(BM_EdgePointRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace
