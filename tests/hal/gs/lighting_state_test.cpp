#include "hal/gs/lighting_state.h"
#include "hal/gs/video_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace hal::gs;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kZero3[3] = {0, 0, 0};
const float kSun[3] = {0.2f, 0.9f, 0.1f};
const float kWhite[3] = {1, 1, 1};

void SetLights(const RenderLight* lights = nullptr, std::int32_t count = 0,
               const float* ambient = nullptr) {
  Renderer_SetLights(kIdentity, kIdentity, kSun, kWhite, lights, count, ambient);
}

void SetWeather(bool indoors, std::int32_t day, std::int32_t period) {
  Renderer_SetWeatherState(kZero3, kZero3, indoors, 0, day, period);
}

// One game frame as the renderer runs it: the frame starts, the world drawer
// hands over its state, and the lighting set-up advances once.
void GameFrame(std::int64_t generation, bool weather, bool indoors = false, std::int32_t period = 1,
               std::int32_t day = 0) {
  Renderer_FrameLighting().BeginFrame();
  SetLights();
  if (weather) SetWeather(indoors, day, period);
  Renderer_AdvanceLighting(generation, 0.0f);
}

MoodSettings Mood(float v) {
  return MoodSettings{v, v, v, v, v, v, v, v, v, v};
}

void ExpectLiveLook(const MoodSettings& m, const std::string& where) {
  const RenderSettings& live = RenderSettings_Live();
  EXPECT_FLOAT_EQ(live.contrast, m.contrast) << where;
  EXPECT_FLOAT_EQ(live.saturation, m.saturation) << where;
  EXPECT_FLOAT_EQ(live.warmth, m.warmth) << where;
  EXPECT_FLOAT_EQ(live.vignette, m.vignette) << where;
  EXPECT_FLOAT_EQ(live.bloom, m.bloom) << where;
  EXPECT_FLOAT_EQ(live.ao_strength, m.ao) << where;
  EXPECT_FLOAT_EQ(live.shadow_strength, m.shadow) << where;
  EXPECT_FLOAT_EQ(live.god_rays, m.god_rays) << where;
  EXPECT_FLOAT_EQ(live.dust, m.dust) << where;
}

// Moods on, each mood a distinct constant so the live values show which one
// is in force.
RenderSettings MoodyDefaults() {
  RenderSettings s;
  s.moods = 1;
  s.dawn = Mood(0.1f);
  s.evening = Mood(0.3f);
  s.night = Mood(0.4f);
  s.indoors = Mood(0.5f);
  s.rain = Mood(0.9f);
  return s;
}

TEST(LightingState, ToggleStartsFromModernLighting) {
  EXPECT_FALSE(Renderer_IsOriginalLook());
  EXPECT_FALSE(Renderer_ToggleModernLighting());
  EXPECT_TRUE(Renderer_IsOriginalLook());
  EXPECT_TRUE(Renderer_ToggleModernLighting());
  EXPECT_FALSE(Renderer_IsOriginalLook());
}

TEST(LightingState, ShadowsActiveNeedsLightsOfThisFrame) {
  RenderSettings s;
  s.shadows = 1;
  RenderSettings_Set(s);
  EXPECT_FALSE(Renderer_ShadowsActive()) << "no world drawn yet";
  SetLights();
  EXPECT_TRUE(Renderer_ShadowsActive());

  Renderer_ToggleModernLighting();
  EXPECT_FALSE(Renderer_ShadowsActive()) << "original look";
  Renderer_ToggleModernLighting();
  EXPECT_TRUE(Renderer_ShadowsActive());

  Renderer_FrameLighting().BeginFrame();
  EXPECT_FALSE(Renderer_ShadowsActive()) << "a frame the world drawer did not run in";

  SetLights();
  s.shadow_strength = 0.0f;
  RenderSettings_Set(s);
  EXPECT_FALSE(Renderer_ShadowsActive()) << "zero strength";
  s.shadow_strength = 0.55f;
  s.shadows = 0;
  RenderSettings_Set(s);
  EXPECT_FALSE(Renderer_ShadowsActive()) << "shadows off";
}

