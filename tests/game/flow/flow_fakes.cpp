/*
 * Records the platform calls that scenes, boot and the main loop make. Install puts fake call
 * tables in place for pads, the GS device, sound, movies and sprite sets. Each fake entry either
 * appends a short line to the shared State log or answers from State fields the test sets. Entries
 * that are not overridden keep the built provider's behaviour. The Guards object owns these scoped
 * replacements, and Remove drops them in the reverse of their creation order. Helpers load a real
 * sprite sheet, an item database and the scene registry, then read the log back for assertions.
 */
#include "flow_fakes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "game/chara/item_db.h"
#include "game/flow/render_effect.h"
#include "game/flow/scene_registry.h"
#include "game/save/memory_card.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/item_builders.h"
#include "support/platform_calls.h"
#include "support/texture_builders.h"

namespace flow_fake {

namespace {

// Every fake entry logs through here, so the log's line order is the order in which the calls were
// made.
void Log(std::string line) { S().log.push_back(std::move(line)); }

// With the '#' flag, "%#llx" prints lowercase hex with a 0x prefix, except that zero prints as
// plain "0". For example, 0x3fff becomes "0x3fff" and 0 becomes "0", which is why tests expect
// "sound_play_se 2 0 0x3fff". The buffer holds the longest result: 18 characters plus the
// terminator.
std::string Hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return buf;
}

// The frame's end as the mods see it: only the callback of the latest
// Install logs (callbacks cannot be taken off again).
std::uintptr_t g_frame_end_generation = 0;
// Each Install registers a fresh callback whose argument is a new generation number. Install and
// Remove both bump g_frame_end_generation. Earlier callbacks stay registered but no longer match,
// so at most one of them logs "end", and none does after Remove.
void OnFrameEnd(void* generation) {
  if (reinterpret_cast<std::uintptr_t>(generation) == g_frame_end_generation && S().log_gs_calls) Log("end");
}

// The platform's seams as the fake has them; the real provider for what it
// does not answer.
struct Guards {
  std::unique_ptr<qmr::test::PadCallsGuard> pad;
  std::unique_ptr<qmr::test::GsCallsGuard> gs;
  std::unique_ptr<qmr::test::SoundCallsGuard> sound;
  std::unique_ptr<qmr::test::MovieCallsGuard> movie;
  std::unique_ptr<qmr::test::CallsGuard<hal::gs::SpriteSetCalls, &hal::gs::SpriteSet_SetCalls>> sprites;
  std::unique_ptr<qmr::test::ScopedEnv> env;  // frames end without waiting
};
// The guards are created on first use and live until the program ends. Their pointers are null
// before the first Install and after Remove.
Guards& G() {
  static Guards guards;
  return guards;
}

// Button, state and stick queries answer from State only for port 0; every other port reads as 0.
// get_analog_b ignores the port, writes stick_x and stick_y, and always returns 1.
PadCalls FakePads() {
  PadCalls p = Pad_BuiltCalls();
  p.read_all = [] { if (S().log_pads) Log("pad_read_all"); };
  p.reset = [] { if (S().log_pads) Log("pad_reset"); };
  p.get_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().held : 0; };
  p.get_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().pressed : 0; };
  p.get_state = [](std::uint32_t, std::int32_t port) -> std::int32_t { return port == 0 ? S().pad_state : 0; };
  p.get_stick_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().stick_held : 0; };
  p.get_stick_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
    return port == 0 ? S().stick_pressed : 0;
  };
  p.get_analog_b = [](std::uint32_t, std::int32_t, std::uint8_t* x, std::uint8_t* y) -> std::int32_t {
    *x = S().stick_x;
    *y = S().stick_y;
    return 1;
  };
  return p;
}

// A cell of a sheet LoadCells made: sprites drawn by the cell painter, the
// cell named by the column its texels start at.
constexpr std::uint64_t kCellPrim = 0x15E;
// LoadCells starts cell i at texel column 64 * i, and LogCell divides by the same number to
// recover i.
constexpr std::int32_t kCellColumn = 64;

