#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/archive.h"
#include "files/message_table.h"
#include "flow_fakes.h"
#include "game/flow/boot.h"
#include "game/flow/boot_scene.h"
#include "game/flow/game_scene.h"
#include "game/flow/main_loop.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/flow/render_effect.h"
#include "game/flow/title_screen.h"
#include "game/save/mc_screen.h"
#include "game/save/save_image.h"
#include "game/ui/window_manager.h"
#include "guest/containers.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/pad/input_script.h"
#include "hal/gs/recording.h"
#include "support/capture.h"
#include "support/card_kit.h"
#include "support/game_archive.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/screen_fade.h"
#include "support/recording_font.h"
#include "tools/tools_state.h"
#include "support/synthetic_image.h"
#include "support/temp_dir.h"

namespace {

using qmr::test::CaptureOutput;

// The boot sets the archive's region folder from the image; the process's
// other tests read with the game's own.
struct KeepRegionFolder {
  ~KeepRegionFolder() { Archive_SetRegionPrefix("Us/"); }
};

// ---- Fake scene classes at synthetic addresses ---------------------------------
//
// Class k is built by the factory's constructor address of id k + 1; its
// vtable lies in the image's scratch area and names the shared functions
// below, which find the class from the vtable word.

struct FakeClass {
  const char* name;
  std::int32_t start = 0;      // Start's result
  std::int32_t frames = 1;     // Update returns 0 on this frame (counted from 1)
  std::int32_t next_id = -1;   // GetNextSceneId
  std::int32_t prestart = 0;   // +40
  std::uint32_t build_next = 0;  // GetNextScene builds this factory id (0: none)
  std::int32_t updates = 0;
};

constexpr int kClasses = 3;
FakeClass g_classes[kClasses];
constexpr GuestAddr kFakeVtables = 0x3F8000;
constexpr std::uint32_t kFakeCode = 0x3F9000;

GuestAddr VtableOf(int k) { return kFakeVtables + 0x40 * static_cast<GuestAddr>(k); }

FakeClass& ClassOf(GuestAddr s) {
  return g_classes[(Guest_ReadU32(s + scene::kVtable) - kFakeVtables) / 0x40];
}

void Note(GuestAddr s, const char* what) { flow_fake::S().log.push_back(std::string(ClassOf(s).name) + "." + what); }
void Log(const std::string& line) { flow_fake::S().log.push_back(line); }

// What a case reads of the real window manager and screen effects when a
// scene is updated or asked for its next scene.
std::function<void()> g_on_update, g_on_next_scene;

GuestAddr FakeDestroy(GuestAddr s, std::int32_t flag) {
  Note(s, "delete");
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(s), flag));
}
std::int32_t FakeStart(GuestAddr s) {
  Note(s, "start");
  Guest_WriteI32(s + scene::kPreStart, ClassOf(s).prestart);
  return ClassOf(s).start;
}
std::int32_t FakeUpdate(GuestAddr s) {
  if (g_on_update) g_on_update();
  Note(s, "update");
  return ++ClassOf(s).updates == ClassOf(s).frames ? 0 : 1;
}
std::int32_t FakeDraw(GuestAddr s) {
  Note(s, "draw");
  return 0;
}
GuestAddr FakeNextScene(GuestAddr s) {
  if (g_on_next_scene) g_on_next_scene();
  Note(s, "next_scene");
  return ClassOf(s).build_next != 0 ? Scene_CreateById(ClassOf(s).build_next) : 0;
}
std::int32_t FakeNextId(GuestAddr s) {
  Note(s, "next_id");
  return ClassOf(s).next_id;
}

template <int K>
GuestAddr FakeCtor(GuestAddr s) {
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, VtableOf(K));
  flow_fake::S().log.push_back(std::string(g_classes[K].name) + ".ctor");
  return s;
}

