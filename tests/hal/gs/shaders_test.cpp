// The renderer's programs under a real OpenGL 3.3 context (Mesa's software
// renderer under Xvfb in the test command). Without a context these tests
// fail: Renderer_Init prints why and exits with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <SDL2/SDL.h>

#include "gl_test_context.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/shaders.h"
#include "support/capture.h"

namespace hal::gs {
namespace {

constexpr int kSize = 16;

// Not among the renderer's entry points: only the tests read uniforms back.
GLint UniformInt(GLuint program, GLint location) {
  auto get = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
  GLint value = -1;
  get(program, location, &value);
  return value;
}

class GlPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    test::StartGl();
    Renderer_EnsureTarget(&fbo_, &tex_, kSize, kSize);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Pixel (x, y) of the bound framebuffer, counted from the bottom.
  static std::vector<int> Pixel(int x, int y) {
    std::uint8_t p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  static void ExpectPixel(int x, int y, std::vector<float> want) {
    const std::vector<int> got = Pixel(x, y);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], std::lround(want[static_cast<std::size_t>(i)] * 255.0f), 2)
          << "channel " << i << " at " << x << "," << y;
    }
  }

  // A float texture of one value (distance buffers).
  static GLuint FloatTexture(float value) {
    std::vector<float> px(kSize * kSize, value);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kSize, kSize, 0, GL_RED, GL_FLOAT, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
  }

  static GLuint ColourTexture(int w, const std::vector<std::uint8_t>& rgba) {
    return Renderer_CreateTexture(rgba.data(), w, static_cast<int>(rgba.size()) / 4 / w);
  }

  static void Bind(int unit, GLuint texture) {
    gl::ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    gl::ActiveTexture(GL_TEXTURE0);
  }

  static void FullScreen(GLuint program) {
    gl::UseProgram(program);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  // A quad over the whole target in the 2D program (game pixels 640 x 448).
  static void SpriteQuad(float u0, float u1, float alpha) {
    const SpriteVertex v[6] = {{0, 0, u0, 0, 1, 1, 1, alpha},     {640, 0, u1, 0, 1, 1, 1, alpha},
                               {640, 448, u1, 1, 1, 1, 1, alpha}, {0, 0, u0, 0, 1, 1, 1, alpha},
                               {640, 448, u1, 1, 1, 1, 1, alpha}, {0, 448, u0, 1, 1, 1, 1, alpha}};
    gl::BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }

  // One small target for the whole program, made by the first case.
  static inline GLuint fbo_ = 0, tex_ = 0;
};

TEST_F(GlPrograms, AllEightCompileAndLinkWithEmptyLogs) {
  const ShaderSources* all[] = {&Shader_Sprite(),    &Shader_World(), &Shader_Shadow(),
                                &Shader_Occlusion(), &Shader_Bright(), &Shader_Blur(),
                                &Shader_Composite(), &Shader_Rays()};
  for (const ShaderSources* s : all) {
    for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, s->vertex},
                             std::pair{GL_FRAGMENT_SHADER, s->fragment}}) {
      qmr::test::CaptureOutput out;
      const GLuint sh = Renderer_CompileShader(type, src);
      GLint ok = 0, len = 0;
      gl::GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
      gl::GetShaderiv(sh, GL_INFO_LOG_LENGTH, &len);
      EXPECT_TRUE(ok) << s->name;
      EXPECT_LE(len, 1) << s->name;
      EXPECT_EQ(out.err(), "") << s->name;
    }
    qmr::test::CaptureOutput out;
    const GLuint p = Renderer_LinkProgram(s->vertex, s->fragment);
    GLint ok = 0, len = 0;
    gl::GetProgramiv(p, GL_LINK_STATUS, &ok);
    gl::GetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    EXPECT_TRUE(ok) << s->name;
    EXPECT_LE(len, 1) << s->name;
    EXPECT_EQ(out.err(), "") << s->name;
  }
  // The post programs build once, with their samplers fixed.
  const PostPrograms& post = Renderer_PostPrograms();
  EXPECT_EQ(UniformInt(post.composite, gl::GetUniformLocation(post.composite, "uRays")), 4);
  EXPECT_EQ(&Renderer_PostPrograms(), &post);
}

