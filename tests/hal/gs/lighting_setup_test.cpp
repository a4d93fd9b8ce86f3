// The lighting set-up under a real OpenGL 3.3 context: what it decides, what
// it makes, and the world program's uniforms read back.
#include "hal/gs/lighting_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/render_settings.h"

namespace hal::gs {
namespace {

using test::kIdentity;

class LightingSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    test::StartGl();
  }

  // A game frame whose world drawer set the lights (and, when asked, the
  // weather state) with a camera at the origin looking down -z.
  static void Frame(const float sun[3], const std::vector<RenderLight>& lights = {},
                    bool weather = false, const float player[3] = nullptr) {
    Renderer_BeginFrame();
    const auto proj = test::Perspective();
    const float white[3] = {1, 1, 1};
    Renderer_SetLights(kIdentity, proj.data(), sun, white, lights.data(),
                       static_cast<std::int32_t>(lights.size()), nullptr);
    if (weather) {
      const float zero[3] = {0, 0, 0};
      Renderer_SetWeatherState(zero, player ? player : zero, false, 0, 0, 1);
    }
  }

  static std::vector<float> Uniform(std::int32_t location, int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    test::UniformFloats(Renderer_Gl().world.program, location, v.data());
    return v;
  }

  static std::int32_t UniformI(const char* name) {
    const auto p = Renderer_Gl().world.program;
    return test::UniformInt(p, gl::GetUniformLocation(p, name));
  }

  static void Settings(void (*change)(RenderSettings&)) {
    RenderSettings s;
    change(s);
    RenderSettings_Set(s);
  }
};

TEST_F(LightingSetup, DefaultSettingsShowNothingAndMakeNoGlObject) {
  const float sun[3] = {0, 1, 0};
  Frame(sun);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_FALSE(Renderer_LightingShows());
  EXPECT_EQ(Renderer_Gl().distance_texture, 0u);
  EXPECT_EQ(Renderer_LightingGl().objects_made, 0);

  // Automatic weather alone is enough for the lit look (weather and post pass).
  Settings([](RenderSettings& s) { s.weather = kWeatherAuto; });
  Frame(sun);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_TRUE(Renderer_LightingShows());
  EXPECT_GT(Renderer_LightingGl().objects_made, 0);
  EXPECT_EQ(Renderer_Gl().distance_texture, 0u);  // no effect that reads distances

  // Without the world drawer's lights, or with the original look, nothing shows.
  Renderer_BeginFrame();
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_FALSE(Renderer_LightingShows());
  Frame(sun);
  Renderer_ToggleModernLighting();
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_FALSE(Renderer_LightingShows());
}

