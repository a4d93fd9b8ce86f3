/*
 * Drives the headless renderer's recording calls and checks the draw records they append to the
 * current frame recording: each record's kind, flags and payload floats, and the vertex arrays it
 * indexes through first_vertex and vertex_count. Most cases use the Recording fixture, which
 * starts the renderer headless, notes the built-in white texture name and opens a frame, so every
 * call appends to Rec().records and Last() reads the newest entry. Texture bookkeeping is checked
 * in two ways: through stderr captured while textures are given back and then drawn, and through
 * TextureBackend subclasses installed with Renderer_SetTextureBackend, each uninstalled with
 * nullptr before its case ends. A last case checks the window and frame accessors' default values.
 */
#include "hal/gs/recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hal/gs/lighting_state.h"
#include "support/capture.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;

// Each case begins with StartHeadless and then BeginFrame, so the records start with the
// frame-start entries and then hold whatever the case itself calls.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_StartHeadless();
    white_ = Renderer_State().white_texture;
    Renderer_BeginFrame();
  }
  static FrameRecording& Rec() { return Renderer_State().current; }
  // Newest record; valid only while records is non-empty, which holds in the fixture because
  // BeginFrame records at least the frame clear.
  static const DrawRecord& Last() { return Rec().records.back(); }
  // Makes a 1x1 RGBA texture so draws have a live texture name distinct from white_.
  static std::uint32_t NewTexture() {
    const std::uint8_t px[4] = {1, 2, 3, 255};
    return Renderer_CreateTexture(px, 1, 1);
  }
  std::uint32_t white_ = 0;
};

// Copies count payload floats from index first so ElementsAre can compare a slice; for example,
// first 4 and count 3 give the three fog colour channels.
std::vector<float> Payload(const DrawRecord& r, int first, int count) {
  return std::vector<float>(r.payload + first, r.payload + first + count);
}

