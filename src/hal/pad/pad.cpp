/*
 * Turns host input into the guest's pad records once per game poll. ReadAll drains SDL events and
 * lets a held-off quit through. Pad_Poll then builds the HostPadBlock from the keyboard, the input
 * script, the stick scripts, a pushed stick and up to two game controllers. ReadPort writes each
 * port's held, newly pressed, stick-direction and analog fields, and steps vibration, in guest
 * memory. Host button words are active-low and get inverted and byte-swapped into guest order. The
 * game reaches all this through a PadCalls table that Pad_SetCalls can swap.
 */
#include "hal/pad/pad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/input_script.h"

namespace {

// Host-side state for one Pad_Init..Pad_Shutdown session, reset to defaults as a whole by
// Pad_Shutdown.
struct PadState {
  HostPadBlock block;
  SDL_GameController* controllers[2] = {nullptr, nullptr};
  // Polls left before the next controller scan. It starts at 0, so the first poll scans.
  int rescan_countdown = 0;
  std::optional<bool> scripted_run;  // decided the first time a scan is due
  // Polls for which the pushed left stick still overrides port 0's scripted and keyboard values.
  int forced_stick_polls = 0;
  // When set, Pad_Poll reports every button released and every stick centred, after all sources
  // have been read.
  bool muted = false;
};

PadState& S() {
  static PadState state;
  return state;
}

// Only ports 0 and 1 exist; every accessor checks this before indexing the two-element arrays.
bool ValidPort(std::int32_t port) { return port == 0 || port == 1; }

// Installed from static initializers: constant-initialised.
bool (*g_event_filter)(const SDL_Event&) = nullptr;
void (*g_where_key)() = nullptr;

// host_bit is cleared from the active-low word while the key or button is down.
struct KeyButton {
  SDL_Keycode key;
  SDL_GameControllerButton button;  // SDL_CONTROLLER_BUTTON_INVALID: a trigger axis
  std::uint16_t host_bit;
};

// The button table: keyboard key (by key code) and controller button of every
// host bit.
constexpr KeyButton kButtons[] = {
    {SDLK_RSHIFT, SDL_CONTROLLER_BUTTON_BACK, kPadHostSelect},
    {SDLK_c, SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadHostL3},
    {SDLK_v, SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadHostR3},
    {SDLK_RETURN, SDL_CONTROLLER_BUTTON_START, kPadHostStart},
    {SDLK_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, kPadHostUp},
    {SDLK_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadHostRight},
    {SDLK_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadHostDown},
    {SDLK_LEFT, SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadHostLeft},
    {SDLK_e, SDL_CONTROLLER_BUTTON_INVALID, kPadHostL2},
    {SDLK_r, SDL_CONTROLLER_BUTTON_INVALID, kPadHostR2},
    {SDLK_q, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadHostL1},
    {SDLK_w, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadHostR1},
    {SDLK_s, SDL_CONTROLLER_BUTTON_Y, kPadHostTriangle},
    {SDLK_x, SDL_CONTROLLER_BUTTON_B, kPadHostCircle},
    {SDLK_z, SDL_CONTROLLER_BUTTON_A, kPadHostCross},
    {SDLK_a, SDL_CONTROLLER_BUTTON_X, kPadHostSquare},
};

// A trigger axis above 12000 (of 32767) counts as the L2 or R2 button.
constexpr int kTriggerThreshold = 12000;

// Scancodes outside the keyboard-state array, or unknown, read as up.
bool KeyDown(const std::uint8_t* keys, int count, SDL_Scancode code) {
  return code > SDL_SCANCODE_UNKNOWN && code < count && keys[code] != 0;
}

// Any of these variables being set, even to an empty value, marks a scripted run.
bool ScriptedRun() {
  for (const char* name : {"QMR_INPUT", "QMR_TOUR", "QMR_EXIT_FRAME"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

// First closes detached controllers, then opens game controllers into free slots, port 0 first.
// Devices already open, matched by instance id, are skipped. The scan stops as soon as both slots
// are filled.
void ScanControllers() {
  PadState& s = S();
  for (SDL_GameController*& c : s.controllers) {
    if (c != nullptr && !SDL_GameControllerGetAttached(c)) {
      SDL_GameControllerClose(c);
      c = nullptr;
    }
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    int port = s.controllers[0] == nullptr ? 0 : s.controllers[1] == nullptr ? 1 : -1;
    if (port < 0) return;
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    bool open = false;
    for (SDL_GameController* c : s.controllers) {
      if (c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) open = true;
    }
    if (open) continue;
    SDL_GameController* c = SDL_GameControllerOpen(i);
    if (c == nullptr) continue;
    s.controllers[port] = c;
    const char* name = SDL_GameControllerName(c);
    std::printf("[PAD] port %d: %s\n", port, name != nullptr ? name : "");
  }
}

// ANDs into the word that keyboard and script already built, so a button counts as held if any
// source holds it.
void ReadController(int port) {
  PadState& s = S();
  SDL_GameController* c = s.controllers[port];
  if (c == nullptr) return;
  std::uint16_t& word = s.block.buttons[port];
  for (const KeyButton& b : kButtons) {
    if (b.button != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, b.button)) {
      word &= static_cast<std::uint16_t>(~b.host_bit);
    }
  }
  if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold) {
    word &= static_cast<std::uint16_t>(~kPadHostL2);
  }
  if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold) {
    word &= static_cast<std::uint16_t>(~kPadHostR2);
  }
  // A stick outside its dead zone overrides the keyboard and scripted values.
  std::uint8_t lx, ly, rx, ry;
  Pad_ReadStick(c, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, lx, ly);
  Pad_ReadStick(c, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, rx, ry);
  // 128 means the controller stick is inside its dead zone, which leaves the earlier value in
  // place.
  auto take = [](std::uint8_t& dst, std::uint8_t v) {
    if (v != 128) dst = v;
  };
  take(s.block.left_x[port], lx);
  take(s.block.left_y[port], ly);
  take(s.block.right_x[port], rx);
  take(s.block.right_y[port], ry);
}

void Exit() {
  std::printf("clean exit\n");
  std::fflush(stdout);
  std::exit(0);
}

// A quit asked while the game holds it off waits for the hold to end, at
// most this long.
constexpr Uint32 kQuitHoldMs = 3000;
bool (*g_quit_hold)() = nullptr;
bool g_quit_asked = false;
Uint32 g_quit_asked_at = 0;

bool QuitHeld() { return g_quit_hold != nullptr && g_quit_hold(); }

// Exits at once unless the game holds quits off. A repeated ask keeps the first time, so the
// 3-second limit is counted from the first request.
void AskQuit() {
  if (!QuitHeld()) Exit();
  if (g_quit_asked) return;
  g_quit_asked = true;
  g_quit_asked_at = SDL_GetTicks();
  std::printf("[PAD] quitting once the game has finished what it is writing\n");
  std::fflush(stdout);
}

// Once a frame: a quit that waited goes through when the hold has ended or
// has lasted too long.
void QuitWhenFree() {
  // Unsigned tick subtraction still gives the right elapsed time if the counter wraps between the
  // ask and now.
  if (g_quit_asked && (!QuitHeld() || SDL_GetTicks() - g_quit_asked_at >= kQuitHoldMs)) Exit();
}

// The filter can consume any event first. Escape quits even on key repeat, since it is checked
// before repeats are dropped; the function keys act only on the first press.
void HandleEvent(const SDL_Event& e) {
  if (g_event_filter != nullptr && g_event_filter(e)) return;
  if (e.type == SDL_QUIT) return AskQuit();
  if (e.type != SDL_KEYDOWN) return;
  if (e.key.keysym.sym == SDLK_ESCAPE) return AskQuit();
  if (e.key.repeat != 0) return;
  switch (e.key.keysym.sym) {
    case SDLK_F11:
      hal::gs::Renderer_ToggleFullscreen();
      break;
    case SDLK_F3:
      std::printf("[GS] modern lighting %s\n", hal::gs::Renderer_ToggleModernLighting() ? "on" : "off");
      break;
    case SDLK_F4:
      if (g_where_key != nullptr) g_where_key();
      break;
    default:
      break;
  }
}

// Plays the port's vibration request one poll further.
void StepVibration(std::int32_t port) {
  using namespace pad_record;
  const GuestAddr rec = Pad_RecordAddr(port);
  std::uint16_t left = Guest_ReadU16(rec + kVibPollsLeft);
  if (left == 0) return;
  --left;
  Guest_WriteU16(rec + kVibPollsLeft, left);
  // The step index is kept in 0..15 whatever game code wrote there.
  const std::uint16_t step = Guest_ReadU16(rec + kVibStep) & 15;
  // The last poll of a request stops the motors.
  if (left == 0) {
    Pad_Rumble(port, 0, 0);
  } else {
    Pad_Rumble(port, Guest_ReadU8(rec + kVibOn + step) != 0 ? 1 : 0,
               Guest_ReadU8(rec + kVibStrength + step));
  }
  const std::uint16_t counter = Guest_ReadU16(rec + kVibCounter);
  if (Guest_ReadI16(rec + kVibStepLength) < counter) {
    Guest_WriteU16(rec + kVibStep, static_cast<std::uint16_t>((step + 1) & 15));
    Guest_WriteU16(rec + kVibCounter, 0);
  } else {
    Guest_WriteU16(rec + kVibCounter, static_cast<std::uint16_t>(counter + 1));
  }
}

void WriteAnalog(GuestAddr rec, std::uint8_t rx, std::uint8_t ry, std::uint8_t lx, std::uint8_t ly) {
  using namespace pad_record;
  Guest_WriteU8(rec + kRightX, rx);
  Guest_WriteU8(rec + kRightY, ry);
  Guest_WriteU8(rec + kLeftX, lx);
  Guest_WriteU8(rec + kLeftY, ly);
}

// Half-open range, so the byte at to itself is left alone.
void ClearBytes(GuestAddr from, GuestAddr to) {  // [from, to)
  for (GuestAddr a = from; a < to; ++a) Guest_WriteU8(a, 0);
}

// A disconnected port gets state 0, cleared button and stick fields, centred sticks and no pending
// vibration. A connected port gets state 6. The previous held and stick words move into the before
// fields, and each pressed field keeps only the bits that were not held at the last poll.
void ReadPort(std::int32_t port) {
  using namespace pad_record;
  const GuestAddr rec = Pad_RecordAddr(port);
  // Each port has a 4-byte idle counter after kGuestPadIdle.
  const GuestAddr idle = kGuestPadIdle + 4 * static_cast<GuestAddr>(port);
  if (!Pad_IsConnected(port)) {
    Guest_WriteI32(rec + kState, 0);
    ClearBytes(rec + kHeld, rec + kPressed + 2);
    ClearBytes(rec + kStick, rec + kStick2Pressed + 2);
    WriteAnalog(rec, 0x80, 0x80, 0x80, 0x80);
    Guest_WriteU16(rec + kVibPollsLeft, 0);
    return;
  }
  Guest_WriteI32(rec + kState, 6);
  StepVibration(port);
  const HostPadBlock& b = S().block;
  const std::uint16_t word = static_cast<std::uint16_t>(Pad_GetButtons(port));
  const std::uint16_t held = static_cast<std::uint16_t>(~word);
  // For example, a held host bit 0x4000 becomes guest bit 0x0040.
  const std::uint16_t game = static_cast<std::uint16_t>((held >> 8) | (held << 8));
  WriteAnalog(rec, b.right_x[port], b.right_y[port], b.left_x[port], b.left_y[port]);
  const std::uint16_t old_held = Guest_ReadU16(rec + kHeld);
  const std::uint16_t old_stick = Guest_ReadU16(rec + kStick);
  const std::uint16_t old_stick2 = Guest_ReadU16(rec + kStick2);
  const std::uint16_t stick = Pad_StickDirections(b.left_x[port], b.left_y[port]);
  const std::uint16_t stick2 = Pad_StickDirections(b.right_x[port], b.right_y[port]);
  Guest_WriteU16(rec + kHeldBefore, old_held);
  Guest_WriteU16(rec + kStickBefore, old_stick);
  Guest_WriteU16(rec + kStick2Before, old_stick2);
  Guest_WriteU16(rec + kHeld, game);
  Guest_WriteU16(rec + kPressed, static_cast<std::uint16_t>(game & ~old_held));
  Guest_WriteU16(rec + kStick, stick);
  Guest_WriteU16(rec + kStick2, stick2);
  Guest_WriteU16(rec + kStickPressed, static_cast<std::uint16_t>(stick & ~old_stick));
  Guest_WriteU16(rec + kStick2Pressed, static_cast<std::uint16_t>(stick2 & ~old_stick2));
  const bool active = game != 0 || stick != 0 || stick2 != 0;
  // Counts consecutive polls with no button and no stick direction; any input resets it to 0.
  Guest_WriteU32(idle, active ? 0u : Guest_ReadU32(idle) + 1u);
}

// An invalid port reads as 0, which means nothing held.
std::uint16_t RecordWord(std::int32_t port, GuestAddr field) {
  return ValidPort(port) ? Guest_ReadU16(Pad_RecordAddr(port) + field) : 0;
}

// An invalid port reads as centred (0x80). Null output pointers are skipped, so a caller can ask
// for one axis only.
void ReadAnalog(std::int32_t port, GuestAddr fx, GuestAddr fy, std::uint8_t* x, std::uint8_t* y) {
  const std::uint8_t vx = ValidPort(port) ? Guest_ReadU8(Pad_RecordAddr(port) + fx) : 0x80;
  const std::uint8_t vy = ValidPort(port) ? Guest_ReadU8(Pad_RecordAddr(port) + fy) : 0x80;
  if (x != nullptr) *x = vx;
  if (y != nullptr) *y = vy;
}

}  // namespace

