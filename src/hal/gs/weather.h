#pragma once
// Rain drops, splashes, drips and lantern motes of the modern lighting: a
// simulation in world units and seconds (no GL), and its drawing at the dust
// marker of the frame.
#include <cstdint>
#include <vector>

#include "hal/gs/draw_record.h"
#include "hal/gs/lighting_state.h"

namespace hal::gs {

enum WeatherKind : std::int32_t { kWeatherDrop = 0, kWeatherSplash = 1, kWeatherDrip = 2 };

struct WeatherParticle {
  float x, y, z;
  float vx, vy, vz;
  float age;
  float life;    // dies when age exceeds it
  float ground;  // where a falling particle stops
  std::int32_t kind;
};

// The particle generator of both particle systems: a 32-bit LCG whose draws
// are (state >> 8) / 2^24.
struct ParticleRandom {
  std::uint32_t state = 12345;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

inline constexpr std::size_t kWeatherMaxParticles = 3000;

struct WeatherSim {
  ParticleRandom random;
  double last = -1.0;  // time of the last step in game frames
  bool have_last = false;
  std::vector<WeatherParticle> particles;
  std::vector<float> drip_timers;  // one per particle source
  std::vector<WeatherParticle> new_splashes;  // scratch
  std::int32_t drops_made = 0;  // in the last step
};
WeatherSim& Renderer_WeatherSim();

// What one picture's step reads.
struct WeatherInput {
  const FrameLighting* frame = nullptr;
  const std::vector<ParticleSource>* sources = nullptr;
  const float* view = nullptr;  // the map view, blended for the picture
  float rain = 0.0f;
  float wet = 0.0f;
  double now = 0.0;  // game frames
  bool frozen = false;
  bool lanterns = false;  // the `lanterns` setting
};

// Quads of one picture: drawn as rain (kind 5) and as lit dust (kind 4).
struct WeatherQuads {
  std::vector<GlVertex3D> rain;
  std::vector<GlVertex3D> lit;
};

// Steps the particles to `in.now` and builds the picture's quads. False when
// the weather has nothing to do in this picture (then nothing moves).
bool Weather_Step(WeatherSim& sim, const WeatherInput& in, WeatherQuads& out);

// The first record of kind 6 with lighting kind 2 (map) in `rec`, or -1.
std::int32_t Renderer_FindMapView(const FrameRecording& rec);

// The map view's matrix for a picture: blended with its paired view in
// `previous` by t. False without a map view.
bool Renderer_MapViewMatrix(const FrameRecording* previous, float t, float out[16]);

// Steps and draws the weather particles of the picture at blend factor t.
void Renderer_DrawWeather(const FrameRecording* previous, float t);

// This frame's drip sources: count entries of {x, y, z, ground y}.
void Renderer_SetParticleSources(const float* sources, std::int32_t count);

// Draws quads with the spot texture in the map view: translucent, one upload
// and one draw call.
void Renderer_DrawParticleQuads(const std::vector<GlVertex3D>& quads, const float view[16],
                                std::int32_t lighting_kind);

}  // namespace hal::gs
