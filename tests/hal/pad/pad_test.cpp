/*
 * Tests the pad layer that fills the guest pad records and answers the game's pad reads, fed by a
 * keyboard, scripted input from QMR_INPUT, QMR_LSTICK and QMR_RSTICK, and Pad_PushLeftStick.
 * PadTest starts headless SDL over guest memory but leaves Pad_Init to each test's Start, so a
 * test can set its environment first. Each Pad_ReadAll is one poll; results are read back from the
 * guest records or through the Pad_Get accessors. Scripts pick their entries by the renderer's
 * frame number, which SetFrame writes and TearDown puts back. SDL must be up before Pad_Init, and
 * Pad_Shutdown runs before SDL_Quit.
 */
#include "hal/pad/pad.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/input_script.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/platform_calls.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using namespace pad_record;

// The per-port records lie 128 bytes apart from kGuestPadRecords; field offsets such as kHeld and
// kState are added to these.
constexpr GuestAddr kPort0 = kGuestPadRecords;
constexpr GuestAddr kPort1 = kGuestPadRecords + 128;

// Writes the renderer's frame counter, the value that decides which scripted entries are due.
void SetFrame(int frame) { hal::gs::Renderer_State().frame_number = frame; }

// Headless SDL with guest memory; the pad layer started as the program does.
class PadTest : public qmr::test::GuestMemoryTest {
 protected:
  // Pad_Init is not called here, so environment variables a test sets before Start are seen at
  // start-up.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    // Must come before SDL_Init, which chooses its video driver then; the dummy driver needs no
    // display.
    env_.Set("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  // The pad layer is shut down while SDL is still up; the frame number is put back so later tests
  // see what they would have seen.
  void TearDown() override {
    Pad_Shutdown();
    SDL_Quit();
    SetFrame(frame_);
    GuestMemoryTest::TearDown();
  }
  // Loads QMR_INPUT as start-up does.
  void Start() { Pad_Init(); }

  ScopedEnv env_;
  // Captured at construction, before any SetFrame in the test body.
  const std::int32_t frame_ = hal::gs::Renderer_State().frame_number;  // the scripts read it
};

// The scancode is derived from the keycode so that lookups by key code and by key position both
// see the key. A repeat marks a key held down; SDL_KEYUP gives a release.
void PushKey(SDL_Keycode key, bool repeat = false, Uint32 type = SDL_KEYDOWN) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A connected port reads state 6 and a missing one 0; port 0 counts as connected with no
// controller at all.
TEST_F(PadTest, PortZeroIsAlwaysConnectedPortOneOnlyWithAController) {
  Start();
  Guest_WriteU16(kPort1 + kHeld, 0xFFFF);  // leftovers a missing port must clear
  Guest_WriteU8(kPort1 + kLeftX, 3);
  Pad_ReadAll();
  EXPECT_EQ(Guest_ReadI32(kPort0 + kState), 6);
  EXPECT_EQ(Guest_ReadI32(kPort1 + kState), 0);
  EXPECT_EQ(Guest_ReadU16(kPort1 + kHeld), 0);
  // All four stick bytes read centred, 0x80, on the missing port too.
  for (GuestAddr f : {kRightX, kRightY, kLeftX, kLeftY}) {
    EXPECT_EQ(Guest_ReadU8(kPort0 + f), 0x80);
    EXPECT_EQ(Guest_ReadU8(kPort1 + f), 0x80);
  }
  EXPECT_TRUE(Pad_IsConnected(0));
  EXPECT_FALSE(Pad_IsConnected(1));
  EXPECT_FALSE(Pad_IsConnected(2));
  EXPECT_FALSE(Pad_IsConnected(-1));
  // The button word is active low: 0xFFFF means nothing pressed. Ports out of range give -1 for
  // buttons and -128 for stick readings.
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF);
  EXPECT_EQ(Pad_GetButtons(1), 0xFFFF);
  EXPECT_EQ(Pad_GetButtons(2), -1);
  EXPECT_EQ(Pad_GetLeftX(2), -128);
  EXPECT_EQ(Pad_GetRightY(-1), -128);
  // Bytes the pad layer does not own are never written.
  EXPECT_EQ(Guest_ReadU32(kPort0), 0u);
  EXPECT_EQ(Guest_ReadU32(kPort0 + 28), 0u);
}

