/*
 * Tests the pure geometry helpers of the renderer and how recorded draws become GL vertices. The
 * first four tests call free functions directly on literal matrices and vectors. They cover box
 * culling against an identity matrix, recovering the eye from a view matrix, building billboard
 * quads and ordering lights. The PrepareVertices fixture starts a headless renderer and begins a
 * frame, so each draw lands in Renderer_State().current. Its tests then adjust records or renderer
 * state and read back the prepared vertices.
 */
#include "hal/gs/matrices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "hal/gs/recording.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(BoxOutsideView, AllCornersMustFailTheSamePlane) {
  struct Case {
    const char* what;
    float min[3], max[3];
    float x_scale;
    bool outside;
  } cases[] = {
      {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 1, false},
      {"left of the view", {-3, -0.5f, 0}, {-2, 0.5f, 0}, 1, true},
      {"beyond the far plane", {0, 0, 2}, {0.1f, 0.1f, 3}, 1, true},
      {"straddles left, partly above", {-3, 0.5f, 0}, {0, 3, 0}, 1, false},
      {"left and above, every corner", {-3, 2, 0}, {-2, 3, 0}, 1, true},
      {"pushed out by the x scale", {0.6f, 0, 0}, {0.9f, 0.1f, 0}, 2, true},
      {"kept in by the x scale", {1.2f, 0, 0}, {1.8f, 0.1f, 0}, 0.5f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Renderer_BoxOutsideView(c.min, c.max, kIdentity, c.x_scale), c.outside) << c.what;
}

// The eye is minus each rotation column dotted with the translation. For the turned matrix, only
// column 2, (1,0,0), meets t = (5,0,0), which gives (0,0,-5).
TEST(MatrixEye, ViewMatrixAndProjectedMatrix) {
  // A view that looks down -z from (1, 2, 3): rotation identity, translation -eye.
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
  float eye[3];
  Renderer_MatrixEye(view, eye);
  EXPECT_THAT(eye, ElementsAre(1.0f, 2.0f, 3.0f));

  // Rotated 90 degrees about y: columns (0,0,-1), (0,1,0), (1,0,0).
  float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};
  Renderer_MatrixEye(turned, eye);
  EXPECT_THAT(eye, ElementsAre(0.0f, 0.0f, -5.0f));

  // With a perspective row: -(m3 col0 + m7 col1 + m11 col2).
  float proj[16] = {1, 2, 3, 1, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 0};
  // The translation is zero here, and the perspective row has m3 = 1, so the eye is minus column
  // 0: (-1,-2,-3).
  Renderer_MatrixEye(proj, eye);
  EXPECT_THAT(eye, ElementsAre(-1.0f, -2.0f, -3.0f));
}

// The corners are c ± right ± up, giving x 9..11 and y 18..22 because up has length 2. They are
// emitted as two triangles sharing the first and third corners, with uv running 0..1. The last
// colour argument becomes the alpha of all six vertices.
TEST(PushBillboard, TwoTrianglesInCornerOrder) {
  std::vector<GlVertex3D> out;
  const float c[3] = {10, 20, 30}, right[3] = {1, 0, 0}, up[3] = {0, 2, 0};
  Renderer_PushBillboard(out, c, right, up, 0.1f, 0.2f, 0.3f, 0.4f);
  ASSERT_EQ(out.size(), 6u);
  const float want[6][5] = {{9, 18, 30, 0, 0},  {11, 18, 30, 1, 0}, {11, 22, 30, 1, 1},
                            {9, 18, 30, 0, 0},  {11, 22, 30, 1, 1}, {9, 22, 30, 0, 1}};
  for (int i = 0; i < 6; ++i) {
    const GlVertex3D& v = out[static_cast<std::size_t>(i)];
    EXPECT_THAT((std::vector<float>{v.x, v.y, v.z, v.u, v.v}),
                ElementsAre(want[i][0], want[i][1], want[i][2], want[i][3], want[i][4]))
        << i;
    EXPECT_FLOAT_EQ(v.a, 0.4f);
  }
}

TEST(OrderLights, NearLanternsThatReachTheEyeComeFirst) {
  const float eye[3] = {0, 0, 0};
  const RenderLight lights[] = {
      {10, 0, 0, 5, 1, 1, 1, 0},  // d2 100, reach (5 + 2)^2 = 49: far group
      {3, 0, 0, 3, 1, 1, 1, 0},   // d2 9 but radius 3: far group
      {5, 0, 0, 5, 1, 1, 1, 0},   // d2 25 < 49: near group
      {2, 0, 0, 4, 1, 1, 1, 0},   // d2 4 < 36: near group
      {5, 0, 0, 5, 1, 1, 1, 0},   // same distance as 2: index order
  };
  std::vector<std::int32_t> order;
  Renderer_OrderLights(lights, 5, eye, 5.0f, order);
  // The near group comes first, sorted by distance: light 3 (d2 4), then lights 2 and 4 (both 25,
  // in index order). The far group follows by distance: light 1 (9), then light 0 (100).
  EXPECT_THAT(order, ElementsAre(3, 2, 4, 1, 0));
  // A longer reach pulls the far lantern into the near group.
  Renderer_OrderLights(lights, 5, eye, 10.0f, order);
  EXPECT_THAT(order, ElementsAre(3, 2, 4, 0, 1));
  // A negative count leaves the output empty, so the vector is replaced on each call rather than
  // appended to.
  Renderer_OrderLights(lights, -1, eye, 5.0f, order);
  EXPECT_TRUE(order.empty());
}