class MainLoopTest : public qmr::test::GuestMemoryTest {
 protected:
  KeepRegionFolder region_;
  void SetUp() override {
    GuestMemoryTest::SetUp();
    MainLoop_ResetForTest();  // an earlier test's scene and heap are gone
    MessageTable_Get()->messages.clear();
    qmr::test::SyntheticImage_WriteAll(30);
    flow_fake::RegisterScenes();
    const GuestHostFunction fns[] = {GuestFn(&FakeDestroy), GuestFn(&FakeStart),     GuestFn(&FakeDraw),
                                     GuestFn(&FakeUpdate),  GuestFn(&FakeNextScene), GuestFn(&FakeNextId)};
    const char* names[] = {"FakeDestroy", "FakeStart", "FakeDraw", "FakeUpdate", "FakeNextScene", "FakeNextId"};
    for (int i = 0; i < 6; ++i) Guest_Register(kFakeCode + 4 * i, fns[i], names[i]);
    for (int k = 0; k < kClasses; ++k)  // Destroy, Start, Update, Draw, GetNextScene, GetNextSceneId
      qmr::test::SyntheticImage_WriteVtable(VtableOf(k), {kFakeCode, kFakeCode + 4, kFakeCode + 12, kFakeCode + 8,
                                                          kFakeCode + 16, kFakeCode + 20});
    Guest_Register(SceneFactory[1].ctor, GuestFn(&FakeCtor<0>), "FakeCtorA");
    Guest_Register(SceneFactory[2].ctor, GuestFn(&FakeCtor<1>), "FakeCtorB");
    Guest_Register(SceneFactory[3].ctor, GuestFn(&FakeCtor<2>), "FakeCtorC");
    g_classes[0] = {"A"};
    g_classes[1] = {"B"};
    g_classes[2] = {"C"};
    display_ = Guest_Addr(Guest_Alloc(1408));
    Guest_WriteU32(kGuestDisplayWord, display_);
    windows_ = WindowManager_Init(Guest_Addr(Guest_Alloc(window_manager::kSize)));
    Guest_WriteU32(kGuestWindowManagerWord, windows_);
    Pad_GetManager();
    flow_fake::Install();
    flow_fake::Gs().begin_packet = [](GuestAddr) { Log("gs_begin_packet"); };
    flow_fake::Gs().end_packet = [](GuestAddr) { Log("gs_end_packet"); };
  }
  void TearDown() override {
    g_on_update = nullptr;
    g_on_next_scene = nullptr;
    flow_fake::Remove();
    // The fake constructors (and a removed boot scene) give way to the real
    // registrations for the tests that follow.
    for (std::uint32_t id = 0; id <= kClasses; ++id) Guest_Unregister(SceneFactory[id].ctor);
    for (std::uint32_t i = 0; i < 6; ++i) Guest_Unregister(kFakeCode + 4 * i);
    flow_fake::RegisterScenes();
    MessageTable_Get()->messages.clear();
    GuestMemoryTest::TearDown();
  }
  // Makes scene `id` current (the record starts empty).
  GuestAddr Begin(std::uint32_t id) {
    Scene_Switch(Scene_CreateById(id));
    const GuestAddr s = Current();
    flow_fake::S().log.clear();
    return s;
  }
  static GuestAddr Current() { return Guest_ReadU32(kGuestSceneRecord + scene_record::kCurrent); }
  // The log with only the lines of the given kinds.
  static std::vector<std::string> Only(std::initializer_list<const char*> kinds) {
    std::vector<std::string> out;
    for (const std::string& line : flow_fake::S().log)
      for (const char* k : kinds)
        if (line.rfind(k, 0) == 0) out.push_back(line);
    return out;
  }
  // An opening window of the real manager.
  GuestAddr OpenWindow() const {
    const GuestAddr caption = Guest_Addr(Guest_Alloc(4));
    Guest_WriteU16(caption, u'W');
    Guest_WriteU16(caption + 2, 0);
    return Window_OpenMessage(windows_, 0, 0, 0x100, 0, 60, 20, caption, 0);
  }
  std::size_t WindowCount() const {
    std::size_t n = 0;
    for (GuestAddr node = GList_First(windows_); node != GList_End(windows_); node = GList_NodeNext(node)) ++n;
    return n;
  }
  // A caption shown for one frame by the screen effects' overlay.
  static void RequestCaption() {
    const GuestAddr request = Guest_Addr(Guest_Alloc(32)), holder = Guest_Addr(Guest_Alloc(4));
    const GuestAddr text = Guest_Addr(Guest_Alloc(8));
    Guest_WriteU16(text, u'H');
    Guest_WriteU16(text + 2, u'i');
    Guest_WriteU16(text + 4, 0);
    Guest_WriteU32(holder, text);
    Guest_WriteI16(request, 100);
    Guest_WriteI16(request + 2, 200);
    Guest_WriteI32(request + 4, 0x1234);
    Guest_WriteU32(request + 8, 0x80405060u);
    Guest_WriteI16(request + 12, 0);
    Guest_WriteU32(request + 16, holder);
    RenderEffect_Request(0, 13, request, 0);
  }
  GuestAddr display_ = 0, windows_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(MainLoopTest, StartNonZeroEndsTheSceneWithoutAFrameAndStillAsksForTheNext) {
  g_classes[0].start = 1;
  g_classes[0].next_id = 2;
  Guest_WriteU32(kGuestFillColour, 0x80123456);
  Begin(1);
  // A window and a black fade of the finished scene: both are gone before
  // the next scene is asked for.
  ASSERT_NE(OpenWindow(), 0u);
  qmr::test::HoldFade(true);
  ASSERT_EQ(RenderEffect_GetState(0, 11), 1);
  g_on_next_scene = [this] {
    Log("windows " + std::to_string(WindowCount()) + " fade " + std::to_string(RenderEffect_GetState(0, 11)));
  };
  Game_RunFrames(1);
  EXPECT_EQ(flow_fake::Joined(),
            "A.start\npad_read_all\npad_reset\nwindows 0 fade 0\nA.next_scene\n"
            "pad_read_all\npad_reset\nA.next_id\nA.delete\nB.ctor\n");
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80000000u);
  EXPECT_EQ(Guest_ReadF32(display_ + kDisplayMatrixOffset + 60), 16.0f);
  EXPECT_EQ(Guest_ReadU32(kGuestFrameCounter), 0u);
}

