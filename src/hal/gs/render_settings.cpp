/*
 * Keeps two file-local copies of the renderer settings: the stored ones and the live ones that
 * drawing reads. Set sanitises a few fields and rebuilds the live copy at once through MakeLive.
 * MakeLive copies the stored settings and, when the moods flag is on, lays the given mood's look
 * values over that copy. Mood maps an interface index to one of the five mood blocks, and Day
 * packs the main look fields into a mood with brightness 1.
 */
#include "hal/gs/render_settings.h"

#include <algorithm>

#include "hal/gs/lighting_state.h"

namespace hal::gs {
namespace {

RenderSettings g_stored;
RenderSettings g_live;

}  // namespace

void RenderSettings_Get(RenderSettings& out) { out = g_stored; }

void RenderSettings_Set(const RenderSettings& settings) {
  g_stored = settings;
  // For example, 100 becomes 256 and 10000 becomes 8192; the two max calls below only raise values
  // that are too small.
  g_stored.shadow_map_size = std::clamp(g_stored.shadow_map_size, 256, 8192);
  g_stored.sun_shadow_extent = std::max(g_stored.sun_shadow_extent, 2.0f);
  g_stored.ao_radius = std::max(g_stored.ao_radius, 0.05f);
  // Drawing after this call already sees the new values; a null current mood leaves the live copy
  // an exact copy of the stored one.
  RenderSettings_MakeLive(Renderer_CurrentMood());
}

const RenderSettings& RenderSettings_Live() { return g_live; }

void RenderSettings_MakeLive(const MoodSettings* mood) {
  g_live = g_stored;
  // Brightness is never laid over, so the live settings keep no brightness of their own from a
  // mood.
  if (g_stored.moods && mood) MoodSettings_LayOver(*mood, g_live);
}

MoodSettings* RenderSettings_Mood(RenderSettings& settings, std::uint32_t index) {
  switch (index) {
    case kMoodDawn: return &settings.dawn;
    case kMoodEvening: return &settings.evening;
    case kMoodNight: return &settings.night;
    case kMoodIndoors: return &settings.indoors;
    case kMoodRain: return &settings.rain;
    default: return nullptr;
  }
}

const MoodSettings* RenderSettings_Mood(const RenderSettings& settings, std::uint32_t index) {
  // Reuses the switch of the non-const overload; the result is handed back as const, so nothing is
  // written through it.
  return RenderSettings_Mood(const_cast<RenderSettings&>(settings), index);
}

MoodSettings MoodSettings_Day(const RenderSettings& s) {
  return MoodSettings{1.0f,   s.contrast,        s.saturation, s.warmth, s.vignette,
                      s.bloom, s.ao_strength, s.shadow_strength, s.god_rays, s.dust};
}

void MoodSettings_LayOver(const MoodSettings& mood, RenderSettings& s) {
  s.contrast = mood.contrast;
  s.saturation = mood.saturation;
  s.warmth = mood.warmth;
  s.vignette = mood.vignette;
  s.bloom = mood.bloom;
  s.ao_strength = mood.ao;
  s.shadow_strength = mood.shadow;
  s.god_rays = mood.god_rays;
  s.dust = mood.dust;
}

}  // namespace hal::gs
