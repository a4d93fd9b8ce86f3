#pragma once
// Scene 22: the front end. It holds one sub-screen at a time (card check,
// load screen, title, preparation hub, records, options) and moves between
// them through a fixed fade: black with the loading indicator while the next
// one loads, fade in, run, fade out, wait, close, open the next.
#include <cstdint>

#include "guest/memory.h"

namespace game_scene {
inline constexpr std::uint32_t kSize = 104;
inline constexpr GuestAddr kVtable = 0x2ECDB0;
inline constexpr GuestAddr kCurrent = 48;   // 0 card, 1 load, 2 title, 3 hub, 4 records, 5 options
inline constexpr GuestAddr kNext = 52;      // 7 = leave the scene
inline constexpr GuestAddr kState = 56;     // 0..7
inline constexpr GuestAddr kWait = 60;
inline constexpr GuestAddr kLoadResult = 64;
inline constexpr GuestAddr kPlay = 68;
inline constexpr GuestAddr kAttract = 72;
inline constexpr GuestAddr kCharaList = 76;
inline constexpr GuestAddr kTitle = 80;
inline constexpr GuestAddr kHub = 84;
inline constexpr GuestAddr kRecords = 88;
inline constexpr GuestAddr kOptions = 92;
inline constexpr GuestAddr kCardCheck = 96;
inline constexpr GuestAddr kLoadScreen = 100;
inline constexpr std::uint32_t kHubSize = 1452;
}  // namespace game_scene

GuestAddr GameScene_Ctor(GuestAddr scene);
GuestAddr GameScene_Destroy(GuestAddr scene, std::int32_t flag);
std::int32_t GameScene_Start(GuestAddr scene);
std::int32_t GameScene_Update(GuestAddr scene);
std::int32_t GameScene_Draw(GuestAddr scene);
GuestAddr GameScene_GetNextScene(GuestAddr scene);
std::int32_t GameScene_GetNextSceneId(GuestAddr scene);

// 1 when the sub-screen named by +48 opened (or there is none to open).
std::int32_t GameScene_OpenSub(GuestAddr scene);
std::int32_t GameScene_OpenPrepHub(GuestAddr scene);

void GameScene_Register();
