#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "hal/gs/recording.h"
#include "hal/gs/texture_pack.h"
#include "native/light.h"
#include "native/matrix.h"
#include "native/model_draw.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/model_builders.h"
#include "support/world_frame.h"

namespace {

using qmr::test::BeginWorldFrame;
using qmr::test::WorldFrameDraws;
using qmr::test::WorldFrameLines;
using Lines = std::vector<std::string>;

NativeVertex V(float x, float y, float z, std::int16_t bone_a = 0, std::int16_t bone_b = -1) {
  NativeVertex v{};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.position[3] = 1.0f;
  v.bone_a = bone_a;
  v.bone_b = bone_b;
  v.colour = 0x80404040u;
  return v;
}

NativeStrip Strip(int n, float x = 0, std::uint8_t list = 0, std::uint16_t layer = 0, std::uint8_t second = 0) {
  NativeStrip s;
  for (int i = 0; i < n; ++i) s.vertices.push_back(V(x + static_cast<float>(i), 0, 0));
  s.list = list;
  s.layer = layer;
  s.second_group = second;
  return s;
}

// One bone at the identity.
NativeModel Model() {
  NativeModel m;
  NativeBone b{};
  Mat4_Identity(b.first);
  Mat4_Identity(b.second);
  b.parent = -1;
  m.bones.push_back(b);
  return m;
}

std::uint32_t generation = 0;
bool No() { return false; }
bool NotReplacement(std::uint32_t) { return false; }
std::uint32_t Miss(std::uint64_t, std::uint64_t, std::uint32_t) { return 0; }
std::uint32_t Generation() { return generation; }
constexpr TexPackCalls kGenerationPack{&No, &No, &NotReplacement, &Miss, &Generation};

class ModelDrawTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    env_.Unset("QMR_VIEW_STRIPS").Unset("QMR_NO_OVERLAY").OnChange(&ModelDraw_ResetSwitches);
    BeginWorldFrame();
  }
  qmr::test::ScopedEnv env_;
};

TEST_F(ModelDrawTest, StripsBecomeTriangleListsGroupedByTextureLayerAndPass) {
  NativeModel m = Model();
  m.strips.push_back(Strip(5));                    // 3 x (5 - 2) = 9
  m.strips.push_back(Strip(2));                    // too short: nothing
  m.strips.push_back(Strip(6, 0, 1));              // a list as it comes
  m.strips.push_back(Strip(3, 0, 0, 2));           // layer 2: its own group
  m.strips.push_back(Strip(3, 0, 0, 0, 1));        // second group: pass 1
  m.strips.push_back(Strip(3, 100, 0, 0, 0));      // another cell (the cache keys cells)
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(WorldFrameLines(), (Lines{"offset 0", "translucent 0", "draw 0 15", "offset -2", "translucent 0",
                                      "draw 0 3", "offset 0", "translucent 0", "draw 0 3", "offset -10",
                                      "translucent 1", "draw 0 3", "offset 0", "translucent 0"}));
  EXPECT_TRUE(m.cache_valid);

  // With bones given the shared groups are used: only neighbours merge, cells do not count.
  BeginWorldFrame();
  const float bones[1][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Model_Draw(m, bones, nullptr, nullptr);
  EXPECT_EQ(WorldFrameLines(), (Lines{"offset 0", "translucent 0", "draw 0 15", "offset -2", "translucent 0",
                                      "draw 0 3", "offset 0", "translucent 0", "draw 0 3", "offset -10",
                                      "translucent 1", "draw 0 3", "offset 0", "translucent 0"}));
}

TEST_F(ModelDrawTest, VerticesArePlacedByTheirBones) {
  NativeModel m = Model();
  NativeBone second = m.bones[0];
  second.first[12] = 10.0f;  // moves x by 10
  m.bones.push_back(second);
  NativeStrip s;
  s.list = 1;
  s.vertices = {V(1, 2, 3, -1, -1), V(1, 2, 3, 1), V(1, 2, 3, 0, 1), V(1, 2, 3, 7, 9)};
  s.vertices[2].position_b[0] = 0.5f;
  s.vertices[2].position_b[3] = 1.0f;
  s.vertices.push_back(V(1, 2, 3));
  s.vertices.push_back(V(1, 2, 3));
  m.strips.push_back(s);
  Model_Draw(m, nullptr, nullptr, nullptr);
  const auto draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  const auto& v = draws[0].vertices;
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 0.0f);  // bones -1 / -1: the origin
  EXPECT_EQ(v[0].y, 0.0f);
  EXPECT_EQ(v[1].x, 11.0f);
  EXPECT_EQ(v[2].x, 1.0f + 10.5f);  // plus bone B's point through bone B
  EXPECT_EQ(v[3].x, 0.0f);          // bones past the count: nothing
}

