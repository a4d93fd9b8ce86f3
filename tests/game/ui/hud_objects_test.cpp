// The HUD's objects: death screen, gauges, enemy markers, signboard, money,
// talk prompt.
#include "game/ui/hud_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "game/flow/render_effect.h"
#include "game/ui/hud.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "native/view.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/hud_image.h"
#include "support/recording_font.h"
#include "support/screen_view.h"
#include "support/ui_recorder.h"
#include "support/ui_screen.h"

namespace {

using namespace qmr::test;
namespace gg = gauges;

// Fixture for the HUD object tests. Each test gets a manager from Hud_Init that already has the
// sprite sheet in hud::kSprites, so Hud_Draw records sprite calls into rec_. The font is 320x256
// and the letterbox effect is forgotten.
class HudObjectsTest : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    HudImage_WriteAll();
    font_.width = 320;
    font_.height = 256;
    RenderEffect_Forget();  // no letterbox
    LookAlongMinusZ(Guest_Addr(Guest_Alloc(48)));
    hud_ = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
    // The sheet is stored after Hud_Init, and Hud_Clear in TearDown empties the slot again.
    Guest_WriteU32(hud_ + hud::kSprites, LoadHudSheet());
  }
  void TearDown() override {
    // The HUD is cleared before the view and the base fixture are torn down.
    Hud_Clear(hud_);
    View_ResetForTest();
    UiFrameTest::TearDown();
  }
  // Reads the object pointer kept at a field offset of the manager; 0 means the slot is empty.
  GuestAddr Slot(GuestAddr off) const { return Guest_ReadU32(hud_ + off); }
  // The manager's first word is the count of listed objects. It stays above 0 while a closed
  // object is still finishing.
  std::int32_t Listed() const { return Guest_ReadI32(hud_); }

  // A gauges Show record.
  GuestAddr GaugeRecord(std::int32_t life_max, std::int32_t life, std::int32_t clock = 0, std::int32_t period = 0,
                        std::int32_t clock_max = 900) {
    // Builds 15 words (60 bytes): life_max and life at words 6 and 7, then clock, clock_max and
    // period at words 12 to 14. The other words are the same for every test.
    const GuestAddr r = Guest_Addr(Guest_Alloc(60));
    const std::int32_t words[15] = {100, 200, 0xFFF000, 0, 0, 0, life_max, life, 12, 20, 7, -3, clock, clock_max,
                                    period};
    std::memcpy(Guest_Ptr(r), words, sizeof words);
    return r;
  }

  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr hud_ = 0;
};

// The death screen frame by frame: what the draw shows at each timer value.
TEST_F(HudObjectsTest, DeathScreenTimeline) {
  // Runs the whole timeline at 30 and at 25 frames per second; the timer starts at 120 and 107
  // respectively.
  for (std::uint32_t fps : {30u, 25u}) {
    Guest_WriteU32(kGuestFrameRate, fps);
    // Clearing drops the sheet as well, so it is loaded again on each pass.
    Hud_Clear(hud_);
    Guest_WriteU32(hud_ + hud::kSprites, LoadHudSheet());
    EXPECT_EQ(Hud_ShowDeath(hud_), 0);
    const GuestAddr death = Slot(hud::kDeath);
    ASSERT_NE(death, 0u);
    // The death object's word at offset 8 is a countdown timer that Hud_Update lowers.
    const std::int32_t start = Guest_ReadI32(death + 8);
    EXPECT_EQ(start, fps == 30 ? 120 : 107);
    int nothing = 0, fading = 0, result1_at = -1, result2_at = -1;
    std::map<std::int32_t, std::int32_t> first_seen;  // sprite -> timer
    for (int frame = 0; frame < 200 && result2_at < 0; ++frame) {
      rec_.calls.clear();
      // The timer is read before drawing, so each recorded call is tied to the timer value it was
      // drawn at.
      const std::int32_t c = Guest_ReadI32(death + 8);
      Hud_Draw(hud_);
      if (rec_.calls.empty()) ++nothing;
      for (const auto& call : rec_.calls) {
        if (call.op == "FillScreen" && c >= 45) ++fading;
        if (call.op == "SpriteDraw" && first_seen.count(static_cast<std::int32_t>(call.tex0)) == 0) {
          first_seen[static_cast<std::int32_t>(call.tex0)] = c;
        }
      }
      // Polled after each draw: ShowDeath returns 1 from timer 43 and 2 once the timer has reached
      // 0.
      if (result1_at < 0 && Hud_ShowDeath(hud_) == 1) result1_at = c;
      Hud_Update(hud_);
      if (Hud_ShowDeath(hud_) == 2) result2_at = Guest_ReadI32(death + 8);
    }
    // Frames with no draw at all: 120-(60+45)=15 at 30 fps and 107-(50+45)=12 at 25 fps. The
    // screen fill is counted 61 and 51 times.
    EXPECT_EQ(nothing, start - (2 * static_cast<int>(fps) + 45));
    EXPECT_EQ(fading, 2 * static_cast<int>(fps) + 1);
    EXPECT_EQ(result1_at, 43);
    EXPECT_EQ(result2_at, 0);
    // Each sprite first appears at the same timer value at both rates, so only the early part of
    // the timeline depends on the frame rate.
    EXPECT_EQ(first_seen[5], 44);
    EXPECT_EQ(first_seen[1], 23);
    EXPECT_EQ(first_seen[2], 15);
    EXPECT_EQ(first_seen[3], 11);
    EXPECT_EQ(first_seen[4], 9);
    // Closing empties the slot at once; one update later nothing is listed.
    Hud_CloseDeath(hud_);
    EXPECT_EQ(Slot(hud::kDeath), 0u);
    Hud_Update(hud_);
    EXPECT_EQ(Listed(), 0);
  }
}

