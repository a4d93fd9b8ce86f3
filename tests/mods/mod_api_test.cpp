/*
 * These tests check the mod API table and its slot functions directly, without loading any
 * library. ModApi_Fill builds the table inside a ModRecord, and the slots are called either
 * through the table or by their exported names. The setter tests read the results back from the
 * global render settings in hal::gs, so each one first sets the starting RenderSettings it needs.
 * Video, pad, guest memory and hook slots are checked against the modules they forward to, and a
 * registered hook is removed again when it would otherwise stay behind.
 */
#include "mods/mod_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "guest/call.h"
#include "guest/memory.h"
#include "guest/registry.h"
#include "hal/gs/render_settings.h"
#include "hal/gs/video_settings.h"
#include "hal/pad/pad.h"
#include "mods/mod_loader.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"

namespace {

using hal::gs::RenderSettings;
using qmr::test::CaptureOutput;
using qmr::test::ScopedEnv;

// Returns a copy of the global render settings as they are now.
RenderSettings Current() {
  RenderSettings s;
  hal::gs::RenderSettings_Get(s);
  return s;
}

// The record is heap-held so its address stays fixed. The table's folder points into folder_path's
// own buffer, and the settings keys are lower-case but are looked up below in another case.
std::unique_ptr<ModRecord> Lighting() {
  auto r = std::make_unique<ModRecord>();
  r->folder_path = "mods/lighting";
  r->folder_name = "lighting";
  r->settings = {{"shadows", "1"}, {"colour", "Red"}};
  ModApi_Fill(&r->api, r->folder_path.c_str());
  return r;
}

TEST(ModApiTable, FilledInSlotOrder) {
  const auto r = Lighting();
  const ModApi& api = r->api;
  // The folder is compared as a pointer, so the table must hold folder_path's buffer itself.
  EXPECT_EQ(api.version, 11);
  EXPECT_EQ(api.reserved, 0);
  EXPECT_EQ(api.folder, r->folder_path.c_str());
  // The table must sit at the very start of the record.
  EXPECT_EQ(reinterpret_cast<const void*>(&api), static_cast<const void*>(r.get()));
  const void* slots[24];
  // Reading the raw bytes from offset 16 checks the layout a C mod sees: 24 function pointers of 8
  // bytes each, in this exact order.
  std::memcpy(slots, reinterpret_cast<const char*>(&api) + 16, sizeof slots);
  const void* expected[24] = {
      reinterpret_cast<const void*>(&ModApi_Log),
      reinterpret_cast<const void*>(&ModApi_GetSetting),
      reinterpret_cast<const void*>(&ModApi_GetFps),
      reinterpret_cast<const void*>(&ModApi_SetFps),
      reinterpret_cast<const void*>(&ModApi_GuestPtr),
      reinterpret_cast<const void*>(&ModApi_Hook),
      reinterpret_cast<const void*>(&ModApi_GetHook),
      reinterpret_cast<const void*>(&ModApi_OnFrame),
      reinterpret_cast<const void*>(&ModApi_PadButtons),
      reinterpret_cast<const void*>(&ModApi_GetLighting),
      reinterpret_cast<const void*>(&ModApi_SetLighting),
      reinterpret_cast<const void*>(&ModApi_SetMapShadows),
      reinterpret_cast<const void*>(&ModApi_SetBump),
      reinterpret_cast<const void*>(&ModApi_SetDust),
      reinterpret_cast<const void*>(&ModApi_SetUnbake),
      reinterpret_cast<const void*>(&ModApi_SetCharacterShadow),
      reinterpret_cast<const void*>(&ModApi_SetLanternShadows),
      reinterpret_cast<const void*>(&ModApi_SetWeather),
      reinterpret_cast<const void*>(&ModApi_SetCharacterBump),
      reinterpret_cast<const void*>(&ModApi_SetGodRays),
      reinterpret_cast<const void*>(&ModApi_SetMoods),
      reinterpret_cast<const void*>(&ModApi_SetMood),
      reinterpret_cast<const void*>(&ModApi_SetCharacterGroundLight),
      reinterpret_cast<const void*>(&ModApi_SetGroundWarp),
  };
  // Failures name the byte offset; for example, the hook slot at index 5 is at +56.
  for (int i = 0; i < 24; ++i) EXPECT_EQ(slots[i], expected[i]) << "slot at +" << 16 + 8 * i;
}

TEST(ModApiSlots, LogAndSettings) {
  const auto r = Lighting();
  ScopedEnv env;
  {
    CaptureOutput out;
    // The 2000 y's and "|5" make a message longer than the limit, so it is cut to 1023 bytes and
    // "|5" never appears. The prefix uses the folder name.
    r->api.log(&r->api, "%s|%d", std::string(2000, 'y').c_str(), 5);
    EXPECT_EQ(out.out(), "[mod lighting] " + std::string(1023, 'y') + "\n");
  }
  // "Shadows" finds the stored "shadows".
  EXPECT_STREQ(r->api.get_setting(&r->api, "Shadows", "x"), "1");
  EXPECT_STREQ(r->api.get_setting(&r->api, "colour", nullptr), "Red");
  EXPECT_EQ(r->api.get_setting(&r->api, "missing", nullptr), nullptr);
  EXPECT_STREQ(r->api.get_setting(&r->api, "missing", "fallback"), "fallback");
  // QMR_MOD_<FOLDER>_<KEY> in upper case overrides the ini value. An empty variable still counts:
  // it returns "" instead of the fallback.
  env.Set("QMR_MOD_LIGHTING_SHADOWS", "0").Set("QMR_MOD_LIGHTING_MISSING", "");
  EXPECT_STREQ(r->api.get_setting(&r->api, "Shadows", "x"), "0");
  EXPECT_STREQ(r->api.get_setting(&r->api, "missing", "fallback"), "");
}

TEST(ModApiSlots, SettersClampTable) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<void(const RenderSettings&)> check;
  };
  const Case cases[] = {
      {"weather 7, 0.5, 3", [] { ModApi_SetWeather(7, 0.5f, 3.0f); },
       [](const RenderSettings& s) {
         // An out-of-range weather of 7 becomes 0, while rain_amount 3 is cut to 2.
         EXPECT_EQ(s.weather, 0);
         EXPECT_FLOAT_EQ(s.rain_chance, 0.5f);
         EXPECT_FLOAT_EQ(s.rain_amount, 2.0f);
       }},
      {"weather 2, -1, -1", [] { ModApi_SetWeather(2, -1.0f, -1.0f); },
       [](const RenderSettings& s) {
         EXPECT_EQ(s.weather, 2);
         EXPECT_FLOAT_EQ(s.rain_chance, 0.0f);
         EXPECT_FLOAT_EQ(s.rain_amount, 0.0f);
       }},
      {"bump -1, 0", [] { ModApi_SetBump(-1.0f, 0.0f); },
       [](const RenderSettings& s) {
         EXPECT_FLOAT_EQ(s.bump, 0.0f);
         // A bump depth of 0 becomes 4.
         EXPECT_FLOAT_EQ(s.bump_depth, 4.0f);
       }},
      {"bump 3, 7", [] { ModApi_SetBump(3.0f, 7.0f); },
       [](const RenderSettings& s) {
         EXPECT_FLOAT_EQ(s.bump, 3.0f);
         EXPECT_FLOAT_EQ(s.bump_depth, 7.0f);
       }},
      {"unbake 2, -1", [] { ModApi_SetUnbake(2.0f, -1.0f); },
       [](const RenderSettings& s) {
         EXPECT_FLOAT_EQ(s.unbake, 1.0f);
         // unbake 2 is cut to 1, and an exposure of -1 becomes 0.44.
         EXPECT_FLOAT_EQ(s.unbake_exposure, 0.44f);
       }},
      {"dust 5", [] { ModApi_SetDust(5.0f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.dust, 5.0f); }},
      {"dust -5", [] { ModApi_SetDust(-5.0f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.dust, 0.0f); }},
      {"god rays 3", [] { ModApi_SetGodRays(3.0f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.god_rays, 2.0f); }},
      {"ground warp 5", [] { ModApi_SetGroundWarp(5.0f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.ground_warp, 3.0f); }},
      {"character shadow -0.2", [] { ModApi_SetCharacterShadow(-0.2f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.character_shadow, 0.0f); }},
      {"character bump 1.5", [] { ModApi_SetCharacterBump(1.5f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.character_bump, 1.0f); }},
      {"character ground light 0.3", [] { ModApi_SetCharacterGroundLight(0.3f); },
       [](const RenderSettings& s) { EXPECT_FLOAT_EQ(s.character_ground_light, 0.3f); }},
      {"flags", [] {
         // Any nonzero flag, negative or above 1, must turn the flag on.
         ModApi_SetMapShadows(-4);
         ModApi_SetLanternShadows(2);
         ModApi_SetMoods(9);
       },
       [](const RenderSettings& s) {
         EXPECT_NE(s.map_shadows, 0);
         EXPECT_NE(s.lantern_shadows, 0);
         EXPECT_NE(s.moods, 0);
       }},
  };
  for (const Case& c : cases) {
    // Every case starts from defaults, so one case's clamps cannot carry into the next.
    hal::gs::RenderSettings_Set(RenderSettings{});
    c.set();
    SCOPED_TRACE(c.what);
    c.check(Current());
  }
}