TEST_F(ModelDrawTest, TexturesComeFromTheModelOrTheFallbackAndGreyWhenMissing) {
  NativeModel textured = Model();
  ASSERT_TRUE(hal::gs::TextureSet_Load(textured.textures, qmr::test::OneTextureBlock()));
  textured.textures_loaded = 1;
  NativeStrip s = Strip(3);
  s.textured = 1;
  textured.strips.push_back(s);
  s.texture = 5;  // past the set: untextured, grey
  textured.strips.push_back(s);
  Model_Draw(textured, nullptr, nullptr, nullptr);
  auto draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(draws[0].texture, 0u);
  EXPECT_EQ(draws[1].texture, 0u);
  // Untextured draws divide by 255: 0x90 -> 0x90 / 255.
  EXPECT_FLOAT_EQ(draws[1].vertices[0].r, 144.0f / 255.0f);
  const std::uint32_t id = draws[0].texture;

  // A model whose textures did not load draws with the fallback set.
  BeginWorldFrame();
  NativeModel plain = Model();
  plain.strips.push_back(textured.strips[0]);
  Model_Draw(plain, nullptr, &textured.textures, nullptr);
  draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].texture, id);
  Model_Clear(textured);
  EXPECT_FALSE(textured.cache_valid);
  EXPECT_TRUE(textured.cache.empty());
  EXPECT_EQ(textured.strips.size(), 2u);
}

TEST_F(ModelDrawTest, TheCacheIsReusedUntilTheTexturePackGenerationChanges) {
  TexPack_SetCalls(&kGenerationPack);
  generation = 4;
  NativeModel m = Model();
  m.strips.push_back(Strip(3));
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(m.cache_generation, 4u);
  m.strips.push_back(Strip(4));  // not seen while the cache holds
  BeginWorldFrame();
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(WorldFrameLines()[2], "draw 0 3");
  generation = 5;
  BeginWorldFrame();
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(WorldFrameLines()[2], "draw 0 9");
  EXPECT_EQ(m.cache_generation, 5u);
  TexPack_SetCalls(nullptr);
}

TEST_F(ModelDrawTest, ViewStripsDrawsOneStripDescribesItInFrameOneAndSkipsTheCache) {
  env_.Set("QMR_VIEW_STRIPS", "5-5");
  NativeModel m = Model();
  for (int i = 0; i < 7; ++i) m.strips.push_back(Strip(3 + i, static_cast<float>(i)));
  m.strips[5].texture = 2;
  m.strips[5].clut = 1;
  {
    qmr::test::CaptureOutput cap;
    BeginWorldFrame(1);
    Model_Draw(m, nullptr, nullptr, nullptr);
    EXPECT_EQ(cap.out(),
              "[viewer] strip 5: texture 2 clut 1, 8 vertices, bone 0 / -1, first at 5.000 0.000 0.000 uv 0.000 "
              "0.000 rgba 80404040 (untextured)\n");
  }
  EXPECT_EQ(WorldFrameLines(), (Lines{"offset 0", "translucent 0", "draw 0 18", "offset 0", "translucent 0"}));
  EXPECT_FALSE(m.cache_valid);
  qmr::test::CaptureOutput cap;
  BeginWorldFrame(2);
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(cap.out(), "");
}

TEST_F(ModelDrawTest, NoOverlayDropsTheSecondPass) {
  env_.Set("QMR_NO_OVERLAY", "1");
  NativeModel m = Model();
  m.strips.push_back(Strip(3));
  m.strips.push_back(Strip(3, 0, 0, 0, 1));
  Model_Draw(m, nullptr, nullptr, nullptr);
  EXPECT_EQ(WorldFrameLines(), (Lines{"offset 0", "translucent 0", "draw 0 3", "offset 0", "translucent 0"}));
}

