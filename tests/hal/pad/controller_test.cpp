// Game controllers through SDL's virtual joysticks.
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hal/pad/pad.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;
using namespace pad_record;

struct RumbleCall {
  int low, high;
};

// A virtual controller with every standard button and axis; it records the
// rumble it is asked for.
class VirtualController {
 public:
  explicit VirtualController(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualController*>(self)->rumble.push_back({low, high});
      return 0;
    };
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index_, 0) << SDL_GetError();
    id_ = SDL_JoystickGetDeviceInstanceID(index_);
  }
  ~VirtualController() {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    Detach();
  }
  void Detach() {
    if (id_ < 0) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }
    id_ = -1;
  }
  SDL_Joystick* Joystick() {
    if (joystick_ == nullptr) joystick_ = SDL_JoystickFromInstanceID(id_);
    if (joystick_ != nullptr) joystick_ = SDL_JoystickOpen(DeviceIndex());  // our own reference
    return joystick_;
  }
  void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(Joystick(), b, down); }
  void Axis(SDL_GameControllerAxis a, int v) { SDL_JoystickSetVirtualAxis(Joystick(), a, static_cast<Sint16>(v)); }

  std::vector<RumbleCall> rumble;

 private:
  int DeviceIndex() const {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) return i;
    }
    return -1;
  }
  int index_ = -1;
  SDL_JoystickID id_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

class ControllerTest : public qmr::test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    env_.Set("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Pad_Init();
  }
  void TearDown() override {
    Pad_Shutdown();
    SDL_Quit();
    GuestMemoryTest::TearDown();
  }
  ScopedEnv env_;
};

constexpr GuestAddr kPort0 = kGuestPadRecords;
constexpr GuestAddr kPort1 = kGuestPadRecords + 128;

TEST_F(ControllerTest, ControllersTakePortsInOrderAndFeedTheirButtons) {
  auto out = std::make_unique<CaptureOutput>();
  auto first = std::make_unique<VirtualController>("First Pad");
  VirtualController second("Second Pad");
  Pad_ReadAll();
  std::string printed = out->out();
  out.reset();
  EXPECT_THAT(printed, testing::HasSubstr("[PAD] port 0: First Pad\n[PAD] port 1: Second Pad\n"));
  EXPECT_TRUE(Pad_IsConnected(1));
  EXPECT_EQ(Guest_ReadI32(kPort1 + kState), 6);

  first->Button(SDL_CONTROLLER_BUTTON_A, true);
  // Trigger axes span the joystick's whole range: -8768 reads as 11999.
  first->Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -8700);
  first->Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -8768);
  second.Button(SDL_CONTROLLER_BUTTON_START, true);
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF & ~(kPadHostCross | kPadHostL2));
  EXPECT_EQ(Pad_GetHeld(0, 0), 0x0040 | 0x0001);
  EXPECT_EQ(Pad_GetHeld(0, 1), 0x0800 | 0x8000);
  EXPECT_EQ(Pad_GetPressed(0, 1), 0x0800 | 0x8000);

  // Unplugged, port 0 is dropped at the next scan (every 61st poll); the
  // keyboard keeps port 0 connected, port 1 keeps its controller.
  first->Detach();
  first.reset();
  for (int i = 0; i < 61; ++i) Pad_ReadAll();
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF);
  EXPECT_EQ(Guest_ReadI32(kPort0 + kState), 6);
  EXPECT_TRUE(Pad_IsConnected(1));
  // A new controller fills the free port, never the taken one.
  VirtualController third("Third Pad");
  out = std::make_unique<CaptureOutput>();
  for (int i = 0; i < 61; ++i) Pad_ReadAll();
  printed = out->out();
  out.reset();
  EXPECT_EQ(printed, "[PAD] port 0: Third Pad\n");
}

TEST_F(ControllerTest, SticksOverrideOnlyOutsideTheDeadZone) {
  env_.Set("QMR_LSTICK", "20,30");
  VirtualController pad("Pad");
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftX(0), 20);  // centred controller: the scripted value stands
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 4915);  // 15 %: dead zone
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetLeftX(0), 255);
  EXPECT_EQ(Pad_GetLeftY(0), 255);
  EXPECT_EQ(Pad_GetRightX(0), 128);
  EXPECT_EQ(Pad_GetStickHeld(0, 0), kPadRight | kPadDown);
}

TEST_F(ControllerTest, ScriptedRunsTakeNoController) {
  env_.Set("QMR_TOUR", "1");
  std::string printed;
  VirtualController pad("Pad");
  {
    CaptureOutput out;
    for (int i = 0; i < 62; ++i) Pad_ReadAll();
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    Pad_ReadAll();
    printed = out.out();
  }
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF);
  EXPECT_EQ(printed.find("[PAD]"), std::string::npos);
}

TEST_F(ControllerTest, ANewSessionStartsFreshAfterShutdown) {
  // A scripted session, muted, with a stick forced and its scan countdown
  // running, is ended.
  {
    ScopedEnv scripted;
    scripted.Set("QMR_TOUR", "1");
    Pad_ReadAll();
    Pad_PushLeftStick(10, 20);
    Pad_SetMuted(true);
  }
  Pad_Shutdown();
  // The next session decides from its own environment and scans at once;
  // nothing of the old one holds the new controller back.
  Pad_Init();
  VirtualController pad("Pad");
  std::string printed;
  {
    CaptureOutput out;
    Pad_ReadAll();
    printed = out.out();
  }
  EXPECT_EQ(printed, "[PAD] port 0: Pad\n");
  EXPECT_EQ(Pad_GetLeftX(0), 128);
  EXPECT_EQ(Pad_GetLeftY(0), 128);
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  Pad_ReadAll();
  EXPECT_EQ(Pad_GetButtons(0), 0xFFFF & ~kPadHostCross);
}

TEST_F(ControllerTest, VibrationPlaysOnTheMotorsAndStops) {
  VirtualController pad("Pad");
  Pad_ReadAll();
  auto* req = static_cast<std::uint8_t*>(Guest_Alloc(36));
  req[0] = 1;     // step 0: small motor on, large 0x40
  req[16] = 0x40;
  req[1] = 0;     // step 1: small off, large 0x80
  req[17] = 0x80;
  Guest_WriteI16(Guest_Addr(req) + 32, 0);  // each step 2 polls
  Guest_WriteU16(Guest_Addr(req) + 34, 5);  // 4 polls of play, then stop
  auto* manager = static_cast<std::uint32_t*>(Guest_Alloc(4));
  *manager = 1;
  ASSERT_EQ(Pad_SetVibration(Guest_Addr(manager), 0, Guest_Addr(req)), 0);
  pad.rumble.clear();
  for (int i = 0; i < 6; ++i) Pad_ReadAll();
  std::vector<std::pair<int, int>> calls;
  for (const RumbleCall& c : pad.rumble) calls.emplace_back(c.low, c.high);
  // (SDL passes on a renewed request only when the values change.)
  EXPECT_THAT(calls, testing::ElementsAre(std::pair(0x4040, 0xFFFF), std::pair(0x8080, 0),
                                          std::pair(0, 0)));
  // A reset stops the motors at once.
  pad.rumble.clear();
  Pad_Rumble(0, 1, 0);
  Pad_Reset();
  ASSERT_EQ(pad.rumble.size(), 2u);
  EXPECT_EQ(pad.rumble[1].low, 0);
  EXPECT_EQ(pad.rumble[1].high, 0);
}

}  // namespace
