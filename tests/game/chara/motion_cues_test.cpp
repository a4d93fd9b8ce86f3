/*
 * Checks that the sound cues on a body's current motion frame reach the platform sound calls, and
 * that a requested sound repeats on a fixed frame count. SetUp routes the recorder's play_se and
 * play_random_se calls into g_played, so each test compares that list with the sounds and
 * positions it expects. MakeBody registers a cued action and an idle action and starts action 3
 * before MotionCues_Play runs. The repeat test drives MotionCues_RepeatSound with a bare status,
 * body and counter instead.
 */
#include "game/chara/motion_cues.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/world/actor_table.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/body_builders.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"

namespace {

using namespace qmr::test;

struct Played {
  std::int32_t sound;  // sound effect, or voice group + 1000
  GuestAddr position;
  bool operator==(const Played&) const = default;
};
// The recorder callback captures nothing, so it appends here; SetUp and the tests clear it before
// each check.
std::vector<Played> g_played;

class MotionCuesTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    g_played.clear();
    sound_.on_call = [](const SoundCall& c) {
      if (c.name == "play_se") {
        // Every plain effect must be played with this same third argument.
        EXPECT_EQ(c.args[2], 0x3fff);
        g_played.push_back({static_cast<std::int32_t>(c.args[0]), static_cast<GuestAddr>(c.args[1])});
      } else if (c.name == "play_random_se") {
        // Random voices store 1000 plus the group from the fifth argument, so both kinds of call
        // compare in one list.
        g_played.push_back({1000 + static_cast<std::int32_t>(c.args[4]), static_cast<GuestAddr>(c.args[3])});
      }
    };
    Guest_WriteU32(motion::kPlayerVtable + 8, 0x1377F0);
    Guest_WriteU32(motion::kPlayerVtable + 12, 0x137860);
    Guest_WriteI32(kGuestFrameRate, 30);
    chara_ = Guest_Addr(Guest_Alloc(chara::kOtherSize));
  }
  void TearDown() override {
    if (body_ != 0) CharaBody_Dtor(body_, 1);
    GuestMemoryTest::TearDown();
  }
  // A body running action 3, whose motion carries `cues` at its first frame.
  void MakeBody(const std::vector<std::int32_t>& cues) {
    // Each cue is placed at frame 0, so MotionCues_Play for frame 0 sees all of them in list
    // order.
    InfoSpec info;
    for (const std::int32_t c : cues) info.cue_a.push_back({c, 0});
    MotionSpec m;
    m.end_frame = 10;
    m.bones.push_back(RotationTrack{{{0, 0, 0, 1, 0, 0, 0}}, {}});
    MotionSpec idle = m;
    const GuestAddr set = RegisterBodyMotions({{3, 5003, m, info}, {0, 5000, idle, {}}});
    status_ = CharaStatus_Get(ActorTable_Get(), 0);
    body_ = Guest_Addr(Guest_Alloc(body::kSize));
    CharaBody_Ctor(body_, status_);
    Guest_WriteU32(body_ + body::kBaseSet, set);
    CharaBody_SetModel(body_, MakeBoneSet(30));
    ASSERT_EQ(CharaAction_Set(body_, 3, 0, 0), 1);
  }
  // A sword holder whose model has `word8` at +8.
  void GiveSword(std::uint32_t word8) {
    const GuestAddr holder = Guest_Addr(Guest_Alloc(28));
    const GuestAddr model = Guest_Addr(Guest_Alloc(64));
    Guest_WriteU32(model + 8, word8);
    Guest_WriteU32(holder, model);
    Guest_WriteU32(chara_ + chara::kSwords, holder);
  }
  // Sounds are expected at the address of the status position, not at a copy of its values.
  GuestAddr Position() const { return status_ + chara::kStatusPosition; }
  GuestAddr chara_ = 0, body_ = 0, status_ = 0;
  SoundRecorder sound_;
};

