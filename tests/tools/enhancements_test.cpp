/*
 * Tests the Enhancements settings page: moving the cursor with the d-pad or stick, changing rows
 * that apply video and render settings at once, saving on leaving, rows showing the nearest listed
 * value, and drawing the page and its hint. The fixture swaps in fakes for pads, sound and screen
 * fills, resets mods and both settings groups to their defaults, and forces modern lighting so
 * each case starts from the same state. Cases drive the page one frame at a time through Press,
 * which returns what Enhancements_Update returns: 1 while the page stays open, 0 once it is left.
 */
#include "tools/enhancements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hal/gs/gs_device.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/video_settings.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/guest_memory.h"
#include "support/kept_renderer_settings.h"
#include "support/platform_calls.h"
#include "support/recording_font.h"
#include "support/texture_pack_fake.h"

namespace {

using hal::gs::RenderSettings;
using hal::gs::VideoSettings;
using qmr::test::CaptureOutput;
using qmr::test::RecordingFont;

// Pad button bits; a frame can carry several at once by or-ing them, as Up with Down does.
constexpr std::uint16_t kTriangle = 0x10, kCross = 0x40, kUp = 0x1000, kRight = 0x2000, kDown = 0x4000,
                        kLeft = 0x8000;

// The sounds played and the screen fills (the pad's bits of a frame are set
// on the pad fake); no mods are loaded, so a save prints "[video] " alone.
struct PageFakes {
  // Sound ids in the order they were played.
  std::vector<std::int32_t> sounds;
  // Colours passed to each screen fill, in order.
  std::vector<std::uint32_t> fills;
};
// The sound and fill callbacks are captureless lambdas, so they reach the running case's fakes
// through this pointer, which the fixture sets before installing them.
PageFakes* g = nullptr;

// Settings with one field changed from the defaults.
template <typename T>
void ApplyVideo(T VideoSettings::*field, T value) {
  VideoSettings v;
  v.*field = value;
  hal::gs::Renderer_ApplyVideo(&v);
}
// Only float fields of RenderSettings can be changed this way; every other field keeps its
// default.
void SetSetting(float RenderSettings::*field, float value) {
  RenderSettings s;
  s.*field = value;
  hal::gs::RenderSettings_Set(s);
}

class EnhancementsTest : public qmr::test::GuestMemoryTest {
 protected:
  EnhancementsTest() {
    g = &fakes_;
    // Every sound the page plays must be play_se with arguments 1 and 2 fixed; only argument 0,
    // the sound id, is recorded.
    sound_.on_call = [](const qmr::test::SoundCall& c) {
      ASSERT_EQ(c.name, "play_se");
      EXPECT_EQ(c.args[1], 0);
      EXPECT_EQ(c.args[2], 0x3fff);
      g->sounds.push_back(static_cast<std::int32_t>(c.args[0]));
    };
    screen_.calls().fill_screen = [](GuestAddr, std::uint32_t colour) { g->fills.push_back(colour); };
    Mods_ResetForTest();
    hal::gs::RenderSettings_Set(RenderSettings{});
    VideoSettings v;
    hal::gs::Renderer_ApplyVideo(&v);
    // Toggled only when the original look is on, so every case starts with modern lighting.
    if (hal::gs::Renderer_IsOriginalLook()) hal::gs::Renderer_ToggleModernLighting();
  }
  // The captured output goes to stderr only for a failed case; the capture is reset first so the
  // text is not caught by it again.
  ~EnhancementsTest() override {
    Mods_ResetForTest();
    const std::string text = out_->out();
    out_.reset();
    if (HasFailure()) std::fputs(text.c_str(), stderr);
  }

