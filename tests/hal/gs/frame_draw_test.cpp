// The replay of synthetic recordings into the frame under a real OpenGL
// context, read back pixel by pixel.
#include "hal/gs/frame_draw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/weather.h"
#include "hal/gs/wind_dust.h"
#include "support/capture.h"
#include "support/env.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;

// Colours are packed as alpha, blue, green, red from the high byte down. kRedHalf is full red at
// half alpha, while kBlue and kGreen are opaque.
constexpr std::uint32_t kRedHalf = 0x400000ffu;  // untextured: colour / 255, alpha / 128
constexpr std::uint32_t kBlue = 0x80ff0000u;
constexpr std::uint32_t kGreen = 0x8000ff00u;

// Each case needs a display and a started GL context, and the case-reset listener puts the
// renderer back after each one.
class FrameDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    test::StartGl();
  }

  // A square of half-size h at depth z (in front of the camera: z < 0).
  static void Quad(float h, float z, std::uint32_t colour, std::uint32_t texture = 0) {
    // The six vertices are two triangles over the same four corners. Texture coordinates run from
    // 0 to 1, so a two-texel texture shows its left texel on the left half.
    const GsVertex3D v[6] = {{-h, -h, z, 0, 0, colour}, {h, -h, z, 1, 0, colour},
                             {h, h, z, 1, 1, colour},   {-h, -h, z, 0, 0, colour},
                             {h, h, z, 1, 1, colour},   {-h, h, z, 0, 1, colour}};
    Renderer_Draw3D(texture, v, 6, kPrimTriangles);
  }

  static void SetLights() {
    const float sun[3] = {0, 1, 0}, white[3] = {1, 1, 1};
    // The sun points straight up with white light, using the identity view and the shared
    // perspective. Cases call this before drawing anything lit or post-processed.
    Renderer_SetLights(test::kIdentity, proj_.data(), sun, white, nullptr, 0, nullptr);
  }

  // No previous recording and a factor of 1 draw the current frame alone, with nothing blended in.
  static void Draw() { Renderer_DrawFrame(nullptr, 1.0f); }

  // Resizes the frame framebuffer as the frame end does for a wide picture.
  static void WideFrame(std::int32_t w, std::int32_t h, float wide) {
    // The colour and depth textures are reallocated at w x h, and the made size is recorded so
    // later draws use it.
    GlRenderer& g = Renderer_Gl();
    glBindTexture(GL_TEXTURE_2D, g.frame_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, g.frame_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    g.frame_made_width = w;
    g.frame_made_height = h;
    RendererState& s = Renderer_State();
    s.frame_game_width = wide;
    // For the 16:9 case the width is 640 x (16/9) / (4/3) ≈ 853.33, which gives a side margin of
    // (853.33 − 640) / 2 ≈ 106.67 game pixels on each side.
    s.side_margin = (wide - 640.0f) / 2.0f;
  }

  // A static inline member lets every case share one projection matrix without it being rebuilt.
  static inline const std::array<float, 16> proj_ = test::Perspective();
};

TEST_F(FrameDraw, WithoutModernLightingTheRecordsAreReplayedAsTheyAre) {
  RenderSettings s;
  s.grade = 1;  // would change every pixel if the post chain ran
  RenderSettings_Set(s);
  // Toggled from its starting state, which is restored after each case, so here the lighting runs
  // off.
  Renderer_ToggleModernLighting();  // the original look
  Renderer_BeginFrame();
  SetLights();
  Renderer_Clear(0x00ff0000u);  // blue
  Renderer_FillRect(0, 0, 320, 448, kGreen);
  Renderer_MarkDustPass();
  Draw();
  // Column 100 lies in the green left fill and column 500 in the blue clear. Neither is graded,
  // even with grade set and the marker placed.
  EXPECT_THAT(test::FramePixel(100, 100), ElementsAre(0, 255, 0, 255));
  EXPECT_THAT(test::FramePixel(500, 100), ElementsAre(0, 0, 255, 255));
}

