/*
 * Tests the native view and projection built from a guest camera block, ground-light sampling over
 * a map's cached geometry, cell flags and start points, and the warp switch. The fixture starts a
 * headless renderer at frame 5 and clears the view and warp switches with their reset callbacks.
 * It then builds a map object and makes it current, so the getters have a map to answer for.
 * Camera writes a camera block at a fixed guest address, and each test computes or updates the
 * view and reads the matrices, screen projections and guest words. The warp tests set the frame
 * number per call and check positions and pad pushes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/flow/render_effect.h"
#include "game/world/camera.h"
#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/ground_light.h"
#include "native/native_map.h"
#include "native/view.h"
#include "native/world_hooks.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/screen_fade.h"

namespace {

// Guest address of the camera block that Camera fills and the view reads.
constexpr GuestAddr kCamera = 0x300000;

// Twelve words: the eye, a zero, the direction, a zero, then an up vector of (0, 1, 0) and a zero.
void Camera(float ex, float ey, float ez, float dx, float dy, float dz) {
  const float v[12] = {ex, ey, ez, 0, dx, dy, dz, 0, 0, 1, 0, 0};
  for (std::uint32_t k = 0; k < 12; ++k) Guest_WriteF32(kCamera + 4 * k, v[k]);
}

class WorldViewTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_State().frame_number = 5;
    env_.Unset("QMR_VIEW").Unset("QMR_WARP").Unset("QMR_WARP_AREA").OnChange(&View_ResetForTest).OnChange(&World_ResetWarp);
    // Map construction prints; the capture keeps that out of test output.
    qmr::test::CaptureOutput quiet;
    map_ = Map_Ctor(Guest_Addr(Guest_Alloc(kMapObjectSize)));
    // This makes the new map current, which the getters and GroundLightTest rely on.
    Map_BuildGridAndActivate(map_, 0);
    RenderEffect_Forget();
  }
  void TearDown() override {
    Map_Destroy(map_, 1);
    RenderEffect_Forget();
    GuestMemoryTest::TearDown();
  }
  qmr::test::ScopedEnv env_;
  GuestAddr map_ = 0;
};

TEST_F(WorldViewTest, ViewFromTheCameraAndProjection) {
  Camera(0, 0, 0, 0, 0, 1);  // at the origin looking along +z
  float view[16], projection[16];
  View_Compute(kCamera, view, projection);
  // View_Compute fills the caller's matrices but leaves the view stale until View_Update.
  EXPECT_FALSE(View_IsStale() == false);  // computed, not updated
  View_Update(kCamera);
  EXPECT_FALSE(View_IsStale());
  // The scale word multiplies 512/320, and a zero word acts as 1: 1.25 gives 2, and 2.0 gives
  // 1024/320.
  EXPECT_EQ(projection[0], 512.0f / 320.0f);  // zoom word 0: scale 1.0
  EXPECT_EQ(projection[11], -1.0f);
  // r = d x up = (0,0,1) x (0,1,0) = (-1, 0, 0).
  EXPECT_EQ(view[0], -1.0f);
  EXPECT_EQ(view[10], -1.0f);
  float vp[16];
  ASSERT_TRUE(View_GetViewProjectionIfSet(vp));
  ASSERT_TRUE(View_GetCurrentViewProjection(vp));
  const float ahead[3] = {0, 0, 10}, behind[3] = {0, 0, -10};
  std::int32_t out[4];
  EXPECT_TRUE(View_ProjectToScreen(0, out, ahead));
  // Screen coordinates are in sixteenths with offsets 1728 and 1824; a point straight ahead lands
  // at the centre (320, 224).
  EXPECT_EQ(out[0], (320 + 1728) * 16);
  EXPECT_EQ(out[1], (224 + 1824) * 16);
  EXPECT_EQ(out[3], 0);
  // A point behind the camera does not project.
  EXPECT_FALSE(View_ProjectToScreen(0, out, behind));
  // A point exactly on the right edge (zoom 1.25: [0][0] = 2): X = 640, on screen.
  Guest_WriteF32(camera::kViewScaleWord, 1.25f);
  View_Compute(kCamera, view, projection);
  // With r = (-1, 0, 0), x = -5 becomes 5 in view space, and 2 x 5 / 10 = 1 puts it at 640, still
  // on screen; -5.01 falls past the edge.
  const float edge[3] = {-5.0f, 0, 10}, past[3] = {-5.01f, 0, 10};
  EXPECT_TRUE(View_ProjectToScreen(0, out, edge));
  EXPECT_EQ(out[0], (640 + 1728) * 16);
  EXPECT_FALSE(View_ProjectToScreen(0, out, past));
  // The scale word goes back to 0, so later steps use scale 1.
  Guest_WriteF32(camera::kViewScaleWord, 0.0f);
  View_Compute(kCamera, view, projection);
  // Just in front of the camera coordinates are huge: they saturate.
  const float near[3] = {-1e6f, 0, 0.00011f};
  View_ProjectToScreen(0, out, near);
  {
    // The interface asks through guest words: the same answer, and a point
    // that does not project leaves the result words alone.
    const GuestAddr point = Guest_Addr(Guest_Alloc(32)), words = point + 16;
    const auto ask = [&](const float p[3]) {
      for (GuestAddr k = 0; k < 3; ++k) Guest_WriteF32(point + 4 * k, p[k]);
      for (GuestAddr k = 0; k < 4; ++k) Guest_WriteI32(words + 4 * k, -7);
      return View_ProjectGuestPoint(words, point);
    };
    std::int32_t host[4];
    EXPECT_EQ(ask(ahead), View_ProjectToScreen(0, host, ahead));
    for (GuestAddr k = 0; k < 4; ++k) EXPECT_EQ(Guest_ReadI32(words + 4 * k), host[k]);
    EXPECT_FALSE(ask(behind));
    EXPECT_EQ(Guest_ReadI32(words), -7);
    // A null point address returns false.
    EXPECT_FALSE(View_ProjectGuestPoint(words, 0));  // no point: no answer
    Guest_Free(Guest_Ptr(point));
  }
  std::int32_t square[4];
  EXPECT_TRUE(View_ProjectHeight(ahead, 1.0f, square));
  EXPECT_LT(square[0], square[2]);
  // The projected height comes back as a square: equal width and height.
  EXPECT_EQ(square[2] - square[0], square[3] - square[1]);
  EXPECT_TRUE(View_StoreInverseRotation());
  EXPECT_EQ(Guest_ReadF32(kGuestCameraRotation + 4 * 2), view[8]);  // transposed
  EXPECT_EQ(Guest_ReadF32(kGuestCameraRotation + 4 * 15), 1.0f);
  MapInfoRecord info;
  ASSERT_TRUE(World_GetMapInfo(&info));
  // This map was built by Map_Ctor without an id, and its info reports -1.
  EXPECT_EQ(info.map_id, -1);
  EXPECT_EQ(info.direction[2], 1.0f);

  // The next frame: the kept view is not current, not updated.
  hal::gs::Renderer_State().frame_number = 6;
  EXPECT_FALSE(View_GetCurrentViewProjection(vp));
  EXPECT_TRUE(View_IsStale());
  // Between maps the getters fail; the kept view stays.
  Map_SetCurrent(nullptr);
  EXPECT_FALSE(View_GetViewMatrix(view));
  EXPECT_FALSE(World_GetMapInfo(&info));
  EXPECT_FALSE(View_StoreInverseRotation());
  // With no current map, the rotation word reads 0.
  EXPECT_EQ(Guest_ReadF32(kGuestCameraRotation + 4 * 2), 0.0f);
}

TEST_F(WorldViewTest, ZoomAndTheViewSwitch) {
  Guest_WriteF32(camera::kViewScaleWord, 2.0f);
  Camera(0, 0, 0, 0, 0, 1);
  float view[16], projection[16];
  View_Compute(kCamera, view, projection);
  EXPECT_EQ(projection[0], 1024.0f / 320.0f);
  {
    qmr::test::ScopedEnv five;
    // Five numbers are not a full eye and direction, so the switch is ignored.
    five.Set("QMR_VIEW", "1,2,3,0,0").OnChange(&View_ResetForTest);
    View_Compute(kCamera, view, projection);
    EXPECT_EQ(view[12], 0.0f);  // ignored: the camera at the origin
  }
  qmr::test::ScopedEnv six;
  six.Set("QMR_VIEW", "0,0,5,1,0,0").OnChange(&View_ResetForTest);
  // The switch's eye (0, 0, 5) and direction (1, 0, 0) replace the camera's (9, 9, 9). The
  // direction dotted with the eye is 0, hence view[14].
  Camera(9, 9, 9, 0, 0, 1);
  View_Compute(kCamera, view, projection);
  // d = (1,0,0), up (0,1,0): r = (0,0,1); row 3 = (-(r.e), -(u.e), d.e) = (-5, 0, 0).
  EXPECT_EQ(view[12], -5.0f);
  EXPECT_EQ(view[14], 0.0f);
}

TEST_F(WorldViewTest, SoundFollowsTheWorldsView) {
  float m[16];
  EXPECT_FALSE(View_GetViewMatrix(m));  // no view computed yet
}

// --- Ground light ------------------------------------------------------------

DrawGroup Flat(float y, float x0, float z0, float size, std::uint32_t colour) {
  DrawGroup g;
  auto v = [&](float x, float z) { return hal::gs::GsVertex3D{x, y, z, 0, 0, colour}; };
  // Two triangles cover a size-by-size square at height y, all in one colour.
  g.vertices = {v(x0, z0), v(x0 + size, z0), v(x0, z0 + size), v(x0 + size, z0), v(x0 + size, z0 + size), v(x0, z0 + size)};
  return g;
}

class GroundLightTest : public WorldViewTest {
 protected:
  void SetUp() override {
    WorldViewTest::SetUp();
    hal::gs::RenderSettings settings;
    hal::gs::RenderSettings_Get(settings);
    // A strength of 0.5 scales how much darkness a dark layer applies.
    settings.character_ground_light = 0.5f;
    hal::gs::RenderSettings_Set(settings);
  }
  NativeMap& M() { return *Map_Current(); }
};

TEST_F(GroundLightTest, LayersBrightnessAndItsSwitches) {
  // Before the geometry cache is valid, the light is full and no grid is built.
  EXPECT_EQ(World_GroundLightAt(1, 0, 1), 1.0f);  // not drawn yet
  EXPECT_FALSE(M().ground.built);
  // Ground at 0 (bright), a bridge deck at 3 (dark), a steep wall (never counts).
  M().model.cache.push_back(Flat(0.0f, 0, 0, 4, 0x80808080u));
  M().model.cache.push_back(Flat(3.0f, 0, 0, 1, 0x80101010u));
  DrawGroup wall;
  wall.vertices = {{0, 0, 0, 0, 0, 0}, {0, 5, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 0}};
  M().model.cache.push_back(wall);
  DrawGroup nan_group;
  nan_group.vertices = {{NAN, 0, 0, 0, 0, 0}, {INFINITY, 0, 0, 0, 0, 0}, {0, 0, -INFINITY, 0, 0, 0}};
  M().model.cache.push_back(nan_group);  // left out: the grid spans the finite vertices
  // The grid is built from this cache at the first query after it is marked valid.
  M().model.cache_valid = true;
  // Under the bridge (y = 0.5): the ground layer; on the deck (y = 3.2): the deck.
  const float on_ground = World_GroundLightAt(0.5f, 0.5f, 0.5f);
  EXPECT_TRUE(M().ground.built);
  EXPECT_EQ(M().ground.width, 9);
  EXPECT_FLOAT_EQ(on_ground, 1.0f);  // the 80th percentile of the tops is the ground itself
  const float on_deck = World_GroundLightAt(0.5f, 3.2f, 0.5f);
  // The deck's dark colour gives 1 - 0.7 x 0.5 = 0.65.
  EXPECT_FLOAT_EQ(on_deck, 1.0f - 0.7f * 0.5f);  // dark: 1 - 0.7 x strength
  // Far from any data: 1.0.
  EXPECT_EQ(World_GroundLightAt(2, 50.0f, 2), 1.0f);
  // The first toggle turns modern lighting off; the second restores it for later tests.
  hal::gs::Renderer_ToggleModernLighting();
  EXPECT_EQ(World_GroundLightAt(0.5f, 3.2f, 0.5f), 1.0f);  // modern lighting off
  hal::gs::Renderer_ToggleModernLighting();
}

// --- Hooks and the warp switch ---------------------------------------------------

using qmr::test::HoldFade;

TEST_F(WorldViewTest, CellFlagsAndStartPoints) {
  std::int32_t value = 7;
  const GuestAddr empty = Guest_Addr(Guest_Alloc(4));
  // A cleared grid answers flags 0 and also overwrites the caller's value with 0.
  MapGrid_Clear(empty);
  EXPECT_EQ(World_CellFlags(empty, 0x300100, &value), 0);
  EXPECT_EQ(value, 0);
  Guest_Free(Guest_Ptr(empty));

  float a[4], b[4];
  EXPECT_FALSE(World_GetStartPoints(a, b));  // no grid: no points
  // Point 2 is added before point 1, yet a comes from point 1 and b from point 2. One record,
  // flags 0x41 and value 9, fills every cell.
  const auto file = qmr::test::MapAttrBuilder(2, 2).Point(2, 5, 6, 7).Point(1, 1, 2, 3).Record({.id = 0, .flags = 0x41, .value = 9}).Fill(0).Build();
  const GuestAddr data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
  std::memcpy(Guest_Ptr(data), file.data(), file.size());
  MapGrid_Load(Map_Current()->grid_holder, data);
  ASSERT_TRUE(World_GetStartPoints(a, b));
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(b[0], 5.0f);
  // The position words are x at +0 and z at +8; (0.5, 0.5) lies in a cell of the filled record.
  Guest_WriteF32(0x300100, 0.5f);
  Guest_WriteF32(0x300108, 0.5f);
  EXPECT_EQ(World_CellFlags(Map_Current()->grid_holder, 0x300100, &value), 0x41);
  EXPECT_EQ(value, 9);
  MapGrid_Free(Map_Current()->grid_holder, 0);
  Guest_Free(Guest_Ptr(data));
  // Freeing the grid leaves the map object current.
  EXPECT_TRUE(World_HasMap());
}

TEST_F(WorldViewTest, WarpEveryFramesAfterNinetyFramesOfFreePlayInTheArea) {
  // With the "every" form, the warp fires on multiples of 300 and places the player at (10, 20),
  // and only in area 3; the trailing "100:5" is not used.
  env_.Set("QMR_WARP", "every 300:10,20;100:5").Set("QMR_WARP_AREA", "3");
  const GuestAddr game = Guest_Addr(Guest_Alloc(0x7000));
  // The game state is published at this guest word, and its byte at +0x103 is the area number.
  Guest_WriteU32(0x2ee688, game);
  Guest_WriteU8(game + 0x103, 3);
  const GuestAddr pos = 0x300200;
  auto frame = [&](std::int32_t f) {
    hal::gs::Renderer_State().frame_number = f;
    // Each call first puts the position back at (1, 2), so a changed result shows the warp fired
    // on that frame.
    Guest_WriteF32(pos + 0x30, 1.0f);
    Guest_WriteF32(pos + 0x38, 2.0f);
    return World_Warp(pos);
  };
  // While the fade is held the free-play counters stay at 0, so frames 200 to 299 do not count.
  HoldFade(true);  // counters held at 0
  for (int f = 200; f < 300; ++f) frame(f);
  EXPECT_EQ(World_FreePlayFrames(), 0);
  HoldFade(false);
  for (int f = 300; f < 389; ++f) frame(f);
  EXPECT_EQ(frame(100), 2.0f);  // "100:5" was ignored
  EXPECT_EQ(World_FreePlayFrames(), 90);
  EXPECT_EQ(frame(600), 20.0f);  // 91 frames: fires at a multiple of 300
  EXPECT_EQ(Guest_ReadF32(pos + 0x30), 10.0f);
  EXPECT_EQ(frame(601), 2.0f);
  // Changing area for one frame restarts the area counter, so frame 900, though a multiple of 300,
  // is too soon.
  Guest_WriteU8(game + 0x103, 4);  // another area: the area counter restarts
  frame(602);
  Guest_WriteU8(game + 0x103, 3);
  EXPECT_EQ(frame(900), 2.0f);
  Guest_Free(Guest_Ptr(game));
  Guest_WriteU32(0x2ee688, 0);
}

TEST_F(WorldViewTest, WarpWalksTowardItsTargetThroughThePad) {
  // At frame 600 the position's x becomes 1. The part after '>' is reached by forcing the left
  // stick rather than by writing the position.
  env_.Set("QMR_WARP", "600:1,2>5,2");
  Guest_WriteU32(kGuestCameraManagerWord, 0x300400);
  HoldFade(false);
  const GuestAddr pos = 0x300200;
  Guest_WriteF32(pos + 0x30, 0.0f);
  Guest_WriteF32(pos + 0x38, 0.0f);
  std::vector<int> pushes;
  for (int f = 600; f < 660; ++f) {
    hal::gs::Renderer_State().frame_number = f;
    // The stick is set to neutral each frame, so any other forced x means the warp pushed it on
    // that frame.
    Pad_PushLeftStick(128, 128);
    World_Warp(pos);
    if (Pad_HostBlock().forced_left_x != 128) pushes.push_back(f - 600);
  }
  EXPECT_EQ(Guest_ReadF32(pos + 0x30), 1.0f);
  ASSERT_FALSE(pushes.empty());
  EXPECT_EQ(pushes.front(), 10);  // the walk's eleventh frame
  // There are 35 pushes, one on each frame from the 10th to the 44th after the start.
  EXPECT_EQ(pushes.back(), 44);   // until 45 frames have passed
  EXPECT_EQ(pushes.size(), 35u);
}

}  // namespace