TEST_F(MotionCuesTest, EveryCueOfTheFramePlays) {
  MakeBody({5, 0x1001, 0x1006, 0x1009, 0x1007});
  GiveSword(0);
  MotionCues_Play(0, chara_, body_);
  // Five cues give four sounds, kept in cue order; two of them come through the random voice call.
  const std::vector<Played> want{{5, Position()}, {1000, Position()}, {1009, Position()}, {19, Position()}};
  EXPECT_EQ(g_played, want);

  // A body asking for silence plays nothing.
  g_played.clear();
  Guest_WriteU32(body_ + body::kRequest, 0x8000000);
  MotionCues_Play(0, chara_, body_);
  EXPECT_TRUE(g_played.empty());
}

TEST_F(MotionCuesTest, FootstepsByGroundAndSwishesOnlyForTheRightSword) {
  MakeBody({0x1000, 0x1008});
  struct Case {
    std::uint32_t ground;
    std::int32_t footstep;  // -1 none
  };
  // 0x6 sets both 0x2 and 0x4 and gets 12, so 0x2 wins over 0x4; 0x10 alone matches no footstep.
  for (const Case c : {Case{0x1, 11}, Case{0x2, 12}, Case{0x4, 11}, Case{0x8, 13}, Case{0x6, 12}, Case{0x10, -1}}) {
    g_played.clear();
    Guest_WriteU32(chara_ + chara::kCell + 8, c.ground);
    MotionCues_Play(0, chara_, body_);
    std::vector<Played> want;
    if (c.footstep != -1) want.push_back({c.footstep, Position()});
    EXPECT_EQ(g_played, want) << "ground " << c.ground;  // no sword: no swish
  }
  Guest_WriteU32(chara_ + chara::kCell + 8, 0);
  // The swish cue plays sound 20 only when the sword model's word at +8 is 0; with 1 nothing
  // plays.
  GiveSword(1);
  g_played.clear();
  MotionCues_Play(0, chara_, body_);
  EXPECT_TRUE(g_played.empty());
  GiveSword(0);
  MotionCues_Play(0, chara_, body_);
  EXPECT_EQ(g_played, (std::vector<Played>{{20, Position()}}));
}

TEST_F(MotionCuesTest, RepeatSoundEvery17FramesWhileRequested) {
  // A bare status and body: only the body's status link, the sound word at status +8 and the
  // request word are set.
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  const GuestAddr body = Guest_Addr(Guest_Alloc(body::kSize));
  const GuestAddr counter = Guest_Addr(Guest_Alloc(4));
  Guest_WriteU32(body + body::kStatus, status);
  Guest_WriteI32(status + 8, 77);
  Guest_WriteU32(body + body::kRequest, 0x10000);
  std::vector<int> frames;
  // Over 40 calls the counter reaches 17 twice, so the sound plays on calls 17 and 34 only.
  for (int frame = 1; frame <= 40; ++frame) {
    g_played.clear();
    MotionCues_RepeatSound(counter, body);
    if (!g_played.empty()) {
      EXPECT_EQ(g_played, (std::vector<Played>{{77, status + chara::kStatusPosition}}));
      frames.push_back(frame);
    }
  }
  EXPECT_EQ(frames, (std::vector<int>{17, 34}));

  // Clearing the request resets the counter to 0 instead of pausing it.
  Guest_WriteU32(body + body::kRequest, 0);
  MotionCues_RepeatSound(counter, body);
  EXPECT_EQ(Guest_ReadI32(counter), 0);

  // A character without its own sound, or no body, counts nothing.
  Guest_WriteU32(body + body::kRequest, 0x20000);
  Guest_WriteI32(status + 8, -1);
  MotionCues_RepeatSound(counter, body);
  MotionCues_RepeatSound(counter, 0);
  EXPECT_EQ(Guest_ReadI32(counter), 0);
}

}  // namespace