TEST(LightingState, CharaGroundLightOnlyWithModernLighting) {
  RenderSettings s;
  s.character_ground_light = 0.5f;
  RenderSettings_Set(s);
  EXPECT_FLOAT_EQ(Renderer_CharaGroundLight(), 0.5f);
  Renderer_ToggleModernLighting();
  EXPECT_FLOAT_EQ(Renderer_CharaGroundLight(), 0.0f);
}

TEST(LightingState, SetLightsCopiesTheFrameAndKeepsAmbient) {
  const FrameLighting& f = Renderer_FrameLighting();
  EXPECT_FLOAT_EQ(f.ambient[0], 1.0f);
  EXPECT_FLOAT_EQ(f.ambient[2], 1.0f);

  const RenderLight lights[2] = {{1, 2, 3, 5, 0.5f, 0.25f, 1, 0}, {4, 5, 6, 3, 1, 1, 1, 0}};
  const float ambient[3] = {0.2f, 0.3f, 0.4f};
  float view[16];
  for (int i = 0; i < 16; ++i) view[i] = static_cast<float>(i);
  Renderer_SetLights(view, kIdentity, kSun, kWhite, lights, 2, ambient);
  EXPECT_TRUE(f.lights_set);
  EXPECT_EQ(std::memcmp(f.view, view, sizeof view), 0);
  EXPECT_FLOAT_EQ(f.sun_dir[1], 0.9f);
  ASSERT_EQ(f.lights.size(), 2u);
  EXPECT_FLOAT_EQ(f.lights[1].y, 5.0f);
  EXPECT_FLOAT_EQ(f.lights[0].g, 0.25f);
  EXPECT_FLOAT_EQ(f.ambient[1], 0.3f);

  // Next frame: flags and lights go, ambient stays until another is given.
  Renderer_FrameLighting().BeginFrame();
  EXPECT_FALSE(f.lights_set);
  EXPECT_TRUE(f.lights.empty());
  Renderer_SetLights(kIdentity, kIdentity, kSun, kWhite, lights, -3, nullptr);
  EXPECT_TRUE(f.lights.empty()) << "negative count";
  EXPECT_FLOAT_EQ(f.ambient[1], 0.3f);
  Renderer_SetLights(kIdentity, kIdentity, kSun, kWhite, nullptr, 4, nullptr);
  EXPECT_TRUE(f.lights.empty()) << "no array";
}

TEST(LightingState, SetWeatherStateStoresTheGameState) {
  const float wind[3] = {0.1f, 0, -0.2f};
  const float player[3] = {10, 1, -4};
  Renderer_SetWeatherState(wind, player, true, 1, 12, 3);
  const FrameLighting& f = Renderer_FrameLighting();
  EXPECT_TRUE(f.weather_set);
  EXPECT_FLOAT_EQ(f.wind[2], -0.2f);
  EXPECT_FLOAT_EQ(f.player[0], 10.0f);
  EXPECT_TRUE(f.indoors);
  EXPECT_EQ(f.time_band, 1);
  EXPECT_EQ(f.day, 12);
  EXPECT_EQ(f.period, 3);
  Renderer_FrameLighting().BeginFrame();
  EXPECT_FALSE(f.weather_set);
}

TEST(Weather, AutoWeatherHashDecidesPerDayAndPeriod) {
  // Expected values worked out from the hash by hand: h mod 1000 against
  // 1000 x chance, then ((h >> 10) mod 100) x 0.45 / 100 + 0.55.
  struct Case {
    std::int32_t day, period;
    float want;  // at chance 0.5 and amount 2
  };
  const Case cases[] = {
      {0, 0, 2 * 0.55f},    // h mod 1000 = 161, (h >> 10) mod 100 = 0
      {1, 2, 0.0f},         // 785
      {3, 4, 0.0f},         // 621
      {7, 1, 2 * 0.9415f},  // 304, 87
      {12, 3, 2 * 0.9235f}, // 22, 83
      {29, 0, 0.0f},        // 512
      {-1, 0, 0.0f},        // 765
  };
  RenderSettings s;
  s.weather = kWeatherAuto;
  s.rain_chance = 0.5f;
  s.rain_amount = 2.0f;
  for (const Case& c : cases) {
    EXPECT_NEAR(Weather_RainTarget(s, c.day, c.period), c.want, 1e-5f) << c.day << "," << c.period;
  }
  s.rain_chance = 0.513f;
  EXPECT_NEAR(Weather_RainTarget(s, 29, 0), 2 * 0.8425f, 1e-5f);
}