  // One frame with these buttons newly pressed (`stick`: as stick directions).
  std::int32_t Press(std::uint16_t buttons, bool stick = false) {
    // The same bits go either to the d-pad or to the stick and the other is cleared, so one frame
    // has a single source.
    pads_.ports[0].pressed = stick ? 0 : buttons;
    pads_.ports[0].stick_pressed = stick ? buttons : 0;
    return Enhancements_Update();
  }
  // Relies on Down wrapping past the last row, so any row from 0 to 11 is reached.
  void GoTo(std::int32_t row) {
    while (Enhancements_Page().cursor != row) Press(kDown);
  }
  // The rows are rebuilt on each call, so get and set act on the live settings rather than on a
  // cached copy.
  static std::int32_t Get(std::int32_t row) { return Enhancements_BuildRows()[static_cast<std::size_t>(row)].get(); }
  static void Set(std::int32_t row, std::int32_t index) {
    Enhancements_BuildRows()[static_cast<std::size_t>(row)].set(index);
  }
  static VideoSettings Video() {
    VideoSettings v;
    hal::gs::Renderer_GetVideo(&v);
    return v;
  }
  std::string Printed() { return out_->out(); }

  const qmr::test::KeptRendererSettings renderer_settings_;  // put back after the rest
  PageFakes fakes_;
  qmr::test::PadFake pads_;
  qmr::test::SoundRecorder sound_;
  // Starts from the built screen calls; the constructor then replaces fill_screen with the
  // recorder.
  qmr::test::GsCallsGuard screen_{hal::gs::Gs_BuiltCalls()};
  std::unique_ptr<CaptureOutput> out_ = std::make_unique<CaptureOutput>();
};

// Traced sounds: 5 on opening, 2 for each of the three cursor moves, 7 on leaving; Left, Right and
// an empty frame on the Back row play nothing and keep the page open.
TEST_F(EnhancementsTest, CursorWrapsAndBackLeaves) {
  Enhancements_Open();
  EXPECT_EQ(fakes_.sounds, std::vector<std::int32_t>{5});
  EXPECT_EQ(Press(kUp | kDown), 1);  // Up wins
  EXPECT_EQ(Enhancements_Page().cursor, 11);
  EXPECT_EQ(Enhancements_BuildRows()[11].label, std::string("Back"));
  EXPECT_EQ(Press(kLeft), 1);
  EXPECT_EQ(Press(kRight), 1);
  EXPECT_EQ(Press(0), 1);
  EXPECT_EQ(Press(kDown, true), 1);  // a stick push counts like the d-pad
  EXPECT_EQ(Enhancements_Page().cursor, 0);
  Press(kUp);
  // Up from row 0 wraps to Back at 11, where Cross leaves.
  EXPECT_EQ(Press(kCross), 0);
  EXPECT_EQ(fakes_.sounds, (std::vector<std::int32_t>{5, 2, 2, 2, 7}));
  EXPECT_FALSE(Enhancements_Page().changed);
  EXPECT_EQ(Printed(), "");  // nothing changed, nothing saved

  // Triangle leaves from any row.
  Enhancements_Open();
  GoTo(4);
  EXPECT_EQ(Press(kTriangle | kDown), 0);
}

// Row 2 starts at index 0, Left wraps it to the last entry (fps -1) and Cross steps forward to the
// first again (fps 0).
TEST_F(EnhancementsTest, ChangesWrapApplyAndSaveOnLeaving) {
  Enhancements_Open();
  GoTo(2);
  EXPECT_EQ(Get(2), 0);  // "30"
  Press(kLeft);
  EXPECT_EQ(Video().fps, -1);  // wrapped to "Display"
  Press(kCross);               // Cross moves on as Right does
  EXPECT_EQ(Video().fps, 0);
  EXPECT_TRUE(Enhancements_Page().changed);
  EXPECT_EQ(Press(kTriangle), 0);
  EXPECT_EQ(Printed(), "[video] \n");  // changed and changed back: still saved
}

TEST_F(EnhancementsTest, RowsReadTheNearestValue) {
  struct Case {
    const char* what;
    void (*setup)();
    std::int32_t row, index;
  };
  // Each setup changes one setting; the row's get then picks the nearest listed entry, and a tie
  // goes to the lower index, as 90 between 60 and 120 picks 60.
  const Case cases[] = {
      {"rate 90 ties to 60", [] { hal::gs::Renderer_SetFrameRate(90, true); }, 2, 1},
      {"rate 100 is nearer 120", [] { hal::gs::Renderer_SetFrameRate(100, true); }, 2, 2},
      {"display rate", [] { hal::gs::Renderer_SetFrameRate(-5, true); }, 2, 4},
      {"aspect 2.0 shows 16:9",
       [] { ApplyVideo(&VideoSettings::aspect, 2.0f); },
       0, 2},
      {"a negative aspect is the window's",
       [] { ApplyVideo(&VideoSettings::aspect, -0.01f); },
       0, 1},
      {"height 0 is the window's",
       [] { ApplyVideo(&VideoSettings::height, 0); },
       1, 1},
      {"height 950 is nearer 1080",
       [] { ApplyVideo(&VideoSettings::height, 950); },
       1, 3},
      {"bloom 0.44 ties to Low",
       [] { SetSetting(&RenderSettings::bloom, 0.44f); },
       9, 1},
      {"shade 0.8 is Full",
       [] { SetSetting(&RenderSettings::character_ground_light, 0.8f); },
       6, 2},
  };
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(Get(c.row), c.index) << c.what;
  }
}

