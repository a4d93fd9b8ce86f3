/*
 * Tests the eye-catch sequence in two layers. First the free functions are checked alone:
 * EyeCatch_Animate fills an EyeCatchState for a clock value, layer paths use Catmull-Rom
 * interpolation, SkipFade gives the black fade after a skip, and splash and ripple steps drive the
 * height grid h. The EyeCatch fixture then runs the whole HUD object. A start puts it in the HUD's
 * slot and list, and each Frame runs the HUD update and then the object's draw through its guest
 * vtable. The object moves from loading through music to running or skipping. Every test ends with
 * EyeCatch_Stop and one more frame, so the HUD destroys the object and its block before the heap
 * check in TearDown.
 */
#include "game/flow/eye_catch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flow_fakes.h"
#include "game/flow/main_loop.h"
#include "game/ui/hud.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/guest_memory.h"
#include "support/synthetic_image.h"

namespace {

using namespace eye_catch;

// The pressed bit the tests use as the Start button, passed to Frame to ask for a skip.
constexpr std::uint16_t kStart = 0x800;

// Colours keep alpha in the top byte. 0x80 there is the fullest value these tests expect.
std::uint32_t Alpha(std::uint32_t colour) { return colour >> 24; }

// ---- The timeline and the ripple, without drawing ----

TEST(EyeCatchTimeline, ValuesAtChosenTimes) {
  // Each case names one field of the state through a member pointer, so one loop checks different
  // fields at different clock values.
  struct Case {
    float c;
    std::uint32_t EyeCatchState::*field;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {120, &EyeCatchState::gradient_edge, 12u << 24},   {120, &EyeCatchState::gradient_middle, 76u << 24},
      {100, &EyeCatchState::gradient_middle, 0},         {140, &EyeCatchState::gradient_edge, 0x80000000},
      {245, &EyeCatchState::caption2, 51u << 24 | 0x808080}, {200, &EyeCatchState::caption2, 0},
      {134, &EyeCatchState::caption1, 0},                {135, &EyeCatchState::caption1, 0x80808080},
      {300, &EyeCatchState::fade, 18u << 24},            {0, &EyeCatchState::fade, 0x80000000},
      {100, &EyeCatchState::fade, 0},                    {360, &EyeCatchState::fade, 0x80000000},
      {185, &EyeCatchState::bar_bottom, 32u << 24},      {185, &EyeCatchState::bar_top, 96u << 24},
      {140, &EyeCatchState::bar_top, 0x80000000},
  };
  for (const Case& k : cases) {
    EyeCatchState s;
    // A fresh state is animated for each case, so each value depends only on c. The two zeros are
    // the x and y offsets that the layer test below adds to positions.
    EyeCatch_Animate(s, k.c, 0, 0, 1.0f, 1.0f);
    EXPECT_EQ(s.*k.field, k.expected) << "c = " << k.c;
  }
  EyeCatchState s;
  EyeCatch_Animate(s, 90, 0, 0, 1.0f, 1.0f);
  EXPECT_EQ(Alpha(s.layers[0].colour), 64u);  // L1 halfway through its fade
  EyeCatch_Animate(s, 215, 0, 0, 1.0f, 1.0f);
  // By c = 215 the bars are off.
  EXPECT_EQ(s.bar_on, 0);
}

TEST(EyeCatchTimeline, CatmullRomRunsFromTheSecondPointToTheThird) {
  struct Case {
    std::int32_t p0, p1, p2, p3;
  };
  for (const Case& k : {Case{3808, 3808, 3232, 3744}, Case{5312, 5312, 8048, 4016}, Case{-2176, -2176, 2928, 4800},
                        Case{12064, 10256, 6096, 5440}}) {
    // At t = 0 and t = 1 the curve returns exactly p1 and p2, whatever p0 and p3 are.
    EXPECT_EQ(EyeCatch_CatmullRom(k.p0, k.p1, k.p2, k.p3, 0.0f), k.p1);
    EXPECT_EQ(EyeCatch_CatmullRom(k.p0, k.p1, k.p2, k.p3, 1.0f), k.p2);
  }
  // Halfway, term by term: m0 = -288, m1 = -32.
  EXPECT_EQ(EyeCatch_CatmullRom(3808, 3808, 3232, 3744, 0.5f), -36 + 1616 + 1904 + 4);
}

TEST(EyeCatchTimeline, LayersFollowTheirPathsAndStopAtTheirWindows) {
  EyeCatchState s;
  // One state is animated at every step from 0 to 130, as the running object does, so a layer
  // keeps its values once its window has closed.
  for (int c = 0; c <= 130; ++c) {
    EyeCatch_Animate(s, static_cast<float>(c), 1000, 2000, 1.0f, 1.0f);
    if (c == 0) {
      EXPECT_EQ(s.layers[2].x, 3808 + 1000);  // P3's second point
      EXPECT_EQ(s.layers[2].y, 7296 + 2000);
      EXPECT_EQ(s.layers[2].colour, 0x80808080u);
      EXPECT_EQ(s.layers[3].colour, 0u);  // L4 starts at 12
    }
    if (c == 75) {
      EXPECT_EQ(s.layers[2].x, 4128 + 1000);  // the end of P3
      EXPECT_EQ(s.layers[2].y, 3024 + 2000);
      EXPECT_EQ(s.layers[2].colour, 0u);
    }
  }
  // Past its window a layer is off, its last values kept.
  EXPECT_EQ(s.layers[0].active, 0);
  EXPECT_NE(s.layers[0].colour, 0u);
  EXPECT_EQ(s.layers[5].active, 0);
  EXPECT_FLOAT_EQ(s.layers[5].rotation, -300.0f - 31.0f * 20.0f / 31.0f);
}

TEST(EyeCatchTimeline, SkipFadeTakesASecondToBlack) {
  // The fade runs from the skip's start at 100 over 30 units to 130. At 115, halfway, alpha is 64
  // of 128.
  EXPECT_EQ(EyeCatch_SkipFade(100, 30, 130), 0u);
  EXPECT_EQ(EyeCatch_SkipFade(115, 30, 130), 64u << 24);
  EXPECT_EQ(EyeCatch_SkipFade(130, 30, 130), 0x80000000u);
  EXPECT_EQ(EyeCatch_SkipFade(0, 60, 100), 0u);  // never below 0
}

TEST(EyeCatchRipple, EachSplashLandsOnce) {
  EyeCatchState s;
  // Each call stamps the splashes whose time has passed since the last call. At 43 the first one
  // has not landed.
  EyeCatch_Splashes(s, 43.0f);
  EXPECT_EQ(s.h[21][23], 0.0f);
  EyeCatch_Splashes(s, 43.5f);
  // Calls at 43.5 and at 44 land that splash once only; a second landing would have doubled the
  // 0.05.
  EyeCatch_Splashes(s, 44.0f);
  // The stamp is 0.05 at its centre cell, half that at a side neighbour and a quarter at a
  // diagonal one.
  EXPECT_FLOAT_EQ(s.h[21][23], 0.05f);
  EXPECT_FLOAT_EQ(s.h[21][22], 0.025f);
  EXPECT_FLOAT_EQ(s.h[22][24], 0.0125f);
  EyeCatch_Splashes(s, 200.0f);
  EyeCatch_Splashes(s, 300.0f);
  // Jumping to 200 and then 300 lands each later splash once, each at its own cell with 0.05.
  for (auto [r, k] : {std::pair{31, 22}, std::pair{12, 43}, std::pair{33, 34}})
    EXPECT_FLOAT_EQ(s.h[r][k], 0.05f) << r << "," << k;
}

TEST(EyeCatchRipple, AStampSpreadsSymmetricallyAndDiesDown) {
  EyeCatchState s;
  constexpr int kR = 24, kK = 32;
  EyeCatch_Splash(s, kR, kK);
  for (int step = 0; step < 20; ++step) EyeCatch_RippleStep(s);  // the waves are still far from the border
  float moved = 0.0f;
  for (int dr = -12; dr <= 12; ++dr) {
    for (int dc = -12; dc <= 12; ++dc) {
      const float a = s.h[kR + dr][kK + dc];
      // The point mirror, the column mirror and the row–column swap all give the same heights, so
      // the spread stays symmetric about the stamp.
      EXPECT_NEAR(a, s.h[kR - dr][kK - dc], 1e-6f);
      EXPECT_NEAR(a, s.h[kR + dr][kK - dc], 1e-6f);
      EXPECT_NEAR(a, s.h[kR + dc][kK + dr], 1e-6f);
      moved += std::fabs(a);
    }
  }
  EXPECT_GT(moved, 0.05f);
  EXPECT_NE(s.h[kR + 10][kK], 0.0f);  // it spread
  // 2000 more steps show the waves dying down instead of growing.
  for (int step = 0; step < 2000; ++step) EyeCatch_RippleStep(s);
  float peak = 0.0f;
  for (const auto& row : s.h)
    for (float h : row) peak = std::max(peak, std::fabs(h));
  EXPECT_LT(peak, 0.0005f);
  EXPECT_EQ(s.h[0][0], 0.0f);  // the border stays still
}

// ---- The HUD object ----

class EyeCatch : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    flow_fake::InstallForScreens();
    flow_fake::S().log_textured = false;
    // The eye-catch data is written into the synthetic image, then the four name records the fake
    // sprite layer reports.
    qmr::test::SyntheticImage_WriteEyeCatchData();
    WriteSpriteRecords();
    flow_fake::S().sprite_records = kRecords;
    flow_fake::S().sprite_count = 4;
    Pad_GetManager();
    // The HUD is built in a guest allocation and published in the HUD manager word.
    hud_ = Hud_Init(Guest_Addr(Guest_Alloc(hud::kSize)));
    Guest_WriteU32(kGuestHudManagerWord, hud_);
    // The heap is walked only after the HUD exists, so TearDown compares against a heap that
    // already holds the HUD.
    before_ = qmr::test::WalkGuestHeap();
  }
  void TearDown() override {
    Hud_Clear(hud_);
    // Hud_Clear must have released the object's block already; the heap must then match its state
    // after SetUp.
    EXPECT_EQ(EyeCatch_Block(), nullptr);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before_));
    EyeCatch_FreeBlock();
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }
  GuestAddr Object() const { return Guest_ReadU32(hud_ + kHudSlot); }
  std::int32_t State() const { return Guest_ReadI32(Object() + kState); }
  std::int32_t Counter() const { return Guest_ReadI32(Object() + kCounter); }
  // Converts frames to the 30-per-second clock the timeline uses. At 25 fps, 300 frames give 360.
  float Clock() const { return static_cast<float>(Counter()) * 30.0f / static_cast<float>(Flow_Fps()); }
  // One frame as the gameplay scene runs it: the HUD's update, then the
  // object's draw through its guest vtable.
  void Frame(std::uint16_t pressed = 0, bool draw = true) {
    flow_fake::S().pressed = pressed;
    const GuestAddr o = Object();
    Hud_Update(hud_);
    // The draw goes only to the object that was in the slot before the update. If the update
    // removed or replaced it, nothing is drawn.
    if (draw && o != 0 && Object() == o)
      GuestVirtualCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_Ptr(o), hud::kVtable, hud::kSlotDraw, o, 0);
  }
  // Frames until the music has started.
  void ToRunning() {
    // The loop is bounded at 40 frames, so a stalled object fails the assertion instead of looping
    // forever.
    for (int i = 0; i < 40 && State() != kRunning; ++i) Frame();
    ASSERT_EQ(State(), kRunning);
  }

  // The set's records as the sprite layer keeps them: 32 bytes each, the
  // name first; C2, C1, the flyer, the streak.
  static constexpr GuestAddr kRecords = 0x3F8000;
  static void WriteSpriteRecords() {
    const GuestAddr names[] = {kGuestEyeCatchNameC2, kGuestEyeCatchNameC1, kGuestEyeCatchNameFlyer,
                               kGuestEyeCatchNameStreak};
    // The first 8 bytes of each name are copied to the start of its 32-byte record. The find test
    // relies on this order: C2 at index 0 and the streak at index 3.
    for (GuestAddr i = 0; i < 4; ++i) std::memcpy(Guest_Ptr(kRecords + 32 * i), Guest_Ptr(names[i]), 8);
  }

  GuestAddr hud_ = 0;
  qmr::test::GuestHeapReport before_;
};

