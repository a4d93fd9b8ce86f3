/*
 * Turns the renderer's video and render settings into text key/value pairs and writes them to the
 * mod.ini files of the widescreen, resolution, FPS unlock, lighting and texture pack mods. Each
 * mod is found by folder name, and its save is skipped or reported when the mod is not loaded.
 * KeptFrameRate holds the chosen unlock rate while the unlock is off, which shows as a current
 * rate of 0. This lets the GraphicsFps functions switch the unlock back on at that rate and lets
 * FpsMod_Save record it. MoodLinks_Apply carries a change to a global slider into every mood's
 * copy of that look, and Enhancements_SaveAll saves everything from the live state.
 */
#include "tools/graphics.h"

#include <cmath>
#include <cstdio>

#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "mods/mod_ini.h"
#include "mods/mod_loader.h"
#include "tools/tools_state.h"

// The renderer's mood settings (the mods' interface has a MoodSettings of its own).
using GsMood = hal::gs::MoodSettings;
using hal::gs::RenderSettings;

namespace {

// The nine links between a global slider and the same look in every mood.
struct MoodLink {
  float RenderSettings::*global;
  float GsMood::*mood;
  bool scale;  // else shift
};
// Strength fields scale each mood by the slider's ratio, while the grade fields shift each mood by
// the slider's difference.
constexpr MoodLink kMoodLinks[] = {
    {&RenderSettings::ao_strength, &GsMood::ao, true},
    {&RenderSettings::shadow_strength, &GsMood::shadow, true},
    {&RenderSettings::bloom, &GsMood::bloom, true},
    {&RenderSettings::dust, &GsMood::dust, true},
    {&RenderSettings::god_rays, &GsMood::god_rays, true},
    {&RenderSettings::contrast, &GsMood::contrast, false},
    {&RenderSettings::saturation, &GsMood::saturation, false},
    {&RenderSettings::warmth, &GsMood::warmth, false},
    {&RenderSettings::vignette, &GsMood::vignette, false},
};

// Indexed by mood number, so there must be one name for each of the kMoodCount moods; keys are
// written as mood.field.
constexpr const char* kMoodKeys[] = {"dawn", "evening", "night", "indoors", "rain"};
// Parallel to kMoodFields: the k-th key names the k-th field, so both arrays must keep the same
// order and length.
constexpr const char* kMoodFieldKeys[] = {"brightness", "contrast", "saturation", "warmth", "vignette",
                                          "bloom",      "ao",       "shadow",     "god_rays", "dust"};
constexpr float GsMood::*kMoodFields[] = {
    &GsMood::brightness, &GsMood::contrast, &GsMood::saturation, &GsMood::warmth,
    &GsMood::vignette,   &GsMood::bloom,    &GsMood::ao,         &GsMood::shadow,
    &GsMood::god_rays,   &GsMood::dust};

const char* Flag(std::uint8_t on) { return on != 0 ? "1" : "0"; }

std::string Outcome(bool written, const std::string& path) {
  // The message names the file path, and is both printed and returned by each save.
  return (written ? "Saved to " : "Could not write ") + path;
}

void Print(const char* tag, const std::string& message) {
  std::printf("[%s] %s\n", tag, message.c_str());
  // Flushed so the line appears at once even when stdout is buffered.
  std::fflush(stdout);
}

std::string Folder(const char* name) {
  const char* folder = Mods_FindFolder(name);
  // An empty string stands for a mod that isn't loaded, and every save tests for it before
  // writing.
  return folder != nullptr ? folder : "";
}

}  // namespace

GraphicsWindowState& Graphics_State() {
  static GraphicsWindowState state;
  return state;
}

void MoodLinks_Apply(const RenderSettings& before, RenderSettings& after) {
  for (const MoodLink& link : kMoodLinks) {
    const float old_value = before.*link.global;
    const float new_value = after.*link.global;
    const bool changed = old_value != new_value || std::isnan(old_value) || std::isnan(new_value);
    if (!changed) continue;
    for (std::uint32_t m = 0; m < hal::gs::kMoodCount; ++m) {
      float& field = hal::gs::RenderSettings_Mood(after, m)->*link.mood;
      if (!link.scale) {
        field += new_value - old_value;
      } else if (old_value > 0.001f) {
        field = field * new_value / old_value;
      } else {
        field = new_value;
      }
    }
  }
}

const char* ShadowQuality_Name(std::int32_t map_size) {
  static const char* const kNames[] = {"low", "high", "ultra"};
  return kNames[ShadowQuality_Index(map_size)];
}

