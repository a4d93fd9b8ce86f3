#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/world/camera.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/pad/pad.h"
#include "support/camera_image.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/world_image.h"

namespace {

using namespace camera;

// A controller of the tests: its shot is whatever the test put in `pin`.
struct Pin {
  float eye[4] = {0, 0, 0, 1}, watch[4] = {0, 0, 5, 1};
  float distance = 0;
};
Pin pin;
constexpr GuestAddr kPinVtable = 0x3ffe00;
std::int32_t PinCompute(GuestAddr, GuestAddr, ControllerOutput* out) {
  std::memcpy(out->c, pin.eye, 16);
  std::memcpy(out->d, pin.watch, 16);
  std::memcpy(out->a, pin.watch, 16);
  std::memcpy(out->b, pin.watch, 16);
  return 1;
}
float PinDistance(GuestAddr) { return pin.distance; }
const GuestRegistrar kPinRegistrations{{
    {0x3ffd00, GUEST_FN(PinCompute)},
    {0x3ffd10, GUEST_FN(PinDistance)},
}};

class CameraTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    pin = Pin{};
    Camera_ResetForTest();
    Host_ResetRand();
    qmr::test::WriteWorldConstants();
    qmr::test::CameraImage_WriteAll();
    // Pin: destructor, Compute, Attach, Distance, After, Recentre, Detach, Step, Flags.
    const std::uint32_t slots[9] = {0x150750, 0x3ffd00, 0x150da0, 0x3ffd10, 0x1506a0,
                                    0x1507a0, 0x150e50, 0x1506a0, 0x150430};
    for (std::uint32_t k = 0; k < 9; ++k) Guest_WriteU32(kPinVtable + 8 + 4 * k, slots[k]);
    Guest_WriteU32(kGuestFrameRate, 30);
    for (GuestAddr port : {Pad_RecordAddr(0), Pad_RecordAddr(1)}) {
      Guest_WriteU8(port + pad_record::kRightX, 128);
      Guest_WriteU8(port + pad_record::kRightY, 128);
    }
    cam_ = Camera_Init(Alloc(kSize));
    m_ = cam_ + kManager;
  }
  void TearDown() override {
    Camera_Free(cam_, 1);
    DropGrid();
    GuestMemoryTest::TearDown();
  }
  void DropGrid() {
    if (holder_ != 0) MapGrid_Free(holder_, 1);
    Guest_Free(Guest_Ptr(grid_data_));
    holder_ = grid_data_ = 0;
    Guest_WriteU32(m_ + kGridCell, 0);
  }
  static GuestAddr Alloc(std::uint32_t n) { return Guest_Addr(Guest_Alloc(n)); }
  GuestAddr PushPin() {
    const GuestAddr c = Alloc(16);
    Guest_WriteU32(c, kPinVtable);
    Camera_PushController(m_, c);
    return c;
  }
  // A grid of 20 x 20 unit cells around the origin: walls (blocked) where
  // `wall` says so; spot areas (0x40) at x < 0 when `spots`.
  void Grid(bool (*wall)(int column, int row), bool spots = false) {
    qmr::test::MapAttrBuilder b(20, 20, 100.0f, 10, 10);
    qmr::test::AttrRecordSpec open, blocked, spot;
    open.id = 0, open.flags = 1, open.extra = 0;
    blocked.id = 1, blocked.flags = 2, blocked.extra = 0;
    spot.id = 2, spot.flags = 0x41, spot.extra = 0;
    b.Record(open).Record(blocked).Record(spot);
    for (int r = 0; r < 20; ++r)
      for (int c = 0; c < 20; ++c) b.Cell(c, r, wall(c - 10, r - 10) ? 1 : (spots && c < 10 ? 2 : 0));
    const std::vector<std::uint8_t> file = b.Build();
    grid_data_ = Alloc(static_cast<std::uint32_t>(file.size()));
    std::memcpy(Guest_Ptr(grid_data_), file.data(), file.size());
    holder_ = Alloc(4);
    MapGrid_Clear(holder_);
    MapGrid_Load(holder_, grid_data_);
    Guest_WriteU32(m_ + kGridCell, holder_);
  }
  void SetPoint(GuestAddr at, float x, float y, float z, float w = 1) {
    qmr::test::WriteGuestFloats(at, {x, y, z, w});
  }
  const float* View() const { return static_cast<const float*>(Guest_Ptr(m_ + kView)); }
  GuestAddr cam_ = 0, m_ = 0, holder_ = 0, grid_data_ = 0;
};

