/*
 * Checks the render settings store: the defaults that Get copies out and Live exposes, mood lookup
 * by index, the ranges Set enforces, and how a mood is taken from and laid over the look fields.
 * Each case works on value copies through the free functions; the only state they share is the
 * stored settings that Set replaces.
 */
#include "hal/gs/render_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "hal/gs/lighting_state.h"

namespace {

using namespace hal::gs;

TEST(RenderSettings, StartAsTheBuiltInDefaults) {
  RenderSettings stored;
  // A non-default bloom shows that Get writes the field rather than leaving the caller's value in
  // place.
  stored.bloom = 5.0f;  // must be overwritten by Get
  RenderSettings_Get(stored);
  const RenderSettings defaults{};
  // The copied settings and the live reference must agree field by field.
  for (const RenderSettings* s : {static_cast<const RenderSettings*>(&stored), &RenderSettings_Live()}) {
    EXPECT_EQ(s->shadows, 0);
    EXPECT_FLOAT_EQ(s->character_shadow, 0.6f);
    EXPECT_FLOAT_EQ(s->bump_depth, 4.0f);
    EXPECT_FLOAT_EQ(s->unbake_exposure, 0.44f);
    EXPECT_FLOAT_EQ(s->shadow_strength, 0.55f);
    EXPECT_EQ(s->shadow_map_size, 2048);
    EXPECT_FLOAT_EQ(s->sun_shadow_extent, 16.0f);
    EXPECT_FLOAT_EQ(s->ao_radius, 0.35f);
    EXPECT_FLOAT_EQ(s->lantern_reach, 5.0f);
    EXPECT_EQ(s->weather, kWeatherClear);
    EXPECT_FLOAT_EQ(s->rain_chance, 0.3f);
    EXPECT_FLOAT_EQ(s->bloom_threshold, 0.78f);
    EXPECT_FLOAT_EQ(s->saturation, 1.1f);
    EXPECT_FLOAT_EQ(s->vignette, 0.25f);
    EXPECT_FLOAT_EQ(s->bloom, 0.0f);
    for (std::uint32_t i = 0; i < kMoodCount; ++i) {
      const MoodSettings* m = RenderSettings_Mood(*s, i);
      ASSERT_NE(m, nullptr);
      // Every mood starts byte-identical to the default dawn mood.
      EXPECT_EQ(std::memcmp(m, &defaults.dawn, sizeof *m), 0) << "mood " << i;
    }
  }
  const float mood[10] = {1, 0.25f, 1.1f, 0, 0.25f, 0.35f, 1, 0.55f, 0.6f, 1};
  EXPECT_EQ(std::memcmp(&defaults.night, mood, sizeof mood), 0);
}

TEST(RenderSettings, MoodIndexFollowsTheRecordOrder) {
  RenderSettings s;
  EXPECT_EQ(RenderSettings_Mood(s, 0), &s.dawn);
  EXPECT_EQ(RenderSettings_Mood(s, 1), &s.evening);
  EXPECT_EQ(RenderSettings_Mood(s, 2), &s.night);
  EXPECT_EQ(RenderSettings_Mood(s, 3), &s.indoors);
  EXPECT_EQ(RenderSettings_Mood(s, 4), &s.rain);
  // Indices past the five moods, up to the largest uint32, return nullptr.
  EXPECT_EQ(RenderSettings_Mood(s, 5), nullptr);
  EXPECT_EQ(RenderSettings_Mood(s, 0xffffffffu), nullptr);
}

TEST(RenderSettings, SetClampsOnlyTheThreeBoundedFields) {
  struct Case {
    std::int32_t map_size;
    float extent, ao_radius;
    std::int32_t want_map_size;
    float want_extent, want_ao_radius;
  };
  // shadow_map_size is clamped to 256..8192, sun_shadow_extent is raised to at least 2, and
  // ao_radius to at least 0.05; in-range values such as 1000, 16 and 0.35 pass through unchanged,
  // and INT_MIN becomes 256.
  const Case cases[] = {
      {100, 1.0f, 0.0f, 256, 2.0f, 0.05f},
      {10000, -5.0f, -1.0f, 8192, 2.0f, 0.05f},
      {256, 2.0f, 0.05f, 256, 2.0f, 0.05f},
      {8192, 40.0f, 3.0f, 8192, 40.0f, 3.0f},
      {-2147483647 - 1, 2.5f, 0.06f, 256, 2.5f, 0.06f},
      {1000, 16.0f, 0.35f, 1000, 16.0f, 0.35f},
  };
  for (const Case& c : cases) {
    RenderSettings s;
    s.shadow_map_size = c.map_size;
    s.sun_shadow_extent = c.extent;
    s.ao_radius = c.ao_radius;
    // Out-of-range bloom, rain_amount and weather values come through Set as given.
    s.bloom = -3.0f;     // not clamped here
    s.rain_amount = 9.0f;
    s.weather = 7;
    RenderSettings_Set(s);
    RenderSettings got;
    RenderSettings_Get(got);
    for (const RenderSettings* r : {static_cast<const RenderSettings*>(&got), &RenderSettings_Live()}) {
      EXPECT_EQ(r->shadow_map_size, c.want_map_size) << c.map_size;
      EXPECT_FLOAT_EQ(r->sun_shadow_extent, c.want_extent) << c.extent;
      EXPECT_FLOAT_EQ(r->ao_radius, c.want_ao_radius) << c.ao_radius;
      EXPECT_FLOAT_EQ(r->bloom, -3.0f);
      EXPECT_FLOAT_EQ(r->rain_amount, 9.0f);
      EXPECT_EQ(r->weather, 7);
    }
  }
}

TEST(RenderSettings, DayMoodAndLayOverUseTheNineLookFields) {
  RenderSettings s;
  s.contrast = 0.1f;
  s.saturation = 0.2f;
  s.warmth = 0.3f;
  s.vignette = 0.4f;
  s.bloom = 0.5f;
  s.ao_strength = 0.6f;
  s.shadow_strength = 0.7f;
  s.god_rays = 0.8f;
  s.dust = 0.9f;
  // The mood is a leading 1 followed by the nine look fields in record order, contrast through
  // dust.
  const MoodSettings day = MoodSettings_Day(s);
  const float want[10] = {1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
  EXPECT_EQ(std::memcmp(&day, want, sizeof want), 0);

  RenderSettings target;  // defaults
  const RenderSettings before = target;
  // LayOver copies back only those nine fields; the thresholds, character_shadow and all five
  // moods are left alone.
  MoodSettings_LayOver(day, target);
  EXPECT_FLOAT_EQ(target.contrast, 0.1f);
  EXPECT_FLOAT_EQ(target.ao_strength, 0.6f);
  EXPECT_FLOAT_EQ(target.shadow_strength, 0.7f);
  EXPECT_FLOAT_EQ(target.dust, 0.9f);
  // Everything outside the nine look fields stays.
  EXPECT_FLOAT_EQ(target.bloom_threshold, before.bloom_threshold);
  EXPECT_FLOAT_EQ(target.character_shadow, before.character_shadow);
  for (std::uint32_t i = 0; i < kMoodCount; ++i) {
    EXPECT_EQ(std::memcmp(RenderSettings_Mood(target, i), RenderSettings_Mood(before, i),
                          sizeof(MoodSettings)),
              0);
  }
}

}  // namespace