TEST(GlLoader, LooksUpTheEntryPointsInOrder) {
  int count = 0;
  const char* const* names = GlLoader_Names(&count);
  ASSERT_EQ(count, 44);
  EXPECT_STREQ(names[0], "glBindFramebuffer");
  EXPECT_STREQ(names[37], "glActiveTexture");
  EXPECT_STREQ(names[43], "glFramebufferTextureLayer");
}

TEST_F(GlPrograms, EveryUniformOfTheTwoFrameProgramsIsLive) {
  const SpriteProgram& s = Renderer_Gl().sprite;
  for (GLint loc : {s.uScreen, s.uXoff, s.uTex, s.uAlphaRef, s.uDepth, s.uUvRect})
    EXPECT_GE(loc, 0);
  const WorldProgram& w = Renderer_Gl().world;
  const GLint world[] = {w.uMvp,      w.uXScale,   w.uTex,      w.uAlphaRef, w.uFog,
                         w.uFogColor, w.uKind,     w.uCutout,   w.uShadowMat, w.uShadow,
                         w.uShadowParams, w.uLights, w.uSunDir, w.uBump,      w.uUnbake,
                         w.uAmbient,  w.uSunCol,   w.uEye,      w.uLightPos, w.uLightCol,
                         w.uLShadow,  w.uRain,     w.uRainMat,  w.uRainMask, w.uLShadowMat,
                         w.uLShadowN};
  for (std::size_t i = 0; i < std::size(world); ++i) EXPECT_GE(world[i], 0) << "uniform " << i;
  EXPECT_EQ(UniformInt(w.program, w.uRainMask), 3);
  EXPECT_EQ(UniformInt(w.program, w.uLShadow), 2);
  EXPECT_EQ(UniformInt(w.program, w.uShadow), 1);
}

TEST_F(GlPrograms, BlendModesAndAnUnknownModeLeavesTheStateAlone) {
  struct Case {
    int mode;
    GLint equation, src, dst;
  } cases[] = {{1, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE},
               {2, GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE},
               {0, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}};
  for (const Case& c : cases) {
    Renderer_SetBlendMode(2);  // something else first
    Renderer_SetBlendMode(c.mode);
    Renderer_SetBlendMode(3);
    GLint eq = 0, src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(eq, c.equation) << c.mode;
    EXPECT_EQ(src, c.src) << c.mode;
    EXPECT_EQ(dst, c.dst) << c.mode;
  }
}