TEST_F(MainLoopTest, UpdateZeroOnTheFirstFrameDrawsNothingThenTwoBlankFrames) {
  g_classes[0].next_id = 2;
  g_classes[1].frames = 1000;
  Begin(1);
  Game_RunFrames(1);
  qmr::test::RecordingFont font;
  font.on_call = [](const qmr::test::RecordingFont::Call& c) { Log("font " + c.op); };
  RequestCaption();
  EXPECT_EQ(Only({"begin", "clear", "fill", "end", "A.draw", "gs_", "font"}),
            (Lines{"begin", "begin", "clear", "end", "begin", "clear", "end"}));
  EXPECT_EQ(Guest_ReadU32(kGuestFrameCounter), 0u);
  // The next pass starts the next scene.
  Game_RunFrames(1);
  EXPECT_EQ(Only({"B."}), (Lines{"B.ctor", "B.start", "B.update", "B.draw"}));
}

TEST_F(MainLoopTest, AFrameRunsItsStepsInOrder) {
  g_classes[0].frames = 3;
  Guest_WriteU32(kGuestFillColour, 0x80FF0000);
  Guest_WriteU32(kGuestFrameTimer, 99);
  Begin(1);
  // An opening window the scene's update finds stepped once; its frame is
  // drawn in one packet after the scene; a caption of the screen effects'
  // overlay comes last.
  const GuestAddr window = OpenWindow();
  ASSERT_NE(window, 0u);
  g_on_update = [window] {
    Log("window frames " + std::to_string(Guest_ReadI32(window + window::kFrame + window_frame::kDone)));
  };
  qmr::test::RecordingFont font;
  font.on_call = [](const qmr::test::RecordingFont::Call& c) { Log("font " + c.op); };
  Guest_WriteU32(kGuestFontWord, 0x5000);
  RequestCaption();
  Game_RunFrames(1);
  EXPECT_EQ(Only({"A.", "pad", "begin", "sound", "window", "fill", "gs_", "font Draw", "end"}),
            (Lines{"A.start", "pad_read_all", "begin", "sound_update_streams", "window frames 1", "A.update",
                   "fill 0x80ff0000", "A.draw", "gs_begin_packet", "gs_end_packet", "font DrawText", "font DrawText",
                   "end"}));
  EXPECT_GT(flow_fake::Count("prims 4 0x7f464246"), 0) << flow_fake::Joined();  // the window's frame
  EXPECT_EQ(Guest_ReadU32(kGuestFrameTimer), 0u);
  EXPECT_EQ(Guest_ReadU32(kGuestFrameCounter), 1u);
}

