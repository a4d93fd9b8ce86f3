/*
 * Tests the travel map in three parts. The first is its cursor moves between areas by link. The
 * second is the direction repeater that turns pad and stick input into moves. The third is
 * loading, choosing, the intro and drawing through the flow fakes. The fixture writes a layout
 * asset of 28 int32 values (100 to 127) into a test archive before the map is initialised. OpenOn
 * then opens an area and updates twice to reach step 3, the ready state. Text comes from the
 * shared message table, which TearDown clears.
 */
#include "game/flow/travel_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/message_table.h"
#include "flow_fakes.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/archive_writer.h"
#include "support/card_kit.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/recording_font.h"

namespace {

using namespace travel_map;
using namespace dir_repeat;

constexpr std::uint16_t kCross = 0x40;

class TravelMap : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The card collaborators come first so that the flow fakes installed next replace their sound
    // recorder.
    windows_ = std::make_unique<qmr::test::CardCollaborators>();
    flow_fake::InstallForScreens();  // over the card kit's sound recorder
    // Layout file 74: 22 marker values, then 6 title and intro values.
    std::vector<std::int32_t> values;
    for (int i = 0; i < 28; ++i) values.push_back(100 + i);
    // The values are copied as raw bytes, which gives the 112-byte layout file.
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    ASSERT_TRUE(archive_.Open(qmr::test::ArchiveWriter().Add("Common/map.bin", bytes)));
    archive_.NameAsset(kLayoutAsset, "Common/map.bin");
    map_ = Guest_Addr(Guest_Alloc(travel_map::kSize));
    TravelMap_Init(map_);
  }
  void TearDown() override {
    TravelMap_Dtor(map_, 1);
    flow_fake::Remove();
    windows_.reset();
    // Clearing the message table keeps text set by one case from reaching the next.
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }
  // Opens on `area` and steps through the loading.
  void OpenOn(std::int32_t area, bool intro = false) {
    ASSERT_EQ(intro ? TravelMap_OpenWithIntro(map_, area) : TravelMap_Open(map_, area), 1);
    // Two updates finish loading. The assert then pins step 3, the state in which input is read.
    TravelMap_Update(map_);
    TravelMap_Update(map_);
    ASSERT_EQ(Guest_ReadI32(map_ + kStep), 3);
  }
  std::int32_t Press(std::uint16_t pressed) {
    flow_fake::S().pressed = pressed;
    const std::int32_t r = TravelMap_Update(map_);
    // Clearing pressed after the update makes the press last exactly one frame.
    flow_fake::S().pressed = 0;
    return r;
  }
  static int Se(int id) { return flow_fake::Count("sound_play_se " + std::to_string(id) + " 0 0x3fff"); }

  qmr::test::GameArchive archive_;
  std::unique_ptr<qmr::test::CardCollaborators> windows_;  // the game's window manager
  GuestAddr map_ = 0;
};

TEST_F(TravelMap, MovesFollowLinksPastClosedAreas) {
  struct Case {
    std::int32_t from;
    bool up, down, left, right;
    std::vector<int> closed;
    std::int32_t to;
  } cases[] = {
      {4, true, false, false, false, {}, 4},       // no up link: stays
      {2, false, false, false, true, {}, 2},       // no right link
      {2, false, false, true, false, {}, 8},
      {2, false, false, true, false, {8}, 1},      // past a closed area
      {0, true, false, false, false, {1, 4}, 0},   // a closed chain: stays
      {6, true, false, false, true, {}, 1},        // up to 9, then right to 1
      {5, true, false, false, true, {}, 4},        // no up link: the step right starts at 5
      {10, false, true, true, false, {}, 6},       // no down link, then left
      {3, false, false, true, false, {}, 3},
  };
  for (const Case& c : cases) {
    // Each case re-initialises the map so closed flags and the cursor from earlier cases are
    // cleared.
    TravelMap_Init(map_);
    // The closed flags are one byte per area, starting at kClosed.
    for (int a : c.closed) Guest_WriteU8(map_ + kClosed + a, 1);
    Guest_WriteI32(map_ + kCursor, c.from);
    EXPECT_EQ(TravelMap_MoveTarget(map_, c.up, c.down, c.left, c.right), c.to) << "from " << c.from;
  }
}

