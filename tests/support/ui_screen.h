#pragma once
// Fixtures for the interface's screens: guest memory and a headless frame at
// 30 frames a second; for most, also a zeroed game state, the window manager
// and an empty message table that tests fill with short texts.
#include <cstdint>

#include "support/guest_memory.h"

namespace qmr::test {

class UiFrameTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
};

class UiScreenTest : public UiFrameTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Messages first..last as "m<n>".
  static void SetMessages(std::int32_t first, std::int32_t last);

  GuestAddr state_ = 0, windows_ = 0;
};

}  // namespace qmr::test
