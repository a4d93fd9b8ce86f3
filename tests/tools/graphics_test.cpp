/*
 * Exercises the graphics tools against the real renderer settings and real mod loading. It covers
 * the FPS section's kept rate and switches, the mood links that carry a change in a global setting
 * into every mood, and the savers that write lighting, FPS, texture and video settings into loaded
 * mods' mod.ini files. It ends with frames of the Graphics window in a headless GUI. The fixture
 * resets mods, the texture pack, render and video settings, the kept frame rate and the window
 * state before each case and puts them back after, so each case starts from defaults. Output is
 * captured throughout and shown only when a case fails.
 */
#include "tools/graphics.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "hal/gs/lighting_state.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/texture_pack.h"
#include "hal/gs/video_settings.h"
#include "mods/mod_ini.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/headless_gui.h"
#include "support/kept_renderer_settings.h"
#include "support/temp_dir.h"
#include "support/texture_pack_fake.h"
#include "tools/tools_state.h"

namespace {

using hal::gs::RenderSettings;
using hal::gs::VideoSettings;
using qmr::test::CaptureOutput;
using qmr::test::HeadlessGui;
using qmr::test::TempDir;

class GraphicsTest : public ::testing::Test {
 protected:
  // Mods are loaded from a temporary folder: the savers find the folders the
  // test loads, and nothing else.
  GraphicsTest() : kept_rate_(KeptFrameRate) {
    Mods_ResetForTest();
    TexPack_ResetForTest();
    hal::gs::RenderSettings_Set(RenderSettings{});
    VideoSettings v;
    // Applying a default-constructed VideoSettings returns the renderer's fps, vsync, aspect and
    // height to their defaults, so no case inherits another's video state.
    hal::gs::Renderer_ApplyVideo(&v);
    // -1 is the "no rate remembered" value; the F6 case shows that turning the unlock on from -1
    // uses the display's rate.
    KeptFrameRate = -1;
    Graphics_State() = GraphicsWindowState{};
  }
  ~GraphicsTest() override {
    Mods_ResetForTest();
    TexPack_ResetForTest();
    KeptFrameRate = kept_rate_;
    Graphics_State() = GraphicsWindowState{};
    // The capture is read and ended before anything is written, so a failing case's lines reach
    // stderr instead of disappearing into the capture.
    const std::string text = out_->out();
    out_.reset();
    if (HasFailure()) std::fputs(text.c_str(), stderr);
  }

  // A mod folder with a mod.ini, loaded as the game loads its mods; with no
  // ini, the mod's file is gone after the load. With `textures` it brings a
  // replacement texture (a pack file the loader only lists).
  std::string Mod(const std::string& name, const char* ini = "[mod]\nname = x\n", bool textures = false) {
    // A null ini still writes the default file so the loader finds a mod. The file is removed only
    // after the load, which leaves a loaded mod whose folder has no mod.ini.
    const std::filesystem::path folder = dir_ / name;
    dir_.Write(name + "/mod.ini", ini != nullptr ? ini : "[mod]\nname = x\n");
    // The file under textures/ only has to exist for the loader to list it; its four bytes are not
    // a real image.
    if (textures) dir_.Write(name + "/textures/1-2-00000003.dds", "DDS ");
    {
      const CaptureOutput quiet;  // the loader's own lines
      Mods_LoadOne(dir_.path().string(), name);
    }
    if (ini == nullptr) std::filesystem::remove(folder / "mod.ini");
    // folders_ keeps each loaded folder by name, so later checks can refer to a mod loaded
    // earlier, such as the widescreen folder after its loop.
    folders_[name] = folder.string();
    return folder.string();
  }
  // The returned map joins each section and key with a dot, as the checks on "mod.name" and
  // "settings.rain.dust" rely on.
  static std::map<std::string, std::string> Read(const std::string& folder) {
    std::map<std::string, std::string> ini;
    Ini_Read((folder + "/mod.ini").c_str(), ini);
    return ini;
  }
  // The capture only grows, so each call returns every line printed since the case began; later
  // checks therefore include earlier lines such as "[video] \n".
  std::string Printed() { return out_->out(); }

