// The post-processing chain on synthetic frames under a real OpenGL context.
#include "hal/gs/post_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/lighting_setup.h"
#include "hal/gs/render_settings.h"
#include "support/env.h"

namespace hal::gs {
namespace {

class PostChain : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    test::StartGl();
  }

  static void Settings(void (*change)(RenderSettings&)) {
    RenderSettings s;
    change(s);
    RenderSettings_Set(s);
  }

  // Begins a frame lit by a white sun overhead, with its lighting prepared,
  // and binds the frame's colour and distance targets for a case to fill.
  static const GlRenderer& BeginLitFrame() {
    Renderer_BeginFrame();
    const float sun[3] = {0, 1, 0}, white[3] = {1, 1, 1};
    const auto proj = test::Perspective();
    Renderer_SetLights(test::kIdentity, proj.data(), sun, white, nullptr, 0, nullptr);
    Renderer_PrepareLighting(nullptr, 1.0f);
    const GlRenderer& g = Renderer_Gl();
    gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
    static const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl::DrawBuffers(2, both);
    return g;
  }

  static std::uint8_t PatternByte(int x, int y, int c) {
    return static_cast<std::uint8_t>((x * 3 + y * 5 + c * 70) % 256);
  }
};

float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

TEST_F(PostChain, GradeAloneMatchesTheCpuReference) {
  Settings([](RenderSettings& s) {
    s.grade = 1;
    s.contrast = 0.6f;
    s.saturation = 1.4f;
    s.warmth = 0.7f;
    s.vignette = 0.5f;
  });
  const GlRenderer& g = Renderer_Gl();
  const int w = g.frame_made_width, h = g.frame_made_height;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c)
        px[static_cast<std::size_t>((y * w + x) * 4 + c)] = PatternByte(x, y, c);
      px[static_cast<std::size_t>((y * w + x) * 4 + 3)] = 200;
    }
  glBindTexture(GL_TEXTURE_2D, g.frame_colour);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());

  Renderer_PostProcess();

  const RenderSettings& s = RenderSettings_Live();
  for (auto [x, y] : {std::pair{0, 0}, {17, 300}, {320, 224}, {639, 447}, {500, 40}, {100, 400}}) {
    float c[3];
    for (int i = 0; i < 3; ++i) c[i] = PatternByte(x, y, i) / 255.0f;
    const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    for (float& v : c) v = std::clamp(luma + (v - luma) * s.saturation, 0.0f, 1.0f);
    for (float& v : c) v = v + (v * v * (3 - 2 * v) - v) * s.contrast;
    c[0] *= 1 + 0.08f * s.warmth;
    c[1] *= 1 + 0.02f * s.warmth;
    c[2] *= 1 - 0.08f * s.warmth;
    float qx = (x + 0.5f) / w - 0.5f, qy = (y + 0.5f) / h - 0.5f;
    qx *= static_cast<float>(w) / h / 1.7778f;
    const float vig = 1 - s.vignette * Smooth(0.15f, 0.75f, 2.2f * (qx * qx + qy * qy));
    const auto got = test::FramePixel(x, y);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], std::lround(std::clamp(c[i] * vig, 0.0f, 1.0f) * 255), 2)
          << x << "," << y << " channel " << i;
    EXPECT_EQ(got[3], 200);  // the frame's own alpha
  }
}

TEST_F(PostChain, NothingOnLeavesTheFrameAndMakesNoTarget) {
  const GlRenderer& g = Renderer_Gl();
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Renderer_PostProcess();
  EXPECT_EQ(Renderer_PostTargets().composite_fbo, 0u);
  EXPECT_EQ(Renderer_LightingGl().objects_made, 0);
  EXPECT_THAT(test::FramePixel(5, 5), ::testing::ElementsAre(51, 102, 153, 255));
}

TEST_F(PostChain, HalfTargetsOfAnOddFrameRoundUp) {
  Settings([](RenderSettings& s) { s.grade = 1; });
  GlRenderer& g = Renderer_Gl();
  g.frame_made_width = 1921;
  g.frame_made_height = 1081;
  Renderer_PostProcess();
  const PostTargets& t = Renderer_PostTargets();
  auto size = [](std::uint32_t texture) {
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    return std::pair{w, h};
  };
  EXPECT_EQ(size(t.composite), std::pair(1921, 1081));
  for (std::uint32_t half : {t.occlusion, t.bloom_a, t.bloom_b, t.rays})
    EXPECT_EQ(size(half), std::pair(961, 541));
}

TEST_F(PostChain, DistanceViewShowsMagentaWhereNothingWasDrawn) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_AO_VIEW", "2");
  Settings([](RenderSettings& s) { s.ao = 1; });
  ASSERT_NE(BeginLitFrame().distance_texture, 0u);
  // Nothing drawn (1e9) on the right half; 5 units away on the left half.
  const float far_away[4] = {1e9f, 0, 0, 1}, near[4] = {5.0f, 0, 0, 1};
  gl::ClearBufferfv(GL_COLOR, 1, far_away);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 320, 448);
  gl::ClearBufferfv(GL_COLOR, 1, near);
  glDisable(GL_SCISSOR_TEST);

  Renderer_PostProcess();
  EXPECT_THAT(test::FramePixel(600, 100), ::testing::ElementsAre(255, 0, 255, 255));
  const auto grey = test::FramePixel(40, 100);  // fract(5 / 10)
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(grey[static_cast<std::size_t>(i)], 128, 1);
}

