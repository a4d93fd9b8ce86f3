/*
 * Tests the title screen in two layers. The first is its animation record: twelve tracks whose key
 * frames are scaled from 30 fps to the current rate, stepped and read with no drawing. The second
 * is the whole screen: it is driven through the flow fakes with scripted pad bits, and its sound,
 * sprite and blend calls are read back from the log. TitleScreenTest builds the screen after a
 * heap snapshot and deletes it in TearDown, so every case also checks that the screen frees all it
 * made. TitleScreenDraw reuses that fixture and compares the logged draw lines.
 */
#include "game/flow/title_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flow_fakes.h"
#include "game/chara/item_db.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/synthetic_image.h"

namespace {

using namespace title_screen;
namespace trk = title_track;

// These are the pad bits the fakes report as held or newly pressed.
constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kStart = 0x800, kCross = 0x40, kTriangle = 0x10;

// This scales a frame count written for 30 fps, truncating. For example, Fr(25, 200) = 5000 / 30 =
// 166.
std::int32_t Fr(std::int32_t fps, std::int32_t n) { return fps * n / 30; }

GuestAddr TrackOf(GuestAddr anim, std::uint32_t offset) { return TitleAnim_Track(anim, offset); }
std::int32_t KeyFrame(GuestAddr track, std::int32_t k) {
  // The track holds a pointer to its key array. Each key is 8 bytes, and its first int32 is the
  // key's frame.
  return Guest_ReadI32(Guest_ReadU32(track + trk::kKeys) + 8 * static_cast<GuestAddr>(k));
}
std::int32_t Field(GuestAddr track, GuestAddr field) { return Guest_ReadI32(track + field); }

// Twelve tracks sit 32 bytes apart, starting at +20 of the animation record.
constexpr std::uint32_t kTrackOffsets[] = {20, 52, 84, 116, 148, 180, 212, 244, 276, 308, 340, 372};

// ---- Tracks on a bare animation record, no drawing ----

class TitleTracks : public qmr::test::GuestMemoryTest, public ::testing::WithParamInterface<std::int32_t> {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The frame rate is written before TitleAnim_Init so the tracks are built already scaled to
    // it.
    qmr::test::SyntheticImage_WriteFrameRate(static_cast<std::uint32_t>(GetParam()));
    anim_ = Guest_Addr(Guest_Alloc(title_anim::kSize));
    TitleAnim_Init(anim_, 0, 0, 0, 0);
  }
  void TearDown() override {
    // The tracks' storage is released before the record's own guest block is freed.
    TitleAnim_Free(anim_);
    Guest_Free(Guest_Ptr(anim_));
    GuestMemoryTest::TearDown();
  }
  void Steps(std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) TitleAnim_Step(anim_);
  }
  GuestAddr anim_ = 0;
};

TEST_P(TitleTracks, KeysAndEndsAreScaledToTheFrameRate) {
  const std::int32_t fps = GetParam();
  const GuestAddr cover = TrackOf(anim_, 84), glow = TrackOf(anim_, 244), strips = TrackOf(anim_, 372);
  EXPECT_EQ(Field(cover, trk::kCount), 3);
  EXPECT_EQ(KeyFrame(cover, 1), Fr(fps, 30));
  EXPECT_EQ(KeyFrame(cover, 2), Fr(fps, 120));
  // The cover has three keys, moves on to key 1, and has no loop (-1). At 25 fps its end is Fr(25,
  // 200) = 166.
  EXPECT_EQ(Field(cover, trk::kEnd), Fr(fps, 200));
  EXPECT_EQ(Field(cover, trk::kNext), 1);
  EXPECT_EQ(Field(cover, trk::kLoop), -1);
  EXPECT_EQ(Field(glow, trk::kCount), 7);
  EXPECT_EQ(KeyFrame(glow, 6), Fr(fps, 250));
  EXPECT_EQ(Field(glow, trk::kLoop), 3);
  EXPECT_EQ(Field(strips, trk::kEnd), Fr(fps, 162));
  EXPECT_EQ(Field(strips, trk::kLoop), 0);
}