// A single-frame entry lasts three frames, so 2:start covers frames 2 to 4 and 7:start covers 7 to
// 9.
TEST_F(PadTest, ScriptedButtonsShowAsGameBitsWithEdges) {
  env_.Set("QMR_INPUT", "0-100:cross,2:start,7:start");
  Start();
  SetFrame(0);
  Pad_ReadAll();
  // Cross clears host bit 0x4000 in the active-low word, while the game's held word shows it as
  // 0x0040.
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF & ~0x4000);
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040);
  EXPECT_EQ(Pad_GetPressed(0, 0), 0x0040);
  SetFrame(1);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040);
  // kHeldBefore keeps the previous poll's held word; pressed is what is held now but was not then.
  EXPECT_EQ(Guest_ReadU16(kPort0 + kHeldBefore), 0x0040);
  EXPECT_EQ(Pad_GetPressed(0, 0), 0);  // only on the first poll
  SetFrame(2);
  Pad_ReadAll();
  // Start shows as game bit 0x0800 next to cross.
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0840);
  EXPECT_EQ(Pad_GetPressed(0, 0), 0x0800);
  // A reset drops the edges but keeps the held word, so a button held across
  // it is not a new press; released and pressed again it is.
  Pad_Reset();
  EXPECT_EQ(Guest_ReadU16(kPort0 + kHeld), 0x0840);
  EXPECT_EQ(Guest_ReadU16(kPort0 + kHeldBefore), 0);
  EXPECT_EQ(Guest_ReadU16(kPort0 + kPressed), 0);
  // After the reset, held-before is 0 but the new poll still reports no press, because the kept
  // held word is taken as the previous one.
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0840);
  EXPECT_EQ(Pad_GetPressed(0, 0), 0);
  // Frame 5 is past start's first entry, so only cross stays held.
  SetFrame(5);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040);
  // Start was released at frame 5, so its second entry is a fresh press.
  SetFrame(7);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetPressed(0, 0), 0x0800);
}

// Directions fire only beyond 48 from centre: x below 80 is left, above 176 is right, and the same
// for y with up and down.
TEST_F(PadTest, StickDirectionThresholds) {
  struct {
    int x, y;
    std::uint16_t bits;
  } cases[] = {
      {128, 128, 0},      {79, 128, kPadLeft},  {80, 128, 0},       {176, 128, 0},
      {177, 128, kPadRight}, {128, 79, kPadUp}, {128, 80, 0},       {128, 176, 0},
      {128, 177, kPadDown},  {0, 255, kPadLeft | kPadDown},         {255, 0, kPadRight | kPadUp},
  };
  Start();
  std::uint16_t before = 0;
  for (const auto& c : cases) {
    const std::string xy = std::to_string(c.x) + "," + std::to_string(c.y);
    // The environment is changed between polls without a restart, so the stick scripts are read
    // again on each poll.
    env_.Set("QMR_LSTICK", xy);
    env_.Set("QMR_RSTICK", "0-0:" + xy);
    Pad_ReadAll();
    EXPECT_EQ(Pad_GetStickHeld(0, 0), c.bits) << xy;
    EXPECT_EQ(Pad_GetStick2Held(0, 0), c.bits) << xy;
    // kStickBefore keeps the previous case's direction bits, so pressed shows only directions new
    // in this case.
    EXPECT_EQ(Guest_ReadU16(kPort0 + kStickBefore), before);
    EXPECT_EQ(Pad_GetStickPressed(0, 0), c.bits & ~before) << xy;
    EXPECT_EQ(Guest_ReadU16(kPort0 + kStick2Pressed), c.bits & ~before) << xy;
    std::uint8_t x = 0, y = 0;
    // Both sticks carry the same values here, so the A and B readings match either way.
    Pad_GetAnalogB(0, 0, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    Pad_GetAnalogA(0, 0, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    before = c.bits;
  }
}

// Entry 0 holds until frame 100, when the second entry takes over.
TEST_F(PadTest, ScriptedLeftStickFollowsTheFrame) {
  env_.Set("QMR_LSTICK", "0:128,0;100:128,255");
  Start();
  SetFrame(99);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftY(0), 0);
  SetFrame(100);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftY(0), 255);
  EXPECT_EQ(Pad_GetLeftX(1), 128);  // port 1's sticks stay centred
  EXPECT_EQ(Pad_GetLeftY(1), 128);
}