TEST(ModApiSlots, MoodsByIndex) {
  hal::gs::RenderSettings_Set(RenderSettings{});
  // The ten fields take 2 through 11 in order, so brightness is 2 and dust, the last field, is 11.
  MoodSettings mood{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Index 5 is past the five moods, so nothing changes; the loop below confirms each mood keeps
  // brightness 1.
  ModApi_SetMood(5, &mood);
  const RenderSettings unchanged = Current();
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(hal::gs::RenderSettings_Mood(unchanged, i)->brightness, 1.0f) << i;
  }
  // Index 2 is night; the evening and indoors moods stay at their defaults.
  ModApi_SetMood(2, &mood);
  const RenderSettings s = Current();
  EXPECT_FLOAT_EQ(s.night.brightness, 2.0f);
  EXPECT_FLOAT_EQ(s.night.dust, 11.0f);
  EXPECT_FLOAT_EQ(s.evening.brightness, 1.0f);
  EXPECT_FLOAT_EQ(s.indoors.brightness, 1.0f);
}

TEST(ModApiSlots, LightingRoundTripAtTheBounds) {
  RenderSettings start;
  start.bump = 2.0f;
  start.weather = 2;
  start.dof_strength = 0.7f;  // photo mode's depth of field
  start.dof_focus_distance = 3.0f;
  hal::gs::RenderSettings_Set(start);
  const ModLighting in{7, 0.3f, 100000, 0.5f, -1, 0.9f, 0.01f, 1, 2.0f, 6.0f,
                       0.4f, 0.5f, 3, 0.1f, 0.2f, 0.3f, 0.4f};
  // The values probe the bounds of several fields at once.
  ModApi_SetLighting(&in);
  ModLighting out;
  ModApi_GetLighting(&out);
  ModLighting expected = in;
  expected.shadows = 1;
  expected.ao = 1;
  expected.grade = 1;
  // The shadow map size 100000 is cut to 8192, and 5 is raised to 256.
  expected.shadow_map_size = 8192;
  expected.shadow_extent = 2.0f;
  expected.ao_radius = 0.05f;
  // memcmp covers the whole struct, so any field not adjusted in expected must come back exactly
  // as set.
  EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
  ModLighting low = in;
  low.shadow_map_size = 5;
  ModApi_SetLighting(&low);
  ModApi_GetLighting(&out);
  EXPECT_EQ(out.shadow_map_size, 256);

  // Fields outside ModLighting such as bump and weather are kept, but the depth-of-field fields go
  // back to 0.
  const RenderSettings s = Current();
  EXPECT_FLOAT_EQ(s.bump, 2.0f);  // carried over
  EXPECT_EQ(s.weather, 2);
  EXPECT_FLOAT_EQ(s.dof_strength, 0.0f);  // back to off
  EXPECT_FLOAT_EQ(s.dof_focus_distance, 0.0f);
}

