#include "game/flow/game_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/message_table.h"
#include "flow_fakes.h"
#include "game/ui/font.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/pad/pad.h"
#include "support/guest_memory.h"
#include "support/recording_font.h"
#include "support/screen_fade.h"

namespace {

using namespace game_menu;

constexpr std::uint16_t kUp = 0x1000, kDown = 0x4000, kStart = 0x800, kCross = 0x40, kTriangle = 0x10;

class GameMenu : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    flow_fake::InstallForScreens();
    menu_ = Guest_Addr(Guest_Alloc(kSize));
    GameMenu_Init(menu_);
  }
  void TearDown() override {
    GameMenu_Dtor(menu_, 1);
    flow_fake::Remove();
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }

  // One frame with `held` down (newly pressed when it was not held before).
  void Frame(std::uint16_t held = 0) {
    flow_fake::S().pressed = static_cast<std::uint16_t>(held & ~held_);
    flow_fake::S().held = held;
    Guest_WriteU16(Pad_RecordAddr(0) + pad_record::kHeld, held);
    held_ = held;
    GameMenu_Update(menu_);
  }
  void Open(std::int32_t type) {
    Guest_WriteI32(menu_ + kType, type);
    GameMenu_Open(menu_, 0);
  }
  // Frames until the plates have arrived and stopped.
  void Arrive() {
    for (int i = 0; i < 100 && Phase() != 4; ++i) Frame();
    ASSERT_EQ(Phase(), 4);
  }
  std::int16_t Phase() const { return Guest_ReadI16(menu_ + kPhase); }
  std::int16_t Cursor() const { return Guest_ReadI16(menu_ + kCursor); }
  std::int32_t State() const { return Guest_ReadI32(menu_ + kState); }
  std::uint8_t Chosen() const { return Guest_ReadU8(menu_ + kChosen); }
  static int Se(int id) { return flow_fake::Count("sound_play_se " + std::to_string(id) + " 0 0x3fff"); }

  GuestAddr menu_ = 0;
  std::uint16_t held_ = 0;
};

TEST_F(GameMenu, TheCursorWrapsAroundSixPlates) {
  Open(4);
  EXPECT_EQ(Guest_ReadI16(menu_ + kCount), 6);
  Arrive();
  Frame(kUp);  // from the first to the last
  EXPECT_EQ(Cursor(), 5);
  Frame();
  Frame(kDown);  // and from the last back to the first
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Se(2), 2);
  Frame();
  Frame(kUp | kDown);  // both held: neither moves
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(GameMenu_Command(menu_), 0);
}

TEST_F(GameMenu, ACrossWhilePlatesMoveChoosesWhenTheyStop) {
  Open(1);
  Arrive();
  Frame(kDown);  // the plates move for 8 frames
  for (int i = 0; i < 4; ++i) Frame();
  Frame(kCross);  // still moving: remembered for fps / 6 frames
  EXPECT_EQ(Guest_ReadI16(menu_ + kLatch), 5);
  EXPECT_EQ(Chosen(), 0);
  int frames = 0;
  while (Chosen() == 0 && frames < 10) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Chosen(), 1);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(Se(5), 1);
  EXPECT_EQ(GameMenu_Command(menu_), 1);

  // A latch that runs out while the plates arrive chooses nothing.
  GameMenu_Close(menu_, 0);
  Open(1);
  Frame(kCross);
  for (int i = 0; i < 40; ++i) Frame();
  EXPECT_EQ(Phase(), 4);
  EXPECT_EQ(Chosen(), 0);
}

TEST_F(GameMenu, StartAndAMissingPadOpenUnlessAFadeCovers) {
  flow_fake::S().pad_state = 0;
  qmr::test::HoldFade(true);
  Frame();
  EXPECT_EQ(State(), 0);
  qmr::test::HoldFade(false);
  Frame();
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Guest_ReadI32(menu_ + kOpen), 1);

  flow_fake::S().pad_state = 1;
  Arrive();
  Frame(kStart);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(Phase(), 8);
  for (int i = 0; i < 60 && State() != 0; ++i) Frame();
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Guest_ReadI32(menu_ + kOpen), 0);
  EXPECT_EQ(Se(9), 1);

  Frame();
  Guest_WriteI32(menu_ + kType, 0);  // an empty type never opens
  Frame(kStart);
  EXPECT_EQ(State(), 0);
}