TEST(Weather, ChanceBoundsAndModes) {
  RenderSettings s;
  s.weather = kWeatherAuto;
  for (std::int32_t day = 0; day < 40; ++day) {
    for (std::int32_t period = 0; period < 6; ++period) {
      s.rain_chance = 0.0f;
      EXPECT_EQ(Weather_RainTarget(s, day, period), 0.0f);
      s.rain_chance = 1.0f;
      float t = Weather_RainTarget(s, day, period);
      EXPECT_GE(t, 0.55f);
      EXPECT_LE(t, 0.9955f + 1e-6f);
    }
  }
  s.rain_amount = 1.5f;
  s.weather = kWeatherRain;
  EXPECT_FLOAT_EQ(Weather_RainTarget(s, 3, 4), 1.5f);
  for (std::int32_t mode : {kWeatherClear, 3, -1}) {
    s.weather = mode;
    EXPECT_EQ(Weather_RainTarget(s, 0, 0), 0.0f) << mode;
  }
}

TEST(Weather, RainRisesAndTheWorldDriesSlowly) {
  RenderSettings s;
  s.weather = kWeatherRain;
  RenderSettings_Set(s);
  GameFrame(1, true);  // first picture: no step yet
  EXPECT_EQ(Renderer_RainLevel(), 0.0f);
  EXPECT_DOUBLE_EQ(Renderer_LightingTime(), 0.0);

  // A long gap counts as 0.2 s only: rain = 0.125 x 0.2 x 1.
  GameFrame(300, true);
  EXPECT_NEAR(Renderer_RainLevel(), 0.025f, 1e-6f);
  // The wetness would be 0.025 x 0.2 / 20, below 0.001: it snaps to 0.
  EXPECT_EQ(Renderer_Wetness(), 0.0f);

  std::int64_t gen = 300;
  for (int i = 0; i < 2000; ++i) GameFrame(gen += 6, true);
  EXPECT_NEAR(Renderer_RainLevel(), 1.0f, 1e-3f);
  EXPECT_GT(Renderer_Wetness(), 0.9f);

  // Clear weather: per second of game time the rain loses 12.5 % of the gap,
  // the wetness dries toward it with a 60 s time constant.
  s.weather = kWeatherClear;
  RenderSettings_Set(s);
  const float rain0 = Renderer_RainLevel();
  const float wet0 = Renderer_Wetness();
  GameFrame(gen += 6, true);
  const float rain1 = rain0 - 0.125f * 0.2f * rain0;
  EXPECT_NEAR(Renderer_RainLevel(), rain1, 1e-6f);
  EXPECT_NEAR(Renderer_Wetness(), wet0 + (rain1 - wet0) * 0.2f / 60.0f, 1e-6f);

  // Frames without weather state keep both.
  const float rain_kept = Renderer_RainLevel();
  const float wet_kept = Renderer_Wetness();
  GameFrame(gen += 6, false);
  EXPECT_EQ(Renderer_RainLevel(), rain_kept);
  EXPECT_EQ(Renderer_Wetness(), wet_kept);

  // In the end both settle to exactly 0 rather than creeping toward it.
  for (int i = 0; i < 20000 && Renderer_Wetness() > 0.0f; ++i) GameFrame(gen += 6, true);
  EXPECT_EQ(Renderer_RainLevel(), 0.0f);
  EXPECT_EQ(Renderer_Wetness(), 0.0f);
}

