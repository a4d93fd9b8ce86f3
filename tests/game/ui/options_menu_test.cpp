// The options menu and panel: the cursor over two pages, the value rows with
// their sounds, vibration and live volume words, the record round trip, the
// layout stream and the tuning file.
#include "game/ui/options_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/message_table.h"
#include "files/param_file.h"
#include "game/ui/menu_widgets.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/guest_text.h"
#include "support/menu_kit.h"
#include "support/pad_script.h"
#include "support/recording_font.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
namespace mi = menu_item;
namespace mv = menu_value;
namespace om = options_menu;
namespace op = options_panel;

std::vector<std::string> g_music;

class OptionsMenuTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    WriteMenuVtables();
    Guest_WriteU32(kGuestFrameRate, 30);
    g_music.clear();
    // The music calls as the sound layer hears them, with the level word at
    // the moment the music level is applied.
    rec_.sound.on_call = [heard = rec_.sound.on_call](const SoundCall& call) {
      heard(call);
      const auto arg = [&](std::size_t k) { return std::to_string(call.args.at(k)); };
      if (call.name == "play_bgm") g_music.push_back("play " + arg(0) + " loop " + arg(1) + " " + arg(3));
      if (call.name == "stop_bgm") g_music.push_back("stop " + arg(0));
      if (call.name == "toggle_pause_streams") g_music.push_back("toggle");
      if (call.name == "apply_bgm_volume")
        g_music.push_back("music level " + std::to_string(Guest_ReadI32(kSoundBgmLevel)));
      if (call.name == "apply_options") g_music.push_back("apply options");
    };
    MessageTable_Get()->messages.clear();
    GuestAddr text = 0x300000;
    for (std::int32_t id = 106; id <= 128; ++id) {
      MessageTable_Get()->messages[id] = PutGuestText(text, u"m" + std::u16string(1, char16_t(u'a' + id - 106)));
      text += 16;
    }
    options_ = Guest_Addr(Guest_Alloc(256));
    Guest_WriteU32(kGuestOptionsWord, options_);
    const std::int32_t defaults[] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
    for (std::uint32_t i = 0; i < 9; ++i) Guest_WriteI32(options_ + 4 * i, defaults[i]);
    Guest_WriteU32(mi::kSelectedColourWord, 0x111111);
    Guest_WriteU32(mi::kColourWord, 0x222222);
    Guest_WriteU32(om::kTuningThirdWord, 0x333333);
    Guest_WriteF32(mi::kScaleWord, 1.5f);
    owner_ = Guest_Addr(Guest_Alloc(16));
    panel_ = Guest_Addr(Guest_Alloc(op::kSize));
    menu_ = Guest_Addr(Guest_Alloc(om::kSize));
    Guest_WriteU32(owner_ + 8, panel_);
    OptionsMenu_Ctor(menu_, owner_);
    OptionsPanel_Ctor(panel_);
    OptionsMenu_LinkPanel(menu_);
    OptionsPanel_Load(panel_);
  }
  void TearDown() override {
    OptionsMenu_Dtor(menu_, 1);
    OptionsPanel_Dtor(panel_);
    Guest_Free(Guest_Ptr(panel_));
    Guest_Free(Guest_Ptr(owner_));
    Guest_Free(Guest_Ptr(options_));
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }

  // One frame with `buttons` newly pressed and held, then a frame with them
  // released (for the repeat); returns the first frame's result.
  std::int32_t Press(std::uint16_t buttons) {
    return PressAndRelease(buttons, [&] { return OptionsMenu_Update(menu_); });
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) OptionsMenu_Update(menu_);
  }
  // The index of the item under the cursor.
  std::int32_t Current() const {
    const GuestAddr item = Guest_ReadU32(Guest_ReadU32(menu_ + om::kPage) + 4 * Guest_ReadU32(menu_ + om::kCursor));
    for (std::int32_t i = 0; i < om::kItems; ++i) {
      if (Guest_ReadU32(menu_ + om::kList + 4 * static_cast<GuestAddr>(i)) == item) return i;
    }
    return -1;
  }
  std::int32_t State(std::int32_t index) const {
    return Guest_ReadI32(Guest_ReadU32(menu_ + om::kList + 4 * static_cast<GuestAddr>(index)) + mi::kState);
  }
  // Moves the cursor down to item `index` of the current page.
  void Down(int steps) {
    for (int i = 0; i < steps; ++i) Press(0x4000);
  }

  UiRecorder rec_;
  RecordingFont font_;
  GuestAddr options_ = 0, owner_ = 0, panel_ = 0, menu_ = 0;
};

