#include "hal/gs/gs_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/video_settings.h"
#include "support/capture.h"
#include "support/gs_packets.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"
#include "support/texture_builders.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;
using qmr::test::CaptureOutput;
using qmr::test::GsPoint;
using qmr::test::GsX;
using qmr::test::GsY;
using Bytes = std::vector<std::uint8_t>;

constexpr GuestAddr kEnv = 0x2EE670;
constexpr std::uint64_t kStrip = 0x15c, kFan = 0x15d, kSprite = 0x15e, kTriangle = 0x15b;
// Base pointer 0, 24-bit colour, buffer width 10 (640 pixels): the frame.
constexpr std::uint64_t kFrameTex0 = (10ull << 14) | 0x268100000ull;

class GsDevice : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    Renderer_StartHeadless();
    Renderer_BeginFrame();
  }

  static const std::vector<DrawRecord>& Records() { return Renderer_State().current.records; }
  static std::vector<const DrawRecord*> Kind(std::uint8_t kind) {
    std::vector<const DrawRecord*> out;
    for (const DrawRecord& r : Records())
      if (r.kind == kind) out.push_back(&r);
    return out;
  }
  static std::vector<SpriteVertex> Sprite(const DrawRecord& r) {
    const auto& all = Renderer_State().current.sprite_vertices;
    return {all.begin() + r.first_vertex, all.begin() + r.first_vertex + r.vertex_count};
  }
  static std::vector<GlVertex3D> World(const DrawRecord& r) {
    const auto& all = Renderer_State().current.vertices;
    return {all.begin() + r.first_vertex, all.begin() + r.first_vertex + r.vertex_count};
  }

  static void DrawList(std::uint64_t prim, const std::vector<GsPoint>& points) {
    const GuestAddr at = qmr::test::PutGuestBytes(qmr::test::GsPrimList(prim, points));
    Gs_DrawPrimList(kEnv, at, static_cast<std::int32_t>(points.size()));
  }
  static void DrawTextured(std::uint64_t tex0, std::uint64_t prim,
                           const std::vector<GsPoint>& points) {
    const GuestAddr at = qmr::test::PutGuestBytes(qmr::test::GsTexturedList(tex0, prim, points));
    GsDevice_DrawTexturedPrim(kEnv, at, static_cast<std::int32_t>(points.size()));
  }

  // `n` points of a strip across the picture, colour `colour`, depth i.
  static std::vector<GsPoint> Points(int n, std::uint32_t colour = 0x80808080u) {
    std::vector<GsPoint> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      p[i].x = GsX(i * 4);
      p[i].y = GsY(i % 2 * 8);
      p[i].z = static_cast<std::uint32_t>(i);
      p[i].colour = colour;
      p[i].u = static_cast<std::int16_t>(i * 16);
    }
    return p;
  }

  // Uploads `textures` 16 x 16 8-bit textures (256-entry palettes) and returns
  // the ids written into the records.
  static std::vector<std::uint32_t> Upload(int textures) {
    qmr::test::TextureBlockBuilder b;
    for (int i = 0; i < textures; ++i) {
      qmr::test::TexRecordSpec s;
      s.format = 0x13;
      s.log2_width = 4;
      s.log2_height = 4;
      b.Add(s, qmr::test::PatternTexels(16, 16, 8), qmr::test::PatternPalette(512));
    }
    const GuestAddr block = qmr::test::PutGuestUpload(b.Build());
    EXPECT_EQ(Gs_UploadTextures(kEnv, block), 0);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < textures; ++i) ids.push_back(Guest_ReadU16(block + 48 * i + 4));
    return ids;
  }
  static std::uint64_t Tex0(std::uint32_t id, std::uint64_t palette = 0) {
    return qmr::test::GsTex0(id, kSpritePaletteBase + palette);
  }
};