TEST_F(CameraTest, ANewCameraStandsWithAFreeCamAndItsDefaults) {
  EXPECT_EQ(Guest_ReadU32(kManagerWord), m_);
  const GuestAddr control = Guest_ReadU32(m_ + kControl);
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(control)), kFreeCamVtable);
  EXPECT_EQ(Camera_GetFlags(m_), 0);
  const GuestAddr holder = Guest_ReadU32(m_ + kEaseHolder);
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(holder)), kEaseFollowVtable);
  // The view of a still camera: eye, forward and up of the manager.
  for (int i = 0; i < 3; ++i) Camera_Step(cam_);
  const GuestAddr out = Alloc(64);
  Camera_BuildView(cam_, out);
  const float* v = static_cast<const float*>(Guest_Ptr(out));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(v[i])) << i;
  // An up along the forward keeps the previous side axis: no NaN appears.
  const float before = v[0];
  qmr::test::WriteGuestFloats(cam_ + kUp, {0, 0, 1, 0});
  qmr::test::WriteGuestFloats(cam_ + kForward, {0, 0, 1, 0});
  Camera_BuildView(cam_, out);
  EXPECT_EQ(v[0], before);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(v[i])) << i;
  Guest_Free(Guest_Ptr(out));
}

TEST_F(CameraTest, EasingSnapsOnACutThenEases) {
  SetPoint(m_ + kView, 0, 0, 0);
  pin.eye[0] = 4.0f;
  Guest_WriteI32(m_ + kCuts, 1);
  PushPin();
  EXPECT_EQ(Guest_ReadI32(m_ + kCuts), 0);
  EXPECT_FLOAT_EQ(View()[0], 4.0f);  // snapped in the call
  EXPECT_EQ(std::memcmp(Guest_Ptr(m_ + kWatch), Guest_Ptr(m_ + kWantedWatch), 48), 0);
  // The next push eases: the default ease moves at most a fifth of the way.
  pin.eye[0] = 7.0f;
  PushPin();
  EXPECT_GT(View()[0], 4.0f);
  EXPECT_LE(View()[0], 4.0f + 0.2f * 3.0f + 1e-5f);
  float last = View()[0];
  for (int i = 0; i < 20; ++i) {
    Camera_Step(cam_);
    EXPECT_LE(View()[0] - last, 0.2f * (7.0f - last) + 1e-5f);
    last = View()[0];
  }
  // A jump of more than 8 units snaps at once.
  pin.eye[0] = 30.0f;
  Camera_Step(cam_);
  EXPECT_FLOAT_EQ(View()[0], 30.0f);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(m_ + kControl) + kBlendFrames), 15);

  // EaseFrames of three frames: 1/3, 1/2, then there.
  pin.eye[0] = 33.0f;
  Camera_SetPendingEase(m_ + kEaseHolder, CamEase_InitFrames(Alloc(8), 3));
  Camera_ApplyEase(m_ + kEaseHolder);
  const float expected[3] = {31.0f, 32.0f, 33.0f};
  for (float e : expected) {
    Camera_Step(cam_);
    EXPECT_FLOAT_EQ(View()[0], e);
  }
  // A fixed ease keeps its clamped rate; the default comes back when applied without one.
  Camera_SetPendingEase(m_ + kEaseHolder, CamEase_InitFixed(Alloc(8), 3.0f));
  Camera_ApplyEase(m_ + kEaseHolder);
  EXPECT_EQ(Guest_ReadF32(Guest_ReadU32(Guest_ReadU32(m_ + kEaseHolder)) + 4), 1.0f);
  Camera_ApplyEase(m_ + kEaseHolder);
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(Guest_ReadU32(m_ + kEaseHolder))), kEaseFollowVtable);
}