TEST_P(TitleTracks, LoopingTracksJumpBackAndNoValueIsEverNaN) {
  const std::int32_t fps = GetParam();
  const GuestAddr glow = TrackOf(anim_, 244), strips = TrackOf(anim_, 372);
  bool glow_checked = false, strips_checked = false;
  // The test steps 1000 frames, past every track's end at both rates, and checks all twelve values
  // on each frame.
  for (std::int32_t step = 1; step <= 1000; ++step) {
    TitleAnim_Step(anim_);
    for (std::uint32_t offset : kTrackOffsets) {
      const float v = TitleTrack_Value(TrackOf(anim_, offset));
      ASSERT_FALSE(std::isnan(v)) << "track +" << offset << " at step " << step;
      ASSERT_GE(v, 0.0f);
      ASSERT_LE(v, 1.0f);
    }
    // At 25 fps this is step 208 (25 × 250 / 30), and the glow should be back at frame Fr(25, 195)
    // = 162.
    if (step == Fr(fps, 250)) {  // the glow's end: back on key 3, at its value
      EXPECT_EQ(Field(glow, trk::kCurrent), 3);
      EXPECT_EQ(Field(glow, trk::kNext), 3);
      EXPECT_EQ(Field(glow, trk::kFrame), Fr(fps, 195));
      EXPECT_FLOAT_EQ(TitleTrack_Value(glow), 0.2f);
      glow_checked = true;
    }
    // The strips loop to key 0, so at their end frame they read frame 0 and value 0.
    if (step == Fr(fps, 162)) {  // the strips start over
      EXPECT_EQ(Field(strips, trk::kCurrent), 0);
      EXPECT_EQ(Field(strips, trk::kFrame), 0);
      EXPECT_FLOAT_EQ(TitleTrack_Value(strips), 0.0f);
      strips_checked = true;
    }
  }
  EXPECT_TRUE(glow_checked && strips_checked);
  // The intro counter stops at 200 whatever the rate.
  EXPECT_EQ(Guest_ReadI32(anim_ + title_anim::kCounter), 200);
  // Once the counter has reached 200, a further step reports false.
  EXPECT_FALSE(TitleAnim_Step(anim_));
}

TEST_P(TitleTracks, SkipPutsEveryTrackAtItsEndAndTheLoopsGoOn) {
  const std::int32_t fps = GetParam();
  Steps(10);
  // Skip is applied to every track after 10 steps. A single following step then shows each track's
  // end value.
  for (std::uint32_t offset : kTrackOffsets) TitleTrack_Skip(TrackOf(anim_, offset));
  TitleAnim_Step(anim_);
  EXPECT_FLOAT_EQ(TitleTrack_Value(TrackOf(anim_, 84)), 0.0f);
  EXPECT_FLOAT_EQ(TitleTrack_Value(TrackOf(anim_, 52)), 1.0f);
  EXPECT_FLOAT_EQ(TitleTrack_Value(TrackOf(anim_, 340)), 1.0f);
  // A track without a loop stays at its end frame after the skip.
  EXPECT_EQ(Field(TrackOf(anim_, 84), trk::kFrame), Fr(fps, 200));
  // The looping ones jumped back and keep moving.
  EXPECT_EQ(Field(TrackOf(anim_, 244), trk::kFrame), Fr(fps, 195));
  EXPECT_EQ(Field(TrackOf(anim_, 372), trk::kFrame), 0);
  Steps(Fr(fps, 20));
  // Twenty more scaled frames move the looping tracks forward from their loop points.
  EXPECT_GT(TitleTrack_Value(TrackOf(anim_, 244)), 0.2f);
  EXPECT_GT(TitleTrack_Value(TrackOf(anim_, 372)), 0.0f);
}

// Each TitleTracks case runs at 30 and at 25 frames a second.
INSTANTIATE_TEST_SUITE_P(Rates, TitleTracks, ::testing::Values(30, 25));

using TitleTrackValues = qmr::test::GuestMemoryTest;

