/*
 * Exercises the pad history ring from pad_history. Each push copies pad port 0's held and pressed
 * words, its left stick bytes and a given stick vector into the next sample. The queries read
 * recent samples back to derive stick directions, taps, command codes and combo codes against a
 * facing vector. The fixture makes a new history per case through Fresh and writes the pad record
 * before every push. Frames are pushed oldest first, so the last frame listed is the newest
 * sample.
 */
#include "game/chara/pad_history.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/heap.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;
using namespace pad_history;

using Vec = std::array<float, 4>;
// Stick vectors are (x, y, z, w) and kFacing is +z: kAhead points along it, kBehind against it and
// kSide across it.
constexpr Vec kCentred{0, 0, 0, 0};
constexpr Vec kAhead{0, 0, 1, 0};   // along the facing below
constexpr Vec kBehind{0, 0, -1, 0};
constexpr Vec kSide{1, 0, 0, 0};
constexpr float kFacing[4] = {0, 0, 1, 0};

// One frame of pad port 0: what it holds and presses, and the stick vector.
struct Frame {
  // Both words are cut to 16 bits when written to the pad record.
  std::uint32_t held = 0, pressed = 0;
  Vec stick = kCentred;
};

class PadHistoryTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Fresh();
  }
  // A new history (a cleared one keeps its old samples, and the combo reads
  // one sample past the count).
  void Fresh() {
    // The old history is destroyed (flag 1) before a new block of kSize bytes is allocated and
    // initialised.
    if (h_ != 0) PadHistory_Dtor(h_, 1);
    h_ = Guest_Addr(Guest_Alloc(kSize));
    PadHistory_Init(h_, 1, 0);
  }
  // The pad record is written first because the push samples port 0's record at that moment; the
  // analog bytes in the ring test come from it.
  void Push(const Frame& f) {
    const GuestAddr pad = Pad_RecordAddr(0);
    Guest_WriteU16(pad + pad_record::kHeld, static_cast<std::uint16_t>(f.held));
    Guest_WriteU16(pad + pad_record::kPressed, static_cast<std::uint16_t>(f.pressed));
    PadHistory_Push(h_, f.stick.data());
  }
  // Oldest first.
  void PushAll(const std::vector<Frame>& frames) {
    for (const Frame& f : frames) Push(f);
  }
  GuestAddr h_ = 0;
};

// Empty, all three queries answer -1. After 33 pushes the count stays at 32 and the 33rd overwrote
// slot 0, so next is 1. Sample(h, 32) is then the oldest survivor (held 2) and Sample(h, 1) the
// newest.
TEST_F(PadHistoryTest, RingKeepsTheNewest32AndRecordsTheLeftStick) {
  EXPECT_EQ(PadHistory_Command(h_, kFacing, 0), -1);
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), -1);
  EXPECT_EQ(PadHistory_Combo(h_, kFacing), -1);

  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kLeftX, 30);
  Guest_WriteU8(Pad_RecordAddr(0) + pad_record::kLeftY, 200);
  for (std::uint32_t i = 1; i <= 33; ++i) Push({i, 0, kCentred});
  EXPECT_EQ(Guest_ReadI32(h_ + kCount), 32);
  EXPECT_EQ(Guest_ReadI32(h_ + kNext), 1);
  EXPECT_EQ(Guest_ReadU32(h_ + kSamples + kHeld), 33u);  // the 33rd took the oldest's place
  EXPECT_EQ(Guest_ReadU32(PadHistory_Sample(h_, 32) + kHeld), 2u);
  EXPECT_EQ(Guest_ReadU8(PadHistory_Sample(h_, 1) + kAnalogX), 30);
  EXPECT_EQ(Guest_ReadU8(PadHistory_Sample(h_, 1) + kAnalogY), 200);

  PadHistory_Clear(h_);
  EXPECT_EQ(PadHistory_Combo(h_, kFacing), -1);
}

// The pressed 0x40 is the oldest of three samples. A mask of 0x48 shares its bit within 3 samples
// but not within 2, the mask 0x08 shares none, and n ≤ 0 finds nothing.
TEST_F(PadHistoryTest, PressedWithinLooksAtTheLastNSamples) {
  PushAll({{0, 0x40}, {}, {}});
  EXPECT_EQ(PadHistory_PressedWithin(h_, 0x48, 3), 1);
  EXPECT_EQ(PadHistory_PressedWithin(h_, 0x48, 2), 0);
  EXPECT_EQ(PadHistory_PressedWithin(h_, 0x08, 3), 0);
  EXPECT_EQ(PadHistory_PressedWithin(h_, 0x48, 0), 0);
  EXPECT_EQ(PadHistory_PressedWithin(h_, 0x48, -4), 0);
}

// The answers are 0 along the facing, 1 against it, and 2 or 3 across it by the side sign s. Only
// x and z count, so a stick with only w set has no length and answers 3.
TEST_F(PadHistoryTest, StickDirectionAgainstTheFacing) {
  struct Case {
    Vec stick;
    Vec facing;
    std::int32_t want;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, {0, 0, 1, 0}, 3},   // s = -1
      {{1, 0, 0, 0}, {1, 0, 0, 0}, 0},
      {{-2, 0, 0, 0}, {1, 0, 0, 0}, 1},
      {{0, 0, 1, 0}, {1, 0, 0, 0}, 2},   // s = 1
      {{0, 0, 0, 5}, {1, 0, 0, 0}, 3},   // no length
      {{1, 0, 1, 0}, {0, 0, 2, 0}, 0},   // c = 1.41: the facing is not normalised
  };
  for (const Case& c : cases)
    EXPECT_EQ(PadHistory_StickDirection(h_, c.stick.data(), c.facing.data()), c.want)
        << c.stick[0] << "," << c.stick[2] << " against " << c.facing[0] << "," << c.facing[2];
}

