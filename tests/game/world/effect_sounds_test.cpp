/*
 * Drives placed and ambient sound effects through their Start, Update and Draw entry points and
 * checks each sound call they make. The fixture sends "play_common" calls into g_plays and
 * "play_se" calls into g_se. It sets the effect-sound level to 10 and an identity view, so the
 * listener sits at the origin. Placed writes a four-word set-up (position pointer, period, sound,
 * flag), starts an effect from it and frees both before any update, so updates run only on what
 * Start stored. Tests then read the effect directly: wait at +4, position at +0x10, period at
 * +0x20, sound at +0x24, volume at +0x2c.
 */
#include "game/world/effect_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "support/capture.h"
#include "support/effect_image.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"

namespace {

using qmr::test::PutVector;

// One recorded sound call; for play_common the five fields take its five arguments in order.
struct Play {
  GuestAddr player;
  std::int32_t sound, pitch, left, right;
};
std::vector<Play> g_plays;
std::vector<Play> g_se;  // sound, volume in left

// Writes a 4x4 identity matrix: of indices 0 to 15 only 0, 5, 10 and 15 are multiples of 5, and
// those are the diagonal. Returning true reports that a view is available.
bool IdentityView(float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
  return true;
}

class EffectSounds : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // QMR_TRACE_SE starts unset, so no trace line is printed unless a test sets it, as
    // TraceLinePerPlay does.
    env_.Unset("QMR_TRACE_SE").OnChange(&Effects_ResetForTest);
    Effects_ResetForTest();
    // Reset so each test draws its random waits and volumes from a fresh generator.
    Host_ResetRand();
    g_plays.clear();
    g_se.clear();
    // The two calls order their arguments differently: play_se has the sound in argument 0, the
    // player in 1 and the volume in 2.
    sound_.on_call = [](const qmr::test::SoundCall& c) {
      const auto arg = [&c](std::size_t i) { return static_cast<std::int32_t>(c.args.at(i)); };
      if (c.name == "play_common") {
        g_plays.push_back({static_cast<GuestAddr>(c.args.at(0)), arg(1), arg(2), arg(3), arg(4)});
      } else if (c.name == "play_se") {
        g_se.push_back({static_cast<GuestAddr>(c.args.at(1)), arg(0), 0, arg(2), 0});
      }
    };
    // The listener stands at the origin (distance is the position's length).
    Sound_SetViewSource(&IdentityView);
    // Level 10 gives full volume: the first test hears 8191 at level 10, about half at 5 and
    // nothing at 0.
    Guest_WriteI32(kSoundSeLevel, 10);
    Guest_WriteU32(kSoundCommonPlayerWord, 0x4400);
    manager_ = qmr::test::MakeEffectManager();
  }
  // Effects are cleared with their output captured, and the view source is dropped so later tests
  // do not reach IdentityView.
  void TearDown() override {
    {
      qmr::test::CaptureOutput quiet;
      Effects_Clear(manager_);
    }
    Sound_SetViewSource(nullptr);
    Effects_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  // A placed sound started from a set-up at (x, y, z).
  static GuestAddr Placed(float x, float y, float z, std::int32_t period, std::int32_t sound, std::int32_t flag) {
    const GuestAddr e = Effect_New(48, 1, effects::kPlacedSoundVtable);
    const GuestAddr at = qmr::test::NewVector(x, y, z);
    const GuestAddr setup = Guest_Addr(Guest_Alloc(16));
    Guest_WriteU32(setup, at);
    Guest_WriteI32(setup + 4, period);
    Guest_WriteI32(setup + 8, sound);
    Guest_WriteI32(setup + 12, flag);
    EXPECT_EQ(PlacedSound_Start(e, setup), 1);
    // Both blocks are freed right after Start, so no later update can read the set-up.
    Guest_Free(Guest_Ptr(setup));
    Guest_Free(Guest_Ptr(at));
    return e;
  }
  // The updates (from 1) on which the sound played, over `n` updates.
  static std::vector<int> PlaysOver(GuestAddr e, int n) {
    std::vector<int> at;
    for (int i = 1; i <= n; ++i) {
      const std::size_t before = g_plays.size();
      EXPECT_EQ(PlacedSound_Update(e), 1);
      if (g_plays.size() != before) at.push_back(i);
    }
    return at;
  }
  // A set is a sound, a period and six volumes starting at first_volume, stored at kSoundSets plus
  // i set sizes; tests expect a chosen volume among those six, for example 100 to 105.
  static void PutSet(int i, std::int32_t sound, std::int32_t period, std::int32_t first_volume) {
    const GuestAddr set = effects::kSoundSets + effects::kSoundSetSize * static_cast<std::uint32_t>(i);
    Guest_WriteI32(set, sound);
    Guest_WriteI32(set + 4, period);
    for (std::uint32_t k = 0; k < 6; ++k) Guest_WriteI32(set + 8 + 4 * k, first_volume + static_cast<std::int32_t>(k));
  }
  qmr::test::ScopedEnv env_;
  qmr::test::SoundRecorder sound_;
  GuestAddr manager_ = 0;
};

