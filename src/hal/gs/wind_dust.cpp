/*
 * Simulates slow motes around the player and, in wind, streaks blowing in from the windward side,
 * then turns them into billboard quads drawn with dust lighting. Dust_Targets turns the dust
 * setting, rain, wetness and wind into target counts. Dust_Step derives dt from its stamp, tops
 * motes up at once and streaks at a limited rate, then moves, culls and builds the quads.
 * Renderer_SpotTexture makes the soft spot texture once from Dust_SpotPixels.
 */
#include "hal/gs/wind_dust.h"

#include <algorithm>
#include <cmath>

#include "hal/gs/matrices.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/video_settings.h"

namespace hal::gs {
namespace {

void SpawnMote(DustSim& sim, const float player[3]) {
  ParticleRandom& r = sim.random;
  DustParticle p{};
  // A mote starts at rest in an 18 x 18 box around the player, 0.2 to 3.2 above, and lives 5 to 9
  // s; Dust_Step sets its velocity each step.
  p.x = player[0] + 18.0f * r.Next() - 9.0f;
  p.y = player[1] + 0.2f + 3.0f * r.Next();
  p.z = player[2] + 18.0f * r.Next() - 9.0f;
  p.life = 5.0f + 4.0f * r.Next();
  p.size = 0.035f + 0.025f * r.Next();
  p.phase = 100.0f * r.Next();
  p.kind = kDustMote;
  sim.particles.push_back(p);
}

void SpawnStreak(DustSim& sim, const float player[3], float w, float dir) {
  ParticleRandom& r = sim.random;
  DustParticle p{};
  // Streaks start upwind: with dir 1 they begin 2.7 to 9 units on the -x side, and at w = 1 they
  // travel at 3.85 to 7.15 per second with the wind.
  p.x = player[0] - 9.0f * dir * (0.3f + 0.7f * r.Next());
  p.y = player[1] + 0.35f * r.Next();
  p.z = player[2] + 18.0f * r.Next() - 9.0f;
  p.vx = dir * (3.0f * w + 2.5f) * (0.7f + 0.6f * r.Next());
  p.vy = 0.05f + 0.2f * r.Next();
  p.vz = 0.8f * r.Next() - 0.4f;
  p.life = 1.2f + 1.3f * r.Next();
  p.size = 0.3f + 0.5f * r.Next();
  p.phase = 100.0f * r.Next();
  p.kind = kDustStreak;
  sim.particles.push_back(p);
}

// wind[0] of 0.05 gives strength 1, and the strength is capped at 2.
float Wind(const FrameLighting& f) { return std::min(std::fabs(f.wind[0]) / 0.05f, 2.0f); }

}  // namespace

DustSim& Renderer_DustSim() {
  static DustSim sim;
  return sim;
}

DustTargets Dust_Targets(const DustInput& in) {
  const FrameLighting& f = *in.frame;
  if (f.indoors) return {static_cast<std::int32_t>(in.dust * 40.0f), 0};
  // Rain and wetness thin the dust: rain 0.5 with wet 0.5 gives q = 0.3. g rises from 0 at
  // strength 0.25 to 1 at strength 1, so dust 1 in dry, strong wind aims at 90 motes and 110
  // streaks.
  const float q = (1.0f - in.rain) * (1.0f - 0.8f * in.wet);
  const float g = std::clamp((Wind(f) - 0.25f) / 0.75f, 0.0f, 1.0f);
  return {static_cast<std::int32_t>(in.dust * 90.0f * q),
          static_cast<std::int32_t>(g * in.dust * 110.0f * q)};
}

bool Dust_Step(DustSim& sim, const DustInput& in, std::vector<GlVertex3D>& quads) {
  quads.clear();
  if (!in.view) return false;
  const FrameLighting& f = *in.frame;
  float dt = 0.0f;
  if (sim.have_stamp && !in.frozen)
    dt = static_cast<float>(std::clamp((in.now - sim.stamp) / 30.0, 0.0, 0.1));
  sim.stamp = in.now;
  sim.have_stamp = true;

  const float w = Wind(f);
  const float dir = f.wind[0] < 0.0f ? -1.0f : 1.0f;
  std::int32_t motes = 0, streaks = 0;
  for (const DustParticle& p : sim.particles) (p.kind == kDustMote ? motes : streaks)++;
  const DustTargets target = Dust_Targets(in);
  for (; motes < target.motes; ++motes) SpawnMote(sim, f.player);
  // Streaks are rate-limited: dust 1, dt 1/30 and w 1 give 4 this step, and at least one is
  // spawned while below target, even at dt 0.
  const auto budget = static_cast<std::int32_t>(in.dust * dt * 60.0f * (w + 1.0f));
  if (streaks < target.streaks && budget >= 0) {
    const std::int32_t n = std::min(std::max(budget, 1), target.streaks - streaks);
    for (std::int32_t i = 0; i < n; ++i) SpawnStreak(sim, f.player, w, dir);
  }

  for (DustParticle& p : sim.particles) {
    p.age += dt;
    if (p.kind == kDustStreak) {
      // Streaks lose 30% of their speed per second and grow by 0.25 per second.
      const float keep = 1.0f - 0.3f * dt;
      p.vx *= keep;
      p.vy *= keep;
      p.vz *= keep;
      p.size += 0.25f * dt;
    } else {
      // A mote's velocity is recomputed, not integrated: a drift with the wind plus small wobbles
      // from its phase and age.
      p.vx = 0.08f * std::sin(p.phase + 1.3f * p.age) + dir * (0.8f * w + 0.15f);
      p.vy = 0.05f * std::sin(2.0f * p.phase + 0.9f * p.age);
      p.vz = 0.08f * std::cos(p.phase + 1.1f * p.age);
    }
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.z += p.vz * dt;
  }
  auto& list = sim.particles;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const DustParticle& p) {
                              const float dx = p.x - f.player[0], dz = p.z - f.player[2];
                              // The horizontal reach is the square root of 162, about 12.73, and
                              // spawn offsets of at most 9 per axis stay within it.
                              return p.age > p.life || dx * dx + dz * dz > 162.0f ||
                                     std::fabs(p.y - f.player[1]) > 6.0f;
                            }),
             list.end());
  // With no particles left it returns true but with no quads, which Renderer_DrawDust treats as
  // nothing to draw.
  if (list.empty()) return true;

  const float luma = 0.3f * f.sun_color[0] + 0.59f * f.sun_color[1] + 0.11f * f.sun_color[2];
  const float a = luma > 1.0f ? 1.0f : 0.35f + 0.65f * std::max(luma, 0.0f);
  float eye[3];
  Renderer_MatrixEye(in.view, eye);
  // The billboard axes come from the frame lighting's view, while the eye comes from the blended
  // map view.
  const float* v = f.view;
  for (const DustParticle& p : list) {
    // A particle fades in over the first 15% of its life and out over the last 30%: with life 6 it
    // is at full strength from 0.9 to 4.2 s.
    float fade = std::min({p.age / (0.15f * p.life), (p.life - p.age) / (0.3f * p.life), 1.0f});
    const float c[3] = {p.x, p.y, p.z};
    const float right[3] = {v[0] * p.size, v[4] * p.size, v[8] * p.size};
    const float up[3] = {v[1] * p.size, v[5] * p.size, v[9] * p.size};
    if (p.kind == kDustMote) {
      const float d = std::sqrt((p.x - eye[0]) * (p.x - eye[0]) + (p.y - eye[1]) * (p.y - eye[1]) +
                                (p.z - eye[2]) * (p.z - eye[2]));
      // Motes within 1.5 of the eye vanish, and they reach full strength at 3.
      fade *= std::clamp((d - 1.5f) / 1.5f, 0.0f, 1.0f);
      Renderer_PushBillboard(quads, c, right, up, 1.1f * a, 0.98f * a, 0.8f * a, 0.6f * fade);
    } else {
      Renderer_PushBillboard(quads, c, right, up, 0.82f * a, 0.76f * a, 0.66f * a, 0.18f * fade);
    }
  }
  return true;
}