TEST_F(GsDevice, ScreenCoordinatesAndTheWideHudMargin) {
  struct Case {
    std::int32_t x, anchor, screen_x, screen_y;
  } cases[] = {
      {0, -1, 27648, 29184}, {0, 0, 32768, 32768}, {0, 1, 37888, 36352}, {16, 0, 32784, 32784},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Gs_ScreenX(c.x, c.anchor), c.screen_x) << c.anchor;
    EXPECT_EQ(Gs_ScreenY(c.x, c.anchor), c.screen_y) << c.anchor;
  }
  Guest_WriteI32(kGsAnchorXWord, 1);
  Guest_WriteI32(kGsAnchorYWord, -1);
  EXPECT_EQ(Gs_ScreenXDefault(0), 37888);
  EXPECT_EQ(Gs_ScreenYDefault(0), 29184);

  // The margin counts only while the video settings ask for a wide HUD and
  // the device is told to use it.
  Renderer_State().side_margin = 80.0f;
  EXPECT_EQ(Gs_SetWideHud(1), 0);
  EXPECT_EQ(Gs_ScreenX(0, -1), 27648);
  VideoSettings v;
  Renderer_GetVideo(&v);
  v.wide_hud = 1;
  Renderer_ApplyVideo(&v);
  EXPECT_EQ(Gs_SetWideHud(1), 1);
  EXPECT_EQ(Gs_ScreenX(0, -1), 26368);
  EXPECT_EQ(Gs_ScreenX(0, 1), 39168);
  EXPECT_EQ(Gs_ScreenX(0, 0), 32768);
  EXPECT_EQ(Gs_ScreenY(0, -1), 29184);
  EXPECT_EQ(Gs_SetWideHud(0), 0);
  EXPECT_EQ(Gs_ScreenX(0, -1), 27648);

  // Anchors and offsets from guest data wrap like the game's 32-bit sums.
  EXPECT_EQ(Gs_ScreenX(std::numeric_limits<std::int32_t>::max(), 1),
            std::numeric_limits<std::int32_t>::min() + 37887);
  Gs_ScreenX(0, std::numeric_limits<std::int32_t>::min());
}

TEST_F(GsDevice, PrimitiveCoordinatesBecomePicturePixels) {
  DrawList(0, {{27648, 29184, 7, 0x80112233u}});
  const auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->primitive, kPrimStrip);
  EXPECT_EQ(draws[0]->sprite_depth, 7u);
  const auto v = Sprite(*draws[0]);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[0].y, 0.0f);
  EXPECT_FLOAT_EQ(v[0].r, 0x33 / 255.0f);

  // A rectangle {x, y, w, h} in 1/16 pixel, x and y as u16.
  const Bytes rect = {0x08, 0x6c, 0xff, 0xff, 0x00, 0x72, 0xff, 0xff,
                      0x40, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};
  Gs_FillRect(qmr::test::PutGuestBytes(rect), 99, 0x80ffffffu);
  const auto fill = Sprite(*Kind(kDraw2D).back());
  EXPECT_EQ(Kind(kDraw2D).back()->sprite_depth, 99u);
  EXPECT_FLOAT_EQ(fill[0].x, 0.5f);  // 0x6c08 / 16 - 1728
  EXPECT_FLOAT_EQ(fill[0].y, 0.0f);
  EXPECT_FLOAT_EQ(fill[2].x, 4.5f);
  EXPECT_FLOAT_EQ(fill[2].y, 2.0f);
}

TEST_F(GsDevice, BlendRegisterLowByteSelectsTheMode) {
  struct Case {
    std::uint64_t value;
    std::int32_t mode;
    const char* line;
  } cases[] = {
      {0x44, 0, ""},
      {0x144, 0, ""},
      {0x8000000044, 0, ""},
      {0x48, 1, ""},
      {0x142, 2, ""},
      {0x46, 0, "[stub] unhandled GS blend 0x46\n"},
      {0x1200000047, 0, "[stub] unhandled GS blend 0x1200000047\n"},
  };
  for (const Case& c : cases) {
    Renderer_SetBlend(7);
    CaptureOutput out;
    Gs_SetBlend(kEnv, c.value);
    EXPECT_EQ(Records().back().kind, kDrawBlend);
    EXPECT_EQ(Records().back().argument, c.mode) << std::hex << c.value;
    EXPECT_EQ(out.out(), c.line);
  }
  // The unhandled line comes every time the register is set.
  CaptureOutput out;
  Gs_SetBlend(kEnv, 0x46);
  Gs_SetBlend(kEnv, 0x46);
  EXPECT_EQ(out.out(), "[stub] unhandled GS blend 0x46\n[stub] unhandled GS blend 0x46\n");
}