TEST_F(EffectSounds, FarSoundsNeitherPlayNorCountDownUntilTheListenerComesNear) {
  // At distance 20 the sound is far; because the flag is 1, its first wait lies below the period
  // of 10.
  const GuestAddr e = Placed(0, 0, 20, 10, 3, 1);
  const std::int32_t wait = Guest_ReadI32(e + 4);
  EXPECT_TRUE(wait >= 0 && wait < 10) << wait;
  EXPECT_TRUE(PlaysOver(e, 200).empty());
  // The wait does not count down while the listener is far.
  EXPECT_EQ(Guest_ReadI32(e + 4), wait);
  // Exactly at the far distance it is still silent.
  PutVector(e + 0x10, 0, 0, 14, 1);
  EXPECT_TRUE(PlaysOver(e, 50).empty());

  // At distance 2 it plays on update wait + 1 and then every 11 updates, the period plus one; a
  // wait of 3 gives updates 4, 15, 26 and 37.
  PutVector(e + 0x10, 0, 0, 2, 1);
  std::vector<int> expected;
  for (int i = wait + 1; i <= 40; i += 11) expected.push_back(i);
  EXPECT_EQ(PlaysOver(e, 40), expected);
  ASSERT_FALSE(g_plays.empty());
  const Play& p = g_plays.front();
  EXPECT_EQ(p.player, 0x4400u);
  EXPECT_EQ(p.sound, 3);
  EXPECT_EQ(p.pitch, 4096);
  EXPECT_EQ(p.left, 8191);  // full within 4.6, straight ahead
  EXPECT_EQ(p.right, 8191);

  // Between near and far the volume falls off; level 5 halves it first.
  g_plays.clear();
  Guest_WriteI32(kSoundSeLevel, 5);
  // 9.3 is halfway between 4.6 and 14, so the falloff alone gives about 4095, and level 5 halves
  // that to about 2047.
  PutVector(e + 0x10, 0, 0, 9.3f, 1);
  // A wait of 0 makes the next update play.
  Guest_WriteI32(e + 4, 0);
  EXPECT_EQ(PlaysOver(e, 1).size(), 1u);
  EXPECT_NEAR(g_plays.back().left, 4095 / 2, 2);

  // Level 0 silences it and freezes the wait.
  Guest_WriteI32(kSoundSeLevel, 0);
  Guest_WriteI32(e + 4, 4);
  EXPECT_TRUE(PlaysOver(e, 100).empty());
  EXPECT_EQ(Guest_ReadI32(e + 4), 4);
  Guest_Free(Guest_Ptr(e));
}

TEST_F(EffectSounds, FirstPlayComesWithinThirtyOneFramesOrOnePeriod) {
  // Forty rounds sample many random first waits.
  for (int i = 0; i < 40; ++i) {
    // With flag 0 the first wait comes from 0 to 31 whatever the period; with flag 1 it lies below
    // the period.
    const GuestAddr loose = Placed(0, 0, 1, 300, 2, 0), fixed = Placed(0, 0, 1, 45, 2, 1);
    const std::int32_t a = Guest_ReadI32(loose + 4), b = Guest_ReadI32(fixed + 4);
    EXPECT_TRUE(a >= 0 && a <= 31) << a;
    EXPECT_TRUE(b >= 0 && b < 45) << b;
    // The loose sound plays exactly on update a + 1, one past its drawn wait.
    EXPECT_EQ(PlaysOver(loose, a + 1), std::vector<int>{a + 1});
    // Its next wait: the period and less than period / 30 more.
    const std::int32_t next = Guest_ReadI32(loose + 4);
    EXPECT_TRUE(next >= 300 && next < 310) << next;
    Guest_Free(Guest_Ptr(loose));
    Guest_Free(Guest_Ptr(fixed));
  }
  // A period of 0 with the flag set takes the whole random number.
  const GuestAddr zero = Placed(0, 0, 1, 0, 2, 1);
  EXPECT_GE(Guest_ReadI32(zero + 4), 0);
  Guest_Free(Guest_Ptr(zero));
}

