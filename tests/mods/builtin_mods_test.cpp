// The built-in mods through the real loader: what the savers write is what
// the next start applies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "hal/gs/render_settings.h"
#include "hal/gs/video_settings.h"
#include "mods/mod_ini.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/current_dir.h"
#include "support/env.h"
#include "support/temp_dir.h"
#include "tools/graphics.h"
#include "tools/tools_state.h"

namespace {

using hal::gs::RenderSettings;
using hal::gs::VideoSettings;
using qmr::test::CaptureOutput;
using qmr::test::ScopedCurrentDir;
using qmr::test::ScopedEnv;
using qmr::test::TempDir;

constexpr const char* kMods[] = {"lighting", "fps_unlock", "widescreen", "resolution"};

// The program's defaults in force, as at start-up.
void Defaults() {
  // Each setter takes a whole struct, so these default-constructed values replace anything an
  // earlier test or load left in the global settings.
  hal::gs::RenderSettings_Set(RenderSettings{});
  VideoSettings v;
  hal::gs::Renderer_ApplyVideo(&v);
  // KeptFrameRate is global too and goes back to -1 along with the settings above.
  KeptFrameRate = -1;
}

// Returns a copy of the renderer's current video settings, so tests can compare it field by field
// with a default-constructed VideoSettings.
VideoSettings Video() {
  VideoSettings v;
  hal::gs::Renderer_GetVideo(&v);
  return v;
}

// Returns a copy of the live render settings, taken at the moment of the call, so a later change
// does not alter it.
RenderSettings Lighting() {
  RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  return s;
}

// Works in a fresh folder holding mods/<name>/ as the build ships them; the
// mods folder is relative, so the loader's records follow the folder.
class BuiltinModsTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the current directory is already the temporary
  // folder and every relative "mods/" path lands inside it. Each mod's mod.ini comes from the
  // source tree and its library from the build output.
  BuiltinModsTest() {
    for (const char* mod : kMods) {
      // Tags any failure message raised inside this iteration with the mod's name.
      SCOPED_TRACE(mod);
      const std::string name = mod;
      std::filesystem::create_directories("mods/" + name);
      std::filesystem::copy_file(std::string(QMR_BUILTIN_MOD_SOURCES) + "/" + name + "/mod.ini",
                                 "mods/" + name + "/mod.ini");
      std::filesystem::copy_file(std::string(QMR_BUILTIN_MODS) + "/" + name + "/" + name + ".so",
                                 "mods/" + name + "/" + name + ".so");
    }
    // The environment is cleared of these variables so each test starts without them, whatever the
    // outer environment holds.
    env_.Unset("QMR_MOD_FPS_UNLOCK").Unset("QMR_MOD_LIGHTING").Unset("QMR_MOD_WIDESCREEN").Unset("QMR_MOD_RESOLUTION");
    // The loader is reset before the defaults are applied, so the defaults are in force with no
    // mod records.
    Mods_ResetForTest();
    Defaults();
  }
  // Resetting again here means the next test finds no loaded mods and no changed settings.
  ~BuiltinModsTest() override {
    Mods_ResetForTest();
    Defaults();
    const std::string text = out_->out();
    // The capture is ended before printing, so the saved text reaches the real stderr instead of
    // being captured again. It is shown only when the test failed.
    out_.reset();
    if (HasFailure()) std::fputs(text.c_str(), stderr);
  }

  // The folder is passed as the relative "mods", so the loader records "mods/<name>", which is
  // what Mods_FindFolder is checked against.
  static void Load(const char* mod) { Mods_LoadOne("mods", mod); }
  static void LoadAll() {
    for (const char* mod : kMods) Load(mod);
  }

  // Declaration order matters: cwd_ needs dir_'s path, and reverse destruction leaves the folder
  // before dir_ removes it.
  TempDir dir_;
  ScopedEnv env_;
  ScopedCurrentDir cwd_{dir_.path()};
  std::unique_ptr<CaptureOutput> out_ = std::make_unique<CaptureOutput>();
};

