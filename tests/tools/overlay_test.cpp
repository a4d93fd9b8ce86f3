/*
 * Drives the tools overlay's event routing and per-frame drawing without a display. An ImGui
 * context with no back ends and a clock the test sets are installed through Tools_SetCalls, while
 * the map world, editor, photo mode, graphics window and renderer settings are real. Cases push
 * SDL key events through Tools_OnEvent and check which events the tools take, along with the tool
 * state, present hook, printed lines and toasts they leave. Other cases cover photo mode's free
 * camera, zoom, depth of field and picture names, plus float formatting. The fixture clears tool
 * and GUI state before each case and restores the hook, kept rate, settings and calls after it,
 * since all of them belong to the process.
 */
#include "tools/overlay.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hal/gs/recording.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/screenshot.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/kept_renderer_settings.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"
#include "support/temp_dir.h"
#include "support/tools_world.h"
#include "tools/editor.h"
#include "tools/graphics.h"
#include "tools/gui_backend.h"
#include "tools/photo.h"
#include "tools/tools_state.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::ScopedCurrentDir;
using qmr::test::TempDir;
using qmr::test::ToolsWorld;
using qmr::test::ToolsWorldSpec;

// A headless GUI (no back ends) and a clock the test sets; the world's map,
// the editor and the graphics window are the real ones.
struct Fakes {
  // ticks is what the installed ticks call returns, and toast timing reads it: a press at 1500
  // makes a toast that ends at 3500.
  std::uint32_t ticks = 1000;
  // dt and wheel are copied into each GUI frame; gui_frames and renders count the fake GUI's new
  // frames and renders.
  float dt = 1.0f / 60.0f;
  float wheel = 0.0f;
  int gui_frames = 0;
  int renders = 0;
};
// The installed calls are captureless lambdas, so they reach the current case's fakes through this
// pointer, which is set in the constructor and cleared in the destructor.
Fakes* g = nullptr;

class ToolsTest : public ::testing::Test {
 protected:
  // Output is captured for the checks on it; a failing test's own messages
  // come out once the capture ends.
  ~ToolsTest() override {
    // Photo mode mutes the pads and freezes the renderer, and the tools change
    // the renderer's settings and hook: all of it is the process's, and the
    // cases after this one (the viewer's loop) need it as it was.
    if (Tools_State().photo_on) Photo_Close();
    // Open tools are closed first so their own closing runs while the GUI and calls still exist;
    // only after that are the hook, pending photo, state and calls reset.
    if (Tools_State().editor_open) Editor_Close();
    Graphics_State() = GraphicsWindowState{};
    hal::gs::Renderer_SetPresentHook(nullptr);
    hal::gs::Renderer_ClearPendingPhoto();
    KeptFrameRate = kept_rate_;
    Tools_State() = ToolsState{};
    Tools_Camera() = FreeCamera{};
    Photo_Settings() = PhotoSettings{};
    Tools_SetCalls(nullptr);
    world_.reset();
    // Only cases that opened something have created a context through gui_init, so one may or may
    // not exist here.
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    TexPack_ResetForTest();
    g = nullptr;
    // Both standard output and error are kept, and they are printed only for a failing case.
    const std::string text = out_->out() + out_->err();
    out_.reset();
    if (HasFailure()) std::fputs(text.c_str(), stderr);
  }