TEST_F(EyeCatch, StartsAsAHudObjectAndPlaysThroughAtEitherRate) {
  for (std::uint32_t fps : {30u, 25u}) {
    SCOPED_TRACE(fps);
    Guest_WriteU32(kGuestFrameRate, fps);
    flow_fake::S().log.clear();
    EXPECT_EQ(EyeCatch_Start(hud_), 1);
    const GuestAddr o = Object();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(Guest_ReadU32(o + kVtable), kGuestVtable);
    // The object joins the HUD's list, which then holds one entry.
    EXPECT_EQ(Guest_ReadI32(hud_ + hud::kList), 1);
    EXPECT_EQ(flow_fake::Count("sprites_load 110"), 1);
    ASSERT_NE(EyeCatch_Block(), nullptr);
    EXPECT_EQ(EyeCatch_Block()->layers[2].x, 2048 * 16);  // the flyers start at the centre
    EXPECT_EQ(EyeCatch_Start(hud_), 1);  // a second start keeps the running one
    EXPECT_EQ(Object(), o);

    Frame();  // the set is loaded: streams stop, the music waits
    EXPECT_EQ(State(), kMusic);
    EXPECT_EQ(flow_fake::Count("sound_stop_streams 0"), 1);
    int frames = 0;
    while (State() != kRunning && frames < 40) {
      Frame();
      ++frames;
    }
    // After the set loads, the music waits exactly 30 frames, at 25 fps as at 30.
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(flow_fake::Count("bgm 2 0 0 0x3fff"), 1);
    int running = 0;
    while (EyeCatch_IsRunning(hud_) && running < 1000) {
      Frame(0, false);
      ++running;
    }
    // The counter stops after 12 seconds of frames, 360 or 300, and the clock reads 360 either
    // way.
    EXPECT_EQ(Counter(), static_cast<std::int32_t>(fps * 12));
    EXPECT_FLOAT_EQ(Clock(), 360.0f);
    EXPECT_LE(running, static_cast<int>(fps * 12));
    EXPECT_GE(Alpha(EyeCatch_Block()->fade), 125u);  // nearly black at the last step

    EyeCatch_Stop(hud_);
    EXPECT_EQ(Object(), 0u);
    Frame();  // the HUD destroys the ended object and its block
    EXPECT_EQ(Guest_ReadI32(hud_ + hud::kList), 0);
    EXPECT_EQ(EyeCatch_Block(), nullptr);
    EXPECT_EQ(Guest_ReadU32(o + kVtable), 0x2EC410u);
  }
}