TEST_F(PostChain, APicturesOcclusionIsUntouchedByTheBlurOfThePictureBefore) {
  // Each picture's occlusion pass follows the bloom blur of the picture
  // before; nothing the blur leaves may reach it. At distance 1000 the sample
  // disc is under 1.5 pixels, so the occlusion is exactly 1 and the occlusion
  // view shows white, in every picture.
  qmr::test::ScopedEnv env;
  env.Set("QMR_AO_VIEW", "1");
  Settings([](RenderSettings& s) {
    s.ao = 1;
    s.bloom = 1.0f;
  });
  for (int picture = 0; picture < 3; ++picture) {
    ASSERT_NE(BeginLitFrame().distance_texture, 0u);
    const float colour[4] = {0.9f, 0.9f, 0.9f, 1}, distance[4] = {1000.0f, 0, 0, 1};
    gl::ClearBufferfv(GL_COLOR, 0, colour);
    gl::ClearBufferfv(GL_COLOR, 1, distance);
    Renderer_PostProcess();
    for (auto [x, y] : {std::pair{320, 224}, {5, 5}, {634, 440}})
      EXPECT_THAT(test::FramePixel(x, y), ::testing::ElementsAre(255, 255, 255, 255))
          << "picture " << picture << " at " << x << "," << y;
  }
}

TEST(PostChainRays, SunPlacementAndStrengthRules) {
  const auto proj = test::Perspective();
  FrameLighting f;
  std::copy(test::kIdentity, test::kIdentity + 16, f.view);
  std::copy(proj.begin(), proj.end(), f.projection);
  f.sun_color[0] = f.sun_color[1] = f.sun_color[2] = 1.0f;
  struct Case {
    float dir[3];
    float rain;
    std::uint8_t band;
    bool on;
    float strength;  // of god_rays 1
  } cases[] = {
      {{0, 0, -1}, 0, 0, true, 1},        // straight ahead
      {{0, 0, 1}, 0, 0, false, 0},        // behind the camera
      {{0, 0, 0}, 0, 0, false, 0},        // no direction: the eye itself, w = 0
      {{3, 0, -1}, 0, 0, false, 0},       // three half-widths off the centre
      {{1.5f, 0, -1}, 0, 0, true, 0.5f},  // 1.5 off: half strength
      {{0, 0, -1}, 0.5f, 0, true, 0.5f},  // rain halves it
      {{0, 0, -1}, 0, 2, true, 0.3f},     // not by day
      {{0, 0, -1}, 1, 0, false, 0},       // pouring: none
  };
  for (const Case& c : cases) {
    std::copy(c.dir, c.dir + 3, f.sun_dir);
    f.time_band = c.band;
    const SunRays r = PostChain_SunRays(f, 1.0f, c.rain, 640.0f);
    EXPECT_EQ(r.on, c.on) << c.dir[0] << "," << c.dir[2];
    if (c.on) {
      EXPECT_NEAR(r.tint[0], c.strength, 1e-4f) << c.dir[0];
    }
  }
  // A sun high in the view sits near the top line of the frame, which is
  // its row 0; a wider frame moves it toward the centre.
  f.time_band = 0;
  const float high[3] = {0, 0.5f, -1};
  std::copy(high, high + 3, f.sun_dir);
  SunRays r = PostChain_SunRays(f, 1.0f, 0.0f, 640.0f);
  ASSERT_TRUE(r.on);
  EXPECT_NEAR(r.sun[1], 0.25f, 1e-4f);
  EXPECT_NEAR(r.sun[0], 0.5f, 1e-4f);
  const float right[3] = {0.5f, 0, -1};
  std::copy(right, right + 3, f.sun_dir);
  r = PostChain_SunRays(f, 1.0f, 0.0f, 1280.0f);
  EXPECT_NEAR(r.sun[0], 0.625f, 1e-4f);
}

}  // namespace
}  // namespace hal::gs

namespace hal::gs {
namespace {

// Every pass at once, over a frame with a lit model draw: shadow maps, rain
// mask, lantern layers, occlusion, bloom, rays and depth of field all run
// without a GL error.
TEST_F(PostChain, EveryEffectRunsWithoutAGlError) {
  Settings([](RenderSettings& s) {
    s.shadows = 1;
    s.map_shadows = 1;
    s.ao = 1;
    s.bloom = 0.5f;
    s.god_rays = 1.0f;
    s.grade = 1;
    s.dof_strength = 1.0f;
    s.lanterns = 1;
    s.lantern_shadows = 1;
    s.weather = kWeatherRain;
  });
  Renderer_BeginFrame();
  const auto proj = test::Perspective();
  Renderer_BeginView(test::kIdentity, kLightModel, 1);
  const GsVertex3D tri[3] = {{-1, 0, -5, 0, 0, 0x80808080u},
                             {1, 0, -5, 1, 0, 0x80808080u},
                             {0, 1, -5, 0, 1, 0x80808080u}};
  Renderer_Draw3D(0, tri, 3, kPrimTriangles);
  Renderer_EndView();
  const float sun[3] = {0, 0.5f, -1}, white[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
  const RenderLight lamp{0, 2, -5, 5, 1, 1, 1, 0};
  Renderer_SetLights(test::kIdentity, proj.data(), sun, white, &lamp, 1, nullptr);
  Renderer_SetWeatherState(zero, zero, false, 0, 0, 1);
  for (int picture = 0; picture < 2; ++picture) {
    Renderer_PrepareLighting(nullptr, 1.0f);
    Renderer_PostProcess();
  }
  EXPECT_TRUE(Renderer_LightingGl().sun_rendered);
  EXPECT_EQ(Renderer_LightingGl().lamp_layers, 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace hal::gs