class PrepareVertices : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_StartHeadless();
    Renderer_BeginFrame();
  }
  // This is the record added by the most recent draw call in the current frame.
  static DrawRecord& Last() { return Renderer_State().current.records.back(); }
};

TEST_F(PrepareVertices, OwnVerticesUnlessInterpolating) {
  const GsVertex3D now[2] = {{10, 20, 30, 1, 1, 0xFF0000FFu}, {0, 0, 0, 0, 0, 0}};
  Renderer_Draw3D(0, now, 2, kPrimStrip);
  FrameRecording previous;
  // The previous frame's two vertices are all zero, so a blend at t gives t times the current
  // values. Its payload holds -100 in the first three slots and -50 in the next three. These are
  // read as the previous draw's bounds.
  previous.vertices.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0});
  previous.vertices.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0});
  previous.records.emplace_back();
  previous.records[0].kind = kDraw3D;
  previous.records[0].vertex_count = 2;
  for (int i = 0; i < 3; ++i) previous.records[0].payload[i] = -100;
  for (int i = 3; i < 6; ++i) previous.records[0].payload[i] = -50;

  const FrameRecording& rec = Renderer_State().current;
  DrawRecord& r = Last();
  // Without a previous frame, or with interpolate clear, the result points straight into the
  // recording's own vertices at first_vertex.
  EXPECT_EQ(Renderer_PrepareVertices(&rec, &r, nullptr, 0.5f), rec.vertices.data() + r.first_vertex);
  EXPECT_EQ(Renderer_PrepareVertices(&rec, &r, &previous, 0.5f),
            rec.vertices.data() + r.first_vertex);  // interpolate clear

  r.interpolate = 1;
  // Index 0 selects previous.records[0], whose vertex_count of 2 matches this draw.
  r.paired_record = 0;
  const GlVertex3D* v = Renderer_PrepareVertices(&rec, &r, &previous, 0.25f);
  EXPECT_THAT((std::vector<float>{v[0].x, v[0].y, v[0].z, v[0].u, v[0].r, v[0].a}),
              ElementsAre(2.5f, 5, 7.5f, 1, 0.25f, 255.0f / 128 * 0.25f));
  r.interpolate_uv = 1;
  v = Renderer_PrepareVertices(&rec, &r, &previous, 0.25f);
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);

  float lo[3], hi[3];
  // With interpolate set, the bounds are the union of this draw's box (0..10, 0..20, 0..30) and
  // the previous payload. That gives lo = -100 and hi = (10,20,30).
  Renderer_DrawBounds(&r, &previous, lo, hi);
  EXPECT_THAT(lo, ElementsAre(-100, -100, -100));
  EXPECT_THAT(hi, ElementsAre(10, 20, 30));
  r.interpolate = 0;
  Renderer_DrawBounds(&r, &previous, lo, hi);
  EXPECT_THAT(lo, ElementsAre(0, 0, 0));
}

TEST_F(PrepareVertices, GsPrimsGoToDeviceCoordinatesAcrossTheMargins) {
  const GsVertex2D v[3] = {{0, 0, 0, 0, 0}, {640, 448, 640, 448, 0}, {320, 224, 320, 224, 0}};
  const float z[3] = {0.5f, 0.5f, 0.5f};
  const std::uint32_t copy = Renderer_CopyFrame();
  Renderer_DrawGsPrims(copy, 640, 448, kPrimTriangles, v, z, 3);  // frame copy, full width
  const FrameRecording& rec = Renderer_State().current;

  // The game's own shape: plain conversion.
  const GlVertex3D* out = Renderer_PrepareVertices(&rec, &Last(), nullptr, 1.0f);
  EXPECT_THAT((std::vector<float>{out[0].x, out[0].y, out[1].x, out[1].y, out[2].x, out[2].z}),
              ElementsAre(-1, 1, 1, -1, 0, 0.5f));

  // A 16:9 frame: 853.33 game pixels wide, margin 106.67.
  RendererState& s = Renderer_State();
  // 640 × (16/9) / (4/3) ≈ 853.33 game pixels, leaving a margin of (853.33 - 640) / 2 ≈ 106.67 on
  // each side.
  s.frame_game_width = 640.0f * 16 / 9 / (4.0f / 3);
  s.side_margin = (s.frame_game_width - 640) / 2;
  out = Renderer_PrepareVertices(&rec, &Last(), nullptr, 1.0f);
  const float m = s.side_margin, w = s.frame_game_width;
  EXPECT_THAT((std::vector<float>{out[0].x, out[1].x, out[2].x}),
              ElementsAre(-1, FloatNear(1, 1e-6f), FloatNear((320 + m) / w * 2 - 1, 1e-6f)));
  // u moves into the wide copy, and the edge vertices by the margin as well.
  EXPECT_NEAR(out[0].u, (0 * 640 + m) / w - m / w, 1e-6);
  EXPECT_NEAR(out[1].u, (1 * 640 + m) / w + m / w, 1e-6);
  EXPECT_NEAR(out[2].u, (0.5f * 640 + m) / w, 1e-6);
}

}  // namespace
}  // namespace hal::gs