TEST_F(Recording, FrameStartsWithClearBlendAlphaFogAndCarriesStateOver) {
  // Colour bytes are read lowest first as red: 0x80FF0000 gives red 0, green 0, blue 0xFF/255 = 1,
  // and alpha comes out 1 whatever the top byte is.
  Renderer_Clear(0x80FF0000u);  // blue 255, high byte ignored
  EXPECT_EQ(Last().kind, kDrawColourClear);
  EXPECT_THAT(Payload(Last(), 0, 4), ElementsAre(0.0f, 0.0f, 1.0f, 1.0f));
  Renderer_SetBlend(2);
  Renderer_SetAlphaRef(64);
  Renderer_SetFog(true, 256, 0, 10, 20, 0x00336699u);
  const auto generation = Rec().generation;

  // Starting a frame bumps generation and replays the last clear colour, blend, alpha reference
  // and fog as the first four records.
  Renderer_BeginFrame();
  ASSERT_EQ(Rec().records.size(), 4u);
  EXPECT_EQ(Rec().generation, generation + 1);
  const auto& r = Rec().records;
  EXPECT_EQ(r[0].kind, kDrawFrameClear);
  EXPECT_THAT(Payload(r[0], 0, 4), ElementsAre(0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(r[1].kind, kDrawBlend);
  EXPECT_EQ(r[1].argument, 2);
  EXPECT_EQ(r[2].kind, kDrawAlphaRef);
  EXPECT_EQ(r[2].argument, 64);
  EXPECT_EQ(r[3].kind, kDrawFog);
  // payload[3] is the fog switch, which is 1 because fog was turned on above.
  EXPECT_FLOAT_EQ(r[3].payload[3], 1.0f);
  // Frame-start records belong to no view and have no partner record, which -1 in both links
  // shows.
  for (const auto& rec : r) {
    EXPECT_EQ(rec.view_record, -1);
    EXPECT_EQ(rec.paired_record, -1);
  }
  // The old frame's vertex arrays are emptied, so first_vertex indices start again from zero.
  EXPECT_TRUE(Rec().vertices.empty());
  EXPECT_TRUE(Rec().sprite_vertices.empty());
}

TEST_F(Recording, FrameStartDropsTheLightingInputsOfThePreviousFrame) {
  float m[16] = {};
  const float sun[3] = {0, 1, 0};
  const RenderLight light = {1, 2, 3, 5, 1, 1, 1, 0};
  // Sets every lighting input (matrices, sun direction, one light, then weather and a particle
  // source) so each one can be seen cleared.
  Renderer_SetLights(m, m, sun, sun, &light, 1, nullptr);
  Renderer_SetWeatherState(sun, sun, false, 0, 1, 2);
  Renderer_State().current.particle_sources.push_back({1, 2, 3, 0});
  Renderer_BeginFrame();
  EXPECT_FALSE(Renderer_FrameLighting().lights_set);
  EXPECT_FALSE(Renderer_FrameLighting().weather_set);
  EXPECT_TRUE(Renderer_FrameLighting().lights.empty());
  EXPECT_TRUE(Rec().particle_sources.empty());
}

TEST_F(Recording, FogCoefficientsMeetTheNearAndFarValues) {
  Renderer_SetFog(true, 64, 256, 10, 50, 0x00FF8000u);
  // Fog payload layout: p[0] and p[1] are A and B of A + B / d, p[2] is the far distance, p[3] the
  // switch and p[4..6] the colour.
  const float* p = Last().payload;
  // A + B / d is b / 256 at near and a / 256 at far.
  EXPECT_NEAR(p[0] + p[1] / 10.0f, 1.0f, 1e-5);
  // With near 10, far 50, a 64 and b 256, A + B / 10 = 1 and A + B / 50 = 0.25 solve to B = 9.375
  // and A = 0.0625.
  EXPECT_NEAR(p[0] + p[1] / 50.0f, 0.25f, 1e-5);
  EXPECT_FLOAT_EQ(p[2], 50.0f);
  EXPECT_FLOAT_EQ(p[3], 1.0f);
  // 0x00FF8000 gives red 0, green 0x80/255 and blue 1, in the same lowest-byte-first order as the
  // clear colour.
  EXPECT_THAT(Payload(Last(), 4, 3), ElementsAre(0.0f, FloatEq(128.0f / 255.0f), 1.0f));

  // far == near: switch and colour change, coefficients and far stay.
  const float a = p[0], b = p[1];
  // When near equals far, the two conditions cannot be solved for A and B, so the earlier A, B and
  // far stay while the switch and colour still change.
  Renderer_SetFog(false, 0, 0, 30, 30, 0x000000FFu);
  EXPECT_FLOAT_EQ(Last().payload[0], a);
  EXPECT_FLOAT_EQ(Last().payload[1], b);
  EXPECT_FLOAT_EQ(Last().payload[2], 50.0f);
  EXPECT_FLOAT_EQ(Last().payload[3], 0.0f);
  EXPECT_THAT(Payload(Last(), 4, 3), ElementsAre(1.0f, 0.0f, 0.0f));
}

TEST_F(Recording, SpriteQuadOrderColourAndClampRectangle) {
  const std::uint32_t tex = NewTexture();
  // The arguments trace as x 10, y 20, width 30, height 40, then u0 0.5, v0 0.5, u1 0.25, v1 0.75,
  // the colour, and two values whose halves (0.005 and 0.01) end up in the payload.
  Renderer_DrawSprite(tex, 10, 20, 30, 40, 0.5f, 0.5f, 0.25f, 0.75f, 0x80404080u, 0.01f, 0.02f);
  const DrawRecord& r = Last();
  EXPECT_EQ(r.kind, kDraw2D);
  EXPECT_EQ(r.primitive, kPrimTriangles);
  EXPECT_EQ(r.texture, static_cast<std::int32_t>(tex));
  ASSERT_EQ(r.vertex_count, 6);
  EXPECT_EQ(r.flags, kFlagClamp);
  // The clamp payload is min u, min v, max u, max v taken from the corners (0.25 comes before 0.5
  // even though u0 is 0.5), followed by half of each of the last two arguments.
  EXPECT_THAT(Payload(r, 0, 6),
              ElementsAre(0.25f, 0.5f, 0.5f, 0.75f, FloatEq(0.005f), FloatEq(0.01f)));
  const SpriteVertex* v = &Rec().sprite_vertices[r.first_vertex];
  // Corners run top-left, top-right, bottom-right, then top-left, bottom-right, bottom-left: two
  // triangles sharing a diagonal, with x spanning 10 to 40 and y spanning 20 to 60.
  const float expect[6][4] = {{10, 20, 0.5f, 0.5f}, {40, 20, 0.25f, 0.5f},
                              {40, 60, 0.25f, 0.75f}, {10, 20, 0.5f, 0.5f},
                              {40, 60, 0.25f, 0.75f}, {10, 60, 0.5f, 0.75f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_THAT((std::vector<float>{v[i].x, v[i].y, v[i].u, v[i].v}),
                ElementsAre(expect[i][0], expect[i][1], expect[i][2], expect[i][3]))
        << i;
  }
  // Textured: colour on the 0x80 scale.
  EXPECT_THAT((std::vector<float>{v[0].r, v[0].g, v[0].b, v[0].a}),
              ElementsAre(1.0f, 0.5f, 0.5f, 1.0f));

  // A fill is untextured: colour / 255, alpha / 128.
  Renderer_FillRect(0, 0, 10, 10, 0x40FF0000u);
  // The textured sprite above divided all four bytes by 0x80, so 0x80404080 gave 1, 0.5, 0.5, 1;
  // the fill 0x40FF0000 gives red 0, green 0, blue 0xFF/255 = 1 and alpha 0x40/128 = 0.5.
  const SpriteVertex& f = Rec().sprite_vertices[Last().first_vertex];
  EXPECT_THAT((std::vector<float>{f.r, f.g, f.b, f.a}), ElementsAre(0.0f, 0.0f, 1.0f, 0.5f));
  // A fill records the fixture's white texture as its texture.
  EXPECT_EQ(Last().texture, static_cast<std::int32_t>(white_));
}

TEST_F(Recording, WholeWidthFlagTable) {
  const std::uint32_t tex = NewTexture();
  // The rows share one frame and run in order, so the flag-next rows depend on those before them;
  // a fill spanning 0.5 to 639.5 still counts as full width, while one spanning 1 to 640 does not.
  struct Case {
    const char* what;
    bool flag_next;
    bool textured;
    float x, w;
    std::uint8_t flags;
  } cases[] = {
      {"full fill", false, false, 0, 640, kFlagFullWidth},
      {"fill from 0.5 to 639.5", false, false, 0.5f, 639, kFlagFullWidth},
      {"fill one pixel short", false, false, 1, 639, 0},
      {"textured full width", false, true, 0, 640, kFlagClamp},
      {"textured after flag-next", true, true, 0, 640, kFlagClamp | kFlagFullWidth},
      {"flag-next on a narrow sprite", true, true, 10, 100, kFlagClamp},
  };
  for (const Case& c : cases) {
    // FlagNextSprite arms a one-shot switch: a textured sprite gets kFlagFullWidth only when armed
    // and spanning the width, and the narrow sprite uses up the switch without being flagged.
    if (c.flag_next) Renderer_FlagNextSprite();
    if (c.textured) {
      Renderer_DrawSprite(tex, c.x, 0, c.w, 448, 0, 0, 1, 1, 0x80808080u, 0, 0);
    } else {
      Renderer_FillRect(c.x, 0, c.w, 448, 0x80000000u);
    }
    EXPECT_EQ(Last().flags, c.flags) << c.what;
  }
  // The narrow draw used up the switch: the next full-width sprite is not flagged.
  Renderer_DrawSprite(tex, 0, 0, 640, 448, 0, 0, 1, 1, 0x80808080u, 0, 0);
  EXPECT_EQ(Last().flags, kFlagClamp);
}

TEST_F(Recording, SpriteDepthGoesToTheNextSpriteOnly) {
  // Sprite depth is one-shot: the next 2D draw takes it along with kFlagSpriteDepth, and the draw
  // after that has neither.
  Renderer_SetSpriteDepth(0x1234);
  Renderer_FillRect(0, 0, 1, 1, 0);
  EXPECT_EQ(Last().flags & kFlagSpriteDepth, kFlagSpriteDepth);
  EXPECT_EQ(Last().sprite_depth, 0x1234u);
  Renderer_FillRect(0, 0, 1, 1, 0);
  EXPECT_EQ(Last().flags & kFlagSpriteDepth, 0);

  Renderer_SetSpriteDepth(7);
  const GsVertex2D tri[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
  // 2D triangles take up the pending depth just as sprites and fills do.
  Renderer_DrawTriangles2D(0, 0, 0, kPrimTriangles, tri, 3);
  EXPECT_EQ(Last().sprite_depth, 7u);
  EXPECT_EQ(Last().flags & kFlagSpriteDepth, kFlagSpriteDepth);
}

TEST_F(Recording, Draw3DConvertsColoursAndKeepsBounds) {
  // Untextured colours divide RGB by 255 and alpha by 128: 0xFF8040FF gives red 1, green 0x40/255,
  // blue 0x80/255 and alpha 255/128, so alpha can exceed 1.
  const GsVertex3D v[2] = {{1, -2, 3, 0.5f, 0.25f, 0xFF8040FFu}, {-4, 5, -6, 0, 0, 0x80808080u}};
  Renderer_Draw3D(0, v, 2, kPrimStrip);
  const DrawRecord& r = Last();
  EXPECT_EQ(r.kind, kDraw3D);
  EXPECT_EQ(r.texture, static_cast<std::int32_t>(white_));
  EXPECT_EQ(r.primitive, kPrimStrip);
  // The bounds payload is minimum x, y, z then maximum x, y, z: from (1, -2, 3) and (-4, 5, -6)
  // that gives (-4, -2, -6) and (1, 5, 3).
  EXPECT_THAT(Payload(r, 0, 6), ElementsAre(-4.0f, -2.0f, -6.0f, 1.0f, 5.0f, 3.0f));
  const GlVertex3D& a = Rec().vertices[r.first_vertex];
  EXPECT_THAT((std::vector<float>{a.x, a.y, a.z, a.u, a.v}), ElementsAre(1, -2, 3, 0.5f, 0.25f));
  EXPECT_THAT((std::vector<float>{a.r, a.g, a.b, a.a}),
              ElementsAre(1.0f, FloatEq(64.0f / 255), FloatEq(128.0f / 255), 255.0f / 128));

  const std::uint32_t tex = NewTexture();
  // With a real texture all four channels use the 0x80 scale, so 0x80808080 becomes 1, 1, 1, 1.
  Renderer_Draw3D(tex, v + 1, 1, kPrimTriangles);
  const GlVertex3D& b = Rec().vertices[Last().first_vertex];
  EXPECT_THAT((std::vector<float>{b.r, b.g, b.b, b.a}), ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));

  // An empty draw is still recorded, with an inverted box of 1e30 minimums and -1e30 maximums that
  // any real point would replace.
  Renderer_Draw3D(tex, nullptr, 0, kPrimTriangles);
  EXPECT_EQ(Last().vertex_count, 0);
  EXPECT_THAT(Payload(Last(), 0, 6), ElementsAre(1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f));
}

TEST_F(Recording, ViewsTagTheirDrawsAndEndViewWithoutBeginIsHarmless) {
  // EndView with no open view still records its kDrawEndView entry and leaves view_record at -1.
  Renderer_EndView();
  EXPECT_EQ(Last().kind, kDrawEndView);
  EXPECT_EQ(Renderer_State().view_record, -1);

  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
  // BeginView stores the 16 matrix floats in the payload, the view kind in argument and the key in
  // view_key; its own record index becomes the view_record of every draw until EndView.
  Renderer_BeginView(m, kLightMap, 77);
  const auto view_index = static_cast<std::int32_t>(Rec().records.size() - 1);
  EXPECT_EQ(Last().argument, kLightMap);
  EXPECT_EQ(Last().view_key, 77);
  EXPECT_FLOAT_EQ(Last().payload[15], 15.0f);
  const GsVertex3D v = {0, 0, 0, 0, 0, 0};
  Renderer_Draw3D(0, &v, 1, kPrimTriangles);
  EXPECT_EQ(Last().view_record, view_index);
  EXPECT_EQ(Last().view_key, 77);
  Renderer_EndView();
  // After EndView, draws carry neither link: view_record is -1 and view_key is 0.
  Renderer_Draw3D(0, &v, 1, kPrimTriangles);
  EXPECT_EQ(Last().view_record, -1);
  EXPECT_EQ(Last().view_key, 0);
}

TEST_F(Recording, GsPrimsScaleTexelsAndFlagFrameCopyDraws) {
  const std::uint32_t tex = NewTexture();
  // Texel coordinates are in pixels of the given texture size (u = 64 / 128 = 0.5, v = 32 / 64 =
  // 0.5), and z comes from the separate array, 0.25 for the first vertex.
  const GsVertex2D v[3] = {{0, 0, 64, 32, 0x80808080u}, {640, 0, 0, 0, 0}, {0, 448, 0, 0, 0}};
  const float z[3] = {0.25f, 0.5f, 0.75f};
  Renderer_DrawGsPrims(tex, 128, 64, kPrimTriangles, v, z, 3);
  const GlVertex3D& a = Rec().vertices[Last().first_vertex];
  EXPECT_THAT((std::vector<float>{a.x, a.y, a.z, a.u, a.v, a.r}),
              ElementsAre(0, 0, 0.25f, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(Last().kind, kDrawGsPrim);
  EXPECT_EQ(Last().flags, 0);  // textured, not flagged

  // Untextured prims fall back to the white texture with u zeroed, and they are flagged full width
  // because the vertices reach x 0 and 640; the textured call above was not flagged.
  Renderer_DrawGsPrims(0, 0, 0, kPrimTriangles, v, z, 3);
  EXPECT_EQ(Last().flags, kFlagFullWidth);
  EXPECT_EQ(Last().texture, static_cast<std::int32_t>(white_));
  EXPECT_FLOAT_EQ(Rec().vertices[Last().first_vertex].u, 0.0f);

  // CopyFrame records kDrawFrameCopy and returns one name, which later calls return again; draws
  // with that name carry kFlagFrameCopy, and sprites with it get no kFlagClamp.
  const std::uint32_t copy = Renderer_CopyFrame();
  EXPECT_EQ(Last().kind, kDrawFrameCopy);
  Renderer_DrawGsPrims(copy, 640, 448, kPrimTriangles, v, z, 3);
  EXPECT_EQ(Last().flags, kFlagFrameCopy | kFlagFullWidth);
  Renderer_DrawSprite(copy, 0, 0, 640, 448, 0, 0, 1, 1, 0x80808080u, 0, 0);
  EXPECT_EQ(Last().flags, kFlagFrameCopy | kFlagFullWidth);  // no clamp rectangle
  EXPECT_EQ(Renderer_CopyFrame(), copy);                      // made once
}

TEST_F(Recording, Triangles2DNeedVerticesToCoverTheWidth) {
  // With no vertices there is no span to test, so the flags stay 0.
  Renderer_DrawTriangles2D(0, 0, 0, kPrimStrip, nullptr, 0);
  EXPECT_EQ(Last().flags, 0);
  EXPECT_EQ(Last().vertex_count, 0);
  // Vertices at x 0 and 640 cover the width; with texture 0, u and v are zeroed, and 0xFF0000FF
  // gives red 1 and alpha 255/128.
  const GsVertex2D v[2] = {{0, 0, 8, 8, 0xFF0000FFu}, {640, 10, 16, 16, 0}};
  Renderer_DrawTriangles2D(0, 0, 0, kPrimStrip, v, 2);
  EXPECT_EQ(Last().flags, kFlagFullWidth);
  const SpriteVertex& s = Rec().sprite_vertices[Last().first_vertex];
  EXPECT_THAT((std::vector<float>{s.u, s.v, s.r, s.a}), ElementsAre(0, 0, 1.0f, 255.0f / 128));
}

TEST_F(Recording, TextureTargetClearsToTransparentAndRestoresFog) {
  Renderer_SetFog(true, 0, 256, 1, 2, 0);
  // BeginTextureTarget switches fog off in the live state (fog[3] becomes 0), and EndTextureTarget
  // returns a nonzero name and switches it back on.
  Renderer_BeginTextureTarget(256);
  EXPECT_EQ(Last().kind, kDrawBeginTarget);
  EXPECT_EQ(Last().argument, 256);
  EXPECT_FLOAT_EQ(Renderer_State().fog[3], 0.0f);
  const std::uint32_t target = Renderer_EndTextureTarget();
  EXPECT_EQ(Last().kind, kDrawEndTarget);
  EXPECT_NE(target, 0u);
  EXPECT_FLOAT_EQ(Renderer_State().fog[3], 1.0f);
  Renderer_BeginFrame();
  // The next frame's clear record is zero in all four channels, alpha included.
  EXPECT_THAT(Payload(Rec().records[0], 0, 4), ElementsAre(0.0f, 0.0f, 0.0f, 0.0f));
  // Drawing with the target texture is never reported.
  qmr::test::CaptureOutput out;
  // The target name counts as live, so neither a fill nor a sprite drawn with it writes anything
  // to stderr.
  Renderer_FillRect(0, 0, 1, 1, 0);
  Renderer_DrawSprite(target, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(out.err(), "");
}

TEST_F(Recording, GivenBackTexturesAreReportedOncePerName) {
  const std::uint32_t tex = NewTexture();
  // frame_number is set directly so the messages name frame 12.
  Renderer_State().frame_number = 12;
  qmr::test::CaptureOutput out;
  // Releasing name 0 prints nothing, and neither does the first release of tex; the repeated
  // releases print one line in total.
  Renderer_ReleaseTexture(0);
  Renderer_ReleaseTexture(tex);
  Renderer_ReleaseTexture(tex);
  Renderer_ReleaseTexture(tex);
  // Two sprite draws and a 3D draw with the given-back tex print a single draw line, and the draws
  // are still recorded.
  Renderer_DrawSprite(tex, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0);
  Renderer_DrawSprite(tex, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0);
  const GsVertex3D v = {0, 0, 0, 0, 0, 0};
  Renderer_Draw3D(tex, &v, 1, kPrimTriangles);
  const std::string err = out.err();
  const std::string name = std::to_string(tex);
  EXPECT_EQ(err, "[GS] asked to give back again texture " + name +
                     ", which was given back (frame 12)\n"
                     "[GS] a draw with texture " + name + ", which was given back (frame 12)\n");
  // The draws were still recorded.
  EXPECT_EQ(Last().kind, kDraw3D);
  EXPECT_EQ(Last().texture, static_cast<std::int32_t>(tex));

  const std::uint32_t other = NewTexture();
  Renderer_ReleaseTexture(other);
  // A GsPrims draw with a given-back name is worded as a world draw.
  Renderer_DrawGsPrims(other, 1, 1, kPrimTriangles, nullptr, nullptr, 0);
  EXPECT_THAT(out.err(), HasSubstr("[GS] a world draw with texture " + std::to_string(other)));
}

// Hands out names counting up from 500 and logs, in call order, each name passed to Delete.
class FakeBackend final : public TextureBackend {
 public:
  std::uint32_t CreateRgba(const std::uint8_t*, std::int32_t, std::int32_t) override {
    return next_++;
  }
  std::uint32_t CreateCompressed(std::int32_t, const MipLevel*, std::int32_t) override {
    return next_++;
  }
  std::uint32_t CreateTarget(std::int32_t, std::int32_t) override { return next_++; }
  std::uint32_t CreateFrameCopy() override { return next_++; }
  std::uint32_t CreateTextureTarget() override { return next_++; }
  void Delete(std::uint32_t name) override { deleted.push_back(name); }
  std::vector<std::uint32_t> deleted;

 private:
  std::uint32_t next_ = 500;
};

// Releasing only marks a name dead; the backend sees the deletions at DeleteReleasedTextures, in
// release order, and a second call finds nothing left to delete.
TEST(RecordingTextures, ReleasedTexturesAreDeletedAtFrameEndOnly) {
  FakeBackend backend;
  Renderer_SetTextureBackend(&backend);
  const std::uint32_t a = Renderer_CreateTargetTexture(4, 4);
  const std::uint32_t b = Renderer_CreateMipTexture(0, nullptr, 0);
  EXPECT_TRUE(Renderer_IsLiveTexture(a));
  Renderer_ReleaseTexture(a);
  Renderer_ReleaseTexture(b);
  EXPECT_FALSE(Renderer_IsLiveTexture(a));
  EXPECT_TRUE(backend.deleted.empty());
  Renderer_DeleteReleasedTextures();
  EXPECT_THAT(backend.deleted, ElementsAre(a, b));
  Renderer_DeleteReleasedTextures();
  EXPECT_EQ(backend.deleted.size(), 2u);
  // Uninstalls the backend before the local object goes out of scope.
  Renderer_SetTextureBackend(nullptr);
}

// OpenGL hands the lowest free name out again once a texture is deleted, so a
// name that was reported must stay quiet when it comes back and is misused
// again: otherwise a draw with a given-back texture repeated every frame
// prints a line every frame.
class ReusingBackend final : public TextureBackend {
 public:
  // Every create call returns a fixed name, so each pass gets 700 back after the previous pass
  // deleted it.
  std::uint32_t CreateRgba(const std::uint8_t*, std::int32_t, std::int32_t) override {
    return 700;
  }
  std::uint32_t CreateCompressed(std::int32_t, const MipLevel*, std::int32_t) override {
    return 700;
  }
  std::uint32_t CreateTarget(std::int32_t, std::int32_t) override { return 700; }
  std::uint32_t CreateFrameCopy() override { return 701; }
  std::uint32_t CreateTextureTarget() override { return 702; }
  void Delete(std::uint32_t) override {}
};

TEST(RecordingTextures, AReusedNameIsStillReportedOnlyOnce) {
  ReusingBackend backend;
  Renderer_SetTextureBackend(&backend);
  qmr::test::CaptureOutput out;
  // Each pass creates 700, releases it twice and draws it; only the first pass prints, with frame
  // 0, because the report survives deletion and re-creation of the name.
  for (int frame = 0; frame < 3; ++frame) {
    Renderer_BeginFrame();
    const std::uint8_t px[4] = {1, 2, 3, 255};
    const std::uint32_t tex = Renderer_CreateTexture(px, 1, 1);
    ASSERT_EQ(tex, 700u);
    EXPECT_TRUE(Renderer_IsLiveTexture(tex));
    Renderer_ReleaseTexture(tex);
    Renderer_ReleaseTexture(tex);
    Renderer_DrawSprite(tex, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0);
    Renderer_DeleteReleasedTextures();
  }
  EXPECT_EQ(out.err(),
            "[GS] asked to give back again texture 700, which was given back (frame 0)\n"
            "[GS] a draw with texture 700, which was given back (frame 0)\n");
  Renderer_SetTextureBackend(nullptr);
}

TEST(RecordingTextures, CutoutClassification) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> alpha;
    bool cutout;
  } cases[] = {
      {"all opaque", {255, 255, 255, 255}, false},
      {"all clear", {0, 0, 0, 0}, false},
      {"clear and opaque", {0, 255, 255, 0}, true},
      {"a 128 among them", {0, 255, 128, 255}, false},
      {"128 after both", {255, 0, 0, 128}, false},
      {"one pixel", {255}, false},
  };
  Renderer_StartHeadless();
  // A texture is a cutout only when its alphas include both 0 and 255 and nothing else; any other
  // value, or a single pixel, rules it out.
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px;
    for (std::uint8_t a : c.alpha) px.insert(px.end(), {9, 9, 9, a});
    const auto w = static_cast<std::int32_t>(c.alpha.size());
    const std::uint32_t name = Renderer_CreateTexture(px.data(), w, 1);
    EXPECT_EQ(Renderer_IsCutout(name), c.cutout) << c.what;
  }
  // Null pixels give no image to inspect, so IsCutout starts false; SetCutout forces it on, and
  // releasing the name clears it.
  const std::uint32_t empty = Renderer_CreateTexture(nullptr, 4, 4);
  EXPECT_FALSE(Renderer_IsCutout(empty));
  Renderer_SetCutout(empty, true);
  EXPECT_TRUE(Renderer_IsCutout(empty));
  Renderer_ReleaseTexture(empty);
  EXPECT_FALSE(Renderer_IsCutout(empty));
  // IsCutoutImage returns false for null pixels and for a negative width.
  EXPECT_FALSE(Renderer_IsCutoutImage(nullptr, 4, 4));
  EXPECT_FALSE(Renderer_IsCutoutImage(cases[2].alpha.data(), -1, 4));
}

// Recording a frame the size of the last one reuses every buffer.
TEST_F(Recording, SecondFrameOfTheSameSizeAllocatesNothing) {
  // Fifty rounds of a 300-vertex Draw3D and a fill add 15000 vertices and 300 sprite vertices;
  // unchanged data pointers show the buffers kept their capacity across BeginFrame.
  std::vector<GsVertex3D> mesh(300, GsVertex3D{1, 2, 3, 0, 0, 0x80808080u});
  auto record = [&] {
    Renderer_BeginFrame();
    for (int i = 0; i < 50; ++i) {
      Renderer_Draw3D(0, mesh.data(), static_cast<std::int32_t>(mesh.size()), kPrimTriangles);
      Renderer_FillRect(0, 0, 8, 8, 0);
    }
  };
  record();
  const void* records = Rec().records.data();
  const void* vertices = Rec().vertices.data();
  const void* sprites = Rec().sprite_vertices.data();
  record();
  EXPECT_EQ(Rec().records.data(), records);
  EXPECT_EQ(Rec().vertices.data(), vertices);
  EXPECT_EQ(Rec().sprite_vertices.data(), sprites);
}

TEST(RecordingAccessors, DefaultsBeforeAnyFrame) {
  std::int32_t rect[4];
  // The rect is left, top, right, bottom, here the whole 640 x 448 game area.
  Renderer_GetOutputRect(rect);
  EXPECT_THAT(rect, ElementsAre(0, 0, 640, 448));
  EXPECT_EQ(Renderer_FrameNumber(), 0);
  EXPECT_EQ(Renderer_GameWidth(), 640);
  EXPECT_EQ(Renderer_GameHeight(), 448);
  EXPECT_FLOAT_EQ(Renderer_GetPixelScale(), 1.0f);
  EXPECT_FLOAT_EQ(Renderer_SideMargin(), 0.0f);
  EXPECT_EQ(Renderer_GetWindow(), nullptr);
}

}  // namespace
}  // namespace hal::gs