TEST(ModApiSlots, VideoSettings) {
  const ModVideoSettings in{1.5f, 720, 60, 5, 0, 0, 0, -1};
  ModApi_SetFps(&in);
  ModVideoSettings out;
  ModApi_GetFps(&out);
  EXPECT_FLOAT_EQ(out.aspect, 1.5f);
  EXPECT_EQ(out.height, 720);
  EXPECT_EQ(out.fps, 60);
  // No initializer field is 1, yet vsync and wide_hud read back as 1; fullscreen stays 0.
  EXPECT_EQ(out.vsync, 1);
  EXPECT_EQ(out.fullscreen, 0);
  EXPECT_EQ(out.wide_hud, 1);
}

TEST(ModApiSlots, PadAndGuestMemory) {
  qmr::test::MapGuestMemory();
  qmr::test::ResetGuestMemory();
  // Pad 1's held buttons are written straight into its guest record. Pads 0 and 2 read 0 because
  // guest memory was just reset.
  Guest_WriteU16(Pad_RecordAddr(1) + pad_record::kHeld, 0x4040);
  EXPECT_EQ(ModApi_PadButtons(1), 0x4040u);
  EXPECT_EQ(ModApi_PadButtons(0), 0u);
  EXPECT_EQ(ModApi_PadButtons(2), 0u);
  EXPECT_EQ(ModApi_GuestPtr(0x307140), Guest_Ptr(0x307140));
}

