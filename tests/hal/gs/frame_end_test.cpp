/*
 * Tests how a recorded frame is finished. The pure helpers are checked first: how many pictures a
 * game frame gets, the frame period, the in-between blend factor and the next frame start. Whole
 * frame ends then run headless, with a recording draw hook installed through FrameEnd_SetDrawFrame
 * that shows each picture's previous frame and factor. Last, cases with a window write screenshots
 * and photos into a temporary directory and check them with pngcheck and python3. QMR_*
 * environment variables steer the frame end, ScopedEnv puts them back, and each fixture clears the
 * draw hook in TearDown so later cases draw for real.
 */
#include "hal/gs/frame_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_test_context.h"
#include "hal/gs/frame_draw.h"
#include "hal/gs/gl_entry.h"
#include "hal/gs/recording.h"
#include "hal/gs/renderer.h"
#include "hal/gs/video_settings.h"
#include "support/capture.h"
#include "support/display.h"
#include "support/env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hal::gs {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The count is the display or asked rate divided by the game rate, rounded. For example, 144 / 30
// = 4.8 gives 5, 45 / 30 = 1.5 gives 2 and 44 / 30 ≈ 1.47 gives 1. With vsync the asked rate
// cannot exceed the display rate, so 100 at 60 Hz gives 2, and the result never drops below 1.
TEST(PictureCount, FollowsTheDisplayOrTheAskedRate) {
  struct Case {
    const char* what;
    std::int32_t fps;
    bool vsync;
    std::int32_t game, hz;
    bool fast, between;
    std::int32_t count;
  } cases[] = {
      {"display 60", -1, true, 30, 60, false, false, 2},
      {"display 144", -1, true, 30, 144, false, false, 5},
      {"display 500 capped", -1, true, 30, 500, false, false, 16},
      {"display 30", -1, true, 30, 30, false, false, 1},
      {"unknown display rate reads as 60", -1, true, 30, 0, false, false, 2},
      {"45 with vsync at 60", 45, true, 30, 60, false, false, 2},
      {"100 with vsync at 60", 100, true, 30, 60, false, false, 2},
      {"100 without vsync", 100, false, 30, 60, false, false, 3},
      {"44 rounds to one", 44, true, 30, 60, false, false, 1},
      {"1 rounds to none", 1, true, 30, 60, false, false, 1},
      {"off", 0, true, 30, 144, false, false, 1},
      {"game rate 0 counts as 30", -1, true, 0, 60, false, false, 2},
      {"game rate 60 at 144", -1, true, 60, 144, false, false, 3},
      {"fast", -1, true, 30, 60, true, false, 1},
      {"fast with in-between shots", -1, true, 30, 60, true, true, 2},
  };
  for (const Case& c : cases) {
    VideoSettings v;
    v.fps = c.fps;
    v.vsync = c.vsync;
    EXPECT_EQ(FrameEnd_PictureCount(v, c.game, c.hz, c.fast, c.between), c.count) << c.what;
  }
}

TEST(Pacing, InBetweenPicturesStopAtThreeQuartersOfThePeriodAt60Hz) {
  // The period is 1000 / rate milliseconds, and a rate of 0 is read as 30.
  const double p = FrameEnd_Period(30);
  EXPECT_DOUBLE_EQ(p, 1000.0 / 30.0);
  EXPECT_DOUBLE_EQ(FrameEnd_Period(0), 1000.0 / 30.0);
  EXPECT_DOUBLE_EQ(FrameEnd_Period(60), 1000.0 / 60.0);
  float factor = -1.0f;
  // At 30 game frames on a 60 Hz display, a picture at 0.74 of the period still gets that factor.
  // At 0.75 it is refused, and a time before the frame start gives a factor of 0.
  EXPECT_TRUE(FrameEnd_PacedFactor(1000.0 + 0.74 * p, 1000.0, p, 30, 60, factor));
  EXPECT_NEAR(factor, 0.74f, 1e-5f);
  EXPECT_FALSE(FrameEnd_PacedFactor(1000.0 + 0.75 * p, 1000.0, p, 30, 60, factor));
  EXPECT_TRUE(FrameEnd_PacedFactor(990.0, 1000.0, p, 30, 60, factor));
  EXPECT_EQ(factor, 0.0f);
  // Game rate below 1: the limit is 15 / v.
  EXPECT_FALSE(FrameEnd_PacedFactor(1000.0 + 0.76 * p, 1000.0, p, 0, 60, factor));
  // A faster display raises the limit: at 300 Hz, 0.9 of the period still gets a picture.
  EXPECT_TRUE(FrameEnd_PacedFactor(1000.0 + 0.9 * p, 1000.0, p, 30, 300, factor));
}