// Saturation 0 turns a graded pixel grey at its luma. Pure green becomes 0.7152 × 255 ≈ 182 in
// every channel.
TEST_F(FrameDraw, TheDustMarkerGradesOnlyWhatWasDrawnBeforeIt) {
  RenderSettings s;
  s.grade = 1;
  s.saturation = 0.0f;  // grey
  s.contrast = 0.0f;
  s.vignette = 0.0f;
  RenderSettings_Set(s);
  Renderer_BeginFrame();
  SetLights();
  Renderer_FillRect(0, 0, 320, 448, kGreen);
  Renderer_MarkDustPass();
  Renderer_FillRect(320, 0, 320, 448, kGreen);
  Draw();
  const auto graded = test::FramePixel(100, 100);
  EXPECT_NEAR(graded[0], 182, 2);  // luma of pure green, 0.7152
  EXPECT_NEAR(graded[1], 182, 2);
  // The right half was filled after the marker, so it keeps its pure green.
  EXPECT_THAT(test::FramePixel(500, 100), ElementsAre(0, 255, 0, 255));

  // Without the marker nothing is post-processed.
  Renderer_BeginFrame();
  SetLights();
  Renderer_FillRect(0, 0, 640, 448, kGreen);
  Draw();
  EXPECT_THAT(test::FramePixel(100, 100), ElementsAre(0, 255, 0, 255));
}

// A translucent map draw recorded before a model draw behind it.
void RecordTranslucentMapThenModel(const float* proj) {
  Renderer_BeginFrame();
  Renderer_BeginView(proj, kLightMap, 1);
  Renderer_SetTranslucent(true);
  const GsVertex3D red[6] = {{-1, -1, -2, 0, 0, kRedHalf}, {1, -1, -2, 0, 0, kRedHalf},
                             {1, 1, -2, 0, 0, kRedHalf},   {-1, -1, -2, 0, 0, kRedHalf},
                             {1, 1, -2, 0, 0, kRedHalf},   {-1, 1, -2, 0, 0, kRedHalf}};
  Renderer_Draw3D(0, red, 6, kPrimTriangles);
  Renderer_SetTranslucent(false);
  Renderer_EndView();
  Renderer_BeginView(proj, kLightModel, 2);
  const GsVertex3D blue[4] = {{-3, -3, -5, 0, 0, kBlue}, {3, -3, -5, 0, 0, kBlue},
                              {-3, 3, -5, 0, 0, kBlue}, {3, 3, -5, 0, 0, kBlue}};
  Renderer_Draw3D(0, blue, 4, kPrimStrip);
  Renderer_EndView();
  Renderer_FillRect(0, 0, 1, 1, 0x80000000u);  // a 2D overlay: the deferred draws go first
}

TEST_F(FrameDraw, TranslucentMapDrawsComeAfterTheModels) {
  RecordTranslucentMapThenModel(proj_.data());
  Draw();
  const auto px = test::FramePixel(320, 224);
  // Half-alpha red over opaque blue gives about 0.5 × 255 ≈ 128 in red and 128 in blue.
  EXPECT_NEAR(px[0], 128, 2);  // half red over the blue model
  EXPECT_EQ(px[1], 0);
  EXPECT_NEAR(px[2], 128, 2);
}

TEST_F(FrameDraw, WithNoDeferTheTranslucentMapDrawStaysInPlace) {
  // ScopedEnv restores QMR_NO_DEFER when the case ends, so later cases defer again.
  qmr::test::ScopedEnv env;
  env.Set("QMR_NO_DEFER", "1");
  RecordTranslucentMapThenModel(proj_.data());
  Draw();
  // Drawn first without depth, then covered by the model.
  EXPECT_THAT(test::FramePixel(320, 224), ElementsAre(0, 0, 255, 255));
}