TEST_F(GameMenu, TriangleChoosesTwentyInTypeSixteenElseCloses) {
  Open(16);
  Arrive();
  Frame(kStart);  // type 16 ignores Start
  EXPECT_EQ(State(), 1);
  Frame(kTriangle);
  EXPECT_EQ(Chosen(), 1);
  EXPECT_EQ(GameMenu_Command(menu_), 20);
  EXPECT_EQ(Se(7), 1);
  EXPECT_EQ(State(), 1);

  Guest_WriteI32(menu_ + kType, 2);
  GameMenu_Open(menu_, 1);
  EXPECT_EQ(GameMenu_Command(menu_), 2);  // forced command cleared by opening
  Arrive();
  Frame(kTriangle);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(Chosen(), 0);
}

TEST_F(GameMenu, PlatesStartAndEaseByTheFrameRate) {
  struct Case {
    std::uint32_t fps;
    int every;
    float factor;
    std::int32_t frames;
  } cases[] = {{25, 2, 2.8f, 6}, {30, 3, 2.5f, 8}, {60, 3, 2.5f, 16}};
  for (const Case& c : cases) {
    Guest_WriteU32(kGuestFrameRate, c.fps);
    GameMenu_Close(menu_, 0);
    Open(1);
    std::vector<int> starts;
    for (int frame = 1; frame <= 20; ++frame) {
      const std::int16_t before = Guest_ReadI16(menu_ + kShown);
      Frame();
      if (Guest_ReadI16(menu_ + kShown) != before) starts.push_back(frame);
    }
    ASSERT_EQ(starts.size(), 5u) << c.fps;
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i], 1 + c.every * static_cast<int>(i)) << c.fps;
    const GuestAddr p = GameMenu_Plate(menu_, 1);
    EXPECT_EQ(Guest_ReadF32(p + menu_plate::kFactor), c.factor);
    EXPECT_EQ(Guest_ReadI32(p + menu_plate::kFrames), c.frames);
    EXPECT_EQ(Guest_ReadF32(p + menu_plate::kTargetX), 120.0f);  // 640 / 2 - 200
    EXPECT_EQ(Guest_ReadF32(GameMenu_Plate(menu_, 0) + menu_plate::kTargetX), 80.0f);  // selected
  }
}

TEST_F(GameMenu, PlateEasing) {
  const GuestAddr p = GameMenu_Plate(menu_, 0);
  Guest_WriteF32(p + menu_plate::kX, 320.0f);
  Guest_WriteF32(p + menu_plate::kY, 10.0f);
  Guest_WriteF32(p + menu_plate::kTargetX, 120.0f);
  Guest_WriteF32(p + menu_plate::kTargetY, 10.0f);
  Guest_WriteF32(p + menu_plate::kFactor, 2.5f);
  Guest_WriteI32(p + menu_plate::kFrames, 3);
  Guest_WriteI32(p + menu_plate::kCounter, 0);
  EXPECT_TRUE(MenuPlate_Step(p));
  EXPECT_FLOAT_EQ(Guest_ReadF32(p + menu_plate::kX), (320.0f * 1.5f + 120.0f) / 2.5f);
  EXPECT_TRUE(MenuPlate_Step(p));
  EXPECT_FALSE(MenuPlate_Step(p));  // the last frame lands on the target
  EXPECT_EQ(Guest_ReadF32(p + menu_plate::kX), 120.0f);
  EXPECT_FALSE(MenuPlate_Step(p));
  EXPECT_EQ(Guest_ReadI32(p + menu_plate::kCounter), 3);
}

