#include "game/chara/map_step.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/world/actor_table.h"
#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/motion_builders.h"
#include "support/synthetic_image.h"

namespace {

using namespace qmr::test;

constexpr float kTol = 1e-5f;

// Record ids of the test grid.
enum : std::int16_t { kFlat = 0, kStep49 = 1, kStep50 = 2, kWall = 3, kRed = 4, kHigh = 5 };

// A character over a 4 x 4 grid of unit cells (flat ground unless a test
// says otherwise), with its status, action controller and bones.
class MapStepTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    SyntheticImage_WriteFrameRate(30);
    SyntheticImage_WriteStepDirections();
    chara_ = Guest_Addr(Guest_Alloc(chara::kOtherSize));
    status_ = Guest_Addr(Guest_Alloc(kCharaStatusSize));
    body_ = Guest_Addr(Guest_Alloc(body::kSize));
    CharaBody_Ctor(body_, status_);
    Guest_WriteI32(chara_ + chara::kReady, 1);
    Guest_WriteU32(chara_ + chara::kStatus, status_);
    Guest_WriteU32(chara_ + chara::kBody, body_);
    Bones(30);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(Guest_Ptr(status_ + chara::kStatusMatrix), identity, sizeof identity);
    Grid({});
  }
  void TearDown() override {
    grid_.Free();
    CharaBody_Dtor(body_, 1);
    FreeBones();
    GuestMemoryTest::TearDown();
  }
  void Bones(std::int32_t count) {
    FreeBones();
    Guest_WriteU32(status_ + chara::kStatusBones, MakeBoneSet(count));
  }
  void FreeBones() {
    if (const GuestAddr set = Guest_ReadU32(status_ + chara::kStatusBones)) {
      Guest_Free(Guest_Ptr(Guest_ReadU32(set + 4)));
      Guest_Free(Guest_Ptr(set));
    }
  }
  // Cells (column, row) -> record; every other cell flat.
  void Grid(const std::vector<std::array<std::int16_t, 3>>& cells) {
    grid_.Free();
    MapAttrBuilder b(4, 4);
    AttrRecordSpec flat, s49, s50, wall, red, high;
    s49.id = kStep49, s49.height = 0.49f;
    s50.id = kStep50, s50.height = 0.5f;
    wall.id = kWall, wall.flags = kAttrBlocked;
    red.id = kRed, red.red = 10, red.green = 20, red.blue = 30;
    high.id = kHigh, high.height = 1.1f;
    b.Record(flat).Record(s49).Record(s50).Record(wall).Record(red).Record(high).Fill(kFlat);
    for (const auto& c : cells) b.Cell(c[0], c[1], c[2]);
    grid_ = LoadGuestGrid(b.Build());
  }

  static void Put(GuestAddr at, float x, float y, float z) {
    const float v[4] = {x, y, z, 1.0f};
    std::memcpy(Guest_Ptr(at), v, sizeof v);
  }
  // Standing at `from` (also where the frame started), wanting `to`.
  void Walk(std::array<float, 3> from, std::array<float, 3> to, std::uint32_t act = body::kActWalk) {
    Put(status_ + chara::kStatusPosition, from[0], from[1], from[2]);
    Put(body_ + body::kFrameStart, from[0], from[1], from[2]);
    Put(body_ + body::kWanted, to[0], to[1], to[2]);
    Guest_WriteU32(body_ + 4, 1);
    Guest_WriteU32(body_ + body::kAct, act);
  }
  void Airborne(float vertical_speed) {
    Guest_WriteU32(body_ + body::kPosture, Guest_ReadU32(body_ + body::kPosture) | body::kAirborne);
    Guest_WriteF32(body_ + body::kVertical, vertical_speed);
  }
  std::uint32_t Step() { return Chara_StepMap(chara_, grid_.holder); }
  std::array<float, 3> Position() const {
    std::array<float, 3> p{};
    std::memcpy(p.data(), Guest_Ptr(status_ + chara::kStatusPosition), sizeof p);
    return p;
  }
  // StartFall clears the air vector that a test marks beforehand.
  void MarkAir() { Put(body_ + body::kAir, 9, 9, 9); }
  bool FallStarted() const { return Guest_ReadF32(body_ + body::kAir) == 0.0f; }

  GuestGrid grid_;
  GuestAddr chara_ = 0, status_ = 0, body_ = 0;
};

void ExpectAt(const std::array<float, 3>& p, float x, float y, float z) {
  EXPECT_NEAR(p[0], x, kTol);
  EXPECT_NEAR(p[1], y, kTol);
  EXPECT_NEAR(p[2], z, kTol);
}