void Renderer_DrawDust(const FrameRecording* previous, float t) {
  static std::vector<GlVertex3D> quads;
  float view[16];
  const bool have_view = Renderer_MapViewMatrix(previous, t, view);
  DustInput in;
  in.frame = &Renderer_FrameLighting();
  in.view = have_view ? view : nullptr;
  in.dust = RenderSettings_Live().dust;
  in.rain = Renderer_RainLevel();
  in.wet = Renderer_Wetness();
  in.now = static_cast<double>(Renderer_State().current.generation - 1) + t;
  in.frozen = Renderer_IsFrozen();
  if (!Dust_Step(Renderer_DustSim(), in, quads) || quads.empty()) return;
  Renderer_DrawParticleQuads(quads, view, kLightDust);
  Renderer_UseSpriteProgram();
}

std::vector<std::uint8_t> Dust_SpotPixels() {
  std::vector<std::uint8_t> px(32 * 32 * 4);
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) {
      // Pixel centres are mapped to -1..1: the middle pixels sit at d of about 0.044 with alpha
      // 232, and the corners beyond d = 1 get alpha 0.
      const float x = (static_cast<float>(i) + 0.5f) / 16.0f - 1.0f;
      const float y = (static_cast<float>(j) + 0.5f) / 16.0f - 1.0f;
      const float d = std::sqrt(x * x + y * y);
      const std::size_t at = static_cast<std::size_t>(j * 32 + i) * 4;
      px[at] = px[at + 1] = px[at + 2] = 255;
      px[at + 3] = d >= 1.0f ? 0 : static_cast<std::uint8_t>((1.0f - d) * (1.0f - d) * 255.0f);
    }
  return px;
}

std::uint32_t Renderer_SpotTexture() {
  static std::uint32_t spot = 0;
  // 0 marks the texture as not yet made, so it is created on the first call and reused afterwards.
  if (spot == 0) {
    const std::vector<std::uint8_t> px = Dust_SpotPixels();
    spot = Renderer_CreateTexture(px.data(), 32, 32);
  }
  return spot;
}

}  // namespace hal::gs