TEST_F(MainLoopTest, WhileTheToolsHoldTheGameUpdateIsSkippedButFramesGoOn) {
  g_classes[0].frames = 2;
  Begin(1);
  {
    // The photo mode holds the game still.
    const bool was = std::exchange(Tools_State().photo_on, true);
    Game_RunFrames(3);
    Tools_State().photo_on = was;
  }
  EXPECT_EQ(Only({"A."}), (Lines{"A.start", "A.draw", "A.draw", "A.draw"}));
  EXPECT_EQ(Guest_ReadU32(kGuestFrameCounter), 3u);
  Game_RunFrames(2);
  EXPECT_EQ(Only({"A.update"}), (Lines{"A.update", "A.update"}));
  EXPECT_EQ(Guest_ReadU32(kGuestFrameCounter), 4u);
}

TEST_F(MainLoopTest, TheOldSceneIsDeletedBeforeTheNewOneIsBuilt) {
  g_classes[0].next_id = 3;
  const GuestAddr first = Begin(1);
  Game_RunFrames(1);
  EXPECT_EQ(Only({"A.delete", "C.ctor"}), (Lines{"A.delete", "C.ctor"}));
  // Id 3 (80 bytes) fits where id 1 (112 bytes) was only because it was freed first.
  EXPECT_EQ(Current(), first);
}

TEST_F(MainLoopTest, APreStartedSceneIsStartedEarlyAndTakesOverWithoutASecondStart) {
  g_classes[0].prestart = 1;
  g_classes[0].build_next = 2;
  g_classes[0].frames = 2;
  g_classes[0].next_id = 3;  // asked, but the pre-started scene wins
  g_classes[1].frames = 1000;
  Begin(1);
  Game_RunFrames(2);
  EXPECT_EQ(Only({"A.", "B."}), (Lines{"A.start", "A.next_scene", "B.ctor", "B.start", "A.update", "A.draw",
                                       "A.update", "A.next_id", "A.delete"}));
  EXPECT_EQ(Guest_ReadU32(kGuestSceneRecord + scene_record::kPreStarted), Current());
  flow_fake::S().log.clear();
  Game_RunFrames(1);
  EXPECT_EQ(Only({"B."}), (Lines{"B.update", "B.draw"}));
  EXPECT_EQ(Guest_ReadU32(kGuestSceneRecord + scene_record::kPreStarted), 0u);
}

TEST_F(MainLoopTest, NoSceneAfterASwitchFallsBackToTheBootScene) {
  g_classes[0].next_id = 30;
  Begin(1);
  CaptureOutput cap;
  Game_RunFrames(1);
  EXPECT_EQ(Current(), 0u);
  Game_RunFrames(1);
  // The boot scene ran its frame and led on to the front end.
  EXPECT_EQ(cap.out().rfind("[scene] no scene to run after the switch; back to the boot scene\n", 0), 0u);
  EXPECT_EQ(cap.out().find("not decompiled"), std::string::npos);
  EXPECT_EQ(Guest_ReadU32(Current() + scene::kVtable), 0x2ECDB0u);
  EXPECT_EQ(flow_fake::Count("sound_apply_options"), 1);
}

TEST_F(MainLoopTest, WithoutABootSceneTheProgramEnds) {
  g_classes[0].next_id = -1;
  Begin(1);
  Guest_Register(SceneFactory[0].ctor, GuestHostFunction{}, "gone");
  EXPECT_EXIT(
      {
        Game_RunFrames(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(MainLoopTest, SwitchAsksTheIdEvenWhenGivenTheNextScene) {
  g_classes[0].next_id = 3;
  Begin(1);
  const GuestAddr b = Scene_CreateById(2);
  Scene_Switch(b);
  EXPECT_EQ(Only({"A.", "B.", "C."}), (Lines{"B.ctor", "A.next_id", "A.delete"}));
  EXPECT_EQ(Current(), b);
}

TEST_F(MainLoopTest, BlankFramesAreBeginClearEnd) {
  Game_ShowBlankFrames();
  EXPECT_EQ(flow_fake::Joined(), "begin\nclear\nend\nbegin\nclear\nend\n");
}

// ---- Loading indicator -----------------------------------------------------------

GuestAddr Utf16(const std::u16string& s) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * s.size() + 2)));
  for (std::size_t i = 0; i <= s.size(); ++i) Guest_WriteU16(a + 2 * static_cast<GuestAddr>(i), i < s.size() ? s[i] : 0);
  return a;
}