// With the rule that z < 0 is in front, the quad at z 5 lies behind the camera. The trace prints
// the frame's counts and then resets them, so drawn reads 0 afterwards.
TEST_F(FrameDraw, BoxesBehindTheCameraAreCulledAndCounted) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_TRACE_CULL", "1");
  Renderer_BeginFrame();
  Renderer_BeginView(proj_.data(), kLightModel, 1);
  Quad(1, 5, kBlue);    // behind
  Quad(1, -5, kBlue);   // in front
  Renderer_Draw3D(0, nullptr, 0, kPrimTriangles);  // no vertices: drawn, never culled
  Renderer_EndView();
  Draw();
  EXPECT_EQ(Renderer_CullCounters().culled, 1);
  EXPECT_EQ(Renderer_CullCounters().drawn, 2);
  qmr::test::CaptureOutput out;
  Renderer_TraceCull(7);
  EXPECT_EQ(out.out(), "[cull] frame 7: 2 meshes drawn, 1 culled\n");
  EXPECT_EQ(Renderer_CullCounters().drawn, 0);
}

TEST_F(FrameDraw, NoCullDrawsEverything) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_NO_CULL", "1");
  Renderer_BeginFrame();
  Renderer_BeginView(proj_.data(), kLightModel, 1);
  // The quad at z 5 is behind the camera, yet with culling off it is counted as drawn.
  Quad(1, 5, kBlue);
  Renderer_EndView();
  Draw();
  EXPECT_EQ(Renderer_CullCounters().culled, 0);
  EXPECT_EQ(Renderer_CullCounters().drawn, 1);
}

// With the fog's far distance at 40, a piece whose nearest vertex lies at 42.5 is culled and one
// at 41.9 is drawn. The far vertex sits half a unit further back in both cases, so only the
// nearest vertex decides.
TEST_F(FrameDraw, FogDistanceCullsMapPiecesBeyondFarPlusTwo) {
  for (const float nearest : {42.5f, 41.9f}) {
    Renderer_BeginFrame();
    SetLights();
    Renderer_SetFog(true, 0, 256, 10, 40, 0);
    Renderer_BeginView(proj_.data(), kLightMap, 1);
    const GsVertex3D piece[3] = {{-0.1f, -0.1f, -nearest, 0, 0, kBlue},
                                 {0.1f, -0.1f, -nearest, 0, 0, kBlue},
                                 {0.0f, 0.1f, -nearest - 0.5f, 0, 0, kBlue}};
    Renderer_Draw3D(0, piece, 3, kPrimTriangles);
    Renderer_EndView();
    Draw();
    const bool culled = nearest > 42.0f;
    // Each round expects counts for its single piece alone.
    EXPECT_EQ(Renderer_CullCounters().culled, culled ? 1 : 0) << nearest;
    EXPECT_EQ(Renderer_CullCounters().drawn, culled ? 0 : 1) << nearest;
    Renderer_TraceCull(0);
  }
}

TEST_F(FrameDraw, WidePictureStretchesOnlyFullWidthDraws) {
  // The frame is resized to 853 x 480 with an 853.33-pixel game width, so the 4:3 picture is
  // flanked by margins.
  WideFrame(853, 480, 640.0f * (16.0f / 9.0f) / (4.0f / 3.0f));
  Renderer_BeginFrame();
  Renderer_FillRect(0, 0, 640, 448, 0x80ffffffu);  // a fill over the game's width
  Draw();
  EXPECT_THAT(test::FramePixel(0, 240), ElementsAre(255, 255, 255, 255));
  // A fill over the full 640 game width is stretched across the whole wide frame, so the edge
  // columns 0 and 852 are white as well.
  EXPECT_THAT(test::FramePixel(852, 240), ElementsAre(255, 255, 255, 255));

  const std::uint8_t white[4] = {255, 255, 255, 255};
  const std::uint32_t tex = Renderer_CreateTexture(white, 1, 1);
  Renderer_BeginFrame();
  // A textured sprite of the same size stays inside the 4:3 centre: the edges keep the black clear
  // and only the middle column 426 turns white. With a white texel, the 0x80 vertex colour gives
  // full 255.
  Renderer_DrawSprite(tex, 0, 0, 640, 448, 0, 0, 1, 1, 0x80808080u, 1, 1);
  Draw();
  EXPECT_THAT(test::FramePixel(0, 240), ElementsAre(0, 0, 0, 255));
  EXPECT_THAT(test::FramePixel(852, 240), ElementsAre(0, 0, 0, 255));
  EXPECT_THAT(test::FramePixel(426, 240), ElementsAre(255, 255, 255, 255));
}