TEST_F(ModelDrawTest, ProcessorLighting) {
  Light_ResetForTest();
  LightRecord light{};
  light.direction[0][1] = 1.0f;  // the sun from above
  light.colour[0][0] = 0.5f;
  light.colour[0][1] = 2.0f;
  light.colour[0][2] = -8.0f;  // a negative colour darkens to 0, not wraps
  light.direction[1][0] = 1.0f;
  light.colour[1][0] = 100.0f;  // facing away: nothing
  // The third light has zero length: nothing.
  light.colour[2][0] = light.colour[2][1] = light.colour[2][2] = 50.0f;
  for (int c = 0; c < 3; ++c) {
    light.ambient[c] = 0.25f;
    light.scale[c] = 1.0f;
  }
  NativeModel m = Model();
  NativeStrip s;
  s.list = 1;
  s.vertices = {V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)};
  for (auto& v : s.vertices) {
    v.normal[0] = -2.0f;  // scaled normals are normalised by their length
    v.normal[1] = 0.0f;
  }
  s.vertices[0].normal[0] = 0.0f;
  s.vertices[0].normal[1] = 3.0f;
  s.vertices[1].colour = 0x80404040u;
  s.vertices[2].normal[0] = 0.0f;  // zero normal: unlit
  m.strips.push_back(s);
  Model_Draw(m, nullptr, nullptr, &light);
  auto draws = WorldFrameDraws();
  ASSERT_EQ(draws.size(), 1u);
  auto byte = [](float channel) { return static_cast<int>(std::lround(channel * 255.0f)); };
  const auto& v = draws[0].vertices;
  EXPECT_EQ(byte(v[0].r), 0x40 * 3 / 4);  // 0x40 x (0.25 + 0.5) = 48
  EXPECT_EQ(byte(v[0].g), 144);           // 0x40 x 2.25
  EXPECT_EQ(byte(v[0].b), 0);
  EXPECT_EQ(byte(v[1].r), 16);            // ambient only
  EXPECT_EQ(byte(v[2].r), 0x40);
  EXPECT_FALSE(m.cache_valid);            // lit draws never use the cache

  // NaN scales give 0; bright light caps at 255.
  light.scale[0] = std::numeric_limits<float>::quiet_NaN();
  light.scale[1] = 100.0f;
  BeginWorldFrame();
  Model_Draw(m, nullptr, nullptr, &light);
  draws = WorldFrameDraws();
  EXPECT_EQ(byte(draws[0].vertices[0].r), 0);
  EXPECT_EQ(byte(draws[0].vertices[0].g), 255);
}

TEST(Light, RecordsStartResetAndComeFromTheGame) {
  qmr::test::ResetGuestMemory();
  Light_ResetForTest();
  EXPECT_EQ(Light_Get()->ambient[0], 1.0f);
  EXPECT_EQ(Light_Get()->scale[2], 1.0f);
  Light_ResetDefaults();
  EXPECT_EQ(Light_Get()->ambient[0], 0.0f);
  EXPECT_EQ(Light_Get()->scale[2], 1.0f);

  const GuestAddr dirs = 0x300000, cols = 0x300100;
  const float d[] = {0, 3, 4, 0, /*zero length*/ 0, 0, 0, 0, 1, 0, 0, 0};
  const float c[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0.1f, 0.2f, 0.3f, 0};
  for (int i = 0; i < 12; ++i) Guest_WriteF32(dirs + 4 * i, d[i]);
  for (int i = 0; i < 16; ++i) Guest_WriteF32(cols + 4 * i, c[i]);
  Light_SetFromGame(0, dirs, cols);  // directions before colours
  const LightRecord* r = Light_Get();
  EXPECT_FLOAT_EQ(r->direction[0][1], 0.6f);
  EXPECT_FLOAT_EQ(r->direction[0][2], 0.8f);
  EXPECT_EQ(r->colour[0][2], 3.0f);
  EXPECT_EQ(r->colour[1][0], 0.0f);  // zero direction: light off
  EXPECT_EQ(r->direction[2][0], 1.0f);
  EXPECT_EQ(r->colour[2][1], 8.0f);
  EXPECT_FLOAT_EQ(r->ambient[2], 0.3f);
  EXPECT_EQ(r->scale[0], 1.0f);

  Light_SetSunDirection(0, 0, 0);  // ignored
  EXPECT_FLOAT_EQ(Light_Get()->direction[0][1], 0.6f);
  Light_SetSunDirection(0, 0, -2);
  Light_SetSunColour(9, 9, 9);
  EXPECT_EQ(Light_Get()->direction[0][2], -1.0f);
  EXPECT_EQ(Light_Get()->colour[0][0], 9.0f);
  Light_Restore();
  EXPECT_FLOAT_EQ(Light_Get()->direction[0][2], 0.8f);
  EXPECT_EQ(Light_Get()->colour[0][0], 1.0f);
}