const HostPadBlock& Pad_HostBlock() { return S().block; }

// Loads the input script at start-up only; a changed QMR_INPUT takes effect after the next
// Pad_Init.
void Pad_Init() {
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  Pad_LoadInputScript();
}

void Pad_Shutdown() {
  for (SDL_GameController*& c : S().controllers) {
    if (c != nullptr) SDL_GameControllerClose(c);
    c = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  // The countdown, the scripted-run decision, a forced stick and the mute
  // belong to this session: a later Pad_Init scans at its first poll and
  // decides again from its own environment (and loads its own script).
  S() = PadState{};
  g_quit_asked = false;
}

// The order sets precedence. The keyboard and the script mask build port 0's word, and port 1
// starts all released. Sticks are centred, then set by the keyboard, QMR_LSTICK, QMR_RSTICK and
// the pushed stick, each later source overriding the earlier. Controllers then add their buttons
// and off-centre sticks, and muting overrides everything. Scans happen every 61 polls: on the
// first poll, then after the countdown runs from 60 to 0.
void Pad_Poll() {
  PadState& s = S();
  HostPadBlock& b = s.block;
  if (s.rescan_countdown < 1) {
    s.rescan_countdown = 60;
    // Decided once per session, so a scripted run never scans and never attaches a controller.
    if (!s.scripted_run) s.scripted_run = ScriptedRun();
    if (!*s.scripted_run) ScanControllers();
  } else {
    --s.rescan_countdown;
  }

  int count = 0;
  const std::uint8_t* keys = SDL_GetKeyboardState(&count);
  const std::int32_t frame = hal::gs::Renderer_FrameNumber();
  std::uint16_t word = Pad_KeyboardButtons(keys, count);
  word &= static_cast<std::uint16_t>(~InputScript_MaskAt(Pad_InputScript(), frame));
  b.buttons[0] = word;
  // Port 1 has no keyboard or script source, so it starts every poll with all buttons released.
  b.buttons[1] = 0xFFFF;
  b.right_x[1] = b.right_y[1] = 128;
  b.left_x[0] = b.left_y[0] = b.left_x[1] = b.left_y[1] = 128;
  Pad_KeyboardSticks(keys, count, b);

  // Both stick variables are read again on every poll, so they are parsed each frame.
  if (const char* v = std::getenv("QMR_LSTICK")) {
    if (std::optional<StickBytes> st = LeftStickScript_At(v, frame)) {
      b.left_x[0] = st->x;
      b.left_y[0] = st->y;
    }
  }
  if (const char* v = std::getenv("QMR_RSTICK")) {
    if (std::optional<StickBytes> st = RightStickScript_At(v, frame)) {
      b.right_x[0] = st->x;
      b.right_y[0] = st->y;
    }
  }
  if (s.forced_stick_polls > 0) {
    --s.forced_stick_polls;
    b.left_x[0] = b.forced_left_x;
    b.left_y[0] = b.forced_left_y;
  }
  ReadController(0);
  ReadController(1);
  if (s.muted) {
    b.buttons[0] = b.buttons[1] = 0xFFFF;
    for (int p = 0; p < 2; ++p) b.left_x[p] = b.left_y[p] = b.right_x[p] = b.right_y[p] = 0x80;
  }
}

// Key codes are turned into scancodes under the current layout, so the table follows the printed
// key rather than its physical position.
std::uint16_t Pad_KeyboardButtons(const std::uint8_t* keys, int count) {
  std::uint16_t word = 0xFFFF;
  for (const KeyButton& b : kButtons) {
    if (KeyDown(keys, count, SDL_GetScancodeFromKey(b.key))) word &= static_cast<std::uint16_t>(~b.host_bit);
  }
  return word;
}

// Left Shift gives full deflection (1 or 255) instead of 56 or 200. On the left stick, H beats F
// and G beats T, because they are written later. The left stick is only touched while a key is
// down, so it relies on the caller having centred it first. On the right stick, L beats J and K
// beats I.
void Pad_KeyboardSticks(const std::uint8_t* keys, int count, HostPadBlock& block) {
  auto down = [&](SDL_Scancode code) { return KeyDown(keys, count, code); };
  const bool full = down(SDL_SCANCODE_LSHIFT);
  const std::uint8_t low = full ? 1 : 56;
  const std::uint8_t high = full ? 255 : 200;
  if (down(SDL_SCANCODE_F)) block.left_x[0] = low;
  if (down(SDL_SCANCODE_H)) block.left_x[0] = high;
  if (down(SDL_SCANCODE_T)) block.left_y[0] = low;
  if (down(SDL_SCANCODE_G)) block.left_y[0] = high;
  block.right_x[0] = down(SDL_SCANCODE_L) ? 255 : down(SDL_SCANCODE_J) ? 0 : 128;
  block.right_y[0] = down(SDL_SCANCODE_K) ? 255 : down(SDL_SCANCODE_I) ? 0 : 128;
}

void Pad_SetMuted(bool muted) { S().muted = muted; }

void Pad_SetEventFilter(bool (*filter)(const SDL_Event&)) { g_event_filter = filter; }

void Pad_SetWhereKey(void (*on_where_key)()) { g_where_key = on_where_key; }

void Pad_SetQuitHold(bool (*hold)()) { g_quit_hold = hold; }

// The pushed value is applied on the next two polls.
void Pad_PushLeftStick(std::uint8_t x, std::uint8_t y) {
  PadState& s = S();
  s.block.forced_left_x = x;
  s.block.forced_left_y = y;
  s.forced_stick_polls = 2;
}

// An invalid port reads as -1, which means every bit set and so nothing held in the active-low
// word.
std::int32_t Pad_GetButtons(std::int32_t port) {
  return ValidPort(port) ? S().block.buttons[port] : -1;
}
std::int32_t Pad_GetLeftX(std::int32_t port) { return ValidPort(port) ? S().block.left_x[port] : -128; }
std::int32_t Pad_GetLeftY(std::int32_t port) { return ValidPort(port) ? S().block.left_y[port] : -128; }
std::int32_t Pad_GetRightX(std::int32_t port) { return ValidPort(port) ? S().block.right_x[port] : -128; }
std::int32_t Pad_GetRightY(std::int32_t port) { return ValidPort(port) ? S().block.right_y[port] : -128; }

// Port 0 always counts as connected through the keyboard; port 1 counts only while a controller is
// open there.
bool Pad_IsConnected(std::int32_t port) {
  if (port == 0) return true;
  return port == 1 && S().controllers[1] != nullptr;
}

// Only the low byte of each value is used. The large value maps 255 to 65535 through ×257. The
// small value is negated in 16 bits, so 1 gives 65535. Each rumble lasts 250 ms, so StepVibration
// keeps it going by calling again every poll.
void Pad_Rumble(std::int32_t port, std::int32_t small, std::int32_t large) {
  if (!ValidPort(port)) return;
  SDL_GameController* c = S().controllers[port];
  if (c == nullptr) return;
  const std::uint8_t s8 = static_cast<std::uint8_t>(small);
  const std::uint8_t l8 = static_cast<std::uint8_t>(large);
  if (s8 == 0 && l8 == 0) {
    SDL_GameControllerRumble(c, 0, 0, 0);
    return;
  }
  SDL_GameControllerRumble(c, static_cast<Uint16>(l8 * 257), static_cast<Uint16>(-s8), 250);
}

// Guest direction bits from stick bytes centred on 128; a direction needs a value more than 48
// from the centre.
std::uint16_t Pad_StickDirections(std::uint8_t x, std::uint8_t y) {
  std::uint16_t bits = 0;
  if (y < 80) bits |= kPadUp;
  if (y > 176) bits |= kPadDown;
  if (x < 80) bits |= kPadLeft;
  if (x > 176) bits |= kPadRight;
  return bits;
}

// Inside a radius of 0.21, the stick stays centred. Beyond it, the vector is scaled up by at most
// 1.3. For example, full right gives 255 and full left gives 1. A full diagonal gives k =
// min(1.414, 1.3), which makes 0.707×1.3 ≈ 0.919 and a byte of 245.
void Pad_StickBytes(std::int16_t axis_x, std::int16_t axis_y, std::uint8_t& x, std::uint8_t& y) {
  x = y = 128;
  float fx = axis_x / 32767.0f;
  float fy = axis_y / 32767.0f;
  const float r = std::sqrt(fx * fx + fy * fy);
  if (r < 0.21f) return;
  // Stretch the round gate toward the square's corners.
  const float k = std::min(r / std::max(std::fabs(fx), std::fabs(fy)), 1.3f);
  auto byte = [k](float v) {
    v = std::clamp(v * k, -1.0f, 1.0f);
    return static_cast<std::uint8_t>(128 + std::lround(127.0f * v));
  };
  x = byte(fx);
  y = byte(fy);
}

void Pad_ReadStick(SDL_GameController* controller, int axis_x, int axis_y, std::uint8_t& x,
                   std::uint8_t& y) {
  Pad_StickBytes(SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis_x)),
                 SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis_y)),
                 x, y);
}