TEST_F(TravelMap, AHeldDirectionRepeats) {
  const GuestAddr r = map_ + kRepeat;
  std::vector<int> fired;
  for (int frame = 1; frame <= 45; ++frame) {
    // 0x2000 is held every frame, with the stick centred at 128, 128.
    DirRepeat_Update(r, 0x2000, 0, 128, 128);
    if (DirRepeat_Fires(r, kRight)) fired.push_back(frame);
    EXPECT_FALSE(DirRepeat_Fires(r, kLeft));
  }
  // A held direction fires on its first frame, then again after 20 frames, then every 10: frames
  // 1, 20, 30 and 40.
  EXPECT_EQ(fired, (std::vector<int>{1, 20, 30, 40}));
  DirRepeat_Update(r, 0, 0, 128, 128);
  EXPECT_FALSE(DirRepeat_Fires(r, kRight));
  // After a frame with nothing held, the same direction counts as a new press and fires at once.
  DirRepeat_Update(r, 0x2000, 0, 128, 128);  // a new press fires at once
  EXPECT_TRUE(DirRepeat_Fires(r, kRight));
}

TEST_F(TravelMap, PadAndStickDirections) {
  struct Case {
    std::uint16_t buttons, stick;
    std::uint8_t x, y;
    bool left, right, up, down;
  } cases[] = {
      {0x8000 | 0x1000, 0, 128, 128, true, false, false, false},           // sideways drops the D-pad's up
      {0x8000 | 0x4000, 0, 128, 128, true, false, false, false},           // and its down
      {0x2000 | 0x1000 | 0x4000, 0, 128, 128, false, true, false, true},   // down stays with up held
      {0, 0x1000 | 0x8000, 50, 60, true, false, false, false},             // up-left: y >= x is left
      {0, 0x1000 | 0x8000, 60, 50, false, false, true, false},
      {0, 0x1000 | 0x2000, 200, 20, false, false, true, false},            // up-right: y < 255 - x is up
      {0, 0x1000 | 0x2000, 200, 100, false, true, false, false},
      {0, 0x4000 | 0x8000, 20, 200, true, false, false, false},            // down-left: 255 - y >= x is left
      {0, 0x4000 | 0x8000, 100, 200, false, false, false, true},
      {0, 0x4000 | 0x2000, 180, 200, false, false, false, true},           // down-right: x < y is down
      {0, 0x4000 | 0x2000, 200, 180, false, true, false, false},
  };
  for (const Case& c : cases) {
    // The repeater is re-initialised with 20, 10, 10 for every case, so each input is a first
    // press.
    DirRepeat_Init(map_ + kRepeat, 20, 10, 10);
    DirRepeat_Update(map_ + kRepeat, c.buttons, c.stick, c.x, c.y);
    const GuestAddr r = map_ + kRepeat;
    EXPECT_EQ(DirRepeat_Fires(r, kLeft), c.left) << c.buttons << " " << c.stick << " " << int(c.x) << "," << int(c.y);
    EXPECT_EQ(DirRepeat_Fires(r, kRight), c.right) << c.buttons << " " << c.stick;
    EXPECT_EQ(DirRepeat_Fires(r, kUp), c.up) << c.buttons << " " << c.stick;
    EXPECT_EQ(DirRepeat_Fires(r, kDown), c.down) << c.buttons << " " << c.stick;
  }
}