TEST_F(FrameDraw, GamePrimitivesIgnoreFog) {
  Renderer_BeginFrame();
  // The fog is set so that every fogged draw would turn fully red.
  Renderer_SetFog(true, 0, 0, 1, 2, 0x000000ffu);  // everything fully fogged red
  const GsVertex2D v[4] = {{0, 0, 0, 0, 0x80ffffffu},
                           {640, 0, 0, 0, 0x80ffffffu},
                           {0, 448, 0, 0, 0x80ffffffu},
                           {640, 448, 0, 0, 0x80ffffffu}};
  const float z[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  Renderer_DrawGsPrims(0, 0, 0, kPrimStrip, v, z, 4);
  Draw();
  // Primitives passed straight from the game through DrawGsPrims keep their white.
  EXPECT_THAT(test::FramePixel(320, 224), ElementsAre(255, 255, 255, 255));
}

TEST_F(FrameDraw, CutoutTexturesDrawTheirSolidTexelsOpaque) {
  // Left texel solid, right texel clear.
  const std::uint8_t px[8] = {255, 255, 255, 255, 255, 255, 255, 0};
  // The second texel has alpha 0, and that is enough for the texture to count as a cutout.
  const std::uint32_t tex = Renderer_CreateTexture(px, 2, 1);
  ASSERT_TRUE(Renderer_IsCutout(tex));
  Renderer_BeginFrame();
  Renderer_BeginView(proj_.data(), kLightModel, 1);
  Quad(1, -2, 0x80808080u, tex);
  Renderer_EndView();
  Draw();
  // Opaque where solid, nothing where clear.
  EXPECT_THAT(test::FramePixel(250, 224), ElementsAre(255, 255, 255, 255));
  // Column 400 lies over the clear texel, so only the black clear shows there. The GL error check
  // confirms that the cutout path raised no error.
  EXPECT_THAT(test::FramePixel(400, 224), ElementsAre(0, 0, 0, 255));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace hal::gs

namespace hal::gs {
namespace {

// While lit, the marker runs the wind dust and the rain over the map view.
TEST_F(FrameDraw, RainAndDustRunAtTheMarkerWhileLit) {
  RenderSettings s;
  s.weather = kWeatherRain;
  s.dust = 1.0f;
  // Rain weather and full dust are set, so both simulations have particles to spawn.
  RenderSettings_Set(s);
  const float zero[3] = {0, 0, 0};
  // Three frames run, each drawing a lit map view and then placing the marker, which is where the
  // simulations advance.
  for (int frame = 0; frame < 3; ++frame) {
    Renderer_BeginFrame();
    SetLights();
    Renderer_SetWeatherState(zero, zero, false, 0, 0, 1);
    Renderer_BeginView(proj_.data(), kLightMap, 1);
    Quad(3, -5, kBlue);
    Renderer_EndView();
    Renderer_MarkDustPass();
    Draw();
  }
  EXPECT_FALSE(Renderer_WeatherSim().particles.empty());
  EXPECT_FALSE(Renderer_DustSim().particles.empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Without the marker they stand still.
  const auto drops = Renderer_WeatherSim().particles.size();
  Renderer_BeginFrame();
  SetLights();
  Renderer_BeginView(proj_.data(), kLightMap, 1);
  Renderer_EndView();
  Draw();
  // A frame with no marker leaves the rain particle count exactly where it was.
  EXPECT_EQ(Renderer_WeatherSim().particles.size(), drops);
}

}  // namespace
}  // namespace hal::gs