TEST_F(TitleTrackValues, TheCoverInterpolatesBetweenItsKeys) {
  qmr::test::SyntheticImage_WriteFrameRate(30);
  const GuestAddr anim = Guest_Addr(Guest_Alloc(title_anim::kSize));
  TitleAnim_Init(anim, 0, 0, 0, 0);
  for (int i = 0; i < 75; ++i) TitleAnim_Step(anim);
  // At 30 fps, frame 75 lies halfway between the cover's keys at 30 and 120, where it reads 0.375.
  // Right after a reset it reads 0.75.
  EXPECT_FLOAT_EQ(TitleTrack_Value(TrackOf(anim, 84)), 0.375f);
  // A reset rebuilds in the same key storage and starts the intro again.
  const GuestAddr keys = Guest_ReadU32(TrackOf(anim, 244) + trk::kKeys);
  TitleAnim_Reset(anim);
  // The key array's address is unchanged, so the reset does not allocate new key storage.
  EXPECT_EQ(Guest_ReadU32(TrackOf(anim, 244) + trk::kKeys), keys);
  EXPECT_EQ(Guest_ReadI32(TrackOf(anim, 244) + trk::kCount), 7);
  EXPECT_EQ(Guest_ReadI32(anim + title_anim::kCounter), 0);
  EXPECT_FLOAT_EQ(TitleTrack_Value(TrackOf(anim, 84)), 0.75f);
  TitleAnim_Free(anim);
  Guest_Free(Guest_Ptr(anim));
}

// ---- The screen with scripted pads ----

class TitleScreenTest : public qmr::test::GuestMemoryTest {
 protected:
  // The setup order matters. The pad manager and item database are made before the heap snapshot
  // at the end, so they are not counted as the screen's. The title record itself is allocated
  // after that snapshot.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    flow_fake::InstallForScreens();
    qmr::test::SyntheticImage_WriteTitleTables();
    state_ = Guest_Addr(Guest_Alloc(kGameStateSize));
    Guest_WriteU32(kGuestGameStateWord, state_);
    // The word at +0 of the state is what the main menu reads to tell a new game (1) from one in
    // progress (2).
    Guest_WriteI32(state_, 1);
    CarriedSwords_Clear(state_);
    Pad_GetManager();  // made on first use, kept
    db_ = flow_fake::InstallItemDb(2);
    before_ = qmr::test::WalkGuestHeap();
    title_ = Guest_Addr(Guest_Alloc(kSize));
    TitleScreen_Ctor(title_);
  }
  void TearDown() override {
    // The snapshot was taken before title_ was allocated. The unchanged heap therefore shows that
    // a flag of 1 also frees the record itself.
    TitleScreen_Delete(title_, 1);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before_));
    ItemDb_Release();
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }
  void SetFps(std::uint32_t fps) {
    Guest_WriteU32(kGuestFrameRate, fps);
    // Resetting the animation after changing the rate rebuilds the tracks at the new scale.
    TitleAnim_Reset(title_ + kAnim);
  }
  void Load(bool started = false) {
    if (!started) {
      ASSERT_EQ(TitleScreen_Load(title_), 1);
    }
    // The loop is capped at 50 updates, so a load that never finishes fails the assert instead of
    // hanging.
    for (int i = 0; i < 50 && Step() != kLoaded; ++i) TitleScreen_Update(title_);
    ASSERT_EQ(Step(), kLoaded);
  }
  // One frame with `held` down (newly pressed when it was not held before).
  std::int32_t Frame(std::uint16_t held = 0) {
    // Only the bits that were not held on the previous frame count as pressed. Holding a button
    // therefore presses it once.
    flow_fake::S().pressed = static_cast<std::uint16_t>(held & ~held_);
    flow_fake::S().held = held;
    held_ = held;
    return TitleScreen_Update(title_);
  }
  // Pressed and released: the result of the pressing frame.
  std::int32_t Press(std::uint16_t button) {
    const std::int32_t r = Frame(button);
    // The release frame is needed so the same button counts as pressed again the next time.
    Frame();
    return r;
  }
  void ToMainMenu(std::int32_t progress) {
    // The progress word at +8 decides how many difficulty items the main menu offers.
    Guest_WriteI32(state_ + 8, progress);
    TitleScreen_ResumeAfterLoad(title_);
    ASSERT_EQ(Page(), 1);
  }
  std::int32_t Step() const { return Guest_ReadI32(title_ + kLoadStep); }
  std::int32_t Page() const { return Guest_ReadI32(title_ + kPage); }
  std::int32_t Counter() const { return Guest_ReadI32(title_ + kAnim + title_anim::kCounter); }
  std::int32_t LevelCount() const { return static_cast<std::int32_t>(Guest_ReadU32(title_ + kLevelItems + 4)); }
  static int Se(int id) { return flow_fake::Count("sound_play_se " + std::to_string(id) + " 0 0x3fff"); }

  GuestAddr title_ = 0, state_ = 0, db_ = 0;
  std::uint16_t held_ = 0;
  qmr::test::GuestHeapReport before_;
};

