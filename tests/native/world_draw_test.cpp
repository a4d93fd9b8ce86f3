/*
 * Tests World_Draw on a guest map holding a one-strip sky, a one-strip model and a seven-texture
 * water set, with a camera block written into guest memory. Each test calls Frame, which begins a
 * recorded world frame, draws the map and returns the recorded lines. The tests then check the
 * order of clear, fog and views, and the triangle counts set by the fog distance. They also cover
 * water texture cycling, hiding the sky through the environment, and the caching of edge points.
 * Changing an environment flag runs the world-draw and view reset functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "native/matrix.h"
#include "native/native_map.h"
#include "native/view.h"
#include "native/world_draw.h"
#include "support/capture.h"
#include "support/env.h"
#include "game/world/map_grid.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/texture_builders.h"
#include "support/world_frame.h"

namespace {

using Lines = std::vector<std::string>;
// Guest address where SetUp writes the twelve camera floats that World_Draw reads.
constexpr GuestAddr kCamera = 0x300000;

// Builds one identity root bone (parent -1) and one strip of three grey vertices, each at w = 1 on
// a different unit axis; SetUp uses it for both the sky and the map model.
NativeModel OneStrip() {
  NativeModel m;
  NativeBone b{};
  Mat4_Identity(b.first);
  b.parent = -1;
  m.bones.push_back(b);
  NativeStrip s;
  s.list = 1;
  for (int i = 0; i < 3; ++i) {
    NativeVertex v{};
    v.position[i] = 1.0f;
    v.position[3] = 1.0f;
    v.colour = 0x80808080u;
    s.vertices.push_back(v);
  }
  m.strips.push_back(s);
  return m;
}

class WorldDrawTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // With the three QMR_NO_ flags cleared, sky, water and fog are all drawn unless a test sets
    // one; the two reset functions run whenever a test changes the environment.
    env_.Unset("QMR_NO_SKY").Unset("QMR_NO_WATER").Unset("QMR_NO_FOG").OnChange(&WorldDraw_ResetForTest).OnChange(&View_ResetForTest);
    map_ = Map_Ctor(Guest_Addr(Guest_Alloc(kMapObjectSize)));
    NativeMap& m = *Map_Find(map_);
    m.sky = OneStrip();
    m.sky_present = 1;
    m.model = OneStrip();
    m.model_loaded = 1;
    qmr::test::TextureBlockBuilder b;
    // Seven 4 x 4 textures (log2 size 2), each filled with 64 bytes of the value i + 1, so every
    // index yields a distinct texture.
    for (int i = 0; i < 7; ++i) {
      qmr::test::TexRecordSpec s;
      s.log2_width = s.log2_height = 2;
      b.Add(s, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i + 1)));
    }
    ASSERT_TRUE(hal::gs::TextureSet_Load(m.water, b.Build()));
    m.water_present = 1;
    const float cam[12] = {0, 2, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    for (std::uint32_t k = 0; k < 12; ++k) Guest_WriteF32(kCamera + 4 * k, cam[k]);
    Fog(0, 1, 100, 50);  // f3 <= f2: fog off
  }
  void TearDown() override {
    Map_Destroy(map_, 1);
    GuestMemoryTest::TearDown();
  }
  // Writes four floats into the guest fog block; in these tests f2 and f3 decide whether fog is on
  // and how far the ground reaches.
  static void Fog(float f0, float f1, float f2, float f3) {
    const float f[4] = {f0, f1, f2, f3};
    for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteF32(kGuestFogBlock + 4 * k, f[k]);
  }
  // The renderer frame number goes to BeginWorldFrame; the edge-point test passes different
  // numbers to reach or pass the reuse window.
  Lines Frame(std::int32_t renderer_frame = 2) {
    qmr::test::BeginWorldFrame(renderer_frame);
    World_Draw(map_, 0, kCamera, 0);
    return qmr::test::WorldFrameLines();
  }
  qmr::test::ScopedEnv env_;
  GuestAddr map_ = 0;
};

TEST_F(WorldDrawTest, ClearFogSkyMapAndWaterInOrder) {
  // The clear line shows the low three bytes, low byte first, with alpha dropped: 0xff102030
  // prints as 302010.
  Guest_WriteU32(kGuestFillColour, 0xff102030u);
  const Lines lines = Frame();
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0], "clear 302010");
  EXPECT_EQ(lines[1], "fog off");
  EXPECT_EQ(lines[2], "fog off");  // around the sky
  EXPECT_EQ(lines[3], "view 1 tag 0");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "view 2 tag 0"), 1);
  EXPECT_EQ(lines.back(), "end view");
  // The last view opened is view 0, followed by one draw line whose final word is its vertex
  // count.
  EXPECT_EQ(lines[lines.size() - 3], "view 0 tag 0");
  // Fog off: 27 x 26 tiles of two triangles.
  EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].rfind(' ') + 1), std::to_string(27 * 26 * 6));
  // Drawing also makes this map the current one.
  EXPECT_EQ(Map_Current(), Map_Find(map_));
}

TEST_F(WorldDrawTest, FogOnReachesItsEndAndAHugeEndIsCapped) {
  // Counts follow (2N + 3) x (2N + 2) tiles: N = 10 gives 23 x 22, the fog-off 27 x 26 matches N =
  // 12, and the cap of 64 gives 131 x 130.
  Fog(0, 1, 10, 80);  // N = 10: 23 x 22 tiles
  Lines lines = Frame();
  EXPECT_EQ(lines[1], "fog on");
  EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].rfind(' ') + 1), std::to_string(23 * 22 * 6));
  Fog(0, 1, 10, 1e30f);  // capped at 64 tiles out
  lines = Frame();
  EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].rfind(' ') + 1), std::to_string(131 * 130 * 6));
}

// A NaN in the map table's fog block reads as fog off, in the fog itself and
// in the water's reach (which would otherwise come from an int of NaN).
TEST_F(WorldDrawTest, ANaNFogEndTurnsFogOff) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    float f2, f3;
  } cases[] = {{"NaN end", 10, nan}, {"NaN start", nan, 80}, {"both NaN", nan, nan}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fog(0, 1, c.f2, c.f3);
    const Lines lines = Frame();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "fog off");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fog on"), 0);
    // Every NaN case falls back to the fog-off count of 27 x 26 x 6 = 4212 vertices.
    EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].rfind(' ') + 1), std::to_string(27 * 26 * 6));
  }
}

TEST_F(WorldDrawTest, WaterTexturesCycleOverThirtyFrames) {
  NativeMap& m = *Map_Find(map_);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 7; ++i) {
    hal::gs::SpriteRef ref;
    ref.texture = static_cast<std::uint8_t>(i);
    // The ids are looked up by texture index so each frame's water draw can be compared with them.
    ids.push_back(hal::gs::TextureSet_GetTexture(m.water, ref));
  }
  auto water_texture = [&] {
    Frame();
    const auto draws = qmr::test::WorldFrameDraws();
    // The water is the last draw of the frame.
    return draws.back().texture;
  };
  // Each Frame advances the counter before the water is drawn, so starting at 27 the three frames
  // see 28, 29 and then 0, wrapping at 30.
  m.water_counter = 27;
  EXPECT_EQ(water_texture(), ids[0]);  // counter 28
  EXPECT_EQ(water_texture(), ids[1]);  // counter 29
  EXPECT_EQ(water_texture(), ids[0]);  // counter 0
}

TEST_F(WorldDrawTest, TheSkyTurnsAndCanBeHidden) {
  NativeMap& m = *Map_Find(map_);
  // Turns the sky as the game would: 90000 steps of 0.002 add up to about 180 degrees, and float
  // rounding may leave the angle just under 180 or flip the half turn, so the check accepts
  // either.
  for (int i = 0; i < 90000; ++i) {
    m.sky_angle += 0.002f;
    if (m.sky_angle >= 180.0f) {
      m.sky_angle = 0.0f;
      m.sky_half_turn ^= 1;
    }
  }
  EXPECT_TRUE(m.sky_half_turn || m.sky_angle > 179.9f);
  Frame();
  // Setting the flag runs the reset functions, so the next frame drops view 1 (the sky) while view
  // 2 still appears once.
  env_.Set("QMR_NO_SKY", "1");
  const Lines lines = Frame();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "view 1 tag 0"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "view 2 tag 0"), 1);
}

TEST_F(WorldDrawTest, EdgePointsAreReusedNearbyAndRebuiltForAnotherGrid) {
  // Covered ground (extra bit 0) in column 0, open ground in column 1.
  const auto file = qmr::test::MapAttrBuilder(2, 1, 100.0f, 10, 0)
                        .Record({.id = 0, .flags = 1, .extra = 1, .height = 1.0f})
                        .Record({.id = 1, .flags = 1, .extra = 0, .height = 0.5f})
                        .Cell(0, 0, 0)
                        .Cell(1, 0, 1)
                        .Build();
  const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
  std::memcpy(Guest_Ptr(data), file.data(), file.size());
  // Builds the grid from the 2 x 1 attribute file copied into guest memory and makes it the active
  // one.
  Map_BuildGridAndActivate(map_, data);
  const GuestAddr manager = Guest_Addr(Guest_Alloc(128));
  // Stores a 128-byte block at this fixed guest address for the frame; the test clears the address
  // again at the end.
  Guest_WriteU32(0x2ee684, manager);
  // The player's record (id 0 in the actor table) stands at (-9.5, 0.5).
  const GuestAddr player_status = CharaStatus_Get(ActorTable_Get(), 0);
  Guest_WriteF32(player_status + 0x80, -9.5f);
  Guest_WriteF32(player_status + 0x88, 0.5f);
  // Frame 10 builds the edge-point list for the first time.
  Frame(10);
  const float* points = nullptr;
  // Column 0 (covered) is x in (-11, -10], row 0 is z in (-1, 1): of its six
  // samples only x = -10 has an open neighbour (+0.5), at z = -0.5, 0 and 0.5.
  ASSERT_EQ(WorldDraw_EdgePoints(&points), 3);
  EXPECT_FLOAT_EQ(points[0], -9.75f);
  EXPECT_FLOAT_EQ(points[1], 3.6f);
  EXPECT_FLOAT_EQ(points[2], -0.5f);
  EXPECT_FLOAT_EQ(points[3], 0.5f);
  // Within 15 frames and 2 units: the same list, even when the grid says otherwise now.
  Guest_WriteI16(data + 4 + 36 + 2, 5);
  // Frame 25 is 15 frames after frame 10, the limit of the reuse window, so the changed grid bytes
  // have no effect yet.
  Frame(25);
  EXPECT_EQ(WorldDraw_EdgePoints(&points), 3);
  // Another grid holder: rebuilt.
  const GuestAddr other = Guest_ReadU32(map_ + map_object::kGridHolder);
  // A fresh, cleared grid holder forces a rebuild on the very next frame, and the rebuilt list is
  // empty.
  Map_Find(map_)->grid_holder = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(Map_Find(map_)->grid_holder);
  Frame(26);
  EXPECT_EQ(WorldDraw_EdgePoints(&points), 0);
  Guest_Free(Guest_Ptr(Map_Find(map_)->grid_holder));
  // Puts the original holder back so TearDown's Map_Destroy sees the grid it built.
  Map_Find(map_)->grid_holder = other;
  for (GuestAddr a : {manager, data}) Guest_Free(Guest_Ptr(a));
  Guest_WriteU32(0x2ee684, 0);
}

}  // namespace