TEST_F(LightingSetup, DistanceTargetOnlyForEffectsThatReadIt) {
  const float sun[3] = {0, 1, 0};
  Settings([](RenderSettings& s) { s.god_rays = 1.0f; });
  Frame(sun);
  Renderer_PrepareLighting(nullptr, 1.0f);
  const GlRenderer& g = Renderer_Gl();
  ASSERT_NE(g.distance_texture, 0u);
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  GLint attached = 0;
  auto param = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
      SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
  param(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  EXPECT_EQ(static_cast<GLuint>(attached), g.distance_texture);

  Settings([](RenderSettings& s) { s.grade = 1; });
  Frame(sun);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_TRUE(Renderer_LightingShows());
  EXPECT_EQ(g.distance_texture, 0u);
}

// The shadow matrix projects along the sun: the sun direction itself has no
// x or y in light space, and points toward the near plane.
void ExpectProjectsAlong(const std::vector<float>& m, const float d[3]) {
  float out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = m[static_cast<std::size_t>(r)] * d[0] + m[static_cast<std::size_t>(4 + r)] * d[1] +
             m[static_cast<std::size_t>(8 + r)] * d[2];
  EXPECT_NEAR(out[0], 0.0f, 1e-5f);
  EXPECT_NEAR(out[1], 0.0f, 1e-5f);
  EXPECT_LT(out[2], 0.0f);
}

TEST_F(LightingSetup, SunShadowDirectionDefaultsAndMinimumHeight) {
  Settings([](RenderSettings& s) {
    s.shadows = 1;
    s.shadow_strength = 0.5f;
    s.character_shadow = 0.7f;
    s.shadow_map_size = 1024;
  });
  const auto loc = Renderer_Gl().world;
  struct Case {
    float sun[3];
    float cast[3];
  } cases[] = {
      {{0, 0, 0}, {0.282216f, 0.940721f, 0.188144f}},  // no direction: the default
      {{1, 0, 0}, {1.0f / std::sqrt(1.09f), 0.3f / std::sqrt(1.09f), 0}},  // raised to 0.3
      {{0, 2, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Frame(c.sun);
    Renderer_PrepareLighting(nullptr, 1.0f);
    ASSERT_TRUE(Renderer_LightingShows());
    ExpectProjectsAlong(Uniform(loc.uShadowMat, 16), c.cast);
    // White sun, no rain: k = 1.
    EXPECT_THAT(Uniform(loc.uShadowParams, 4),
                ::testing::ElementsAre(0.5f, 1.0f, 1.0f / 1024.0f, 0.7f));
    // uSunDir carries the direction as handed in, and k.
    EXPECT_THAT(Uniform(loc.uSunDir, 4), ::testing::ElementsAre(c.sun[0], c.sun[1], c.sun[2], 1));
  }
  EXPECT_TRUE(Renderer_LightingGl().sun_rendered);
  EXPECT_EQ(Renderer_LightingGl().sun_size, 1024);
}

TEST_F(LightingSetup, SunShadowFocusIsSnappedToWholeTexels) {
  const float d[3] = {0, 1, 0};
  const float a[3] = {0.01f, 0, 0.01f};
  const float b[3] = {0.02f, 0, 0.02f};
  float ma[16], mb[16];
  // Texel = 2 * 16 / 1024 = 1/32: both foci lie in the same texel.
  Lighting_SunMatrix(d, a, 16.0f, 1024, ma);
  Lighting_SunMatrix(d, b, 16.0f, 1024, mb);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(ma[i], mb[i]) << i;
  const float c[3] = {0.04f, 0, 0.04f};
  Lighting_SunMatrix(d, c, 16.0f, 1024, mb);
  EXPECT_NE(ma[12], mb[12]);
}

RenderLight Light(float x, float y, float z, float radius) {
  return RenderLight{x, y, z, radius, 1.0f, 0.5f, 0.25f, 0.0f};
}

TEST_F(LightingSetup, FiveLanternsAroundThePlayerGiveFourLayers) {
  Settings([](RenderSettings& s) {
    s.lanterns = 1;
    s.lantern_shadows = 1;
    s.lantern_strength = 2.0f;
    s.lantern_reach = 10.0f;
  });
  const float player[3] = {0, 0, -8};
  std::vector<RenderLight> lights;
  for (int i = 0; i < 5; ++i) lights.push_back(Light(static_cast<float>(i) - 2.0f, 3, -8, 5));
  lights.push_back(Light(0, 3, -7, 3));  // radius 3: never a lantern shadow
  const float sun[3] = {0, 1, 0};
  Frame(sun, lights, true, player);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_EQ(UniformI("uLShadowN"), 4);
  EXPECT_EQ(UniformI("uLights"), 6);
  EXPECT_EQ(UniformI("uLShadow"), 2);
  // The casters come first even though the radius-3 light is nearest.
  std::vector<std::int32_t> order;
  EXPECT_EQ(Lighting_OrderLights(Renderer_FrameLighting(), RenderSettings_Live(), order), 5);
  EXPECT_EQ(order.back(), 5);
  // Reach scales the radius, strength the colour.
  const auto p = Renderer_Gl().world.program;
  float pos[4], col[3];
  test::UniformFloats(p, gl::GetUniformLocation(p, "uLightPos[0]"), pos);
  test::UniformFloats(p, gl::GetUniformLocation(p, "uLightCol[0]"), col);
  EXPECT_FLOAT_EQ(pos[3], 10.0f);
  EXPECT_THAT(col, ::testing::ElementsAre(2.0f, 1.0f, 0.5f));

  // Without the weather state no light casts, all still light the world.
  Frame(sun, lights, false);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_EQ(UniformI("uLShadowN"), 0);
  EXPECT_EQ(UniformI("uLights"), 6);
}

TEST_F(LightingSetup, TwentyLightsGiveTheSixteenNearestToThePointAheadOfTheEye) {
  Settings([](RenderSettings& s) { s.lanterns = 1; });
  std::vector<RenderLight> lights;
  // Distances from (0, 0, -8) that are all different and out of list order.
  for (int i = 0; i < 20; ++i) {
    const float d = static_cast<float>((i * 7) % 20) + 0.5f;
    lights.push_back(Light(d, 0, -8, 5));
  }
  const float sun[3] = {0, 1, 0};
  Frame(sun, lights);
  Renderer_PrepareLighting(nullptr, 1.0f);
  ASSERT_EQ(UniformI("uLights"), 16);
  const auto p = Renderer_Gl().world.program;
  for (int i = 0; i < 16; ++i) {
    float pos[4];
    test::UniformFloats(p, gl::GetUniformLocation(p, ("uLightPos[" + std::to_string(i) + "]").c_str()),
                        pos);
    EXPECT_FLOAT_EQ(pos[0], static_cast<float>(i) + 0.5f) << i;
  }
  // Without lanterns no light reaches the shader.
  Settings([](RenderSettings& s) { s.grade = 1; });
  Frame(sun, lights);
  Renderer_PrepareLighting(nullptr, 1.0f);
  EXPECT_EQ(UniformI("uLights"), 0);
}

TEST_F(LightingSetup, RainAndUnbakeUniformsFollowTheWeatherState) {
  Settings([](RenderSettings& s) {
    s.weather = kWeatherRain;
    s.unbake = 0.8f;
    s.shadow_strength = 1.1f;
    s.bump = 0.5f;
    s.ground_warp = 2.0f;
  });
  const float sun[3] = {0, 1, 0};
  const float player[3] = {1, 2, 3};
  const auto loc = Renderer_Gl().world;
  // Let rain fall for a few frames.
  for (int i = 0; i < 10; ++i) {
    Frame(sun, {}, true, player);
    Renderer_PrepareLighting(nullptr, 0.0f);
  }
  const auto rain = Uniform(loc.uRain, 4);
  EXPECT_GT(rain[0], 0.0f);
  EXPECT_FLOAT_EQ(rain[0], Renderer_RainLevel());
  EXPECT_FLOAT_EQ(rain[1], Renderer_Wetness());
  EXPECT_FLOAT_EQ(rain[2], static_cast<float>(Renderer_LightingTime() / 30.0));
  // The mask looks down on the player: the player's spot maps to its centre.
  const auto m = Uniform(loc.uRainMat, 16);
  EXPECT_NEAR(m[0] * 1 + m[4] * 2 + m[8] * 3 + m[12], 0.0f, 1e-6f);
  EXPECT_NEAR(m[1] * 1 + m[5] * 2 + m[9] * 3 + m[13], 0.0f, 1e-6f);
  EXPECT_NE(Renderer_LightingGl().rain_texture, 0u);
  EXPECT_THAT(Uniform(loc.uUnbake, 4), ::testing::ElementsAre(0.8f, 0.44f, 1.0f, 0.0f));
  EXPECT_THAT(Uniform(loc.uBump, 4), ::testing::ElementsAre(0.5f, 4.0f, 0.0f, 2.0f));

  // Without the weather state: no rain in the shader, no unbake, a zero mask.
  Frame(sun);
  Renderer_PrepareLighting(nullptr, 0.0f);
  const auto dry = Uniform(loc.uRain, 4);
  EXPECT_EQ(dry[0], 0.0f);
  EXPECT_EQ(dry[1], 0.0f);
  EXPECT_EQ(Uniform(loc.uUnbake, 4)[0], 0.0f);
  EXPECT_THAT(Uniform(loc.uRainMat, 16), ::testing::Each(0.0f));
}

}  // namespace
}  // namespace hal::gs