// Each port has a 32-bit idle counter at kGuestPadIdle plus 4 times its index. A poll without
// input adds one, input sets it to 0, and a reset clears both counters.
TEST_F(PadTest, IdleCounterCountsQuietPolls) {
  Start();
  const GuestAddr idle0 = kGuestPadIdle, idle1 = kGuestPadIdle + 4;
  Guest_WriteI32(idle1, 77);  // a missing port leaves its counter alone
  Pad_ReadAll();
  Pad_ReadAll();
  EXPECT_EQ(Guest_ReadI32(idle0), 2);
  EXPECT_EQ(Guest_ReadI32(idle1), 77);
  // The right stick's y of 20 lies outside the dead zone and counts as input.
  env_.Set("QMR_RSTICK", "0-0:128,20");  // the right stick counts as input too
  Pad_ReadAll();
  EXPECT_EQ(Guest_ReadI32(idle0), 0);
  env_.Unset("QMR_RSTICK");
  Pad_ReadAll();
  EXPECT_EQ(Guest_ReadI32(idle0), 1);
  Pad_Reset();
  EXPECT_EQ(Guest_ReadI32(idle0), 0);
  EXPECT_EQ(Guest_ReadI32(idle1), 0);
}

// A pushed stick lasts two polls and then returns to centre.
TEST_F(PadTest, MutedReportsNothingAndForcedStickLastsTwoPolls) {
  env_.Set("QMR_INPUT", "0-100:cross");
  Start();
  Pad_PushLeftStick(10, 240);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftX(0), 10);
  EXPECT_EQ(Pad_GetLeftY(0), 240);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftX(0), 10);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftX(0), 128);

  // While muted, the held word is 0, buttons read 0xFFFF and sticks read centred even though
  // scripts still set them; unmuting brings the scripted values back at the next poll.
  Pad_SetMuted(true);
  env_.Set("QMR_RSTICK", "0-0:0,0");
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetHeld(0, 0), 0);
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF);
  EXPECT_EQ(Pad_GetRightX(0), 0x80);
  EXPECT_EQ(Pad_GetStick2Held(0, 0), 0);
  Pad_SetMuted(false);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040);
  EXPECT_EQ(Pad_GetRightX(0), 0);
}

// Buttons are mapped by key code; the array is indexed by scancode, so each case marks its key's
// scancode.
TEST_F(PadTest, KeyboardButtonsByKeyCode) {
  int count = 0;
  SDL_GetKeyboardState(&count);
  std::vector<std::uint8_t> keys(count, 0);
  EXPECT_EQ(Pad_KeyboardButtons(keys.data(), count), 0xFFFF);
  struct {
    SDL_Keycode key;
    std::uint16_t bit;
  } cases[] = {{SDLK_RSHIFT, kPadHostSelect}, {SDLK_c, kPadHostL3},     {SDLK_v, kPadHostR3},
               {SDLK_RETURN, kPadHostStart},  {SDLK_UP, kPadHostUp},    {SDLK_RIGHT, kPadHostRight},
               {SDLK_DOWN, kPadHostDown},     {SDLK_LEFT, kPadHostLeft}, {SDLK_e, kPadHostL2},
               {SDLK_r, kPadHostR2},          {SDLK_q, kPadHostL1},     {SDLK_w, kPadHostR1},
               {SDLK_s, kPadHostTriangle},    {SDLK_x, kPadHostCircle}, {SDLK_z, kPadHostCross},
               {SDLK_a, kPadHostSquare}};
  for (const auto& c : cases) {
    std::fill(keys.begin(), keys.end(), 0);
    keys[SDL_GetScancodeFromKey(c.key)] = 1;
    // Only the one mapped bit is cleared from the active-low word.
    EXPECT_EQ(Pad_KeyboardButtons(keys.data(), count), 0xFFFF & ~c.bit) << SDL_GetKeyName(c.key);
  }
  // A short key-state array is never read past its end.
  EXPECT_EQ(Pad_KeyboardButtons(keys.data(), 4), 0xFFFF);
}