TEST_F(MapStepTest, NotAskedToStepKeepsPlaceWhileColourAndBonesRefresh) {
  Grid({{{1, 1, kRed}}});
  Walk({1.5f, 0.25f, 1.5f}, {2.5f, 0, 2.5f});
  Guest_WriteU32(body_ + 4, 0);
  Guest_WriteF32(status_ + chara::kStatusHeadHeight, 9.0f);
  const GuestAddr bones = Guest_ReadU32(Guest_ReadU32(status_ + chara::kStatusBones) + 4);
  EXPECT_EQ(Step(), bones);
  ExpectAt(Position(), 1.5f, 0.25f, 1.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(chara_ + chara::kGround), 10.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(chara_ + chara::kGround + 8), 30.0f);
  // The identity skeleton puts the head at the root: its height is 0.
  EXPECT_FLOAT_EQ(Guest_ReadF32(status_ + chara::kStatusHeadHeight), 0.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(BoneAt(Guest_ReadU32(status_ + chara::kStatusBones), 20) + 0x34), 0.25f);

  // A skeleton without bone 20 keeps the head height it had.
  Bones(20);
  Guest_WriteF32(status_ + chara::kStatusHeadHeight, 9.0f);
  Step();
  EXPECT_FLOAT_EQ(Guest_ReadF32(status_ + chara::kStatusHeadHeight), 9.0f);

  // Not ready: nothing at all.
  Guest_WriteI32(chara_ + chara::kReady, 0);
  Guest_WriteF32(chara_ + chara::kGround, 0.0f);
  EXPECT_EQ(Step(), 0u);
  EXPECT_FLOAT_EQ(Guest_ReadF32(chara_ + chara::kGround), 0.0f);
}

TEST_F(MapStepTest, GroundColourBlendsInOverFourFrames) {
  Grid({{{1, 1, kRed}}});
  Walk({1.5f, 0, 1.5f}, {1.5f, 0, 1.5f});
  Guest_WriteU32(body_ + 4, 0);
  std::vector<float> red;
  for (int frame = 0; frame < 7; ++frame) {
    Step();
    red.push_back(Guest_ReadF32(chara_ + chara::kGroundNow));
    EXPECT_FLOAT_EQ(Guest_ReadF32(chara_ + chara::kGroundNow + 12), 1.0f);
  }
  // From black: the change frame keeps the old colour, four steps of 2.5, then held.
  EXPECT_EQ(red, (std::vector<float>{0.0f, 2.5f, 5.0f, 7.5f, 10.0f, 10.0f, 10.0f}));
}

TEST_F(MapStepTest, ClimbsBelowHalfAUnitAndTheGroundFollowTakesTheWantedCell) {
  struct Case {
    std::int16_t record;
    float from_y;
    float y;
    bool fall;
  };
  // Standing on the ground both steps end on the wanted cell; from 0.6 above
  // the ground only the lower one is climbed, the higher keeps the place and
  // starts a fall.
  const Case cases[] = {{kStep49, 0.0f, 0.49f, false},
                        {kStep50, 0.0f, 0.5f, false},
                        {kHigh, 0.61f, 1.1f, false},
                        {kHigh, 0.6f, 0.6f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.record << " from " << c.from_y);
    Grid({{{2, 1, c.record}}});
    Walk({1.9f, c.from_y, 1.5f}, {2.1f, c.from_y, 1.5f});
    MarkAir();
    Step();
    ExpectAt(Position(), c.fall ? 1.9f : 2.1f, c.y, 1.5f);
    EXPECT_EQ(FallStarted(), c.fall);
    EXPECT_EQ(Guest_ReadI16(chara_ + chara::kCell), c.fall ? std::int16_t{kHigh} : c.record);
  }
}

TEST_F(MapStepTest, SlidesAlongAWallOnlyWhenNotRunningStraightIntoIt) {
  Grid({{{2, 0, kWall}}, {{2, 1, kWall}}, {{2, 2, kWall}}, {{2, 3, kWall}}});
  struct Case {
    float dx, dz;
    std::uint32_t act;
    float x, z;
  };
  const Case cases[] = {
      // Glancing (smallest product about -0.11), nearest opposite direction
      // 7: x is dropped and the rest of the move along z is clear.
      {0.1f, 0.05f, body::kActWalk, 1.95f, 1.55f},
      // Nearest opposite direction 5: z is dropped, the move along x meets
      // the wall, then the walk's reach (a twentieth of a cell) along z.
      {0.1f, -0.05f, body::kActWalk, 1.95f, 1.45f},
      // Nearly opposite a table direction (product -0.2 or less): stays.
      {0.25f, 0.0f, body::kActWalk, 1.95f, 1.5f},
      {0.3f, 0.1f, body::kActWalk, 1.95f, 1.5f},
      // Neither walking nor running: stays.
      {0.1f, 0.05f, 0, 1.95f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dz << " act " << c.act);
    Walk({1.95f, 0, 1.5f}, {1.95f + c.dx, 0, 1.5f + c.dz}, c.act);
    Step();
    ExpectAt(Position(), c.x, 0.0f, c.z);
  }
}

