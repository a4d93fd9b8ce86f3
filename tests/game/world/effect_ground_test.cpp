/*
 * Tests the ground effects (pools, sprays with the puffs and drops they release, and dust) by
 * calling each class's start and update on blocks from Effect_New. The fixture points the options
 * word at a block whose word at 0xc turns pools and sprays on, and it clears the grid word.
 * LoadGrid can install a two-cell map so drops have ground to land on. ShakenCamera builds a
 * camera manager whose controller receives a spray's shake, and lights are read back through
 * Lights_List.
 */
#include "game/world/effect_ground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/world/camera.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/point_lights.h"
#include "native/world_hooks.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/effect_fixture.h"
#include "support/effect_image.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"

namespace {

using qmr::test::PutVector;

// A camera manager with its controller: a shake lands on the controller.
struct ShakenCamera {
  GuestAddr manager = 0, control = 0;
  // The controller is zeroed, and the manager is made just large enough to hold the controller
  // pointer at kControl; the global camera word then names the manager, which is where a spray's
  // shake is found.
  void Make() {
    control = Guest_Addr(Guest_Alloc(camera::kControlSize));
    std::memset(Guest_Ptr(control), 0, camera::kControlSize);
    manager = Guest_Addr(Guest_Alloc(camera::kControl + 4));
    std::memset(Guest_Ptr(manager), 0, camera::kControl + 4);
    Guest_WriteU32(manager + camera::kControl, control);
    Guest_WriteU32(kGuestCameraManagerWord, manager);
  }
  // Clears the shake so each case starts with none.
  void Calm() const {
    Guest_WriteI32(control + camera::kShakeFrames, 0);
    Guest_WriteF32(control + camera::kShakeAmplitude, 0.0f);
  }
  std::int32_t Frames() const { return Guest_ReadI32(control + camera::kShakeFrames); }
  float Amplitude() const { return Guest_ReadF32(control + camera::kShakeAmplitude); }
};

class GroundEffects : public qmr::test::EffectManagerTest {
 protected:
  void SetUp() override {
    EffectManagerTest::SetUp();
    Guest_WriteU32(effects::kGridWord, 0);
    options_ = Guest_Addr(Guest_Alloc(16));
    // The options block is 16 bytes; only its word at 0xc is used here.
    Guest_WriteI32(options_ + 0xc, 1);  // pools and sprays shown
    Guest_WriteU32(kGuestOptionsWord, options_);
  }
  void TearDown() override {
    grid_.Free();
    EffectManagerTest::TearDown();
  }
  std::size_t Live(std::uint32_t vtable) const { return qmr::test::LiveEffects(manager_, vtable).size(); }
  static GuestAddr Vec(float x, float y, float z, float w = 1.0f) { return qmr::test::NewVector(x, y, z, w); }
  // Builds a 48-byte spray set-up: position (1, 2, 3), direction (0, 0, 5), a status pointer at 32
  // and the type at 36.
  static GuestAddr SpraySetup(GuestAddr status, std::int32_t type) {
    const GuestAddr s = Guest_Addr(Guest_Alloc(48));
    PutVector(s, 1, 2, 3, 1);
    PutVector(s + 16, 0, 0, 5, 0);
    Guest_WriteU32(s + 32, status);
    Guest_WriteI32(s + 36, type);
    return s;
  }
  // Two cells of one unit: ground at height 0, then outside the map.
  void LoadGrid() {
    qmr::test::MapAttrBuilder b(2, 1);
    // Record 1 (flags 1) is ground and record 2 (flags 2) is outside the map; cell 0 uses the
    // first and cell 1 the second.
    b.Record({.id = 1, .flags = 1}).Record({.id = 2, .flags = 2});
    b.Cell(0, 0, 1).Cell(1, 0, 2);
    grid_ = qmr::test::LoadGuestGrid(b.Build());
    Guest_WriteU32(effects::kGridWord, grid_.holder);
  }
  GuestAddr options_ = 0;
  qmr::test::GuestGrid grid_;
};

TEST_F(GroundEffects, PoolsGrowForSixtyFramesAndNeedTheOption) {
  // A 64-byte block, created with 22 as its second argument.
  const GuestAddr pool = Effect_New(64, 22, effects::kPoolVtable);
  EXPECT_EQ(Pool_Start(pool, Vec(1, 0, 2), Vec(0, 1, 0, 0)), 1);
  // The pool starts with 120 frames left at +4 and the same total at 0x34.
  EXPECT_EQ(Guest_ReadI32(pool + 4), 120);
  EXPECT_EQ(Guest_ReadI32(pool + 0x34), 120);
  for (int i = 0; i < 60; ++i) Pool_Update(pool);
  // Sixty updates grow the size at 0x30 to about 0.815; it then stays there for the next 60
  // updates.
  EXPECT_NEAR(Guest_ReadF32(pool + 0x30), 0.815f, 0.001f);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(Pool_Update(pool), 1);
  EXPECT_NEAR(Guest_ReadF32(pool + 0x30), 0.815f, 0.001f);
  // The 121st update returns 0: the pool has run out.
  EXPECT_EQ(Pool_Update(pool), 0);

  Guest_WriteI32(options_ + 0xc, 0);  // pools and sprays off
  Guest_WriteI32(pool + 4, 9);
  // With the option off the start returns 0 and zeroes the counter that was set to 9, so the pool
  // ends at once.
  EXPECT_EQ(Pool_Start(pool, Vec(1, 0, 2), Vec(0, 1, 0, 0)), 0);
  EXPECT_EQ(Guest_ReadI32(pool + 4), 0);
  Guest_Free(Guest_Ptr(pool));
}

TEST_F(GroundEffects, SprayOfTypeThreeLastsNinetyFramesReleasingPuffsAndDrops) {
  ShakenCamera camera;
  camera.Make();
  const GuestAddr spray = Effect_New(64, 23, effects::kSprayVtable);
  EXPECT_EQ(Spray_Start(spray, SpraySetup(0, 3), 1), 1);
  // A type 3 spray adds one red light with flags 9 that lasts 12 frames.
  ASSERT_EQ(Lights_List().size(), 1u);
  EXPECT_FLOAT_EQ(Lights_List()[0].colour[0], 1.0f);
  EXPECT_FLOAT_EQ(Lights_List()[0].colour[1], 0.0f);
  EXPECT_EQ(Lights_List()[0].flags, 9);
  EXPECT_EQ(Lights_List()[0].total_frames, 12);
  EXPECT_EQ(camera.Frames(), 0);  // no shake
  // Velocity: the direction made 0.2 long, lifted.
  EXPECT_NEAR(Guest_ReadF32(spray + 0x28), 0.2f, 1e-6f);
  EXPECT_NEAR(Guest_ReadF32(spray + 0x24), 0.043555558f, 1e-6f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(spray + 0x14), 2.0f);  // no character: the given position
  int updates = 1;
  // The start already releases 4 puffs and 3 drops.
  std::size_t puffs = Live(effects::kPuffVtable), drops = Live(effects::kSprayDropVtable);
  EXPECT_EQ(puffs, 4u);
  EXPECT_EQ(drops, 3u);  // 89 frames left: odd
  // Every further update adds 4 puffs and 2 or 3 drops; the cap of 100 keeps the loop from running
  // forever.
  while (Spray_Update(spray) != 0) {
    ++updates;
    EXPECT_EQ(Live(effects::kPuffVtable) - puffs, 4u);
    const std::size_t more = Live(effects::kSprayDropVtable) - drops;
    EXPECT_TRUE(more == 2 || more == 3) << more;
    puffs = Live(effects::kPuffVtable);
    drops = Live(effects::kSprayDropVtable);
    if (updates > 100) break;
  }
  // 90 counts the start and the 89 updates that returned non-zero.
  EXPECT_EQ(updates, 90);
  Guest_Free(Guest_Ptr(spray));
}

TEST_F(GroundEffects, SprayTypesLightShakeAndFollowBoneSeven) {
  ShakenCamera camera;
  camera.Make();
  struct Case {
    std::int32_t type, frames, shake_on;
    float amplitude;
  };
  // Each case gives the type, the frame total, the shake switch and the expected shake amplitude.
  for (const Case c : {Case{0, 3, 1, 0}, Case{1, 6, 1, 0.01f}, Case{2, 9, 1, 0.02f}, Case{2, 9, 0, 0},
                       Case{5, 0, 1, 0}}) {
    SCOPED_TRACE(c.type);
    Lights_ResetForTest();
    camera.Calm();
    const GuestAddr spray = Effect_New(64, 23, effects::kSprayVtable);
    Spray_Start(spray, SpraySetup(0, c.type), c.shake_on);
    // The counter holds one less than the frame total, and no less than 0, so type 5 starts at 0.
    EXPECT_EQ(Guest_ReadI32(spray + 4), std::max(c.frames - 1, 0));
    // Only types up to 3 add a light.
    EXPECT_EQ(Lights_List().size(), c.type <= 3 ? 1u : 0u);
    // The shake lands on the manager the camera word names.
    EXPECT_FLOAT_EQ(camera.Amplitude(), c.amplitude);
    // A shake always lasts 5 frames: amplitude 0.01 for type 1 and 0.02 for type 2, with none when
    // the switch is off.
    EXPECT_EQ(camera.Frames(), c.amplitude > 0 ? 5 : 0);
    Guest_Free(Guest_Ptr(spray));
  }

  // A character of eight bones sprays from bone 7; of seven, from the given
  // position; a status outside guest memory is not followed.
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  for (const auto& [bones, y] : {std::pair{8, 14.0f}, {7, 2.0f}}) {
    Guest_WriteU32(status + 0xb8, qmr::test::MakeBoneSet(bones));
    const GuestAddr spray = Effect_New(64, 23, effects::kSprayVtable);
    Spray_Start(spray, SpraySetup(status, 0), 0);
    // Bone 7 puts y near 14, while the given position gives 2; the tolerance is 0.11.
    EXPECT_NEAR(Guest_ReadF32(spray + 0x14), y, 0.11f) << bones;
    Guest_Free(Guest_Ptr(spray));
  }
  const GuestAddr spray = Effect_New(64, 23, effects::kSprayVtable);
  Spray_Start(spray, SpraySetup(0xfffffff0u, 0), 0);
  EXPECT_FLOAT_EQ(Guest_ReadF32(spray + 0x14), 2.0f);
  Guest_Free(Guest_Ptr(spray));

  Guest_WriteI32(options_ + 0xc, 0);  // pools and sprays off
  const GuestAddr off = Effect_New(64, 23, effects::kSprayVtable);
  Guest_WriteI32(off + 4, 10);
  // With the option off the spray start returns 0 and zeroes the counter that was set to 10.
  EXPECT_EQ(Spray_Start(off, SpraySetup(0, 3), 1), 0);
  EXPECT_EQ(Guest_ReadI32(off + 4), 0);
  Guest_Free(Guest_Ptr(off));
}

TEST_F(GroundEffects, DropsLandFlatOrLeaveTheGridSideways) {
  LoadGrid();
  const GuestAddr drop = Effect_New(64, 22, effects::kSprayDropVtable);
  // Resets the state at 0x38, the 20-frame counter, the position (z 0.5) and the velocity before
  // each case.
  const auto place = [drop](float x, float y, float vx, float vy) {
    Guest_WriteI32(drop + 0x38, 0);
    Guest_WriteI32(drop + 4, 20);
    PutVector(drop + 0x10, x, y, 0.5f, 1);
    PutVector(drop + 0x20, vx, vy, 0, 0);
  };
  // Over the ground cell, 0.05 up and falling 0.1, the drop lands: its state becomes 1 and it lies
  // at y 0.03.
  place(0.5f, 0.05f, 0, -0.1f);
  SprayDrop_Update(drop);
  EXPECT_EQ(Guest_ReadI32(drop + 0x38), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x14), 0.03f);
  SprayDrop_Update(drop);  // lying flat: no motion
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x14), 0.03f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x10), 0.5f);

  // Moving 0.2 from x 0.9 takes it into the outside cell: its state becomes 2, x ends at 1.1 +
  // 0.5, vx is zeroed and vy is gravity scaled by 0.1.
  place(0.9f, 1.0f, 0.2f, 0);
  SprayDrop_Update(drop);
  EXPECT_EQ(Guest_ReadI32(drop + 0x38), 2);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x10), 1.1f + 0.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x24), -0.0245f * 0.1f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x20), 0.0f);

  // Off the grid without horizontal speed: it stays where it is, finite.
  place(1.5f, 1.0f, 0, -0.1f);
  SprayDrop_Update(drop);
  EXPECT_EQ(Guest_ReadI32(drop + 0x38), 2);
  // All eight floats of position and velocity stay finite.
  for (std::uint32_t k = 0; k < 32; k += 4) EXPECT_TRUE(std::isfinite(Guest_ReadF32(drop + 0x10 + k))) << k;
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x10), 1.5f);

  // Without a holder it keeps falling.
  Guest_WriteU32(effects::kGridWord, 0);
  place(0.5f, 0.05f, 0, -0.1f);
  SprayDrop_Update(drop);
  // Without a grid the state stays 0 and y drops below 0.
  EXPECT_EQ(Guest_ReadI32(drop + 0x38), 0);
  EXPECT_LT(Guest_ReadF32(drop + 0x14), 0.0f);
  Guest_Free(Guest_Ptr(drop));
}

