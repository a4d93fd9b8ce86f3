/*
 * Simulates rain drops, ground splashes, eave drips and lantern motes in world units and seconds,
 * and turns them into billboard quads for one picture. Renderer_DrawWeather gathers the picture's
 * input from the renderer and passes it to Weather_Step. Weather_Step gates on outdoor weather,
 * derives dt from the stored timestamp, and then runs Spawn, Move and BuildQuads in that order on
 * the persistent sim. The rain list is then drawn with rain lighting and the lit list with dust
 * lighting, after which the sprite program is restored.
 */
#include "hal/gs/weather.h"

#include <algorithm>
#include <cmath>

#include "hal/gs/gl_entry.h"
#include "hal/gs/lighting_setup.h"
#include "hal/gs/matrices.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/video_settings.h"
#include "hal/gs/wind_dust.h"

namespace hal::gs {
namespace {

float Length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

WeatherParticle Splash(float x, float y, float z) {
  // A splash never moves, since Move skips it, and lives 0.3 s from age 0.
  return WeatherParticle{x, y, z, 0, 0, 0, 0, 0.3f, 0, kWeatherSplash};
}

// A streak along `dir` (unit) with half-length `len`, turned toward the eye
// with half-width `width`.
void Streak(std::vector<GlVertex3D>& out, const WeatherParticle& p, const float dir[3],
            float len, float width, const float eye[3], float r, float g, float b, float a) {
  const float to_eye[3] = {eye[0] - p.x, eye[1] - p.y, eye[2] - p.z};
  // dir × to_eye is perpendicular both to the streak and to the line of sight, so the quad shows
  // its face to the eye; it is scaled to `width`, or zero when the eye lies on the streak's own
  // line.
  float across[3] = {dir[1] * to_eye[2] - dir[2] * to_eye[1], dir[2] * to_eye[0] - dir[0] * to_eye[2],
                     dir[0] * to_eye[1] - dir[1] * to_eye[0]};
  const float n = Length(across[0], across[1], across[2]);
  for (float& c : across) c = n > 0.0f ? c / n * width : 0.0f;
  const float centre[3] = {p.x, p.y, p.z};
  const float up[3] = {dir[0] * len, dir[1] * len, dir[2] * len};
  Renderer_PushBillboard(out, centre, across, up, r, g, b, a);
}

// Unit direction of a velocity; straight down for a particle at rest.
void Direction(const WeatherParticle& p, float dir[3], float* speed) {
  *speed = Length(p.vx, p.vy, p.vz);
  if (*speed > 0.0f) {
    dir[0] = p.vx / *speed;
    dir[1] = p.vy / *speed;
    dir[2] = p.vz / *speed;
  } else {
    dir[0] = 0.0f;
    dir[1] = -1.0f;
    dir[2] = 0.0f;
  }
}

void Spawn(WeatherSim& sim, const WeatherInput& in, const float eye[3], float dt) {
  const FrameLighting& f = *in.frame;
  ParticleRandom& rnd = sim.random;
  auto& list = sim.particles;
  // 5: keep 900 x rain drops falling around the eye.
  const auto wanted = static_cast<std::int64_t>(900.0f * in.rain);
  // Only the shortfall is spawned, all in this step: at rain 0.5 the target is 450, so an empty
  // sky gets 450 drops at once, which drops_made then counts.
  std::int64_t drops = std::count_if(list.begin(), list.end(),
                                     [](const WeatherParticle& p) { return p.kind == kWeatherDrop; });
  sim.drops_made = 0;
  for (; drops < wanted; ++drops, ++sim.drops_made) {
    WeatherParticle p{};
    // Drops start in a 22 x 22 box around the eye, 0 to 9 above the player's feet; vx follows the
    // wind (wind[0] 0.05 gives 1.2, plus or minus 0.2), and they fall at 8.5 to 10.5 per second.
    p.x = eye[0] + 22.0f * rnd.Next() - 11.0f;
    p.y = f.player[1] + 9.0f * rnd.Next();
    p.z = eye[2] + 22.0f * rnd.Next() - 11.0f;
    p.vx = f.wind[0] / 0.05f * 1.2f + 0.4f * rnd.Next() - 0.2f;
    p.vy = -(8.5f + 2.0f * rnd.Next());
    p.vz = 0.4f * rnd.Next() - 0.2f;
    p.life = 10.0f;
    p.ground = f.player[1];
    p.kind = kWeatherDrop;
    list.push_back(p);
  }
  // 6: splashes landing around the player.
  const float n = 120.0f * dt * in.rain;
  auto count = static_cast<std::int64_t>(n);
  if (rnd.Next() < n - static_cast<float>(count)) ++count;
  for (std::int64_t i = 0; i < count; ++i) {
    const float x = f.player[0] + 18.0f * rnd.Next() - 9.0f;
    const float z = f.player[2] + 18.0f * rnd.Next() - 9.0f;
    list.push_back(Splash(x, f.player[1] + 0.02f, z));
  }
  // 7: drips from the eaves while things are wet.
  const auto& sources = *in.sources;
  // Resized before the wetness check, so there is one timer per source even while dry; new timers
  // start at 0, so a source drips at its first wet step. Timers only count down while wet is above
  // 0.15.
  sim.drip_timers.resize(sources.size(), 0.0f);
  if (in.wet <= 0.15f) return;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    float& timer = sim.drip_timers[i];
    timer -= dt;
    if (timer > 0.0f) continue;
    const ParticleSource& s = sources[i];
    // Wetter means more often: at wet 0.7 the next drip comes 0.4 to 1.6 s later.
    timer = (1.2f * rnd.Next() + 0.4f) / (in.wet + 0.3f);
    WeatherParticle p{};
    p.x = s.x + 0.4f * rnd.Next() - 0.2f;
    p.y = s.y;
    p.z = s.z + 0.4f * rnd.Next() - 0.2f;
    p.life = 3.0f;
    p.ground = s.ground_y;
    p.kind = kWeatherDrip;
    list.push_back(p);
  }
}

void Move(WeatherSim& sim, const float eye[3], float dt) {
  // Splashes born this step are collected apart and appended after culling, so they are neither
  // moved nor aged this step.
  sim.new_splashes.clear();
  for (WeatherParticle& p : sim.particles) {
    p.age += dt;
    if (p.kind == kWeatherSplash) continue;
    // Only drips accelerate, at 9.8 per second squared; drops keep their spawn velocity.
    if (p.kind == kWeatherDrip) p.vy -= 9.8f * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.z += p.vz * dt;
    // At the ground a drip always splashes and a drop does so one time in four; either way the
    // particle is marked dead by pushing its age past its life.
    if (p.y <= p.ground) {
      if (p.kind == kWeatherDrip || sim.random.Next() < 0.25f)
        sim.new_splashes.push_back(Splash(p.x, p.ground + 0.02f, p.z));
      p.age = p.life + 1.0f;
    } else if (p.kind == kWeatherDrop) {
      const float dx = p.x - eye[0], dz = p.z - eye[2];
      // Drops more than 13 units from the eye horizontally are removed; the spawn box reaches 15.6
      // at its corners, so corner spawns die in their first Move, even at dt 0.
      if (dx * dx + dz * dz > 13.0f * 13.0f) p.age = p.life + 1.0f;
    }
  }
  auto& list = sim.particles;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const WeatherParticle& p) { return p.age > p.life; }),
             list.end());
  list.insert(list.end(), sim.new_splashes.begin(), sim.new_splashes.end());
  // remove_if keeps order and new particles are appended, so cutting from the front above 3000
  // removes the oldest.
  if (list.size() > kWeatherMaxParticles)
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kWeatherMaxParticles));
}