TEST_F(GlPrograms, FogAtTheFarDistanceIsDrawnAndBeyondItDiscarded) {
  // Clip w = z: a quad at z = d lies d in front of the viewer over the whole target.
  float m[16] = {};
  m[0] = 1.0f;
  m[5] = 1.0f;
  m[11] = 1.0f;
  GlRenderer& g = Renderer_Gl();
  const float far_distance = 8.0f;
  // A + B / far = 0.25 + 2 / 8 = 0.5: half way to the fog colour.
  g.fog[0] = 0.25f;
  g.fog[1] = 2.0f;
  g.fog[2] = far_distance;
  g.fog[3] = 1.0f;
  g.fog_colour[0] = 0.0f;
  g.fog_colour[1] = 0.0f;
  g.fog_colour[2] = 1.0f;
  Renderer_UseWorldProgram(m, 1.0f, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  Bind(0, Renderer_State().white_texture);
  auto quad = [](float d) {
    const GlVertex3D v[6] = {{-d, -d, d, 0, 0, 1, 1, 1, 1}, {d, -d, d, 0, 0, 1, 1, 1, 1},
                             {d, d, d, 0, 0, 1, 1, 1, 1},   {-d, -d, d, 0, 0, 1, 1, 1, 1},
                             {d, d, d, 0, 0, 1, 1, 1, 1},   {-d, d, d, 0, 0, 1, 1, 1, 1}};
    gl::BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  };
  quad(far_distance);
  ExpectPixel(5, 5, {0.5f, 0.5f, 1.0f, 1.0f});
  glClear(GL_COLOR_BUFFER_BIT);
  quad(far_distance * 1.01f);
  ExpectPixel(5, 5, {0, 0, 0, 0});
  // With the fog off the same quad is drawn unfogged.
  g.fog[3] = 0.0f;
  Renderer_UseWorldProgram(m, 1.0f, 0);
  glDisable(GL_DEPTH_TEST);
  quad(far_distance * 1.01f);
  ExpectPixel(5, 5, {1, 1, 1, 1});
}

TEST_F(GlPrograms, SunShadowDarkensTheMapByTheShadowStrength) {
  // World positions within +-0.1 fill the target; the shadow map sees them
  // through the identity, at depth 0.5 in the middle of the map.
  float m[16] = {};
  m[0] = 10.0f;
  m[5] = 10.0f;
  m[10] = 1.0f;
  m[15] = 1.0f;
  GlRenderer& g = Renderer_Gl();
  g.lighting_shows = true;
  g.fog[3] = 0.0f;
  Renderer_UseWorldProgram(m, 1.0f, kLightMap);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const WorldProgram& w = g.world;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl::UniformMatrix4fv(w.uShadowMat, 1, GL_FALSE, identity);
  gl::Uniform3f(w.uEye, 0.0f, 0.0f, 5.0f);
  Bind(0, Renderer_State().white_texture);
  auto draw = [] {
    const GlVertex3D v[6] = {{-0.1f, -0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
                             {0.1f, -0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
                             {0.1f, 0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
                             {-0.1f, -0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
                             {0.1f, 0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
                             {-0.1f, 0.1f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1}};
    gl::BufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  };
  // Shadows on, strength 0.5, one texel 1/4. The placeholder on unit 1 (far
  // depth everywhere) leaves everything lit.
  gl::Uniform4f(w.uShadowParams, 0.5f, 1.0f, 0.25f, 1.0f);
  draw();
  ExpectPixel(8, 8, {0.5f, 0.5f, 0.5f, 1.0f});

  // A shadow map whose every texel is nearer (depth 0): fully shadowed, so
  // the grey loses half: 0.5 x (1 - 0.5).
  std::vector<float> zero(16, 0.0f);
  GLuint map = 0;
  gl::ActiveTexture(GL_TEXTURE1);
  glGenTextures(1, &map);
  glBindTexture(GL_TEXTURE_2D, map);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               zero.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl::ActiveTexture(GL_TEXTURE0);
  draw();
  ExpectPixel(8, 8, {0.25f, 0.25f, 0.25f, 1.0f});

  // Without modern lighting the kind is 0: the game's own look, no shadow.
  g.lighting_shows = false;
  Renderer_UseWorldProgram(m, 1.0f, kLightMap);
  glDisable(GL_DEPTH_TEST);
  draw();
  ExpectPixel(8, 8, {0.5f, 0.5f, 0.5f, 1.0f});

  // Back to 2D: depth test and polygon offset off, the world alpha reference 0.5.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glEnable(GL_DEPTH_TEST);
  Renderer_UseSpriteProgram();
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  EXPECT_EQ(static_cast<GLuint>(program), g.sprite.program);
}

TEST_F(GlPrograms, SpriteAlphaReferenceDiscardsAndTheUvClampHolds) {
  Renderer_UseSpriteProgram();
  glDisable(GL_BLEND);
  const SpriteProgram& s = Renderer_Gl().sprite;
  // Left texel red, right texel green.
  const GLuint tex = ColourTexture(2, {255, 0, 0, 255, 0, 255, 0, 255});
  Bind(0, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  gl::Uniform1f(s.uAlphaRef, 0.5f);
  SpriteQuad(0, 1, 0.4f);
  ExpectPixel(3, 3, {0, 0, 0, 0});  // alpha 0.4 below the reference: discarded

  gl::Uniform1f(s.uAlphaRef, 0.0f);
  SpriteQuad(0, 1, 1.0f);
  ExpectPixel(kSize - 2, 3, {0, 1, 0, 1});  // unclamped: green on the right
  gl::Uniform4f(s.uUvRect, 0.0f, 0.0f, 0.25f, 1.0f);
  SpriteQuad(0, 1, 1.0f);
  ExpectPixel(kSize - 2, 3, {1, 0, 0, 1});  // clamped into the red texel
  gl::Uniform4f(s.uUvRect, -1e9f, -1e9f, 1e9f, 1e9f);
}

TEST_F(GlPrograms, BlurOfAConstantImageStaysConstant) {
  const GLuint src = ColourTexture(
      4, std::vector<std::uint8_t>(4 * 4 * 4, 128));  // 4 x 4 of (0.5, 0.5, 0.5, 0.5)
  Bind(0, src);
  const GLuint blur = Renderer_PostPrograms().blur;
  gl::UseProgram(blur);
  gl::Uniform2f(gl::GetUniformLocation(blur, "uStep"), 0.25f, 0.0f);
  FullScreen(blur);
  for (int x : {0, 7, 15}) ExpectPixel(x, 8, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f});
}

class Composite : public GlPrograms {
 protected:
  void Run(float distance, float ao_view, float grade_on, const float grade[4]) {
    const GLuint frame = ColourTexture(1, {255, 0, 0, 255});
    const GLuint dist = FloatTexture(distance);
    const GLuint black = ColourTexture(1, {0, 0, 0, 255});
    Bind(0, frame);
    Bind(1, black);
    Bind(2, black);
    Bind(3, dist);
    Bind(4, black);
    const GLuint p = Renderer_PostPrograms().composite;
    gl::UseProgram(p);
    auto loc = [&](const char* n) { return gl::GetUniformLocation(p, n); };
    gl::Uniform2f(loc("uAoTexel"), 1.0f / kSize, 1.0f / kSize);
    gl::Uniform4f(loc("uOn"), 0.0f, 0.0f, grade_on, 4.0f / 3.0f);
    gl::Uniform4f(loc("uGrade"), grade[0], grade[1], grade[2], grade[3]);
    gl::Uniform1f(loc("uBright"), 1.0f);
    gl::Uniform1f(loc("uAoView"), ao_view);
    gl::Uniform4f(loc("uDof"), 0.0f, 0.0f, kSize, 0.0f);
    gl::Uniform3f(loc("uRaysOn"), 0.0f, 0.0f, 0.0f);
    FullScreen(p);
  }
};

TEST_F(Composite, GradeWithNoContrastAndNoSaturationGivesLumaGrey) {
  const float grade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Run(5.0f, 0.0f, 1.0f, grade);
  ExpectPixel(8, 8, {0.2126f, 0.2126f, 0.2126f, 1.0f});
  // Grading off: the frame as it is.
  Run(5.0f, 0.0f, 0.0f, grade);
  ExpectPixel(8, 8, {1, 0, 0, 1});
}

TEST_F(Composite, DistanceViewShowsBandsAndMarksEmptyPixelsMagenta) {
  const float grade[4] = {0.25f, 1.1f, 0.0f, 0.25f};
  Run(1e9f, 2.0f, 1.0f, grade);
  ExpectPixel(8, 8, {1, 0, 1, 1});
  Run(15.0f, 2.0f, 1.0f, grade);
  ExpectPixel(8, 8, {0.5f, 0.5f, 0.5f, 1.0f});
}

TEST_F(GlPrograms, FarOcclusionIsExactlyOne) {
  // At distance 1000 the sample disc is under 1.5 pixels: no darkening at all.
  const GLuint dist = FloatTexture(1000.0f);
  Bind(0, dist);
  const GLuint p = Renderer_PostPrograms().occlusion;
  gl::UseProgram(p);
  auto loc = [&](const char* n) { return gl::GetUniformLocation(p, n); };
  gl::Uniform4f(loc("uProj"), 1.0f, 1.0f, 0.0f, 0.0f);
  gl::Uniform1f(loc("uXScale"), 1.0f);
  gl::Uniform4f(loc("uAo"), 0.35f, 1.0f, kSize, 0.0f);
  gl::Uniform2f(loc("uTexel"), 1.0f / kSize, 1.0f / kSize);
  FullScreen(p);
  ExpectPixel(8, 8, {1, 1, 1, 1});
}

TEST_F(GlPrograms, CompressedTexturesNeedS3tc) {
  // Mesa's software renderer may or may not offer S3TC; either way the
  // answer is stable and a texture is made only when it is there.
  const std::uint8_t block[8] = {0xff, 0xff, 0, 0, 0, 0, 0, 0};
  const MipLevel level = {4, 4, block, sizeof block};
  qmr::test::CaptureOutput out;
  const std::uint32_t name = Renderer_CreateMipTexture(0, &level, 1);
  if (Renderer_HasS3tc()) {
    EXPECT_NE(name, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  } else {
    EXPECT_EQ(name, 0u);
    EXPECT_THAT(out.err(), ::testing::HasSubstr("[GS] no S3TC"));
    Renderer_CreateMipTexture(0, &level, 1);
    EXPECT_EQ(out.err().find("[GS] no S3TC"), out.err().rfind("[GS] no S3TC"));  // said once
  }
}

}  // namespace
}  // namespace hal::gs