TEST_F(TitleScreenTest, LoadsTheFourSetsOneAfterTheOther) {
  // The fake sprite sets report ready only after two polls. This is why step 1 repeats before the
  // load moves through steps 2 to 5.
  flow_fake::S().sprites_ready_after = 2;
  ASSERT_EQ(TitleScreen_Load(title_), 1);
  // The idle timer starts at 30 seconds of frames: 900 at 30 fps.
  EXPECT_EQ(Guest_ReadI16(title_ + kIdle), 900);
  EXPECT_EQ(Guest_ReadU32(title_ + kMainItems + 4), 3u);
  std::vector<std::int32_t> steps;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(TitleScreen_Update(title_), 0);
    steps.push_back(Step());
  }
  // The four sets, 81 to 84, are requested one per step in order, and step 5 is the loaded state.
  EXPECT_EQ(steps, (std::vector<std::int32_t>{1, 1, 2, 3, 4, 5, 5, 5, 5, 5}));
  std::vector<std::string> loads;
  for (const std::string& line : flow_fake::S().log)
    if (line.rfind("sprites_load", 0) == 0) loads.push_back(line);
  EXPECT_EQ(loads, (std::vector<std::string>{"sprites_load 81", "sprites_load 82", "sprites_load 83",
                                             "sprites_load 84"}));
  // Nothing animates while loading; the frame that finished did not either.
  EXPECT_EQ(Counter(), 4);
}

TEST_F(TitleScreenTest, SetsThatCannotBeRequestedDoNotHoldTheLoadAndAreNotDrawn) {
  flow_fake::S().sprites_load = false;
  ASSERT_EQ(TitleScreen_Load(title_), 1);
  EXPECT_EQ(Guest_ReadU32(title_ + kSet81), 0u);
  std::vector<std::int32_t> results;
  for (int i = 0; i < 4; ++i) results.push_back(TitleScreen_Update(title_));
  // The update reports 1 for each of the three failed requests after the first, and 0 once loading
  // is done. The set words stay 0 and all four sets are freed.
  EXPECT_EQ(results, (std::vector<std::int32_t>{1, 1, 1, 0}));  // each failed request reported
  EXPECT_EQ(Step(), kLoaded);
  EXPECT_EQ(flow_fake::Count("sprites_free"), 4);
  Frame();
  flow_fake::S().log.clear();
  TitleScreen_Draw(title_);
  for (const std::string& line : flow_fake::S().log) {
    // With no sets loaded, the draw logs no sprite or cell lines at all.
    EXPECT_NE(line.rfind("sprite ", 0), 0u) << line;
    EXPECT_NE(line.rfind("cell", 0), 0u) << line;
  }
}

TEST_F(TitleScreenTest, LoadFailsOnlyWithoutAHandle) {
  // Holding back all but 16 bytes of the heap leaves no room for the handle. The load returns 0
  // and the step stays at 0.
  const std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap(16);
  EXPECT_EQ(TitleScreen_Load(title_), 0);
  EXPECT_EQ(Step(), 0);
  qmr::test::ReleaseGuestHeap(taken);
}

TEST_F(TitleScreenTest, StartSkipsTheIntroThenLeavesThePrompt) {
  Load();
  Frame();
  Frame();
  EXPECT_EQ(Counter(), 2);
  // Start during the intro plays SE 5 and moves the counter to its 200 cap. The cover is left one
  // frame short of its end, which the next step reaches.
  EXPECT_EQ(Frame(kStart), 0);
  EXPECT_EQ(Se(5), 1);
  EXPECT_EQ(Counter(), 200);
  EXPECT_EQ(Field(TrackOf(title_ + kAnim, 84), trk::kFrame), Fr(30, 200) - 1);
  // An empty frame in between lets the second Start count as a new press. That press leaves the
  // prompt, returning 2 with SE 6.
  Frame();
  EXPECT_EQ(Frame(kStart), 2);
  EXPECT_EQ(Se(6), 1);
}