void BuildQuads(const WeatherSim& sim, const WeatherInput& in, const float eye[3], bool dark,
                bool motes, WeatherQuads& out) {
  const FrameLighting& f = *in.frame;
  const float luma = 0.3f * f.sun_color[0] + 0.59f * f.sun_color[1] + 0.11f * f.sun_color[2];
  // Brightness from the sun's luma is full above 1 and 0.45 to 1 otherwise (luma 0.5 gives 0.725),
  // halved when dark.
  float b = luma > 1.0f ? 1.0f : 0.45f + 0.55f * std::max(luma, 0.0f);
  if (dark) b *= 0.5f;
  for (const WeatherParticle& p : sim.particles) {
    const float fade = p.life > 0.0f ? p.age / p.life : 1.0f;
    if (p.kind == kWeatherSplash) {
      // A splash lies flat, with axes along x and z, and grows from 0.03 to 0.15 while its alpha
      // falls from 0.35 to 0.
      const float s = 0.03f + 0.12f * fade;
      const float c[3] = {p.x, p.y, p.z}, right[3] = {s, 0, 0}, up[3] = {0, 0, s};
      Renderer_PushBillboard(out.rain, c, right, up, 0.85f * b, 0.9f * b, 0.95f * b,
                             0.35f * (1.0f - fade));
      continue;
    }
    float dir[3], speed;
    Direction(p, dir, &speed);
    if (p.kind == kWeatherDrop) {
      const float d = Length(p.x - eye[0], p.y - eye[1], p.z - eye[2]);
      if (d < 0.8f) continue;
      // Drops nearer than 0.8 are skipped, and they fade in up to 3.0: at d = 1.9, near = 0.5,
      // giving half-width 0.008 and alpha scaled by 0.675.
      const float near = std::min((d - 0.8f) / 2.2f, 1.0f);
      Streak(out.rain, p, dir, 0.36f, 0.004f + 0.008f * near, eye, 0.8f * b, 0.85f * b, 0.9f * b,
             (0.2f + 0.3f * in.rain) * (0.35f + 0.65f * near));
    } else {
      // Drips go to the lit list in a fixed colour, not scaled by b; their half-length grows with
      // speed, reaching 0.15 at 5 per second.
      Streak(out.lit, p, dir, 0.05f + 0.02f * speed, 0.014f, eye, 0.8f, 0.85f, 0.9f, 0.55f);
    }
  }
  if (!motes) return;
  // 12: motes circling the lanterns near the player.
  const float t = static_cast<float>(in.now / 30.0);
  const float* v = in.view;
  // View entries 0, 4, 8 and 1, 5, 9 serve as the right and up axes, scaled to 0.038, so the motes
  // face the screen.
  const float right[3] = {v[0] * 0.038f, v[4] * 0.038f, v[8] * 0.038f};
  const float up[3] = {v[1] * 0.038f, v[5] * 0.038f, v[9] * 0.038f};
  int lanterns = 0;
  // Up to 8 lights with radius at least 4 within 18 units of the player, each with 7 motes: at
  // most 56 quads.
  for (std::size_t i = 0; i < f.lights.size() && lanterns < 8; ++i) {
    const RenderLight& l = f.lights[i];
    const float dx = l.x - f.player[0], dz = l.z - f.player[2];
    if (l.radius < 4.0f || dx * dx + dz * dz > 18.0f * 18.0f) continue;
    ++lanterns;
    for (int j = 0; j < 7; ++j) {
      const float k = 31.0f * static_cast<float>(i) + 7.0f * static_cast<float>(j);
      const float a = (0.37f * static_cast<float>(j) + 1.3f) * t + k;
      const float r = 0.45f + 0.22f * std::sin(1.7f * k) + 0.1f * std::sin(3.1f * t + k);
      const float c[3] = {
          l.x + r * std::cos(a) + 0.06f * std::sin(17.0f * t + k),
          l.y + 0.1f + 0.3f * std::sin(2.0f * k + (0.3f * static_cast<float>(j) + 2.1f) * t) +
              0.06f * std::sin(23.0f * t + k),
          l.z + r * std::sin(1.13f * a) + 0.06f * std::cos(19.0f * t + k)};
      Renderer_PushBillboard(out.lit, c, right, up, 1.0f, 0.95f, 0.75f, 1.0f);
    }
  }
}

}  // namespace