TEST_F(EffectSounds, ShortPeriodsAndHugePeriodsWaitAtMostTheLargestWait) {
  // A period below 30 with the flag clear adds the whole random number: it
  // plays once and practically never again.
  const GuestAddr shortp = Placed(0, 0, 1, 29, 2, 0);
  // A wait of 0 forces the play on the first update.
  Guest_WriteI32(shortp + 4, 0);
  EXPECT_EQ(PlaysOver(shortp, 1).size(), 1u);
  EXPECT_GE(Guest_ReadI32(shortp + 4), 29);
  Guest_Free(Guest_Ptr(shortp));

  // A set's period near the top: the wait is held at the i32 maximum.
  PutSet(4, 9, std::numeric_limits<std::int32_t>::max() - 8, 100);
  // Sound 9 matches set 4, so the set's period replaces the 5 passed here.
  const GuestAddr huge = Placed(0, 0, 1, 5, 9, 0);
  EXPECT_EQ(Guest_ReadI32(huge + 0x20), std::numeric_limits<std::int32_t>::max() - 8);
  Guest_WriteI32(huge + 4, 0);
  EXPECT_EQ(PlaysOver(huge, 1).size(), 1u);
  // The period plus its random part would pass the i32 maximum, so the wait is held at that
  // maximum.
  EXPECT_EQ(Guest_ReadI32(huge + 4), std::numeric_limits<std::int32_t>::max());
  Guest_Free(Guest_Ptr(huge));
}

TEST_F(EffectSounds, SoundSetsGivePeriodAndVolumes) {
  PutSet(0, 5, 40, 100);
  PutSet(1, 5, 90, 900);  // only the first set of a sound counts
  const GuestAddr e = Placed(0, 0, 1, 7, 5, 1);
  // The first set's period, 40, replaces the 7 passed to Placed.
  EXPECT_EQ(Guest_ReadI32(e + 0x20), 40);
  const std::int32_t volume = Guest_ReadI32(e + 0x2c);
  EXPECT_TRUE(volume >= 100 && volume <= 105) << volume;
  std::vector<std::int32_t> heard;
  for (int i = 0; i < 12; ++i) {
    Guest_WriteI32(e + 4, 0);
    ASSERT_EQ(PlaysOver(e, 1).size(), 1u);
    // With the flag set, the next wait is exactly the period, whereas flag 0 adds up to period /
    // 30 more.
    EXPECT_EQ(Guest_ReadI32(e + 4), 40);
    heard.push_back(g_plays.back().left);
  }
  // The volume of each play was chosen at the play before.
  for (const std::int32_t v : heard) EXPECT_TRUE(v >= 100 && v <= 105) << v;
  // Each play draws its volume anew from six values, so twelve equal volumes would mean no redraw
  // took place.
  EXPECT_NE(std::count(heard.begin(), heard.end(), heard.front()), 12);

  // A sound of no set keeps 8191 and its own period.
  const GuestAddr plain = Placed(0, 0, 1, 7, 6, 1);
  EXPECT_EQ(Guest_ReadI32(plain + 0x20), 7);
  EXPECT_EQ(Guest_ReadI32(plain + 0x2c), 8191);
  Guest_Free(Guest_Ptr(plain));
  Guest_Free(Guest_Ptr(e));
}

TEST_F(EffectSounds, TraceLinePerPlay) {
  env_.Set("QMR_TRACE_SE", "1");
  const GuestAddr e = Placed(1.25f, -2, 3.5f, 10, 12, 1);
  Guest_WriteI32(e + 4, 0);
  qmr::test::CaptureOutput out;
  PlaysOver(e, 1);
  // The trace names the sound and the placed position, with one decimal for each coordinate.
  EXPECT_EQ(out.out(), "[se] 12 (of the place: 1.2 -2.0 3.5)\n");
  Guest_Free(Guest_Ptr(e));
}