std::int32_t ShadowQuality_Index(std::int32_t map_size) {
  // Sizes up to 1024 are low, up to 2048 high, and anything larger ultra; 2048 gives 1.
  return map_size < 1025 ? 0 : map_size < 2049 ? 1 : 2;
}

const char* Weather_SaveName(std::int32_t weather) {
  // Any value other than 1 or 2, including 0, saves as auto.
  return weather == 2 ? "rain" : weather == 1 ? "clear" : "auto";
}

SettingPairs LightingMod_Pairs(const RenderSettings& s) {
  // All floats go through FormatFloat so they share one text form.
  auto f = [](float v) { return FormatFloat(v); };
  SettingPairs pairs = {
      {"shadows", Flag(s.shadows)},
      {"map_shadows", Flag(s.map_shadows)},
      {"shadow_strength", f(s.shadow_strength)},
      {"character_shadow", f(s.character_shadow)},
      {"character_ground_light", f(s.character_ground_light)},
      {"shadow_quality", ShadowQuality_Name(s.shadow_map_size)},
      {"bump", f(s.bump)},
      {"bump_depth", f(s.bump_depth)},
      {"ground_warp", f(s.ground_warp)},
      {"dust", f(s.dust)},
      {"character_bump", f(s.character_bump)},
      {"god_rays", f(s.god_rays)},
      {"weather", Weather_SaveName(s.weather)},
      {"rain_chance", f(s.rain_chance)},
      {"rain_amount", f(s.rain_amount)},
      {"unbake", f(s.unbake)},
      {"unbake_exposure", f(s.unbake_exposure)},
      {"ao", Flag(s.ao)},
      {"ao_strength", f(s.ao_strength)},
      {"ao_radius", f(s.ao_radius)},
      {"lanterns", Flag(s.lanterns)},
      {"lantern_shadows", Flag(s.lantern_shadows)},
      {"lantern_strength", f(s.lantern_strength)},
      {"bloom", f(s.bloom)},
      {"bloom_threshold", f(s.bloom_threshold)},
      {"grade", Flag(s.grade)},
      {"contrast", f(s.contrast)},
      {"saturation", f(s.saturation)},
      {"warmth", f(s.warmth)},
      {"vignette", f(s.vignette)},
      {"moods", Flag(s.moods)},
  };
  // After the fixed keys, each mood adds one entry per mood field, such as evening.bloom, in
  // kMoodKeys order.
  for (std::uint32_t m = 0; m < hal::gs::kMoodCount; ++m) {
    const GsMood& mood = *hal::gs::RenderSettings_Mood(s, m);
    for (std::size_t k = 0; k < std::size(kMoodFields); ++k) {
      pairs.emplace_back(std::string(kMoodKeys[m]) + "." + kMoodFieldKeys[k], f(mood.*kMoodFields[k]));
    }
  }
  return pairs;
}

SettingPairs FpsMod_Pairs(std::int32_t kept_rate, bool vsync) {
  // A negative kept rate means the display's rate and saves as display.
  return {{"fps", kept_rate < 0 ? std::string("display") : std::to_string(kept_rate)},
          {"vsync", vsync ? "1" : "0"}};
}

std::string Aspect_SaveText(float aspect) {
  // A negative aspect saves as auto. Values within 0.01 of 16:9 or 21:9 save by name, and any
  // other value saves with four decimals, so 1.6 gives 1.6000.
  if (aspect < 0.0f) return "auto";
  if (std::fabs(aspect - 1.7777778f) < 0.01f) return "16:9";
  if (std::fabs(aspect - 2.3333333f) < 0.01f) return "21:9";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(aspect));
  return text;
}

std::string Internal_SaveText(std::int32_t height) { return height < 1 ? "window" : std::to_string(height); }

std::int32_t FpsRate_Index(std::int32_t kept_rate) {
  // -1 and any rate not in the list both give index 0.
  switch (kept_rate) {
    case -1: return 0;
    case 60: return 1;
    case 90: return 2;
    case 120: return 3;
    case 144: return 4;
    case 240: return 5;
    default: return 0;
  }
}

std::int32_t FpsRate_Value(std::int32_t index) {
  static constexpr std::int32_t kRates[] = {-1, 60, 90, 120, 144, 240};
  // The inverse of FpsRate_Index for indices 0 to 5; any other index gives -1.
  return index >= 0 && index < 6 ? kRates[index] : -1;
}

void GraphicsFps_Sync() {
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  // A current rate of 0 means the unlock is off, so the kept rate stays as it was.
  if (v.fps != 0) KeptFrameRate = v.fps;
}