TEST_F(GsDevice, DepthTestFollowsTest1) {
  struct Case {
    std::uint32_t reg;
    std::uint64_t value;
    bool on;
  } cases[] = {{71, 0x50000, true}, {71, 0x30000, false}, {71, 0x53001, true},
               {70, 0x30000, true}, {71, 0, false},        {72, 0x50000, false}};
  for (const Case& c : cases) {
    Gs_WriteRegister(kEnv, c.reg, c.value);
    EXPECT_EQ(GsDevice_DepthTest(), c.on) << c.reg << " " << std::hex << c.value;
  }
}

TEST_F(GsDevice, DepthPathAndItsVertexLimits) {
  Gs_WriteRegister(kEnv, kGsRegisterTest1, 0x50000);
  auto fan = Points(100);
  fan[0].z = 0xffffff;
  DrawList(kFan, fan);
  auto depth = Kind(kDrawGsPrim);
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0]->primitive, kPrimFan);
  EXPECT_EQ(depth[0]->texture, static_cast<std::int32_t>(Renderer_State().white_texture));
  const auto v = World(*depth[0]);
  ASSERT_EQ(v.size(), 100u);
  EXPECT_FLOAT_EQ(v[0].z, -1.0f);  // 0xffffff: nearest
  EXPECT_FLOAT_EQ(v[1].z, 1.0f - 2.0f / 16777215.0f);
  EXPECT_FLOAT_EQ(v[3].x, 12.0f);
  EXPECT_FLOAT_EQ(v[3].y, 8.0f);

  // Lines up to 8 and strips up to 128 vertices take the depth path; longer
  // ones are drawn flat, as is everything while the test is off.
  struct Case {
    std::uint64_t prim;
    int count;
    bool depth_on;
    std::uint8_t kind, primitive;
  } cases[] = {
      {0x49, 8, true, kDrawGsPrim, kPrimLines}, {0x49, 9, true, kDraw2D, kPrimLines},
      {kStrip, 128, true, kDrawGsPrim, kPrimStrip}, {kStrip, 129, true, kDraw2D, kPrimStrip},
      {kFan, 129, true, kDraw2D, kPrimFan},     {kTriangle, 3, true, kDraw2D, kPrimTriangles},
      {kFan, 100, false, kDraw2D, kPrimFan},    {0x4a, 4, false, kDraw2D, kPrimStrip},
      {0x4f, 4, false, kDraw2D, kPrimStrip},
  };
  for (const Case& c : cases) {
    Gs_WriteRegister(kEnv, kGsRegisterTest1, c.depth_on ? 0x50000 : 0x30000);
    Renderer_BeginFrame();
    DrawList(c.prim, Points(c.count));
    const DrawRecord& r = Records().back();
    EXPECT_EQ(r.kind, c.kind) << std::hex << c.prim << std::dec << " x" << c.count;
    EXPECT_EQ(r.primitive, c.primitive) << std::hex << c.prim;
    EXPECT_EQ(r.vertex_count, c.count);
    if (c.kind == kDraw2D) {
      // Flat: normal blend first, depth from the last vertex.
      EXPECT_EQ(Records()[Records().size() - 2].kind, kDrawBlend);
      EXPECT_EQ(Records()[Records().size() - 2].argument, 0);
      EXPECT_EQ(r.sprite_depth, static_cast<std::uint32_t>(c.count - 1));
    }
  }
}

TEST_F(GsDevice, UntexturedSpritesOfTwoVerticesAreRectangles) {
  DrawList(kSprite, {{GsX(10), GsY(20), 5, 0x80000011u}, {GsX(30), GsY(60), 9, 0x80000022u}});
  auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->primitive, kPrimStrip);
  EXPECT_EQ(draws[0]->sprite_depth, 9u);
  const auto v = Sprite(*draws[0]);
  ASSERT_EQ(v.size(), 4u);
  const float corners[4][2] = {{10, 20}, {30, 20}, {10, 60}, {30, 60}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, corners[i][0]);
    EXPECT_EQ(v[i].y, corners[i][1]);
    EXPECT_FLOAT_EQ(v[i].r, 0x22 / 255.0f);
  }

  Renderer_BeginFrame();
  DrawList(kSprite, Points(3));
  draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->primitive, kPrimStrip);
  EXPECT_EQ(draws[0]->vertex_count, 3);
}

