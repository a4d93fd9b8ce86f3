// The start-up sequence with recording stand-ins for every layer: the order
// of the steps, QMR_VIDEO, the choice of the mode, the failures of the image
// and the archive, and the exit hook.
#include "launcher/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/capture.h"

namespace {

using hal::gs::VideoSettings;

// State shared by all fakes: the call log, the fake environment, the results that loading the ELF
// and opening the archive report, the last applied video settings, and the registered exit hook.
std::vector<std::string> g_calls;
std::map<std::string, std::string> g_env;
bool g_elf_ok = true, g_archive_ok = true;
VideoSettings g_applied;
void (*g_hook)() = nullptr;

void Record(const std::string& call) { g_calls.push_back(call); }

// Returns nullptr for an absent name and a pointer to the stored value otherwise, so a present but
// empty variable differs from an absent one, as with getenv.
const char* FakeEnv(const char* name) {
  const auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

// Replaces every step in the table returned by Startup_Steps with a recorder. The comma
// expressions record first and then return their second operand.
void InstallFakes() {
  StartupSteps& s = Startup_Steps();
  s.load_elf = [](const std::string& p) { return Record("elf " + p), g_elf_ok; };
  s.open_archive = [](const std::string& p) { return Record("archive " + p), g_archive_ok; };
  s.register_scenes = [] { Record("scenes"); };
  s.set_data_dir = [](const char* d) { Record(std::string("data dir ") + d); };
  s.set_game_root = [](const char* d) { Record(std::string("game root ") + d); };
  s.renderer_init = [](std::int32_t w, std::int32_t h, const char* title) {
    Record("renderer " + std::to_string(w) + "x" + std::to_string(h) + " " + title);
  };
  // Starts from default settings with fps set to 45, so the tests can tell which values survive
  // QMR_VIDEO.
  s.get_video = [](VideoSettings* v) {
    Record("get video");
    *v = VideoSettings{};
    v->fps = 45;
  };
  s.apply_video = [](const VideoSettings* v) {
    Record("apply video");
    g_applied = *v;
  };
  s.load_mods = [] { Record("mods"); };
  s.spu2_init = [] { Record("spu2"); };
  s.pad_init = [] { Record("pad"); };
  // Stores the hook so a test can call it later, and reports success with 0.
  s.register_exit_hook = [](void (*hook)()) {
    Record("exit hook");
    g_hook = hook;
    return 0;
  };
  s.pad_shutdown = [] { Record("pad shutdown"); };
  s.spu2_shutdown = [] { Record("spu2 shutdown"); };
  s.renderer_shutdown = [] { Record("renderer shutdown"); };
  s.model_view = [](const char* v) { return Record(std::string("model view ") + v), 3; };
  s.map_view = [](const char* v) { return Record(std::string("map view ") + v), 4; };
  s.run_script = [](const char* v) { return Record(std::string("run script ") + v), 5; };
  s.dump_maps = [] { return Record("dump maps"), 6; };
  s.main_loop = [] { Record("main loop"); };
  s.get_env = FakeEnv;
}

class StartupTest : public ::testing::Test {
 protected:
  // The fakes are installed again and the log, environment and results reset for each test;
  // g_applied and g_hook are not reset.
  void SetUp() override {
    InstallFakes();
    g_calls.clear();
    g_env.clear();
    g_elf_ok = g_archive_ok = true;
  }
};

// The fixed bring-up order; the paths come from the data folder "/d" passed to Startup_Run.
const std::vector<std::string> kBringUp = {
    "elf /d/VRKQ_990.17", "archive /d/VOLUME.DAT", "scenes", "data dir /d", "game root /d",
    "renderer 640x448 Quillmoor [native]"};
const std::vector<std::string> kAfterVideo = {"mods", "spu2", "pad", "exit hook"};

// Concatenates up to three lists in order.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b,
                              const std::vector<std::string>& c = {}) {
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

TEST_F(StartupTest, StepsRunInOrderThenTheMainLoop) {
  EXPECT_EQ(Startup_Run("/d"), 0);
  EXPECT_EQ(g_calls, Join(kBringUp, kAfterVideo, {"main loop"}));
  // The hook installed after the pads shuts down pads, sound, renderer.
  ASSERT_EQ(g_hook, &Game_Shutdown);
  g_calls.clear();
  g_hook();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"pad shutdown", "spu2 shutdown", "renderer shutdown"}));
}

TEST_F(StartupTest, QmrVideoIsAppliedOverTheCurrentSettings) {
  g_env["QMR_VIDEO"] = "height=720 aspect=1.78";
  EXPECT_EQ(Startup_Run("/d"), 0);
  // get video and apply video appear only when QMR_VIDEO is present, between the renderer and the
  // mods.
  EXPECT_EQ(g_calls, Join(kBringUp, {"get video", "apply video"}, Join(kAfterVideo, {"main loop"})));
  EXPECT_EQ(g_applied.height, 720);
  EXPECT_FLOAT_EQ(g_applied.aspect, 1.78f);
  EXPECT_EQ(g_applied.fps, 45);  // kept from the current settings

  // Present but without a key: the current settings are applied again.
  g_calls.clear();
  g_env["QMR_VIDEO"] = "";
  Startup_Run("/d");
  EXPECT_EQ(g_calls, Join(kBringUp, {"get video", "apply video"}, Join(kAfterVideo, {"main loop"})));
  // 448 is the default height from VideoSettings{}, unchanged because the empty value sets no key.
  EXPECT_EQ(g_applied.height, 448);
  EXPECT_EQ(g_applied.fps, 45);
}

