#pragma once
// Scene 0: the boot scene. It puts the options back to their defaults, takes
// the user's screen offset away and ends on its first frame, leading to the
// title (or once to the attract scene).
#include <cstdint>

#include "guest/memory.h"

inline constexpr std::uint32_t kBootSceneSize = 52;
inline constexpr GuestAddr kBootSceneVtable = 0x2EBA10;
inline constexpr GuestAddr kGuestAttractOnceWord = 0x2EDD10;

GuestAddr BootScene_Ctor(GuestAddr scene);
GuestAddr BootScene_Destroy(GuestAddr scene, std::int32_t flag);
std::int32_t BootScene_Start(GuestAddr scene);
std::int32_t BootScene_Update(GuestAddr scene);
std::int32_t BootScene_Draw(GuestAddr scene);
GuestAddr BootScene_GetNextScene(GuestAddr scene);
std::int32_t BootScene_GetNextSceneId(GuestAddr scene);
