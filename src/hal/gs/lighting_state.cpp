/*
 * Keeps the lighting state for the process. This covers the lights, view and weather inputs stored
 * by Renderer_SetLights and Renderer_SetWeatherState, the original-look toggle, the rain and
 * wetness levels, and a blended mood. Renderer_AdvanceLighting runs once per picture: it turns the
 * frame generation and blend factor into a time in game frames, and steps rain and wetness by the
 * elapsed time. It then eases the mood toward the target for indoors, the day period and rain, and
 * hands it to RenderSettings_MakeLive. Without moods or weather state, the mood is dropped
 * instead.
 */
#include "hal/gs/lighting_state.h"

#include <algorithm>
#include <cstring>

#include "hal/gs/video_settings.h"

namespace hal::gs {
namespace {

FrameLighting g_frame;

bool g_original_look = false;

MoodSettings g_mood;
bool g_mood_valid = false;
const char* g_mood_name = "day";

float g_rain = 0.0f;
float g_wet = 0.0f;

// Time stamps in game frames, with whether there is one yet.
double g_last_lighting_time = -1.0;
bool g_have_lighting_time = false;
double g_last_mood_time = -1.0;
bool g_have_mood_time = false;

// Lists every float field of MoodSettings. The static_assert fails the build if the count differs
// from the struct size, so any new field must be added here.
constexpr float MoodSettings::*kMoodFields[] = {
    &MoodSettings::brightness, &MoodSettings::contrast, &MoodSettings::saturation,
    &MoodSettings::warmth,     &MoodSettings::vignette, &MoodSettings::bloom,
    &MoodSettings::ao,         &MoodSettings::shadow,   &MoodSettings::god_rays,
    &MoodSettings::dust,
};
static_assert(sizeof kMoodFields / sizeof kMoodFields[0] * sizeof(float) == sizeof(MoodSettings));

// Each field of `from` moves toward `to` by `k`.
void BlendMood(MoodSettings& from, const MoodSettings& to, float k) {
  // k = 0 leaves from unchanged, and k = 1 copies to.
  for (auto field : kMoodFields) from.*field += (to.*field - from.*field) * k;
}

// Passing null makes the live settings without a mood.
void DropMood() {
  g_mood_valid = false;
  g_mood_name = "day";
  RenderSettings_MakeLive(nullptr);
}

void AdvanceRain(const RenderSettings& s, float dt) {
  const FrameLighting& in = g_frame;
  float target = Weather_RainTarget(s, in.day, in.period);
  // Rain moves 12.5 % of the gap per unit of dt: with target 1, rain 0 and dt 0.2, it rises to
  // 0.025. Levels below 0.001 snap to 0, so the g_rain > 0 test in TargetMood turns off.
  g_rain += 0.125f * dt * (target - g_rain);
  // The world dries three times slower than it gets wet.
  g_wet += (g_rain - g_wet) * dt / (g_rain > g_wet ? 20.0f : 60.0f);
  if (g_rain < 0.001f) g_rain = 0.0f;
  if (g_wet < 0.001f) g_wet = 0.0f;
}

MoodSettings TargetMood(const RenderSettings& s) {
  const FrameLighting& in = g_frame;
  // Indoors takes precedence over the period and rain. Period 0 is dawn, 3 is evening and 4 or
  // more is night; any other value keeps the day mood.
  if (in.indoors) {
    g_mood_name = "indoors";
    return s.indoors;
  }
  MoodSettings target = MoodSettings_Day(s);
  g_mood_name = "day";
  if (in.period == 0) {
    target = s.dawn;
    g_mood_name = "dawn";
  } else if (in.period == 3) {
    target = s.evening;
    g_mood_name = "evening";
  } else if (in.period >= 4) {
    target = s.night;
    g_mood_name = "night";
  }
  if (g_rain > 0.0f) {
    // For example, rain 0.3 with rain_amount 0.6 blends halfway toward the rain mood; k is capped
    // at 1.
    float k = s.rain_amount > 0.1f ? g_rain / s.rain_amount : g_rain;
    BlendMood(target, s.rain, std::min(k, 1.0f));
  }
  return target;
}

}  // namespace

FrameLighting& Renderer_FrameLighting() { return g_frame; }

void Lighting_ResetForTest() {
  g_frame = FrameLighting{};
  g_original_look = false;
  g_mood = MoodSettings{};
  g_mood_valid = false;
  g_mood_name = "day";
  g_rain = 0.0f;
  g_wet = 0.0f;
  g_last_lighting_time = -1.0;
  g_have_lighting_time = false;
  g_last_mood_time = -1.0;
  g_have_mood_time = false;
}

void Renderer_SetLights(const float view[16], const float projection[16], const float sun_dir[3],
                        const float sun_color[3], const RenderLight* lights, std::int32_t count,
                        const float* ambient) {
  g_frame.lights_set = true;
  std::memcpy(g_frame.view, view, sizeof g_frame.view);
  std::memcpy(g_frame.projection, projection, sizeof g_frame.projection);
  std::memcpy(g_frame.sun_dir, sun_dir, sizeof g_frame.sun_dir);
  std::memcpy(g_frame.sun_color, sun_color, sizeof g_frame.sun_color);
  // A null list or a count of zero empties the lights, and a null ambient keeps the previous one.
  if (lights && count > 0) {
    g_frame.lights.assign(lights, lights + count);
  } else {
    g_frame.lights.clear();
  }
  if (ambient) std::memcpy(g_frame.ambient, ambient, sizeof g_frame.ambient);
}

void Renderer_SetWeatherState(const float wind[3], const float player[3], bool indoors,
                              std::uint8_t time_band, std::int32_t day, std::int32_t period) {
  g_frame.weather_set = true;
  std::memcpy(g_frame.wind, wind, sizeof g_frame.wind);
  std::memcpy(g_frame.player, player, sizeof g_frame.player);
  g_frame.indoors = indoors;
  g_frame.time_band = time_band;
  g_frame.day = day;
  g_frame.period = period;
}

bool Renderer_ToggleModernLighting() {
  // Returns true when the modern lighting is now on.
  g_original_look = !g_original_look;
  return !g_original_look;
}

bool Renderer_IsOriginalLook() { return g_original_look; }

bool Renderer_ShadowsActive() {
  const RenderSettings& live = RenderSettings_Live();
  return !g_original_look && live.shadows && live.shadow_strength > 0.0f && g_frame.lights_set;
}

float Renderer_CharaGroundLight() {
  if (g_original_look) return 0.0f;
  RenderSettings stored;
  // Reads the stored settings, not the live ones.
  RenderSettings_Get(stored);
  return stored.character_ground_light;
}

const char* Renderer_MoodName() { return g_mood_name; }
float Renderer_RainLevel() { return g_rain; }
float Renderer_Wetness() { return g_wet; }
const MoodSettings* Renderer_CurrentMood() { return g_mood_valid ? &g_mood : nullptr; }
double Renderer_LightingTime() { return g_last_lighting_time; }

float Weather_RainTarget(const RenderSettings& s, std::int32_t day, std::int32_t period) {
  // Fixed rain gives rain_amount, and any other non-auto weather gives 0. Auto weather hashes the
  // day and period, so each period always gets the same result.
  if (s.weather == kWeatherRain) return s.rain_amount;
  if (s.weather != kWeatherAuto) return 0.0f;
  std::uint32_t h = (5u * static_cast<std::uint32_t>(day) + static_cast<std::uint32_t>(period)) *
                        0x9E3779B1u +
                    0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  // Rain comes when the hash mod 1000 is below rain_chance * 1000, for example below 300 at 0.3.
  // Its strength is 0.55 to 0.9955 times rain_amount.
  if (!(1000.0f * s.rain_chance > static_cast<float>(h % 1000u))) return 0.0f;
  return (static_cast<float>((h >> 10) % 100u) * 0.45f / 100.0f + 0.55f) * s.rain_amount;
}

void Renderer_AdvanceLighting(std::int64_t frame_generation, float factor) {
  RenderSettings stored;
  RenderSettings_Get(stored);
  // For example, generation 5 with factor 0.5 gives t = 4.5.
  const double t = static_cast<double>(frame_generation - 1) + factor;

  float dt = 0.0f;
  if (g_have_lighting_time) {
    // dt counts in units of 30 game frames and is clamped to 0..0.2, so a long gap or a backward
    // step never jumps the weather.
    dt = static_cast<float>(std::clamp((t - g_last_lighting_time) / 30.0, 0.0, 0.2));
  }
  g_last_lighting_time = t;
  g_have_lighting_time = true;
  // Photo mode freezes time: rain, wetness and the mood stand still.
  const bool frozen = Renderer_IsFrozen();
  if (frozen) dt = 0.0f;

  if (g_frame.weather_set) AdvanceRain(stored, dt);

  // Without weather state the first picture only starts the mood clock; that
  // ends the same way as any picture without weather state below.
  const double m = frozen ? 0.0 : g_have_mood_time ? (t - g_last_mood_time) / 30.0 : 1.0;
  g_last_mood_time = t;
  g_have_mood_time = true;
  if (!stored.moods || !g_frame.weather_set) {
    DropMood();
    return;
  }
  MoodSettings target = TargetMood(stored);
  if (g_mood_valid) {
    // The mood moves half of m toward its target, so m = 0.1 gives a 5 % step. The first valid
    // mood is copied as it is.
    BlendMood(g_mood, target, static_cast<float>(std::clamp(0.5 * m, 0.0, 1.0)));
  } else {
    g_mood = target;
    g_mood_valid = true;
  }
  RenderSettings_MakeLive(&g_mood);
}

}  // namespace hal::gs