void GraphicsFps_SetOn(bool on) {
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  // Off passes 0 and on restores the kept rate, while vsync carries over unchanged.
  hal::gs::Renderer_SetFrameRate(on ? KeptFrameRate : 0, v.vsync != 0);
}

void GraphicsFps_Choose(std::int32_t index) {
  // The choice is always remembered but is applied only while the unlock is on; otherwise it waits
  // for GraphicsFps_SetOn.
  KeptFrameRate = FpsRate_Value(index);
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  if (v.fps != 0) hal::gs::Renderer_SetFrameRate(KeptFrameRate, v.vsync != 0);
}

void GraphicsFps_SetVsync(bool vsync) {
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  // The current rate is passed back so that only vsync changes.
  hal::gs::Renderer_SetFrameRate(v.fps, vsync);
}

std::string LightingMod_Save(const RenderSettings& settings) {
  const std::string folder = Folder("lighting");
  // When the folder is missing, this message is returned without being printed.
  if (folder.empty()) return "The lighting mod is not loaded";
  const std::string path = folder + "/mod.ini";
  const std::string message = Outcome(ModIni_WriteSettings(path, LightingMod_Pairs(settings), "settings"), path);
  Print("lighting", message);
  return message;
}

std::string FpsMod_Save() {
  const std::string folder = Folder("fps_unlock");
  if (folder.empty()) return "The FPS unlock mod is not loaded";
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  const std::int32_t rate = v.fps;
  // The live rate becomes the kept rate unless the unlock is off, in which case the last kept rate
  // is saved.
  if (rate != 0) KeptFrameRate = rate;
  const std::string path = folder + "/mod.ini";
  // Rate and vsync go to the settings section, and the enabled flag goes to the mod section.
  bool written = ModIni_WriteSettings(path, FpsMod_Pairs(KeptFrameRate, v.vsync != 0), "settings");
  // Whether the unlock starts switched on is recorded only with its rate.
  if (written) written = ModIni_WriteSettings(path, {{"enabled", rate != 0 ? "1" : "0"}}, "mod");
  const std::string message = Outcome(written, path);
  Print("fps", message);
  return message;
}

std::string TexPack_SaveSetting() {
  const char* folder_text = TexPack_GetFolder();
  const std::string folder = folder_text != nullptr ? folder_text : "";
  // Without a texture pack folder, the message is empty and nothing is written.
  if (folder.empty()) return {};
  const std::string path = folder + "/mod.ini";
  const std::string message =
      Outcome(ModIni_WriteSettings(path, {{"on", TexPack_IsActive() ? "1" : "0"}}, "settings"), path);
  Print("textures", message);
  return message;
}

void Enhancements_SaveAll() {
  hal::gs::VideoSettings v;
  // Everything saved comes from the live video settings, so the files match what is shown.
  hal::gs::Renderer_GetVideo(&v);
  std::string combined;
  const std::string widescreen = Folder("widescreen");
  if (!widescreen.empty()) {
    const std::string path = widescreen + "/mod.ini";
    // An aspect of 0 (the 4:3 choice) only switches the widescreen mod off and leaves its stored
    // aspect in the file. Any other aspect is written first, and the mod is enabled only if that
    // write succeeded.
    if (v.aspect != 0.0f) {
      if (!ModIni_WriteSettings(path, {{"aspect", Aspect_SaveText(v.aspect)}}, "settings")) {
        combined = Outcome(false, path);
      } else {
        combined = Outcome(ModIni_WriteSettings(path, {{"enabled", "1"}}, "mod"), path);
      }
    } else {
      combined = Outcome(ModIni_WriteSettings(path, {{"enabled", "0"}}, "mod"), path);
    }
  }
  const std::string resolution = Folder("resolution");
  if (!resolution.empty()) {
    const std::string path = resolution + "/mod.ini";
    const std::string message =
        Outcome(ModIni_WriteSettings(path, {{"internal", Internal_SaveText(v.height)}}, "settings"), path);
    // Messages from the two video mods are joined with a semicolon, and the printed text is empty
    // if neither mod is loaded.
    if (!combined.empty()) combined += "; ";
    combined += message;
  }
  Print("video", combined);
  // The FPS, texture and lighting saves print their own results, and their messages are not
  // gathered here.
  FpsMod_Save();
  TexPack_SaveSetting();
  // Render settings are read only when the lighting mod is loaded.
  if (!Folder("lighting").empty()) {
    RenderSettings s;
    hal::gs::RenderSettings_Get(s);
    LightingMod_Save(s);
  }
}