namespace {

// Events come first, since they can exit. Then a held-off quit gets its chance, and only after
// that is the host block rebuilt and copied into both ports' records.
void ReadAll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e);
  QuitWhenFree();
  Pad_Poll();
  ReadPort(0);
  ReadPort(1);
}

// Clears both ports' before, held and pressed words, stick fields, vibration counts and idle
// counters. It centres the analog bytes and stops any rumble; the state field is left as it is.
void Reset() {
  using namespace pad_record;
  for (std::int32_t port = 0; port < 2; ++port) {
    const GuestAddr rec = Pad_RecordAddr(port);
    ClearBytes(rec + kHeldBefore, rec + kPressed + 2);
    ClearBytes(rec + kStick, rec + kStick2Pressed + 2);
    Guest_WriteU16(rec + kVibPollsLeft, 0);
    Guest_WriteU16(rec + kVibCounter, 0);
    WriteAnalog(rec, 0x80, 0x80, 0x80, 0x80);
    Guest_WriteI32(kGuestPadIdle + 4 * static_cast<GuestAddr>(port), 0);
    Pad_Rumble(port, 0, 0);
  }
}

// The manager argument is ignored; only the port selects the record.
std::uint16_t GetHeld(std::uint32_t, std::int32_t port) { return RecordWord(port, pad_record::kHeld); }
std::uint16_t GetPressed(std::uint32_t, std::int32_t port) {
  return RecordWord(port, pad_record::kPressed);
}
std::uint16_t GetStickHeld(std::uint32_t, std::int32_t port) {
  return RecordWord(port, pad_record::kStick);
}
std::uint16_t GetStickPressed(std::uint32_t, std::int32_t port) {
  return RecordWord(port, pad_record::kStickPressed);
}

