#include "flow_fakes.h"

#include <algorithm>
#include <cstdio>

#include "game/chara/item_db.h"
#include "game/flow/scene_registry.h"
#include "game/save/memory_card.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/registry.h"
#include "hal/gs/gs_device.h"
#include "support/capture.h"
#include "support/item_builders.h"

namespace flow_fake {

namespace {

void Log(std::string line) { S().log.push_back(std::move(line)); }

std::string Hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
  return buf;
}

// The fake save screen's guest vtable (in the image's spare top) and the
// address its destructor is registered under.
constexpr GuestAddr kFakeSaveVtable = 0x3FF000;
constexpr GuestAddr kFakeSaveDtor = 0x3FFF00;

GuestAddr FakeSaveDtor(GuestAddr screen, std::int32_t flag) {
  Log("save_destroy");
  if (screen != 0 && Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(screen));
  return screen;
}

}  // namespace

State& S() {
  static State state;
  return state;
}

void Install() {
  S() = State{};
  FlowCalls& c = Flow_Calls();
  c.pad_read_all = [] { if (S().log_pads) Log("pad_read_all"); };
  c.pad_reset = [] { if (S().log_pads) Log("pad_reset"); };
  c.pad_get_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().held : 0; };
  c.pad_get_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().pressed : 0; };
  c.pad_get_state = [](std::uint32_t, std::int32_t port) -> std::int32_t { return port == 0 ? S().pad_state : 0; };
  c.pad_get_stick_held = [](std::uint32_t, std::int32_t port) -> std::uint16_t { return port == 0 ? S().stick_held : 0; };
  c.pad_get_stick_pressed = [](std::uint32_t, std::int32_t port) -> std::uint16_t {
    return port == 0 ? S().stick_pressed : 0;
  };
  c.pad_get_analog_b = [](std::uint32_t, std::int32_t, std::uint8_t* x, std::uint8_t* y) -> std::int32_t {
    *x = S().stick_x;
    *y = S().stick_y;
    return 1;
  };
  c.gs_begin_frame = [](GuestAddr) { if (S().log_gs_calls) Log("begin"); };
  c.gs_clear_screen = [](GuestAddr) { if (S().log_gs_calls) Log("clear"); };
  c.gs_fill_screen = [](GuestAddr, std::uint32_t colour) { if (S().log_gs_calls) Log("fill " + Hex(colour)); };
  c.gs_end_frame = [](GuestAddr, std::uint32_t) -> std::int32_t {
    if (S().log_gs_calls) Log("end");
    return 0;
  };
  // A 640 x 448 screen anchored at its centre by default: screen x of x at
  // anchor a is (320 a + 2048) x 16 + x, y likewise with 224.
  Guest_WriteI32(hal::gs::kGsScreenWidthWord, 640);
  Guest_WriteI32(hal::gs::kGsScreenHeightWord, 448);
  Guest_WriteI32(hal::gs::kGsAnchorXWord, 0);
  c.gs_draw_textured_prim = [](GuestAddr, GuestAddr packet, std::int32_t count) {
    if (!S().log_textured) return;
    std::string line = "textured " + std::to_string(count);
    for (std::int32_t i = 0; i < count; ++i) {
      const GuestAddr v = packet + 16 + 24 * static_cast<GuestAddr>(i);
      line += " " + std::to_string(Guest_ReadU16(v + 16)) + "," + std::to_string(Guest_ReadU16(v + 18)) + "," +
              Hex(Guest_ReadU32(v + 8));
    }
    Log(line);
  };
  c.gs_set_blend = [](GuestAddr, std::uint64_t alpha) { Log("blend " + Hex(alpha)); };
  c.gs_draw_prim_list = [](GuestAddr, GuestAddr packet, std::int32_t count) {
    Log("prims " + std::to_string(count) + " " + Hex(count > 0 ? Guest_ReadU32(packet + 8) : 0));
  };
  c.sound_play_bgm = [](std::int32_t track, std::int32_t loop, std::int32_t fade, std::int32_t volume) {
    Log("bgm " + std::to_string(track) + " " + std::to_string(loop) + " " + std::to_string(fade) + " " +
        Hex(static_cast<std::uint32_t>(volume)));
  };
  c.gs_set_alpha_ref = [](GuestAddr, std::int32_t value) { Log("alpha_ref " + std::to_string(value)); };
  c.gs_fill_rect = [](GuestAddr r, std::uint32_t, std::uint32_t colour) {
    Log("rect " + std::to_string(Guest_ReadI32(r)) + " " + std::to_string(Guest_ReadI32(r + 4)) + " " + Hex(colour));
  };
  c.sound_play_effect_stream = [](std::int32_t id, GuestAddr, std::int32_t, std::int32_t) {
    Log("effect_stream " + std::to_string(id));
  };
  c.sound_pause_all = [] { Log("sound_pause_all"); };
  c.sound_resume_all = [] { Log("sound_resume_all"); };
  c.sound_toggle_pause_streams = [] { Log("sound_toggle_pause_streams"); };
  c.sprite_draw_cell = [](GuestAddr, std::int32_t index, GuestAddr t) -> std::int32_t {
    Log("cell " + std::to_string(index) + " " + std::to_string(Guest_ReadI32(t + 4)) + " " +
        std::to_string(Guest_ReadI32(t + 8)) + " " + Hex(Guest_ReadU32(t + 24)));
    return 1;
  };
  c.sprite_set_draw_ex = [](GuestAddr, std::int32_t index, GuestAddr t) {
    Log("draw_ex " + std::to_string(index) + " " + std::to_string(Guest_ReadI32(t + 4)) + " " +
        std::to_string(Guest_ReadI32(t + 8)) + " " + Hex(Guest_ReadU32(t + 16)));
  };
  c.sound_update_streams = [] { Log("sound_update_streams"); };
  c.sound_stop_streams = [](std::int32_t fade) { Log("sound_stop_streams " + std::to_string(fade)); };
  c.sound_play_se = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    Log("sound_play_se " + std::to_string(id) + " " + Hex(position) + " " + Hex(static_cast<std::uint32_t>(volume)));
  };
  c.sound_apply_options = [] { Log("sound_apply_options"); };
  c.sound_play_sound_stream = [](std::int32_t id, GuestAddr position, std::int32_t volume) {
    Log("sound_play_sound_stream " + std::to_string(id) + " " + Hex(position) + " " +
        Hex(static_cast<std::uint32_t>(volume)));
  };
  c.sound_stop_sound_streams = [] { Log("sound_stop_sound_streams"); };
  c.render_effect_request = [](GuestAddr, std::uint32_t effect, std::uint32_t kind, std::uint32_t frames) -> GuestAddr {
    Log("effect " + std::to_string(effect) + " " + std::to_string(kind) + " " + std::to_string(frames));
    return 0;
  };
  c.render_effect_step = [](GuestAddr) { Log("effects_step"); };
  c.render_effect_draw = [](GuestAddr) { Log("effects_draw"); };
  c.render_effect_get_state = [](GuestAddr, std::int32_t effect) { return effect == 11 ? S().fade_covers : 0; };
  c.render_effect_stop_end_roll = [](GuestAddr) { Log("stop_end_roll"); };
  c.render_effect_draw_overlay = [] { Log("overlay"); };
  c.render_effect_reset = [](GuestAddr) { Log("effects_reset"); };
  c.window_manager_update = [](GuestAddr) { Log("windows_update"); };
  c.window_draw_all = [](GuestAddr, GuestAddr, GuestAddr) { Log("windows_draw"); };
  c.window_close_all = [](GuestAddr) { Log("windows_close"); };
  c.movie_is_enabled = [](const char* name) {
    const auto& off = S().movies_off;
    return S().movies && std::find(off.begin(), off.end(), name) == off.end();
  };
  c.movie_play = [](const char* path) -> std::uint16_t {
    Log(std::string("movie ") + path);
    return 0;
  };
  c.sprite_set_init = [](GuestAddr handle) { return handle; };
  c.sprite_set_load_asset = [](GuestAddr, std::uint32_t asset) {
    Log("sprites_load " + std::to_string(asset));
    return S().sprites_load;
  };
  c.sprite_set_is_ready = [](GuestAddr) {
    if (S().sprites_ready_after > 0) {
      --S().sprites_ready_after;
      return false;
    }
    return true;
  };
  c.sprite_set_is_loaded = [](GuestAddr) { return S().sprites_load; };
  c.sprite_set_get_sprite = [](GuestAddr, std::int32_t i) -> GuestAddr {
    return S().sprite_records != 0 && i >= 0 && i < S().sprite_count ? S().sprite_records + 32 * static_cast<GuestAddr>(i)
                                                                      : 0;
  };
  c.sprite_set_draw = [](GuestAddr, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
                         std::uint32_t colour) {
    Log("sprite " + std::to_string(index) + " " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(depth) +
        " " + Hex(colour));
  };
  c.sprite_set_free = [](GuestAddr handle, std::int16_t flag) {
    Log("sprites_free");
    if (handle != 0 && flag > 0) Guest_Free(Guest_Ptr(handle));
  };
  c.mode0_init = [](GuestAddr block) {
    Log("mode0_init");
    return Mode0_Init(block);  // the stand-in's vtable frees it
  };
  c.mode0_reset = [](GuestAddr) { Log("mode0_reset"); };
  c.sprite_set_load_named = [](GuestAddr, const char* path) {
    Log(std::string("sprites_named ") + path);
    return S().sprites_named_load;
  };
  c.save_screen_init = [](GuestAddr memory, std::int32_t value) -> GuestAddr {
    Log("save_init " + std::to_string(value));
    // A screen of its own, freed through a guest vtable whose destructor says so.
    static const bool registered = Guest_Register(kFakeSaveDtor, GuestFn(&FakeSaveDtor), "FakeSaveDtor") != nullptr;
    (void)registered;
    Guest_WriteU32(kFakeSaveVtable + 8, kFakeSaveDtor);
    Guest_WriteU32(memory, kFakeSaveVtable);
    return memory;
  };
  c.save_screen_reset = [](GuestAddr) { Log("save_reset"); };
  c.save_screen_update = [](GuestAddr) -> std::int32_t {
    Log("save_update");
    return S().save_frames-- > 0 ? 1 : 0;
  };
  c.mode0_update = [](GuestAddr) -> std::int32_t {
    Log("mode0_update");
    return S().mode0_frames-- > 0 ? 1 : 0;
  };
  c.mc_screen_draw_message = [](GuestAddr) { Log("mc_message"); };
}

GuestAddr InstallItemDb(int templates) {
  qmr::test::ItemDbSpec spec;
  for (int n = 0; n < templates; ++n) spec.templates.push_back(qmr::test::SwordTemplate({.type = 100 + n}));
  const std::string asset = qmr::test::ItemDbAsset(spec);
  const GuestAddr db = ItemDb_Build(reinterpret_cast<const std::uint8_t*>(asset.data()), asset.size());
  Guest_WriteU32(kItemDbWord, db);
  return db;
}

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

std::string Joined() {
  std::string out;
  for (const std::string& line : S().log) out += line + "\n";
  return out;
}

int Count(const std::string& line) {
  return static_cast<int>(std::count(S().log.begin(), S().log.end(), line));
}

}  // namespace flow_fake