TEST(Weather, TimeNeverRunsBackward) {
  RenderSettings s;
  s.weather = kWeatherRain;
  RenderSettings_Set(s);
  GameFrame(10, true);
  GameFrame(5, true);  // earlier than the last picture: no step
  EXPECT_EQ(Renderer_RainLevel(), 0.0f);
  // In-between pictures step by their share of the frame.
  Renderer_AdvanceLighting(5, 0.6f);
  EXPECT_NEAR(Renderer_RainLevel(), 0.125f * (0.6f / 30.0f), 1e-6f);
  EXPECT_NEAR(Renderer_LightingTime(), 4.6, 1e-6);
}

// Photo mode freezes time: no rain, wetness or mood step while frozen, and
// time picks up again afterwards.
TEST(Weather, FrozenTimeStandsStill) {
  RenderSettings s = MoodyDefaults();
  s.weather = kWeatherRain;
  RenderSettings_Set(s);
  std::int64_t gen = 1;
  for (int i = 0; i < 50; ++i) GameFrame(gen += 6, true, false, 1);
  const float rain = Renderer_RainLevel();
  const float wet = Renderer_Wetness();
  ASSERT_GT(rain, 0.0f);
  // A mood change waits while frozen.
  Renderer_SetFrozen(true);
  for (int i = 0; i < 20; ++i) GameFrame(gen += 6, true, false, 4);
  EXPECT_EQ(Renderer_RainLevel(), rain);
  EXPECT_EQ(Renderer_Wetness(), wet);
  ASSERT_NE(Renderer_CurrentMood(), nullptr);
  const MoodSettings held = *Renderer_CurrentMood();
  GameFrame(gen += 6, true, false, 1);
  EXPECT_EQ(std::memcmp(Renderer_CurrentMood(), &held, sizeof held), 0);
  Renderer_SetFrozen(false);
  GameFrame(gen += 6, true, false, 4);
  EXPECT_GT(Renderer_RainLevel(), rain);
  EXPECT_NE(std::memcmp(Renderer_CurrentMood(), &held, sizeof held), 0);
}

TEST(Moods, OffOrWithoutWeatherStateTheDayLooksAsStored) {
  RenderSettings s = MoodyDefaults();
  s.moods = 0;
  s.contrast = 0.7f;
  RenderSettings_Set(s);
  GameFrame(1, true, false, 3);
  EXPECT_STREQ(Renderer_MoodName(), "day");
  EXPECT_EQ(Renderer_CurrentMood(), nullptr);
  EXPECT_FLOAT_EQ(RenderSettings_Live().contrast, 0.7f);

  s.moods = 1;
  RenderSettings_Set(s);
  GameFrame(2, false, false, 3);
  EXPECT_STREQ(Renderer_MoodName(), "day");
  EXPECT_EQ(Renderer_CurrentMood(), nullptr);
  EXPECT_FLOAT_EQ(RenderSettings_Live().contrast, 0.7f);

  // When moods come back the first frame takes the target at once.
  GameFrame(3, true, false, 3);
  EXPECT_STREQ(Renderer_MoodName(), "evening");
  ExpectLiveLook(s.evening, "evening at once");
}

TEST(Moods, PeriodPicksTheMood) {
  const RenderSettings s = MoodyDefaults();
  struct Case {
    std::int32_t period;
    const char* name;
    MoodSettings want;
  };
  const Case cases[] = {
      {0, "dawn", s.dawn},   {1, "day", MoodSettings_Day(s)}, {2, "day", MoodSettings_Day(s)},
      {3, "evening", s.evening}, {4, "night", s.night},      {9, "night", s.night},
  };
  for (const Case& c : cases) {
    RenderSettings_Set(s);
    Renderer_FrameLighting().BeginFrame();
    SetWeather(false, 0, c.period);
    // Moods from an earlier case are dropped by a frame without weather state,
    // so every case takes its target at once.
    Renderer_AdvanceLighting(1, 0.0f);
    EXPECT_STREQ(Renderer_MoodName(), c.name) << c.period;
    ASSERT_NE(Renderer_CurrentMood(), nullptr);
    EXPECT_EQ(std::memcmp(Renderer_CurrentMood(), &c.want, sizeof c.want), 0) << c.period;
    ExpectLiveLook(c.want, c.name);
    Renderer_FrameLighting().BeginFrame();
    Renderer_AdvanceLighting(1, 0.0f);
  }
}

