/*
 * Tests the matching of each draw record in a new frame with one in the previous frame, which
 * decides whether its vertices, and separately its uvs, may be blended. Record builds a frame in a
 * fixed order: begin, optional lights from a turned camera, one view with a triangle per Mesh,
 * end. It returns copies of the recording and the frame lighting. Pair builds the key index on the
 * earlier frame before running the pairing, and returns the text printed meanwhile. The tests then
 * read the interpolate, interpolate_uv and paired_record fields that the run wrote into the newer
 * frame's records.
 */
#include "hal/gs/pairing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/env.h"

namespace hal::gs {
namespace {

using ::testing::HasSubstr;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The pairing run takes both the recording and the lighting of each frame, so both are kept
// together.
struct Frame {
  FrameRecording rec;
  FrameLighting light;
};

// texture sets the draw's key. dx, dy and dz move all three vertices, and du shifts their u.
struct Mesh {
  std::uint32_t texture;
  float dx = 0, dy = 0, dz = 0;
  float du = 0;
};

// A camera at `eye`, turned `degrees` about the vertical axis.
void Camera(float degrees, const float eye[3], float out[16]) {
  // Degrees are converted to radians for cos and sin. For example, 90 degrees gives c = 0 and s =
  // 1.
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  const float r[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
  std::copy(r, r + 16, out);
  // t = -R * eye
  for (int row = 0; row < 3; ++row)
    out[12 + row] = -(r[row] * eye[0] + r[4 + row] * eye[1] + r[8 + row] * eye[2]);
}

struct FrameSpec {
  std::uint8_t view_kind = kLightModel;
  std::vector<Mesh> meshes;
  bool lights = false;
  float turn = 0.0f;
  float eye[3] = {0, 0, 0};
  const float* view_matrix = kIdentity;
};

// The lights are set before the view begins. Each mesh draws three vertices at z 0.5 plus its
// offset, and each uses the same colour.
Frame Record(const FrameSpec& spec) {
  Renderer_BeginFrame();
  if (spec.lights) {
    float view[16];
    Camera(spec.turn, spec.eye, view);
    const float sun[3] = {0, 1, 0};
    Renderer_SetLights(view, kIdentity, sun, sun, nullptr, 0, nullptr);
  }
  Renderer_BeginView(spec.view_matrix, spec.view_kind, 7);
  for (const Mesh& m : spec.meshes) {
    const GsVertex3D v[3] = {{0.0f + m.dx, 0.0f + m.dy, 0.5f + m.dz, m.du, 0, 0x80808080u},
                             {0.2f + m.dx, 0.0f + m.dy, 0.5f + m.dz, 1 + m.du, 0, 0x80808080u},
                             {0.0f + m.dx, 0.2f + m.dy, 0.5f + m.dz, m.du, 1, 0x80808080u}};
    Renderer_Draw3D(m.texture, v, 3, kPrimTriangles);
  }
  Renderer_EndView();
  return {Renderer_State().current, Renderer_FrameLighting()};
}

class Pairing : public ::testing::Test {
 protected:
  void SetUp() override { Renderer_StartHeadless(); }

  // Pairs `now` with `before` and returns what was traced.
  std::string Pair(Frame& now, Frame& before) {
    qmr::test::CaptureOutput out;
    // The index must be built on the earlier frame before Run, which looks up the newer frame's
    // records in it.
    Pairing_BuildIndex(before.rec);
    Pairing_Run(now.rec, now.light, before.rec, before.light, true);
    return out.out();
  }

  static std::vector<int> MeshFlags(const Frame& f) {
    std::vector<int> flags;
    // Each 3D draw's interpolate flag is collected in record order.
    for (const DrawRecord& r : f.rec.records)
      if (r.kind == kDraw3D) flags.push_back(r.interpolate);
    return flags;
  }

  static std::int32_t ViewIndex(const Frame& f) {
    for (std::size_t i = 0; i < f.rec.records.size(); ++i)
      if (f.rec.records[i].kind == kDrawBeginView) return std::int32_t(i);
    // A frame without a view reports a failure and returns -1.
    ADD_FAILURE() << "no view";
    return -1;
  }
};

std::vector<Mesh> Meshes(int count, int moved, float by) {
  std::vector<Mesh> m;
  // The first `moved` meshes get dx = by. The textures 100, 101 and so on give every mesh a
  // distinct key.
  for (int i = 0; i < count; ++i) m.push_back({std::uint32_t(100 + i), i < moved ? by : 0.0f});
  return m;
}

// The rule is moved ≤ a quarter of the meshes. 1/4 and 2/8 pass, while 2/7 cuts. On a cut, no mesh
// blends and the view's paired_record is -1. Otherwise only the unmoved meshes blend.
TEST_F(Pairing, ViewPairsWhileAtMostAQuarterOfItsMeshesMoved) {
  struct Case {
    int meshes, moved;
    bool pairs;
    const char* trace;
  } cases[] = {
      {4, 1, true, "[pair] view kind 3: 4 meshes, 1 moved too far\n"},
      {7, 2, false, "[pair] view kind 3: 7 meshes, 2 moved too far -> CUT\n"},
      {8, 2, true, "[pair] view kind 3: 8 meshes, 2 moved too far\n"},
      {3, 0, true, "[pair] view kind 3: 3 meshes, 0 moved too far\n"},
  };
  for (const Case& c : cases) {
    FrameSpec a;
    a.lights = true;
    a.meshes = Meshes(c.meshes, 0, 0);
    Frame before = Record(a);
    a.meshes = Meshes(c.meshes, c.moved, 1.5f);
    Frame now = Record(a);
    const std::string trace = Pair(now, before);
    EXPECT_THAT(trace, HasSubstr(c.trace)) << c.meshes << "/" << c.moved;
    EXPECT_THAT(trace, HasSubstr("[pair] camera: eye moved 0.00, turned 0.0 degrees\n"));
    const auto flags = MeshFlags(now);
    for (int i = 0; i < c.meshes; ++i)
      EXPECT_EQ(flags[i], c.pairs && i >= c.moved ? 1 : 0) << c.meshes << "/" << c.moved << " " << i;
    EXPECT_EQ(now.rec.records[ViewIndex(now)].paired_record, c.pairs ? ViewIndex(before) : -1);
  }
}

// Moves of 1.6 and turns of 31 degrees cut, while 1.4 and 29 do not. A camera cut counts every
// mesh as moved, so the trace shows 4 of 4 and nothing blends.
TEST_F(Pairing, CameraCutsOnAMoveAboveOneAndAHalfOrATurnAbove30Degrees) {
  struct Case {
    const char* what;
    float eye_x, turn;
    bool cut;
    const char* trace;
  } cases[] = {
      {"eye moves 1.6", 1.6f, 0.0f, true, "[pair] camera: eye moved 1.60, turned 0.0 degrees -> CUT\n"},
      {"eye moves 1.4", 1.4f, 0.0f, false, "[pair] camera: eye moved 1.40, turned 0.0 degrees\n"},
      {"turn of 29 degrees", 0.0f, 29.0f, false, "[pair] camera: eye moved 0.00, turned 29.0 degrees\n"},
      {"turn of 31 degrees", 0.0f, 31.0f, true, "[pair] camera: eye moved 0.00, turned 31.0 degrees -> CUT\n"},
  };
  for (const Case& c : cases) {
    FrameSpec a;
    a.lights = true;
    a.meshes = Meshes(4, 0, 0);
    Frame before = Record(a);
    a.eye[0] = c.eye_x;
    a.turn = c.turn;
    Frame now = Record(a);
    const std::string trace = Pair(now, before);
    EXPECT_THAT(trace, HasSubstr(c.trace)) << c.what;
    EXPECT_THAT(trace, HasSubstr(c.cut ? "4 meshes, 4 moved too far -> CUT" : "4 meshes, 0 moved too far\n"))
        << c.what;
    EXPECT_EQ(MeshFlags(now), std::vector<int>(4, c.cut ? 0 : 1)) << c.what;
  }
}

TEST_F(Pairing, SkyAndMapViewsSkipTheVertexTestUnlessTheCameraCut) {
  for (std::uint8_t kind : {kLightSky, kLightMap}) {
    FrameSpec a;
    a.lights = true;
    a.view_kind = kind;
    a.meshes = Meshes(4, 0, 0);
    Frame before = Record(a);
    // All four meshes jump by 5, yet every one still blends because the camera stayed put.
    a.meshes = Meshes(4, 4, 5.0f);
    Frame now = Record(a);
    Pair(now, before);
    EXPECT_EQ(MeshFlags(now), std::vector<int>(4, 1)) << int(kind);
  }
}

// Without lights on both frames the three probe vertices are compared on
// screen, through each frame's own view matrix.
TEST_F(Pairing, WithoutLightsMeshesAreComparedOnScreen) {
  // w = -z: vertices at z = 0.5 lie behind the eye of this matrix.
  const float behind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  struct Case {
    const char* what;
    const float* matrix;
    float dx;
    int interpolate;
  } cases[] = {
      {"0.3 across the screen", kIdentity, 0.3f, 1},
      {"0.4 across the screen", kIdentity, 0.4f, 0},
      {"behind the eye passes", behind, 5.0f, 1},
  };
  for (const Case& c : cases) {
    FrameSpec a;
    a.view_matrix = c.matrix;
    a.meshes = {{100}};
    Frame before = Record(a);
    a.meshes = {{100, c.dx}};
    Frame now = Record(a);
    const std::string trace = Pair(now, before);
    // Neither frame has lights, so no camera comparison is traced.
    EXPECT_THAT(trace, ::testing::Not(HasSubstr("camera"))) << c.what;
    EXPECT_EQ(MeshFlags(now), std::vector<int>{c.interpolate}) << c.what;
  }
}

TEST_F(Pairing, TextureCoordinatesBlendWhenWithinHalfAUnit) {
  FrameSpec a;
  a.meshes = {{100}, {101}};
  Frame before = Record(a);
  a.meshes = {{100, 0, 0, 0, 0.5f}, {101, 0, 0, 0, 0.6f}};
  Frame now = Record(a);
  Pair(now, before);
  std::vector<int> uv;
  for (const DrawRecord& r : now.rec.records)
    if (r.kind == kDraw3D) uv.push_back(r.interpolate_uv);
  // A u shift of 0.5 still blends the uvs, but 0.6 does not. Both meshes blend their positions
  // either way.
  EXPECT_EQ(uv, (std::vector<int>{1, 0}));
  EXPECT_EQ(MeshFlags(now), (std::vector<int>{1, 1}));
}

// Records of one key pair in order; a record without a counterpart, or one
// whose view was never paired, stays as this frame has it.
TEST_F(Pairing, NthRecordOfAKeyPairsWithTheNthBefore) {
  FrameSpec a;
  a.meshes = {{100}, {100}, {200}};
  Frame before = Record(a);
  a.meshes = {{100}, {100}, {100}, {300}};
  Frame now = Record(a);
  Pair(now, before);
  std::vector<std::int32_t> pairs, before_meshes;
  for (std::size_t i = 0; i < before.rec.records.size(); ++i)
    if (before.rec.records[i].kind == kDraw3D) before_meshes.push_back(std::int32_t(i));
  for (const DrawRecord& r : now.rec.records)
    if (r.kind == kDraw3D) pairs.push_back(r.paired_record);
  // The first two meshes of key 100 pair with the two earlier ones. The third 100 has no
  // counterpart, and key 300 never appeared before.
  EXPECT_EQ(pairs, (std::vector<std::int32_t>{before_meshes[0], before_meshes[1], -1, -1}));
  EXPECT_EQ(MeshFlags(now), (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(Pairing, ScreenDrawsBlendWhenTheyKeepTheirUvAndStayWithin100Pixels) {
  struct Case {
    const char* what;
    float x;
    float u;
    bool depth;
    int interpolate;
  } cases[] = {
      {"moved 100", 110.0f, 0.0f, false, 1},
      {"moved 101", 111.0f, 0.0f, false, 0},
      {"other uv", 10.0f, 0.25f, false, 0},
      {"depth word on one side only", 10.0f, 0.0f, true, 0},
  };
  for (const Case& c : cases) {
    Renderer_BeginFrame();
    // Each frame also has a fill, so two 2D draws are recorded. The test checks only the sprite.
    Renderer_DrawSprite(5, 10.0f, 20.0f, 32, 32, 0, 0, 1, 1, 0x80808080u, 0, 0);
    Renderer_FillRect(0, 0, 0, 0, 0x80808080u);
    Frame before{Renderer_State().current, Renderer_FrameLighting()};
    Renderer_BeginFrame();
    if (c.depth) Renderer_SetSpriteDepth(100);
    Renderer_DrawSprite(5, c.x, 20.0f, 32, 32, c.u, 0, 1, 1, 0x80808080u, 0, 0);
    Renderer_FillRect(0, 0, 0, 0, 0x80808080u);
    Frame now{Renderer_State().current, Renderer_FrameLighting()};
    Pair(now, before);
    std::vector<const DrawRecord*> draws;
    for (const DrawRecord& r : now.rec.records)
      if (r.kind == kDraw2D) draws.push_back(&r);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->interpolate, c.interpolate) << c.what;
    // A pair is found in every case. Only the blend flag differs.
    EXPECT_GE(draws[0]->paired_record, 0) << c.what;
  }
}

// Game primitives follow the same rule on their 3D vertices, in game pixels.
TEST_F(Pairing, GamePrimitivesFollowTheScreenRule) {
  for (float dx : {100.0f, 100.5f}) {
    const GsVertex2D v0[3] = {{10, 10, 0, 0, 0x80808080u}, {20, 10, 1, 0, 0x80808080u},
                              {10, 20, 0, 1, 0x80808080u}};
    GsVertex2D v1[3];
    std::copy(v0, v0 + 3, v1);
    v1[1].x += dx;
    Renderer_BeginFrame();
    Renderer_DrawGsPrims(5, 16, 16, kPrimTriangles, v0, nullptr, 3);
    Frame before{Renderer_State().current, Renderer_FrameLighting()};
    Renderer_BeginFrame();
    Renderer_DrawGsPrims(5, 16, 16, kPrimTriangles, v1, nullptr, 3);
    Frame now{Renderer_State().current, Renderer_FrameLighting()};
    Pair(now, before);
    for (const DrawRecord& r : now.rec.records)
      if (r.kind == kDrawGsPrim) {
        // 100 pixels is still within the limit, while 100.5 is not.
        EXPECT_EQ(r.interpolate, dx <= 100.0f ? 1 : 0) << dx;
      }
  }
}

// Records that point outside their vertex lists (not from the recorder)
// never blend and are never read beyond the list.
TEST_F(Pairing, RecordsOutsideTheirVertexListsDoNotBlend) {
  FrameSpec a;
  a.meshes = {{100}};
  Frame before = Record(a);
  Frame now = Record(a);
  for (DrawRecord& r : now.rec.records)
    if (r.kind == kDraw3D) r.first_vertex = 1u << 30;
  Pair(now, before);
  EXPECT_EQ(MeshFlags(now), std::vector<int>{0});
}

// There are 3000 frames, each with a new texture key. The index stays at 1100 keys or fewer. The
// latest key still maps to record 0.
TEST_F(Pairing, IndexDropsKeysLongUnused) {
  FrameRecording f;
  DrawRecord r;
  r.kind = kDraw3D;
  for (int i = 0; i < 3000; ++i) {
    f.records.assign(1, r);
    f.records[0].texture = i;
    Pairing_BuildIndex(f);
  }
  EXPECT_LE(f.pairing.size(), 1100u);
  EXPECT_EQ(f.pairing.at(Pairing_Key(f.records[0])), std::vector<std::int32_t>{0});
}

TEST(PairingKey, MixesEveryField) {
  DrawRecord r;
  r.kind = 8;
  r.primitive = 1;
  r.texture = -1;
  r.view_key = 3;
  r.vertex_count = 36;
  // kind sits at bit 56, primitive at 48 and vertex_count at 20. The texture -1 enters as the
  // unsigned 32-bit value 0xFFFFFFFF. The texture and view_key are each multiplied by a constant,
  // and all five terms are XORed.
  const std::uint64_t expected = (8ull << 56) ^ (1ull << 48) ^ (0xFFFFFFFFull * 0x9E3779B97F4A7C15ull) ^
                                 (3ull * 0xC2B2AE3D27D4EB4Full) ^ (36ull << 20);
  EXPECT_EQ(Pairing_Key(r), expected);
}

}  // namespace
}  // namespace hal::gs