WeatherSim& Renderer_WeatherSim() {
  static WeatherSim sim;
  return sim;
}

bool Weather_Step(WeatherSim& sim, const WeatherInput& in, WeatherQuads& out) {
  out.rain.clear();
  out.lit.clear();
  const FrameLighting& f = *in.frame;
  // 1: only outdoors with the weather state, and only with something to show.
  if (!f.weather_set || f.indoors) return false;
  const bool dark = f.time_band != 0;
  const bool motes = dark && in.rain < 0.05f && in.lanterns;
  // These returns come before the timestamp is updated, so after an idle stretch the first dt is
  // the whole gap, clamped to 0.1.
  if (in.rain <= 0.0f && in.wet <= 0.05f && !motes) return false;
  if (!in.view) return false;
  // 3: each picture steps by its own share of time.
  float dt = 0.0f;
  // Game frames become seconds at 30 per second: one frame gives 0.0333, a gap of 3 or more frames
  // gives 0.1, and time going back gives 0. Frozen or first steps get 0, but last still advances,
  // so unfreezing does not jump.
  if (sim.have_last && !in.frozen)
    dt = static_cast<float>(std::clamp((in.now - sim.last) / 30.0, 0.0, 0.1));
  sim.last = in.now;
  sim.have_last = true;
  float eye[3];
  Renderer_MatrixEye(in.view, eye);
  // Spawn runs before Move, so new drops beyond 13 units are culled before BuildQuads sees them.
  Spawn(sim, in, eye, dt);
  Move(sim, eye, dt);
  BuildQuads(sim, in, eye, dark, motes, out);
  return true;
}