  // kept_rate_ is read before anything in the case can change KeptFrameRate.
  ToolsTest() : kept_rate_(KeptFrameRate) {
    TexPack_ResetForTest();
    // Each case starts with no tool open and no GUI, whatever the cases run
    // before it in this process left behind.
    Tools_State() = ToolsState{};
    Tools_Camera() = FreeCamera{};
    Graphics_State() = GraphicsWindowState{};
    if (ImGui::GetCurrentContext() != nullptr) ImGui::DestroyContext();
    g = &fakes_;
    ToolsCalls& c = calls_;
    // Each call reads g when it runs, so the calls follow whatever a case sets in fakes_.
    c.ticks = [] { return g->ticks; };
    // A fixed time keeps picture names the same from run to run.
    c.now = [] { return std::time_t{1700000000}; };
    c.gui_init = [] {
      ImGui::CreateContext();
      // Building the font atlas lets ImGui::NewFrame run with no renderer back end.
      ImGui::GetIO().Fonts->Build();
    };
    c.gui_new_frame = [] {
      ImGuiIO& io = ImGui::GetIO();
      // Each GUI frame gets a 640 by 448 display and the fakes' dt and wheel, and counts itself;
      // the F9 case uses that count to see whether the overlay drew.
      io.DisplaySize = ImVec2(640.0f, 448.0f);
      io.DeltaTime = g->dt;
      io.MouseWheel = g->wheel;
      ++g->gui_frames;
    };
    // Rendering only counts; nothing is drawn.
    c.gui_render = [](ImDrawData*) { ++g->renders; };
    c.gui_event = [](const SDL_Event& e) { GuiBackend_FeedEvent(e); };
    Tools_SetCalls(&calls_);
    // A map in the world, its camera at (1, 2, 3) looking along -z.
    qmr::test::ResetGuestMemory();
    ToolsWorldSpec world;
    world.attributes = qmr::test::MapAttrBuilder(2, 2).Record({}).Fill(0).Build();
    world.eye = {1.0f, 2.0f, 3.0f};
    // forward has length 2; the photo camera's angles and Tools_OverrideCamera both come out as
    // the unit -z direction.
    world.forward = {0.0f, 0.0f, -2.0f};
    world_ = std::make_unique<ToolsWorld>(world);
  }

  static SDL_Event Key(SDL_Keycode key, bool down = true, std::uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    // Letters by hand: SDL's key map is empty without its video part.
    e.key.keysym.scancode = key >= SDLK_a && key <= SDLK_z
                                ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a))
                                : SDL_GetScancodeFromKey(key);
    // down and repeat let a case build key releases and repeated presses.
    e.key.repeat = repeat;
    return e;
  }
  // Returns whether the tools took the event, so the game would not see it.
  static bool Press(SDL_Keycode key) { return Tools_OnEvent(Key(key)); }
  // Tools install Tools_DrawOverlay as the renderer's present hook while they have something to
  // draw, and remove it when nothing is left.
  static auto Hook() { return hal::gs::Renderer_State().present_hook; }

  // One overlay frame, as the renderer's present runs it.
  void Frame() { Tools_DrawOverlay(); }

  const qmr::test::KeptRendererSettings renderer_settings_;  // put back after the rest
  // Starts from the built calls; the constructor replaces ticks, now and the GUI entries.
  ToolsCalls calls_ = Tools_BuiltCalls();
  std::unique_ptr<ToolsWorld> world_;
  const std::int32_t kept_rate_;
  Fakes fakes_;
  std::unique_ptr<CaptureOutput> out_ = std::make_unique<CaptureOutput>();
};