TEST_F(TitleScreenTest, ThePromptTimesOutAfterThirtySeconds) {
  for (std::uint32_t fps : {30u, 25u}) {
    SCOPED_TRACE(fps);
    Guest_WriteU32(kGuestFrameRate, fps);
    TitleScreen_Delete(title_, 0);
    TitleScreen_Ctor(title_);
    Load();
    // Exactly fps × 30 idle frames return 0. The next frame returns 1, at both 30 and 25 fps.
    for (std::uint32_t i = 0; i < fps * 30; ++i) ASSERT_EQ(Frame(), 0) << i;
    EXPECT_EQ(Frame(), 1);
    // The front end's reset gives the prompt its full time again.
    TitleScreen_Reset(title_);
    // The idle value is compared as int16 because the timer field is 16 bits wide.
    EXPECT_EQ(Guest_ReadI16(title_ + kIdle), static_cast<std::int16_t>(fps * 30));
    EXPECT_EQ(Counter(), 0);
    EXPECT_EQ(Page(), 0);
  }
}

TEST_F(TitleScreenTest, StartingFromTheMainMenu) {
  Load();
  ToMainMenu(2999);
  // Progress 2999 with the default thresholds gives two difficulty items.
  EXPECT_EQ(LevelCount(), 2);
  // Up on the first item goes to the last.
  Press(kUp);
  // The cursor wraps from 0 to the last item (2), and the move plays SE 26.
  EXPECT_EQ(Guest_ReadI16(title_ + kMainCursor), 2);
  EXPECT_EQ(Se(26), 1);
  // Cross on item 2 returns 8 and on item 1 returns 7. The list stays on page 1 for both.
  EXPECT_EQ(Press(kCross), 8);
  Press(kUp);
  EXPECT_EQ(Press(kCross), 7);
  Press(kDown);
  Press(kDown);  // from the last back to the first
  EXPECT_EQ(Guest_ReadI16(title_ + kMainCursor), 0);

  // A game in progress (+0 = 2) starts without the difficulty page.
  Guest_WriteI32(state_, 2);
  // Cross on item 0 with a game in progress returns 3 straight away, without opening the
  // difficulty page.
  EXPECT_EQ(Press(kCross), 3);
  EXPECT_EQ(Page(), 1);

  // A new game chooses its difficulty; Triangle goes back.
  Guest_WriteI32(state_, 1);
  EXPECT_EQ(Press(kCross), 0);
  EXPECT_EQ(Page(), 2);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(title_ + kLevelItems + 8) + title_item::kLevel), 29);  // fps, one step down
  // Triangle returns to the main menu with SE 7 and no result.
  EXPECT_EQ(Press(kTriangle), 0);
  EXPECT_EQ(Se(7), 1);
  EXPECT_EQ(Page(), 1);
  Press(kCross);
  Press(kDown);
  EXPECT_EQ(Press(kCross), 3);
  // After moving down once on the difficulty page, the chosen index 1 is stored in the byte at
  // +261 of the state.
  EXPECT_EQ(Guest_ReadU8(state_ + 261), 1);
}

