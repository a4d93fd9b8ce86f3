// The built-in "lighting" mod: at start-up, every lighting setting saved by
// the graphics window (F5) or the Enhancements page, under the keys the
// window writes. A key that is not there keeps the program's default; the
// setters clamp as they always do.
#include <cstdio>

#include "builtin_settings.h"

namespace {

// The program's defaults, for the part of a setter's arguments whose key is
// not set (mods load at start-up, when the defaults are in force).
constexpr MoodSettings kDefaultMood = {1.0f, 0.25f, 1.1f, 0.0f, 0.25f, 0.35f, 1.0f, 0.55f, 0.6f, 1.0f};

constexpr const char* kMoodNames[] = {"dawn", "evening", "night", "indoors", "rain"};
constexpr const char* kMoodFields[] = {"brightness", "contrast", "saturation", "warmth", "vignette",
                                       "bloom",      "ao",       "shadow",     "god_rays", "dust"};

void ReadMoods(ModApi* api) {
  for (unsigned m = 0; m < 5; ++m) {
    MoodSettings mood = kDefaultMood;
    float* fields[] = {&mood.brightness, &mood.contrast, &mood.saturation, &mood.warmth, &mood.vignette,
                       &mood.bloom,      &mood.ao,       &mood.shadow,     &mood.god_rays, &mood.dust};
    bool any = false;
    for (int f = 0; f < 10; ++f) {
      char key[32];
      std::snprintf(key, sizeof key, "%s.%s", kMoodNames[m], kMoodFields[f]);
      any |= builtin::Float(api, key, *fields[f]);
    }
    if (any) api->set_mood(m, &mood);
  }
}

// The seventeen fields of the table's lighting block.
void ReadBlock(ModApi* api) {
  ModLighting l;
  api->get_lighting(&l);
  bool any = false;
  any |= builtin::Flag(api, "shadows", l.shadows);
  any |= builtin::Float(api, "shadow_strength", l.shadow_strength);
  static const char* const kQualities[] = {"low", "high", "ultra"};
  int quality = 0;
  if (builtin::Word(api, "shadow_quality", kQualities, 3, quality)) {
    l.shadow_map_size = 1024 << quality;
    any = true;
  }
  any |= builtin::Flag(api, "ao", l.ao);
  any |= builtin::Float(api, "ao_strength", l.ao_strength);
  any |= builtin::Float(api, "ao_radius", l.ao_radius);
  any |= builtin::Flag(api, "lanterns", l.lanterns);
  any |= builtin::Float(api, "lantern_strength", l.lantern_strength);
  any |= builtin::Float(api, "bloom", l.bloom);
  any |= builtin::Float(api, "bloom_threshold", l.bloom_threshold);
  any |= builtin::Flag(api, "grade", l.grade);
  any |= builtin::Float(api, "contrast", l.contrast);
  any |= builtin::Float(api, "saturation", l.saturation);
  any |= builtin::Float(api, "warmth", l.warmth);
  any |= builtin::Float(api, "vignette", l.vignette);
  if (any) api->set_lighting(&l);
}

void ReadSingles(ModApi* api) {
  int flag = 0;
  float value = 0.0f;
  if (builtin::Flag(api, "map_shadows", flag)) api->set_map_shadows(flag);
  if (builtin::Flag(api, "lantern_shadows", flag)) api->set_lantern_shadows(flag);
  if (builtin::Flag(api, "moods", flag)) api->set_moods(flag);
  if (builtin::Float(api, "character_shadow", value)) api->set_character_shadow(value);
  if (builtin::Float(api, "character_ground_light", value)) api->set_character_ground_light(value);
  if (builtin::Float(api, "character_bump", value)) api->set_character_bump(value);
  if (builtin::Float(api, "ground_warp", value)) api->set_ground_warp(value);
  if (builtin::Float(api, "dust", value)) api->set_dust(value);
  if (builtin::Float(api, "god_rays", value)) api->set_god_rays(value);

  // Pairs and triples: a missing part is its default (0 asks for it where the
  // setter has one).
  float bump = 0.0f, depth = 0.0f;
  const bool has_bump = builtin::Float(api, "bump", bump);
  if (builtin::Float(api, "bump_depth", depth) || has_bump) api->set_bump(bump, depth);
  float unbake = 0.0f, exposure = 0.0f;
  const bool has_unbake = builtin::Float(api, "unbake", unbake);
  if (builtin::Float(api, "unbake_exposure", exposure) || has_unbake) api->set_unbake(unbake, exposure);

  static const char* const kWeathers[] = {"auto", "clear", "rain"};
  int weather = 1;
  float chance = 0.3f, amount = 1.0f;
  bool any = builtin::Word(api, "weather", kWeathers, 3, weather);
  any |= builtin::Float(api, "rain_chance", chance);
  any |= builtin::Float(api, "rain_amount", amount);
  if (any) api->set_weather(static_cast<unsigned>(weather), chance, amount);
}

}  // namespace

extern "C" QMR_MOD_EXPORT int qmr_mod_init(ModApi* api) {
  // The block first: setting it carries over everything it does not hold.
  ReadBlock(api);
  ReadSingles(api);
  ReadMoods(api);
  return 0;
}