TEST_F(CameraTest, AShakeAlternatesAndFades) {
  PushPin();
  for (int i = 0; i < 30; ++i) Camera_Step(cam_);  // settled
  const float rest = Guest_ReadF32(cam_ + kForward + 4);
  Camera_Shake(0.0f, m_, 0);
  Camera_Shake(0.1f, m_, -3);
  Camera_Step(cam_);
  EXPECT_FLOAT_EQ(Guest_ReadF32(cam_ + kForward + 4), rest);  // no frames: no shake
  Camera_Shake(0.1f, m_, 10);
  float previous_size = 1.0f;
  for (int frame = 0; frame < 9; ++frame) {
    Camera_Step(cam_);
    const float dy = Guest_ReadF32(cam_ + kForward + 4) - rest;
    const float amplitude = 0.1f - 0.003f * static_cast<float>(frame + 1);
    EXPECT_NEAR(std::fabs(dy), amplitude, 0.01f) << frame;
    EXPECT_EQ(dy > 0, (9 - frame) % 2 == 1) << frame;  // odd frames left: up
    EXPECT_LT(std::fabs(dy), previous_size);
    previous_size = std::fabs(dy);
  }
  Camera_Step(cam_);
  EXPECT_NEAR(Guest_ReadF32(cam_ + kForward + 4), rest, 1e-4f);
}

TEST_F(CameraTest, AnEyeInAWallTurnsToTheClearSideNearestTheView) {
  Grid([](int, int row) { return row < 0; });  // walls wherever z <= -1
  const float pivot[4] = {0.5f, 1, 0.5f, 1}, eye[4] = {0.5f, 1, -2.5f, 1};
  const float view[4] = {3.5f, 1, 0.5f, 1};
  CameraTrace r{};
  EXPECT_EQ(Camera_FindClearView(2.5f, holder_, pivot, eye, &r, view), 1);
  // The candidate at 90 degrees (12 steps of 22.5 from 180) is the nearest
  // clear one; its neighbours are a whole unit farther.
  EXPECT_NEAR(r.point[0], 3.5f, 0.01f);
  EXPECT_NEAR(r.point[2], 0.5f, 0.01f);
  EXPECT_GE(r.clear, 2.5f);
  // All walls: nothing clear, -1.
  DropGrid();
  Grid([](int, int) { return true; });
  EXPECT_EQ(Camera_FindClearView(2.5f, holder_, pivot, eye, &r, view), -1);
  // Without a grid the eye is clear.
  EXPECT_EQ(Camera_FindClearView(2.5f, 0, pivot, eye, &r, view), 0);
  EXPECT_FLOAT_EQ(r.clear, 3.0f);

  // Lines beyond the grid trace's reach are refused whole, not cut into
  // billions of steps.
  const float far[4] = {0.5f, 1, 1e9f, 1}, huge[4] = {0.5f, 1, 4e12f, 1};
  for (const float* to : {far, huge}) {
    EXPECT_EQ(Camera_TraceLine(holder_, pivot, to, &r), 0);
    EXPECT_EQ(r.clear, 0.0f);
    EXPECT_EQ(r.kind, 0);
  }
}

TEST_F(CameraTest, AWallBetweenThePivotAndTheEyePullsTheEyeIn) {
  Grid([](int column, int row) { return row < -1 && column < 5 && column > -5; });
  pin.eye[0] = 0.5f, pin.eye[1] = 1, pin.eye[2] = -3.5f;
  pin.watch[0] = 0.5f, pin.watch[1] = 1, pin.watch[2] = 0.5f;
  pin.distance = 1.0f;
  Guest_WriteI32(m_ + kCuts, 1);
  PushPin();
  // The eye is not inside the wall: it stands on the clear side.
  EXPECT_GT(Guest_ReadF32(m_ + kWantedView + 8), -2.0f);
  for (int i = 0; i < 5; ++i) Camera_Step(cam_);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(View()[i]));
}

// Characters for the controllers.
struct Who {
  GuestAddr status = 0, words = 0;
};
Who MakeStatus(float x, float z, bool locked, bool down) {
  Who w;
  w.status = Guest_Addr(Guest_Alloc(224));
  w.words = Guest_Addr(Guest_Alloc(16));
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
  std::memcpy(Guest_Ptr(w.status + 80), m, 64);
  Guest_WriteU32(w.status + 200, w.words);
  Guest_WriteU32(w.status + 204, w.words + 4);
  Guest_WriteU32(w.status + 212, w.words + 8);
  if (down) Guest_WriteI32(w.words + 4, 0x200);
  if (locked) {
    Guest_WriteI32(w.words + 8, 0x1000000);
    Guest_WriteU32(w.status + 192, w.status);  // any foe
  }
  return w;
}