// A tap is centred, pushed, centred. Its answer is the pushed sample's direction against the
// facing passed to StickTap, not the facing at push time: kSide gives 3 against +z and 0 against
// +x. A stick held ahead for six frames is no tap.
TEST_F(PadHistoryTest, StickTapNeedsCentredPushedCentred) {
  PushAll({{.stick = kCentred}, {.stick = kSide}, {.stick = kCentred}, {.stick = kCentred}});
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), 3);  // in the pushed sample's direction
  const float side[4] = {1, 0, 0, 0};
  EXPECT_EQ(PadHistory_StickTap(h_, side), 0);

  Fresh();
  PushAll({{.stick = kCentred}, {.stick = kAhead}, {.stick = kAhead}, {.stick = kCentred}, {.stick = kCentred}});
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), 0);  // a push held two frames still taps

  Fresh();
  for (int i = 0; i < 6; ++i) Push({.stick = kAhead});
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), -1);

  // The sixth newest closes a tap whose pushed sample came fifth.
  Fresh();
  PushAll({{.stick = kCentred}, {.stick = kBehind}, {.stick = kCentred}, {.stick = kCentred}, {.stick = kCentred},
           {.stick = kCentred}});
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), 1);
  Fresh();
  PushAll({{.stick = kSide}, {.stick = kBehind}, {.stick = kCentred}, {.stick = kCentred}, {.stick = kCentred},
           {.stick = kCentred}});
  EXPECT_EQ(PadHistory_StickTap(h_, kFacing), -1);
}

// Base codes are 16 for the first button (0x10), 32 for the second (0x80), and 80 or 96 with
// modifier 0x8. The stick then adds 0 centred, 1 ahead, 2 back and 3 for back-centred-forward. For
// example, the second button with the stick back gives 32 + 2 = 34. Hold mode uses 48, 64 and 112
// instead, and 0 for the modifier alone.
TEST_F(PadHistoryTest, CommandCodes) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;  // oldest first
    std::int32_t hold;
    std::int32_t want;
  };
  const Case cases[] = {
      {"modifier, first button, centred", {{0x8, 0x10}}, 0, 80},
      {"modifier, second button, ahead", {{0x8, 0x80, kAhead}}, 0, 97},
      {"modifier without a press", {{0x8, 0}}, 0, -1},
      {"first button centred", {{0, 0x10}}, 0, 16},
      {"second button back", {{0, 0x80, kBehind}}, 0, 34},
      {"both buttons: the first wins", {{0, 0x90, kAhead}}, 0, 17},
      {"no press", {{0x10, 0, kAhead}}, 0, -1},
      {"back, then forward with the first button", {{}, {0, 0, kBehind}, {0, 0x10, kAhead}}, 0, 19},
      {"forward without a back push before", {{}, {0, 0, kAhead}, {0, 0x10, kAhead}}, 0, 17},
      {"back push not centred before it", {{0, 0, kBehind}, {0, 0x10, kAhead}}, 0, 17},
      {"an earlier press ends the walk", {{}, {0, 0x80, kBehind}, {0, 0x10, kAhead}}, 0, 17},
      {"hold: modifier and second press", {{0x8, 0x80}}, 1, 112},
      {"hold: modifier only", {{0x8, 0}}, 1, 0},
      {"hold: first held", {{0x10, 0}}, 1, 48},
      {"hold: second held", {{0x80, 0}}, 1, 64},
  };
  for (const Case& c : cases) {
    Fresh();
    PushAll(c.frames);
    EXPECT_EQ(PadHistory_Command(h_, kFacing, c.hold), c.want) << c.name;
  }
  const float none[4] = {0, 0, 0, 0};
  Fresh();
  Push({0, 0x10, kAhead});
  // With a zero facing the ahead push counts as back, giving 16 + 2.
  EXPECT_EQ(PadHistory_Command(h_, none, 0), 18);  // a zero facing counts as back
}

// The first button held five frames gives 24 and the second gives 40, but four frames give 0.
// Presses use the command layout: modifier with the first button ahead is 0x50 + 1 = 0x51, and
// back, centred, forward with the first button is 0x10 + 3 = 0x13. An intervening second press
// drops the walk back to 0x11.
TEST_F(PadHistoryTest, ComboCodes) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;  // oldest first
    std::int32_t want;
  };
  const Frame first{0x10, 0};
  const Frame second{0x80, 0};
  const Case cases[] = {
      {"first button held five frames", {first, first, first, first, first}, 24},
      {"second button held five frames", {second, second, second, second, second}, 40},
      {"held four frames", {first, first, first, first}, 0},
      {"press centred", {{}, {0x10, 0x10}}, 0x10},
      {"press back", {{}, {0x80, 0x80, kBehind}}, 0x22},
      {"modifier and second press", {{0x88, 0x80}}, 0x60},
      {"modifier and first press ahead", {{0x18, 0x10, kAhead}}, 0x51},
      {"back, centred, forward press", {{}, {0, 0, kBehind}, {0x10, 0x10, kAhead}}, 0x13},
      {"forward press, no back before", {{}, {0, 0, kAhead}, {0x10, 0x10, kAhead}}, 0x11},
      {"a second press ends the walk", {{}, {0, 0, kBehind}, {0x80, 0x80}, {0x10, 0x10, kAhead}}, 0x11},
  };
  for (const Case& c : cases) {
    Fresh();
    PushAll(c.frames);
    EXPECT_EQ(PadHistory_Combo(h_, kFacing), c.want) << c.name;
  }
}

}  // namespace