TEST_F(EffectSounds, StartsReadOnlyInsideGuestMemory) {
  // Through the spawner and the registry: its own position is handed over.
  const GuestAddr at = qmr::test::NewVector(1, 2, 3);
  // The spawner hands Start the effect's own position field, so z 3 appears at +0x18.
  Effects_AddPlacedSound(at, 60, 7, 1);
  const auto live = qmr::test::LiveEffects(manager_, effects::kPlacedSoundVtable);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(Guest_ReadF32(live[0] + 0x18), 3.0f);
  EXPECT_EQ(Guest_ReadI32(live[0] + 0x20), 60);
  EXPECT_EQ(Guest_ReadI32(live[0] + 0x24), 7);
  // Because the flag is 1, the first wait lies below the period of 60.
  EXPECT_LT(Guest_ReadI32(live[0] + 4), 60);

  const GuestAddr e = Effect_New(48, 1, effects::kPlacedSoundVtable);
  const GuestAddr setup = Guest_Addr(Guest_Alloc(16));
  // Each of these position pointers makes Start leave the position at zero instead of reading
  // through it, while the other set-up words are still taken.
  for (const GuestAddr bad : {0u, 0xfffffff8u, 0x1ffffffcu}) {
    SCOPED_TRACE(bad);
    Guest_WriteU32(setup, bad);
    Guest_WriteI32(setup + 4, 8);
    Guest_WriteI32(setup + 8, 2);
    Guest_WriteI32(setup + 12, 1);
    // Filling the position with 9s first shows that the zero came from Start.
    PutVector(e + 0x10, 9, 9, 9, 9);
    EXPECT_EQ(PlacedSound_Start(e, setup), 1);
    EXPECT_EQ(Guest_ReadF32(e + 0x10), 0.0f);
    EXPECT_EQ(Guest_ReadI32(e + 0x20), 8);
    // With the set-up pointer itself unusable, Start still returns 1 and clears the period and the
    // sound.
    EXPECT_EQ(PlacedSound_Start(e, bad), 1);  // the set-up itself outside
    EXPECT_EQ(Guest_ReadI32(e + 0x20), 0);
    EXPECT_EQ(Guest_ReadI32(e + 0x24), 0);
    EXPECT_EQ(EnvSound_Start(e, bad), 1);
  }
  Guest_Free(Guest_Ptr(setup));
  Guest_Free(Guest_Ptr(e));
  Guest_Free(Guest_Ptr(at));
}

TEST_F(EffectSounds, AmbientSoundsPlayOnTheFirstDrawAndEveryPeriodPlusOne) {
  // Adds sound 21 at volume 3000 with period 30; the ambient sound is then found by its kind, 28.
  const std::int32_t number = Effects_AddEnvSound(manager_, 21, 3000, 30);
  const GuestAddr e = Effects_FindKind(manager_, 28, 0);
  ASSERT_NE(e, 0u);
  std::vector<int> plays;
  for (int i = 1; i <= 70; ++i) {
    EXPECT_EQ(EnvSound_Draw(e), 1);
    // Any play_se call during this draw marks the draw as a play.
    if (!g_se.empty()) plays.push_back(i);
    for (const Play& p : g_se) {
      EXPECT_EQ(p.sound, 21);
      EXPECT_EQ(p.left, 3000);
      EXPECT_EQ(p.player, 0u);  // no position
    }
    g_se.clear();
  }
  // The first draw plays, and after that every 31st draw (the period plus one) plays, giving draws
  // 1, 32 and 63.
  EXPECT_EQ(plays, (std::vector<int>{1, 32, 63}));
  EXPECT_EQ(EnvSound_Update(e), 1);
  // Deleting by the number that AddEnvSound returned makes the next Update return 0, which ends
  // the effect.
  EXPECT_EQ(Effects_DelEnvSound(manager_, number), 1);
  EXPECT_EQ(EnvSound_Update(e), 0);

  // Its Start fills the four fields and plays at once.
  const GuestAddr setup = Guest_Addr(Guest_Alloc(16));
  for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteI32(setup + 4 * k, static_cast<std::int32_t>(k + 2));
  // A wait of 9 beforehand shows that Start resets it to 0, so the next draw plays.
  Guest_WriteI32(e + 4, 9);
  EnvSound_Start(e, setup);
  EXPECT_EQ(Guest_ReadI32(e + 4), 0);
  EXPECT_EQ(Guest_ReadI32(e + 0x1c), 5);
  EnvSound_Draw(e);
  ASSERT_EQ(g_se.size(), 1u);
  EXPECT_EQ(g_se[0].sound, 3);
  EXPECT_EQ(g_se[0].left, 4);
  EXPECT_EQ(Guest_ReadI32(e + 4), 2);
  Guest_Free(Guest_Ptr(setup));
}

}  // namespace
