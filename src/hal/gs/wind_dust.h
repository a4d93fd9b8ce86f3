#pragma once
// Wind dust of the modern lighting: slow motes around the player and streaks
// blowing in from the windward side when the wind is strong. A simulation in
// world units and seconds (no GL), and its drawing at the dust marker.
#include <cstdint>
#include <vector>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/weather.h"

namespace hal::gs {

enum DustKind : std::int32_t { kDustMote = 0, kDustStreak = 1 };

struct DustParticle {
  float x, y, z;
  float vx, vy, vz;
  float age;
  float life;
  float size;   // half-width of its square
  float phase;  // drift phase of a mote
  std::int32_t kind;
};

struct DustSim {
  ParticleRandom random;
  double stamp = -1.0;  // game frames
  bool have_stamp = false;
  std::vector<DustParticle> particles;
};
DustSim& Renderer_DustSim();

struct DustInput {
  const FrameLighting* frame = nullptr;
  const float* view = nullptr;  // the map view, blended for the picture
  float dust = 0.0f;            // the live `dust` setting
  float rain = 0.0f;
  float wet = 0.0f;
  double now = 0.0;  // game frames
  bool frozen = false;
};

// How many motes and streaks the dust aims for.
struct DustTargets {
  std::int32_t motes;
  std::int32_t streaks;
};
DustTargets Dust_Targets(const DustInput& in);

// Steps the dust to `in.now` and builds its quads (kind 4). False when there
// is no map view (nothing moves then).
bool Dust_Step(DustSim& sim, const DustInput& in, std::vector<GlVertex3D>& quads);

// Steps and draws the wind dust of the picture at blend factor t.
void Renderer_DrawDust(const FrameRecording* previous, float t);

// The 32 x 32 soft round spot both particle systems draw with (made once).
std::uint32_t Renderer_SpotTexture();
// Its pixels, RGBA8: white, alpha (1 - d)^2 * 255 with d the distance from the
// middle in half-widths, 0 from d = 1 on.
std::vector<std::uint8_t> Dust_SpotPixels();

}  // namespace hal::gs