// A light file's direction with an infinite or NaN component has no
// direction to shine along: the light is off, as for a zero direction, rather
// than a NaN direction that would light and shadow a whole frame with NaNs.
// Large finite directions still come out unit length.
TEST(Light, DirectionsWithoutALengthTurnTheLightOff) {
  qmr::test::ResetGuestMemory();
  Light_ResetForTest();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float d[3];
    bool on;
    float unit[3];
  };
  const Case cases[] = {
      {"infinite x", {inf, 0, 0}, false, {}},
      {"negative infinite y beside a finite x", {1, -inf, 0}, false, {}},
      {"NaN z", {0, 1, nan}, false, {}},
      {"huge finite", {3e30f, 0, -4e30f}, true, {0.6f, 0, -0.8f}},
      {"ordinary", {0, 2, 0}, true, {0, 1, 0}},
  };
  const GuestAddr dirs = 0x300000, cols = 0x300100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) Guest_WriteF32(dirs + 16 * k + 4 * i, c.d[i]);
    for (int i = 0; i < 16; ++i) Guest_WriteF32(cols + 4 * i, 5.0f);
    Light_SetFromGame(0, dirs, cols);
    const LightRecord* r = Light_Get();
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(r->direction[k][i], c.unit[i]) << k << " " << i;
        EXPECT_EQ(r->colour[k][i], c.on ? 5.0f : 0.0f) << k << " " << i;
      }
    }
    // The event scripts' sun direction keeps the last good one.
    Light_SetSunDirection(0, 0, -1);
    Light_SetSunDirection(c.d[0], c.d[1], c.d[2]);
    const float* sun = Light_Get()->direction[0];
    EXPECT_FLOAT_EQ(sun[0], c.on ? c.unit[0] : 0.0f);
    EXPECT_FLOAT_EQ(sun[1], c.on ? c.unit[1] : 0.0f);
    EXPECT_FLOAT_EQ(sun[2], c.on ? c.unit[2] : -1.0f);
  }
  Light_ResetForTest();
}

TEST(Matrix, HelpersWorkInPlace) {
  float a[16], b[16];
  Mat4_Identity(a);
  a[12] = 1.0f;  // translate x by 1
  Mat4_RotateY(a, a, std::numbers::pi_v<float> / 2);
  // Rows are rotated: the x axis (1, 0, 0) becomes (0, 0, -1); the position (1, 0, 0) too.
  EXPECT_NEAR(a[0], 0.0f, 1e-6f);
  EXPECT_NEAR(a[2], -1.0f, 1e-6f);
  EXPECT_NEAR(a[8], 1.0f, 1e-6f);
  EXPECT_NEAR(a[14], -1.0f, 1e-6f);

  float t[16], s[16];
  Mat4_Identity(t);
  t[12] = 5.0f;
  Mat4_Identity(s);
  s[0] = 2.0f;
  // Multiply(out, m1, m2) = m2 x m1: scaling then translating moves x by 5 after.
  Mat4_Multiply(b, t, s);
  EXPECT_EQ(b[12], 5.0f);
  Mat4_Multiply(t, t, s);  // output also an input
  EXPECT_EQ(t[12], 5.0f);
  Mat4_MulInto(t, s, t);  // translate, then scale: 10
  EXPECT_EQ(t[12], 10.0f);
}

}  // namespace