TEST_F(GsDevice, ListsOutsideGuestMemoryDrawNothing) {
  const std::size_t before = Records().size();
  Gs_DrawPrimList(kEnv, 0, 4);
  Gs_DrawPrimList(kEnv, 0x1FFFFF0, 4);  // runs off the end of main memory
  Gs_DrawPrimList(kEnv, 0x400000, std::numeric_limits<std::int32_t>::max());
  GsDevice_DrawTexturedPrim(kEnv, 0x1FFFFF0, 4);
  GsDevice_DrawTexturedPrim(kEnv, 0x80000000u, 2);
  Gs_DrawSpritePacket(kEnv, 0x1FFFFD0);
  Gs_FillRect(0, 0, 0x80ffffffu);
  EXPECT_EQ(Records().size(), before);
  // A negative count is an empty list.
  Gs_DrawPrimList(kEnv, 0x400000, -5);
  EXPECT_EQ(Records().back().vertex_count, 0);
}

TEST_F(GsDevice, UploadedTexturesDrawAsSprites) {
  const auto ids = Upload(2);
  ASSERT_THAT(ids, ElementsAre(1u, 2u));
  const std::uint64_t tex0 = Tex0(ids[1]);
  const Bytes record = qmr::test::GsTexturedList(
      tex0, kSprite,
      {{GsX(100), GsY(50), 3, 0x80406080u, 16, 32}, {GsX(116), GsY(58), 4, 0x80ffffffu, 144, 160}});
  Gs_DrawSpritePacket(kEnv, qmr::test::PutGuestBytes(record));
  auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  const DrawRecord& r = *draws[0];
  EXPECT_NE(r.texture, 0);
  EXPECT_EQ(r.sprite_depth, 4u);
  EXPECT_TRUE(r.flags & kFlagClamp);
  const auto v = Sprite(r);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 100.0f);
  EXPECT_EQ(v[0].y, 50.0f);
  EXPECT_EQ(v[2].x, 116.0f);
  EXPECT_EQ(v[2].y, 58.0f);
  EXPECT_FLOAT_EQ(v[0].u, 1.0f / 16.0f);  // U 16 = texel 1 of 16
  EXPECT_FLOAT_EQ(v[0].v, 2.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[2].u, 9.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[2].v, 10.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[0].g, 0x60 / 128.0f);  // the first corner's colour

  // Another palette of the same texture is another host texture; the
  // blend is left alone.
  const std::size_t blends = Kind(kDrawBlend).size();
  Gs_DrawSpritePacket(kEnv, qmr::test::PutGuestBytes(qmr::test::GsTexturedList(
                                Tex0(ids[1], 4), kSprite, Points(2))));
  draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_NE(draws[1]->texture, r.texture);
  EXPECT_EQ(Kind(kDrawBlend).size(), blends);

  // Unknown ids draw nothing.
  Gs_DrawSpritePacket(kEnv, qmr::test::PutGuestBytes(
                                qmr::test::GsTexturedList(Tex0(77), kSprite, Points(2))));
  EXPECT_EQ(Kind(kDraw2D).size(), 2u);
}

TEST_F(GsDevice, TexturedSpriteAndTriangleLists) {
  const std::uint64_t tex0 = Tex0(Upload(1)[0]);
  // Every complete pair of a sprite list is a sprite.
  DrawTextured(tex0, kSprite, Points(5));
  EXPECT_EQ(Kind(kDraw2D).size(), 2u);
  DrawTextured(tex0, kSprite, Points(1));
  EXPECT_EQ(Kind(kDraw2D).size(), 2u);

  // Four vertices of another type: a sprite from vertex 0 to vertex 2.
  Renderer_BeginFrame();
  DrawTextured(tex0, kTriangle, Points(4));
  auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  const auto v = Sprite(*draws[0]);
  EXPECT_EQ(v[0].x, 0.0f);
  EXPECT_EQ(v[2].x, 8.0f);
  EXPECT_EQ(v[2].y, 0.0f);
  EXPECT_EQ(draws[0]->sprite_depth, 2u);

  // Any other count is reported once and draws nothing.
  CaptureOutput out;
  DrawTextured(tex0, kTriangle, Points(6));
  DrawTextured(tex0, 0x159, Points(3));
  EXPECT_EQ(Kind(kDraw2D).size(), 1u);
  EXPECT_EQ(out.out(),
            "[stub] GsDevice_DrawTexturedPrim: only strips, fans and sprites are implemented\n");
}