TEST_F(TravelMap, LoadsTheLayoutAndMovesWithThePad) {
  OpenOn(2);
  // The markers are the first 22 values: +0 is 100 and +84 is the 22nd, 121. The title starts at
  // the 23rd value, 122, and the last value, 127, lands at kPeriodPos + 4.
  EXPECT_EQ(Guest_ReadI32(map_ + kMarkers), 100);
  EXPECT_EQ(Guest_ReadI32(map_ + kMarkers + 84), 121);
  EXPECT_EQ(Guest_ReadI32(map_ + kTitle), 122);
  EXPECT_EQ(Guest_ReadI32(map_ + kPeriodPos + 4), 127);
  flow_fake::S().held = 0x8000;  // Left
  // Area names come from message 94 + area, so moving to area 8 reads index 102.
  MessageTable_Get()->messages[94 + 8] = 0x2F6000;
  EXPECT_EQ(TravelMap_Update(map_), 0);
  // Left from area 2 reaches 8, as in the link cases. The move sets the cursor, the last area and
  // the moved flag, and plays SE 4.
  EXPECT_EQ(Guest_ReadI32(map_ + kCursor), 8);
  EXPECT_EQ(Guest_ReadI32(map_ + kLastArea), 8);
  EXPECT_EQ(Guest_ReadI32(map_ + kMoved), 1);
  EXPECT_EQ(Guest_ReadU32(map_ + kAreaName), 0x2F6000u);
  EXPECT_EQ(Se(4), 1);
  flow_fake::S().held = 0;
  // Cross on an ordinary area returns 1 with SE 9, with no window opened.
  EXPECT_EQ(Press(kCross), 1);  // an ordinary area is chosen at once
  EXPECT_EQ(Se(9), 1);
}

TEST_F(TravelMap, AreaTenAsksFirst) {
  // Messages 15 and 16 are the two rows of the yes/no window that area 10 opens.
  MessageTable_Get()->messages[15] = qmr::test::PutGuestText(0x300000, u"Yes");
  MessageTable_Get()->messages[16] = qmr::test::PutGuestText(0x300010, u"No");
  OpenOn(10);
  EXPECT_EQ(Press(kCross), 0);
  const auto opened = windows_->Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].depth, 0xffff82u);
  EXPECT_EQ(opened[0].rows.size(), 2u);
  EXPECT_EQ(Se(1), 1);
  // While the window is open, an update with no press stays at 0.
  EXPECT_EQ(TravelMap_Update(map_), 0);  // waits for Cross
  windows_->Choose(1);
  // Choosing row 1 closes the window with SE 7, clears the window word and keeps the map open.
  EXPECT_EQ(Press(kCross), 0);  // the second choice keeps the map
  EXPECT_EQ(Se(7), 1);
  EXPECT_EQ(Guest_ReadU32(map_ + kWindow), 0u);
  EXPECT_EQ(Press(kCross), 0);
  windows_->Choose(0);
  // Choosing row 0 returns 1 with SE 9. Each of the two windows that were opened has been closed.
  EXPECT_EQ(Press(kCross), 1);
  EXPECT_EQ(Se(9), 1);
  EXPECT_EQ(windows_->Closed().size(), 2u);
}

TEST_F(TravelMap, TheIntroEndsAfterItsLength) {
  OpenOn(3, true);
  EXPECT_EQ(flow_fake::Count("sound_pause_all"), 1);
  int frames = 0;
  // The loop is capped at 500 frames so an intro that never ends fails instead of hanging.
  while (Guest_ReadU8(map_ + kIntro) != 0 && frames < 500) {
    EXPECT_EQ(TravelMap_Update(map_), 0);
    ++frames;
  }
  EXPECT_EQ(frames, 106);  // f = 0 .. 105: f + 1 exceeds 105 on the last
  EXPECT_EQ(flow_fake::Count("effect_stream 2247"), 1);
  // The streams are paused once when the intro opens and once more when it ends. That makes two
  // toggles, one pause-all and one resume-all.
  EXPECT_EQ(flow_fake::Count("sound_toggle_pause_streams"), 2);
  EXPECT_EQ(flow_fake::Count("sound_resume_all"), 1);
  EXPECT_FLOAT_EQ(Guest_ReadF32(map_ + kFill + 12), 0.0f);
  EXPECT_NEAR(Guest_ReadF32(map_ + kIntroAlpha), 128.0f - 16 * 128.0f / 30, 1e-3f);  // falling from T90
}