void ModFunction() {}

TEST(ModApiSlots, HookRegistersUnderItsName) {
  constexpr std::uint32_t kAddress = 0x777000;
  // A hook on an address with no entry returns null, registers the entry under "mod hook" when no
  // name is given, and leaves it without an adaptor.
  EXPECT_EQ(ModApi_Hook(kAddress, &ModFunction, nullptr), nullptr);
  const GuestFunctionEntry* e = Guest_FindEntry(kAddress);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "mod hook");
  EXPECT_EQ(e->adaptor, nullptr);
  EXPECT_EQ(ModApi_GetHook(kAddress), &ModFunction);
  // A second hook returns the function it replaces and renames the entry.
  EXPECT_EQ(ModApi_Hook(kAddress, nullptr, "again"), &ModFunction);
  EXPECT_STREQ(Guest_FindEntry(kAddress)->name, "again");
  // An address 4 bytes further on stays unhooked.
  EXPECT_EQ(ModApi_GetHook(0x777004), nullptr);
}

// The 16-bit parameter makes the registered adaptor cut 0x10001 down to 1.
std::int32_t TakesAShortFlag(void*, std::int16_t flag) { return flag; }
std::int32_t g_flag_seen = 0;
// It takes the full 32-bit value and records it, so the test can see what arrived.
std::int32_t TakesTheCallsFlag(void*, std::int32_t flag) {
  g_flag_seen = flag;
  return -1;
}

// The replaced function's adaptor goes with it: the mod's function receives
// the guest call's own arguments, not what that adaptor would unpack.
TEST(ModApiSlots, AHookTakesTheCallsArgumentsWithoutAnAdaptor) {
  constexpr std::uint32_t kAddress = 0x777100;
  using Call = std::int32_t(void*, std::int32_t);
  Guest_Register(kAddress, GuestFn(&TakesAShortFlag), "TakesAShortFlag");
  EXPECT_EQ(GuestCall<Call>(kAddress, nullptr, 0x10001), 1);  // cut to 16 bits by the adaptor
  EXPECT_EQ(ModApi_Hook(kAddress, reinterpret_cast<QmrHostFn>(&TakesTheCallsFlag), nullptr),
            reinterpret_cast<QmrHostFn>(&TakesAShortFlag));
  const GuestFunctionEntry* e = Guest_FindEntry(kAddress);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->adaptor, nullptr);
  EXPECT_STREQ(e->name, "mod hook");
  g_flag_seen = 0;
  EXPECT_EQ(GuestCall<Call>(kAddress, nullptr, 0x10001), -1);
  EXPECT_EQ(g_flag_seen, 0x10001);
  // The entry is removed so no later test finds this address hooked.
  Guest_Unregister(kAddress);
}

}  // namespace
