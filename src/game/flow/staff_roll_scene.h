#pragma once
// Scenes 27 and 29: the staff roll, which plays the staff-roll movie the
// player's results choose and leads to the results, and the attract demo,
// which plays one of two demo movies in turn and leads back to the title.
// Each plays its movie inside its one update and ends.
#include <cstdint>

#include "guest/memory.h"

inline constexpr GuestAddr kStaffRollSceneVtable = 0x2ED920;
inline constexpr GuestAddr kAttractSceneVtable = 0x2ED960;
inline constexpr GuestAddr kGuestAttractToggle = 0x2EE7BC;  // i32

// Registers both scenes' host functions.
void StaffRollScene_Register();

// Byte offsets into the image's movie table.
// The staff roll: 12 for a total of 2999 points or less, else by the ending.
std::uint32_t StaffRoll_MovieOffset(GuestAddr state);
// The attract demo: 8 and 28 in turn (the toggle flips).
std::uint32_t Attract_MovieOffset();

GuestAddr StaffRollScene_Ctor(GuestAddr scene);
GuestAddr AttractScene_Ctor(GuestAddr scene);
GuestAddr MovieScene_Destroy(GuestAddr scene, std::int32_t flag);
std::int32_t MovieScene_Start(GuestAddr scene);
std::int32_t MovieScene_Draw(GuestAddr scene);
GuestAddr MovieScene_GetNextScene(GuestAddr scene);
std::int32_t StaffRollScene_Update(GuestAddr scene);
std::int32_t AttractScene_Update(GuestAddr scene);
std::int32_t StaffRollScene_GetNextSceneId(GuestAddr scene);
std::int32_t AttractScene_GetNextSceneId(GuestAddr scene);