// Pacing needs all three conditions together: following the display (fps −1), vsync on and not
// fast.
TEST(Pacing, PacedOnlyWhenFollowingTheDisplayWithVsync) {
  VideoSettings v;
  v.fps = -1;
  v.vsync = 1;
  EXPECT_TRUE(FrameEnd_Paced(v, false));
  EXPECT_FALSE(FrameEnd_Paced(v, true));
  v.vsync = 0;
  EXPECT_FALSE(FrameEnd_Paced(v, false));
  v.vsync = 1;
  v.fps = 120;
  EXPECT_FALSE(FrameEnd_Paced(v, false));
}

// The next start is normally the previous start plus one period. Only once two whole periods have
// passed does it restart from now instead of catching up, so 100 + 2p − 0.01 still gives 100 + p.
TEST(Pacing, FrameStartDoesNotCatchUpAfterAStall) {
  const double p = 1000.0 / 30.0;
  EXPECT_DOUBLE_EQ(FrameEnd_NextStart(100.0, p, 120.0), 100.0 + p);
  EXPECT_DOUBLE_EQ(FrameEnd_NextStart(100.0, p, 100.0 + 2 * p - 0.01), 100.0 + p);
  EXPECT_DOUBLE_EQ(FrameEnd_NextStart(100.0, p, 100.0 + 2 * p + 1), 100.0 + 2 * p + 1);
  EXPECT_DOUBLE_EQ(FrameEnd_NextStart(0.0, p, 5e6), 5e6);
}

// ---- Whole frame ends without a window -------------------------------------

struct Draw {
  const FrameRecording* previous;
  float factor;
  std::vector<int> interpolate;  // of the current 3D draws
};
// Points at the fixture's vector while a case runs, because the plain function hook cannot capture
// it.
std::vector<Draw>* g_draws = nullptr;

void RecordingDraw(const FrameRecording* previous, float factor) {
  Draw d{previous, factor, {}};
  for (const DrawRecord& r : Renderer_State().current.records)
    if (r.kind == kDraw3D) d.interpolate.push_back(r.interpolate);
  g_draws->push_back(d);
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Records one triangle offset by dx with texture 1, so successive frames differ and their records
// can be paired.
void RecordFrame(float dx) {
  Renderer_BeginFrame();
  Renderer_BeginView(kIdentity, kLightModel, 1);
  const GsVertex3D v[3] = {{dx, 0, 0.5f, 0, 0, 0x80808080u},
                           {dx + 0.1f, 0, 0.5f, 1, 0, 0x80808080u},
                           {dx, 0.1f, 0.5f, 0, 1, 0x80808080u}};
  Renderer_Draw3D(1, v, 3, kPrimTriangles);
  Renderer_EndView();
}

class HeadlessFrameEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame end is set fast, and the shot and exit variables are cleared, so the outer
    // environment cannot write files or end the process.
    env.Set("QMR_FAST", "1").Unset("QMR_SHOT_BETWEEN").Unset("QMR_SHOTS").Unset("QMR_EXIT_FRAME");
    Renderer_StartHeadless();
    g_draws = &draws;
    FrameEnd_SetDrawFrame(&RecordingDraw);
  }
  void TearDown() override {
    // The null hook restores the real frame drawing for cases that run later.
    FrameEnd_SetDrawFrame(nullptr);
    g_draws = nullptr;
  }
  qmr::test::ScopedEnv env;
  std::vector<Draw> draws;
};

