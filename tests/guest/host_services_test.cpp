// The game library's host services: start-up, frame calls, the pad handle
// and both random-number generators.
#include "guest/host_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using namespace qmr::test;

// ---- Random numbers --------------------------------------------------------

TEST(HostRand, StartsFromOneAndReseeds) {
  Host_ResetRand();
  EXPECT_EQ(Host_Rand(), 0x5851F42D);
  Host_SeedRand(0);
  EXPECT_EQ(Host_Rand(), 0);
  Host_SeedRand(0xFFFFFFFF);
  // (2^32 - 1) x 0x5851F42D4C957F2D + 1, bits 32..62.
  const std::uint64_t s = 0xFFFFFFFFull * 0x5851F42D4C957F2Dull + 1;
  EXPECT_EQ(Host_Rand(), static_cast<std::int32_t>((s >> 32) & 0x7FFFFFFF));
  Host_ResetRand();
  EXPECT_EQ(Host_Rand(), 0x5851F42D);
}

class RandomTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // The image's table: 0 and the matrix constant, 8 bytes each.
    Guest_WriteU64(kGuestRandomMatrix, 0);
    Guest_WriteU64(kGuestRandomMatrix + 8, 0x9908B0DF);
    Random_Reset();
  }
  static std::vector<std::uint32_t> Next(int n) {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(Random_Next());
    return v;
  }
};

// Reference outputs from an independent MT19937 (Python's random module with
// its state set to the 1998 seeding of each seed).
TEST_F(RandomTest, NeverSeededStartsFrom4357) {
  EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 625);
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0xAAE64AC3, 0x5E7C47DA, 0xB98E8121, 0xB010F327, 0x92DA86B4}));
  // Across regenerations: the 1005th output.
  EXPECT_EQ(Next(1000).back(), 0xC1C6AE26u);
}

TEST_F(RandomTest, SeedingLaysOutTheStateInGuestMemory) {
  Random_Seed(0);
  EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 624);
  // Slot 0 of seed 0: high half 0, low half from 0 x 69069 + 1.
  EXPECT_EQ(Guest_ReadU64(kGuestRandomState), 0u);
  for (std::uint32_t i = 0; i < 624; ++i) ASSERT_EQ(Guest_ReadU32(kGuestRandomState + 8 * i + 4), 0u) << i;
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0x1C75C7C9, 0xDA9649C5, 0x84E243E5, 0xA75C2A2F, 0xAA8796B4}));
  EXPECT_EQ(Next(1000).back(), 0x01E42D5Fu);
  Random_Seed(0x12345678);
  EXPECT_EQ(Next(5), (std::vector<std::uint32_t>{0x7899B975, 0xBD008E30, 0x02285C9A, 0xBF44420E, 0x2B02DFF2}));
  EXPECT_EQ(Next(1000).back(), 0xAF3DF8C6u);
  // The same seed gives the same sequence again, as the game relies on.
  Random_Seed(0x12345678);
  EXPECT_EQ(Random_Next(), 0x7899B975u);
}

TEST_F(RandomTest, AnIndexOutsideTheStateStartsANewRound) {
  Random_Seed(7);
  for (std::int32_t bad : {-1, 626, 5000, INT32_MIN}) {
    Guest_WriteI32(kGuestRandomIndex, bad);
    Random_Next();
    EXPECT_EQ(Guest_ReadI32(kGuestRandomIndex), 1) << bad;
  }
}

// ---- Pad handle and small calls --------------------------------------------

using HostServices = GuestMemoryTest;

TEST_F(HostServices, PadManagerIsMadeOnce) {
  const std::uint32_t a = Pad_GetManager();
  ASSERT_NE(a, 0u);
  EXPECT_EQ(Pad_GetManager(), a);
  EXPECT_EQ(Guest_ReadU32(a), 1u);
  EXPECT_EQ(Guest_ReadU32(kGuestPadManagerWord), a);
  Pad_Start(a);
}

TEST_F(HostServices, IopModulesAreReportedOnce) {
  CaptureOutput cap;
  Iop_LoadModules();
  Iop_LoadModules();
  EXPECT_EQ(cap.out(), "[stub] IOP modules (pad, memory card, sound drivers) are not loaded\n");
}