TEST_F(TravelMap, OpeningAndUpdatingWithoutParts) {
  // An update on a map that was never opened returns 1.
  EXPECT_EQ(TravelMap_Update(map_), 1);  // never opened
  // An area from a save outside the tables opens on the first open area.
  Guest_WriteU8(map_ + kClosed, 1);
  // With area 0 closed, the out-of-table area 200 falls back to the first open area, which is 1.
  ASSERT_EQ(TravelMap_Open(map_, 200), 1);
  EXPECT_EQ(Guest_ReadI32(map_ + kCursor), 1);
  TravelMap_Dtor(map_, 0);
  // Destroying with flag 0 still clears the sprite word. This is why a second Open on the same
  // record can follow.
  EXPECT_EQ(Guest_ReadU32(map_ + kSprites), 0u);
  flow_fake::S().sprites_load = false;
  // When the sprites cannot load, Open returns 0 and the following update returns 1.
  EXPECT_EQ(TravelMap_Open(map_, 3), 0);
  EXPECT_EQ(TravelMap_Update(map_), 1);
}

TEST_F(TravelMap, TheHeaderTextIsCutToItsBuffer) {
  qmr::test::RecordingFont font;
  const GuestAddr state = Guest_Addr(Guest_Alloc(0x7000));
  Guest_WriteU32(kGuestGameStateWord, state);
  // The byte at +256 of the state is 2, so the header reads message 35 + 2.
  Guest_WriteU8(state + 256, 2);
  const GuestAddr long_text = Guest_Addr(Guest_Alloc(2 * 400));
  // 399 UTF-16 'a' characters are written. The header keeps 127 of them and drops the appended
  // text.
  for (int i = 0; i < 399; ++i) Guest_WriteU16(long_text + 2 * i, 'a');
  MessageTable_Get()->messages[35 + 2] = long_text;
  const GuestAddr name = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU16(name, 'N');
  OpenOn(4);
  flow_fake::LoadCells(Guest_ReadU32(map_ + kSprites), {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {40, 24}});  // the header is 4
  Guest_WriteU32(map_ + kAreaName, name);
  TravelMap_DrawHeader(map_);
  ASSERT_EQ(font.calls.size(), 2u);
  EXPECT_EQ(font.calls[1].op, "DrawText");
  EXPECT_EQ(font.calls[1].text, std::u16string(127, u'a'));  // cut; the appends no longer fit
  // The header cell is sprite 4, placed 115 pixels right and 321 pixels down from the screen's
  // top-left (1840 and 5136 in ×16 units).
  EXPECT_EQ(flow_fake::Count("cell 4 " + std::to_string((2048 - 320) * 16 + 1840) + " " +
                             std::to_string((2048 - 224) * 16 + 5136) + " 0x80808080"),
            1);
}

TEST_F(TravelMap, MarkersALayoutPutsFarOffWrapAsTheGamesArithmeticDoes) {
  qmr::test::RecordingFont font;
  MessageTable_Get()->messages[80] = qmr::test::PutGuestText(Guest_Addr(Guest_Alloc(16)), u"T");
  OpenOn(2);
  flow_fake::LoadCells(Guest_ReadU32(map_ + kSprites), {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {40, 24}, {8, 8}});
  // These extreme marker and title coordinates are multiplied by 16 in 32-bit arithmetic. 16 ×
  // (2^31 − 1) = 2^35 − 16 wraps to −16, and 16 × −2^31 wraps to 0.
  Guest_WriteI32(map_ + kMarkers + 16, INT32_MAX);
  Guest_WriteI32(map_ + kMarkers + 20, INT32_MIN);
  Guest_WriteI32(map_ + kTitle, INT32_MIN);
  Guest_WriteI32(map_ + kTitle + 4, INT32_MAX);
  // The map is drawn once with the moved flag at 0 and once at 1. The marker cell is expected only
  // once across both draws.
  for (const std::int32_t moved : {0, 1}) {
    Guest_WriteI32(map_ + kMoved, moved);
    TravelMap_Draw(map_);
  }
  // 16 x (2^31 - 1) wraps to -16 pixels' worth, 16 x -2^31 to 0.
  EXPECT_EQ(flow_fake::Count("cell 1 " + std::to_string((2048 - 320) * 16 - 16) + " " +
                             std::to_string((2048 - 224) * 16) + " 0x80808080"),
            1);
  ASSERT_FALSE(font.calls.empty());
  EXPECT_EQ(font.calls.back().x, (2048 - 320) * 16);
  // The title text lands at x + 0 and y − 16, which are the wrapped values of INT32_MIN and
  // INT32_MAX.
  EXPECT_EQ(font.calls.back().y, (2048 - 224) * 16 - 16);
}

}  // namespace
