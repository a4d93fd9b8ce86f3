// The game's start-up records and the end of its frames, with the game's own
// collaborators.
#include "game/flow/system_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/archive.h"
#include "game/chara/technique.h"
#include "game/ui/hud.h"
#include "game/ui/menu_resources.h"
#include "game/ui/window_manager.h"
#include "game/world/effects.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/pad_repeat.h"
#include "hal/gs/recording.h"
#include "mods/mod_loader.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

class SystemInitTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Effects_ResetForTest();
    Tech_Forget();
    hal::gs::Renderer_StartHeadless();
    Guest_WriteU32(kGuestFrameRate, 30);
    Archive_SetRegionPrefix("Us/");  // the game's own, which a booted case may have changed
  }
  void TearDown() override {
    Archive_SetRegionPrefix("Us/");
    Tech_Forget();
    Effects_ResetForTest();
    GuestMemoryTest::TearDown();
  }
  static void Init() {
    CaptureOutput quiet;  // assets the archive does not hold are reported
    Host_SystemInit();
  }
  static void ExpectDefaultOptions(GuestAddr options) {
    const std::int32_t defaults[] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
    for (GuestAddr i = 0; i < 9; ++i) EXPECT_EQ(Guest_ReadI32(options + 4 * i), defaults[i]) << i;
  }
};

TEST_F(SystemInitTest, MakesTheRecordsInOrder) {
  GameArchive archive;
  ArchiveWriter w;
  w.Add("Us/talk.pak", "TALKPACK");
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(kTalkPackAsset, "talk.pak");

  Init();
  EXPECT_EQ(Guest_ReadI32(kGuestPictureWidth), 640);
  EXPECT_EQ(Guest_ReadI32(kGuestPictureHeight), 448);
  // The records, each in its word, made in this order.
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord), windows = Guest_ReadU32(kGuestWindowManagerWord),
                  effects = Guest_ReadU32(kGuestEffectManagerWord), state = Guest_ReadU32(kGuestGameStateWord),
                  options = Guest_ReadU32(kGuestOptionsWord), hud = Guest_ReadU32(kGuestHudManagerWord);
  const std::vector<GuestAddr> made{display, windows, effects, state, options, hud};
  for (GuestAddr a : made) EXPECT_NE(a, 0u);
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_LT(made[i - 1], made[i]) << i;
  EXPECT_EQ(Guest_ReadU32(display - 16), 1408u);
  EXPECT_EQ(Guest_ReadU32(effects - 16), 128u);
  EXPECT_EQ(Guest_ReadU32(state - 16), kGameStateSize);
  EXPECT_EQ(Guest_ReadU32(hud - 16), 96u);  // 84, rounded
  // Each handed to its initialiser: the window manager's list and key
  // repeat, the effect manager (made the frame's), the HUD's list.
  EXPECT_EQ(GList_First(windows), GList_End(windows));
  EXPECT_EQ(Guest_ReadI32(windows + window_manager::kRepeat + pad_repeat::kMask), 0x1000);
  EXPECT_EQ(Guest_ReadU32(effects::kManagerWord), effects);
  EXPECT_EQ(GList_First(effects + effects::kLive), GList_End(effects + effects::kLive));
  EXPECT_EQ(GList_First(hud + hud::kList), GList_End(hud + hud::kList));
  // The techniques started, the menu resources and the swords data asked for,
  // the options at their defaults.
  EXPECT_NE(Guest_ReadU32(kTechObjectWord), 0u);
  EXPECT_NE(Guest_ReadU32(kGuestMenuResourcesWord), 0u);
  EXPECT_NE(Guest_ReadI32(kGuestSwordsStateWord), 0);
  ExpectDefaultOptions(options);
  const GuestAddr talk = Guest_ReadU32(kGuestTalkPackWord);
  ASSERT_NE(talk, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(Guest_Ptr(talk)), 8), "TALKPACK");
  EXPECT_EQ(Guest_ReadU32(kGuestFillColour), 0x80000000u);
  EXPECT_EQ(Guest_ReadU32(kGuestFrameRate32), 32u);
  EXPECT_EQ(hal::gs::Renderer_State().game_fps, 30);
}

TEST_F(SystemInitTest, WithoutTheTalkPackItsWordStays) {
  Guest_WriteU32(kGuestTalkPackWord, 0x1234);
  Guest_WriteU32(kGuestFrameRate, 25);
  Init();  // no archive: the read fails and says so
  EXPECT_EQ(Guest_ReadU32(kGuestTalkPackWord), 0x1234u);
  EXPECT_EQ(Guest_ReadU32(kGuestFrameRate32), 26u);
  EXPECT_EQ(hal::gs::Renderer_State().game_fps, 25);
  ExpectDefaultOptions(Guest_ReadU32(kGuestOptionsWord));
}

// Menu resources that never load (no archive) are waited for a bounded time
// and the start-up goes on.
TEST_F(SystemInitTest, PollingGivesUpAfterTenThousand) {
  static int polls = 0;
  polls = 0;
  Host_PollUntilDone([] { return ++polls, 0; });
  EXPECT_EQ(polls, 10000);
  polls = 0;
  Host_PollUntilDone([] { return ++polls == 3 ? 1 : 0; });
  EXPECT_EQ(polls, 3);

  Init();
  ExpectDefaultOptions(Guest_ReadU32(kGuestOptionsWord));
}

// A heap that cannot supply the records leaves their words 0, and nothing
// initialises a record that is not there.
TEST_F(SystemInitTest, FullHeapLeavesWordsZero) {
  const auto taken = ExhaustGuestHeap();
  Init();
  for (GuestAddr word : {kGuestDisplayWord, kGuestWindowManagerWord, kGuestEffectManagerWord, kGuestGameStateWord,
                         kGuestOptionsWord, kGuestHudManagerWord})
    EXPECT_EQ(Guest_ReadU32(word), 0u) << std::hex << word;
  EXPECT_EQ(Guest_ReadU32(effects::kManagerWord), 0u);
  ReleaseGuestHeap(taken);
}

// The mods' frame callbacks run before the renderer ends the frame.
TEST_F(SystemInitTest, EndFrameRunsTheModsFirst) {
  // Callbacks cannot be taken off again: this one records only in this case.
  static std::vector<std::int32_t>* seen = nullptr;
  std::vector<std::int32_t> frames;
  seen = &frames;
  Mods_AddFrameCallback(
      [](void*) {
        if (seen != nullptr) seen->push_back(hal::gs::Renderer_FrameNumber());
      },
      nullptr);
  const std::int32_t before = hal::gs::Renderer_FrameNumber();
  CaptureOutput cap;
  EXPECT_EQ(Gs_EndFrame(0, 0), 0);
  EXPECT_EQ(Gs_EndFrame(0, 0), 0);
  seen = nullptr;
  EXPECT_EQ(frames, (std::vector<std::int32_t>{before, before + 1}));
  EXPECT_EQ(hal::gs::Renderer_FrameNumber(), before + 2);
  EXPECT_EQ(cap.out(), "");
}

}  // namespace