TEST_F(MapStepTest, SlideTriesTheReachAlongEachAxisInTurn) {
  // A corner: the straight trial along z ends in the wall at row 2, then the
  // reach along z (0.05 walking, 0.025 running on unit cells), then along x.
  Grid({{{2, 0, kWall}}, {{2, 1, kWall}}, {{2, 2, kWall}}, {{1, 2, kWall}}});
  struct Case {
    float from_z;
    std::uint32_t act;
    float z;
  };
  const Case cases[] = {{1.9f, body::kActWalk, 1.95f}, {1.9f, body::kActRun, 1.925f}, {1.96f, body::kActWalk, 1.96f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_z << " act " << c.act);
    Walk({1.95f, 0, c.from_z}, {2.05f, 0, c.from_z + 0.15f}, c.act);
    Step();
    ExpectAt(Position(), 1.95f, 0.0f, c.z);
  }
}

TEST_F(MapStepTest, GroundMoreThanHalfAUnitBelowStartsAFall) {
  // With the body's off-grid bit up only the wanted height is followed.
  for (const float y : {0.4f, 0.5f, 0.51f, 2.0f}) {
    SCOPED_TRACE(y);
    Walk({1.5f, 0, 1.5f}, {1.6f, y, 1.5f});
    Guest_WriteU32(body_ + 4, 3);
    MarkAir();
    Step();
    const bool fall = y > 0.5f;
    EXPECT_EQ(FallStarted(), fall);
    ExpectAt(Position(), fall ? 1.5f : 1.6f, fall ? y : 0.0f, 1.5f);
  }
}

TEST_F(MapStepTest, LandsOnlyWhenNotRisingAndNearTheGround) {
  struct Case {
    float y, speed;
    bool lands;
  };
  const Case cases[] = {{0.1f, 0.0f, true}, {0.125f, -1.0f, true}, {0.2f, -1.0f, false}, {0.1f, 0.5f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " at " << c.speed);
    Guest_WriteU32(body_ + body::kPosture, 0);
    Airborne(c.speed);
    Walk({1.5f, 0.5f, 1.5f}, {1.6f, c.y, 1.5f});
    Step();
    ExpectAt(Position(), 1.6f, c.lands ? 0.0f : c.y, 1.5f);
    EXPECT_EQ((Guest_ReadU32(body_ + body::kPosture) & body::kAirborne) == 0, c.lands);
  }
}

TEST_F(MapStepTest, LeavingTheGridWhileAirborneKeepsXAndZ) {
  Airborne(1.0f);
  Walk({0.2f, 1.0f, 1.5f}, {-1.3f, 1.2f, 1.5f});  // column -1
  Step();
  ExpectAt(Position(), 0.2f, 1.2f, 1.5f);
  EXPECT_EQ(Guest_ReadU32(body_ + 4) & 2, 2u);
  // Until the body clears the bit, back over the grid it still follows the height only.
  Walk({0.2f, 1.2f, 1.5f}, {0.4f, 1.3f, 1.5f});
  Guest_WriteU32(body_ + 4, 3);
  Step();
  ExpectAt(Position(), 0.2f, 1.3f, 1.5f);
  // Without a grid the ground is flat at 0.
  Guest_WriteU32(body_ + 4, 1);
  const GuestAddr none = Guest_Addr(Guest_Alloc(4));
  Walk({0.2f, 0.0f, 1.5f}, {-5.0f, 3.0f, 1.5f});
  Guest_WriteU32(body_ + body::kPosture, 0);
  EXPECT_NE(Chara_StepMap(chara_, none), 0u);
  ExpectAt(Position(), -5.0f, 0.0f, 1.5f);
  Guest_Free(Guest_Ptr(none));
}

TEST(MapStepSlideAxes, KeepsTheAxisAcrossTheNearestOppositeDirection) {
  float dirs[map_step::kDirectionCount][4] = {};
  for (int k = 0; k < map_step::kDirectionCount; ++k) {
    dirs[k][0] = static_cast<float>(k == 0) - static_cast<float>(k == 6);
    dirs[k][2] = static_cast<float>(k == 3) - static_cast<float>(k == 9);
  }
  struct Case {
    float moved[3];
    float smallest;
    bool keep_z;
  };
  const Case cases[] = {
      {{1, 0, 0}, -1, true},       // smallest at 6: z kept
      {{-1, 0, 0}, -1, false},     // smallest at 0: x kept
      {{0, 0, -1}, -1, false},     // at 3
      {{0, 0, 1}, -1, true},       // at 9
      {{-3, 0, 0}, -3, false},     // only a first product above 1 is limited
      {{0, 0, 0}, 0, false},       // ties keep the first
  };
  for (const Case& c : cases) {
    const SlideAxes a = MapStep_SlideAxes(c.moved, dirs);
    EXPECT_FLOAT_EQ(a.smallest, c.smallest);
    EXPECT_EQ(a.keep_z, c.keep_z);
  }
  // The twelfth is the smallest: z kept.
  dirs[11][0] = 2.0f;
  const float moved[3] = {-1, 0, 0};
  EXPECT_TRUE(MapStep_SlideAxes(moved, dirs).keep_z);
}

}  // namespace