TEST_F(EnhancementsTest, ShapesResolutionsAndSwitches) {
  VideoSettings v;
  v.window_width = 800;  // a size asked for elsewhere must not be asked again
  v.window_height = 600;
  v.wide_hud = 1;
  hal::gs::Renderer_ApplyVideo(&v);
  // Index 0 clears the aspect, the wide HUD and the window size; indices 1 to 3 each set the wide
  // HUD and read back as themselves.
  Set(0, 0);
  EXPECT_EQ(Video().aspect, 0.0f);
  EXPECT_EQ(Video().wide_hud, 0);
  EXPECT_EQ(Video().window_width, 0);
  EXPECT_EQ(Video().window_height, 0);
  for (std::int32_t i = 1; i < 4; ++i) {
    Set(0, i);
    EXPECT_EQ(Video().wide_hud, 1);
    EXPECT_EQ(Get(0), i);
  }
  Set(1, 1);
  EXPECT_EQ(Video().height, 0);
  // Index 5 gives height 2160 and, like every height change, clears the window width.
  Set(1, 5);
  EXPECT_EQ(Video().height, 2160);
  EXPECT_EQ(Video().window_width, 0);

  // Modern lighting set to the state it has toggles nothing.
  const bool original = hal::gs::Renderer_IsOriginalLook();
  Set(4, Get(4));
  EXPECT_EQ(hal::gs::Renderer_IsOriginalLook(), original);
  Set(4, 1 - Get(4));
  EXPECT_NE(hal::gs::Renderer_IsOriginalLook(), original);
  Set(4, original ? 0 : 1);

  // Weather index 2 stores 2, dust index 3 stores 2.0, moods index 1 stores 1.
  Set(7, 2);
  Set(8, 3);
  Set(10, 1);
  RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  EXPECT_EQ(s.weather, 2);
  EXPECT_EQ(s.dust, 2.0f);
  EXPECT_EQ(s.moods, 1);
}