TEST_F(EyeCatch, StartBeforeTheEndSkipsWithAOneSecondFade) {
  EyeCatch_Start(hud_);
  ToRunning();
  for (int i = 0; i < 100; ++i) Frame(0, false);
  ASSERT_EQ(Counter(), 100);
  // At counter 100 the final fade has not begun, so Start begins a skip that ends 30 units later,
  // at 130.
  Frame(kStart);
  EXPECT_EQ(State(), kSkipping);
  EXPECT_EQ(EyeCatch_Block()->skip_end, 130);
  std::vector<std::uint32_t> alphas;
  for (int i = 0; i < 30; ++i) {
    Frame(0, false);
    alphas.push_back(Alpha(EyeCatch_Block()->skip_fade));
  }
  EXPECT_EQ(alphas.front(), 4u);  // (30 - 29) x 128 / 30, rounded down
  EXPECT_EQ(alphas.back(), 128u);
  EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end()));
  EXPECT_TRUE(EyeCatch_IsRunning(hud_));
  Frame(0, false);  // the countdown is out: straight to the end
  // The end of the skip sets the counter to 360, the end of the timeline, so IsRunning turns
  // false.
  EXPECT_EQ(Counter(), 360);
  EXPECT_FALSE(EyeCatch_IsRunning(hud_));
  EyeCatch_Stop(hud_);
  Frame();
}