TEST_F(CameraTest, ControllersHandOverByTheirRules) {
  Grid([](int, int) { return false; }, true);
  qmr::test::ScopedEnv env;
  env.Set("QMR_TRACE_CAM", "1").OnChange(&Camera_ResetForTest);
  struct Row {
    GuestAddr from;
    bool locked, down, spot;
    std::int32_t hold;
    GuestAddr pushed;  // 0: nothing handed over
  };
  const Row rows[] = {
      {kFollowCamVtable, true, false, false, 0, kDuelCamVtable},
      {kFollowCamVtable, false, false, true, 0, kSpotCamVtable},
      {kFollowCamVtable, false, true, false, 0, kDeathCamVtable},
      {kFollowCamVtable, false, false, false, 0, 0},
      {kSpotCamVtable, false, false, true, 0, 0},
      {kSpotCamVtable, false, false, false, 0, kFollowCamVtable},
      {kDuelCamVtable, true, true, false, 0, kDeathCamVtable},
      {kDuelCamVtable, true, false, true, 0, kSpotCamVtable},
      {kDuelCamVtable, true, false, false, 0, 0},
      {kDuelCamVtable, false, false, false, 0, kFollowCamVtable},
      {kDeathCamVtable, false, true, false, 0, 0},
      {kDeathCamVtable, false, false, false, 3, 0},
      {kDeathCamVtable, true, false, false, 0, kDuelCamVtable},
      {kDeathCamVtable, false, false, false, 0, kFollowCamVtable},
  };
  for (const Row& row : rows) {
    const Who s = MakeStatus(row.spot ? -2.5f : 2.5f, 0.5f, row.locked, row.down);
    GuestAddr c = 0;
    if (row.from == kFollowCamVtable) {
      c = FollowCam_Init(Alloc(kFollowCamSize), s.status, kFollowOutside);
    } else if (row.from == kSpotCamVtable) {
      c = Alloc(kSpotCamSize);
      Guest_WriteU32(c, kSpotCamVtable);
      Guest_WriteU32(c + 16, s.status);
      FollowCam_Init(c + 48, s.status, kFollowSpot);
    } else if (row.from == kDuelCamVtable) {
      c = Alloc(kDuelCamSize);
      Guest_WriteU32(c, kDuelCamVtable);
      Guest_WriteU32(c + 16, s.status);
    } else {
      c = Alloc(kDeathCamSize);
      Guest_WriteU32(c, kDeathCamVtable);
      Guest_WriteU32(c + 4, s.status);
    }
    Camera_PushController(m_, c);
    if (row.from == kDeathCamVtable) Guest_WriteI32(c + 48, row.hold);
    std::string out;
    {
      qmr::test::CaptureOutput capture;
      Camera_Step(cam_);
      out = capture.out();
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "[cam] push controller vtable 0x%X", row.pushed);
    if (row.pushed == 0) {
      EXPECT_EQ(out.find("[cam] push"), std::string::npos) << std::hex << row.from << " " << out;
    } else {
      EXPECT_EQ(out.rfind(expected, 0), 0u) << std::hex << row.from << " -> " << out;
    }
    if (row.from == kDeathCamVtable && row.hold > 0) {
      EXPECT_EQ(Guest_ReadI32(c + 48), row.hold - 1);
    }
    Camera_PushController(m_, 0);  // the next row starts from nothing
    Guest_Free(Guest_Ptr(s.status));
    Guest_Free(Guest_Ptr(s.words));
  }
}