TEST_F(HostServices, MemoryHelpers) {
  Host_Memset(0x300000, 0x1AB, 5);  // the byte is the low 8 bits
  EXPECT_EQ(Guest_ReadU32(0x300000), 0xABABABABu);
  EXPECT_EQ(Guest_ReadU8(0x300004), 0xAB);
  EXPECT_EQ(Guest_ReadU8(0x300005), 0);
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(0x301000 + 4 * i, static_cast<float>(i));
  Mat4_Copy(0x302000, 0x301000);
  EXPECT_EQ(Guest_ReadF32(0x302000 + 60), 15.0f);
  EXPECT_EQ(Guest_ReadU32(0x302000 + 64), 0u);
  EXPECT_EQ(HostStub_BootQuery(), 1);
  EXPECT_EQ(GsStub_SetMapColor(7, 8, 9), 7);
  EXPECT_EQ(GsStub_BeforeEndFrame(0), 0);
}

// ---- Frame calls -----------------------------------------------------------

class FrameCalls : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    hal::gs::Renderer_StartHeadless();
    Guest_WriteI32(kGuestPictureWidth, 640);
    Guest_WriteI32(kGuestPictureHeight, 448);
    Gs_BeginFrame(0);
    first_ = Records().size();
  }
  static const std::vector<hal::gs::DrawRecord>& Records() { return hal::gs::Renderer_State().current.records; }
  std::size_t first_ = 0;
};

TEST_F(FrameCalls, FillScreenByAlpha) {
  Gs_FillScreen(0, 0x00FFFFFF);  // alpha 0: nothing
  EXPECT_EQ(Records().size(), first_);
  Gs_FillScreen(0, 0x80FFFFFF);  // bit 31: a clear to white
  ASSERT_EQ(Records().size(), first_ + 1);
  EXPECT_EQ(Records().back().kind, hal::gs::kDrawColourClear);
  EXPECT_EQ(Records().back().payload[0], 1.0f);
  Gs_FillScreen(0, 0x40FF0000);  // a fill over the whole picture
  ASSERT_EQ(Records().size(), first_ + 2);
  const auto& fill = Records().back();
  EXPECT_EQ(fill.kind, hal::gs::kDraw2D);
  const auto& v = hal::gs::Renderer_State().current.sprite_vertices;
  float max_x = 0, max_y = 0;
  for (std::int32_t i = 0; i < fill.vertex_count; ++i) {
    max_x = std::max(max_x, v[fill.first_vertex + static_cast<std::uint32_t>(i)].x);
    max_y = std::max(max_y, v[fill.first_vertex + static_cast<std::uint32_t>(i)].y);
  }
  EXPECT_EQ(max_x, 640.0f);
  EXPECT_EQ(max_y, 448.0f);
  EXPECT_EQ(v[fill.first_vertex].a, 0.5f);

  Gs_ClearScreen(0);
  EXPECT_EQ(Records().back().kind, hal::gs::kDrawColourClear);
  EXPECT_EQ(Records().back().payload[0], 0.0f);
  Gs_SetAlphaRef(0, 8);
  EXPECT_EQ(Records().back().kind, hal::gs::kDrawAlphaRef);
  EXPECT_EQ(Records().back().argument, 8);
}

// ---- Start-up --------------------------------------------------------------

// Records the calls Host_SystemInit makes into later parts, in order.
class SystemInitTest : public GuestMemoryTest {
 protected:
  static inline std::vector<std::string>* log_ = nullptr;
  static inline int polls_left_ = 0;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    log_ = &log;
    saved_ = Host_ServiceCalls();
    polls_left_ = 2;
    HostServiceCalls& c = Host_ServiceCalls();
    c.window_manager_init = [](GuestAddr b) { return Note("WindowManager_Init", b), b; };
    c.effects_init = [](GuestAddr b) { return Note("Effects_Init", b), b + 64; };
    c.hud_init = [](GuestAddr b) { return Note("Hud_Init", b), b; };
    c.tech_init = [] { Note("Tech_Init", 0); };
    c.menu_resources_get = [] { return Note("MenuResources_Get", 0), GuestAddr{0}; };
    c.menu_resources_poll = [] { return Note("MenuResources_Poll", 0), polls_left_-- > 0 ? 0 : 1; };
    c.swords_data_poll = [] { return Note("SwordsData_Poll", 0), 1; };
    c.options_set_defaults = [](GuestAddr b) { Note("Options_SetDefaults", b); };
    c.mods_run_frame_callbacks = [] { Note("Mods_RunFrameCallbacks", 0); };
    c.renderer_end_frame = [] { Note("Renderer_EndFrame", 0); };
    Guest_WriteU32(kGuestFrameRate, 30);
  }
  void TearDown() override {
    Host_ServiceCalls() = saved_;
    GuestMemoryTest::TearDown();
  }
  static void Note(const char* what, GuestAddr block) {
    log_->push_back(what);
    if (block != 0) blocks_.push_back(block);
  }

  std::vector<std::string> log;
  static inline std::vector<GuestAddr> blocks_;
  HostServiceCalls saved_{};
};