TEST_F(GsDevice, TexturedStripsFollowTheDepthFlag) {
  const std::uint64_t tex0 = Tex0(Upload(1)[0]);
  // Flag clear: at most 32 vertices, drawn flat.
  DrawTextured(tex0, kStrip, Points(40));
  EXPECT_TRUE(Kind(kDraw2D).empty());
  EXPECT_TRUE(Kind(kDrawGsPrim).empty());
  DrawTextured(tex0, kFan, Points(32, 0x80000000u));
  auto flat = Kind(kDraw2D);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0]->primitive, kPrimFan);
  EXPECT_EQ(flat[0]->vertex_count, 32);
  EXPECT_EQ(flat[0]->sprite_depth, 31u);
  EXPECT_FLOAT_EQ(Sprite(*flat[0])[3].u, 3.0f / 16.0f);  // U 48 = texel 3 of 16

  // Flag set: up to 128 vertices, with depth.
  Gs_WriteRegister(kEnv, kGsRegisterTest1, 0x53001);
  DrawTextured(tex0, kStrip, Points(40));
  auto depth = Kind(kDrawGsPrim);
  ASSERT_EQ(depth.size(), 1u);
  EXPECT_EQ(depth[0]->primitive, kPrimStrip);
  EXPECT_EQ(depth[0]->vertex_count, 40);
  EXPECT_EQ(depth[0]->texture, flat[0]->texture);
  EXPECT_FLOAT_EQ(World(*depth[0])[2].u, 2.0f / 16.0f);
  EXPECT_FLOAT_EQ(World(*depth[0])[0].z, 1.0f);
  DrawTextured(tex0, kStrip, Points(129));
  DrawTextured(tex0, kStrip, Points(0));
  EXPECT_EQ(Kind(kDrawGsPrim).size(), 1u);
}

TEST_F(GsDevice, FourVerticesOfOneColourAreASprite) {
  const std::uint64_t tex0 = Tex0(Upload(1)[0]);
  DrawTextured(tex0, kStrip, Points(4));
  auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->vertex_count, 6);  // a sprite's two triangles
  EXPECT_TRUE(draws[0]->flags & kFlagClamp);

  auto mixed = Points(4);
  mixed[3].colour = 0x80808081u;
  DrawTextured(tex0, kStrip, mixed);
  draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1]->vertex_count, 4);
  EXPECT_EQ(draws[1]->primitive, kPrimStrip);
}

TEST_F(GsDevice, FrameBufferTexturesSampleOneCopyAFrame) {
  DrawTextured(kFrameTex0, kStrip, Points(22));
  DrawTextured(kFrameTex0, kStrip, Points(22));
  EXPECT_EQ(Kind(kDrawFrameCopy).size(), 1u);
  auto draws = Kind(kDraw2D);
  ASSERT_EQ(draws.size(), 2u);
  for (const DrawRecord* r : draws) {
    EXPECT_TRUE(r->flags & kFlagFrameCopy);
    EXPECT_EQ(r->texture, static_cast<std::int32_t>(Renderer_State().frame_copy_texture));
  }
  // Texels are picture pixels of the 640 x 448 copy.
  EXPECT_FLOAT_EQ(Sprite(*draws[0])[5].u, 5.0f / 640.0f);

  // The next renderer frame copies again.
  Renderer_State().frame_number = 1;
  Gs_WriteRegister(kEnv, kGsRegisterTest1, 0x50000);
  DrawTextured(kFrameTex0, kFan, Points(22));
  EXPECT_EQ(Kind(kDrawFrameCopy).size(), 2u);
  EXPECT_TRUE(Kind(kDrawGsPrim).back()->flags & kFlagFrameCopy);

  // Another width, or a format with bits 21..25, is no frame and unknown.
  const std::size_t before = Records().size();
  DrawTextured((9ull << 14) | 0x268100000ull, kStrip, Points(22));
  DrawTextured(kFrameTex0 | (0x13ull << 20), kStrip, Points(22));
  DrawTextured(kFrameTex0, kStrip, Points(129));
  EXPECT_EQ(Records().size(), before);
}