TEST_F(ToolsTest, RoutingByToolState) {
  enum Tool { kNone, kPhoto, kEditor };
  struct Case {
    const char* what;
    Tool tool;
    SDL_Event event;
    bool gui_typing;
    bool taken;
    bool still_open;
  };
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // taken is what Tools_OnEvent returns; still_open is checked only for the tool the case opened.
  const Case cases[] = {
      {"Escape without a tool ends the game", kNone, Key(SDLK_ESCAPE), false, false, false},
      {"F3 without a tool", kNone, Key(SDLK_F3), false, false, false},
      {"Escape closes photo mode", kPhoto, Key(SDLK_ESCAPE), false, true, false},
      {"Escape while typing stays in the field", kPhoto, Key(SDLK_ESCAPE), true, true, true},
      {"F11 still reaches the game", kPhoto, Key(SDLK_F11), false, false, true},
      {"F3 does not", kPhoto, Key(SDLK_F3), false, true, true},
      {"key release", kPhoto, Key(SDLK_a, false), false, true, true},
      {"mouse", kPhoto, motion, false, true, true},
      {"window close", kPhoto, quit, false, false, true},
      {"Escape closes the editor", kEditor, Key(SDLK_ESCAPE), false, true, false},
      {"F11 with the editor", kEditor, Key(SDLK_F11), false, false, true},
      {"F12 is only taken by the editor", kEditor, Key(SDLK_F12), false, true, true},
  };
  for (const Case& c : cases) {
    // Each case opens its tool, forces WantCaptureKeyboard when a GUI exists, sends one event,
    // then closes whatever stayed open so the next case starts with no tool.
    if (c.tool == kPhoto) Press(SDLK_F7);
    if (c.tool == kEditor) Press(SDLK_F2);
    if (ImGui::GetCurrentContext() != nullptr) ImGui::GetIO().WantCaptureKeyboard = c.gui_typing;
    EXPECT_EQ(Tools_OnEvent(c.event), c.taken) << c.what;
    const ToolsState& s = Tools_State();
    if (c.tool == kPhoto) {
      EXPECT_EQ(s.photo_on, c.still_open) << c.what;
    } else if (c.tool == kEditor) {
      EXPECT_EQ(s.editor_open, c.still_open) << c.what;
    }
    if (s.photo_on) Press(SDLK_F7);
    if (s.editor_open) Press(SDLK_F2);
    if (ImGui::GetCurrentContext() != nullptr) ImGui::GetIO().WantCaptureKeyboard = false;
  }
  // No case may leave a picture request pending, including the F12 press the editor takes.
  EXPECT_TRUE(hal::gs::Renderer_PendingPhoto().empty());
}

TEST_F(ToolsTest, GraphicsWindowTakesWhatTheGuiWants) {
  EXPECT_TRUE(Press(SDLK_F5));
  EXPECT_TRUE(Tools_State().graphics_open);
  EXPECT_EQ(Hook(), &Tools_DrawOverlay);
  ImGuiIO& io = ImGui::GetIO();
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // With only the mouse captured, a key press passes on to the game while mouse motion is taken;
  // once the keyboard is captured, keys are taken too.
  io.WantCaptureKeyboard = false;
  io.WantCaptureMouse = true;
  EXPECT_FALSE(Press(SDLK_a));
  EXPECT_TRUE(Tools_OnEvent(motion));
  io.WantCaptureKeyboard = true;
  EXPECT_TRUE(Press(SDLK_a));
  Frame();
  // The frame drew the graphics window, and no editor.
  const ImGuiWindow* graphics = ImGui::FindWindowByName("Graphics (F5)");
  ASSERT_NE(graphics, nullptr);
  EXPECT_TRUE(graphics->Active);
  EXPECT_EQ(ImGui::FindWindowByName("Level editor (F2)"), nullptr);
  // Escape closes the window, and with nothing left to draw the hook is removed.
  EXPECT_TRUE(Press(SDLK_ESCAPE));
  EXPECT_FALSE(Tools_State().graphics_open);
  EXPECT_EQ(Hook(), nullptr);
}

TEST_F(ToolsTest, F6SwitchesTheUnlockAndRemembersTheRate) {
  // At 60 with the unlock on, F6 switches it off (fps 0, vsync kept) and remembers 60; the next F6
  // brings 60 back.
  hal::gs::Renderer_SetFrameRate(60, true);
  Press(SDLK_F6);
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 0);
  EXPECT_EQ(v.vsync, 1);
  EXPECT_EQ(KeptFrameRate, 60);
  Press(SDLK_F6);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 60);
  // From off with nothing remembered: the display's rate.
  KeptFrameRate = -1;
  hal::gs::Renderer_SetFrameRate(0, false);
  Press(SDLK_F6);
  Press(SDLK_F6);
  // On from off with -1 kept uses the display's rate, and turning it off again still leaves -1.
  // Each switch prints one "[fps]" line.
  EXPECT_EQ(KeptFrameRate, -1);
  EXPECT_EQ(out_->out(),
            "[fps] FPS unlock off (the game's own 30)\n"
            "[fps] FPS unlock on (60)\n"
            "[fps] FPS unlock on (the display's rate)\n"
            "[fps] FPS unlock off (the game's own 30)\n");
  EXPECT_EQ(Hook(), nullptr);  // no toast
}