TEST_F(MainLoopTest, LoadingShowsAfterASecondWithADotEveryElevenFrames) {
  qmr::test::RecordingFont font;
  Guest_WriteU32(kGuestFontWord, 0x5000);
  MessageTable_Get()->messages[kLoadingMessage] = Utf16(u"Loading");
  std::vector<std::u16string> drawn;
  for (int i = 0; i < 30 + 11 * 8; ++i) {
    font.calls.clear();
    Loading_Draw();
    if (i < 30) {
      EXPECT_TRUE(font.calls.empty()) << i;
      continue;
    }
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(font.calls[0].op, "SetColor");
    EXPECT_EQ(font.calls[0].word, 0xFF808080u);
    EXPECT_EQ(font.calls[1].x, (-320 + 2048) * 16 + 576);
    EXPECT_EQ(font.calls[1].y, (224 + 2048) * 16 - 768);
    EXPECT_EQ(font.calls[1].word, 0xFFFFF0u);
    drawn.push_back(font.calls[1].text);
  }
  EXPECT_EQ(drawn[0], u"Loading");
  EXPECT_EQ(drawn[10], u"Loading");
  EXPECT_EQ(drawn[11], u"Loading.");
  std::u16string steps;
  for (std::size_t i = 1; i < drawn.size(); ++i)
    if (drawn[i] != drawn[i - 1]) steps += static_cast<char16_t>(u'0' + (drawn[i].size() - 7));
  EXPECT_EQ(steps, u"1234560");
}

TEST_F(MainLoopTest, ALongLoadingMessageIsCutToTheBuffer) {
  qmr::test::RecordingFont font;
  MessageTable_Get()->messages[kLoadingMessage] = Utf16(std::u16string(300, u'x'));
  Guest_WriteI32(kGuestLoadingCalls, 100);
  Guest_WriteI32(kGuestLoadingDots, 1000);  // out of range in guest memory
  Loading_Draw();
  ASSERT_EQ(font.calls.size(), 2u);
  EXPECT_EQ(font.calls[1].text, std::u16string(121, u'x') + u"......");
  EXPECT_TRUE(qmr::test::GuestHeapIntact());
}

TEST_F(MainLoopTest, WithoutTheMessageNothingIsDrawnButTheDotsStillStep) {
  qmr::test::RecordingFont font;
  Guest_WriteI32(kGuestLoadingCalls, 100);
  Guest_WriteI32(kGuestLoadingTimer, 10);
  Loading_Draw();
  EXPECT_TRUE(font.calls.empty());
  EXPECT_EQ(Guest_ReadI32(kGuestLoadingDots), 1);
}

// ---- The publisher logo ------------------------------------------------------------

// Runs the logo screen as the boot does; the cover alpha of every drawn frame.
std::vector<int> RunLogo(LogoFade& logo) {
  std::vector<int> alphas;
  while (LogoFade_Update(logo) != 1) {
    flow_fake::S().log.clear();
    LogoFade_Draw(logo);
    const Lines& log = flow_fake::S().log;
    EXPECT_EQ(log.front(), "fill 0x80ffffff");
    unsigned fill = 0;
    std::sscanf(log.back().c_str(), "fill %x", &fill);
    alphas.push_back(static_cast<int>(fill >> 24));
  }
  return alphas;
}

TEST_F(MainLoopTest, LogoFadesInHoldsThreeSecondsAndFadesOut) {
  LogoFade logo;
  LogoFade_Init(logo);
  ASSERT_EQ(LogoFade_Load(logo), 1);
  const std::vector<int> alphas = RunLogo(logo);
  ASSERT_EQ(alphas.size(), 32u + 90u + 63u);  // the 64th fade-out step ends the screen undrawn
  EXPECT_EQ(alphas[0], 124);
  EXPECT_EQ(alphas[1], 120);
  EXPECT_EQ(alphas[31], 0);
  EXPECT_EQ(alphas[121], 0);
  EXPECT_EQ(alphas[122], 2);
  EXPECT_EQ(alphas.back(), 126);
  EXPECT_EQ(logo.level, 128);
  LogoFade_Free(logo, -1);
}