TEST_F(CameraTest, ControllerShots) {
  const Who s = MakeStatus(0, 0, false, false);
  const Who foe = MakeStatus(0, 1, false, false);
  ControllerOutput out{};
  // FollowCam: pitch 8.5 p, back at once on release without option bit 0.
  const GuestAddr options = Alloc(256);
  Guest_WriteU32(kGuestOptionsWord, options);
  const GuestAddr follow = FollowCam_Init(Alloc(kFollowCamSize), s.status, kFollowOutside);
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kRightY, 60);  // s = 20/128
  EXPECT_EQ(FollowCam_Compute(follow, m_, &out), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(follow + 96), std::min(8.5f * 0.1f * 20.0f / 128.0f, 0.8f));
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kRightY, 128);
  FollowCam_Compute(follow, m_, &out);
  EXPECT_EQ(Guest_ReadF32(follow + 96), 0.0f);
  // With option bit 0 the pitch stays after the release until S walks 0.25 away.
  Guest_WriteU32(options + 16, 1);
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kRightY, 60);
  FollowCam_Compute(follow, m_, &out);
  const float kept = Guest_ReadF32(follow + 96);
  EXPECT_NE(kept, 0.0f);
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kRightY, 128);
  FollowCam_Compute(follow, m_, &out);
  EXPECT_EQ(Guest_ReadF32(follow + 96), kept);
  Guest_WriteF32(s.status + 128, 0.3f);
  FollowCam_Compute(follow, m_, &out);
  EXPECT_EQ(Guest_ReadF32(follow + 96), 0.0f);
  Guest_WriteF32(s.status + 128, 0.0f);
  // Without S no shot, and its Step hands over nothing.
  Guest_WriteU32(follow + 160, 0);
  EXPECT_EQ(FollowCam_Compute(follow, m_, &out), 0);
  Guest_Free(Guest_Ptr(follow));

  // DuelCam with the foe one unit away: f = -0.5, e = 1.3962635.
  const GuestAddr duel = Alloc(kDuelCamSize);
  Guest_WriteU32(duel + 16, s.status);
  Guest_WriteU32(s.status + 192, foe.status);
  ASSERT_EQ(DuelCam_Compute(duel, m_, &out), 1);
  EXPECT_FLOAT_EQ(out.a[2], -0.5f);
  EXPECT_NEAR(std::fabs(out.c[0]), 4.0f * std::sin(1.3962635f), 1e-4f);
  EXPECT_NEAR(out.c[2], 4.0f * std::cos(1.3962635f), 1e-4f);
  Guest_Free(Guest_Ptr(duel));

  // Two spots facing S: the first in list order wins.
  const GuestAddr spots = Alloc(96);
  qmr::test::WriteGuestFloats(spots, {0, 0, -5, 1, 0, 0, 0, 1});
  qmr::test::WriteGuestFloats(spots + 32, {0, 0, -4, 1, 0, 0, 0, 1});
  qmr::test::WriteGuestFloats(spots + 64, {0, 0, 40, 1, 0, 0, 0, 1});  // too far
  Guest_WriteU32(kSpotListWord, spots);
  Guest_WriteI32(kSpotCountWord, 3);
  const GuestAddr spot = Alloc(kSpotCamSize);
  Guest_WriteU32(spot + 16, s.status);
  FollowCam_Init(spot + 48, s.status, kFollowSpot);
  SpotCam_Attach(spot, m_);
  EXPECT_EQ(Guest_ReadU32(spot + 4), spots);
  // A count the memory cannot hold is not read.
  Guest_WriteI32(kSpotCountWord, 0x7fffffff);
  SpotCam_Attach(spot, m_);
  EXPECT_EQ(Guest_ReadU32(spot + 4), 0u);
  Guest_Free(Guest_Ptr(spot));

  // A DeathCam made with the camera on S's left mirrors the shot.
  Guest_WriteU32(s.status + 216, foe.status);
  qmr::test::WriteGuestFloats(m_ + kView, {-3, 1, 0, 1});
  const GuestAddr death = Alloc(kDeathCamSize);
  Guest_WriteU32(death + 4, s.status);
  Guest_WriteU32(death + 8, foe.status);
  DeathCam_Attach(death, m_);
  EXPECT_EQ(Guest_ReadF32(death + 16), -1.0f);
  qmr::test::WriteGuestFloats(m_ + kView, {3, 1, 0, 1});
  DeathCam_Attach(death, m_);
  EXPECT_EQ(Guest_ReadF32(death + 16), 1.0f);
  Guest_Free(Guest_Ptr(death));

  // Talkers side by side, the camera heading along their line: pushed to 30 degrees off.
  Guest_WriteF32(foe.status + 128, 0.0f);
  Guest_WriteF32(foe.status + 136, 2.0f);
  const GuestAddr talk = TalkCam_Init(Alloc(kTalkCamSize));
  TalkCam_Set(1.2f, 10.0f, talk, s.status, foe.status);
  Guest_WriteF32(talk + 16, 0.0f);
  ASSERT_EQ(TalkCam_Compute(talk, m_, &out), 1);
  EXPECT_NEAR(std::fabs(Guest_ReadF32(talk + 16)), 0.5235988f, 2e-3f);
  // A heading already 90 degrees off stays, wrapped as the same angle.
  Guest_WriteF32(talk + 16, 1.5707964f);
  TalkCam_Compute(talk, m_, &out);
  EXPECT_NEAR(Guest_ReadF32(talk + 16), 1.5707964f, 2e-3f);
  Guest_Free(Guest_Ptr(talk));
  for (const Who& w : {s, foe}) {
    Guest_Free(Guest_Ptr(w.status));
    Guest_Free(Guest_Ptr(w.words));
  }
  Guest_Free(Guest_Ptr(spots));
  Guest_Free(Guest_Ptr(options));
}

