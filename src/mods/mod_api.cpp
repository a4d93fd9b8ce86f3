/*
 * Implements the host side of the mod API. ModApi_Fill points each table entry at a function here.
 * Settings come from the environment or the mod's own record, and video settings pass through to
 * the renderer. Each lighting setter reads, changes and stores back the whole render-settings
 * block. Guest hooks replace function entries, and while an init is open they are journaled so a
 * refused init can put the old entries back. The init functions must be called in the order Begin,
 * then Accept or Refuse.
 */
#include "mods/mod_api.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guest/memory.h"
#include "guest/registry.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "mods/mod_loader.h"

// The mood writer copies the mod's struct byte for byte into the renderer's record, which relies
// on the two types being the same size.
static_assert(sizeof(MoodSettings) == sizeof(hal::gs::MoodSettings));

namespace {

// What a library registered during its qmr_mod_init.
struct InitJournal {
  // True only between ModApi_BeginInit and Accept or Refuse; a hook made outside that window is
  // not recorded.
  bool open = false;
  struct Hook {
    std::uint32_t address;
    // Whether the address had an entry before the hook, and that entry itself, so a refused init
    // can restore it or unregister the address.
    bool had_entry;
    GuestFunctionEntry previous;
  };
  std::vector<Hook> hooks;
};

InitJournal& Journal() {
  static InitJournal journal;
  return journal;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Limits v to the range 0 to most: Clamp(2.5, 2) gives 2, and Clamp(-1, 1) gives 0.
float Clamp(float v, float most) { return v < 0.0f ? 0.0f : (v > most ? most : v); }

// Every setter reads the whole block, changes its fields and stores it back.
template <typename F>
void Change(F&& change) {
  // Reading the current block first means a setter changes only its own fields; all other fields
  // keep their present values.
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  change(s);
  hal::gs::RenderSettings_Set(s);
}

void ModApi_WriteMood(unsigned index, const MoodSettings* mood) {
  Change([&](hal::gs::RenderSettings& s) {
    // The index has already been checked by ModApi_SetMood to be 0 to 4.
    void* record = hal::gs::RenderSettings_Mood(s, index);
    std::memcpy(record, mood, sizeof(hal::gs::MoodSettings));
  });
}

}  // namespace

void ModApi_Fill(ModApi* api, const char* folder) {
  *api = ModApi{};
  api->version = QMR_MOD_API_VERSION;
  api->folder = folder;
  api->log = &ModApi_Log;
  api->get_setting = &ModApi_GetSetting;
  api->get_fps = &ModApi_GetFps;
  api->set_fps = &ModApi_SetFps;
  api->guest_ptr = &ModApi_GuestPtr;
  api->hook = &ModApi_Hook;
  api->get_hook = &ModApi_GetHook;
  api->on_frame = &ModApi_OnFrame;
  api->pad_buttons = &ModApi_PadButtons;
  api->get_lighting = &ModApi_GetLighting;
  api->set_lighting = &ModApi_SetLighting;
  api->set_map_shadows = &ModApi_SetMapShadows;
  api->set_bump = &ModApi_SetBump;
  api->set_dust = &ModApi_SetDust;
  api->set_unbake = &ModApi_SetUnbake;
  api->set_character_shadow = &ModApi_SetCharacterShadow;
  api->set_lantern_shadows = &ModApi_SetLanternShadows;
  api->set_weather = &ModApi_SetWeather;
  api->set_character_bump = &ModApi_SetCharacterBump;
  api->set_god_rays = &ModApi_SetGodRays;
  api->set_moods = &ModApi_SetMoods;
  api->set_mood = &ModApi_SetMood;
  api->set_character_ground_light = &ModApi_SetCharacterGroundLight;
  api->set_ground_warp = &ModApi_SetGroundWarp;
}

// Discards any earlier journal and opens a fresh one for the library about to run its init.
void ModApi_BeginInit() { Journal() = InitJournal{true, {}}; }

// Keeps the hooks that were made and drops the record of them.
void ModApi_AcceptInit() { Journal() = InitJournal{}; }

void ModApi_RefuseInit() {
  InitJournal& j = Journal();
  // Newest first, so an address hooked twice gets its first entry back.
  for (auto it = j.hooks.rbegin(); it != j.hooks.rend(); ++it) {
    if (it->had_entry) {
      // The earlier entry comes back with its function, adaptor and name.
      Guest_Register(it->address, {it->previous.fn, it->previous.adaptor}, it->previous.name);
    } else {
      // The address had no entry before the hook, so it is removed.
      Guest_Unregister(it->address);
    }
  }
  j = InitJournal{};
}

extern "C" {

void ModApi_Log(ModApi* api, const char* format, ...) {
  if (api == nullptr || format == nullptr) return;
  char message[1024];  // longer messages are cut to 1023 characters
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The api pointer handed in must be the address of a ModRecord; the cast reads the folder name
  // from there.
  const auto* record = reinterpret_cast<const ModRecord*>(api);
  std::printf("[mod %s] %s\n", record->folder_name.c_str(), message);
  std::fflush(stdout);
}

const char* ModApi_GetSetting(ModApi* api, const char* key, const char* fallback) {
  if (api == nullptr || key == nullptr) return fallback;
  const auto* record = reinterpret_cast<const ModRecord*>(api);
  // The environment wins over the settings file. For example, folder "widescreen" with key
  // "aspect" is looked up as QMR_MOD_WIDESCREEN_ASPECT.
  const std::string name = Upper("QMR_MOD_" + record->folder_name + "_" + key);
  if (const char* value = std::getenv(name.c_str())) return value;
  // The key is lowercased before the lookup, so "Aspect" finds an entry stored as "aspect"; a key
  // that is not found gives the fallback.
  const auto it = record->settings.find(Lower(key));
  return it != record->settings.end() ? it->second.c_str() : fallback;
}

void ModApi_GetFps(ModVideoSettings* out) {
  if (out == nullptr) return;
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  *out = ModVideoSettings{v.aspect,
                          v.height,
                          v.fps,
                          v.vsync != 0 ? 1 : 0,
                          v.fullscreen != 0 ? 1 : 0,
                          v.window_width,
                          v.window_height,
                          v.wide_hud != 0 ? 1 : 0};
}

void ModApi_SetFps(const ModVideoSettings* settings) {
  if (settings == nullptr) return;
  // Every field of the mod's struct is copied over, so a caller that means to change one field
  // gets the others with get_fps first, as the built-in mods do.
  hal::gs::VideoSettings v;
  v.aspect = settings->aspect;
  v.height = settings->height;
  v.fps = settings->fps;
  v.vsync = settings->vsync != 0;
  v.fullscreen = settings->fullscreen != 0;
  v.window_width = settings->window_width;
  v.window_height = settings->window_height;
  v.wide_hud = settings->wide_hud != 0;
  hal::gs::Renderer_ApplyVideo(&v);
}

void* ModApi_GuestPtr(std::uint32_t address) { return Guest_Ptr(address); }

QmrHostFn ModApi_Hook(std::uint32_t address, QmrHostFn fn, const char* name) {
  // The current entry is looked up before registering, so it can be journaled and its function
  // returned.
  const GuestFunctionEntry* previous = Guest_FindEntry(address);
  InitJournal& j = Journal();
  if (j.open) {
    j.hooks.push_back({address, previous != nullptr,
                       previous != nullptr ? *previous : GuestFunctionEntry{}});
  }
  // The returned earlier function, or null when the address had none, lets a mod call on to the
  // previous handler.
  const GuestHostFn before = previous != nullptr ? previous->fn : nullptr;
  // No adaptor: guest calls hand the mod's function their own typed
  // arguments directly.
  Guest_Register(address, {reinterpret_cast<GuestHostFn>(fn), nullptr},
                 name != nullptr ? name : "mod hook");
  return reinterpret_cast<QmrHostFn>(before);
}

QmrHostFn ModApi_GetHook(std::uint32_t address) {
  // Gives back whatever host function is registered at the address, as a mod function pointer.
  return reinterpret_cast<QmrHostFn>(Guest_LookupFn(address));
}

void ModApi_OnFrame(void (*fn)(void*), void* user) { Mods_AddFrameCallback(fn, user); }

unsigned ModApi_PadButtons(unsigned port) {
  // Only ports 0 and 1 are read; any other port reports no buttons held.
  if (port > 1) return 0;
  return GuestPadRecord{Pad_RecordAddr(static_cast<std::int32_t>(port))}.held();
}

void ModApi_GetLighting(ModLighting* out) {
  if (out == nullptr) return;
  hal::gs::RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  *out = ModLighting{s.shadows != 0 ? 1 : 0,
                     s.shadow_strength,
                     s.shadow_map_size,
                     s.sun_shadow_extent,
                     s.ao != 0 ? 1 : 0,
                     s.ao_strength,
                     s.ao_radius,
                     s.lanterns != 0 ? 1 : 0,
                     s.lantern_strength,
                     s.lantern_reach,
                     s.bloom,
                     s.bloom_threshold,
                     s.grade != 0 ? 1 : 0,
                     s.contrast,
                     s.saturation,
                     s.warmth,
                     s.vignette};
}

void ModApi_SetLighting(const ModLighting* lighting) {
  if (lighting == nullptr) return;
  hal::gs::RenderSettings current;
  hal::gs::RenderSettings_Get(current);
  // The block's own fields over the defaults; everything it does not carry
  // from the current settings. Photo mode's depth of field is in neither and
  // returns to off.
  hal::gs::RenderSettings s;
  s.shadows = lighting->shadows != 0;
  s.shadow_strength = lighting->shadow_strength;
  s.shadow_map_size = lighting->shadow_map_size;
  s.sun_shadow_extent = lighting->shadow_extent;
  s.ao = lighting->ao != 0;
  s.ao_strength = lighting->ao_strength;
  s.ao_radius = lighting->ao_radius;
  s.lanterns = lighting->lanterns != 0;
  s.lantern_strength = lighting->lantern_strength;
  s.lantern_reach = lighting->lantern_reach;
  s.bloom = lighting->bloom;
  s.bloom_threshold = lighting->bloom_threshold;
  s.grade = lighting->grade != 0;
  s.contrast = lighting->contrast;
  s.saturation = lighting->saturation;
  s.warmth = lighting->warmth;
  s.vignette = lighting->vignette;

  s.map_shadows = current.map_shadows;
  s.character_shadow = current.character_shadow;
  s.ground_warp = current.ground_warp;
  s.character_ground_light = current.character_ground_light;
  s.bump = current.bump;
  s.bump_depth = current.bump_depth;
  s.dust = current.dust;
  s.character_bump = current.character_bump;
  s.god_rays = current.god_rays;
  s.moods = current.moods;
  s.dawn = current.dawn;
  s.evening = current.evening;
  s.night = current.night;
  s.indoors = current.indoors;
  s.rain = current.rain;
  s.unbake = current.unbake;
  s.unbake_exposure = current.unbake_exposure;
  s.lantern_shadows = current.lantern_shadows;
  s.weather = current.weather;
  s.rain_chance = current.rain_chance;
  s.rain_amount = current.rain_amount;
  hal::gs::RenderSettings_Set(s);
}

void ModApi_SetMapShadows(int on) {
  Change([&](hal::gs::RenderSettings& s) { s.map_shadows = on != 0; });
}

void ModApi_SetBump(float strength, float depth) {
  Change([&](hal::gs::RenderSettings& s) {
    // A strength of zero or below turns bump off. A depth of zero or below asks for the default of
    // 4, so set_bump(0.5, 0) gives bump 0.5 at depth 4.
    s.bump = strength > 0.0f ? strength : 0.0f;
    s.bump_depth = depth > 0.0f ? depth : 4.0f;
  });
}

void ModApi_SetDust(float amount) {
  Change([&](hal::gs::RenderSettings& s) { s.dust = amount > 0.0f ? amount : 0.0f; });
}

void ModApi_SetUnbake(float amount, float exposure) {
  Change([&](hal::gs::RenderSettings& s) {
    s.unbake = Clamp(amount, 1.0f);
    // The amount is held between 0 and 1; an exposure of zero or below picks the default of 0.44.
    s.unbake_exposure = exposure > 0.0f ? exposure : 0.44f;
  });
}

void ModApi_SetCharacterShadow(float value) {
  Change([&](hal::gs::RenderSettings& s) { s.character_shadow = Clamp(value, 1.0f); });
}

void ModApi_SetLanternShadows(int on) {
  Change([&](hal::gs::RenderSettings& s) { s.lantern_shadows = on != 0; });
}

void ModApi_SetWeather(unsigned mode, float chance, float amount) {
  Change([&](hal::gs::RenderSettings& s) {
    // Modes 0 to 2 are stored as given; anything larger, such as 7, becomes kWeatherAuto. The rain
    // amount may go up to 2, the chance only up to 1.
    s.weather = mode < 3 ? static_cast<std::int32_t>(mode) : hal::gs::kWeatherAuto;
    s.rain_chance = Clamp(chance, 1.0f);
    s.rain_amount = Clamp(amount, 2.0f);
  });
}

void ModApi_SetCharacterBump(float value) {
  Change([&](hal::gs::RenderSettings& s) { s.character_bump = Clamp(value, 1.0f); });
}

void ModApi_SetGodRays(float value) {
  Change([&](hal::gs::RenderSettings& s) { s.god_rays = Clamp(value, 2.0f); });
}

void ModApi_SetMoods(int on) {
  Change([&](hal::gs::RenderSettings& s) { s.moods = on != 0; });
}

void ModApi_SetMood(unsigned index, const MoodSettings* mood) {
  // Only indices 0 to 4, the five moods, are accepted; a null mood or any other index changes
  // nothing.
  if (index <= 4 && mood != nullptr) ModApi_WriteMood(index, mood);
}

void ModApi_SetCharacterGroundLight(float value) {
  Change([&](hal::gs::RenderSettings& s) { s.character_ground_light = Clamp(value, 1.0f); });
}

void ModApi_SetGroundWarp(float value) {
  // Ground warp is held between 0 and 3, a wider range than the other clamped values.
  Change([&](hal::gs::RenderSettings& s) { s.ground_warp = Clamp(value, 3.0f); });
}

}  // extern "C"