  const qmr::test::KeptRendererSettings renderer_settings_;  // put back after the rest
  const std::int32_t kept_rate_;
  TempDir dir_;
  std::map<std::string, std::string> folders_;
  // Held by pointer so the destructor can end the capture before it prints to stderr.
  std::unique_ptr<CaptureOutput> out_ = std::make_unique<CaptureOutput>();
};

TEST_F(GraphicsTest, FpsSectionKeepsTheRateAndSwitches) {
  VideoSettings v;
  // Sync copies the renderer's rate into KeptFrameRate; 120 is entry 3 of the list.
  hal::gs::Renderer_SetFrameRate(120, true);
  GraphicsFps_Sync();
  EXPECT_EQ(KeptFrameRate, 120);
  EXPECT_EQ(FpsRate_Index(KeptFrameRate), 3);  // "120"
  // Switching off sets the renderer's fps to 0, but a Sync while off leaves the kept 120, so
  // switching on brings back 120 with vsync still 1.
  GraphicsFps_SetOn(false);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 0);
  GraphicsFps_Sync();  // off: the kept rate stays
  GraphicsFps_SetOn(true);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 120);
  EXPECT_EQ(v.vsync, 1);

  // Choosing an entry while on puts it in force; while off it is only kept.
  GraphicsFps_Choose(4);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 144);
  GraphicsFps_SetOn(false);
  // Entry 0 chosen while off leaves the renderer at 0 and sets the kept rate to -1, so nothing is
  // remembered.
  GraphicsFps_Choose(0);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.fps, 0);
  EXPECT_EQ(KeptFrameRate, -1);
  // Vsync switches on its own; turning it off leaves fps at 0.
  GraphicsFps_SetVsync(false);
  hal::gs::Renderer_GetVideo(&v);
  EXPECT_EQ(v.vsync, 0);
  EXPECT_EQ(v.fps, 0);

  // A rate no entry names (QMR_VIDEO fps=75) is kept and shows "Display".
  hal::gs::Renderer_SetFrameRate(75, true);
  GraphicsFps_Sync();
  EXPECT_EQ(KeptFrameRate, 75);
  EXPECT_EQ(FpsRate_Index(KeptFrameRate), 0);
  // The round trip holds for all six entries: each entry's value maps back to its own index.
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(FpsRate_Index(FpsRate_Value(i)), i);
}