TEST_F(OptionsMenuTest, TheCursorWrapsAndTriangleJumpsToTheLastItem) {
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(State(0), 1);   // focused
  EXPECT_EQ(State(9), 64);  // page 2 hidden at once
  EXPECT_EQ(State(14), 8);
  EXPECT_EQ(Press(0x1000), kOptionsStay);
  EXPECT_EQ(Current(), 8);
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(State(0), 2);   // blurred
  EXPECT_EQ(State(8), 16);  // a button gaining focus
  Down(4);
  EXPECT_EQ(Current(), 3);
  rec_.sounds.clear();
  Press(0x10);
  EXPECT_EQ(Current(), 8);
  EXPECT_TRUE(rec_.sounds.empty());
  // On the last item triangle does nothing of its own; down still moves.
  Press(0x10 | 0x4000);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(OptionsMenu_CursorKind(menu_), 0);
  Down(4);
  EXPECT_EQ(OptionsMenu_CursorKind(menu_), 1);
}

TEST_F(OptionsMenuTest, TheSecondPageOpensAndClosesAndStopsTheMusicTest) {
  Down(4);
  EXPECT_EQ(Press(0x40), kOptionsStay);
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{2, 2, 2, 2, 1, 5}));
  EXPECT_EQ(Current(), 9);
  EXPECT_EQ(Guest_ReadI32(menu_ + om::kPageItems), 6);
  EXPECT_EQ(State(9), 32);  // appearing focused
  EXPECT_EQ(State(0), 8);   // hiding
  EXPECT_EQ(State(7), 2);
  Frames(10);
  EXPECT_EQ(State(9), 4);
  EXPECT_EQ(State(0), 64);

  // The music test: left from track 0 wraps to 26 (shown as 27), cross plays it.
  Down(1);
  EXPECT_EQ(OptionsMenu_CursorKind(menu_), 2);
  Guest_WriteI32(panel_ + op::kMusicGauge + mv::kLevel, 7);
  Press(0x8000);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kMusicNumber + mv::kNumber), 26);
  Press(0x40);
  EXPECT_EQ(g_music, (std::vector<std::string>{"play 26 loop 1 16383", "music level 7"}));
  EXPECT_EQ(Guest_ReadI32(menu_ + om::kTestTrack), 26);
  Press(0x2000);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kMusicNumber + mv::kNumber), 0);
  Press(0x40);
  EXPECT_EQ(g_music.size(), 5u);
  EXPECT_EQ(g_music[2], "stop 26");
  EXPECT_EQ(g_music[3], "play 0 loop 1 16383");

  // Triangle reaches item 14; confirming it returns with item 4 focused.
  g_music.clear();
  rec_.sounds.clear();
  Press(0x10);
  EXPECT_EQ(Current(), 14);
  EXPECT_EQ(Press(0x40), kOptionsStay);
  EXPECT_EQ(Current(), 4);
  EXPECT_EQ(Guest_ReadI32(menu_ + om::kPageItems), 9);
  EXPECT_EQ(State(4), 32);
  EXPECT_EQ(State(0), 16);
  EXPECT_EQ(g_music, (std::vector<std::string>{"stop 0"}));
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{1, 5}));
  EXPECT_EQ(Guest_ReadI32(menu_ + om::kTestTrack), -1);
}

TEST_F(OptionsMenuTest, ConfirmingItemsAnswersTheOwner) {
  const struct {
    int down;
    std::int32_t result;
  } cases[] = {{5, kOptionsScreenPosition}, {6, kOptionsTestPicture}, {7, kOptionsRestoreDefaults}, {8, kOptionsLeave},
               {0, kOptionsStay}};
  for (const auto& c : cases) {
    while (Current() != c.down) Press(0x4000);
    EXPECT_EQ(Press(0x40), c.result) << c.down;
  }
  // The sound test plays the chosen effect: left from 0 wraps to 98.
  Down(4);
  Press(0x40);
  Down(3);
  rec_.sounds.clear();
  Press(0x8000);
  Press(0x40);
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{3, 98}));
}