TEST_F(BuiltinModsTest, ShippedSettingsAreTheDefaults) {
  // The lighting file holds exactly what the saver writes for the defaults.
  std::map<std::string, std::string> ini;
  ASSERT_TRUE(Ini_Read("mods/lighting/mod.ini", ini));
  const SettingPairs pairs = LightingMod_Pairs(RenderSettings{});
  // The two extra entries are the mod's name and enabled keys outside [settings].
  EXPECT_EQ(ini.size(), pairs.size() + 2);  // and the mod's name and enabled
  // Ini_Read stores keys as "section.key", hence the prefix.
  for (const auto& [key, value] : pairs) EXPECT_EQ(ini["settings." + key], value) << key;

  LoadAll();
  // After loading the shipped files, the live lighting must produce the same pairs as the
  // defaults.
  EXPECT_EQ(LightingMod_Pairs(Lighting()), pairs);
  const VideoSettings v = Video(), d;
  EXPECT_EQ(v.aspect, d.aspect);
  EXPECT_EQ(v.height, d.height);
  EXPECT_EQ(v.fps, d.fps);
  EXPECT_EQ(v.vsync, d.vsync);
  EXPECT_EQ(v.wide_hud, d.wide_hud);
  for (const char* mod : kMods) {
    // Every mod must report a successful load, and its folder must be the relative path it was
    // loaded from.
    EXPECT_NE(out_->out().find(std::string("[mods] ") + mod + ": loaded ("), std::string::npos) << mod;
    EXPECT_STREQ(Mods_FindFolder(mod), (std::string("mods/") + mod).c_str());
  }
  // No "cannot be read" line means every shipped value was parsed.
  EXPECT_EQ(out_->out().find("cannot be read"), std::string::npos);
}

TEST_F(BuiltinModsTest, WhatIsSavedIsWhatTheNextStartApplies) {
  LoadAll();
  RenderSettings s;
  s.shadows = 1;
  s.map_shadows = 1;
  s.shadow_strength = 0.8f;
  s.character_shadow = 0.33f;
  s.character_ground_light = 0.5f;
  s.shadow_map_size = 4096;
  s.bump = 1.25f;
  s.bump_depth = 7.5f;
  s.ground_warp = 0.4f;
  s.dust = 2.0f;
  s.character_bump = 0.7f;
  s.god_rays = 1.3f;
  s.weather = 2;
  s.rain_chance = 0.45f;
  s.rain_amount = 1.7f;
  s.unbake = 0.6f;
  s.unbake_exposure = 0.9f;
  s.ao = 1;
  s.ao_strength = 1.4f;
  s.ao_radius = 0.5f;
  s.lanterns = 1;
  s.lantern_shadows = 1;
  s.lantern_strength = 2.2f;
  s.bloom = 0.58f;
  s.bloom_threshold = 0.66f;
  s.grade = 1;
  s.contrast = 0.123456f;  // saved and read back as "%.3g" writes it
  s.saturation = 1.5f;
  s.warmth = -0.3f;
  s.vignette = 0.4f;
  s.moods = 1;
  s.dawn.brightness = 1.2f;
  s.night.god_rays = 0.1f;
  s.rain.dust = 2.5f;
  s.indoors.warmth = 0.75f;
  hal::gs::RenderSettings_Set(s);
  VideoSettings v;
  v.aspect = 2.3333333f;
  v.height = 1080;
  v.fps = 144;
  v.vsync = 0;
  hal::gs::Renderer_ApplyVideo(&v);
  // Every saver writes into the mods' ini files in the temporary folder, not into the shipped
  // sources.
  Enhancements_SaveAll();  // every saver
  // The snapshot is taken from the live state after saving, so it includes the mood overrides as
  // well as the plain fields.
  const SettingPairs saved = LightingMod_Pairs(Lighting());

  // The live state is wiped, so only the saved files can bring the values back.
  Defaults();
  LoadAll();
  EXPECT_EQ(LightingMod_Pairs(Lighting()), saved);
  // 4096 is checked on its own as well, since a shadow map size is a count that must come back
  // exact.
  EXPECT_EQ(Lighting().shadow_map_size, 4096);
  EXPECT_FLOAT_EQ(Lighting().contrast, 0.123f);
  const VideoSettings after = Video();
  // EXPECT_FLOAT_EQ allows a few units in the last place, so 2.3333333 written as text and read
  // back still matches 7/3.
  EXPECT_FLOAT_EQ(after.aspect, 7.0f / 3.0f);
  // The wide HUD is never set before saving, yet it comes back on with the saved aspect.
  EXPECT_EQ(after.wide_hud, 1);
  EXPECT_EQ(after.height, 1080);
  EXPECT_EQ(after.fps, 144);
  EXPECT_EQ(after.vsync, 0);

  // The other words: the display's rate, the window's shape and height.
  v.aspect = -1.0f;
  // These values are compared exactly after the round trip, so each must be written as its own
  // word and read back as the same value.
  v.height = 0;
  v.fps = -1;
  hal::gs::Renderer_ApplyVideo(&v);
  Enhancements_SaveAll();
  Defaults();
  LoadAll();
  EXPECT_EQ(Video().aspect, -1.0f);
  EXPECT_EQ(Video().height, 0);
  EXPECT_EQ(Video().fps, -1);
}

