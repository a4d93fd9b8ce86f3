// The graphics window (F5): every enhancement setting as a GUI control,
// changed straight in the renderer, and the Save buttons of the built-in mods.
#include <imgui.h>

#include <cstring>

#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "mods/mod_loader.h"
#include "tools/graphics.h"
#include "tools/tools_state.h"

// The renderer's mood settings (the mods' interface has a MoodSettings of its own).
using GsMood = hal::gs::MoodSettings;
using hal::gs::RenderSettings;

namespace {

// Shows a byte field as a checkbox: any non-zero byte reads as ticked, and a click writes back
// exactly 1 or 0. Returns true only on the frame the box was clicked; the callers here ignore it.
bool Flag(const char* label, std::uint8_t& field) {
  bool on = field != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  field = on ? 1 : 0;
  return true;
}

// Graphics_Window's byte comparison sees the slider's change, so no return value is needed.
void Slider(const char* label, float& field, float low, float high, const char* format = "%.3f") {
  ImGui::SliderFloat(label, &field, low, high, format);
}

// "%.2f" while the value is above 0, the word (such as "off") at 0.
void SliderOr(const char* label, float& field, float low, float high, const char* word) {
  // The format is chosen from the value before the drag, so the label switches from the word to a
  // number on the next frame.
  ImGui::SliderFloat(label, &field, low, high, field > 0.0f ? "%.2f" : word);
}

// An empty message draws nothing, so a section shows no line until its Save button has been
// pressed once.
void Message(const std::string& text) {
  if (!text.empty()) ImGui::TextWrapped("%s", text.c_str());
}

// Syncs first, so a rate set elsewhere (such as by F6) becomes the kept rate before the checkbox
// and combo read it.
void FpsSection() {
  GraphicsWindowState& w = Graphics_State();
  GraphicsFps_Sync();
  hal::gs::VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  bool on = v.fps != 0;
  if (ImGui::Checkbox("On (F6)", &on)) GraphicsFps_SetOn(on);
  // Six entries: FpsRate_Index picks the one for the kept rate, and FpsRate_Value turns a choice
  // back, with "Display" standing for -1.
  static const char* const kRates[] = {"Display", "60", "90", "120", "144", "240"};
  int rate = FpsRate_Index(KeptFrameRate);
  if (ImGui::Combo("Rate", &rate, kRates, 6)) GraphicsFps_Choose(rate);
  // Read again because the checkbox or combo above may have just changed the video settings, so
  // the vsync box shows this frame's value.
  hal::gs::Renderer_GetVideo(&v);
  bool vsync = v.vsync != 0;
  if (ImGui::Checkbox("Wait for the display (vsync)", &vsync)) GraphicsFps_SetVsync(vsync);
  ImGui::TextDisabled("The game still runs at 30; the pictures in between are made up.");
  // The Save button appears only while the FPS unlock mod's folder is found and not empty; the
  // last message stays visible either way.
  const char* folder = Mods_FindFolder("fps_unlock");
  if (folder != nullptr && folder[0] != '\0') {
    if (ImGui::Button("Save##fps")) w.fps_message = FpsMod_Save();
    ImGui::SameLine();
    ImGui::TextDisabled("into the FPS unlock mod's mod.ini");
  }
  Message(w.fps_message);
}

void TextureSection() {
  GraphicsWindowState& w = Graphics_State();
  // Reads the pack's state each frame, so F9 presses show here at once.
  bool on = TexPack_IsActive();
  if (ImGui::Checkbox("HD textures on (F9)", &on)) TexPack_SetEnabled(on);
  const char* folder = TexPack_GetFolder();
  if (folder != nullptr && folder[0] != '\0') {
    if (ImGui::Button("Save##textures")) w.texture_message = TexPack_SaveSetting();
    ImGui::SameLine();
    ImGui::TextDisabled("whether a run starts with them");
  }
  Message(w.texture_message);
}

void MoodSection(RenderSettings& s) {
  GraphicsWindowState& w = Graphics_State();
  Flag("On##moods", s.moods);
  ImGui::SameLine();
  ImGui::TextDisabled("now: %s%s", hal::gs::Renderer_MoodName(),
                      hal::gs::Renderer_RainLevel() > 0.01f ? ", with rain" : "");
  ImGui::TextDisabled("The sliders below are the day out of doors; these take over.");
  static const char* const kMoods[] = {"Dawn", "Evening", "Night", "Indoors", "Rain"};
  // Keeps the combo index inside the five moods, so RenderSettings_Mood is asked only for moods 0
  // to 4.
  if (w.mood < 0 || w.mood > 4) w.mood = 0;
  ImGui::Combo("Edit", &w.mood, kMoods, 5);
  // A reference into s, so the sliders below edit the chosen mood in the same copy that
  // Graphics_Window compares and sets.
  GsMood& m = *hal::gs::RenderSettings_Mood(s, static_cast<std::uint32_t>(w.mood));
  Slider("Brightness##m", m.brightness, 0.4f, 1.6f);
  Slider("Contrast##m", m.contrast, 0.0f, 1.0f);
  Slider("Saturation##m", m.saturation, 0.0f, 2.0f);
  Slider("Warmth##m", m.warmth, -1.0f, 1.0f);
  Slider("Vignette##m", m.vignette, 0.0f, 1.0f);
  Slider("Bloom##m", m.bloom, 0.0f, 1.5f);
  Slider("Ambient occlusion##m", m.ao, 0.0f, 2.0f);
  Slider("Sun shadows##m", m.shadow, 0.0f, 1.0f);
  Slider("God rays##m", m.god_rays, 0.0f, 2.0f);
  Slider("Dust##m", m.dust, 0.0f, 3.0f);
}

void LightingSections(RenderSettings& s) {
  constexpr ImGuiTreeNodeFlags kOpen = ImGuiTreeNodeFlags_DefaultOpen;
  if (ImGui::CollapsingHeader("Shadows", kOpen)) {
    Flag("Sun shadows", s.shadows);
    Flag("The map casts them too (carts, eaves, trees)", s.map_shadows);
    Slider("Strength##shadow", s.shadow_strength, 0.0f, 1.0f);
    Slider("On characters", s.character_shadow, 0.0f, 1.0f);
    Slider("Characters take the ground's light", s.character_ground_light, 0.0f, 1.0f);
    static const char* const kQualities[] = {"low", "high", "ultra"};
    int quality = ShadowQuality_Index(s.shadow_map_size);
    // Each entry doubles the map size: low is 1024, high is 1024 << 1 = 2048, and ultra is 4096.
    // ShadowQuality_Index maps 2048 back to entry 1, since 2048 is below 2049.
    if (ImGui::Combo("Quality", &quality, kQualities, 3)) s.shadow_map_size = 1024 << quality;
  }
  if (ImGui::CollapsingHeader("Bump mapping", kOpen)) {
    SliderOr("Strength##bump", s.bump, 0.0f, 3.0f, "off");
    Slider("Depth", s.bump_depth, 0.5f, 12.0f);
    Slider("On characters##bump", s.character_bump, 0.0f, 1.0f);
    SliderOr("Ground warp (misaligns texture seams)", s.ground_warp, 0.0f, 3.0f, "off");
  }
  if (ImGui::CollapsingHeader("Un-bake the map's light", kOpen)) {
    SliderOr("Relit", s.unbake, 0.0f, 1.0f, "baked");
    Slider("Exposure", s.unbake_exposure, 0.1f, 1.5f);
  }
  if (ImGui::CollapsingHeader("Moods: by place, time and weather", kOpen)) MoodSection(s);
  if (ImGui::CollapsingHeader("Weather", kOpen)) {
    static const char* const kWeathers[] = {"By itself", "Clear", "Rain"};
    // The combo edits a local int, which is copied back only when the user picks an entry.
    int weather = s.weather;
    if (ImGui::Combo("Weather (F8)", &weather, kWeathers, 3)) s.weather = weather;
    // The chance slider is shown only for "By itself", the one mode that decides rain on its own.
    if (s.weather == 0) Slider("Chance of rain", s.rain_chance, 0.0f, 1.0f);
    Slider("How hard", s.rain_amount, 0.1f, 2.0f);
    ImGui::TextDisabled("Raining %.2f, wet %.2f", static_cast<double>(hal::gs::Renderer_RainLevel()),
                        static_cast<double>(hal::gs::Renderer_Wetness()));
  }
  if (ImGui::CollapsingHeader("Wind and dust", kOpen)) SliderOr("Dust", s.dust, 0.0f, 3.0f, "off");
  if (ImGui::CollapsingHeader("Ambient occlusion", kOpen)) {
    Flag("On##ao", s.ao);
    Slider("Strength##ao", s.ao_strength, 0.0f, 2.0f);
    Slider("Radius", s.ao_radius, 0.05f, 1.0f);
  }
  if (ImGui::CollapsingHeader("Lanterns", kOpen)) {
    Flag("Lanterns light the ground", s.lanterns);
    Flag("...and the characters, casting their shadows", s.lantern_shadows);
    Slider("Strength##lantern", s.lantern_strength, 0.0f, 3.0f);
  }
  if (ImGui::CollapsingHeader("God rays", kOpen)) SliderOr("Strength##rays", s.god_rays, 0.0f, 2.0f, "off");
  if (ImGui::CollapsingHeader("Bloom and grade", kOpen)) {
    SliderOr("Bloom", s.bloom, 0.0f, 1.5f, "off");
    Slider("Bloom threshold", s.bloom_threshold, 0.3f, 1.0f);
    Flag("Grade", s.grade);
    Slider("Contrast", s.contrast, 0.0f, 1.0f);
    Slider("Saturation", s.saturation, 0.0f, 2.0f);
    Slider("Warmth", s.warmth, -1.0f, 1.0f);
    Slider("Vignette", s.vignette, 0.0f, 1.0f);
  }
}

}  // namespace