// Reads the two vertices 24 bytes apart that follow the 16-byte header. It takes the smaller
// 14-bit u and converts it back to a cell index. For example, u = 2056 gives (2056 - 8) / 16 = 128
// texels, and 128 / 64 = cell 2. x, y and colour come from the first vertex.
void LogCell(GuestAddr packet) {
  const GuestAddr first = packet + 16, second = packet + 16 + 24;
  const std::int32_t u = std::min(Guest_ReadU16(first) & 0x3FFF, Guest_ReadU16(second) & 0x3FFF);
  Log("cell " + std::to_string((u - 8) / 16 / kCellColumn) + " " + std::to_string(Guest_ReadU16(first + 16)) + " " +
      std::to_string(Guest_ReadU16(first + 18)) + " " + Hex(Guest_ReadU32(first + 8)));
}

hal::gs::GsCalls FakeGs() {
  hal::gs::GsCalls g = hal::gs::Gs_BuiltCalls();
  g.begin_frame = [](GuestAddr) { if (S().log_gs_calls) Log("begin"); };
  g.clear_screen = [](GuestAddr) { if (S().log_gs_calls) Log("clear"); };
  g.fill_screen = [](GuestAddr, std::uint32_t colour) { if (S().log_gs_calls) Log("fill " + Hex(colour)); };
  g.draw_textured_prim = [](GuestAddr, GuestAddr packet, std::int32_t count) {
    // Packets tagged kCellPrim with at least two vertices always log as "cell", even when
    // log_textured is off. Other packets log as "textured", listing each 24-byte vertex as
    // x,y,colour.
    if (Guest_ReadU64(packet + 8) == kCellPrim && count >= 2) {
      LogCell(packet);
      return;
    }
    if (!S().log_textured) return;
    std::string line = "textured " + std::to_string(count);
    for (std::int32_t i = 0; i < count; ++i) {
      const GuestAddr v = packet + 16 + 24 * static_cast<GuestAddr>(i);
      line += " " + std::to_string(Guest_ReadU16(v + 16)) + "," + std::to_string(Guest_ReadU16(v + 18)) + "," +
              Hex(Guest_ReadU32(v + 8));
    }
    Log(line);
  };
  // Unlike begin, clear and fill, these lines are not gated by any State flag.
  g.set_blend = [](GuestAddr, std::uint64_t alpha) { Log("blend " + Hex(alpha)); };
  g.draw_prim_list = [](GuestAddr, GuestAddr packet, std::int32_t count) {
    // Only the first primitive's colour word is read. With a count of 0 it logs "0" without
    // touching the packet.
    Log("prims " + std::to_string(count) + " " + Hex(count > 0 ? Guest_ReadU32(packet + 8) : 0));
  };
  g.set_alpha_ref = [](GuestAddr, std::int32_t value) { Log("alpha_ref " + std::to_string(value)); };
  g.fill_rect = [](GuestAddr r, std::uint32_t, std::uint32_t colour) {
    Log("rect " + std::to_string(Guest_ReadI32(r)) + " " + std::to_string(Guest_ReadI32(r + 4)) + " " + Hex(colour));
  };
  return g;
}

// Volumes are cast to unsigned before Hex, so a negative volume such as -1 logs as 0xffffffff.
SoundCalls FakeSound() {
  SoundCalls c = Sound_BuiltCalls();
  c.play_bgm = [](std::int32_t track, std::int32_t loop, std::int32_t fade, std::int32_t volume) {
    Log("bgm " + std::to_string(track) + " " + std::to_string(loop) + " " + std::to_string(fade) + " " +
        Hex(static_cast<std::uint32_t>(volume)));
  };
  c.play_effect_stream = [](std::int32_t id, GuestAddr, std::int32_t, std::int32_t) {
    Log("effect_stream " + std::to_string(id));
  };
  c.pause_all = [] { Log("sound_pause_all"); };
  c.resume_all = [] { Log("sound_resume_all"); };
  c.toggle_pause_streams = [] { Log("sound_toggle_pause_streams"); };
  c.update_streams = [] { Log("sound_update_streams"); };
  c.stop_streams = [](std::int32_t fade) { Log("sound_stop_streams " + std::to_string(fade)); };
  c.play_se = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    Log("sound_play_se " + std::to_string(id) + " " + Hex(position) + " " + Hex(static_cast<std::uint32_t>(volume)));
  };
  c.apply_options = [] { Log("sound_apply_options"); };
  c.play_sound_stream = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    Log("sound_play_sound_stream " + std::to_string(id) + " " + Hex(position) + " " +
        Hex(static_cast<std::uint32_t>(volume)));
  };
  c.stop_sound_streams = [] { Log("sound_stop_sound_streams"); };
  return c;
}