TEST_F(PadTest, KeyboardSticksByKeyPosition) {
  int count = 0;
  SDL_GetKeyboardState(&count);
  struct {
    std::vector<SDL_Scancode> down;
    int lx, ly, rx, ry;
  } cases[] = {
      {{}, 128, 128, 128, 128},
      {{SDL_SCANCODE_F}, 56, 128, 128, 128},
      {{SDL_SCANCODE_H}, 200, 128, 128, 128},
      {{SDL_SCANCODE_F, SDL_SCANCODE_H}, 200, 128, 128, 128},  // the later key wins
      {{SDL_SCANCODE_T}, 128, 56, 128, 128},
      {{SDL_SCANCODE_T, SDL_SCANCODE_G}, 128, 200, 128, 128},
      {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_T, SDL_SCANCODE_F}, 1, 1, 128, 128},
      {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_G, SDL_SCANCODE_H}, 255, 255, 128, 128},
      {{SDL_SCANCODE_L}, 128, 128, 255, 128},
      {{SDL_SCANCODE_J}, 128, 128, 0, 128},
      {{SDL_SCANCODE_J, SDL_SCANCODE_L}, 128, 128, 255, 128},
      {{SDL_SCANCODE_I}, 128, 128, 128, 0},
      {{SDL_SCANCODE_I, SDL_SCANCODE_K}, 128, 128, 128, 255},
      {{SDL_SCANCODE_LSHIFT, SDL_SCANCODE_I}, 128, 128, 128, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> keys(count, 0);
    for (SDL_Scancode s : c.down) keys[s] = 1;
    HostPadBlock b;
    Pad_KeyboardSticks(keys.data(), count, b);
    EXPECT_EQ(b.left_x[0], c.lx);
    EXPECT_EQ(b.left_y[0], c.ly);
    EXPECT_EQ(b.right_x[0], c.rx);
    EXPECT_EQ(b.right_y[0], c.ry);
  }
}

// Axes map to bytes around 128 with 127 either way, so -32768 gives 1 and 32767 gives 255; 16384
// straight gives 128 + 0.5·127 = 191.5, read as 192. Diagonals are stretched by up to 1.3: 0.5 on
// both axes gives 128 + 0.65·127, read as 211, and 23170, about 0.707, gives 128 + 0.919·127, read
// as 245.
TEST(PadStick, DeadZoneCornerStretchAndByteMapping) {
  struct {
    int ax, ay;
    int x, y;
  } cases[] = {
      {0, 0, 128, 128},
      {4915, 0, 128, 128},           // 15 % deflection: dead zone
      {6553, 2000, 128, 128},        // r just under 0.21
      {32767, 32767, 255, 255},      // full right and down
      {-32768, -32768, 1, 1},        // full left and up
      {32767, 0, 255, 128},
      {0, -32768, 128, 1},
      {16384, 16384, 211, 211},      // 45 degrees, half way: stretched by 1.3 at most
      {23170, 23170, 245, 245},      // on the round gate's diagonal: 1.3 short of the corner
      {16384, 0, 192, 128},          // straight: no stretch
  };
  for (const auto& c : cases) {
    std::uint8_t x = 0, y = 0;
    Pad_StickBytes(static_cast<std::int16_t>(c.ax), static_cast<std::int16_t>(c.ay), x, y);
    EXPECT_EQ(x, c.x) << c.ax << "," << c.ay;
    EXPECT_EQ(y, c.y) << c.ax << "," << c.ay;
  }
}

// Each of plain Escape, repeated Escape and an SDL_QUIT event must make the process exit with code
// 0 after printing "clean exit".
TEST_F(PadTest, EscapeQuitAndEscapeRepeatsEndTheProgramCleanly) {
  Start();
  for (int kind = 0; kind < 3; ++kind) {
    // dup2 sends stdout to stderr, so the death test's matcher, which reads stderr, also sees what
    // the pad layer prints to stdout.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          if (kind == 2) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
          } else {
            PushKey(SDLK_ESCAPE, kind == 1);
          }
          Pad_ReadAll();
          std::fprintf(stderr, "still running\n");
        },
        testing::ExitedWithCode(0), "clean exit\n")
        << kind;
  }
}

// A plain function pointer carries no state, so the count of hold checks lives in a global.
int g_hold_polls = 0;
bool HoldFiveTimes() { return ++g_hold_polls <= 5; }
bool HoldAlways() { return true; }