TEST_F(OptionsMenuTest, TheMusicGaugeIsHeardAtOnceAndStoredOnlyWhenLeaving) {
  Guest_WriteI32(kSoundBgmLevel, 10);
  Down(4);
  Press(0x40);
  Down(2);
  ASSERT_EQ(Current(), 11);
  g_music.clear();
  rec_.sounds.clear();
  Press(0x8000);
  EXPECT_EQ(Guest_ReadI32(kSoundBgmLevel), 9);
  EXPECT_EQ(g_music, (std::vector<std::string>{"music level 9"}));
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(Guest_ReadI32(options_ + 4), 10);
  // The sound-effect gauge sets both effect words.
  Down(2);
  Press(0x8000);
  Press(0x8000);
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 8);
  EXPECT_EQ(Guest_ReadI32(kSoundTrsLevel), 8);
  // At the top a step changes nothing and plays nothing.
  Guest_WriteI32(panel_ + op::kSoundGauge + mv::kLevel, 10);
  rec_.sounds.clear();
  Press(0x2000);
  EXPECT_TRUE(rec_.sounds.empty());
  OptionsPanel_Store(panel_);
  EXPECT_EQ(Guest_ReadI32(options_ + 4), 9);
  EXPECT_EQ(Guest_ReadI32(options_ + 0), 10);
  EXPECT_EQ(g_music.back(), "apply options");
}

TEST_F(OptionsMenuTest, TheVibrationChoiceVibratesOnceWhenSwitchedOn) {
  Guest_WriteI32(options_ + 28, 0);
  OptionsPanel_Load(panel_);
  Guest_WriteU16(om::kVibrationRequest + 34, 5);  // the request's count
  const GuestAddr polls = Pad_RecordAddr(0) + pad_record::kVibPollsLeft;
  Down(1);
  Press(0x2000);
  EXPECT_EQ(Guest_ReadU16(polls), 5);
  Guest_WriteU16(polls, 0);
  Press(0x2000);  // already at the end
  Press(0x8000);
  EXPECT_EQ(Guest_ReadU16(polls), 0);
  EXPECT_EQ(rec_.sounds, (std::vector<std::int32_t>{2, 3, 3}));
}

TEST_F(OptionsMenuTest, ThePanelMirrorsTheRecord) {
  const struct {
    GuestAddr field;
    std::int32_t word;
    GuestAddr widget;
    std::int32_t index;
    std::int32_t stored;
  } cases[] = {
      {16, 2, op::kLayoutChoice, 1, 2}, {16, 1, op::kLayoutChoice, 0, 1}, {16, 7, op::kLayoutChoice, 1, 2},
      {28, 0, op::kVibrationChoice, 0, 0}, {32, 3, op::kChoice32, 1, 1},  {12, 0, op::kChoice12, 0, 0},
      {8, 1, op::kChoice8, 1, 1},
  };
  for (const auto& c : cases) {
    Guest_WriteI32(options_ + c.field, c.word);
    OptionsPanel_Load(panel_);
    EXPECT_EQ(Guest_ReadI32(panel_ + c.widget + mv::kIndex), c.index) << c.field << " " << c.word;
    OptionsPanel_Store(panel_);
    EXPECT_EQ(Guest_ReadI32(options_ + c.field), c.stored) << c.field << " " << c.word;
  }
  // Volumes outside 0..10 read as 10; a lowered gauge fades from its old level.
  Guest_WriteI32(options_ + 4, -1);
  Guest_WriteI32(options_ + 0, 4);
  OptionsPanel_Load(panel_);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kMusicGauge + mv::kLevel), 10);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kLevel), 4);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kPrevious), 10);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kFade), 7);
  // Restoring the sound levels.
  Guest_WriteI32(options_ + 8, 1);
  OptionsPanel_RestoreSound(panel_);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kLevel), 10);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kChoice8 + mv::kIndex), 0);
  EXPECT_EQ(Guest_ReadI32(options_ + 8), 0);
  // The choices carry their texts and sizes (pixels + 24, pixels).
  const GuestAddr choices = Guest_ReadU32(panel_ + op::kVibrationChoice + mv::kChoices + 8);
  EXPECT_EQ(GuestText(Guest_ReadU32(choices + 8)), u"mh");  // message 113
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kVibrationChoice + mv::kChoices + 4), 2);
  EXPECT_EQ(Guest_ReadU16(choices + 4), 24);
}