hal::gs::SpriteSetCalls FakeSprites() {
  hal::gs::SpriteSetCalls c = hal::gs::SpriteSet_BuiltCalls();
  c.draw = [](GuestAddr, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
              std::uint32_t colour) {
    Log("sprite " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(depth) +
        " " + Hex(colour));
  };
  c.draw_ex = [](GuestAddr, std::int32_t index, GuestAddr t) {
    Log("draw_ex " + std::to_string(index) + " " + std::to_string(Guest_ReadI32(t + 4)) + " " +
        std::to_string(Guest_ReadI32(t + 8)) + " " + Hex(Guest_ReadU32(t + 16)));
  };
  c.load_asset = [](GuestAddr, std::uint32_t asset) {
    Log("sprites_load " + std::to_string(asset));
    return S().sprites_load;
  };
  c.load_named = [](GuestAddr, const char* path) {
    Log(std::string("sprites_named ") + path);
    return S().sprites_named_load;
  };
  // Answers false sprites_ready_after times, counting the field down on each poll, and true from
  // then on. For example, 2 gives false, false, true.
  c.is_ready = [](GuestAddr) {
    if (S().sprites_ready_after > 0) {
      --S().sprites_ready_after;
      return false;
    }
    return true;
  };
  c.is_loaded = [](GuestAddr) { return S().sprites_load; };
  // When sprite_records is 0, the built provider reads a real sheet. Otherwise record i sits at
  // sprite_records + 32 * i: i = 2 gives +64. An index outside [0, sprite_count) gives 0.
  c.get_sprite = [](GuestAddr handle, std::int32_t i) -> GuestAddr {
    if (S().sprite_records == 0) return hal::gs::SpriteSet_BuiltCalls().get_sprite(handle, i);  // a real sheet
    return i >= 0 && i < S().sprite_count ? S().sprite_records + 32 * static_cast<GuestAddr>(i) : 0;
  };
  // Logs the free, then also frees through the built provider, so a set that a real load filled is
  // released as well.
  c.free = [](GuestAddr handle, std::int16_t flag) {
    Log("sprites_free");
    hal::gs::SpriteSet_BuiltCalls().free(handle, flag);  // a set a real load made goes too
  };
  return c;
}

// A movie is enabled only while the movies flag is set and its name is absent from movies_off;
// std::find compares the strings by content. play logs the path and answers 0.
MovieCalls FakeMovies() {
  MovieCalls m = Movie_BuiltCalls();
  m.is_enabled = [](const char* name) {
    const auto& off = S().movies_off;
    return S().movies && std::find(off.begin(), off.end(), name) == off.end();
  };
  m.play = [](const char* path) -> std::uint16_t {
    Log(std::string("movie ") + path);
    return 0;
  };
  return m;
}

}  // namespace

// Install replaces this object with a default State, so one case's settings and log never carry
// into the next.
State& S() {
  static State state;
  return state;
}

// These accessors dereference the guards, so they need an Install that Remove has not yet undone.
PadCalls& Pads() { return G().pad->calls(); }
hal::gs::GsCalls& Gs() { return G().gs->calls(); }
SoundCalls& Sound() { return G().sound->calls(); }
hal::gs::SpriteSetCalls& Sprites() { return G().sprites->calls(); }