// Reads the left stick from the record and always returns 0.
std::int32_t GetAnalogB(std::uint32_t, std::int32_t port, std::uint8_t* x, std::uint8_t* y) {
  ReadAnalog(port, pad_record::kLeftX, pad_record::kLeftY, x, y);
  return 0;
}

std::int32_t GetState(std::uint32_t, std::int32_t port) {
  return ValidPort(port) ? Guest_ReadI32(Pad_RecordAddr(port) + pad_record::kState) : 0;
}

constexpr PadCalls kBuilt{
    .read_all = &ReadAll,
    .reset = &Reset,
    .get_held = &GetHeld,
    .get_pressed = &GetPressed,
    .get_stick_held = &GetStickHeld,
    .get_stick_pressed = &GetStickPressed,
    .get_analog_b = &GetAnalogB,
    .get_state = &GetState,
};
const PadCalls* g_calls = &kBuilt;

}  // namespace

// Returns the previous table so an install can be undone; null reinstalls kBuilt.
const PadCalls* Pad_SetCalls(const PadCalls* calls) {
  const PadCalls* before = g_calls;
  g_calls = calls != nullptr ? calls : &kBuilt;
  return before;
}
const PadCalls& Pad_BuiltCalls() { return kBuilt; }

void Pad_ReadAll() { g_calls->read_all(); }
void Pad_Reset() { g_calls->reset(); }
std::uint16_t Pad_GetHeld(std::uint32_t manager, std::int32_t port) { return g_calls->get_held(manager, port); }
std::uint16_t Pad_GetPressed(std::uint32_t manager, std::int32_t port) { return g_calls->get_pressed(manager, port); }
std::uint16_t Pad_GetStickHeld(std::uint32_t manager, std::int32_t port) {
  return g_calls->get_stick_held(manager, port);
}
std::uint16_t Pad_GetStickPressed(std::uint32_t manager, std::int32_t port) {
  return g_calls->get_stick_pressed(manager, port);
}
std::int32_t Pad_GetAnalogB(std::uint32_t manager, std::int32_t port, std::uint8_t* x, std::uint8_t* y) {
  return g_calls->get_analog_b(manager, port, x, y);
}
std::int32_t Pad_GetState(std::uint32_t manager, std::int32_t port) { return g_calls->get_state(manager, port); }

