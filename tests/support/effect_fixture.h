#pragma once
// A fixture for tests of effect classes: fresh guest memory, the effects'
// and point lights' state and the random numbers reset, and an empty effect
// manager; at the end every live effect is destroyed (quietly: the classes a
// case did not register are missing) and the state reset again.
#include "guest/memory.h"
#include "support/guest_memory.h"

namespace qmr::test {

class EffectManagerTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  GuestAddr manager_ = 0;
};

}  // namespace qmr::test
