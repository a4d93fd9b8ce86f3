/*
 * Checks the scene flow against guest memory. It covers how the factory builds scenes by id, how
 * stub scenes end after one frame and free themselves, and how the boot scene sets up and picks
 * its next scene. It also covers the soft-reset hold counter, the display position offset and the
 * option defaults. Each fixture starts from fresh guest memory and a synthetic image, and installs
 * fakes that record sound and pad calls in a text log. Tests then compare that log, the captured
 * stdout and stderr, and heap walks taken before and after, to show what each call touched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "flow_fakes.h"
#include "game/flow/boot_scene.h"
#include "game/flow/display.h"
#include "game/flow/end_roll.h"
#include "game/flow/options.h"
#include "game/flow/scene.h"
#include "game/flow/scene_registry.h"
#include "game/ui/hud.h"
#include "game/world/camera.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/spu2/sound.h"
#include "support/capture.h"
#include "support/credits_file.h"
#include "support/guest_memory.h"
#include "support/screen_fade.h"
#include "support/synthetic_image.h"

namespace {

using qmr::test::CaptureOutput;

class SceneTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    qmr::test::SyntheticImage_WriteAll(30);
    flow_fake::Install();
    Pad_GetManager();  // made once, before any heap snapshot
  }
  void TearDown() override {
    flow_fake::Remove();
    GuestMemoryTest::TearDown();
  }
};

// Builds the exact stdout line that a factory-built stub prints for `id`. Tests compare the whole
// capture to it, so the wording here must match the scene code byte for byte.
std::string StubLine(std::uint32_t id) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "[scene] scene %u is not decompiled yet \xE2\x80\x94 returning to the title\n", id);
  return buf;
}

// A stub scene lives one frame, draws nothing, names `next_id` and frees
// itself without the base destructor's pad reset and HUD clear.
void ExpectStubEndsAtOnce(GuestAddr s, std::int32_t next_id, const qmr::test::GuestHeapReport& before) {
  EXPECT_EQ(Scene_Call(s, scene::kSlotStart), 0);
  EXPECT_EQ(Scene_Call(s, scene::kSlotUpdate), 0);
  EXPECT_EQ(Scene_Call(s, scene::kSlotDraw), 0);
  // Stubs hand on no scene object; where the flow goes next comes only from the next-id slot.
  EXPECT_EQ(Scene_CallNextScene(s), 0u);
  EXPECT_EQ(Scene_Call(s, scene::kSlotNextId), next_id);
  // Clearing first means the empty check below sees only what deletion itself logs. The boot
  // scene's delete, by contrast, logs pad_read_all and pad_reset.
  flow_fake::S().log.clear();
  Scene_Delete(s);
  EXPECT_EQ(flow_fake::Joined(), "");
  // The snapshot was taken before creation, so an unchanged heap shows the stub freed its own
  // block.
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

TEST_F(SceneTest, EveryUnportedIdIsAStubThatEndsAtOnceAndFreesItself) {
  flow_fake::RegisterScenes();
  // Id 0 is skipped because it is the boot scene, tested on its own below.
  for (std::uint32_t id = 1; id < kSceneCount; ++id) {
    SCOPED_TRACE(id);
    // Play, the front end, the results, staff roll and attract scenes are
    // built; every other id but the boot scene is a stub.
    if (id == 14 || id == 22 || id == 25 || id == 27 || id == 29) continue;
    // The factory entry's ctor address must resolve to a registered host function before creating
    // through it means anything.
    ASSERT_NE(Guest_LookupFn(SceneFactory[id].ctor), nullptr);
    const auto before = qmr::test::WalkGuestHeap();
    CaptureOutput cap;
    const GuestAddr s = Scene_CreateById(id);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(cap.out(), StubLine(id));
    // Next id 0 is the id that Scene_CreateById maps to the boot scene.
    ExpectStubEndsAtOnce(s, 0, before);
    EXPECT_EQ(cap.err(), "");
  }
}

// Unreachable through the factory while the staff roll is built, but the
// stub stands ready for it.
TEST_F(SceneTest, TheStaffRollsStubGoesOnToTheResults) {
  flow_fake::RegisterScenes();
  const auto before = qmr::test::WalkGuestHeap();
  CaptureOutput cap;
  // The block is sized from the factory table, as Scene_CreateById would size it, and allocated
  // after the snapshot. The heap check then proves the stub frees this block itself.
  const GuestAddr s = StubScene_Ctor(27, Guest_Addr(Guest_Alloc(SceneFactory[27].size)));
  EXPECT_EQ(cap.out(), "[scene] the staff roll is not decompiled yet \xE2\x80\x94 on to the results\n");
  ExpectStubEndsAtOnce(s, 25, before);
}

// The stubs' vtable lies on the guest heap: a stub built on a heap started
// again after the registrations gets one of that heap, which still leads back
// to the title, and what now lies at the old vtable's address is left alone.
TEST_F(SceneTest, AStubOnAHeapStartedAgainGetsAVtableOfThatHeap) {
  flow_fake::RegisterScenes();
  CaptureOutput cap;
  const GuestAddr first = Scene_CreateById(1);
  ASSERT_NE(first, 0u);
  // Records where the first heap placed the stubs' vtable.
  const GuestAddr old_vtable = Guest_ReadU32(first + scene::kVtable);

  // Memory is started over and the fixture's setup is repeated, but the scenes are not registered
  // again. The process-wide registry still holds them.
  qmr::test::ResetGuestMemory();
  qmr::test::SyntheticImage_WriteAll(30);
  Pad_GetManager();
  // The size is chosen so that a block starting at the heap's start reaches 32 bytes past the old
  // vtable address.
  const std::uint32_t span = old_vtable + 32 - kGuestHeapStart;  // another owner's block over the old vtable
  const GuestAddr other = Guest_Addr(Guest_Alloc(span));
  // The fill pattern makes any write through the stale vtable address show up in the byte check
  // below.
  std::memset(Guest_Ptr(other), 0x5A, span);
  const GuestAddr s = Scene_CreateById(1);
  ASSERT_NE(s, 0u);
  // The new vtable lies past the other owner's block, so it was placed on the new heap.
  EXPECT_GE(Guest_ReadU32(s + scene::kVtable), other + span);
  EXPECT_EQ(Scene_Call(s, scene::kSlotStart), 0);
  EXPECT_EQ(Scene_CallNextScene(s), 0u);
  EXPECT_EQ(Scene_Call(s, scene::kSlotNextId), 0);
  Scene_Delete(s);
  for (std::uint32_t k = 0; k < span; ++k) ASSERT_EQ(Guest_ReadU8(other + k), 0x5A) << "byte " << k;
  Guest_Free(Guest_Ptr(other));
  EXPECT_EQ(cap.err(), "");
}

TEST_F(SceneTest, IdsOutsideTheFactoryGiveNoScene) {
  flow_fake::RegisterScenes();
  const auto before = qmr::test::WalkGuestHeap();
  // Ids past the table and high-bit values, including ones that are negative as int32, give 0 and
  // allocate nothing.
  for (std::uint32_t id : {30u, 31u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(Scene_CreateById(id), 0u) << id;
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

// Writes a marker word so the test can tell this constructor ran instead of the stub.
GuestAddr FakeCtor(GuestAddr s) {
  Guest_WriteU32(s, 0xFACE);
  return s;
}

TEST_F(SceneTest, AHostFunctionRegisteredBeforeIsKept) {
  // Registering before RegisterScenes shows that the later registration leaves an existing entry
  // at an address in place.
  Guest_Register(0x27DB30, GuestFn(&FakeCtor), "FakeCtor");  // id 1
  flow_fake::RegisterScenes();
  EXPECT_EQ(Guest_LookupFn(0x27DB30), reinterpret_cast<GuestHostFn>(&FakeCtor));
  EXPECT_EQ(Guest_LookupFn(0x1DB8B0), reinterpret_cast<GuestHostFn>(&BootScene_Ctor));
  CaptureOutput cap;
  const GuestAddr s = Scene_CreateById(1);
  EXPECT_EQ(Guest_ReadU32(s), 0xFACEu);
  // No stub line is printed, since FakeCtor ran instead of the stub.
  EXPECT_EQ(cap.out(), "");
  // Freed directly, because FakeCtor set no vtable for Scene_Delete to go through.
  Guest_Free(Guest_Ptr(s));
  // The registry is the process's: id 1 goes back to its stub for later tests.
  Guest_Unregister(0x27DB30);
  flow_fake::RegisterScenes();
}

TEST_F(SceneTest, BootSceneBuildsOnTheBaseAndEndsAtOnce) {
  flow_fake::RegisterScenes();
  // The game's global records, as Host_SystemInit leaves them.
  const GuestAddr words[] = {kGuestDisplayWord, kGuestLibraryContextWord, 0x2EE67C, kGuestWindowManagerWord,
                             kGuestGameStateWord, kGuestOptionsWord, kGuestEffectManagerWord, kGuestHudManagerWord};
  // Each global word gets its own block, so the scene's copied pointers can be told apart.
  for (GuestAddr w : words) Guest_WriteU32(w, Guest_Addr(Guest_Alloc(256)));
  const GuestAddr s = Scene_CreateById(0);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Guest_ReadU32(s + scene::kVtable), kBootSceneVtable);
  // The boot constructor sets the word at +48 to -1.
  EXPECT_EQ(Guest_ReadI32(s + 48), -1);
  EXPECT_EQ(Guest_ReadU32(s + scene::kPad), Pad_GetManager());
  const std::uint32_t fields[] = {scene::kDisplay, scene::kLibraryContext, scene::kFont, scene::kWindows,
                                  scene::kGameState, scene::kOptions, scene::kEffects, scene::kHud};
  // The `fields` array is in the same order as `words`, so the word at 0x2EE67C pairs with kFont.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Guest_ReadU32(s + fields[i]), Guest_ReadU32(words[i])) << fields[i];
  EXPECT_EQ(Guest_ReadI32(s + scene::kResetCounter), 0);
  EXPECT_EQ(Guest_ReadI32(s + scene::kPreStart), 0);

  const GuestAddr options = Guest_ReadU32(kGuestOptionsWord);
  // Start resets the level at +0 from 3 to 10, as Options_ResetLevels does, and leaves +64 at 77.
  // It then applies the options to sound.
  Guest_WriteI32(options + 0, 3);
  Guest_WriteI32(options + 64, 77);
  EXPECT_EQ(Scene_Call(s, scene::kSlotStart), 0);
  EXPECT_EQ(Guest_ReadF32(camera::kViewScaleWord), 1.0f);
  EXPECT_EQ(Guest_ReadI32(options + 0), 10);
  EXPECT_EQ(Guest_ReadI32(options + 64), 77);
  EXPECT_EQ(flow_fake::Joined(), "sound_apply_options\n");
  EXPECT_EQ(Scene_Call(s, scene::kSlotUpdate), 0);
  EXPECT_EQ(Scene_Call(s, scene::kSlotDraw), 0);
  EXPECT_EQ(Scene_CallNextScene(s), 0u);
  EXPECT_EQ(Scene_Call(s, scene::kSlotNextId), 22);
  // The attract flag sends the boot scene to 29 once. The next read gives 22 again, so reading the
  // id consumes the flag.
  Guest_WriteI32(kGuestAttractOnceWord, 1);
  EXPECT_EQ(Scene_Call(s, scene::kSlotNextId), 29);
  EXPECT_EQ(Scene_Call(s, scene::kSlotNextId), 22);

  // A HUD with a timed text up: the scene's end clears it.
  const GuestAddr hud = Hud_Init(Guest_ReadU32(kGuestHudManagerWord));
  Guest_WriteI32(hud + hud::kTimed, 30);
  Guest_WriteU32(hud + 12, 0x1234);
  flow_fake::S().log.clear();
  Scene_Delete(s);
  EXPECT_EQ(Guest_ReadI32(hud + hud::kTimed), 0);
  EXPECT_EQ(Guest_ReadU32(hud + 12), 0u);
  // The base destructor reads the pads, then resets them.
  EXPECT_EQ(flow_fake::Joined(), "pad_read_all\npad_reset\n");
  for (GuestAddr w : words) Guest_Free(Guest_Ptr(Guest_ReadU32(w)));
}

// Passing flag 0 runs the destructor without freeing and puts back the base vtable. A null scene
// with flag 1 does nothing and logs nothing. Flag 1 on a real scene frees it, leaving one fewer
// live block.
TEST_F(SceneTest, BaseDestructorWithoutFreeKeepsTheBlockAndNullDoesNothing) {
  const GuestAddr s = Guest_Addr(Guest_Alloc(scene::kSize));
  Scene_Ctor(s);
  Guest_WriteU32(s + scene::kVtable, 0x1234);
  EXPECT_EQ(Scene_Dtor(s, 0), s);
  EXPECT_EQ(Guest_ReadU32(s + scene::kVtable), kSceneBaseVtable);
  flow_fake::S().log.clear();
  EXPECT_EQ(Scene_Dtor(0, 1), 0u);
  EXPECT_EQ(flow_fake::Joined(), "");
  const auto before = qmr::test::WalkGuestHeap();
  EXPECT_EQ(Scene_Dtor(s, 1), s);
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before.live_blocks - 1);
}

// ---- Soft reset ---------------------------------------------------------------

class SoftResetTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    options_ = Guest_Addr(Guest_Alloc(256));
    Guest_WriteU32(kGuestOptionsWord, options_);
    // The value 7 at +0 is what the reset copies into kSoundSeLevel.
    Guest_WriteI32(options_, 7);
    scene_ = Guest_Addr(Guest_Alloc(scene::kSize));
    Scene_Ctor(scene_);
  }
  void TearDown() override {
    Guest_Free(Guest_Ptr(scene_));
    Guest_Free(Guest_Ptr(options_));
    SceneTest::TearDown();
  }
  // Frames with the buttons held; the results of each.
  std::string Frames(int n, std::uint16_t held) {
    flow_fake::S().held = held;
    std::string r;
    for (int i = 0; i < n; ++i) r += static_cast<char>('0' + Scene_SoftResetHeld(scene_));
    return r;
  }
  GuestAddr options_ = 0, scene_ = 0;
};

// The union of the four buttons tested one by one below: 0x800, 0x100, 0x4 and 0x8.
constexpr std::uint16_t kReset = 0x90C;

TEST_F(SoftResetTest, ResetsOnTheFrameAfterTwoSecondsAndStartsCountingAgain) {
  // An end roll is running; the reset stops it (and with it its music).
  EndRoll_Forget();
  qmr::test::CreditsFile roll;
  roll.end_time = 1000;
  ASSERT_EQ(EndRoll_StartFromBytes(roll.Build(), 1.0f, -1), 1);
  // Sixty held frames give no reset, and extra buttons such as 0x40 are ignored. The reset fires
  // on frame 61.
  EXPECT_EQ(Frames(60, kReset | 0x40), std::string(60, '0'));  // other buttons do not matter
  EXPECT_EQ(flow_fake::Joined(), "");
  EXPECT_EQ(Frames(1, kReset), "1");
  // The reset stops the end roll's streams, plays sound effect 5, then stops the sound streams.
  EXPECT_EQ(flow_fake::Joined(), "sound_stop_streams 1\nsound_play_se 5 0 0x3fff\nsound_stop_sound_streams\n");
  EXPECT_FALSE(EndRoll_IsActive());
  EXPECT_EQ(Guest_ReadI32(kSoundSeLevel), 7);
  // The counter starts over, so the next reset again needs 60 frames plus one.
  EXPECT_EQ(Guest_ReadI32(scene_ + scene::kResetCounter), 0);
  EXPECT_EQ(Frames(60, kReset), std::string(60, '0'));
  EXPECT_EQ(Frames(1, kReset), "1");
}

TEST_F(SoftResetTest, ReleasingAnyButtonOrACoveringFadeStartsTheCountOver) {
  for (std::uint16_t button : {0x800, 0x100, 0x4, 0x8}) {
    SCOPED_TRACE(button);
    Frames(50, kReset);
    // One frame with any of the four buttons released sets the counter to 0.
    Frames(1, kReset & ~button);
    EXPECT_EQ(Guest_ReadI32(scene_ + scene::kResetCounter), 0);
    EXPECT_EQ(Frames(61, kReset), std::string(60, '0') + "1");
  }
  Frames(50, kReset);
  // While a fade covers the screen, the counter is held at 0 even with all buttons down.
  qmr::test::HoldFade(true);
  EXPECT_EQ(Frames(100, kReset), std::string(100, '0'));
  EXPECT_EQ(Guest_ReadI32(scene_ + scene::kResetCounter), 0);
  qmr::test::HoldFade(false);
  EXPECT_EQ(Frames(61, kReset), std::string(60, '0') + "1");
}

TEST_F(SoftResetTest, FollowsTheFrameRate) {
  qmr::test::SyntheticImage_WriteFrameRate(25);
  // The reset fires on the frame after twice the frame rate: 50 held frames at 25, and 60 under
  // the fixture's image.
  EXPECT_EQ(Frames(51, kReset), std::string(50, '0') + "1");
}

// ---- Display offset and options -------------------------------------------------

class DisplayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    display_ = Guest_Addr(Guest_Alloc(1408));
    options_ = Guest_Addr(Guest_Alloc(256));
    Guest_WriteU32(kGuestDisplayWord, display_);
    Guest_WriteU32(kGuestOptionsWord, options_);
  }
  void TearDown() override {
    Guest_Free(Guest_Ptr(display_));
    Guest_Free(Guest_Ptr(options_));
    SceneTest::TearDown();
  }
  void SetWords(std::uint32_t a, std::uint32_t b) {
    Guest_WriteU32(display_ + kDisplayWordA, a);
    Guest_WriteU32(display_ + kDisplayWordB, b);
  }
  void SetUserOffset(std::int32_t dx, std::int32_t dy) {
    Guest_WriteI32(options_ + 20, dx);
    Guest_WriteI32(options_ + 24, dy);
  }
  std::uint32_t A() { return Guest_ReadU32(display_ + kDisplayWordA); }
  std::uint32_t B() { return Guest_ReadU32(display_ + kDisplayWordB); }
  // x sits in bits 0-11 and y starts at bit 12. The wrap cases show y is 11 bits wide (it wraps at
  // 2048), so everything from bit 23 up is kept.
  static std::uint32_t Pos(std::uint32_t x, std::uint32_t y) { return x | (y << 12); }
  GuestAddr display_ = 0, options_ = 0;
};

TEST_F(DisplayTest, ApplyingTwiceAddsOnceAndRemovingRestores) {
  // Worked example: x is 100+5=105 and y is 200-3=197. Word B takes A's new position but keeps its
  // own high bits, 0x55.
  SetWords(0xAB800000u | Pos(100, 200), 0x55000000u | Pos(1, 2));
  SetUserOffset(5, -3);
  Display_ApplyUserOffset(0);
  EXPECT_EQ(A(), 0xAB800000u | Pos(105, 197));
  EXPECT_EQ(B(), 0x55000000u | Pos(105, 197));
  EXPECT_EQ(Guest_ReadI32(kGuestUserOffsetApplied), 1);
  // Second time: only word +56's position is copied into word +96.
  Guest_WriteU32(display_ + kDisplayWordB, 0x55000000u | Pos(9, 9));
  // Once the offset is marked as applied, A is not moved again; only its position is copied into
  // B.
  Display_ApplyUserOffset(0);
  EXPECT_EQ(A(), 0xAB800000u | Pos(105, 197));
  EXPECT_EQ(B(), 0x55000000u | Pos(105, 197));
  // Passing 1 subtracts the offset, back to 100 and 200, and clears the applied mark. The offset
  // getters read word A.
  Display_ApplyUserOffset(1);
  EXPECT_EQ(A(), 0xAB800000u | Pos(100, 200));
  EXPECT_EQ(B(), 0x55000000u | Pos(100, 200));
  EXPECT_EQ(Guest_ReadI32(kGuestUserOffsetApplied), 0);
  EXPECT_EQ(Display_GetOffsetX(), 100);
  EXPECT_EQ(Display_GetOffsetY(), 200);
}

TEST_F(DisplayTest, PositionsWrapInTheirFieldsAndKeepTheHighBits) {
  struct Case {
    std::uint32_t x, y;
    std::int32_t dx, dy;
    std::uint32_t want_x, want_y;
  };
  // Worked examples: 4090+10=4100 wraps to 4, and 2040+10=2050 wraps to 2. Below zero, 3-5 gives
  // 4094 and 1-4 gives 2045.
  const Case cases[] = {
      {4090, 2040, 10, 10, 4, 2},        // past the top of both fields
      {3, 1, -5, -4, 4094, 2045},        // below 0
      {0, 0, 4096 + 7, 2048 + 9, 7, 9},  // whole turns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    // Clears the mark so that each case applies its offset afresh.
    Guest_WriteI32(kGuestUserOffsetApplied, 0);
    SetWords(0xFF800000u | Pos(c.x, c.y), 0xFF800000u);
    SetUserOffset(c.dx, c.dy);
    Display_ApplyUserOffset(0);
    EXPECT_EQ(A(), 0xFF800000u | Pos(c.want_x, c.want_y));
    EXPECT_EQ(B(), 0xFF800000u | Pos(c.want_x, c.want_y));
    Display_ApplyUserOffset(1);
    EXPECT_EQ(A(), 0xFF800000u | Pos(c.x, c.y));
  }
}

TEST_F(DisplayTest, WithoutAnOffsetNothingIsMarkedOrMoved) {
  SetWords(Pos(10, 20), Pos(30, 40));
  // Removing while nothing is marked leaves both words alone.
  Display_ApplyUserOffset(1);
  EXPECT_EQ(A(), Pos(10, 20));
  EXPECT_EQ(B(), Pos(30, 40));
  Display_ApplyUserOffset(0);
  EXPECT_EQ(A(), Pos(10, 20));
  EXPECT_EQ(B(), Pos(10, 20));  // not marked as applied: the sum is written
  EXPECT_EQ(Guest_ReadI32(kGuestUserOffsetApplied), 0);
  // The offset wraps to 5 and 1 and is written into both words.
  Display_SetOffset(0x1005, 0x801);
  EXPECT_EQ(A(), Pos(5, 1));
  EXPECT_EQ(B(), Pos(5, 1));
}

TEST_F(DisplayTest, NoDisplayOrOptionsRecordIsLeftAlone) {
  // With no display record, apply and set change nothing, and the offset X getter gives 0.
  Guest_WriteU32(kGuestDisplayWord, 0);
  SetUserOffset(5, 5);
  Display_ApplyUserOffset(0);
  Display_SetOffset(1, 1);
  EXPECT_EQ(Display_GetOffsetX(), 0);
  EXPECT_EQ(Guest_ReadI32(kGuestUserOffsetApplied), 0);
}

TEST_F(SceneTest, OptionDefaultsFillTheFirst64Bytes) {
  const GuestAddr o = Guest_Addr(Guest_Alloc(256));
  for (std::uint32_t i = 0; i < 256; i += 4) Guest_WriteI32(o + i, -1);
  Options_SetDefaults(o);
  // Elements not listed in the initializer are 0, so the last seven of the 16 words are expected
  // to be zero.
  const std::int32_t want[16] = {10, 10, 0, 1, 1, 0, 0, 1, 1};
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(Guest_ReadI32(o + 4 * i), want[i]) << i;
  EXPECT_EQ(Guest_ReadI32(o + 64), -1);
  Guest_WriteI32(o + 0, 3);
  Guest_WriteI32(o + 8, 3);
  Guest_WriteI32(o + 12, 3);
  // ResetLevels sets +0 to 10 and +8 to 0, and leaves +12 at 3.
  Options_ResetLevels(o);
  EXPECT_EQ(Guest_ReadI32(o + 0), 10);
  EXPECT_EQ(Guest_ReadI32(o + 8), 0);
  EXPECT_EQ(Guest_ReadI32(o + 12), 3);
  Guest_Free(Guest_Ptr(o));
}

}  // namespace