TEST_F(GsDevice, UploadsDecodeAndReportFailures) {
  {
    CaptureOutput out;
    EXPECT_EQ(Gs_UploadTextures(kEnv, 0), -1);
    EXPECT_EQ(out.err(), "");
  }
  const auto ids = Upload(3);
  EXPECT_THAT(ids, ElementsAre(1u, 2u, 3u));
  const auto& map = Sprites_TextureIds();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(3).texture, 2);
  EXPECT_EQ(map.at(3).set->entries[2].width, 16);
  EXPECT_EQ(map.at(3).set->entries[2].index_pixels, qmr::test::PatternTexels(16, 16, 8));

  // A lone record without data is too small to decode; a pointer whose end
  // passes 4 GiB must not wrap into a small copy; a pointer past guest memory.
  const GuestAddr lone = qmr::test::PutGuestBytes(Bytes(48, 0));
  const GuestAddr wrap = qmr::test::PutGuestBytes(Bytes(96, 0));
  Guest_WriteU32(wrap + 24, 0xFFFFFF00u);
  Guest_WriteU32(wrap + 20, 0x200u + wrap);
  const GuestAddr past = qmr::test::PutGuestBytes(Bytes(96, 0));
  Guest_WriteU32(past + 24, 0x1FFFF00u);
  Guest_WriteU32(past + 20, 0x200u);
  for (const GuestAddr block : {lone, wrap, past}) {
    CaptureOutput out;
    EXPECT_EQ(Gs_UploadTextures(kEnv, block), -1) << std::hex << block;
    EXPECT_EQ(out.err(), "[gs] texture upload could not be decoded\n");
  }
  EXPECT_EQ(map.size(), 3u);

  // Tests and fuzzing can let go of upload sets; their ids come back.
  GsDevice_ForgetUploads();
  EXPECT_TRUE(map.empty());
  EXPECT_THAT(Upload(1), ElementsAre(3u));
}

TEST_F(GsDevice, UploadWalkStopsAtTheEndOfGuestMemory) {
  // Records that all say "another follows", up to the last byte of main
  // memory.
  const GuestAddr end = kGuestMainEnd;
  for (GuestAddr r = end - 48 * 4; r < end; r += 48) Guest_WriteU16(r + 40, 2);
  CaptureOutput out;
  EXPECT_EQ(Gs_UploadTextures(kEnv, end - 48 * 4), -1);
  EXPECT_EQ(out.err(), "[gs] texture upload could not be decoded\n");
  // The scratch records end at 0x70004000, far below the next range.
  for (GuestAddr r = kGuestScratchStart; r < kGuestScratchEnd; r += 48)
    if (r + 48 <= kGuestScratchEnd) Guest_WriteU16(r + 40, 2);
  EXPECT_EQ(Gs_UploadTextures(kEnv, kGuestScratchStart), -1);
}

// Ids are 14 bits wide: an upload past the last one is told so, and its
// textures get none rather than aliasing another set's.
TEST_F(GsDevice, UploadsPastTheLastTextureIdAreReported) {
  qmr::test::TextureBlockBuilder many;
  for (int i = 0; i < 0x4001; ++i) many.Add({});
  const GuestAddr block = qmr::test::PutGuestUpload(many.Build());
  CaptureOutput out;
  EXPECT_EQ(Gs_UploadTextures(kEnv, block), 0);
  EXPECT_EQ(out.err(), "[sprites] out of texture ids\n");
  EXPECT_EQ(Guest_ReadU16(block + 48 * 0x3ffe + 4), 0x3fffu);
  EXPECT_EQ(Guest_ReadU16(block + 48 * 0x3fff + 4), 0u);
  EXPECT_EQ(Guest_ReadU16(block + 48 * 0x4000 + 4), 0u);
  EXPECT_EQ(Sprites_TextureIds().size(), 0x3fffu);
}