TEST(Moods, IndoorsWhateverThePeriodAndTheRain) {
  RenderSettings s = MoodyDefaults();
  s.weather = kWeatherRain;
  RenderSettings_Set(s);
  std::int64_t gen = 1;
  for (int i = 0; i < 400; ++i) GameFrame(gen += 6, true, false, 1);  // let it rain hard
  ASSERT_GT(Renderer_RainLevel(), 0.5f);
  for (std::int32_t period : {0, 1, 3, 4, 7}) {
    // A frame without weather state drops the mood, so the next takes its target at once.
    GameFrame(gen += 1, false);
    GameFrame(gen += 1, true, true, period);
    EXPECT_STREQ(Renderer_MoodName(), "indoors") << period;
    EXPECT_EQ(std::memcmp(Renderer_CurrentMood(), &s.indoors, sizeof s.indoors), 0) << period;
    ExpectLiveLook(s.indoors, "indoors");
  }
}

TEST(Moods, RainBlendsTowardTheRainMood) {
  RenderSettings s = MoodyDefaults();
  s.weather = kWeatherRain;
  s.rain_amount = 0.5f;
  RenderSettings_Set(s);
  std::int64_t gen = 1;
  GameFrame(gen, true, false, 3);
  EXPECT_EQ(Renderer_RainLevel(), 0.0f);
  ExpectLiveLook(s.evening, "no rain yet");
  GameFrame(gen += 2, false);  // drop the mood, keep the rain
  GameFrame(gen += 6, true, false, 3);
  const float rain = Renderer_RainLevel();
  ASSERT_GT(rain, 0.0f);
  // k = rain / rain_amount; the name stays that of the time of day.
  const float k = rain / 0.5f;
  EXPECT_STREQ(Renderer_MoodName(), "evening");
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.3f + (0.9f - 0.3f) * k, 1e-6f);

  // A small rain_amount blends by the rain level itself, capped at 1.
  s.rain_amount = 0.05f;
  RenderSettings_Set(s);
  GameFrame(gen += 2, false);
  GameFrame(gen += 1, true, false, 3);
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.3f + (0.9f - 0.3f) * Renderer_RainLevel(), 1e-6f);
}

TEST(Moods, CurrentMoodMovesHalfwayPerSecond) {
  RenderSettings s = MoodyDefaults();
  RenderSettings_Set(s);
  GameFrame(1, true, false, 0);  // dawn 0.1 at once
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.1f, 1e-6f);
  GameFrame(31, true, false, 4);  // night 0.4, one second later: halfway
  EXPECT_STREQ(Renderer_MoodName(), "night");
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.25f, 1e-6f);
  EXPECT_NEAR(RenderSettings_Live().contrast, 0.25f, 1e-6f);
  GameFrame(331, true, false, 4);  // a long gap lands on the target, not past it
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.4f, 1e-6f);
  GameFrame(300, true, false, 0);  // backward: no move
  EXPECT_NEAR(Renderer_CurrentMood()->contrast, 0.4f, 1e-6f);
}

TEST(Moods, SetWhileEveningKeepsTheEveningLive) {
  RenderSettings s = MoodyDefaults();
  RenderSettings_Set(s);
  GameFrame(1, true, false, 3);
  ASSERT_STREQ(Renderer_MoodName(), "evening");

  RenderSettings changed;
  RenderSettings_Get(changed);
  changed.contrast = 0.95f;
  changed.bloom_threshold = 0.5f;
  RenderSettings_Set(changed);
  ExpectLiveLook(s.evening, "after set");
  EXPECT_FLOAT_EQ(RenderSettings_Live().bloom_threshold, 0.5f);
  RenderSettings stored;
  RenderSettings_Get(stored);
  EXPECT_FLOAT_EQ(stored.contrast, 0.95f);

  // Moods switched off: the stored look is live at once.
  changed.moods = 0;
  RenderSettings_Set(changed);
  EXPECT_FLOAT_EQ(RenderSettings_Live().contrast, 0.95f);
}

}  // namespace
