#pragma once
// What the world drawer hands the renderer each game frame (camera, sun,
// ambient, point lights, the game state that picks weather and mood), and the
// renderer-wide lighting state that follows from it: rain, wetness, the
// current mood and the switch between modern lighting and the original look.
#include <cstdint>
#include <vector>

#include "hal/gs/render_settings.h"

namespace hal::gs {

// One point light as the world drawer hands it over (32 bytes).
struct RenderLight {
  float x, y, z;     // world position
  float radius;      // 3 or 5 from the world side
  float r, g, b;     // colour, already scaled by the light's fade
  float unused;      // always 0
};
static_assert(sizeof(RenderLight) == 32);

// The lighting inputs of one game frame. The renderer keeps the current
// frame's here; the in-between pictures keep a copy of the previous frame's.
struct FrameLighting {
  bool lights_set = false;   // Renderer_SetLights ran in this frame
  bool weather_set = false;  // Renderer_SetWeatherState ran in this frame
  float view[16] = {};        // world camera, column-major
  float projection[16] = {};  // column-major
  float sun_dir[3] = {};      // from the scene toward the sun
  float sun_color[3] = {};
  float ambient[3] = {1.0f, 1.0f, 1.0f};  // kept until a frame gives another
  std::vector<RenderLight> lights;
  float wind[3] = {};
  float player[3] = {};
  bool indoors = false;
  std::uint8_t time_band = 0;
  std::int32_t day = 0;
  std::int32_t period = 0;

  // Start of a game frame: both flags off and no point lights; the matrices,
  // sun, ambient and weather values stay until the world drawer replaces them.
  // The light list keeps its capacity so recording does not allocate.
  void BeginFrame() {
    lights_set = false;
    weather_set = false;
    lights.clear();
  }
};

// The current game frame's lighting inputs. Renderer_BeginFrame must call
// BeginFrame() on it.
FrameLighting& Renderer_FrameLighting();
// Back to the start: no frame's lighting, the modern look, no mood, dry, no
// time stamps (tests).
void Lighting_ResetForTest();

// Called by the world drawer once per game frame. A negative count (or null
// lights) counts as no lights; a null ambient keeps the previous ambient.
void Renderer_SetLights(const float view[16], const float projection[16], const float sun_dir[3],
                        const float sun_color[3], const RenderLight* lights, std::int32_t count,
                        const float* ambient);
void Renderer_SetWeatherState(const float wind[3], const float player[3], bool indoors,
                              std::uint8_t time_band, std::int32_t day, std::int32_t period);

// Flips between modern lighting and the original look; true when modern
// lighting is now on. Modern lighting is on at start.
bool Renderer_ToggleModernLighting();
bool Renderer_IsOriginalLook();

// True when modern lighting is on, live shadows are on with a strength above
// 0 and the world drawer set this frame's lights; the game's own shadow discs
// are skipped then.
bool Renderer_ShadowsActive();

// The stored character_ground_light while modern lighting is on, else 0.
float Renderer_CharaGroundLight();

// "day", "dawn", "evening", "night" or "indoors".
const char* Renderer_MoodName();
float Renderer_RainLevel();
float Renderer_Wetness();

// The mood in force, or null while none is (moods off or no weather state).
const MoodSettings* Renderer_CurrentMood();

// The lighting time of the last advance in game frames (-1 before the first):
// the rain shader's clock.
double Renderer_LightingTime();

// The rain level that the weather aims for on `day` and `period`: rain_amount
// under rain, 0 when clear, and under auto weather a fixed hash of day and
// period decides, so a given day and period always bring the same weather.
float Weather_RainTarget(const RenderSettings& settings, std::int32_t day, std::int32_t period);

// Advances rain, wetness and mood to the picture at `factor` (0..1) past game
// frame `frame_generation` and refreshes the live settings. Runs once per
// picture at the start of the lighting set-up.
void Renderer_AdvanceLighting(std::int64_t frame_generation, float factor);

}  // namespace hal::gs
