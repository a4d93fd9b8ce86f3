#include "guest/pad_repeat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"

namespace {

using namespace pad_repeat;

constexpr GuestAddr kUpDown = 0x1000 | 0x4000;

class PadRepeatTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Guest_WriteU32(kGuestFrameRate, 30);
    record_ = Guest_Addr(Guest_Alloc(kPadRepeatSize));
    PadRepeat_Init(record_);
  }
  // Holds game buttons (and left-stick directions) on port 0 as the pad layer
  // leaves them in the guest record.
  static void Hold(std::uint16_t buttons, std::uint16_t stick = 0) {
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kHeld, buttons);
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kStick, stick);
  }
  // Frames (from 1) on which the first half fires over `frames` updates with
  // the given buttons held on each.
  std::vector<int> Fires(int frames, std::uint16_t held, int release_at = 0, int release_for = 0) {
    std::vector<int> fired;
    for (int f = 1; f <= frames; ++f) {
      const bool released = release_at != 0 && f >= release_at && f < release_at + release_for;
      Hold(released ? 0 : held);
      PadRepeat_Update(record_);
      if (Guest_ReadI32(record_ + kFires) == 1) fired.push_back(f);
    }
    return fired;
  }
  GuestAddr record_ = 0;
};

TEST_F(PadRepeatTest, InitSetsDefaultsAndTheVtable) {
  for (GuestAddr half : {record_, record_ + kPadRepeatHalfSize}) {
    EXPECT_EQ(Guest_ReadI32(half + kMask), 0);
    EXPECT_EQ(Guest_ReadI32(half + kFirstDelay), 8);
    EXPECT_EQ(Guest_ReadI32(half + kMinInterval), 8);
    for (GuestAddr f : {kStep, kPrevious, kCounter, kInterval, kFires}) EXPECT_EQ(Guest_ReadI32(half + f), 0);
  }
  EXPECT_EQ(Guest_ReadU32(record_ + 64), 0x2EA9F0u);
}

TEST_F(PadRepeatTest, HeldFiresAtOnceThenAfterTheDelayThenFaster) {
  PadRepeat_SetButtons(record_, 0x1000, 0x4000);
  PadRepeat_SetTiming(record_, 18, 8, 10);
  EXPECT_EQ(Guest_ReadI32(record_ + kInterval), 18);
  EXPECT_THAT(Fires(40, 0x1000), testing::ElementsAre(1, 18, 26, 34));
  EXPECT_EQ(Guest_ReadI32(record_ + kInterval), 8);
  // The second half watches its own button only.
  EXPECT_EQ(PadRepeat_Update(record_ + kPadRepeatHalfSize), 0);
  EXPECT_EQ(Guest_ReadI32(record_ + kPadRepeatHalfSize + kFires), 0);
}

TEST_F(PadRepeatTest, TimingsScaleWithTheFrameRate) {
  struct {
    std::uint32_t fps;
    int first, min, step;
    int want_first, want_min, want_step;
  } cases[] = {
      {30, 18, 8, 10, 18, 8, 10},
      {60, 18, 8, 10, 36, 16, 20},
      {25, 18, 8, 10, 15, 6, 8},  // 18 x 25 / 30 = 15, 200 / 30 = 6, 250 / 30 = 8
      {30, 0, 0, -3, 1, 1, 1},    // below one frame: 1
      {0, 18, 8, 10, 1, 1, 1},
  };
  for (const auto& c : cases) {
    Guest_WriteU32(kGuestFrameRate, c.fps);
    PadRepeat_SetTiming(record_, c.first, c.min, c.step);
    for (GuestAddr half : {record_, record_ + kPadRepeatHalfSize}) {
      EXPECT_EQ(Guest_ReadI32(half + kFirstDelay), c.want_first) << c.fps;
      EXPECT_EQ(Guest_ReadI32(half + kMinInterval), c.want_min) << c.fps;
      EXPECT_EQ(Guest_ReadI32(half + kStep), c.want_step) << c.fps;
      EXPECT_EQ(Guest_ReadI32(half + kInterval), c.want_first) << c.fps;
    }
  }
  Guest_WriteU32(kGuestFrameRate, 60);
  PadRepeat_SetButtons(record_, 0x1000, 0);
  PadRepeat_SetTiming(record_, 18, 8, 10);
  EXPECT_THAT(Fires(70, 0x1000), testing::ElementsAre(1, 36, 52, 68));
}

TEST_F(PadRepeatTest, QuickRepressFiresAtOnceAndKeepsTheAcceleration) {
  PadRepeat_SetButtons(record_, 0x1000, 0);
  PadRepeat_SetTiming(record_, 18, 8, 10);
  // Released on frames 20 and 21 after the interval fell to 8: the new press
  // on 22 fires at once and repeats on the interval of 8 (the press counts as
  // its first frame, as frame 1 does for the repeat on 18), not of 18.
  EXPECT_THAT(Fires(40, 0x1000, 20, 2), testing::ElementsAre(1, 18, 22, 29, 37));
  // A long release lets the interval grow back to the first delay.
  Hold(0);
  for (int i = 0; i < 30; ++i) PadRepeat_Update(record_);
  EXPECT_EQ(Guest_ReadI32(record_ + kInterval), 18);
  EXPECT_EQ(Guest_ReadI32(record_ + kPrevious), 0);
}

TEST_F(PadRepeatTest, StickDirectionsCountAsHeld) {
  PadRepeat_SetButtons(record_, kUpDown, 0x8000);
  Hold(0, 0x8000);  // left stick fully left, no button
  EXPECT_FALSE(PadRepeat_IsHeld(record_));
  EXPECT_TRUE(PadRepeat_IsHeld(record_ + kPadRepeatHalfSize));
  EXPECT_EQ(PadRepeat_Update(record_ + kPadRepeatHalfSize), 0x8000);
  EXPECT_EQ(Guest_ReadI32(record_ + kPadRepeatHalfSize + kFires), 1);
  Hold(0x4000 | 0x0040, 0);
  EXPECT_TRUE(PadRepeat_IsHeld(record_));
  EXPECT_EQ(PadRepeat_Update(record_), 0x4000);  // only the masked buttons
}

TEST_F(PadRepeatTest, CountersFromGuestMemoryNeverOverflow) {
  PadRepeat_SetButtons(record_, 0x1000, 0);
  Guest_WriteI32(record_ + kPrevious, 0x1000);
  Guest_WriteI32(record_ + kCounter, 0x7FFFFFFF);
  Guest_WriteI32(record_ + kInterval, static_cast<std::int32_t>(0x80000000u));
  Guest_WriteI32(record_ + kStep, 0x7FFFFFFF);
  Hold(0x1000);
  PadRepeat_Update(record_);
  Hold(0);
  PadRepeat_Update(record_);
  PadRepeat_Update(record_);
  SUCCEED();  // the sanitizers check the arithmetic
}

}  // namespace