// A TalkCam with no one to frame would read its talkers at guest address 0:
// it hands the view to a FollowCam of the speaker (none when there is none),
// and the camera goes on from there without a shot of its own.
TEST_F(CameraTest, ATalkCamWithoutItsTalkersFallsBackToTheFollowCam) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_TRACE_CAM", "1").OnChange(&Camera_ResetForTest);
  const Who speaker = MakeStatus(0, 0, false, false);
  const Who listener = MakeStatus(0, 2, false, false);
  struct Case {
    const char* name;
    bool has_speaker, has_listener, speaker_has_foe;
    bool falls_back;
  };
  const Case cases[] = {
      {"no speaker", false, true, false, true},
      {"no one at all", false, false, false, true},
      {"a speaker alone", true, false, false, true},
      {"a speaker facing a foe", true, false, true, false},  // the foe is the listener
      {"both talkers", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guest_WriteU32(speaker.status + 192, c.speaker_has_foe ? listener.status : 0);
    SetPoint(m_ + kView, 0, 1, -3);
    SetPoint(m_ + kWatch, 0, 1, 0);
    const GuestAddr talk = TalkCam_Init(Alloc(kTalkCamSize));
    TalkCam_Set(1.2f, 10.0f, talk, c.has_speaker ? speaker.status : 0, c.has_listener ? listener.status : 0);
    std::string out;
    {
      qmr::test::CaptureOutput capture;
      Camera_PushController(m_, talk);  // attached, then asked for its first shot
      for (int i = 0; i < 3; ++i) Camera_Step(cam_);
      out = capture.out();
    }
    const GuestAddr active = Guest_ReadU32(Guest_ReadU32(m_ + kControl) + kActive);
    ASSERT_NE(active, 0u);
    char follow[64];
    std::snprintf(follow, sizeof follow, "[cam] push controller vtable 0x%X", kFollowCamVtable);
    if (c.falls_back) {
      EXPECT_EQ(Guest_ReadU32(active), kFollowCamVtable);
      EXPECT_EQ(Guest_ReadU32(active + 160), c.has_speaker ? speaker.status : 0u);
      // One hand-over, in the TalkCam's first shot; the FollowCam keeps the view after it.
      EXPECT_NE(out.find(follow), std::string::npos) << out;
      EXPECT_EQ(out.find(follow), out.rfind(follow)) << out;
    } else {
      EXPECT_EQ(active, talk);
      EXPECT_EQ(out.find(follow), std::string::npos) << out;
    }
    for (std::uint32_t k = 0; k < 12; ++k) EXPECT_TRUE(std::isfinite(Guest_ReadF32(cam_ + 4 * k))) << k;
    qmr::test::CaptureOutput quiet;
    Camera_PushController(m_, 0);  // the next case starts from nothing
  }
  for (const Who& w : {speaker, listener}) {
    Guest_Free(Guest_Ptr(w.status));
    Guest_Free(Guest_Ptr(w.words));
  }
}

TEST_F(CameraTest, AFreeCamRefusesToLookStraightUp) {
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kRightY, 0);  // full pitch every frame
  for (int i = 0; i < 200; ++i) Camera_Step(cam_);
  const GuestAddr free_cam = Guest_ReadU32(Guest_ReadU32(m_ + kControl));
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(Guest_ReadF32(free_cam + 16 + 4 * k))) << k;
  float flat[16];
  Camera_FlatForward(flat);
  for (float f : flat) EXPECT_TRUE(std::isfinite(f));
}

}  // namespace
