/*
 * Checks video geometry and the windowed renderer. Cases without a window feed numbers to
 * Video_OutputRect and Video_FrameGeometry and compare the results. Window cases skip when there
 * is no display; they either share one GL start through the Window fixture or, for start-up and
 * shutdown, which happen once per process, run in a fresh process through InFreshProcess. Pixels
 * are read back from GL inside a present hook or through ReadFrame, and one case confirms the
 * window through xwininfo, run by RunProgram.
 */
#include "hal/gs/renderer.h"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/video_settings.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/fresh_process.h"

// Passes this process's environment to the spawned program.
extern char** environ;

// Closing the display unloads Mesa's driver, whose own allocations then look
// leaked to LeakSanitizer; what start-up allocates inside the driver is not
// ours to check.
extern "C" __attribute__((weak)) void __lsan_disable();
// Weak declarations resolve to null when LeakSanitizer is not linked in, so every use tests the
// pointer first.
extern "C" __attribute__((weak)) void __lsan_enable();

namespace hal::gs {
namespace {

// Returns what Renderer_Init printed to stdout, with leak checking paused only around the driver
// start.
std::string InitWindow() {
  qmr::test::CaptureOutput out;
  if (__lsan_disable) __lsan_disable();
  Renderer_Init(640, 448, "Quillmoor [native]");
  if (__lsan_enable) __lsan_enable();
  return out.out();
}

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;

TEST(OutputRect, WindowOf1920x1080AtEachAspect) {
  struct Case {
    const char* what;
    float aspect;
    float wide;
    std::vector<std::int32_t> rect;
    bool fills;
  } cases[] = {
      {"4:3 stretched", 0.0f, 640.0f, {0, 0, 1920, 1080}, true},
      {"4:3 with bars left and right", 4.0f / 3, 640.0f, {240, 0, 1680, 1080}, false},
      {"16:9 fills", 16.0f / 9, 640.0f * 16 / 9 / (4.0f / 3), {0, 0, 1920, 1080}, true},
      {"3.6 with bars above and below", 3.6f, 640.0f * 3.6f / (4.0f / 3), {0, 273, 1920, 806},
       false},
  };
  // At 4:3 in 1920 x 1080 the picture is 1080 x 4/3 = 1440 wide, leaving 240 on each side; at 3.6
  // it is 1920 / 3.6 = 533 high, with top 273 and bottom 806. Aspect 0 stretches the picture, and
  // the return value says whether it fills the window.
  for (const Case& c : cases) {
    std::int32_t rect[4];
    EXPECT_EQ(Video_OutputRect(c.aspect, c.wide, 1920, 1080, rect), c.fills) << c.what;
    EXPECT_THAT(std::vector<std::int32_t>(rect, rect + 4), ::testing::ContainerEq(c.rect))
        << c.what;
  }
}

TEST(FrameGeometry, ShapesHeightsAndFallbacks) {
  struct Case {
    const char* what;
    float aspect;
    std::int32_t height, dw, dh;
    float wide;
    std::int32_t width, frame_height;
  } cases[] = {
      {"game shape", 0.0f, 448, 1920, 1080, 640.0f, 640, 448},
      {"1.0 is raised to 4:3", 1.0f, 448, 1920, 1080, 640.0f, 597, 448},
      {"5 is lowered to 3.6", 5.0f, 448, 1920, 1080, 1728.0f, 1613, 448},
      {"16:9 follows the window", 16.0f / 9, 0, 1920, 1080, 853.333f, 1920, 1080},
      {"auto in a 2560 x 1080 window", -1.0f, 0, 2560, 1080, 1137.78f, 2560, 1080},
      {"4:3 in a tall window keeps the shape", 4.0f / 3, 0, 1000, 1200, 640.0f, 1000, 750},
      {"height 100 raised", 0.0f, 100, 1920, 1080, 640.0f, 320, 224},
      {"height 5000 lowered", 0.0f, 5000, 1920, 1080, 640.0f, 6171, 4320},
      {"no drawable", 0.0f, 0, 0, 0, 640.0f, 1371, 960},
  };
  // Aspect 0 keeps the 640:448 game shape, and 1.0 and 5 are pulled to 4:3 and 3.6; the width is
  // 640 x aspect / (4/3). Height 0 follows the drawable, 100 is raised to 224 (width 224 x 640 /
  // 448 = 320), 5000 is lowered to 4320, and with no drawable the frame is 960 high and 1371 wide.
  for (const Case& c : cases) {
    VideoSettings v;
    v.aspect = c.aspect;
    v.height = c.height;
    const FrameGeometry f = Video_FrameGeometry(v, c.dw, c.dh);
    EXPECT_NEAR(f.game_pixels_wide, c.wide, 0.01) << c.what;
    // The side margin is half the extra width beyond 640.
    EXPECT_NEAR(f.side_margin, (c.wide - 640) / 2, 0.01) << c.what;
    EXPECT_EQ(f.width, c.width) << c.what;
    EXPECT_EQ(f.height, c.frame_height) << c.what;
  }
}

TEST(VideoSettingsWithoutWindow, DefaultsAndStorage) {
  VideoSettings v;
  Renderer_GetVideo(&v);
  EXPECT_EQ(v.aspect, 0.0f);
  EXPECT_EQ(v.height, 448);
  EXPECT_EQ(v.fps, 0);
  EXPECT_EQ(v.vsync, 1);
  EXPECT_EQ(v.fullscreen, 0);
  EXPECT_EQ(v.window_width, 0);
  EXPECT_EQ(v.wide_hud, 0);
  // With no window the settings are only stored: fps becomes 60, vsync 0, and the toggle sets
  // fullscreen to 1.
  Renderer_SetFrameRate(60, false);
  Renderer_ToggleFullscreen();
  Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 60);
  EXPECT_EQ(v.vsync, 0);
  EXPECT_EQ(v.fullscreen, 1);
  Renderer_Present();  // nothing to present to: no effect, no crash
}

// Runs a program with an argument vector and returns what it printed.
std::string RunProgram(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to the pipe's write end, and the read end is closed in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or read never sees end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // If the spawn failed, the function returns an empty string without waiting.
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

// Runs `checks` in a fresh process of this program, for the cases about the
// renderer's own start and shutdown, which happen once in a process; what it
// prints shows with the failures in the case's report.
template <typename Checks>
void InFreshProcess(Checks checks) {
  qmr::test::ExpectPassesInFreshProcess([&checks] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    checks();
  });
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    test::StartGl();
  }

