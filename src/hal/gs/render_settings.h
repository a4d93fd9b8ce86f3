#pragma once
// The renderer's enhancement settings. They live in three copies: the built-in
// defaults (a value-initialised RenderSettings), the stored settings that the
// mod interface and the tool windows read and write, and the live settings
// that drawing reads: the stored ones with the current mood laid over them.
#include <cstddef>
#include <cstdint>

namespace hal::gs {

// The look of one mood. A mod library hands whole moods across its interface,
// so this layout is binding: ten little-endian f32, 40 bytes.
struct MoodSettings {
  float brightness = 1.0f;
  float contrast = 0.25f;
  float saturation = 1.1f;
  float warmth = 0.0f;
  float vignette = 0.25f;
  float bloom = 0.35f;
  float ao = 1.0f;
  float shadow = 0.55f;
  float god_rays = 0.6f;
  float dust = 1.0f;
};
static_assert(sizeof(MoodSettings) == 40);
static_assert(offsetof(MoodSettings, brightness) == 0);
static_assert(offsetof(MoodSettings, contrast) == 4);
static_assert(offsetof(MoodSettings, saturation) == 8);
static_assert(offsetof(MoodSettings, warmth) == 12);
static_assert(offsetof(MoodSettings, vignette) == 16);
static_assert(offsetof(MoodSettings, bloom) == 20);
static_assert(offsetof(MoodSettings, ao) == 24);
static_assert(offsetof(MoodSettings, shadow) == 28);
static_assert(offsetof(MoodSettings, god_rays) == 32);
static_assert(offsetof(MoodSettings, dust) == 36);

// Mood indices of the mod interface: the order of the moods in RenderSettings.
enum MoodIndex : std::uint32_t {
  kMoodDawn = 0,
  kMoodEvening = 1,
  kMoodNight = 2,
  kMoodIndoors = 3,
  kMoodRain = 4,
  kMoodCount = 5,
};

// Flags are u8 (0 off, anything else on). The main look fields (contrast,
// saturation, warmth, vignette, bloom, ao_strength, shadow_strength, god_rays,
// dust) double as the "day" mood.
struct RenderSettings {
  std::uint8_t shadows = 0;
  std::uint8_t map_shadows = 0;
  float character_shadow = 0.6f;
  float ground_warp = 0.0f;
  float character_ground_light = 0.0f;
  float bump = 0.0f;
  float bump_depth = 4.0f;
  float dust = 0.0f;
  float character_bump = 0.0f;
  float god_rays = 0.0f;
  std::uint8_t moods = 0;
  MoodSettings dawn;
  MoodSettings evening;
  MoodSettings night;
  MoodSettings indoors;
  MoodSettings rain;
  float unbake = 0.0f;
  float unbake_exposure = 0.44f;
  float dof_strength = 0.0f;
  float dof_focus_distance = 0.0f;  // 0: focus on the middle of the picture
  float shadow_strength = 0.55f;
  std::int32_t shadow_map_size = 2048;
  float sun_shadow_extent = 16.0f;
  std::uint8_t ao = 0;
  float ao_strength = 1.0f;
  float ao_radius = 0.35f;
  std::uint8_t lanterns = 0;
  float lantern_strength = 1.0f;
  float lantern_reach = 5.0f;  // 5 keeps a light's own radius
  std::uint8_t lantern_shadows = 0;
  std::int32_t weather = 1;  // 0 auto, 1 clear, 2 rain
  float rain_chance = 0.3f;
  float rain_amount = 1.0f;
  float bloom = 0.0f;
  float bloom_threshold = 0.78f;
  std::uint8_t grade = 0;
  float contrast = 0.25f;
  float saturation = 1.1f;
  float warmth = 0.0f;
  float vignette = 0.25f;
};

// Weather modes of RenderSettings::weather.
inline constexpr std::int32_t kWeatherAuto = 0;
inline constexpr std::int32_t kWeatherClear = 1;
inline constexpr std::int32_t kWeatherRain = 2;

// Copies the stored settings.
void RenderSettings_Get(RenderSettings& out);

// Stores the settings, clamping shadow_map_size to 256..8192, sun_shadow_extent
// to at least 2 and ao_radius to at least 0.05, and makes them live at once
// (with the current mood laid over them while moods are on).
void RenderSettings_Set(const RenderSettings& settings);

// The live settings every drawing step reads.
const RenderSettings& RenderSettings_Live();

// The mood of a mod-interface index, or null for an index of 5 or more.
MoodSettings* RenderSettings_Mood(RenderSettings& settings, std::uint32_t index);
const MoodSettings* RenderSettings_Mood(const RenderSettings& settings, std::uint32_t index);

// The "day" mood: brightness 1 and the main look fields of `settings`.
MoodSettings MoodSettings_Day(const RenderSettings& settings);

// Lays the nine look values of `mood` (all but brightness) over `settings`.
void MoodSettings_LayOver(const MoodSettings& mood, RenderSettings& settings);

// Live settings become the stored ones, with `mood` laid over them when the
// stored moods flag is on and `mood` is not null.
void RenderSettings_MakeLive(const MoodSettings* mood);

}  // namespace hal::gs