// The graphics library's frame calls: a fill by its colour's alpha and bit
// 31, a clear to black, the alpha reference; the console's set-up calls do
// nothing.
TEST_F(GsDevice, FrameCallsFillClearAndSetTheAlphaReference) {
  const std::size_t first = Records().size();
  ::Gs_FillScreen(kEnv, 0x00FFFFFF);  // alpha 0: nothing
  EXPECT_EQ(Records().size(), first);
  ::Gs_FillScreen(kEnv, 0x80FFFFFF);  // bit 31: a clear to white
  ASSERT_EQ(Records().size(), first + 1);
  EXPECT_EQ(Records().back().kind, kDrawColourClear);
  EXPECT_EQ(Records().back().payload[0], 1.0f);
  ::Gs_FillScreen(kEnv, 0x40FF0000);  // a fill over the whole picture
  ASSERT_EQ(Records().size(), first + 2);
  const std::vector<SpriteVertex> fill = Sprite(Records().back());
  EXPECT_EQ(Records().back().kind, kDraw2D);
  float max_x = 0, max_y = 0;
  for (const SpriteVertex& v : fill) {
    max_x = std::max(max_x, v.x);
    max_y = std::max(max_y, v.y);
  }
  EXPECT_EQ(max_x, 640.0f);
  EXPECT_EQ(max_y, 448.0f);
  EXPECT_EQ(fill.front().a, 0.5f);

  ::Gs_ClearScreen(kEnv);
  EXPECT_EQ(Records().back().kind, kDrawColourClear);
  EXPECT_EQ(Records().back().payload[0], 0.0f);
  ::Gs_SetAlphaRef(kEnv, 8);
  EXPECT_EQ(Records().back().kind, kDrawAlphaRef);
  EXPECT_EQ(Records().back().argument, 8);

  const std::size_t before_stubs = Records().size();
  ::GsStub_EndDraw(kEnv);
  EXPECT_EQ(::GsStub_SetMapColor(7, 8, 9), 7);
  EXPECT_EQ(::GsStub_BeforeEndFrame(0), 0);
  EXPECT_EQ(Records().size(), before_stubs);
}

// Installed, a recorder sees every drawing and frame call and the device
// draws nothing; passing through, the device draws too; an inner recorder
// gives the outer one back, and with none left the device draws again.
TEST_F(GsDevice, DrawingCallsGoToAnInstalledRecorder) {
  const std::size_t first = Records().size();
  const GuestAddr rect = qmr::test::PutGuestBytes(Bytes(16, 0));
  Guest_WriteI32(rect + 8, 16 * 10);
  Guest_WriteI32(rect + 12, 16 * 10);
  {
    qmr::test::GsRecorder outer;
    ::Gs_BeginFrame(kEnv);
    ::Gs_FillScreen(kEnv, 0x80FFFFFF);
    Gs_SetBlend(kEnv, 0x48);
    DrawList(kStrip, Points(3));
    Gs_FillRect(rect, 5, 0x80102030u);
    outer.upload_result = 7;
    EXPECT_EQ(Gs_UploadTextures(kEnv, 0), 7);
    EXPECT_THAT(outer.Ops(), ElementsAre("BeginFrame", "FillScreen", "Blend", "Prims", "FillRect", "Upload"));
    EXPECT_EQ(outer.Of("FillScreen")[0].prim, 0x80FFFFFFu);
    EXPECT_EQ(outer.Of("Prims")[0].vertices.size(), 3u);
    ASSERT_EQ(outer.Of("FillRect")[0].vertices.size(), 1u);
    EXPECT_EQ(outer.Of("FillRect")[0].vertices[0].z, 5u);
    EXPECT_EQ(Records().size(), first);
    {
      qmr::test::GsRecorder inner(/*pass_through=*/true);
      ::Gs_FillScreen(kEnv, 0x80FFFFFF);
      EXPECT_EQ(inner.Count("FillScreen"), 1u);
      EXPECT_EQ(Records().size(), first + 1);
    }
    ::Gs_ClearScreen(kEnv);
    EXPECT_EQ(outer.Count("ClearScreen"), 1u);
    EXPECT_EQ(outer.Count("FillScreen"), 1u);
    EXPECT_EQ(Records().size(), first + 1);
  }
  ::Gs_ClearScreen(kEnv);
  EXPECT_EQ(Records().size(), first + 2);
  // The table given back by an install is the one that was in place.
  const GsCalls* real = Gs_SetCalls(nullptr);
  EXPECT_EQ(real, &Gs_BuiltCalls());
}

}  // namespace
}  // namespace hal::gs