TEST_F(HudObjectsTest, GaugesClampWhatTheyAreShown) {
  // A maximum of 3000 is held to 2000 and life 2500 to 2000. With life full, all 12 boxes are
  // filled. Clock 0 fills none of the 5 third boxes.
  Hud_ShowGauges(hud_, GaugeRecord(3000, 2500));
  const GuestAddr g = Slot(hud::kGauges);
  ASSERT_NE(g, 0u);
  EXPECT_EQ(Guest_ReadI32(g + gg::kLifeMax), 2000);
  EXPECT_EQ(Guest_ReadI32(g + gg::kLife), 2000);
  EXPECT_EQ(Guest_ReadI32(g + gg::kBoxes), 12);
  EXPECT_EQ(Guest_ReadI32(g + gg::kFilled), 12);
  EXPECT_EQ(Guest_ReadI32(g + gg::kThirdBoxes), 5);
  EXPECT_EQ(Guest_ReadI32(g + gg::kThird), 0);
  // Showing again rewrites the same gauges object. Life -5 is raised to 0, and each Show sets
  // kVisible to 2.
  Hud_ShowGauges(hud_, GaugeRecord(1000, -5));
  EXPECT_EQ(Guest_ReadI32(g + gg::kLife), 0);
  EXPECT_EQ(Guest_ReadI32(g + gg::kVisible), 2);
  // Not shown for two updates: gone from the screen.
  Hud_Update(hud_);
  Hud_Update(hud_);
  rec_.calls.clear();
  Hud_Draw(hud_);
  // The two updates without a Show use up kVisible, so the draw records nothing.
  EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(HudObjectsTest, DrawnLifeFallsFourAFrameAndJumpsUp) {
  Hud_ShowGauges(hud_, GaugeRecord(2000, 1000));
  const GuestAddr g = Slot(hud::kGauges);
  Hud_ShowGauges(hud_, GaugeRecord(2000, 900));
  for (int i = 0; i < 5; ++i) Hud_Update(hud_);
  // The drawn life eases down 4 per update: 1000 - 5*4 = 980 after five updates.
  EXPECT_EQ(Guest_ReadI32(g + gg::kLifeDrawn), 980);
  Hud_ShowGauges(hud_, GaugeRecord(2000, 1500));
  Hud_Update(hud_);
  // A rise is not eased: the drawn life jumps to 1500 in one update.
  EXPECT_EQ(Guest_ReadI32(g + gg::kLifeDrawn), 1500);
  // Easing stops at the target: 902 goes to 900, not to 898.
  EXPECT_EQ(Gauges_EaseLife(902, 900), 900);
}

TEST_F(HudObjectsTest, PulseRunsInTrianglesAtTheEndOfThePeriodAndAFlashWaitsForIt) {
  Hud_ShowGauges(hud_, GaugeRecord(2000, 1000, 900));
  const GuestAddr g = Slot(hud::kGauges);
  std::vector<std::int32_t> lengths;
  for (int i = 0; i < 40; ++i) {
    // Shown again every frame, as the game does, with the clock at its maximum of 900.
    Hud_ShowGauges(hud_, GaugeRecord(2000, 1000, 900));
    Hud_Update(hud_);
    if (Guest_ReadI32(g + gg::kPulse) == 16) lengths.push_back(i);
  }
  ASSERT_GE(lengths.size(), 2u);
  // The pulse reaches its peak of 16 once every 17 updates.
  EXPECT_EQ(lengths[1] - lengths[0], 17);
  EXPECT_EQ(Guest_ReadI32(g + gg::kPulseLength), 16);
  // A flash asked for mid-pulse waits at 44 until the pulse is over.
  while (Guest_ReadI32(g + gg::kPulse) < 10) Hud_Update(hud_);
  Hud_FlashGauges(hud_);
  EXPECT_EQ(Hud_IsGaugesFlashing(hud_), 1);
  int waited = 0;
  // Capped at 50 so the loop ends even if the ring never leaves 44.
  while (Guest_ReadI32(g + gg::kRing) == 44 && waited < 50) {
    Hud_Update(hud_);
    ++waited;
  }
  EXPECT_GE(waited, 10);
  EXPECT_EQ(Guest_ReadI32(g + gg::kRing), 43);
  // The clock is held within its maximum: the pulse never gets shorter than 16.
  Hud_ShowGauges(hud_, GaugeRecord(2000, 1000, 5000, 0, 900));
  // A clock of 5000 is stored as the maximum, 900.
  EXPECT_EQ(Guest_ReadI32(g + gg::kClock), 900);
  EXPECT_EQ(Gauges_PulseLength(900, 900), 16);
}

TEST_F(HudObjectsTest, EmptyBarsAndPeriodsOutsideTheTableDrawSafely) {
  // Counts the textured cells that one draw of the given record produces.
  auto cells_drawn = [&](GuestAddr record) {
    Hud_ShowGauges(hud_, record);
    rec_.calls.clear();
    Hud_Draw(hud_);
    return rec_.Of("Textured").size();
  };
  const std::size_t normal = cells_drawn(GaugeRecord(2000, 1000, 0, 4));
  // A maximum of 0: the bar is drawn empty (no life fills, no division).
  EXPECT_EQ(cells_drawn(GaugeRecord(0, 0, 0, 4)), normal - 3);
  // Period 4 has five cells; a period from a bad save has none.
  EXPECT_EQ(cells_drawn(GaugeRecord(2000, 1000, 0, 7)), normal - 5);
  EXPECT_EQ(cells_drawn(GaugeRecord(2000, 1000, 0, -1)), normal - 5);
  // A clock maximum of 0 does not divide either.
  EXPECT_EQ(cells_drawn(GaugeRecord(2000, 1000, 0, 4, 0)), normal);
}

TEST_F(HudObjectsTest, EnemyMarkersKeepTheirPlaces) {
  // Two 224-byte fighters. Only foe has the 16-bit values 50 and 100 at offsets 64 and 66; other
  // keeps zeros there.
  const GuestAddr foe = Guest_Addr(Guest_Alloc(224));
  const GuestAddr other = Guest_Addr(Guest_Alloc(224));
  Guest_WriteI16(foe + 64, 50);
  Guest_WriteI16(foe + 66, 100);
  Hud_ShowEnemy(hud_, foe, 1);
  const GuestAddr e = Slot(hud::kEnemies);
  ASSERT_NE(e, 0u);
  // The enemy object holds six 16-byte entries from e+8 to e+104. An entry matches when its first
  // word is the fighter and its 16-bit word at +12 is nonzero.
  auto entry_of = [&](GuestAddr status) -> GuestAddr {
    for (GuestAddr m = e + 8; m < e + 104; m += 16) {
      if (Guest_ReadU32(m) == status && Guest_ReadU16(m + 12) != 0) return m;
    }
    return 0;
  };
  Hud_ShowEnemy(hud_, other, 0);
  // Both fighters are shown again after each update, so neither entry expires.
  for (int i = 0; i < 3; ++i) {
    Hud_Update(hud_);
    Hud_ShowEnemy(hud_, foe, 1);
    Hud_ShowEnemy(hud_, other, 0);
  }
  ASSERT_NE(entry_of(foe), 0u);
  // After three updates foe's word at +10 is 0, while other's words at +8 and +10 are both 1600.
  EXPECT_EQ(Guest_ReadU16(entry_of(foe) + 10), 0);
  EXPECT_EQ(Guest_ReadU16(entry_of(other) + 10), 1600);
  EXPECT_EQ(Guest_ReadU16(entry_of(other) + 8), 1600);
  rec_.calls.clear();
  Hud_Draw(hud_);
  EXPECT_FALSE(rec_.Of("Textured").empty());
  // The other fighter is no longer shown: gone two updates later.
  Hud_Update(hud_);
  Hud_ShowEnemy(hud_, foe, 1);
  EXPECT_NE(entry_of(other), 0u);
  Hud_Update(hud_);
  EXPECT_EQ(entry_of(other), 0u);
  // A fighter with a maximum of 0 draws an empty gauge.
  Hud_ShowEnemy(hud_, other, 1);
  // The draw must get through a fighter whose words at 64 and 66 are zero.
  Hud_Draw(hud_);
  Hud_SetFriendLife(hud_, foe);
  // The friend life pointer is kept at e+104, just past the six entries. Passing 0 clears it.
  EXPECT_EQ(Guest_ReadU32(e + 104), foe);
  Hud_SetFriendLife(hud_, 0);
  EXPECT_EQ(Guest_ReadU32(e + 104), 0u);
}

TEST_F(HudObjectsTest, MoneyStaysWhereItWasFirstShown) {
  Hud_ShowMoney(hud_, 10, 20);
  const GuestAddr m = Slot(hud::kMoney);
  ASSERT_NE(m, 0u);
  // A second Show neither makes a new object nor moves it. The stored 160 and 320 are 16 times the
  // first call's 10 and 20.
  Hud_ShowMoney(hud_, 30, 40);
  EXPECT_EQ(Slot(hud::kMoney), m);
  EXPECT_EQ(Guest_ReadI32(m + 12), 160);
  EXPECT_EQ(Guest_ReadI32(m + 16), 320);
  Hud_HideMoney(hud_);
  EXPECT_EQ(Slot(hud::kMoney), 0u);
  Hud_Update(hud_);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(HudObjectsTest, SignboardSlidesInOpensAndSlidesOut) {
  Hud_ShowKanban(hud_, 0);
  const GuestAddr k = Slot(hud::kKanban);
  ASSERT_NE(k, 0u);
  std::vector<std::pair<std::int32_t, std::int32_t>> frames;
  // Records the words at offsets 12 and 16 after each of 16 updates.
  for (int i = 0; i < 16; ++i) {
    Hud_Update(hud_);
    frames.emplace_back(Guest_ReadI32(k + 12), Guest_ReadI32(k + 16));
  }
  EXPECT_EQ(frames[9], std::make_pair(0, 5));
  EXPECT_EQ(frames[14], std::make_pair(0, 0));
  // The word at 12 changes from 1 to 0 between updates 9 and 10, while the word at 16 stays at 5.
  // It reaches 0 by update 15.
  EXPECT_EQ(frames[8], std::make_pair(1, 5));
  Hud_HideKanban(hud_);
  // Hiding empties the slot at once, but the signboard stays listed for nine more updates and goes
  // on the tenth.
  EXPECT_EQ(Slot(hud::kKanban), 0u);
  for (int i = 0; i < 9; ++i) Hud_Update(hud_);
  EXPECT_EQ(Listed(), 1);
  Hud_Update(hud_);
  EXPECT_EQ(Listed(), 0);
}

TEST_F(HudObjectsTest, TalkPromptFollowsTheHead) {
  const GuestAddr chara = Guest_Addr(Guest_Alloc(256));
  const GuestAddr body = Guest_Addr(Guest_Alloc(16));
  const GuestAddr bones = Guest_Addr(Guest_Alloc(1600));
  // The prompt finds the head by following chara+184 to the body, body+4 to the bones, and the
  // floats at bones+1488 and +1492.
  Guest_WriteU32(chara + 184, body);
  Guest_WriteU32(body + 4, bones);
  Guest_WriteF32(bones + 1488, 1.0f);
  Guest_WriteF32(bones + 1492, 1.0f);
  const GuestAddr rec = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU32(rec, chara);
  Guest_WriteU32(rec + 4, PutGuestText(0x300000, u"Hello"));
  // The record is the character, the text and two words, 3 and 1. After one update the prompt's
  // word at +24 reads 2.
  Guest_WriteI32(rec + 8, 3);
  Guest_WriteI32(rec + 12, 1);
  Hud_ShowTalkPrompt(hud_, rec);
  const GuestAddr t = Slot(hud::kTalkPrompt);
  Hud_Update(hud_);
  // Where the head, a little raised, falls on the screen.
  const float head[3] = {1.0f, 1.06f, 0.0f};
  std::int32_t screen[4];
  ASSERT_TRUE(View_ProjectToScreen(0, screen, head));
  // The prompt's screen position at +16 and +20 is the projection of the raised head.
  EXPECT_EQ(Guest_ReadI32(t + 16), screen[0]);
  EXPECT_EQ(Guest_ReadI32(t + 20), screen[1]);
  EXPECT_EQ(Guest_ReadI32(t + 32), 1);
  EXPECT_EQ(Guest_ReadI32(t + 24), 2);
  font_.calls.clear();
  Hud_Draw(hud_);
  // A draw records two primitive calls, and the font's last call is SetColor.
  EXPECT_EQ(rec_.Of("Prims").size(), 2u);
  ASSERT_GE(font_.calls.size(), 2u);
  EXPECT_EQ(font_.calls.back().op, "SetColor");
  // With 20 written at bones+1496, the word at +32 that read 1 drops to 0.
  Guest_WriteF32(bones + 1496, 20.0f);  // behind the eye
  Hud_Update(hud_);
  EXPECT_EQ(Guest_ReadI32(t + 32), 0);
  // Forcing the word at +24 to -1 makes the next update remove the prompt from the list.
  Guest_WriteI32(t + 24, -1);
  Hud_Update(hud_);
  EXPECT_EQ(Listed(), 0);
}

}  // namespace