TEST_F(MainLoopTest, StartCutsTheHoldButNotTheFades) {
  LogoFade logo;
  LogoFade_Init(logo);
  ASSERT_EQ(LogoFade_Load(logo), 1);
  flow_fake::S().pressed = 0x800;
  EXPECT_EQ(RunLogo(logo).size(), 32u + 1u + 63u);
  LogoFade_Free(logo, -1);
}

TEST_F(MainLoopTest, FastFrameRatesStillFade) {
  qmr::test::SyntheticImage_WriteFrameRate(240);  // -120 / 240 truncates to 0
  LogoFade logo;
  LogoFade_Init(logo);
  int frames = 0;
  while (LogoFade_Update(logo) != 1 && frames < 100000) ++frames;
  EXPECT_EQ(frames, 128 + 720 + 127);
}

TEST_F(MainLoopTest, ALogoThatNeverBecomesReadyIsLeftOut) {
  flow_fake::S().sprites_ready_after = 1 << 30;
  LogoFade logo;
  LogoFade_Init(logo);
  CaptureOutput cap;
  EXPECT_EQ(LogoFade_Load(logo), 0);
  EXPECT_EQ(cap.out(), "[scene] the publisher logo did not load in time; left out\n");
  LogoFade_Free(logo, -1);
  EXPECT_EQ(logo.handle, 0u);
}

// ---- Boot --------------------------------------------------------------------------

class BootTest : public MainLoopTest {
 protected:
  // The boot's card check at the seams: a player who answers its first row
  // on port 0, and "begin check <phase>" for each frame that begins while
  // the check is there.
  static void WatchTheCheck() {
    flow_fake::Pads().get_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
      return port == 0 ? PlayerOnTheCheck().pressed : 0;
    };
    flow_fake::Pads().get_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
      return port == 0 ? PlayerOnTheCheck().held : 0;
    };
    flow_fake::Gs().begin_frame = [](GuestAddr) {
      const GuestAddr s = Guest_ReadU32(kGuestSceneRecord + scene_record::kBootScreen);
      Log(s == 0 ? std::string("begin") : "begin check " + std::to_string(Guest_ReadI32(s + mc::kPhase)));
    };
  }
  static qmr::test::CardSide::Buttons PlayerOnTheCheck() {
    const GuestAddr s = Guest_ReadU32(kGuestSceneRecord + scene_record::kBootScreen);
    return s != 0 ? qmr::test::CardSide::Answer(s, 0) : qmr::test::CardSide::Buttons{};
  }
  void Boot() {
    CaptureOutput quiet;  // the start-up's "[stub]" and archive lines
    Game_Boot(kGuestSceneRecord);
  }
};

TEST_F(BootTest, AScriptedRunHasNoCardCheckNoLogoAndFourPlusFourBlankFrames) {
  flow_fake::S().movies = false;
  Boot();
  // The menus' two sprite sets load at the start; no logo follows.
  EXPECT_EQ(Only({"begin", "clear", "fill", "end", "movie", "sprite"}),
            (Lines{"sprites_load 9", "sprites_load 75", "begin", "clear", "end", "begin", "clear", "end", "begin",
                   "clear", "end", "begin", "clear", "end", "movie MOVIE30_1", "movie MOVIE30_0", "begin", "clear", "end", "begin", "clear", "end", "begin",
                   "clear", "end", "begin", "clear", "end"}));
  ASSERT_NE(Current(), 0u);
  EXPECT_EQ(Guest_ReadU32(Current() + scene::kVtable), kBootSceneVtable);
  EXPECT_EQ(Guest_ReadI32(kGuestBootDoneWord), 1);
  EXPECT_NE(Guest_ReadU32(kGuestFontWord), 0u);
  EXPECT_EQ(Host_Rand(), 0);  // seeded with twice the timer word, 0
}