TEST_F(OptionsMenuTest, PositionsComeFromTheLayoutStream) {
  // The menu's items take (x, y) each; the panel's widgets pairs, the last
  // pair repeated once the stream runs out.
  std::vector<std::int32_t> words;
  for (std::int32_t i = 0; i < 15; ++i) words.insert(words.end(), {10 + i, 100 + i});
  words.insert(words.end(), {500, 600, 501, 601, 502});
  const GuestAddr data = Guest_Addr(Guest_Alloc(4 * static_cast<std::uint32_t>(words.size())));
  for (std::size_t i = 0; i < words.size(); ++i) Guest_WriteI32(data + 4 * static_cast<GuestAddr>(i), words[i]);
  const GuestAddr stream = Guest_Addr(Guest_Alloc(kParamFileSize));
  ParamFile_Ctor(Guest_Ptr(stream));
  ParamFile_SetData(Guest_Ptr(stream), data, 4 * static_cast<std::int32_t>(words.size()));
  Guest_WriteU32(owner_ + 4, stream);
  OptionsMenu_LoadItems(menu_);
  OptionsPanel_LoadPositions(panel_, stream);
  const GuestAddr item14 = Guest_ReadU32(menu_ + om::kList + 56);
  EXPECT_EQ(Guest_ReadI32(item14 + mi::kX), 24);
  EXPECT_EQ(Guest_ReadI32(item14 + mi::kY), 114);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kLayoutChoice + mv::kX), 500);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kVibrationChoice + mv::kY), 601);
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kX), 501);  // the last widget read
  EXPECT_EQ(Guest_ReadI32(panel_ + op::kSoundGauge + mv::kY), 601);
  EXPECT_EQ(Guest_ReadI32(stream + 12), 4);
  ParamFile_Dtor(Guest_Ptr(stream), 0);
  Guest_Free(Guest_Ptr(stream));
  Guest_Free(Guest_Ptr(data));
}

TEST_F(OptionsMenuTest, TheCursorIsDrawnAtTheCurrentItemAndSpins) {
  Guest_WriteU32(owner_, 0x2F0000);  // a sprite-set handle; the recorder only notes it
  const GuestAddr item = Guest_ReadU32(menu_ + om::kList);
  Guest_WriteI32(item + mi::kX, 40);
  Guest_WriteI32(item + mi::kY, 60);
  Frames(5);  // the focus slide: +16
  OptionsMenu_Draw(menu_);
  const auto draws = rec_.Of("SpriteDrawEx");
  ASSERT_EQ(draws.size(), 2u);
  const std::int32_t x = hal::gs::Gs_ScreenX(16 * 56, -1), y = hal::gs::Gs_ScreenY(16 * 70, -1);
  EXPECT_EQ(draws[0].tex0, 1u);
  EXPECT_EQ(draws[0].vertices[0].x, static_cast<std::uint16_t>(x + 176));
  EXPECT_EQ(draws[0].vertices[0].y, static_cast<std::uint16_t>(y + 192));
  EXPECT_EQ(draws[1].tex0, 0u);
  EXPECT_EQ(draws[1].vertices[0].x, static_cast<std::uint16_t>(x));
  EXPECT_FLOAT_EQ(Guest_ReadF32(menu_ + om::kSpinAngle), 25.0f);

  // The spin: held to fps degrees a frame outside a kick, the angle wrapping.
  OptionsSpin s{100, 0.5f, 29.8f, 350.0f, 0};
  s = OptionsMenu_SpinStep(s, 30);
  EXPECT_FLOAT_EQ(s.speed, 30.0f);
  EXPECT_EQ(s.frames, 120);
  EXPECT_FLOAT_EQ(s.angle, 20.0f);
  s = OptionsMenu_SpinKick(s, 30);
  EXPECT_FLOAT_EQ(s.speed, 34.0f);
  EXPECT_EQ(s.frames, 60);
  s.speed = -31.0f;
  s = OptionsMenu_SpinKick(s, 30);
  EXPECT_FLOAT_EQ(s.speed, -34.0f);
  // A countdown that runs out ends the kick and draws a new acceleration
  // from the generator seeded with the angle.
  s.frames = 1;
  s.angle = 45.5f;
  s = OptionsMenu_SpinStep(s, 30);
  EXPECT_EQ(s.kick, 0);
  Host_SeedRand(45);
  EXPECT_FLOAT_EQ(s.acceleration, static_cast<float>(Host_Rand() % 101 - 50) / 100.0f * 0.5f);
}

TEST_F(OptionsMenuTest, TheTuningFileIsReadWhenPresentAndLeftAloneWhenAbsent) {
  // No archive: the constructor above returned and the words kept their values.
  EXPECT_EQ(Guest_ReadU32(mi::kColourWord), 0x222222u);
  GameArchive archive;
  std::string two(8, '\0');
  two[0] = 0x44;
  two[4] = 0x55;
  ASSERT_TRUE(archive.Open(ArchiveWriter().Add(std::string("Us/") + om::kDebugFile, two)));
  Press(0x2);  // R2 reads it again
  EXPECT_EQ(Guest_ReadU32(mi::kSelectedColourWord), 0x44u);
  EXPECT_EQ(Guest_ReadU32(mi::kColourWord), 0x55u);
  EXPECT_EQ(Guest_ReadU32(om::kTuningThirdWord), 0x333333u);
  EXPECT_FLOAT_EQ(Guest_ReadF32(mi::kScaleWord), 1.5f);
}

}  // namespace
