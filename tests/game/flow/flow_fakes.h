#pragma once
// A recording fake at the platform seams the scenes, the boot and the main
// loop reach (pads, GS device, sound, movies, sprite sets): each call
// appends a short line to a log, and the answers come from fields the test
// sets.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/flow/flow_calls.h"
#include "guest/memory.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

namespace flow_fake {

struct State {
  std::vector<std::string> log;
  std::uint16_t held = 0;         // pad_get_held on port 0
  std::uint16_t pressed = 0;      // pad_get_pressed on port 0
  std::int32_t pad_state = 1;     // pad_get_state on port 0 (0: no pad)
  std::uint16_t stick_held = 0, stick_pressed = 0;  // left-stick direction bits, port 0
  std::uint8_t stick_x = 128, stick_y = 128;         // pad_get_analog_b
  bool movies = true;             // movie_is_enabled
  std::vector<std::string> movies_off;  // names the filter says no to
  bool sprites_load = true;
  std::int32_t sprites_ready_after = 0;  // is_ready polls answering false first
  bool log_pads = true;           // pad_read_all/pad_reset lines
  bool log_gs_calls = true;       // begin/clear/fill/end lines
  bool log_textured = true;       // gs_draw_textured_prim lines
  GuestAddr sprite_records = 0;   // get_sprite: 32-byte records here,
  std::int32_t sprite_count = 0;  // this many
  bool sprites_named_load = true; // load_named
};

State& S();
// Installs the fake at the pads', the GS device's, the sound's, the movies'
// and the sprite sets' seams, logs "end" at each frame's end (a mods' frame
// callback; frames end without waiting) and clears its state.
void Install();
// Puts the real providers and Flow_Calls back (every case that installs).
void Remove();
// The installed tables, for a case to answer or record a call its own way.
PadCalls& Pads();
hal::gs::GsCalls& Gs();
SoundCalls& Sound();
hal::gs::SpriteSetCalls& Sprites();
// Install() for screens drawn in play: no pad or frame lines in the log, 30
// frames a second, a 640 x 448 picture.
void InstallForScreens();
// Loads a real sheet into the sprite set `handle` (initialised; what it held
// is freed): cell i of sizes[i] (width, height) pixels. A cell of such a
// sheet drawn through the cell painter logs "cell <index> <x> <y> <colour>",
// its first corner in GS units.
void LoadCells(GuestAddr handle, const std::vector<std::pair<std::int16_t, std::int16_t>>& sizes);
// The game's own item database with `templates` sword templates (template n
// of type 100 + n at +124), put where the game looks for it; returns it. The
// case lets it go with ItemDb_Release().
GuestAddr InstallItemDb(int templates);
// Registers every scene, the "[stub]" notes kept out of the output.
void RegisterScenes();
// The log as one string, lines joined with '\n'.
std::string Joined();
// Number of log lines equal to `line`.
int Count(const std::string& line);

}  // namespace flow_fake