// This call and Pad_GetAnalogA read the records directly, not through the swappable table.
std::uint16_t Pad_GetStick2Held(std::uint32_t, std::int32_t port) {
  return RecordWord(port, pad_record::kStick2);
}

std::int32_t Pad_GetAnalogA(std::uint32_t, std::int32_t port, std::uint8_t* x, std::uint8_t* y) {
  ReadAnalog(port, pad_record::kRightX, pad_record::kRightY, x, y);
  return 0;
}

// Returns 1 when the word at manager cannot be read or is 0, when the port is invalid, or when the
// request's 36 bytes are not all in range. Otherwise it copies the 32 step bytes, then the step
// length at +32 and the poll count at +34, and restarts from step 0.
std::int32_t Pad_SetVibration(std::uint32_t manager, std::int32_t port, GuestAddr request) {
  using namespace pad_record;
  if (!Guest_InRange(manager, 4) || Guest_ReadU32(manager) == 0) return 1;
  if (!ValidPort(port) || !Guest_InRange(request, 36)) return 1;
  const GuestAddr rec = Pad_RecordAddr(port);
  std::memcpy(Guest_Ptr(rec + kVibOn), Guest_Ptr(request), 32);
  Guest_WriteI16(rec + kVibStepLength, Guest_ReadI16(request + 32));
  Guest_WriteU16(rec + kVibPollsLeft, Guest_ReadU16(request + 34));
  Guest_WriteU16(rec + kVibStep, 0);
  Guest_WriteU16(rec + kVibCounter, 0);
  return 0;
}