TEST_F(GraphicsTest, MoodLinksScaleAndShift) {
  RenderSettings before;
  before.bloom = 0.35f;
  before.contrast = 0.25f;
  before.ao_strength = 0.0f;
  RenderSettings after = before;
  after.bloom = 0.70f;
  after.contrast = 0.35f;
  after.ao_strength = 1.5f;
  after.dawn.bloom = 0.2f;
  after.night.contrast = 0.5f;
  // bloom doubled (0.35 to 0.70) scales each mood's bloom by 2, so dawn's 0.2 becomes 0.4.
  // Contrast up by 0.1 shifts each mood's contrast by +0.1, so night's 0.5 becomes 0.6. ao raised
  // from 0 ends at 1.5 in every mood.
  MoodLinks_Apply(before, after);
  for (std::uint32_t m = 0; m < hal::gs::kMoodCount; ++m) {
    const hal::gs::MoodSettings& mood = *hal::gs::RenderSettings_Mood(after, m);
    const hal::gs::MoodSettings& old = *hal::gs::RenderSettings_Mood(before, m);
    SCOPED_TRACE(m);
    EXPECT_FLOAT_EQ(mood.bloom, (m == 0 ? 0.2f : old.bloom) * 2.0f);
    EXPECT_NEAR(mood.contrast, (m == 2 ? 0.5f : old.contrast) + 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(mood.ao, 1.5f);
    // Unchanged globals leave their mood fields alone.
    EXPECT_EQ(mood.saturation, old.saturation);
    EXPECT_EQ(mood.shadow, old.shadow);
    EXPECT_EQ(mood.brightness, old.brightness);
  }
  // Nothing changed: nothing moves.
  RenderSettings same = before;
  MoodLinks_Apply(before, same);
  // Compares five consecutive MoodSettings starting at dawn; equal applied settings must leave
  // them byte for byte as they were.
  EXPECT_EQ(std::memcmp(&same.dawn, &before.dawn, 5 * sizeof(hal::gs::MoodSettings)), 0);
}

TEST_F(GraphicsTest, LightingSaveWritesItsKeysInOrder) {
  const std::string folder = Mod("lighting");
  RenderSettings s;
  s.shadow_map_size = 3000;
  s.weather = 7;
  s.shadows = 5;
  s.rain.dust = 1.1f;
  // 3000 is above 2049, so it names "ultra". The table at the end shows the limits: up to 1024 is
  // low, up to 2048 is high, and anything above is ultra.
  EXPECT_STREQ(ShadowQuality_Name(3000), "ultra");
  // Pairs come in a fixed order: shadows first, the "moods" entry at 30 followed by each mood's
  // keys, and rain.dust last at 80.
  const SettingPairs pairs = LightingMod_Pairs(s);
  ASSERT_EQ(pairs.size(), 81u);
  EXPECT_EQ(pairs[0].first, "shadows");
  EXPECT_EQ(pairs[0].second, "1");
  EXPECT_EQ(pairs[30].first, "moods");
  EXPECT_EQ(pairs[31].first, "dawn.brightness");
  EXPECT_EQ(pairs[80].first, "rain.dust");

  // The returned message is also printed, prefixed with "[lighting]". The file keeps the mod's own
  // [mod] section and gains the 81 keys under settings.
  const std::string message = LightingMod_Save(s);
  EXPECT_EQ(message, "Saved to " + folder + "/mod.ini");
  EXPECT_EQ(Printed(), "[lighting] " + message + "\n");
  auto ini = Read(folder);
  EXPECT_EQ(ini["mod.name"], "x");
  EXPECT_EQ(ini["settings.shadow_quality"], "ultra");
  EXPECT_EQ(ini["settings.shadow_strength"], "0.55");
  EXPECT_EQ(ini["settings.saturation"], "1.1");
  EXPECT_EQ(ini["settings.rain.dust"], "1.1");
  // Weather 7 has no name and saves as "auto", like -3 in the table below.
  EXPECT_EQ(ini["settings.weather"], "auto");
  EXPECT_EQ(ini.size(), 82u);  // the 81 keys and the mod's name

  struct Case {
    std::int32_t weather;
    const char* word;
  };
  for (const Case& c : {Case{0, "auto"}, Case{1, "clear"}, Case{2, "rain"}, Case{-3, "auto"}}) {
    EXPECT_STREQ(Weather_SaveName(c.weather), c.word);
  }
  for (const auto& [size, name] : {std::pair{1024, "low"}, {1025, "high"}, {2048, "high"}, {2049, "ultra"}}) {
    EXPECT_STREQ(ShadowQuality_Name(size), name) << size;
  }
}

TEST_F(GraphicsTest, SaversWithoutTheirModOrTheirFile) {
  // Without their mods the lighting and FPS savers return a message and print nothing, and the
  // texture saver returns an empty string.
  EXPECT_EQ(LightingMod_Save(RenderSettings{}), "The lighting mod is not loaded");
  EXPECT_EQ(FpsMod_Save(), "The FPS unlock mod is not loaded");
  EXPECT_EQ(TexPack_SaveSetting(), "");
  EXPECT_EQ(Printed(), "");
  // SaveAll still prints one "[video] " line, with an empty message, when no video mod is loaded.
  Enhancements_SaveAll();
  EXPECT_EQ(Printed(), "[video] \n");

  // A folder without mod.ini: the writer creates no file.
  const std::string folder = Mod("lighting", nullptr);
  // With the folder loaded but its file gone, the saver reports the write failure and no mod.ini
  // is created.
  const std::string message = LightingMod_Save(RenderSettings{});
  EXPECT_EQ(message, "Could not write " + folder + "/mod.ini");
  EXPECT_EQ(Printed(), "[video] \n[lighting] " + message + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder + "/mod.ini"));
}

TEST_F(GraphicsTest, FpsAndTextureSaves) {
  const std::string fps = Mod("fps_unlock");
  // Off with the display's rate kept: the rate it would use, and not enabled.
  hal::gs::Renderer_SetFrameRate(0, true);
  EXPECT_EQ(FpsMod_Save(), "Saved to " + fps + "/mod.ini");
  auto ini = Read(fps);
  EXPECT_EQ(ini["settings.fps"], "display");
  EXPECT_EQ(ini["settings.vsync"], "1");
  EXPECT_EQ(ini["mod.enabled"], "0");
  hal::gs::Renderer_SetFrameRate(144, false);
  FpsMod_Save();
  ini = Read(fps);
  EXPECT_EQ(ini["settings.fps"], "144");
  EXPECT_EQ(ini["settings.vsync"], "0");
  EXPECT_EQ(ini["mod.enabled"], "1");
  EXPECT_EQ(KeptFrameRate, 144);

  qmr::test::FakeTexturePack fake;
  // The fake pack reports itself inactive, so the pack's setting saves as on = 0, printed under
  // "[textures]".
  fake.active = false;
  const std::string pack = Mod("pack", "[mod]\nname = x\n", /*textures=*/true);
  EXPECT_EQ(TexPack_SaveSetting(), "Saved to " + pack + "/mod.ini");
  EXPECT_EQ(Read(pack)["settings.on"], "0");
  EXPECT_NE(Printed().find("[textures] Saved to " + pack + "/mod.ini\n"), std::string::npos);
}