TEST_F(HeadlessFrameEnd, InBetweenPictureBlendsFromThePreviousFrame) {
  env.Set("QMR_SHOT_BETWEEN", "1");
  Renderer_SetFrameRate(60, true);
  RecordFrame(0.0f);
  const std::int64_t generation = Renderer_State().current.generation;
  Renderer_EndFrame();
  // The first frame draws once, with no previous frame, and then becomes the previous frame while
  // its records are cleared.
  ASSERT_EQ(draws.size(), 1u) << "the first frame has nothing to blend from";
  EXPECT_EQ(draws[0].previous, nullptr);
  EXPECT_EQ(draws[0].factor, 1.0f);
  ASSERT_NE(Renderer_PreviousFrame(), nullptr);
  EXPECT_EQ(Renderer_PreviousFrame()->generation, generation);
  EXPECT_TRUE(Renderer_State().current.records.empty());

  RecordFrame(0.05f);
  EXPECT_EQ(Renderer_State().current.generation, generation + 1);
  Renderer_EndFrame();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[1].previous, Renderer_PreviousFrame());
  // At 60 fps over a 30 game rate there are two pictures. The in-between picture blends from the
  // previous frame at 0.5 and interpolates the one 3D draw, and then the frame itself is drawn at
  // 1.
  EXPECT_EQ(draws[1].factor, 0.5f);
  EXPECT_EQ(draws[1].interpolate, std::vector<int>{1});
  EXPECT_EQ(draws[2].previous, nullptr);
  EXPECT_EQ(draws[2].factor, 1.0f);
  EXPECT_EQ(Renderer_FrameNumber(), 2);

  // Turned off: the previous frame goes, and pairing starts afresh later.
  Renderer_SetFrameRate(0, true);
  RecordFrame(0.1f);
  Renderer_EndFrame();
  EXPECT_EQ(Renderer_PreviousFrame(), nullptr);
  EXPECT_FALSE(Renderer_PreviousLighting().lights_set);
  Renderer_SetFrameRate(60, true);
  RecordFrame(0.1f);
  Renderer_EndFrame();
  // Five draws in all: three so far, one with the rate off, and one for the first frame after it
  // is turned back on, which has nothing to pair with.
  EXPECT_EQ(draws.size(), 5u);
  EXPECT_NE(Renderer_PreviousFrame(), nullptr);
}

TEST_F(HeadlessFrameEnd, FastRunsDrawNoInBetweenPictures) {
  // Fast with fps −1 gives one picture per frame, and no previous frame is kept.
  Renderer_SetFrameRate(-1, true);
  for (float dx : {0.0f, 0.05f}) {
    RecordFrame(dx);
    Renderer_EndFrame();
  }
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].previous, nullptr);
  EXPECT_EQ(Renderer_PreviousFrame(), nullptr);
}

TEST_F(HeadlessFrameEnd, FrameSizeFollowsTheSettingsAndIsReportedAfterTheFirstFrame) {
  VideoSettings v;
  v.aspect = -1.0f;
  v.height = 0;
  Renderer_ApplyVideo(&v);
  qmr::test::CaptureOutput out;
  RecordFrame(0);
  // An aspect of −1 and a height of 0 with no window give 1280 x 960, and the first frame's size
  // is not printed.
  Renderer_EndFrame();  // no window: 1280 x 960
  EXPECT_EQ(Renderer_State().frame_width, 1280);
  EXPECT_EQ(Renderer_State().frame_height, 960);
  EXPECT_THAT(out.out(), Not(HasSubstr("[GS] frame")));
  v.aspect = 16.0f / 9.0f;
  v.height = 1080;
  Renderer_ApplyVideo(&v);
  RecordFrame(0);
  Renderer_EndFrame();
  EXPECT_THAT(out.out(), HasSubstr("[GS] frame 1920 x 1080 (853 x 448 of the game's pixels)\n"));
  // The wide game width is 448 × 16 / 9 ≈ 853.33, which gives a side margin of (853.33 − 640) / 2
  // ≈ 106.667.
  EXPECT_NEAR(Renderer_SideMargin(), 106.667f, 1e-3f);
  RecordFrame(0);
  Renderer_EndFrame();
  EXPECT_EQ(out.out().find("[GS] frame"), out.out().rfind("[GS] frame")) << "said once";
}