TEST_F(GameMenu, AFollowUpTypeReopensAtOnce) {
  Open(8);
  Arrive();
  Guest_WriteI32(menu_ + kFollowUp, 32);
  Frame(kStart);
  for (int i = 0; i < 60 && Guest_ReadI32(menu_ + kType) != 32; ++i) Frame();
  EXPECT_EQ(Guest_ReadI32(menu_ + kType), 32);
  EXPECT_EQ(Guest_ReadI32(menu_ + kPrevious), 8);
  EXPECT_EQ(Guest_ReadI32(menu_ + kFollowUp), 0);
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Guest_ReadI16(menu_ + kCount), 3);
  EXPECT_EQ(Guest_ReadI16(GameMenu_Plate(menu_, 2) + menu_plate::kCommand), 7);
}

TEST_F(GameMenu, WithoutItsSpritesTheMenuIsReadyAndDrawsNoPlates) {
  GameMenu_Dtor(menu_, 0);
  flow_fake::S().sprites_load = false;
  GameMenu_Init(menu_);
  EXPECT_EQ(Guest_ReadU32(menu_ + kSprites), 0u);
  EXPECT_TRUE(GameMenu_IsReady(menu_));
  qmr::test::RecordingFont font;
  flow_fake::S().log_gs_calls = true;
  Open(1);
  Arrive();
  flow_fake::S().log.clear();
  GameMenu_Draw(menu_);
  EXPECT_EQ(flow_fake::Joined(), "fill 0x10000000\n");  // only the dim, rising by 16
  EXPECT_TRUE(font.calls.empty());
}

TEST_F(GameMenu, DrawsPlatesAndTheirTexts) {
  // A sprite set with three cells, as its handle shows it.
  const GuestAddr handle = Guest_ReadU32(menu_ + kSprites);
  const GuestAddr block = Guest_Addr(Guest_Alloc(96));
  Guest_WriteI32(block + 40, 2);  // one texture record in the run
  const GuestAddr records = Guest_Addr(Guest_Alloc(3 * 32));
  for (int i = 0; i < 3; ++i) Guest_WriteU16(records + 32 * i + 12, 10);
  Guest_WriteU32(handle + 8, block);
  Guest_WriteU32(handle + 12, records);
  Guest_WriteU32(handle + 16, 3);
  const GuestAddr text = Guest_Addr(Guest_Alloc(16));
  Guest_WriteU16(text, 'I');
  MessageTable_Get()->messages[64] = text;  // only type 2's first plate has a text

  qmr::test::RecordingFont font;
  Guest_WriteU32(menu_ + kFont, 0x2F0000);
  flow_fake::S().log_gs_calls = true;
  Open(2);
  Arrive();
  flow_fake::S().log.clear();
  GameMenu_Draw(menu_);
  const std::string log = flow_fake::Joined();
  // Dim (unless bit 0x10), then two looks for each plate while idle and the
  // emblem (types 1, 2 and 8).
  EXPECT_EQ(log.rfind("fill 0x10000000\n", 0), 0u) << log;
  int strips = 0;
  for (std::size_t at = log.find("textured 4"); at != std::string::npos; at = log.find("textured 4", at + 1)) ++strips;
  EXPECT_EQ(strips, 7);
  // The first plate: selected, at rest: its own look opaque, the other clear.
  const float x = 80.0f, y = 202.0f;
  const auto gx = [](float v) { return std::to_string(static_cast<int>(v * 16) + 2048 * 16); };
  EXPECT_NE(log.find("textured 4 " + gx(x) + "," + gx(-y) + ",0x7f808080 " + gx(x + 240) + "," + gx(-y) + ",0x7f808080"),
            std::string::npos)
      << log;
  ASSERT_EQ(font.calls.size(), 4u);  // plates without a message draw no text
  EXPECT_EQ(font.calls[0].word, 0x7f1a2d28u);  // selected shadow at g = 1: R 40, G 45, B 26
  EXPECT_EQ(font.calls[1].x, (130 + 2048) * 16 + 16);
  EXPECT_EQ(font.calls[1].y, (-194 + 2048) * 16 + 16);
  EXPECT_EQ(font.calls[2].word, 0x7facb2beu);  // selected face at g = 1: R 190, G 178, B 172
  EXPECT_EQ(font.calls[3].text, u"I");
}

}  // namespace