void Graphics_Window() {
  // Works on a copy: the sections edit s, and the renderer sees the changes only through
  // RenderSettings_Set below.
  RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  RenderSettings before;
  std::memcpy(&before, &s, sizeof s);  // a byte copy, so the check below sees every byte
  ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 0.0f));
  // When the window is collapsed or hidden, End must still be called, and nothing is applied since
  // no control ran.
  if (!ImGui::Begin("Graphics (F5)", &Tools_State().graphics_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::End();
    return;
  }
  constexpr ImGuiTreeNodeFlags kOpen = ImGuiTreeNodeFlags_DefaultOpen;
  if (ImGui::CollapsingHeader("FPS unlock", kOpen)) FpsSection();
  if (TexPack_IsInstalled() && ImGui::CollapsingHeader("Texture pack", kOpen)) TextureSection();
  ImGui::Separator();
  ImGui::TextUnformatted("Modern lighting");
  bool modern = !hal::gs::Renderer_IsOriginalLook();
  if (ImGui::Checkbox("On (F3)", &modern)) hal::gs::Renderer_ToggleModernLighting();
  ImGui::TextDisabled("Changes show at once, in the world.");
  LightingSections(s);

  // Runs before the comparison, so changes carried into the moods count as changes too.
  MoodLinks_Apply(before, s);
  // Set is called only on frames where some byte differs, so an idle window writes nothing to the
  // renderer.
  if (std::memcmp(&s, &before, sizeof s) != 0) hal::gs::RenderSettings_Set(s);

  ImGui::Separator();
  GraphicsWindowState& w = Graphics_State();
  const char* lighting = Mods_FindFolder("lighting");
  if (lighting != nullptr && lighting[0] != '\0') {
    // Saves s after this frame's edits and mood links.
    if (ImGui::Button("Save")) w.lighting_message = LightingMod_Save(s);
    ImGui::SameLine();
    ImGui::TextDisabled("into the lighting mod's mod.ini");
    Message(w.lighting_message);
  } else {
    ImGui::TextWrapped("The lighting mod is not loaded, so there is nowhere to save to.");
  }
  ImGui::End();
}
