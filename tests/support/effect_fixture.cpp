/*
 * Resets effect, point-light and random-number state around each case. At the end it destroys any
 * leftover effects with output captured, before guest memory is torn down.
 */
#include "support/effect_fixture.h"

#include "game/world/effects.h"
#include "game/world/point_lights.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/effect_image.h"

namespace qmr::test {

void EffectManagerTest::SetUp() {
  GuestMemoryTest::SetUp();
  Effects_ResetForTest();
  Lights_ResetForTest();
  Host_ResetRand();
  manager_ = MakeEffectManager();
}

void EffectManagerTest::TearDown() {
  {
    CaptureOutput quiet;
    Effects_Clear(manager_);
  }
  Lights_ResetForTest();
  Effects_ResetForTest();
  GuestMemoryTest::TearDown();
}

}  // namespace qmr::test