TEST_F(EnhancementsTest, WithoutAPackTheTexturesRowIsFixed) {
  qmr::test::FakeTexturePack pack;
  pack.installed = false;
  RecordingFont font;
  Enhancements_Open();
  GoTo(3);
  // Each press is taken and the page stays open, yet the row changes nothing.
  for (std::uint16_t button : {kLeft, kRight, kCross}) EXPECT_EQ(Press(button), 1);
  EXPECT_FALSE(Enhancements_Page().changed);
  Enhancements_Draw();
  bool seen = false;
  std::uint32_t colour = 0;
  for (const RecordingFont::Call& call : font.calls) {
    if (call.op == "SetColor") colour = call.word;
    if (call.op == "DrawText" && call.text == u"Not installed") {
      seen = true;
      EXPECT_EQ(colour, 0x80909090u);  // grey, also under the cursor
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(EnhancementsTest, DrawingThePage) {
  RecordingFont font;
  // Widths and positions are in sixteenths of a pixel, so 160 is 10 pixels and at() multiplies by
  // 16 before mapping to the screen.
  font.width = 160;  // 10 pixels
  hal::gs::Renderer_SetFrameRate(60, true);
  Enhancements_Open();
  GoTo(2);
  Enhancements_Draw();
  EXPECT_EQ(fakes_.fills, std::vector<std::uint32_t>{0x60000000u});
  struct Line {
    std::u16string text;
    std::int32_t x, y;
    std::uint32_t colour;
    float scale;
  };
  std::vector<Line> lines;
  std::uint32_t colour = 0;
  for (const RecordingFont::Call& call : font.calls) {
    if (call.op == "SetColor") colour = call.word;
    if (call.op == "DrawText") {
      EXPECT_EQ(call.word, 0xffffc4u);
      lines.push_back({call.text, call.x, call.y, colour, call.scale});
    }
  }
  // The title, a label and a value for each of 11 rows, the Back row and the help line: 25 draws.
  ASSERT_EQ(lines.size(), 1u + 11u * 2u + 1u + 1u);
  auto at = [](std::int32_t x, std::int32_t y) {
    return std::pair{hal::gs::Gs_ScreenX(x * 16, 0), hal::gs::Gs_ScreenY(y * 16, 0)};
  };
  EXPECT_EQ(lines[0].text, u"Enhancements");
  EXPECT_EQ(std::pair(lines[0].x, lines[0].y), at(-5, -210));
  EXPECT_EQ(lines[0].scale, 1.2f);
  // Row 2, under the cursor: label and value in the cursor's colour.
  EXPECT_EQ(lines[5].text, u"Frame rate");
  // Row y is 24 per row from -170; the Back row sits at -160 and the help line at -152, so both
  // lie lower than the rows' spacing alone would put them.
  EXPECT_EQ(std::pair(lines[5].x, lines[5].y), at(-230, 24 * 2 - 170));
  EXPECT_EQ(lines[5].colour, 0x8060d0ffu);
  EXPECT_EQ(lines[6].text, u"<  60  >");
  EXPECT_EQ(std::pair(lines[6].x, lines[6].y), at(60, 24 * 2 - 170));
  EXPECT_EQ(lines[2].text, u"   4:3   ");
  EXPECT_EQ(lines[2].colour, 0x80ffffffu);
  EXPECT_EQ(lines[23].text, u"Back");
  EXPECT_EQ(lines[23].y, at(0, 24 * 11 - 160).second);
  EXPECT_EQ(lines[24].text, u"Up/Down: choose   Left/Right: change   Triangle: back");
  EXPECT_EQ(std::pair(lines[24].x, lines[24].y), at(-5, 24 * 12 - 152));
  EXPECT_EQ(lines[24].colour, 0x80909090u);

  font.calls.clear();
  Enhancements_DrawHint();
  // Measuring comes first so the hint's x can be worked out from its width before colour and draw.
  ASSERT_EQ(font.calls.size(), 3u);  // measure, colour, draw
  EXPECT_EQ(font.calls[2].text, u"R1: Enhancements");
  EXPECT_EQ(font.calls[2].x, hal::gs::Gs_ScreenX(290 * 16, 0));
  EXPECT_EQ(font.calls[1].word, 0x7f141414u);
  EXPECT_EQ(font.calls[0].scale, 0.9f);
}

}  // namespace