// Bumping the generation first silences the frame callback before anything else is torn down.
void Remove() {
  Guards& g = G();
  ++g_frame_end_generation;
  g.env.reset();
  g.sprites.reset();
  g.movie.reset();
  g.sound.reset();
  g.gs.reset();
  g.pad.reset();
  Flow_ResetCalls();
  RenderEffect_Forget();
}

// Calling Remove first means a repeated Install replaces the fakes rather than stacking guards.
// The state is reset before the tables go in, so the fakes see only default answers.
void Install() {
  Remove();
  S() = State{};
  Guards& g = G();
  g.pad = std::make_unique<qmr::test::PadCallsGuard>(FakePads());
  g.gs = std::make_unique<qmr::test::GsCallsGuard>(FakeGs());
  g.sound = std::make_unique<qmr::test::SoundCallsGuard>(FakeSound());
  g.movie = std::make_unique<qmr::test::MovieCallsGuard>(FakeMovies());
  g.sprites = std::make_unique<qmr::test::CallsGuard<hal::gs::SpriteSetCalls, &hal::gs::SpriteSet_SetCalls>>(FakeSprites());
  g.env = std::make_unique<qmr::test::ScopedEnv>();
  g.env->Set("QMR_FAST", "1");
  hal::gs::Renderer_StartHeadless();
  Mods_AddFrameCallback(&OnFrameEnd, reinterpret_cast<void*>(++g_frame_end_generation));
  // A 640 x 448 screen anchored at its centre by default: screen x of x at
  // anchor a is (320 a + 2048) x 16 + x, y likewise with 224.
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);
  Guest_WriteI32(hal::gs::kGsAnchorXWord, 0);
}

// Cell i starts at u = 64 * i and has width and height sizes[i]. CaptureOutput keeps the loader's
// messages out of the test output.
void LoadCells(GuestAddr handle, const std::vector<std::pair<std::int16_t, std::int16_t>>& sizes) {
  std::vector<qmr::test::SpriteSpec> cells;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    cells.push_back({.u = static_cast<std::int16_t>(kCellColumn * i), .w = sizes[i].first, .h = sizes[i].second});
  const std::vector<std::uint8_t> bpm = qmr::test::BuildBpm(cells, qmr::test::PatternTextureBlock(1));
  qmr::test::CaptureOutput quiet;
  hal::gs::SpriteSet_BuiltCalls().free(handle, 0);  // whatever it held before
  hal::gs::SpriteSet_BuiltCalls().load_bytes(handle, bpm.data(), static_cast<std::uint32_t>(bpm.size()));
}

// Template n has type 100 + n, so a count of 3 gives types 100, 101 and 102. The built database's
// address is stored in kItemDbWord.
GuestAddr InstallItemDb(int templates) {
  qmr::test::ItemDbSpec spec;
  for (int n = 0; n < templates; ++n) spec.templates.push_back(qmr::test::SwordTemplate({.type = 100 + n}));
  const std::string asset = qmr::test::ItemDbAsset(spec);
  const GuestAddr db = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  Guest_WriteU32(kItemDbWord, db);
  return db;
}

// Quiets the pad and frame lines after Install has reset State, because Install restores the
// defaults that turn them on.
void InstallForScreens() {
  Install();
  S().log_pads = false;
  S().log_gs_calls = false;
  Guest_WriteU32(kGuestFrameRate, 30);
  Guest_WriteI32(kGuestPictureWidth, 640);
  Guest_WriteI32(kGuestPictureHeight, 448);
}

void RegisterScenes() {
  qmr::test::CaptureOutput quiet;
  Scenes_RegisterAll();
}

// Every line, the last included, ends in '\n'. An empty log yields an empty string.
std::string Joined() {
  std::string out;
  for (const std::string& line : S().log) out += line + "\n";
  return out;
}

// Counts only exact whole-line matches, not substrings.
int Count(const std::string& line) {
  return static_cast<int>(std::count(S().log.begin(), S().log.end(), line));
}

}  // namespace flow_fake
