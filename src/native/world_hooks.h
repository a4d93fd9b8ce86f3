#pragma once
// The small world functions the field, the stage and the gameplay scene call
// where the console game called its map and display code, the empty hooks,
// and the QMR_WARP test switch.
#include <cstdint>

#include "game/world/camera.h"
#include "guest/host_services.h"  // kGuestEffectManagerWord
#include "guest/memory.h"

inline constexpr GuestAddr kGuestCameraManagerWord = camera::kManagerWord;
inline constexpr GuestAddr kGuestObjectWord = 0x2ee690;
inline constexpr GuestAddr kGuestLineTestCharaList = 0x2ee5c4;
inline constexpr GuestAddr kGuestLineTestStage = 0x2ee5c8;

void World_ResetLight(GuestAddr object);
void Wind_SetVector(GuestAddr manager, GuestAddr vector);
bool World_ShadowsActive();
void World_MarkDustPass();
void World_BeginFighters();
void World_SetLineTestContext(GuestAddr chara_list, GuestAddr stage, GuestAddr unused);
std::int32_t Guest_FreeReturnZero(GuestAddr block);
void World_SetObjectWord(GuestAddr value);
bool World_HasMap();
// The flags of the attribute record under the position (guest x, y, z), its
// value word in `out`; 0 and 0 without a grid.
std::int32_t World_CellFlags(GuestAddr holder, GuestAddr position, std::int32_t* out);
// The first point of id 1 and of id 2 of the current map (16 bytes each).
bool World_GetStartPoints(float out1[4], float out2[4]);
bool World_MakeSword(std::int32_t number, GuestAddr record);
std::int32_t World_AddCarriedSword(GuestAddr record);
std::int32_t World_FreePlayFrames();
// QMR_WARP, once a frame from the player's map step: `position` is the
// player's matrix (x at +0x30, z at +0x38). Returns its z.
float World_Warp(GuestAddr position);
// The left stick's two bytes that walk the player along (dx, dz) on the
// ground: the pad routine reads the stick along the camera's flat axes, so
// the direction goes through them. False, bytes untouched, for no direction.
bool World_StickToward(float dx, float dz, std::uint8_t& x, std::uint8_t& y);

// Empty hooks.
void World_LightHook(GuestAddr object, GuestAddr display);
void World_MapDrawHook(GuestAddr object, GuestAddr display);
void World_DisplayHook(GuestAddr display);
void World_FieldEndHook(GuestAddr object);
void World_ItemDbHook(GuestAddr item_db);
void World_ActorTableHook(GuestAddr actor_table);
void World_SceneEndHook();
void World_SceneHook();

// Forgets the warp list and counters (tests: ScopedEnv::OnChange).
void World_ResetWarp();