TEST_F(GroundEffects, PuffsDropsAndDustStartAndFade) {
  const GuestAddr puff = Effect_New(64, 22, effects::kPuffVtable);
  // A puff started at the origin and moving along (0, 1, 0).
  Puff_Start(puff, Vec(0, 0, 0), Vec(0, 1, 0, 0));
  const std::int32_t frames = Guest_ReadI32(puff + 4);
  // Puffs live for 3 to 10 frames, with the total kept at 0x34 and w set to 1.
  EXPECT_TRUE(frames >= 3 && frames <= 10) << frames;
  EXPECT_EQ(Guest_ReadI32(puff + 0x34), frames);
  EXPECT_FLOAT_EQ(Guest_ReadF32(puff + 0x1c), 1.0f);
  EXPECT_NEAR(Guest_ReadF32(puff + 0x14), 1.0f, 0.13f);  // one step taken
  const float vy = Guest_ReadF32(puff + 0x24);
  Puff_Update(puff);
  // An update subtracts gravity of 0.0245 from vy and then damps it by 0.9; the size at 0x30
  // becomes 0.255.
  EXPECT_NEAR(Guest_ReadF32(puff + 0x24), (vy - 0.0245f) * 0.9f, 1e-6f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(puff + 0x30), 0.255f);
  Guest_Free(Guest_Ptr(puff));

  const GuestAddr drop = Effect_New(64, 22, effects::kSprayDropVtable);
  SprayDrop_Start(drop, Vec(0, 0, 0), Vec(0, -0.0327f, 0, 0));
  const std::int32_t life = Guest_ReadI32(drop + 4);
  // A drop lives for 10 to 41 frames and starts at size 0.01.
  EXPECT_TRUE(life >= 10 && life <= 41) << life;
  EXPECT_FLOAT_EQ(Guest_ReadF32(drop + 0x30), 0.01f);
  Guest_Free(Guest_Ptr(drop));

  const GuestAddr dust = Effect_New(64, 1, effects::kDustVtable);
  const GuestAddr size = Guest_Addr(Guest_Alloc(4));
  Guest_WriteF32(size, 2.0f);
  // Dust reads its size through a pointer; given 2.0 it stores 1.0 at 0x30, keeps y at 5 with no
  // vertical speed, and sets vx to 0.3 times its x offset.
  Dust_Start(dust, Vec(0, 5, 0), size);
  EXPECT_FLOAT_EQ(Guest_ReadF32(dust + 0x30), 1.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(dust + 0x14), 5.0f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(dust + 0x24), 0.0f);
  const float dx = Guest_ReadF32(dust + 0x10), vx = Guest_ReadF32(dust + 0x20);
  EXPECT_NEAR(vx, dx * 0.3f, 1e-6f);
  Guest_WriteI32(dust + 4, 1);
  // With one frame left the update returns 1, having set vy to 0.005 and grown the size to 1.02;
  // the next update returns 0.
  EXPECT_EQ(Dust_Update(dust), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(dust + 0x24), 0.005f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(dust + 0x30), 1.02f);
  EXPECT_EQ(Dust_Update(dust), 0);
  Guest_Free(Guest_Ptr(dust));
}

}  // namespace