// A quit asked while the game holds it off (a card command list halfway)
// waits, polled once a frame, until the hold ends, or three seconds at most.
TEST_F(PadTest, AQuitWaitsWhileTheGameHoldsIt) {
  Start();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Pad_SetQuitHold(&HoldFiveTimes);
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        for (int frame = 0; frame < 100; ++frame) {
          // The frame markers pin down in which frame's poll the held-off quit finally exits.
          std::fprintf(stderr, "frame %d\n", frame);
          Pad_ReadAll();
        }
        std::fprintf(stderr, "still running\n");
      },
      testing::ExitedWithCode(0), "frame 4\nclean exit\n");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        Pad_SetQuitHold(&HoldAlways);
        PushKey(SDLK_ESCAPE);
        const Uint32 start = SDL_GetTicks();
        for (int frame = 0; frame < 200; ++frame) {
          // Frames of 50 ms for 200 frames run about ten seconds, longer than the cap, so the exit
          // must follow the message printed once 2900 ms have passed.
          if (SDL_GetTicks() - start >= 2900) std::fprintf(stderr, "after the hold's time\n");
          Pad_ReadAll();
          SDL_Delay(50);
        }
        std::fprintf(stderr, "still running\n");
      },
      testing::ExitedWithCode(0), "after the hold's time\nclean exit\n");
}

TEST_F(PadTest, F3TogglesModernLightingOncePerPress) {
  Start();
  CaptureOutput out;
  PushKey(SDLK_F3);
  // A repeat while F3 is held must not toggle again; only a fresh press after the release does.
  PushKey(SDLK_F3, /*repeat=*/true);  // held down: ignored
  PushKey(SDLK_F3, false, SDL_KEYUP);
  Pad_ReadAll();
  EXPECT_TRUE(hal::gs::Renderer_IsOriginalLook());
  PushKey(SDLK_F3);
  Pad_ReadAll();
  EXPECT_FALSE(hal::gs::Renderer_IsOriginalLook());
  EXPECT_THAT(out.out(), testing::HasSubstr("[GS] modern lighting off\n[GS] modern lighting on\n"));
}

TEST_F(PadTest, F11HeldDownTogglesFullscreenOnce) {
  Start();
  PushKey(SDLK_F11);
  PushKey(SDLK_F11, /*repeat=*/true);
  PushKey(SDLK_F11, /*repeat=*/true);
  Pad_ReadAll();
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  // Three events for one held key toggle fullscreen once.
  EXPECT_EQ(v.fullscreen, 1);
  PushKey(SDLK_F11, false, SDL_KEYUP);
  PushKey(SDLK_F11);
  Pad_ReadAll();
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fullscreen, 0);
}

// --- vibration ---

GuestAddr Manager(std::uint32_t word) {
  // A guest word standing for the manager; the tests use 1 to allow vibration and 0 to refuse it.
  auto* p = static_cast<std::uint32_t*>(Guest_Alloc(4));
  *p = word;
  return Guest_Addr(p);
}

// Request layout: 16 small-motor on/off bytes (alternating 0 and 1), 16 large-motor levels from
// offset 16 (0, 10 and so on up to 150), a 16-bit step length at 32 and a poll count at 34.
GuestAddr Request(std::int16_t step_length, std::uint16_t polls) {
  auto* p = static_cast<std::uint8_t*>(Guest_Alloc(36));
  for (int i = 0; i < 16; ++i) {
    p[i] = static_cast<std::uint8_t>(i & 1);
    p[16 + i] = static_cast<std::uint8_t>(10 * i);
  }
  const GuestAddr r = Guest_Addr(p);
  Guest_WriteI16(r + 32, step_length);
  Guest_WriteU16(r + 34, polls);
  return r;
}

TEST_F(PadTest, SetVibrationCopiesTheRequestUnlessRefused) {
  const GuestAddr request = Request(3, 9);
  Guest_WriteU16(kPort0 + kVibStep, 5);
  Guest_WriteU16(kPort0 + kVibCounter, 5);
  // Refusals return 1 and leave the record as it was: a manager word of 0, a null manager, a port
  // beyond 1, or a null request.
  EXPECT_EQ(Pad_SetVibration(Manager(0), 0, request), 1);
  EXPECT_EQ(Guest_ReadU16(kPort0 + kVibPollsLeft), 0);
  EXPECT_EQ(Pad_SetVibration(0, 0, request), 1);
  EXPECT_EQ(Pad_SetVibration(Manager(1), 2, request), 1);  // a character id beyond the pads
  EXPECT_EQ(Pad_SetVibration(Manager(1), 0, 0), 1);
  EXPECT_EQ(Guest_ReadU16(kPort0 + kVibStep), 5);

  // Accepted, the call returns 0, copies the 32 step bytes, length and poll count, and restarts
  // the step and its counter at 0.
  EXPECT_EQ(Pad_SetVibration(Manager(1), 1, request), 0);
  const GuestAddr p1 = kPort1;
  EXPECT_EQ(std::memcmp(Guest_Ptr(p1 + kVibOn), Guest_Ptr(request), 32), 0);
  EXPECT_EQ(Guest_ReadI16(p1 + kVibStepLength), 3);
  EXPECT_EQ(Guest_ReadU16(p1 + kVibPollsLeft), 9);
  EXPECT_EQ(Guest_ReadU16(p1 + kVibStep), 0);
  EXPECT_EQ(Guest_ReadU16(p1 + kVibCounter), 0);
}

