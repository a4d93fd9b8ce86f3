#pragma once
// Pad input: the console's pad library stood in for by the keyboard, up to two
// SDL game controllers and scripted input. Pad_Poll fills the host pad block
// in the console's raw format once a frame; Pad_ReadAll turns it into the
// game's own pad records in guest memory, which game code reads through the
// game-facing accessors below.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// Host button bits: the console's order, active-low (a held button reads 0).
inline constexpr std::uint16_t kPadHostSelect = 0x0001;
inline constexpr std::uint16_t kPadHostL3 = 0x0002;
inline constexpr std::uint16_t kPadHostR3 = 0x0004;
inline constexpr std::uint16_t kPadHostStart = 0x0008;
inline constexpr std::uint16_t kPadHostUp = 0x0010;
inline constexpr std::uint16_t kPadHostRight = 0x0020;
inline constexpr std::uint16_t kPadHostDown = 0x0040;
inline constexpr std::uint16_t kPadHostLeft = 0x0080;
inline constexpr std::uint16_t kPadHostL2 = 0x0100;
inline constexpr std::uint16_t kPadHostR2 = 0x0200;
inline constexpr std::uint16_t kPadHostL1 = 0x0400;
inline constexpr std::uint16_t kPadHostR1 = 0x0800;
inline constexpr std::uint16_t kPadHostTriangle = 0x1000;
inline constexpr std::uint16_t kPadHostCircle = 0x2000;
inline constexpr std::uint16_t kPadHostCross = 0x4000;
inline constexpr std::uint16_t kPadHostSquare = 0x8000;

// Game button bits (active-high) of the direction bits the sticks set.
inline constexpr std::uint16_t kPadUp = 0x1000;
inline constexpr std::uint16_t kPadRight = 0x2000;
inline constexpr std::uint16_t kPadDown = 0x4000;
inline constexpr std::uint16_t kPadLeft = 0x8000;

// The game's pad records, 128 bytes per port, and the idle counters.
inline constexpr GuestAddr kGuestPadRecords = 0x307140;
inline constexpr GuestAddr kGuestPadRecordSize = 128;
inline constexpr GuestAddr kGuestPadIdle = 0x307580;

// Fields of GuestPadRecord (offsets in the port's record).
namespace pad_record {
inline constexpr GuestAddr kState = 4;          // i32: 6 connected, 0 not
inline constexpr GuestAddr kHeld = 8;           // u16 game bits
inline constexpr GuestAddr kHeldBefore = 10;
inline constexpr GuestAddr kPressed = 12;
inline constexpr GuestAddr kStick = 16;         // left-stick direction bits
inline constexpr GuestAddr kStickBefore = 18;
inline constexpr GuestAddr kStickPressed = 20;
inline constexpr GuestAddr kStick2 = 22;        // right-stick direction bits
inline constexpr GuestAddr kStick2Before = 24;
inline constexpr GuestAddr kStick2Pressed = 26;
inline constexpr GuestAddr kRightX = 36;        // u8 analog bytes
inline constexpr GuestAddr kRightY = 37;
inline constexpr GuestAddr kLeftX = 38;
inline constexpr GuestAddr kLeftY = 39;
inline constexpr GuestAddr kVibOn = 64;         // u8[16] small motor on/off per step
inline constexpr GuestAddr kVibStrength = 80;   // u8[16] large motor per step
inline constexpr GuestAddr kVibStepLength = 96; // i16
inline constexpr GuestAddr kVibPollsLeft = 98;  // u16, 0 idle
inline constexpr GuestAddr kVibStep = 100;      // u16 0..15
inline constexpr GuestAddr kVibCounter = 102;   // u16
}  // namespace pad_record

// A port's pad record, as readers outside the pad library see it.
struct GuestPadRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kGuestPadRecordSize;
  // The game's button bits held this frame.
  GuestField<std::uint16_t> held() const { return At<std::uint16_t>(pad_record::kHeld); }
};

// A vibration request as the game hands it to Pad_SetVibration: sixteen
// steps of the two motors, the length of a step and the number of polls.
struct VibrationRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 36;
  // Small motor on/off and large motor strength, per step.
  GuestArray<std::uint8_t, 16> on() const { return ArrayAt<std::uint8_t, 16>(0); }
  GuestArray<std::uint8_t, 16> strength() const { return ArrayAt<std::uint8_t, 16>(16); }
  GuestField<std::int16_t> step_length() const { return At<std::int16_t>(32); }
  GuestField<std::int16_t> polls() const { return At<std::int16_t>(34); }
};

inline constexpr GuestAddr Pad_RecordAddr(std::int32_t port) {
  return kGuestPadRecords + kGuestPadRecordSize * static_cast<GuestAddr>(port);
}

// The console's raw pad data, in the order the pad layer keeps it.
struct HostPadBlock {
  std::uint8_t forced_left_x = 128;  // port 0, set by Pad_PushLeftStick
  std::uint8_t forced_left_y = 128;
  std::uint8_t right_y[2] = {128, 128};
  std::uint8_t right_x[2] = {128, 128};
  std::uint8_t left_y[2] = {128, 128};
  std::uint8_t left_x[2] = {128, 128};
  std::uint16_t buttons[2] = {0xFFFF, 0xFFFF};  // host bits, active-low
};