TEST_F(BuiltinModsTest, GarbageKeepsTheDefaultsAndSaysSo) {
  // Each lighting line fails in a different way: a word where a number belongs, an unknown or
  // unreadable key, nan, an overflowing number, an empty value, or trailing text. Only the
  // saturation line parses.
  dir_.Write("mods/lighting/mod.ini",
             "[settings]\nshadows = yes\nbloom = lots\nweather = sunny\nshadow_quality = 9\ndawn.bloom = nan\n"
             "contrast = 1e999\nao_radius =\nvignette = 0.5 and more\nsaturation = 1.5\n");
  // 99999999999999 does not fit an int, so it is rejected instead of being cut down.
  dir_.Write("mods/fps_unlock/mod.ini", "[settings]\nfps = fast\nvsync = 99999999999999\n");
  dir_.Write("mods/widescreen/mod.ini", "[settings]\naspect = wide\n");
  dir_.Write("mods/resolution/mod.ini", "[settings]\ninternal = -\n");
  LoadAll();
  RenderSettings expected;
  expected.saturation = 1.5f;  // the one readable value
  // Comparing every pair shows that each bad line left its default and only saturation moved.
  EXPECT_EQ(LightingMod_Pairs(Lighting()), LightingMod_Pairs(expected));
  const VideoSettings v = Video(), d;
  EXPECT_EQ(v.aspect, d.aspect);
  EXPECT_EQ(v.height, d.height);
  EXPECT_EQ(v.fps, d.fps);
  EXPECT_EQ(v.vsync, d.vsync);
  const std::string out = out_->out();
  // The first entry checks the full message, newline included; the rest match by prefix.
  for (const char* line : {"[mod lighting] shadows = \"yes\" cannot be read; the default stays\n",
                           "[mod lighting] bloom = \"lots\" cannot be read",
                           "[mod lighting] weather = \"sunny\" cannot be read",
                           "[mod lighting] shadow_quality = \"9\" cannot be read",
                           "[mod lighting] dawn.bloom = \"nan\" cannot be read",
                           "[mod lighting] contrast = \"1e999\" cannot be read",
                           "[mod lighting] ao_radius = \"\" cannot be read",
                           "[mod lighting] vignette = \"0.5 and more\" cannot be read",
                           "[mod fps_unlock] fps = \"fast\" cannot be read",
                           "[mod fps_unlock] vsync = \"99999999999999\" cannot be read",
                           "[mod widescreen] aspect = \"wide\" cannot be read",
                           "[mod resolution] internal = \"-\" cannot be read"}) {
    // Each message must appear somewhere in the captured output.
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // Each once.
  EXPECT_EQ(out.find("bloom = \"lots\""), out.rfind("bloom = \"lots\""));
}

// In a fresh process, so that no earlier test has loaded the mod.
TEST_F(BuiltinModsTest, AModSwitchedOffIsNotLoadedAndHasNoSave) {
  // The threadsafe style runs the child as a new run of the test binary, so its loader and
  // settings are untouched by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mod's [mod] section is switched off while its [settings] asks for 60 fps. The child exits
  // 0 only if the mod has no folder, fps stays 0 rather than 60, and the saver reports the mod as
  // not loaded.
  EXPECT_EXIT(
      {
        ModIni_WriteSettings("mods/fps_unlock/mod.ini", {{"enabled", "0"}}, "mod");
        ModIni_WriteSettings("mods/fps_unlock/mod.ini", {{"fps", "60"}}, "settings");
        Load("fps_unlock");
        const bool off = Mods_FindFolder("fps_unlock")[0] == '\0' && Video().fps == 0 &&
                         FpsMod_Save() == "The FPS unlock mod is not loaded";
        // The child ends without destructors: its folder goes by hand.
        std::filesystem::current_path(cwd_.previous());
        std::filesystem::remove_all(dir_.path());
        std::_Exit(off ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
