/*
 * Fills the synthetic guest image with the camera's data: vtables of the eases and controllers,
 * follow parameters for three places, and death-camera shots. The vtable entries are guest
 * addresses written as given, in the slot orders the comments name. CameraImage_WriteAll does all
 * three, with the default parameters and default shots.
 */
#include "support/camera_image.h"

#include "game/world/camera.h"
#include "support/synthetic_image.h"

namespace qmr::test {

void CameraImage_WriteVtables() {
  using namespace camera;
  // Eases: destructor, Share, Reset.
  SyntheticImage_WriteVtable(kEaseBaseVtable, {0x157670, 0, 0x157550});
  // Each ease after the base fills all three slots; the base writes 0 in its Share slot.
  SyntheticImage_WriteVtable(kEaseFollowVtable, {0x157b20, 0x157b80, 0x157de0});
  SyntheticImage_WriteVtable(kEaseFixedVtable, {0x157cb0, 0x157ab0, 0x157dd0});
  SyntheticImage_WriteVtable(kEaseShakyVtable, {0x157d10, 0x1578f0, 0x157dd0});
  SyntheticImage_WriteVtable(kEaseFramesVtable, {0x157d70, 0x157a70, 0x157dd0});
  // Controllers: destructor, Compute, Attach, Distance, After, Recentre,
  // Detach, Step, Flags.
  SyntheticImage_WriteVtable(kCamBaseVtable,
                             {0x150750, 0, 0x150da0, 0x150db0, 0x1506a0, 0x1507a0, 0x150e50, 0x1506a0, 0x150430});
  // Slots that repeat the base controller's addresses keep its behaviour for that call.
  SyntheticImage_WriteVtable(kFreeCamVtable, {0x151430, 0x151490, 0x1517f0, 0x150db0, 0x1506a0, 0x1507a0, 0x150e50,
                                              0x1506a0, 0x150430});
  SyntheticImage_WriteVtable(kFollowCamVtable, {0x151e60, 0x151f90, 0x152420, 0x151f60, 0x151f50, 0x151ed0,
                                                0x150e50, 0x1522e0, 0x151ec0});
  SyntheticImage_WriteVtable(kSpotCamVtable, {0x279fc0, 0x27a140, 0x27a330, 0x27a0b0, 0x27a070, 0x27a050, 0x150e50,
                                              0x27a470, 0x150430});
  SyntheticImage_WriteVtable(kDuelCamVtable, {0x17e700, 0x17e7e0, 0x17e7d0, 0x17e7c0, 0x1506a0, 0x1507a0, 0x150e50,
                                              0x17ead0, 0x17e760});
  SyntheticImage_WriteVtable(kDeathCamVtable, {0x244280, 0x244650, 0x244410, 0x244400, 0x1506a0, 0x1507a0,
                                               0x244360, 0x2447d0, 0x2442e0});
  SyntheticImage_WriteVtable(kTalkCamVtable, {0x18bb50, 0x18bc10, 0x18bf00, 0x18bc00, 0x18bbb0, 0x1507a0, 0x150e50,
                                              0x1506a0, 0x150430});
}

void CameraImage_WriteFollowParams(GuestAddr at, const FollowParams& p) {
  GuestAddr a = at;
  // The four arrays are written back to back from `at` in this order. The pitch limits go at fixed
  // offsets 64 and 68, whatever the arrays' lengths.
  for (const auto* v : {&p.eye, &p.watch, &p.pivot, &p.near_watch})
    for (float f : *v) {
      Guest_WriteF32(a, f);
      a += 4;
    }
  Guest_WriteF32(at + 64, p.pitch_min);
  Guest_WriteF32(at + 68, p.pitch_max);
}

void CameraImage_WriteDeathShots(const std::array<DeathShot, 2>& falls, const std::array<DeathShot, 3>& others) {
  auto put = [](GuestAddr at, const DeathShot& s) {
    // Each shot writes seven floats over bytes 0 to 27: the four offsets, then lift, view scale
    // and roll. Shots sit 32 bytes apart, so bytes 28 to 31 are left as they are.
    for (int k = 0; k < 4; ++k) Guest_WriteF32(at + 4 * k, s.offset[k]);
    Guest_WriteF32(at + 16, s.lift);
    Guest_WriteF32(at + 20, s.view_scale);
    Guest_WriteF32(at + 24, s.roll);
  };
  // The two fall shots have a table of their own; the three others go to kDeathShots.
  for (int i = 0; i < 2; ++i) put(camera::kDeathShotsFall + 32 * i, falls[i]);
  for (int i = 0; i < 3; ++i) put(camera::kDeathShots + 32 * i, others[i]);
}

void CameraImage_WriteAll() {
  CameraImage_WriteVtables();
  for (GuestAddr at : {camera::kFollowOutside, camera::kFollowInside, camera::kFollowSpot})
    CameraImage_WriteFollowParams(at);
  // Every death shot is written as a value-initialized DeathShot.
  CameraImage_WriteDeathShots({}, {});
}

}  // namespace qmr::test