TEST_F(PadTest, VibrationStepsLastStepLengthPlusTwoPolls) {
  Start();
  // Step length 1 gives each step three polls, the length plus two.
  ASSERT_EQ(Pad_SetVibration(Manager(1), 0, Request(1, 10)), 0);
  std::vector<int> steps, left;
  for (int i = 0; i < 12; ++i) {
    Pad_ReadAll();
    steps.push_back(Guest_ReadU16(kPort0 + kVibStep));
    left.push_back(Guest_ReadU16(kPort0 + kVibPollsLeft));
  }
  // The count of polls left falls to 0 and then stays there, and so does the step.
  EXPECT_THAT(left, testing::ElementsAre(9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0));
  // Step length 1: each step plays 3 polls; the last poll stops, nothing moves after.
  EXPECT_THAT(steps, testing::ElementsAre(0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3));
}

// Installed, a fake answers every game read (ports other than 0 and 1 read as
// nothing connected) and counts the frame reads and resets, leaving the
// records alone; an inner fake gives the outer one back, and with none left
// the pad layer reads the records again.
TEST_F(PadTest, GameReadsGoToAnInstalledFake) {
  Start();
  Pad_ReadAll();
  Guest_WriteU16(kPort0 + kHeld, 0x0040);
  {
    qmr::test::PadFake outer;
    std::vector<std::string> told;
    outer.on_call = [&told](std::string_view call) { told.emplace_back(call); };
    outer.ports[0] = {.held = 0x0800, .pressed = 0x0020, .stick_held = 1, .stick_pressed = 2, .state = 6,
                      .stick_x = 10, .stick_y = 250};
    outer.ports[1].held = 0x0010;
    Pad_ReadAll();
    Pad_Reset();
    EXPECT_EQ(Guest_ReadU16(kPort0 + kHeld), 0x0040);  // the records are not touched
    EXPECT_EQ(Pad_GetHeld(0, 0), 0x0800);
    EXPECT_EQ(Pad_GetHeld(0, 1), 0x0010);
    // Ports other than 0 and 1 read as nothing.
    EXPECT_EQ(Pad_GetHeld(0, 2), 0);
    EXPECT_EQ(Pad_GetPressed(0, 0), 0x0020);
    EXPECT_EQ(Pad_GetStickHeld(0, 0), 1);
    EXPECT_EQ(Pad_GetStickPressed(0, 0), 2);
    EXPECT_EQ(Pad_GetState(0, 0), 6);
    EXPECT_EQ(Pad_GetState(0, -1), 0);
    std::uint8_t x = 0, y = 0;
    Pad_GetAnalogB(0, 0, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 250);
    EXPECT_EQ(outer.reads, 1);
    EXPECT_EQ(outer.resets, 1);
    EXPECT_THAT(told, testing::ElementsAre("read_all", "reset"));
    {
      qmr::test::PadFake inner;
      // A fresh fake with default values answers instead of the outer one.
      EXPECT_EQ(Pad_GetHeld(0, 0), 0);
      Pad_ReadAll();
      EXPECT_EQ(inner.reads, 1);
    }
    EXPECT_EQ(Pad_GetHeld(0, 0), 0x0800);
    EXPECT_EQ(outer.reads, 1);
  }
  // With no fake left, reads come from the records again, where 0x0040 was written before.
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040);
  // Pad_SetCalls(nullptr) yields the built-in call table once every fake is gone.
  EXPECT_EQ(Pad_SetCalls(nullptr), &Pad_BuiltCalls());
}

}  // namespace