TEST_F(EyeCatch, StartIsIgnoredFromTheFinalFade) {
  EyeCatch_Start(hud_);
  ToRunning();
  // 290 lies inside the final fade, where Start no longer skips.
  for (int i = 0; i < 290; ++i) Frame(0, false);
  ASSERT_FLOAT_EQ(Clock(), 290.0f);
  Frame(kStart);
  EXPECT_EQ(State(), kRunning);
  EXPECT_EQ(flow_fake::Count("sound_stop_streams 0"), 1);  // only the one before the music
}

TEST_F(EyeCatch, StartWhileTheSpritesLoadStillSkips) {
  flow_fake::S().sprites_load = false;  // the set never loads
  EyeCatch_Start(hud_);
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_EQ(State(), kLoading);
  // While loading, the counter stays at 0 and nothing is drawn, so the log has no prims or draw_ex
  // lines.
  EXPECT_EQ(Counter(), 0);
  EXPECT_TRUE(EyeCatch_IsRunning(hud_));
  for (const std::string& line : flow_fake::S().log) {
    EXPECT_NE(line.rfind("prims", 0), 0u) << line;
    EXPECT_NE(line.rfind("draw_ex", 0), 0u) << line;
  }
  Frame(kStart);
  EXPECT_EQ(State(), kSkipping);
  // A press during loading still starts a skip. 31 frames cover the 30-frame fade and the frame
  // that ends the object.
  for (int i = 0; i < 31; ++i) Frame();
  EXPECT_FALSE(EyeCatch_IsRunning(hud_));
  EyeCatch_Stop(hud_);
  Frame();
}

