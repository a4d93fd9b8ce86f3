#pragma once
// The Field: the world's controller while the player is on a map (272 guest
// bytes held by the gameplay scene). It owns the camera, the stage, the chara
// list, the object manager, the collision volumes, the talk manager, the
// targets and the accessories, and its update fixes the order in which the
// world advances in a game frame. The scene and the event scripts read its
// fields by offset.
#include <cstdint>

#include "guest/memory.h"

namespace field {
inline constexpr std::uint32_t kSize = 272;
inline constexpr std::uint32_t kMapHidden = 0;
inline constexpr std::uint32_t kHudHidden = 4;
inline constexpr std::uint32_t kMode = 8;  // 0 event scene, 1 free play, 2..4 set by the scene
inline constexpr std::uint32_t kLocation = 12;
inline constexpr std::uint32_t kDoorValue = 16;
inline constexpr std::uint32_t kInteriorMap = 20;
inline constexpr std::uint32_t kExitNumber = 24;
inline constexpr std::uint32_t kMusicTrack = 28;
inline constexpr std::uint32_t kBattleMusic = 32;
inline constexpr std::uint32_t kPlacePending = 36;
inline constexpr std::uint32_t kSpare40 = 40, kSpare44 = 44;
inline constexpr std::uint32_t kDefeat = 48;
inline constexpr std::uint32_t kDeathFrames = 52;  // frames counted after the death screen ended
inline constexpr std::uint32_t kDefeatStage = 56;
inline constexpr std::uint32_t kSavedSeLevel = 60;
inline constexpr std::uint32_t kDarkening = 64;
inline constexpr std::uint32_t kOverlay = 68;
inline constexpr std::uint32_t kFlashStarted = 72;
inline constexpr std::uint32_t kWalkIn = 76;
inline constexpr std::uint32_t kWalkInFrames = 80;
inline constexpr std::uint32_t kOwnObjects = 84;
inline constexpr std::uint32_t kWeaponMenu = 88;
inline constexpr std::uint32_t kDoorNote = 92;
inline constexpr std::uint32_t kExitNote = 96;
inline constexpr std::uint32_t kPeriods = 100;
inline constexpr std::uint32_t kHold = 104;
inline constexpr std::uint32_t kPromptShown = 108;
inline constexpr std::uint32_t kEntrancePending = 112;
inline constexpr std::uint32_t kClearedObjectWord = 116;
inline constexpr std::uint32_t kWindPause = 128;
inline constexpr std::uint32_t kWindTurned = 132;
inline constexpr std::uint32_t kWindDirection = 136;
inline constexpr std::uint32_t kWindStrength = 140;
inline constexpr std::uint32_t kWindMaximum = 144;
inline constexpr std::uint32_t kWindMinimum = 148;
inline constexpr std::uint32_t kWindFactor = 176;
inline constexpr std::uint32_t kWindVector = 192;
inline constexpr std::uint32_t kWalkInPoint = 208;
inline constexpr std::uint32_t kCamera = 224;
inline constexpr std::uint32_t kStage = 228;
inline constexpr std::uint32_t kCharaList = 232;
inline constexpr std::uint32_t kObjects = 236;
inline constexpr std::uint32_t kVolumes = 240;
inline constexpr std::uint32_t kTalk = 244;
inline constexpr std::uint32_t kTargets = 248;
inline constexpr std::uint32_t kAccessories = 252;
inline constexpr std::uint32_t kAttached = 256;  // GList of AttachedEffect

// Sizes of the parts.
inline constexpr std::uint32_t kCameraSize = 208, kVolumesSize = 16, kTalkSize = 60, kObjectsSize = 128;
inline constexpr std::uint32_t kTargetsSize = 8, kCharaListSize = 288, kAccessoriesSize = 24;
inline constexpr std::uint32_t kFollowCamSize = 192;
inline constexpr std::uint32_t kCameraManager = 96;    // in the camera object
inline constexpr std::uint32_t kCameraView = 16;       // viewing direction in the camera object
inline constexpr std::uint32_t kCameraGridCell = 196;  // the manager's grid cell

// AttachedEffect (8 bytes): +0 chara id, +4 the character's world effect.
inline constexpr std::uint32_t kAttachedSize = 8;
// SpawnRecord (64 bytes).
inline constexpr std::uint32_t kSpawnSize = 64;
inline constexpr std::uint32_t kSpawnId = 0, kSpawnParams = 4, kSpawnModel = 8, kSpawnSword = 12;
inline constexpr std::uint32_t kSpawnInterior = 16, kSpawnPosition = 32, kSpawnRoutine = 48;
inline constexpr std::uint32_t kSpawnRoutineA = 52, kSpawnRoutineB = 56, kSpawnTalk = 60;
// GaugesBlock (60 bytes), built where the game built it on its stack: at the
// end of the scratchpad, read at once by the gauges.
inline constexpr std::uint32_t kGaugesSize = 60;
inline constexpr GuestAddr kGaugesBlock = kGuestScratchEnd - 64;
inline constexpr std::int32_t kClockMaximum = 900;
}  // namespace field

// Guest words and tables of the game's image the Field uses.
inline constexpr GuestAddr kGuestLightManagerWord = 0x2ee678;
inline constexpr GuestAddr kGuestEventSystemWord = 0x2ee694;
inline constexpr GuestAddr kGuestLoadingWord = 0x2ee6b4;  // then its three counters
inline constexpr GuestAddr kGuestPlayerSpawnTemplate = 0x2d90c0;
inline constexpr GuestAddr kGuestFollowCamOutside = 0x2e0020;
inline constexpr GuestAddr kGuestFollowCamInside = 0x2e0070;
inline constexpr GuestAddr kGuestDefaultWind = 0x306900;
inline constexpr std::uint32_t kEventHandleSize = 8;
inline constexpr std::uint32_t kEventSystemBlockSize = 556;

GuestAddr Field_Init(GuestAddr storage, std::int32_t location);
GuestAddr Field_InitDefault(GuestAddr storage);
std::int32_t Field_Setup(GuestAddr field);
// The chara list, the player with the sword in hand and the follow camera
// (a step of Field_Setup).
void Field_MakePlayer(GuestAddr field);
// One frame of the world: 0 while loading, 1 (or the readiness) in play, 2
// when the player is down, 4 once the defeat has ended.
std::int32_t Field_Update(GuestAddr field);
// The wind's random walk (a step of Field_Update).
void Field_StepWind(GuestAddr field);
// 0 while the current map loads, else 1.
std::int32_t Field_Draw(GuestAddr field);
GuestAddr Field_Destroy(GuestAddr field, std::int32_t flag);
void Field_ShowGauges(GuestAddr field);
std::int32_t Field_IsInside();
std::int32_t Field_QuitRequested();
std::int32_t Field_EquipPlayerSword(GuestAddr field, GuestAddr sword);
void Field_AddChara(GuestAddr field, GuestAddr record, std::int32_t a, std::int32_t b);
// Removes the character with that id from the field with what it holds;
// nothing when there is none.
void Field_RemoveChara(GuestAddr field, std::int32_t id);
// Turns a guest 4x4 matrix about the vertical axis to face a guest point.
void Matrix_TurnToward(GuestAddr matrix, GuestAddr point);

// Enters another map of the field (objects, lights and stage reloaded, the
// game-state area set).
std::int32_t Field_EnterMap(GuestAddr field, std::int32_t map);