TEST_F(ToolsTest, F8StepsTheWeather) {
  hal::gs::RenderSettings s;
  // Weather 1 steps to 2, then 0, then back to 1, printing each step. A toast is also left, which
  // puts the overlay's hook in.
  s.weather = 1;
  hal::gs::RenderSettings_Set(s);
  std::vector<int> modes;
  for (int i = 0; i < 3; ++i) {
    Press(SDLK_F8);
    hal::gs::RenderSettings_Get(s);
    modes.push_back(s.weather);
  }
  EXPECT_EQ(modes, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(out_->out(),
            "[weather] Weather: rain (F8)\n"
            "[weather] Weather: by itself (F8)\n"
            "[weather] Weather: clear (F8)\n");
  EXPECT_EQ(Tools_State().toast, "Weather: clear (F8)");
  EXPECT_EQ(Hook(), &Tools_DrawOverlay);
}

TEST_F(ToolsTest, F9ToastsAndExpires) {
  Press(SDLK_F9);
  EXPECT_EQ(Tools_State().toast, "No texture pack installed (F9)");
  // The toast lasts 2000 ticks from the press: 1000 + 2000 = 3000.
  EXPECT_EQ(Tools_State().toast_end, 3000u);

  TempDir dir;
  dir.Write("pack/1-2.dds", "x");
  // Scanning finds one texture and leaves the pack active, so the next F9 turns it off.
  ASSERT_EQ(TexPack_Scan((dir / "pack").string()), 1);
  fakes_.ticks = 1500;
  Press(SDLK_F9);
  EXPECT_FALSE(TexPack_IsActive());
  EXPECT_EQ(Tools_State().toast, "HD textures: off (F9)");
  // Each F9 restarts the toast's time: 1500 + 2000 = 3500, then 2000 + 2000 = 4000.
  EXPECT_EQ(Tools_State().toast_end, 3500u);  // restarted
  fakes_.ticks = 2000;
  Press(SDLK_F9);
  EXPECT_TRUE(TexPack_IsActive());
  EXPECT_EQ(Tools_State().toast_end, 4000u);
  EXPECT_EQ(out_->out(),
            "[textures] No texture pack installed (F9)\n"
            "[textures] HD textures: off (F9)\n"
            "[textures] HD textures: on (F9)\n");

  // Shown while it lasts; once expired the overlay empties it and goes.
  fakes_.ticks = 3999;
  // At 3999 the toast is still shown, which takes one GUI frame and one render.
  Frame();
  EXPECT_EQ(fakes_.gui_frames, 1);
  EXPECT_EQ(fakes_.renders, 1);
  EXPECT_EQ(Hook(), &Tools_DrawOverlay);
  fakes_.ticks = 4000;
  // At 4000, equal to toast_end, the toast has expired. The overlay empties it and removes its
  // hook without starting another GUI frame, and a further call draws nothing.
  Frame();
  EXPECT_EQ(fakes_.gui_frames, 1);
  EXPECT_TRUE(Tools_State().toast.empty());
  EXPECT_EQ(Hook(), nullptr);
  Frame();
  EXPECT_EQ(fakes_.gui_frames, 1);
}

TEST_F(ToolsTest, ClosingTheGraphicsWindowEndsAToastEarly) {
  Press(SDLK_F8);
  Press(SDLK_F5);
  // Opening and closing the graphics window removes the hook, although F8's toast text is still
  // set.
  Press(SDLK_F5);
  EXPECT_FALSE(Tools_State().toast.empty());
  EXPECT_EQ(Hook(), nullptr);
}

TEST_F(ToolsTest, FlightStepsAndStops) {
  Press(SDLK_F7);
  ASSERT_TRUE(Tools_State().photo_on);
  FreeCamera& c = Tools_Camera();
  // The game's camera was taken: eye and the angles of its forward vector.
  EXPECT_FLOAT_EQ(c.position[2], 3.0f);
  EXPECT_NEAR(c.yaw, 0.0f, 1e-6f);
  EXPECT_NEAR(c.pitch, 0.0f, 1e-6f);
  // W is pressed once and stays held for all the cases below.
  Tools_OnEvent(Key(SDLK_w));
  struct Case {
    const char* what;
    float dt;
    bool ctrl;
    bool typing;
    float moved;
  };
  // Flight moves at 6 units a second: a 60th of a second moves 0.1. A 0.3 s frame moves only a
  // 30th's worth, 0.2. Ctrl, or a text field holding the keyboard, stops the flight.
  const Case cases[] = {
      {"a 60th of a second", 1.0f / 60.0f, false, false, 6.0f / 60.0f},
      {"a 0.3 s frame counts as a 30th", 0.3f, false, false, 6.0f / 30.0f},
      {"Ctrl held", 1.0f / 60.0f, true, false, 0.0f},
      {"a text field has the keyboard", 1.0f / 60.0f, false, true, 0.0f},
  };
  for (const Case& k : cases) {
    fakes_.dt = k.dt;
    Tools_GuiNewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = k.ctrl;
    ImGui::NewFrame();
    // Set after ImGui::NewFrame, which computes WantCaptureKeyboard itself and would overwrite an
    // earlier value.
    io.WantCaptureKeyboard = k.typing;
    const float z = c.position[2];
    Tools_FlyCamera();
    EXPECT_NEAR(z - c.position[2], k.moved, 1e-5f) << k.what;
    ImGui::EndFrame();
  }
  // Photo mode holds the game for as long as it is open.
  EXPECT_TRUE(Tools_IsGameHeld());
}

TEST_F(ToolsTest, OverrideCameraWithRoll) {
  float eye[3], forward[3], up[3];
  // With photo mode off, the game's camera is not overridden.
  EXPECT_FALSE(Tools_OverrideCamera(eye, forward, up));
  Press(SDLK_F7);
  ASSERT_TRUE(Tools_OverrideCamera(eye, forward, up));
  // Taken from the world's eye (1, 2, 3), with the forward vector normalized to (0, 0, -1) and up
  // along +y.
  EXPECT_FLOAT_EQ(eye[1], 2.0f);
  EXPECT_FLOAT_EQ(forward[2], -1.0f);
  EXPECT_FLOAT_EQ(up[1], 1.0f);
  // A roll of 90 degrees turns the up vector onto (1, 0, 0).
  Photo_Settings().roll = 90.0f;
  ASSERT_TRUE(Tools_OverrideCamera(eye, forward, up));
  EXPECT_NEAR(up[0], 1.0f, 1e-6f);  // the camera's right
  EXPECT_NEAR(up[1], 0.0f, 1e-6f);
  // Closing photo mode ends both the override and the hold on the game.
  Press(SDLK_F7);
  EXPECT_FALSE(Tools_OverrideCamera(eye, forward, up));
  EXPECT_FALSE(Tools_IsGameHeld());
}

TEST_F(ToolsTest, PhotoModeNeedsTheWorld) {
  world_->Leave();
  // F7 is taken even when refused, both outside the world and in the world with the editor open;
  // each refusal prints the same line.
  EXPECT_TRUE(Press(SDLK_F7));
  EXPECT_FALSE(Tools_State().photo_on);
  world_->Enter();
  Press(SDLK_F2);
  EXPECT_TRUE(Press(SDLK_F7));
  EXPECT_FALSE(Tools_State().photo_on);
  EXPECT_EQ(out_->out(),
            "[photo] F7: only in the world (and not with the level editor open)\n"
            "[editor] camera at 1.00 2.00 3.00, looking 0.00 0.00 -1.00\n"
            "[editor] open\n"
            "[photo] F7: only in the world (and not with the level editor open)\n");
}

TEST_F(ToolsTest, ZoomAndFieldOfView) {
  // The scale is 0 while photo mode is off and 1 at the default field of view on opening; a field
  // of view of 25 gives about 2.10.
  EXPECT_EQ(Photo_GetFovScale(), 0.0f);
  Press(SDLK_F7);
  EXPECT_NEAR(Photo_GetFovScale(), 1.0f, 1e-5f);
  PhotoSettings& p = Photo_Settings();
  p.fov = 25.0f;
  EXPECT_NEAR(Photo_GetFovScale(), 2.10f, 0.005f);
  struct Case {
    float fov, wheel, after;
  };
  // The wheel changes the field of view by 3 degrees a notch, with up narrowing it, and the result
  // stays within 5 to 110. So 50 with 2 notches gives 44, 7 with 1 notch would give 4 and stays at
  // 5, and 109 with -1 would give 112 and stops at 110.
  for (const Case& c : {Case{7.0f, 1.0f, 5.0f}, Case{109.0f, -1.0f, 110.0f}, Case{50.0f, 2.0f, 44.0f}}) {
    p.fov = c.fov;
    fakes_.wheel = c.wheel;
    Frame();
    EXPECT_FLOAT_EQ(p.fov, c.after) << c.fov;
  }
  // Default photo settings hide the HUD.
  EXPECT_TRUE(Photo_IsHudHidden());
  p.hide_hud = false;
  EXPECT_FALSE(Photo_IsHudHidden());
}

TEST_F(ToolsTest, DepthOfFieldFollowsPhotoMode) {
  PhotoSettings& p = Photo_Settings();
  p.dof = 0.5f;
  p.focus_middle = false;
  p.focus_distance = 12.0f;
  p.fov = 30.0f;
  // Opening puts dof and the focus distance into the render settings; Photo_ApplyDepthOfField
  // pushes a changed dof at once.
  Press(SDLK_F7);
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  EXPECT_FLOAT_EQ(s.dof_strength, 0.5f);
  EXPECT_FLOAT_EQ(s.dof_focus_distance, 12.0f);
  p.dof = 0.0f;
  Photo_ApplyDepthOfField();
  hal::gs::RenderSettings_Get(s);
  EXPECT_FLOAT_EQ(s.dof_strength, 0.0f);
  p.dof = 0.25f;
  Press(SDLK_F7);  // closing takes it out of the renderer
  hal::gs::RenderSettings_Get(s);
  EXPECT_FLOAT_EQ(s.dof_strength, 0.0f);
  Press(SDLK_F7);  // and opening puts it back; the settings stayed
  hal::gs::RenderSettings_Get(s);
  EXPECT_FLOAT_EQ(s.dof_strength, 0.25f);
  EXPECT_FLOAT_EQ(p.fov, 30.0f);
}

TEST_F(ToolsTest, PicturesGetFreeNamesAndTheirOutcome) {
  TempDir dir;
  // Pictures go under the current folder, so the case works inside its own temporary one.
  const ScopedCurrentDir in_dir(dir.path());
  Press(SDLK_F7);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // Each F12 queues a path. A name already on disk gets _2, then _3, before ".png".
    EXPECT_TRUE(Press(SDLK_F12));
    names.push_back(hal::gs::Renderer_PendingPhoto());
    std::ofstream(names.back()).put('x');  // as if written
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].substr(0, 16), "screenshots/qmr_");
  EXPECT_EQ(names[0].size(), std::string("screenshots/qmr_20231114_000000.png").size());
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + "_2.png");
  EXPECT_EQ(names[2], names[0].substr(0, names[0].size() - 4) + "_3.png");
  const std::string full = (std::filesystem::current_path() / names[2]).string();
  // The message shows the full path of the last queued picture.
  EXPECT_EQ(Photo_Settings().message, "Saving " + full);
  // A file where the folder was: the write fails, also where an earlier case
  // left a window whose frame could be read.
  std::filesystem::remove_all("screenshots");
  std::ofstream("screenshots").put('x');
  // Serving the request tries the write, and the next overlay frame shows the outcome.
  hal::gs::Renderer_ServePhoto();
  Frame();
  EXPECT_EQ(Photo_Settings().message, "Could not write " + full);
}

TEST(ToolsFormat, FloatsWithThreeDigits) {
  // Three significant digits with trailing zeros dropped; values that need more digits switch to
  // exponent form, so 2048 becomes "2.05e+03".
  EXPECT_EQ(FormatFloat(0.55f), "0.55");
  EXPECT_EQ(FormatFloat(2048.0f), "2.05e+03");
  EXPECT_EQ(FormatFloat(16.0f), "16");
}

}  // namespace
