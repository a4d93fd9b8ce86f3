#pragma once
// The functions behind the slots of the ModApi table.
#include <cstdint>

#include "mods/qmr_mod_api.h"

// Fills a mod's table: version, folder, every slot.
void ModApi_Fill(ModApi* api, const char* folder);

// While a library's qmr_mod_init runs, what it registers is noted so that a
// refusal can take it back: its frame callbacks and its hooks (the previous
// registry entries are put back).
void ModApi_BeginInit();
void ModApi_AcceptInit();
void ModApi_RefuseInit();

extern "C" {
void ModApi_Log(ModApi* api, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* ModApi_GetSetting(ModApi* api, const char* key, const char* fallback);
void ModApi_GetFps(ModVideoSettings* out);
void ModApi_SetFps(const ModVideoSettings* settings);
void* ModApi_GuestPtr(std::uint32_t address);
QmrHostFn ModApi_Hook(std::uint32_t address, QmrHostFn fn, const char* name);
QmrHostFn ModApi_GetHook(std::uint32_t address);
void ModApi_OnFrame(void (*fn)(void*), void* user);
unsigned ModApi_PadButtons(unsigned port);
void ModApi_GetLighting(ModLighting* out);
void ModApi_SetLighting(const ModLighting* lighting);
void ModApi_SetMapShadows(int on);
void ModApi_SetBump(float strength, float depth);
void ModApi_SetDust(float amount);
void ModApi_SetUnbake(float amount, float exposure);
void ModApi_SetCharacterShadow(float value);
void ModApi_SetLanternShadows(int on);
void ModApi_SetWeather(unsigned mode, float chance, float amount);
void ModApi_SetCharacterBump(float value);
void ModApi_SetGodRays(float value);
void ModApi_SetMoods(int on);
void ModApi_SetMood(unsigned index, const MoodSettings* mood);
void ModApi_SetCharacterGroundLight(float value);
void ModApi_SetGroundWarp(float value);
}