TEST_F(HeadlessFrameEnd, ReleasedTexturesGoAtTheFrameEnd) {
  const std::uint32_t t = Renderer_CreateTexture(nullptr, 4, 4);
  RecordFrame(0);
  // A released texture waits in the released list until the frame end deletes it.
  Renderer_ReleaseTexture(t);
  EXPECT_EQ(Renderer_State().released.size(), 1u);
  Renderer_EndFrame();
  EXPECT_TRUE(Renderer_State().released.empty());
}

TEST_F(HeadlessFrameEnd, CullTraceIsPrintedWhenAsked) {
  env.Set("QMR_TRACE_CULL", "1");
  qmr::test::CaptureOutput out;
  FrameEnd_SetDrawFrame([](const FrameRecording*, float) {
    Renderer_CullCounters().drawn += 3;
    Renderer_CullCounters().culled += 2;
  });
  // The first frame end prints the counts the hook added, as frame 0, and then clears them. The
  // second hook adds nothing, so nothing more is printed.
  Renderer_EndFrame();
  FrameEnd_SetDrawFrame([](const FrameRecording*, float) {});
  Renderer_EndFrame();
  EXPECT_EQ(out.out(), "[cull] frame 0: 3 meshes drawn, 2 culled\n");
  EXPECT_EQ(Renderer_CullCounters().drawn, 0);
}

// The frame drawing needs the GL renderer; a headless frame end draws nothing.
TEST(FrameEndDraw, HeadlessFramesDrawNothing) {
  qmr::test::ScopedEnv env;
  env.Set("QMR_FAST", "1").Unset("QMR_SHOTS").Unset("QMR_EXIT_FRAME");
  Renderer_StartHeadless();
  qmr::test::CaptureOutput out;
  Renderer_EndFrame();
  Renderer_EndFrame();
  EXPECT_EQ(out.out(), "");
}

TEST(FrameEndExit, EndsTheProcessAtTheExitFrame) {
  qmr::test::ScopedEnv env;
  // With the exit frame at 1, the second frame end prints the exit line and ends the process with
  // 0 before anything after it runs.
  env.Set("QMR_FAST", "1").Set("QMR_EXIT_FRAME", "1").Unset("QMR_SHOTS");
  Renderer_StartHeadless();
  FrameEnd_SetDrawFrame([](const FrameRecording*, float) {});
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Renderer_EndFrame();
        std::printf("after frame 0\n");
        Renderer_EndFrame();
        std::printf("after frame 1\n");
      },
      ::testing::ExitedWithCode(0), "after frame 0\n\\[GS\\] exit at frame 1\n$");
}

// ---- With a window (Xvfb, Mesa) ----------------------------------------------

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Top half of the picture red, bottom half blue; in-between pictures green.
void PaintHalves(const FrameRecording* previous, float) {
  const GlRenderer& g = Renderer_Gl();
  gl::BindFramebuffer(GL_FRAMEBUFFER, g.frame_fbo);
  glViewport(0, 0, g.frame_made_width, g.frame_made_height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, g.frame_made_width, g.frame_made_height / 2);  // row 0 is the top line
  glClearColor(previous ? 0.0f : 1.0f, previous ? 1.0f : 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, g.frame_made_height / 2, g.frame_made_width, g.frame_made_height);
  glClearColor(0.0f, previous ? 1.0f : 0.0f, previous ? 0.0f : 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

class WindowFrameEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    QMR_SKIP_WITHOUT_DISPLAY();
    // Shots are written into the fixture's own temporary directory, and the variables that could
    // add shots or end the run are cleared.
    env.Set("QMR_FAST", "1").Set("QMR_SHOT_DIR", dir.str()).Unset("QMR_SHOT_BETWEEN")
        .Unset("QMR_EXIT_FRAME").Unset("QMR_SHOTS");
    test::StartGl();
    FrameEnd_SetDrawFrame(&PaintHalves);
  }
  void TearDown() override { FrameEnd_SetDrawFrame(nullptr); }

  // Runs n empty frames and returns what they printed on stdout.
  std::string Frames(int n) {
    qmr::test::CaptureOutput out;
    for (int i = 0; i < n; ++i) {
      Renderer_BeginFrame();
      Renderer_EndFrame();
    }
    return out.out();
  }

  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  qmr::test::TempDir dir;
  qmr::test::ScopedEnv env;
};