std::int32_t Renderer_FindMapView(const FrameRecording& rec) {
  for (std::size_t i = 0; i < rec.records.size(); ++i) {
    const DrawRecord& r = rec.records[i];
    if (r.kind == kDrawBeginView && r.argument == kLightMap) return static_cast<std::int32_t>(i);
  }
  return -1;
}

bool Renderer_MapViewMatrix(const FrameRecording* previous, float t, float out[16]) {
  const FrameRecording& rec = Renderer_State().current;
  const std::int32_t at = Renderer_FindMapView(rec);
  if (at < 0) return false;
  const DrawRecord& r = rec.records[static_cast<std::size_t>(at)];
  std::copy(r.payload, r.payload + 16, out);
  // The pair is used only when its index lies inside `previous`; each of the 16 entries is blended
  // linearly, with t = 0 giving the previous matrix and t = 1 the current one.
  if (previous && r.paired_record >= 0 &&
      static_cast<std::size_t>(r.paired_record) < previous->records.size()) {
    const DrawRecord& p = previous->records[static_cast<std::size_t>(r.paired_record)];
    for (int i = 0; i < 16; ++i) out[i] = p.payload[i] + (r.payload[i] - p.payload[i]) * t;
  }
  return true;
}

void Renderer_DrawParticleQuads(const std::vector<GlVertex3D>& quads, const float view[16],
                                std::int32_t lighting_kind) {
  if (quads.empty()) return;
  const GlRenderer& g = Renderer_Gl();
  gl::ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, Renderer_SpotTexture());
  // The scale is the game width over the frame's game-pixel width, e.g. 640 / 853.33 = 0.75 for
  // 16:9.
  Renderer_UseWorldProgram(view, static_cast<float>(Renderer_GameWidth()) /
                                     Renderer_State().frame_game_width,
                           lighting_kind);
  gl::Uniform1i(g.world.uCutout, 0);
  // Depth writes are off and the alpha reference is lowered to 0.02 only for this draw; both are
  // restored afterwards.
  glDepthMask(GL_FALSE);
  gl::Uniform1f(g.world.uAlphaRef, 0.02f);
  gl::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(GlVertex3D)),
                 quads.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
  glDepthMask(GL_TRUE);
  gl::Uniform1f(g.world.uAlphaRef, 0.5f);
}

void Renderer_DrawWeather(const FrameRecording* previous, float t) {
  static WeatherQuads quads;
  float view[16];
  const bool have_view = Renderer_MapViewMatrix(previous, t, view);
  WeatherInput in;
  in.frame = &Renderer_FrameLighting();
  in.sources = &Renderer_State().current.particle_sources;
  // Without a map view `view` stays unfilled, but in.view is then null, so Weather_Step returns
  // false and `view` is never drawn with.
  in.view = have_view ? view : nullptr;
  in.rain = Renderer_RainLevel();
  in.wet = Renderer_Wetness();
  // Time in game frames: generation 10 at t = 0.5 gives 9.5.
  in.now = static_cast<double>(Renderer_State().current.generation - 1) + t;
  in.frozen = Renderer_IsFrozen();
  in.lanterns = RenderSettings_Live().lanterns != 0;
  if (!Weather_Step(Renderer_WeatherSim(), in, quads)) return;
  Renderer_DrawParticleQuads(quads.rain, view, kLightRain);
  Renderer_DrawParticleQuads(quads.lit, view, kLightDust);
  Renderer_UseSpriteProgram();
}

void Renderer_SetParticleSources(const float* sources, std::int32_t count) {
  auto& list = Renderer_State().current.particle_sources;
  list.clear();
  if (!sources || count <= 0) return;
  for (std::int32_t i = 0; i < count; ++i)
    list.push_back({sources[4 * i], sources[4 * i + 1], sources[4 * i + 2], sources[4 * i + 3]});
}

}  // namespace hal::gs