TEST_F(GraphicsTest, VideoSavesShapeAndHeight) {
  struct Case {
    float aspect;
    const char* saved;  // null: no aspect written
    const char* enabled;
  };
  // 1.78 and 2.3333333 save as 16:9 and 21:9, 1.6 saves with four decimals, and -1 saves as auto.
  // 0 writes no aspect key and disables the mod.
  const Case cases[] = {
      {1.78f, "16:9", "1"}, {2.3333333f, "21:9", "1"}, {1.6f, "1.6000", "1"}, {-1.0f, "auto", "1"}, {0.0f, nullptr, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    // Each pass loads the same widescreen folder again and rewrites its mod.ini, so every case
    // checks a fresh file.
    const std::string wide = Mod("widescreen", "[mod]\nname = w\n");
    VideoSettings v;
    v.aspect = c.aspect;
    v.height = 0;
    hal::gs::Renderer_ApplyVideo(&v);
    Enhancements_SaveAll();
    auto ini = Read(wide);
    EXPECT_EQ(ini.count("settings.aspect"), c.saved != nullptr ? 1u : 0u);
    if (c.saved != nullptr) {
      EXPECT_EQ(ini["settings.aspect"], c.saved);
    }
    EXPECT_EQ(ini["mod.enabled"], c.enabled);
  }
  const std::string resolution = Mod("resolution");
  Enhancements_SaveAll();
  // Height 0 saves the internal resolution as "window"; a nonzero height saves its number, as
  // Internal_SaveText(1080) shows.
  EXPECT_EQ(Read(resolution)["settings.internal"], "window");
  // Both video mods' results are printed on one "[video]" line, joined by "; ", widescreen first.
  EXPECT_NE(Printed().find("[video] Saved to " + folders_["widescreen"] + "/mod.ini; Saved to " + resolution +
                           "/mod.ini\n"),
            std::string::npos);
  EXPECT_EQ(Internal_SaveText(1080), "1080");

  // A widescreen folder without its file: the first write fails and nothing
  // more is tried.
  std::filesystem::remove(folders_["widescreen"] + "/mod.ini");
  VideoSettings v;
  v.aspect = 1.6f;
  hal::gs::Renderer_ApplyVideo(&v);
  Enhancements_SaveAll();
  // The failed widescreen write is still followed by a save to the resolution mod in the same
  // line, and no widescreen file appears.
  EXPECT_NE(Printed().find("[video] Could not write " + folders_["widescreen"] + "/mod.ini; Saved to "),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folders_["widescreen"] + "/mod.ini"));
}

TEST_F(GraphicsTest, TheWindowInAHeadlessGui) {
  // The headless GUI is 640 wide and 1400 tall.
  const HeadlessGui gui(640.0f, 1400.0f);
  Tools_State().graphics_open = true;
  auto frame = [] {
    ImGui::NewFrame();
    Graphics_Window();
    ImGui::Render();
  };
  hal::gs::Renderer_SetFrameRate(120, true);
  RenderSettings before;
  hal::gs::RenderSettings_Get(before);
  frame();
  EXPECT_EQ(KeptFrameRate, 120);  // the open section keeps the rate in force
  Mod("lighting");
  Mod("fps_unlock");
  Graphics_State().mood = 9;  // an edited mood out of range starts again at dawn
  frame();
  // Two frames after the mods load; the check below shows the out-of-range mood is back at 0 after
  // them.
  frame();
  EXPECT_EQ(Graphics_State().mood, 0);
  RenderSettings after;
  hal::gs::RenderSettings_Get(after);
  EXPECT_EQ(LightingMod_Pairs(before), LightingMod_Pairs(after));  // nothing touched, nothing changed
  ImGuiWindow* window = ImGui::FindWindowByName("Graphics (F5)");
  ASSERT_NE(window, nullptr);
  // The window is placed 20 pixels from the left edge.
  EXPECT_EQ(window->Pos.x, 20.0f);
  EXPECT_TRUE(Tools_State().graphics_open);
  Tools_State().graphics_open = false;
}

}  // namespace