TEST_F(BootTest, TheCardCheckRunsUntilOverThenTheLogo) {
  qmr::test::CardSide card_side;  // an empty card: the check asks, then writes a save
  qmr::test::GameArchive archive;
  qmr::test::ArchiveWriter files;
  qmr::test::CardSide::AddFiles(files);
  ASSERT_TRUE(archive.Open(files));
  std::memcpy(Guest_Ptr(kGuestRegionFolder), "Us/", 4);  // the card's files lie in the region's folder
  WatchTheCheck();
  qmr::test::RecordingFont font;
  font.on_call = [](const qmr::test::RecordingFont::Call& c) {
    if (c.op.rfind("Draw", 0) == 0) Log("text " + std::string(c.text.begin(), c.text.end()));
  };
  qmr::test::SyntheticImage_WriteFrameRate(25);
  Boot();
  // The check is made and reset before its first frame; each of its frames
  // runs its update and then draws: its message (the success text, "T13")
  // comes after the frame's fill. The frame whose update answers 0 (phase
  // 3) is its last.
  const Lines begins = Only({"begin"});
  ASSERT_FALSE(begins.empty());
  EXPECT_EQ(begins.front(), "begin check 0");
  std::vector<std::int32_t> phases;
  int last_phase_frames = 0, messages = 0;
  bool in_check = false, filled = false;
  for (const std::string& line : flow_fake::S().log) {
    if (line.rfind("begin", 0) == 0) {
      in_check = line.rfind("begin check ", 0) == 0;
      filled = false;
      if (!in_check) continue;
      const std::int32_t phase = std::stoi(line.substr(12));
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
      last_phase_frames += phase == 3;
    } else if (line.rfind("fill", 0) == 0) {
      filled = true;
    } else if (line == "text T13") {
      EXPECT_TRUE(in_check && filled);
      ++messages;
    }
  }
  EXPECT_EQ(phases, (std::vector<std::int32_t>{0, 1, 6, 2, 3}));
  EXPECT_EQ(last_phase_frames, 1);
  EXPECT_GT(messages, 0);
  EXPECT_EQ(card_side.SaveFile().size(), kSaveImageSize);
  EXPECT_EQ(Guest_ReadU32(kGuestSceneRecord + scene_record::kBootScreen), 0u);
  EXPECT_EQ(Guest_ReadI32(kMcScreenCountWord), 0) << "the check was deleted";
  // The logo at 25 fps: 32 + 75 + 63 drawn frames.
  EXPECT_EQ(flow_fake::Count("sprites_load 28"), 1);
  EXPECT_EQ(flow_fake::Count("sprites_free"), 1);
  EXPECT_EQ(Only({"fill 0x80ffffff"}).size(), 32u + 75u + 63u);
  EXPECT_EQ(Only({"movie"}), (Lines{"movie MOVIE25_1", "movie MOVIE25_0"}));
}

TEST_F(BootTest, ScreensSwitchedOffByNameAreLeftOut) {
  flow_fake::S().movies_off = {"CARDCHECK", "QUARNO"};
  WatchTheCheck();
  Boot();
  EXPECT_EQ(Only({"begin check"}).size(), 0u);
  EXPECT_EQ(flow_fake::Count("sprites_load 28"), 0);
  EXPECT_EQ(Only({"movie"}).size(), 2u);
}

}  // namespace