// Returns the three RGB bytes of pixel index, counted after a PPM header of the given length.
std::string Pixel(const std::string& ppm, std::size_t header, std::size_t index) {
  return ppm.substr(header + 3 * index, 3);
}

TEST_F(WindowFrameEnd, ShotListWithAnEmptyElementAlsoShootsFrameZero) {
  // The empty element reads as frame 0, so frames 0, 5 and 7 are shot; nine frames cover 0 through
  // 8.
  env.Set("QMR_SHOTS", "5,,7");
  const std::string out = Frames(9);
  EXPECT_EQ(Written(), (std::vector<std::string>{"shot_00000.ppm", "shot_00005.ppm", "shot_00007.ppm"}));
  EXPECT_THAT(out, HasSubstr("[GS] wrote " + dir.str() + "/shot_00005.ppm\n"));
  const std::string ppm = qmr::test::ReadFile(dir / "shot_00007.ppm");
  const std::string header = "P6\n640 448\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 640 * 448 * 3);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  // The file starts at the top line, so its first pixel is red and its last is blue.
  EXPECT_EQ(Pixel(ppm, header.size(), 0), std::string("\xff\0\0", 3)) << "top line first";
  EXPECT_EQ(Pixel(ppm, header.size(), 640 * 448 - 1), std::string("\0\0\xff", 3));
}

TEST_F(WindowFrameEnd, InBetweenPicturesAreShotWhenAsked) {
  env.Set("QMR_SHOTS", "1").Set("QMR_SHOT_BETWEEN", "1");
  // 90 fps without vsync over a 30 game rate gives three pictures, so frame 1 has two in-between
  // shots, _1 and _2.
  Renderer_SetFrameRate(90, false);  // three pictures per game frame
  Frames(2);
  EXPECT_EQ(Written(),
            (std::vector<std::string>{"shot_00001.ppm", "shot_00001_1.ppm", "shot_00001_2.ppm"}));
  const std::string between = qmr::test::ReadFile(dir / "shot_00001_2.ppm");
  // The header "P6\n640 448\n255\n" is 15 bytes long, and the in-between shot is green.
  EXPECT_EQ(Pixel(between, 15, 0), std::string("\0\xff\0", 3));
}

TEST_F(WindowFrameEnd, PhotoIsAValidPngOfTheSamePixelsAsTheShot) {
  env.Set("QMR_SHOTS", "0");
  const std::string png = (dir / "photo.png").string();
  Renderer_RequestPhoto(png.c_str());
  const std::string out = Frames(1);
  EXPECT_THAT(out, HasSubstr("[photo] saved " + png + "\n"));
  EXPECT_TRUE(Renderer_PendingPhoto().empty());
  EXPECT_EQ(Spawn({"pngcheck", "-q", png}), 0);
  // The script joins the IDAT chunks and inflates them, then drops each row's leading filter byte
  // without undoing any filter. The comparison therefore holds only when rows are written
  // unfiltered as 8-bit RGB.
  const char* compare = R"(
import sys, zlib
png = open(sys.argv[1], 'rb').read()
ppm = open(sys.argv[2], 'rb').read()
at, idat, size = 8, b'', None
while at < len(png):
    n = int.from_bytes(png[at:at + 4], 'big')
    kind = png[at + 4:at + 8]
    if kind == b'IHDR':
        size = (int.from_bytes(png[at + 8:at + 12], 'big'), int.from_bytes(png[at + 12:at + 16], 'big'))
    if kind == b'IDAT':
        idat += png[at + 8:at + 8 + n]
    at += 12 + n
w, h = size
raw = zlib.decompress(idat)
rows = b''.join(raw[y * (3 * w + 1) + 1:(y + 1) * (3 * w + 1)] for y in range(h))
header = b'P6\n%d %d\n255\n' % (w, h)
sys.exit(0 if ppm == header + rows else 1)
)";
  EXPECT_EQ(Spawn({"python3", "-c", compare, png, (dir / "shot_00000.ppm").string()}), 0);
}