// The block as the last poll left it.
const HostPadBlock& Pad_HostBlock();

// Host-facing operations.
void Pad_Init();      // game-controller subsystem, then the input script
void Pad_Shutdown();  // closes both controllers
void Pad_ReadAll();   // once a frame: events, poll, guest records
void Pad_Reset();     // drops the edges so a held button counts as new again
void Pad_Poll();      // fills the host pad block
void Pad_SetMuted(bool muted);
void Pad_PushLeftStick(std::uint8_t x, std::uint8_t y);
std::int32_t Pad_GetButtons(std::int32_t port);  // -1 for a port other than 0 and 1
std::int32_t Pad_GetLeftX(std::int32_t port);    // -128 for a port other than 0 and 1
std::int32_t Pad_GetLeftY(std::int32_t port);
std::int32_t Pad_GetRightX(std::int32_t port);
std::int32_t Pad_GetRightY(std::int32_t port);
bool Pad_IsConnected(std::int32_t port);
void Pad_Rumble(std::int32_t port, std::int32_t small, std::int32_t large);

// The window events the layers above see, each installed by its owner when
// the program starts (none until then): the tools see every event first and
// keep it from the game by returning true; F4 asks the world's next step to
// say where the player is.
typedef union SDL_Event SDL_Event;
void Pad_SetEventFilter(bool (*filter)(const SDL_Event& event));
void Pad_SetWhereKey(void (*on_where_key)());
// A quit (window closed, Escape, or the quit event SIGTERM becomes) waits
// while `hold` says so, polling on every frame, for three seconds at most;
// the game runs on meanwhile. Installed by the memory card's screens, so that
// a quit never leaves part of a save on the card.
void Pad_SetQuitHold(bool (*hold)());

// Left-stick direction bits of an analog pair (the same rule for the right
// stick): below 80 or above 176 on an axis sets that direction.
std::uint16_t Pad_StickDirections(std::uint8_t x, std::uint8_t y);

// Analog bytes of a controller stick from its two axes: a round dead zone,
// the round gate stretched toward the square's corners, 1..255 with 128 the
// centre. Pad_ReadStick reads the axes from an open controller.
void Pad_StickBytes(std::int16_t axis_x, std::int16_t axis_y, std::uint8_t& x, std::uint8_t& y);
// (SDL's own declaration, so that users of this header need not see SDL.)
typedef struct _SDL_GameController SDL_GameController;
void Pad_ReadStick(SDL_GameController* controller, int axis_x, int axis_y, std::uint8_t& x,
                   std::uint8_t& y);

// Keyboard: the host button word of port 0 (from 0xFFFF) and both sticks of
// port 0, from SDL's key-state array of `count` scancodes.
std::uint16_t Pad_KeyboardButtons(const std::uint8_t* keys, int count);
void Pad_KeyboardSticks(const std::uint8_t* keys, int count, HostPadBlock& block);

// Game-facing accessors: the console pad library's calls. `manager` is the
// handle of Pad_GetManager. Ports other than 0 and 1 read as a port with
// nothing connected.
std::uint16_t Pad_GetHeld(std::uint32_t manager, std::int32_t port);
std::uint16_t Pad_GetPressed(std::uint32_t manager, std::int32_t port);
std::uint16_t Pad_GetStickHeld(std::uint32_t manager, std::int32_t port);
std::uint16_t Pad_GetStickPressed(std::uint32_t manager, std::int32_t port);
std::uint16_t Pad_GetStick2Held(std::uint32_t manager, std::int32_t port);
std::int32_t Pad_GetAnalogA(std::uint32_t manager, std::int32_t port, std::uint8_t* x,
                            std::uint8_t* y);  // right stick
std::int32_t Pad_GetAnalogB(std::uint32_t manager, std::int32_t port, std::uint8_t* x,
                            std::uint8_t* y);  // left stick
std::int32_t Pad_GetState(std::uint32_t manager, std::int32_t port);
// Copies a 36-byte vibration request into the port's record and restarts it;
// 0 on success, 1 (and nothing changed) for a handle holding 0 or outside
// guest memory, a port other than 0 and 1, or a request outside guest memory.
std::int32_t Pad_SetVibration(std::uint32_t manager, std::int32_t port, GuestAddr request);

// Where the game's pad reads go (Pad_ReadAll, Pad_Reset and the accessors
// above but the right sticks): the pad layer, or a test's stand-in.
// Pad_SetCalls(nullptr) puts the pad layer back; it returns the table that
// was in place, so that an install can be undone in turn.
struct PadCalls {
  void (*read_all)();
  void (*reset)();
  std::uint16_t (*get_held)(std::uint32_t manager, std::int32_t port);
  std::uint16_t (*get_pressed)(std::uint32_t manager, std::int32_t port);
  std::uint16_t (*get_stick_held)(std::uint32_t manager, std::int32_t port);
  std::uint16_t (*get_stick_pressed)(std::uint32_t manager, std::int32_t port);
  std::int32_t (*get_analog_b)(std::uint32_t manager, std::int32_t port, std::uint8_t* x, std::uint8_t* y);
  std::int32_t (*get_state)(std::uint32_t manager, std::int32_t port);
};
const PadCalls* Pad_SetCalls(const PadCalls* calls);
// The pad layer's own calls (for a stand-in that passes calls on).
const PadCalls& Pad_BuiltCalls();