TEST_F(EyeCatch, RenderDrawsTheRippleTheLayersInTheirWindowsAndTheOverlays) {
  EyeCatch_Start(hud_);
  ToRunning();
  for (int i = 0; i < 50; ++i) Frame(0, false);  // c = 50: the first splash has landed
  flow_fake::S().log_textured = true;
  flow_fake::S().log.clear();
  // Render is called directly on the block with the object's sprite set, and textured drawing is
  // logged only for this call.
  EyeCatch_Render(*EyeCatch_Block(), Guest_ReadU32(Object() + kSprites));
  int cells = 0, lit = 0;
  std::vector<std::string> sprites;
  for (const std::string& line : flow_fake::S().log) {
    if (line.rfind("textured 4 ", 0) == 0) {
      ++cells;
      lit += line.find("0x80808080") == std::string::npos;
    }
    if (line.rfind("draw_ex", 0) == 0) sprites.push_back(line.substr(0, 9));
  }
  // The ripple draws one textured quad per cell of a 64 by 48 grid. A cell drawn without the
  // neutral colour 0x80808080 counts as lit.
  EXPECT_EQ(cells, 64 * 48);
  EXPECT_GT(lit, 0);  // the splash shows in the corner colours
  // Streaks (sprite 3) and flyers (sprite 2) by name; no captions yet.
  EXPECT_EQ(sprites, (std::vector<std::string>{"draw_ex 3", "draw_ex 3", "draw_ex 2", "draw_ex 2", "draw_ex 2",
                                               "draw_ex 2"}));
  EXPECT_EQ(flow_fake::Count("blend 0x42"), 2);

  for (int i = 0; i < 200; ++i) Frame(0, false);  // c = 250
  flow_fake::S().log.clear();
  EyeCatch_Render(*EyeCatch_Block(), Guest_ReadU32(Object() + kSprites));
  sprites.clear();
  for (const std::string& line : flow_fake::S().log)
    if (line.rfind("draw_ex", 0) == 0) sprites.push_back(line);
  // Every layer is past its window; both captions show.
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0], "draw_ex 1 " + std::to_string(2048 * 16 + 16) + " " + std::to_string((2048 - 224) * 16 + 3968) +
                            " 0x80808080");
  // The second caption is only checked to use sprite 0.
  EXPECT_EQ(sprites[1].rfind("draw_ex 0 ", 0), 0u);
  EyeCatch_Stop(hud_);
  Frame();
}

TEST_F(EyeCatch, SpritesAreFoundByNameWithinTheSet) {
  EyeCatch_Start(hud_);
  const GuestAddr set = Guest_ReadU32(Object() + kSprites);
  // FindSprite returns the index of the record whose name matches, as WriteSpriteRecords laid them
  // out.
  EXPECT_EQ(EyeCatch_FindSprite(set, kGuestEyeCatchNameC2), 0);
  EXPECT_EQ(EyeCatch_FindSprite(set, kGuestEyeCatchNameStreak), 3);
  flow_fake::S().sprite_count = 3;  // the streak's record lies past the set's count
  // With a count of 3, the search stops before the streak's record and returns -1.
  EXPECT_EQ(EyeCatch_FindSprite(set, kGuestEyeCatchNameStreak), -1);
  EyeCatch_Stop(hud_);
  Frame();
}

}  // namespace