TEST_F(SystemInitTest, MakesTheRecordsInOrder) {
  GameArchive archive;
  ArchiveWriter w;
  w.Add("Us/talk.pak", "TALKPACK");
  ASSERT_TRUE(archive.Open(w));
  archive.NameAsset(kTalkPackAsset, "talk.pak");
  blocks_.clear();

  Host_SystemInit();
  EXPECT_EQ(log, (std::vector<std::string>{"WindowManager_Init", "Effects_Init", "Hud_Init", "Tech_Init",
                                           "MenuResources_Get", "MenuResources_Poll", "MenuResources_Poll",
                                           "MenuResources_Poll", "SwordsData_Poll", "Options_SetDefaults"}));
  EXPECT_EQ(Guest_ReadI32(kGuestPictureWidth), 640);
  EXPECT_EQ(Guest_ReadI32(kGuestPictureHeight), 448);
  // The records, each in its word, handed to its initialiser.
  const GuestAddr display = Guest_ReadU32(kGuestDisplayWord), windows = Guest_ReadU32(kGuestWindowManagerWord),
                  effects = Guest_ReadU32(kGuestEffectManagerWord), state = Guest_ReadU32(kGuestGameStateWord),
                  options = Guest_ReadU32(kGuestOptionsWord), hud = Guest_ReadU32(kGuestHudManagerWord);
  for (GuestAddr a : {display, windows, effects, state, options, hud}) EXPECT_NE(a, 0u);
  EXPECT_EQ(blocks_, (std::vector<GuestAddr>{windows, effects, hud, options}));
  EXPECT_EQ(Guest_ReadU32(display - 16), 1408u);
  EXPECT_EQ(Guest_ReadU32(effects - 16), 128u);
  EXPECT_EQ(Guest_ReadU32(state - 16), kGameStateSize);
  EXPECT_EQ(Guest_ReadU32(hud - 16), 96u);  // 84, rounded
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
  {
    CaptureOutput quiet;  // no archive: the read fails and says so
    Host_SystemInit();
  }
  EXPECT_EQ(Guest_ReadU32(kGuestTalkPackWord), 0x1234u);
  EXPECT_EQ(Guest_ReadU32(kGuestFrameRate32), 26u);
  EXPECT_EQ(hal::gs::Renderer_State().game_fps, 25);
  EXPECT_EQ(log.back(), "Options_SetDefaults");
}

TEST_F(SystemInitTest, PollingGivesUpAfterTenThousand) {
  Host_ServiceCalls().menu_resources_poll = [] { return Note("poll", 0), 0; };
  {
    CaptureOutput quiet;
    Host_SystemInit();
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), "poll"), 10000);
  EXPECT_EQ(log.back(), "Options_SetDefaults");
}

// A heap that cannot supply the records leaves their words 0, and nothing
// initialises a record that is not there.
TEST_F(SystemInitTest, FullHeapLeavesWordsZero) {
  const auto taken = ExhaustGuestHeap();
  {
    CaptureOutput quiet;
    Host_SystemInit();
  }
  for (GuestAddr word : {kGuestDisplayWord, kGuestWindowManagerWord, kGuestEffectManagerWord, kGuestGameStateWord,
                         kGuestOptionsWord, kGuestHudManagerWord})
    EXPECT_EQ(Guest_ReadU32(word), 0u) << std::hex << word;
  EXPECT_EQ(log, (std::vector<std::string>{"Tech_Init", "MenuResources_Get", "MenuResources_Poll",
                                           "MenuResources_Poll", "MenuResources_Poll", "SwordsData_Poll"}));
  ReleaseGuestHeap(taken);
}

TEST_F(SystemInitTest, EndFrameRunsTheModsFirst) {
  EXPECT_EQ(Gs_EndFrame(0, 0), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"Mods_RunFrameCallbacks", "Renderer_EndFrame"}));
}

// By default the end of a frame runs the mods' frame callbacks.
TEST(HostServiceDefaults, EndFrameRunsModFrameCallbacks) {
  static int frames = 0;
  Mods_AddFrameCallback([](void* user) { ++*static_cast<int*>(user); }, &frames);
  CaptureOutput cap;
  Gs_EndFrame(0, 0);
  Gs_EndFrame(0, 0);
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(cap.out(), "");
}

}  // namespace