// Each case starts from aspect 1.5, height 300, fps 24 and vsync 0. A key is found anywhere in the
// string, even inside another word such as "xfps=30", and only its first occurrence counts. Values
// are read as by atof and atoi: "16/9" gives 16, "abc" gives 0, and an empty "height=" gives 0.
// vsync is never changed.
TEST(ParseVideoEnv, KeysAnywhereReadAsAtofAndAtoi) {
  const struct {
    const char* value;
    float aspect;
    std::int32_t height, fps;
  } cases[] = {
      {"fps=60", 1.5f, 300, 60},
      {"height=720 aspect=1.78", 1.78f, 720, 24},
      {"", 1.5f, 300, 24},
      {"aspect=abc", 0.0f, 300, 24},
      {"aspect=16/9", 16.0f, 300, 24},
      {"fps=120,height=1080;aspect= 2.5", 2.5f, 1080, 120},
      {"xfps=30yheight=-1", 1.5f, -1, 30},
      {"fps=30 fps=60", 1.5f, 300, 30},
      {"height=", 1.5f, 0, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    VideoSettings v;
    v.aspect = 1.5f;
    v.height = 300;
    v.fps = 24;
    v.vsync = 0;
    ParseVideoEnv(c.value, &v);
    EXPECT_FLOAT_EQ(v.aspect, c.aspect);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.fps, c.fps);
    EXPECT_EQ(v.vsync, 0);
  }
}

// The mode is chosen by priority: model view, then map view, then run script, then dump maps.
// Presence decides, not value, and an empty value is passed on as it stands. The status for dump
// maps is 0 even though its step returns 6. QMR_VIEW is not a mode variable, so the main loop
// runs.
TEST_F(StartupTest, TheFirstModeVariablePresentDecides) {
  const struct {
    std::map<std::string, std::string> env;
    std::string call;
    int status;
  } cases[] = {
      {{{"QMR_MODEL_VIEW", "m"}, {"QMR_DUMP_MAPS", "1"}}, "model view m", 3},
      {{{"QMR_MAP_VIEW", ""}, {"QMR_RUN_SCRIPT", "s"}}, "map view ", 4},
      {{{"QMR_RUN_SCRIPT", "StartUp2"}, {"QMR_DUMP_MAPS", "1"}}, "run script StartUp2", 5},
      {{{"QMR_DUMP_MAPS", ""}}, "dump maps", 0},
      {{{"QMR_MODEL_VIEW", ""}, {"QMR_MAP_VIEW", "x"}, {"QMR_RUN_SCRIPT", "y"}}, "model view ", 3},
      {{{"QMR_VIEW", "1"}}, "main loop", 0},
  };
  for (const auto& c : cases) {
    g_env = c.env;
    g_calls.clear();
    EXPECT_EQ(Startup_Run("/d"), c.status) << c.call;
    EXPECT_EQ(g_calls.back(), c.call);
    // Exactly one call follows the full bring-up and the steps after video: the chosen mode.
    EXPECT_EQ(g_calls.size(), kBringUp.size() + kAfterVideo.size() + 1) << c.call;
    // The exit hook is in place before the mode runs.
    EXPECT_EQ(g_calls[g_calls.size() - 2], "exit hook");
  }
  g_env = {{"QMR_MAP_VIEW", "v"}};
  EXPECT_EQ(Startup_ChooseMode(FakeEnv).mode, StartMode::kMapView);
  EXPECT_EQ(Startup_ChooseMode(FakeEnv).value, "v");
  g_env = {};
  EXPECT_EQ(Startup_ChooseMode(FakeEnv).mode, StartMode::kMainLoop);
}

// A failed ELF load stops before the archive is opened. A failed archive stops everything after
// it. Both cases end with status 1 and only the short usage on standard error.
TEST_F(StartupTest, AnUnreadableImageOrArchiveEndsWithTheShortUsage) {
  const std::string usage = "usage: qmr [directory with the disc's files | disc image | archive]\n";
  for (const bool elf_fails : {true, false}) {
    g_elf_ok = !elf_fails;
    g_archive_ok = false;
    g_calls.clear();
    std::string err;
    int status;
    {
      qmr::test::CaptureOutput out;
      status = Startup_Run("/d");
      err = out.err();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, usage);
    // Without the image the archive is not even opened; nothing else runs.
    std::vector<std::string> expected{"elf /d/VRKQ_990.17"};
    if (!elf_fails) expected.push_back("archive /d/VOLUME.DAT");
    EXPECT_EQ(g_calls, expected);
  }
}

}  // namespace
