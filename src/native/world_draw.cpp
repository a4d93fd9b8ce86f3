/*
 * Draws one frame of a native map through World_Draw. It makes the map current, loads fog and
 * clear colour from guest words, computes the view and sets the lights. It then hands the renderer
 * the weather state and a cached set of edge points, and draws sky, map model and a scrolling
 * water plane in that order. Environment switches are read on the first draw and kept until
 * WorldDraw_ResetForTest. The sky and water helpers advance per-map animation counters each time
 * they run, so their speed is per drawn frame.
 */
#include "native/world_draw.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/game_data.h"
#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "game/world/point_lights.h"
#include "guest/game_state.h"
#include "guest/host_services.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/weather.h"
#include "native/light.h"
#include "native/matrix.h"
#include "native/model_draw.h"
#include "native/native_map.h"
#include "native/view.h"
#include "native/world_hooks.h"

namespace {

// The edge-point build stops once it holds 96 points (384 floats).
constexpr std::size_t kMaxEdgePoints = 96;
// Water tiles reach at most this many tiles out (520 units, past the far
// plane at the usual zoom): a huge fog end would otherwise ask for billions.
constexpr std::int32_t kMaxWaterReach = 64;

struct Switches {
  bool read = false;
  bool no_fog = false, trace_light = false, trace_wind = false;
};
Switches switches;

struct EdgePoints {
  bool built = false;
  GuestAddr holder = 0;
  std::int32_t frame = 0;
  float x = 0, z = 0;
  std::vector<float> points;  // x, y, z, w each
};
EdgePoints edges;

// Cleared and refilled on each water draw, so its storage is reused between frames.
std::vector<hal::gs::GsVertex3D>& WaterVertices() {
  static auto* v = new std::vector<hal::gs::GsVertex3D>();
  return *v;
}

void ReadSwitches() {
  if (switches.read) return;
  switches.read = true;
  switches.no_fog = std::getenv("QMR_NO_FOG") != nullptr;
  switches.trace_light = std::getenv("QMR_TRACE_LIGHT") != nullptr;
  switches.trace_wind = std::getenv("QMR_TRACE_WIND") != nullptr;
}

void SetFog(const NativeMap& m) {
  // Fog is on only when its end exceeds its start and QMR_NO_FOG is unset; the values are passed
  // to the renderer either way.
  const bool on = !switches.no_fog && m.fog[3] > m.fog[2];
  hal::gs::Renderer_SetFog(on, m.fog[0], m.fog[1], m.fog[2], m.fog[3], m.fog_colour);
}

// Samples a 41 x 41 grid at 0.5-unit steps, 20 units wide and centred on the player. A sample
// counts when its attribute has extra bit 0 set and one of its four neighbours half a unit away
// lacks that bit and is not blocked. The first such neighbour gives a point halfway towards it,
// 2.6 above the sample's height, with the neighbour's height as w.
void BuildEdgePoints(GuestAddr holder, float x0, float y0, float z0) {
  edges.built = true;
  edges.holder = holder;
  edges.frame = hal::gs::Renderer_FrameNumber();
  edges.x = x0;
  edges.z = z0;
  edges.points.clear();
  const GuestAddr at = 0x309e30;  // scratch for the sample position (guest)
  float probe[3];
  auto cell = [&](float x, float z) {
    probe[0] = x;
    probe[1] = y0;
    probe[2] = z;
    for (std::uint32_t k = 0; k < 3; ++k) Guest_WriteF32(at + 4 * k, probe[k]);
    return MapGrid_AttrAt(holder, at);
  };
  static constexpr float kOffsets[4][2] = {{0.5f, 0}, {-0.5f, 0}, {0, 0.5f}, {0, -0.5f}};
  for (int iz = 0; iz <= 40; ++iz) {
    const float z = z0 - 10.0f + 0.5f * static_cast<float>(iz);
    for (int ix = 0; ix <= 40; ++ix) {
      // Checked before each sample, so the build returns as soon as the cap is reached.
      if (edges.points.size() >= 4 * kMaxEdgePoints) return;
      const float x = x0 - 10.0f + 0.5f * static_cast<float>(ix);
      const MapAttrRecord s{cell(x, z)};
      // Missing records and samples without extra bit 0 are skipped.
      if (!s || (s.extra() & 1) == 0) continue;
      const float s_height = s.height();
      for (const auto& o : kOffsets) {
        const MapAttrRecord u{cell(x + o[0], z + o[1])};
        if (!u || (u.extra() & 1) != 0 || (u.flags() & kAttrBlocked) != 0) continue;
        const float point[4] = {x + o[0] / 2.0f, s_height + 2.6f, z + o[1] / 2.0f, u.height()};
        edges.points.insert(edges.points.end(), point, point + 4);
        break;
      }
    }
  }
}

void DrawSky(NativeMap& m, const float view[16], const float projection[16]) {
  // 0.002 degrees per draw. At 180 the angle resets and the half-turn flips, so theta covers 0 to
  // 360 degrees.
  m.sky_angle += 0.002f;
  if (m.sky_angle >= 180.0f) {
    m.sky_angle = 0.0f;
    m.sky_half_turn ^= 1;
  }
  const float theta = (m.sky_angle + (m.sky_half_turn ? 180.0f : 0.0f)) * 3.1415927f / 180.0f;
  const float s = m.sky_scale;
  float eye[16];
  // The frame's eye: row 3 of the inverse view, i.e. from the kept view.
  MapInfoRecord info;
  World_GetMapInfo(&info);
  const float c = std::cos(theta), sn = std::sin(theta);
  // Scale s, rotation about y by theta, and translation to the kept eye. If World_GetMapInfo
  // fails, info.eye stays zero.
  const float t[16] = {c * s, 0, -sn * s, 0, 0, s, 0, 0, sn * s, 0, c * s, 0, info.eye[0], info.eye[1], info.eye[2], 1};
  std::vector<std::array<float, 16>> bones(m.sky.bones.size());
  // Each sky bone's own matrix is multiplied by this transform.
  for (std::size_t i = 0; i < bones.size(); ++i) Mat4_MulInto(m.sky.bones[i].first, t, bones[i].data());
  float sky_projection[16];
  std::memcpy(sky_projection, projection, sizeof sky_projection);
  // The sky's projection copies the frame's projection with its z entries replaced by fixed
  // values.
  sky_projection[10] = std::bit_cast<float>(0xbf7fff58u);
  sky_projection[14] = 0.0f;
  Mat4_MulInto(view, sky_projection, eye);
  // Fog is off for the sky; SetFog restores the map's fog after drawing.
  hal::gs::Renderer_SetFog(false, 0, 0, 0, 0, 0);
  hal::gs::Renderer_BeginView(eye, 1, 0);
  Model_Draw(m.sky, bones.empty() ? nullptr : reinterpret_cast<const float(*)[16]>(bones.data()), nullptr, nullptr);
  hal::gs::Renderer_EndView();
  SetFog(m);
}

void DrawWater(NativeMap& m, const float view_projection[16]) {
  // The counter cycles 0..29 and picks the texture modulo the entry count: with 4 entries, counter
  // 5 gives texture 1.
  m.water_counter = m.water_counter >= 29 ? 0 : m.water_counter + 1;
  m.water_scroll += 0.002f;
  // The scroll wraps within 0..1 and shifts the tiles along x by up to 8 units.
  if (m.water_scroll > 1.0f) m.water_scroll -= 1.0f;
  if (m.water.entries.empty()) return;
  hal::gs::SpriteRef ref;
  ref.texture = static_cast<std::uint8_t>(static_cast<std::size_t>(m.water_counter) % m.water.entries.size());
  const std::uint32_t texture = hal::gs::TextureSet_GetTexture(m.water, ref);
  if (texture == 0) return;
  // The reach is 12 tiles by default; with fog it is the fog end / 8, truncated and capped at 64,
  // so an end of 200 gives 25.
  std::int32_t n = 12;
  if (m.fog[3] > m.fog[2]) {
    const float reach = m.fog[3] / 8.0f;
    n = reach >= static_cast<float>(kMaxWaterReach) ? kMaxWaterReach : static_cast<std::int32_t>(reach);
  }
  MapInfoRecord info;
  World_GetMapInfo(&info);
  // Tiles are aligned to the 8-unit tile holding the kept eye, which is zero when there is no map
  // info.
  const float base_x = std::floor(info.eye[0] / 8.0f), base_z = std::floor(info.eye[2] / 8.0f);
  const float y = m.water_height;
  auto& v = WaterVertices();
  v.clear();
  // a runs from -n-1 to n+1 and b from -n-1 to n. With n = 12 that is 27 x 26 tiles at 6 vertices
  // each, 4212 vertices.
  for (std::int32_t a = -n - 1; a <= n + 1; ++a) {
    for (std::int32_t b = -n - 1; b <= n; ++b) {
      const float x0 = (base_x + static_cast<float>(a)) * 8.0f - m.water_scroll * 8.0f;
      const float z0 = (base_z + static_cast<float>(b)) * 8.0f;
      const float x1 = x0 + 8.0f, z1 = z0 + 8.0f;
      const std::uint32_t c = 0x80808080u;
      // Two triangles per tile, with UVs 0..1 and one grey colour.
      v.push_back({x0, y, z0, 0, 0, c});
      v.push_back({x1, y, z0, 1, 0, c});
      v.push_back({x0, y, z1, 0, 1, c});
      v.push_back({x0, y, z1, 0, 1, c});
      v.push_back({x1, y, z0, 1, 0, c});
      v.push_back({x1, y, z1, 1, 1, c});
    }
  }
  hal::gs::Renderer_BeginView(view_projection, 0, 0);
  hal::gs::Renderer_Draw3D(texture, v.data(), static_cast<std::int32_t>(v.size()), 1);
  hal::gs::Renderer_EndView();
}

}  // namespace