namespace {

// The program's own calls (no fakes) over a headless renderer: a test run
// (a QMR_ test variable set) leaves the card check, the logo and the movies
// out; the boot and a few passes of the loop run through the boot scene and
// into the front end.
TEST(MainLoopHeadless, BootAndFramesRunWithTheProgramsOwnCalls) {
  KeepRegionFolder region;
  qmr::test::ScopedEnv env;
  env.Set("QMR_FAST", "1").Unset("QMR_MOVIES");
  qmr::test::ResetGuestMemory();
  qmr::test::SyntheticImage_WriteAll(30);
  hal::gs::Renderer_StartHeadless();
  CaptureOutput cap;
  Scenes_RegisterAll();
  Game_Boot(kGuestSceneRecord);
  Game_RunFrames(4);
  EXPECT_NE(Guest_ReadU32(kGuestSceneRecord + scene_record::kCurrent), 0u);
  const std::string out = cap.out();
  EXPECT_EQ(out.find("Mode0_Init"), std::string::npos);
  EXPECT_NE(out.find("[movie] skipped (a scripted run): "), std::string::npos);
  // The boot scene leads on to the front end.
  EXPECT_EQ(Guest_ReadU32(Guest_ReadU32(kGuestSceneRecord + scene_record::kCurrent) + scene::kVtable), 0x2ECDB0u);
  EXPECT_TRUE(qmr::test::GuestHeapIntact());
}

// A scripted run with the load screen switched off, end to end with the
// program's own calls: the boot, the front end, the title's prompt (Start
// skips the intro, Start again asks for the load screen), the load screen
// answering "go on" at once, and the title back on its main menu.
TEST(MainLoopHeadless, AScriptedRunWithTheLoadScreenOffReachesTheMainMenu) {
  KeepRegionFolder region;
  MainLoop_ResetForTest();  // the loading text's buffer lay on an earlier test's heap
  qmr::test::TempDir card;
  qmr::test::ScopedEnv env;
  env.OnChange(&Pad_LoadInputScript)
      .Set("QMR_FAST", "1")
      .Set("QMR_MOVIES", "0")  // every screen off, the load screen with them
      .Set("QMR_CARD", card.str())
      .Set("QMR_SAVE", (card / "none.sav").string())
      .Unset("QMR_NEW_GAME")
      .Unset("QMR_GIVE_ITEMS")
      .Unset("QMR_INPUT");
  qmr::test::ResetGuestMemory();
  qmr::test::SyntheticImage_WriteAll(30);
  hal::gs::Renderer_StartHeadless();
  const auto front_end = [] {
    const GuestAddr s = Guest_ReadU32(kGuestSceneRecord + scene_record::kCurrent);
    return s != 0 && Guest_ReadU32(s + scene::kVtable) == game_scene::kVtable ? s : GuestAddr{0};
  };
  const auto title_page = [&] {
    const GuestAddr s = front_end();
    const GuestAddr title = s != 0 ? Guest_ReadU32(s + game_scene::kTitle) : 0;
    return title != 0 ? Guest_ReadI32(title + title_screen::kPage) : -1;
  };
  std::vector<std::int32_t> subs;  // the front end's sub-screens in the order they came
  bool prompt = false;
  int frames = 0;
  std::string out;
  {
    CaptureOutput cap;
    Scenes_RegisterAll();
    Game_Boot(kGuestSceneRecord);
    // Start for a frame every ten frames from here on: the front end takes a
    // press whenever it is ready for one.
    std::string script;
    const int first = hal::gs::Renderer_FrameNumber();
    for (int i = 0; i < 60; ++i) script += std::to_string(first + 10 * i) + "-" + std::to_string(first + 10 * i) + ":start,";
    env.Set("QMR_INPUT", script);
    for (; frames < 600 && title_page() != 1; ++frames) {
      Game_RunFrames(1);
      prompt = prompt || title_page() == 0;
      if (const GuestAddr s = front_end()) {
        const std::int32_t sub = Guest_ReadI32(s + game_scene::kCurrent);
        if (subs.empty() || subs.back() != sub) subs.push_back(sub);
      }
    }
    out = cap.out();
  }
  ASSERT_EQ(title_page(), 1) << "no main menu after " << frames << " frames\n" << out;
  const GuestAddr s = front_end();
  EXPECT_TRUE(prompt);
  EXPECT_EQ(subs, (std::vector<std::int32_t>{2, 1, 2}));  // title, load screen, title
  EXPECT_EQ(Guest_ReadI32(s + game_scene::kLoadResult), 1);
  EXPECT_EQ(Guest_ReadU32(s + game_scene::kLoadScreen), 0u);
  // The menu stays: the run goes on there until a choice is made.
  {
    CaptureOutput quiet;
    Game_RunFrames(40);
  }
  EXPECT_EQ(front_end(), s);
  EXPECT_EQ(title_page(), 1);
  EXPECT_EQ(Guest_ReadI32(s + game_scene::kCurrent), 2);
  EXPECT_TRUE(qmr::test::GuestHeapIntact());
}

}  // namespace