TEST_F(TitleScreenTest, DifficultyListsFollowTheProgressWord) {
  struct Case {
    std::vector<std::uint16_t> thresholds;
    std::int32_t progress;
    std::vector<std::int32_t> sprites;
  };
  // A list takes thresholds in order until the first one above the progress. The third case stops
  // at 5000, even though 10 comes later. When the first threshold is already above, the list is
  // empty, as with 3000 against 2999 or 0 against -1. Each item uses sprite 15 + 3k.
  const Case cases[] = {
      {{0, 1000, 3000, 6000}, 2999, {15, 18}},
      {{0, 1000, 3000, 6000}, 6000, {15, 18, 21, 24}},
      {{0, 5000, 10}, 2999, {15}},  // the first threshold above ends the list
      {{3000, 0, 0, 0}, 2999, {}},
      {{0, 0, 0, 0}, -1, {}},
  };
  for (const Case& c : cases) {
    qmr::test::SyntheticImage_WriteTitleTables(c.thresholds);
    Guest_WriteI32(state_ + 8, c.progress);
    TitleScreen_ResumeAfterLoad(title_);
    std::vector<std::int32_t> sprites;
    const GuestAddr data = Guest_ReadU32(title_ + kLevelItems + 8);
    for (std::int32_t i = 0; i < LevelCount(); ++i) {
      // Menu items are 24 bytes apart, with their sprite index at +0.
      const GuestAddr it = data + 24 * static_cast<GuestAddr>(i);
      sprites.push_back(Guest_ReadI32(it));
      EXPECT_EQ(Guest_ReadI32(it + title_item::kKind), 1);
      // Every difficulty item draws from set 82, and its handle points inside the title record.
      EXPECT_EQ(Guest_ReadU32(it + title_item::kHandle), title_ + kSet82);
    }
    EXPECT_EQ(sprites, c.sprites) << c.progress;
  }
}

TEST_F(TitleScreenTest, AnEmptyDifficultyListStartsAtOnce) {
  qmr::test::SyntheticImage_WriteTitleTables({5000});
  Load();
  ToMainMenu(100);
  ASSERT_EQ(LevelCount(), 0);
  // The byte is set to 7 first so the test can see Cross with no difficulty items overwrite it
  // with 0.
  Guest_WriteU8(state_ + 261, 7);
  EXPECT_EQ(Press(kCross), 3);
  EXPECT_EQ(Page(), 1);
  EXPECT_EQ(Guest_ReadU8(state_ + 261), 0);
  // Moving over no items does nothing.
  TitleMenu_Move(title_ + kLevelItems, title_ + kLevelCursor, kUp);
  EXPECT_EQ(Guest_ReadI16(title_ + kLevelCursor), 0);
  EXPECT_EQ(Se(26), 0);
}

TEST_F(TitleScreenTest, AGameLoadedWithoutASwordGetsTheFirstOne) {
  // ToMainMenu runs here without a load. The sword is given on resuming, not when loading the
  // sprites.
  ToMainMenu(0);
  // The game's database's first template (type 100) is carried.
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedCount), 1);
  // The sword record's word at +124 holds the template type, 100 for the database's first entry.
  EXPECT_EQ(Guest_ReadI32(state_ + game_state::kCarriedSwords + 124), 100);
  // A second resume does not add another sword, because one is already carried.
  ToMainMenu(0);  // it has one now
  EXPECT_EQ(Guest_ReadI16(state_ + game_state::kCarriedCount), 1);
  EXPECT_EQ(Guest_ReadU32(kItemDbWord), db_);  // both openings used the game's database
}

// ---- Drawing through the fakes ----

class TitleScreenDraw : public TitleScreenTest {
 protected:
  std::vector<std::string> Draw() {
    // The log is cleared first so the returned lines belong to this single draw.
    flow_fake::S().log.clear();
    TitleScreen_Draw(title_);
    return flow_fake::S().log;
  }
  static std::string Sprite(int index, int x, int y, const char* depth, const char* colour) {
    // The format matches the fakes' sprite line: index, x, y, depth, then colour as hex with alpha
    // in the top byte.
    return "sprite " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y) + " " + depth + " " +
           colour;
  }
  // The fakes' screen: top-left (2048 - 320, 2048 - 224) pixels.
  static constexpr int kX = (2048 - 320) * 16, kY = (2048 - 224) * 16;
};