TEST_F(WindowFrameEnd, PhotoThatCannotBeWrittenIsDropped) {
  // The missing directory makes the write fail. The request is then dropped rather than retried on
  // the next frame.
  const std::string png = (dir / "missing/photo.png").string();
  Renderer_RequestPhoto(png.c_str());
  EXPECT_THAT(Frames(2), HasSubstr("[photo] could not write " + png + "\n"));
  EXPECT_TRUE(Renderer_PendingPhoto().empty());
}

TEST_F(WindowFrameEnd, FinishedFrameIsKeptForReadFrame) {
  std::vector<std::uint8_t> rgba;
  Renderer_ReadFrame(rgba);
  // Before any frame end, the read-back buffer starts with zero.
  EXPECT_EQ(rgba[0], 0) << "nothing before the first frame end";
  Frames(1);
  Renderer_ReadFrame(rgba);
  // The frame is read back at 640 x 448 RGBA with the top line first, so it starts red and ends
  // blue.
  ASSERT_EQ(rgba.size(), 640u * 448 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4),
            (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.end() - 4, rgba.end()),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

// The real frame drawing: a colour clear recorded by the game reaches the
// finished frame.
TEST_F(WindowFrameEnd, TheFrameDrawingReplaysTheRecordedFrame) {
  // With the hook cleared, the real frame drawing replays the recording, and its output is
  // captured to keep the log quiet.
  FrameEnd_SetDrawFrame(nullptr);
  qmr::test::CaptureOutput quiet;
  Renderer_BeginFrame();
  Renderer_Clear(0x0000ff00u);  // green
  Renderer_EndFrame();
  std::vector<std::uint8_t> rgba;
  Renderer_ReadFrame(rgba);
  ASSERT_EQ(rgba.size(), 640u * 448 * 4);
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4),
            (std::vector<std::uint8_t>{0, 255, 0, 255}));
}

TEST_F(WindowFrameEnd, FrameTexturesFollowANewSize) {
  env.Set("QMR_SHOTS", "1");
  Frames(1);
  VideoSettings v;
  v.aspect = 16.0f / 9.0f;
  v.height = 0;
  Renderer_ApplyVideo(&v);
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(Renderer_GetWindow(), &dw, &dh);
  // The expected size comes from the same geometry function, applied to the window's current
  // drawable size.
  const FrameGeometry want = Video_FrameGeometry(v, dw, dh);
  const std::string out = Frames(1);
  char line[128];
  std::snprintf(line, sizeof line, "[GS] frame %d x %d (853 x 448 of the game's pixels)\n",
                want.width, want.height);
  EXPECT_THAT(out, HasSubstr(line));
  EXPECT_EQ(Renderer_Gl().frame_made_width, want.width);
  EXPECT_EQ(Renderer_Gl().frame_made_height, want.height);
  const std::string ppm = qmr::test::ReadFile(dir / "shot_00001.ppm");
  const std::string header =
      "P6\n" + std::to_string(want.width) + " " + std::to_string(want.height) + "\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + std::size_t(want.width) * want.height * 3);
  // The shot is written at the new size, and its last pixel is still the blue bottom half.
  EXPECT_EQ(Pixel(ppm, header.size(), std::size_t(want.width) * want.height - 1),
            std::string("\0\0\xff", 3));
  std::vector<std::uint8_t> rgba;
  Renderer_ReadFrame(rgba);
  // ReadFrame still returns the game's 640 x 448, whatever size the frame textures have.
  EXPECT_EQ(rgba.size(), 640u * 448 * 4) << "read back at the game's size";
  EXPECT_EQ(rgba[0], 255);
}

}  // namespace
}  // namespace hal::gs