void WorldDraw_ResetForTest() {
  switches = Switches{};
  edges = EdgePoints{};
}

std::int32_t WorldDraw_EdgePoints(const float** points) {
  *points = edges.points.data();
  return static_cast<std::int32_t>(edges.points.size() / 4);
}

void World_Draw(GuestAddr map, std::uint32_t /*unused*/, GuestAddr camera, std::uint32_t /*unused2*/) {
  // An unknown map returns before anything else, and the current map stays as it was.
  NativeMap* m = Map_Find(map);
  if (m == nullptr) return;
  Map_SetCurrent(m);
  ReadSwitches();

  // 2. Fog and clear colour.
  m->fog_colour = (Guest_ReadU32(kGuestFillColour) & 0xffffffu) | 0x80000000u;
  for (std::uint32_t k = 0; k < 4; ++k) m->fog[k] = Guest_ReadF32(kGuestFogBlock + 4 * k);
  // Clears with the fill colour's low 24 bits and a top byte forced to 0x80, the same value used
  // as the fog colour.
  hal::gs::Renderer_Clear(m->fog_colour);
  SetFog(*m);

  // 3. View.
  float view[16], projection[16], view_projection[16];
  // Must run before the sky and water, which read the kept eye through World_GetMapInfo.
  View_Compute(camera, view, projection);
  Mat4_MulInto(view, projection, view_projection);

  // 4, 5. Lights.
  static hal::gs::RenderLight items[64];
  // At most 64 point lights, collected into a static buffer.
  const std::int32_t n = Lights_Collect(items, 64);
  const LightRecord* light = Light_Get();
  // Only the first sun direction and colour reach the renderer.
  hal::gs::Renderer_SetLights(view, projection, light->direction[0], light->colour[0], items, n, light->ambient);
  if (switches.trace_light) {
    std::printf("[light] sun %.2f %.2f %.2f from %.2f %.2f %.2f, ambient %.2f %.2f %.2f\n",
                static_cast<double>(light->colour[0][0]), static_cast<double>(light->colour[0][1]),
                static_cast<double>(light->colour[0][2]), static_cast<double>(light->direction[0][0]),
                static_cast<double>(light->direction[0][1]), static_cast<double>(light->direction[0][2]),
                static_cast<double>(light->ambient[0]), static_cast<double>(light->ambient[1]),
                static_cast<double>(light->ambient[2]));
    for (std::int32_t i = 0; i < n; ++i) {
      const auto& it = items[i];
      std::printf("[light] point %d at %.2f %.2f %.2f radius %.1f colour %.2f %.2f %.2f\n", i,
                  static_cast<double>(it.x), static_cast<double>(it.y), static_cast<double>(it.z),
                  static_cast<double>(it.radius), static_cast<double>(it.r), static_cast<double>(it.g),
                  static_cast<double>(it.b));
    }
    std::fflush(stdout);
  }

  // 6. Weather, edge points and the wind trace.
  const EffectManager manager{Guest_ReadU32(kGuestEffectManagerWord)};
  const CharaStatus player{CharaStatus_Find(0)};
  // Weather and edge points are updated only when both the effect manager and status 0 exist;
  // otherwise the renderer keeps its previous particle sources.
  if (manager && player) {
    float wind[3], position[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
      wind[k] = manager.wind()[k];
      position[k] = player.position()[k];
    }
    const GameState game{Guest_ReadU32(kGuestGameStateWord)};
    // The renderer takes the day and period as signed bytes.
    const std::int32_t day = game ? static_cast<std::int8_t>(game.day().get()) : 0;
    const std::int32_t period = game ? static_cast<std::int8_t>(game.period().get()) : 0;
    const std::uint8_t band = game ? game.time_band().get() : 0;
    // Inside when the guest word equals 1; any nonzero time band is passed as 1.
    hal::gs::Renderer_SetWeatherState(wind, position, Guest_ReadI32(kGuestInsideWord) == 1, band != 0 ? 1 : 0, day,
                                      period);
    const GuestAddr holder = m->grid_holder;
    if (holder != 0) {
      // The points are reused when the grid holder is the same, at most 15 frames have passed and
      // the player moved at most 2 units in x plus z. Moving 1.5 on x and 1 on z (2.5) rebuilds
      // them.
      const bool reuse = edges.built && edges.holder == holder &&
                         hal::gs::Renderer_FrameNumber() - edges.frame <= 15 &&
                         std::fabs(position[0] - edges.x) + std::fabs(position[2] - edges.z) <= 2.0f;
      if (!reuse) BuildEdgePoints(holder, position[0], position[1], position[2]);
    }
    // With no grid holder, the points from the last build, or none, are passed.
    hal::gs::Renderer_SetParticleSources(edges.points.data(), static_cast<std::int32_t>(edges.points.size() / 4));
    if (switches.trace_wind) {
      std::printf("[wind] %.4f %.4f %.4f\n", static_cast<double>(wind[0]), static_cast<double>(wind[1]),
                  static_cast<double>(wind[2]));
      std::fflush(stdout);
    }
  }

  // 7. Sky.
  if (m->sky_present && std::getenv("QMR_NO_SKY") == nullptr) DrawSky(*m, view, projection);

  // 8. Map model.
  if (m->model_loaded) {
    // Drawn after the sky, whose helper has already restored the map's fog.
    hal::gs::Renderer_BeginView(view_projection, 2, 0);
    Model_Draw(m->model, nullptr, nullptr, nullptr);
    hal::gs::Renderer_EndView();
  }

  // 9. Water.
  if (m->model_loaded && m->water_present && std::getenv("QMR_NO_WATER") == nullptr) DrawWater(*m, view_projection);
}