TEST_F(TitleScreenDraw, NothingBeforeTheLoadThenTheIntroLayers) {
  // Right after TitleScreen_Load, before any set is loaded, a draw logs nothing.
  ASSERT_EQ(TitleScreen_Load(title_), 1);
  EXPECT_TRUE(Draw().empty());
  Load(true);
  flow_fake::LoadCells(Guest_ReadU32(title_ + kSet83), {{64, 32}, {64, 32}, {64, 32}, {264, 88}});  // the strip is 3
  const std::vector<std::string> log = Draw();
  auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  // The first line is the full-screen background, sprite 0, at the screen's top-left.
  EXPECT_EQ(log.front(), Sprite(0, kX, kY, "0xffff82", "0x80808080"));
  EXPECT_TRUE(has("rect " + std::to_string(kX) + " " + std::to_string(kY) + " 0x60000000"));  // 0.75 black
  // The halves subtract with the fix value 0.3 x 128 = 38 in bits 32..39.
  EXPECT_TRUE(has("blend 0x2600000142"));
  EXPECT_TRUE(has("sprite 0 " + std::to_string(kX) + " " + std::to_string(kY) + " 0xffffe6 0x26808080"));
  // Five strips along the top as mirrored cells, five along the bottom.
  int cells = 0;
  // Cells from set 3 are counted: five strips along the top.
  for (const std::string& line : log) cells += line.rfind("cell 3 ", 0) == 0;
  EXPECT_EQ(cells, 5);
  // The strip cell is 264 pixels wide, which is 4224 in the fakes' ×16 units. The first top strip
  // therefore starts one strip width left of the screen edge.
  EXPECT_TRUE(has("cell 3 " + std::to_string(kX - 4224) + " " + std::to_string(kY) + " 0x8808080"));
  // The bottom strip is placed from the bottom-right corner, raised by its 88-pixel height (1408
  // units).
  EXPECT_TRUE(has(Sprite(3, (2048 + 320) * 16, (2048 + 224) * 16 - 1408, "0xffff82", "0x8808080")));
  EXPECT_TRUE(has("blend 0x8000000048"));
  EXPECT_TRUE(has("alpha_ref 0"));
  // The last line drawn during the intro is sprite 2 at depth 0xffffeb.
  EXPECT_EQ(log.back(), Sprite(2, kX + 1344, kY + 6112, "0xffffeb", "0x808080"));
  // No prompt while the intro runs.
  EXPECT_FALSE(has(Sprite(12, kX + 416, kY + 4608, "0xffffe6", "0x80808080")));
}

TEST_F(TitleScreenDraw, ThePromptBlinksOncePerSecond) {
  Load();
  Press(kStart);
  ASSERT_EQ(Counter(), 200);
  struct Case {
    std::int16_t timer;
    const char* colour;
  };
  // Sprite 12 is always drawn at full alpha and sprite 13 fades. A timer of 15 or 45 gives alpha
  // 0, 30 or 600 gives 0x80, and 22 gives 7 / 15 × 128 = 59 (0x3b).
  for (const Case c : {Case{15, "0x808080"}, Case{30, "0x80808080"}, Case{45, "0x808080"}, Case{600, "0x80808080"},
                       Case{22, "0x3b808080"}}) {  // 7 / 15 x 128
    // The idle timer is written directly after the intro has been skipped, so only the blink phase
    // changes.
    Guest_WriteI16(title_ + kIdle, c.timer);
    const std::vector<std::string> log = Draw();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], Sprite(12, kX + 416, kY + 4608, "0xffffe6", "0x80808080"));
    EXPECT_EQ(log.back(), Sprite(13, kX + 416, kY + 4608, "0xffffe6", c.colour)) << c.timer;
  }
}

TEST_F(TitleScreenDraw, TheMenuHighlightsTheItemUnderTheCursor) {
  Load();
  ToMainMenu(0);
  Press(kDown);  // item 1 (records) selected at full highlight, one step down
  const std::vector<std::string> log = Draw();
  // The menu sprites are the last four lines of the draw.
  const std::vector<std::string> menu(log.end() - 4, log.end());
  EXPECT_EQ(menu, (std::vector<std::string>{
                      Sprite(3, kX + 100, kY + 200, "0xffffe6", "0x80808080"),
                      Sprite(7, kX + 100, kY + 400, "0xffffe6", "0x80808080"),
                      Sprite(8, kX + 100, kY + 400, "0xffffe6", "0x77808080"),  // 28 / 30 x 128
                      Sprite(9, kX + 100, kY + 600, "0xffffe6", "0x80808080"),
                  }));
}

}  // namespace