  // Clears the renderer's frame framebuffer to one colour, so Present has a known picture to show.
  static void FillFrame(float r, float g, float b) {
    gl::BindFramebuffer(GL_FRAMEBUFFER, Renderer_Gl().frame_fbo);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
};

TEST(WindowStart, OpensTitledAt1280x960AndSaysSo) {
  QMR_SKIP_WITHOUT_DISPLAY();
  InFreshProcess([] {
    // Init prints one line naming the game size, and the window opens at 1280 x 960.
    EXPECT_EQ(InitWindow(), "[GS] init 640x448\n");
    int w = 0, h = 0;
    SDL_GetWindowSize(Renderer_GetWindow(), &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    EXPECT_NE(Renderer_GetGlContext(), nullptr);
    EXPECT_EQ(Renderer_GameWidth(), 640);
    EXPECT_EQ(Renderer_GameHeight(), 448);
    // xwininfo asks the X server directly, so the title and size are checked outside SDL.
    const std::string tree = RunProgram({"xwininfo", "-root", "-tree"});
    ASSERT_THAT(tree, HasSubstr("\"Quillmoor [native]\""));
    const std::string line = tree.substr(tree.find("\"Quillmoor [native]\""));
    EXPECT_THAT(line.substr(0, line.find('\n')), HasSubstr("1280x960+"));
    // The white texture is live and unreported.
    EXPECT_TRUE(Renderer_IsLiveTexture(Renderer_State().white_texture));
  });
}

TEST_F(Window, PresentLeavesBlackBarsAroundTheShapedPicture) {
  VideoSettings v;
  v.aspect = 4.0f / 3;
  v.window_width = 1600;
  v.window_height = 900;
  // 1600 x 900 at 4:3 gives a picture 900 x 4/3 = 1200 wide with 200-pixel bars, so x 50 and 1550
  // fall in the bars, and x 201 and 1398 fall just inside the picture.
  Renderer_ApplyVideo(&v);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(Renderer_GetWindow(), &dw, &dh);
  ASSERT_EQ(dw, 1600);
  ASSERT_EQ(dh, 900);
  FillFrame(1, 0, 0);
  // The vector is static because the hook lambda captures nothing; five samples after Present show
  // that the hook ran once.
  static std::vector<std::vector<int>> seen;
  Renderer_SetPresentHook([] {
    for (auto [x, y] : {std::pair{50, 450}, std::pair{1550, 450}, std::pair{800, 450},
                        std::pair{201, 10}, std::pair{1398, 890}}) {
      std::uint8_t p[4];
      glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
      seen.push_back({p[0], p[1], p[2]});
    }
  });
  Renderer_Present();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_THAT(seen[0], ElementsAre(0, 0, 0));    // left bar
  EXPECT_THAT(seen[1], ElementsAre(0, 0, 0));    // right bar
  EXPECT_THAT(seen[2], ElementsAre(255, 0, 0));  // the picture
  EXPECT_THAT(seen[3], ElementsAre(255, 0, 0));
  EXPECT_THAT(seen[4], ElementsAre(255, 0, 0));
  std::int32_t rect[4];
  Renderer_GetOutputRect(rect);
  EXPECT_THAT(rect, ElementsAre(200, 0, 1400, 900));
  Renderer_SetPresentHook(nullptr);
}

TEST_F(Window, ReadFrameIsAlwaysTheGameSize) {
  std::vector<std::uint8_t> px(7, 0xaa);
  // With no finished frame, ReadFrame resizes the vector to 640 x 448 x 4, keeping the existing
  // bytes (px[6] is still 0xaa) and zeroing the new ones.
  Renderer_ReadFrame(px);  // no finished frame yet: resized, new bytes zero
  ASSERT_EQ(px.size(), 640u * 448u * 4u);
  EXPECT_EQ(px[6], 0xaa);
  EXPECT_EQ(px[7], 0);
  EXPECT_EQ(px.back(), 0);

  // A finished frame of 1920 x 1344: top line green, the rest red.
  GlRenderer& g = Renderer_Gl();
  std::uint32_t fbo = 0, tex = 0;
  // A 1920 x 1344 target is three times the game size; ReadFrame scales it to 640 x 448, with
  // green in its first pixel and red in its last.
  Renderer_EnsureTarget(&fbo, &tex, 1920, 1344);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1920, 30);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  // Setting these fields marks the target as the last finished frame, which ReadFrame reads from.
  g.last_fbo = fbo;
  g.last_texture = tex;
  g.frame_made_width = 1920;
  g.frame_made_height = 1344;
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  Renderer_ReadFrame(px);
  ASSERT_EQ(px.size(), 640u * 448u * 4u);
  EXPECT_THAT(std::vector<int>(px.begin(), px.begin() + 4), ElementsAre(0, 255, 0, 255));
  const std::size_t last = px.size() - 4;
  EXPECT_THAT(std::vector<int>(px.begin() + static_cast<long>(last), px.end()),
              ElementsAre(255, 0, 0, 255));
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  // ReadFrame leaves the draw framebuffer binding as it found it.
  EXPECT_EQ(static_cast<GLuint>(bound), g.frame_fbo);  // put back as it was
}

TEST_F(Window, FullScreenDefersTheWindowSize) {
  VideoSettings v;
  v.fullscreen = 1;
  v.window_width = 800;
  v.window_height = 600;
  // In fullscreen the requested 800 x 600 is held back, then applied once ToggleFullscreen leaves
  // fullscreen.
  Renderer_ApplyVideo(&v);
  EXPECT_TRUE(SDL_GetWindowFlags(Renderer_GetWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  int w = 0, h = 0;
  SDL_GetWindowSize(Renderer_GetWindow(), &w, &h);
  EXPECT_FALSE(w == 800 && h == 600);
  Renderer_ToggleFullscreen();
  EXPECT_FALSE(SDL_GetWindowFlags(Renderer_GetWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_GetWindowSize(Renderer_GetWindow(), &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST(WindowFast, QmrFastTurnsVsyncOff) {
  QMR_SKIP_WITHOUT_DISPLAY();
  InFreshProcess([] {
    qmr::test::ScopedEnv env;
    // QMR_FAST forces swap interval 0 at start and keeps it at 0 even when SetFrameRate asks for
    // vsync.
    env.Set("QMR_FAST", "1");
    InitWindow();
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    Renderer_SetFrameRate(0, true);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    Renderer_Shutdown();
  });
}

TEST(WindowShutdown, TexturesGivenBackAfterShutdownTouchNoGl) {
  QMR_SKIP_WITHOUT_DISPLAY();
  InFreshProcess([] {
    InitWindow();
    const std::uint8_t px[4] = {1, 2, 3, 4};
    if (__lsan_disable) __lsan_disable();
    const std::uint32_t tex = Renderer_CreateTexture(px, 1, 1);
    if (__lsan_enable) __lsan_enable();
    Renderer_Shutdown();
    EXPECT_EQ(Renderer_GetWindow(), nullptr);
    // After Shutdown, release, deletion, Present and ReadFrame all run without GL, and ReadFrame
    // still returns a game-size buffer.
    Renderer_ReleaseTexture(tex);
    Renderer_DeleteReleasedTextures();
    Renderer_Present();
    std::vector<std::uint8_t> frame;
    Renderer_ReadFrame(frame);
    EXPECT_EQ(frame.size(), 640u * 448u * 4u);
  });
}

// The one test about the path without OpenGL 3.3: Mesa is told to offer 3.2
// only. No display is given, so no message box waits for a click.
TEST(NoOpenGl33, StartUpFailsWithTheMessageAndStatus1) {
  // The threadsafe style runs the statement in a re-executed child, so the environment changes
  // stay out of this process; the child must exit with status 1 and print text matching the
  // pattern to stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        Renderer_Init(640, 448, "Quillmoor [native]");
      },
      ::testing::ExitedWithCode(1), "\\[gs\\] no OpenGL 3.3: ");
}

}  // namespace
}  // namespace hal::gs
