#pragma once
// Scene 14: play. It owns the field with its crowd and talk registry, the
// event player, the gameplay menu and, one at a time, the full-screen screens
// reached from play (travel map, options, pause menu, sword viewer, save
// screen, sword storage, item list). It moves between them through modes with
// the fade-and-switch transition of the front end, and ends towards the staff
// roll, the results or the boot scene.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace gameplay_scene {
inline constexpr std::uint32_t kSize = 240;
inline constexpr GuestAddr kVtable = 0x2ED710;
inline constexpr GuestAddr kMode = 48;
inline constexpr GuestAddr kPrevious = 52;        // mode before the last switch
inline constexpr GuestAddr kViewerReturn = 56;    // mode to return to after the sword viewer
inline constexpr GuestAddr kNext = 60;            // next mode, -1 leaves the scene
inline constexpr GuestAddr kPausePage = 64;       // 0..2
inline constexpr GuestAddr kPauseClose = 68;
inline constexpr GuestAddr kPauseLoading = 72;    // waiting for the characters to load
inline constexpr GuestAddr kWait = 76;            // frames in transition state 7
inline constexpr GuestAddr kState = 80;           // transition state 0..7
inline constexpr GuestAddr kCleared84 = 84;
inline constexpr GuestAddr kArea = 88;
inline constexpr GuestAddr kChosenArea = 92;      // on the travel map
inline constexpr GuestAddr kPeriodPending = 96;
inline constexpr GuestAddr kPeriodPassing = 100;
inline constexpr GuestAddr kCalendarWord = 104;   // 0x10 eye-catch due, 0x20 notice due, 0x1 first step
inline constexpr GuestAddr kInteriorEvent = 108;
inline constexpr GuestAddr kSpecialEntry = 112;   // entered through next mode 11
inline constexpr GuestAddr kKeepMenuClosed = 116;
inline constexpr GuestAddr kFrozen = 120;         // field not updated, frame dimmed
inline constexpr GuestAddr kToTitle = 124;
inline constexpr GuestAddr kPaused = 128;
inline constexpr GuestAddr kPauseApplied = 132;
inline constexpr GuestAddr kEnding = 136;
inline constexpr GuestAddr kPeriodMessage = 140;
inline constexpr GuestAddr kSavedTrack = 144;
inline constexpr GuestAddr kPopupState = 148, kPopupTimer = 152, kPopupKind = 156, kPopupAlpha = 160;
inline constexpr GuestAddr kSequence = 164, kSequenceTimer = 168;
inline constexpr GuestAddr kCrowdPlaced = 172;
inline constexpr GuestAddr kResumeTrack = 176;
inline constexpr GuestAddr kSelectPause = 180;    // the pause menu was opened with Select
inline constexpr GuestAddr kExitPrompt = 184;
inline constexpr GuestAddr kField = 188;
inline constexpr GuestAddr kTravelMap = 192;
inline constexpr GuestAddr kOptions = 196;
inline constexpr GuestAddr kSpawner = 200;
inline constexpr GuestAddr kTalk = 204;
inline constexpr GuestAddr kPauseMenu = 208;
inline constexpr GuestAddr kEventPlayer = 212;
inline constexpr GuestAddr kViewer = 216;
inline constexpr GuestAddr kObjects = 220;
inline constexpr GuestAddr kSaveScreen = 224;
inline constexpr GuestAddr kMenu = 228;           // the gameplay menu
inline constexpr GuestAddr kStorage = 232;
inline constexpr GuestAddr kItemList = 236;

// Modes (+48) and the next-mode codes resolved at the switch.
enum Mode : std::int32_t {
  kModeField = 0,
  kModeStopped = 1,
  kModePlay = 2,
  kModeTravel = 3,
  kModeOptions = 4,
  kModePause = 5,
  kNextInterior = 6,
  kNextPeriod = 8,
  kModeViewer = 10,
  kNextSpecial = 11,
  kModeSave = 12,
  kModeStorage = 13,
  kModeItemList = 14,
  kNextLeave = -1,
};

// Sizes of the objects the scene makes.
inline constexpr std::uint32_t kEventPlayerSize = 24, kObjectsSize = 128, kSpawnerSize = 88, kTalkSize = 88;
inline constexpr std::uint32_t kPauseMenuSize = 124, kViewerSize = 20, kStorageSize = 1124, kItemListSize = 364;

// Effect-manager words the scene writes.
inline constexpr GuestAddr kEffectsFreeze = 104, kEffectsScreen = 108;
// Guest words of the image.
inline constexpr GuestAddr kSpecialEventName = 0x2E87D0;  // the event of the special entry
}  // namespace gameplay_scene

// The play scene's fields that other parts of the game write.
struct GameplayScene : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = gameplay_scene::kSize;
  // The area chosen on the travel map.
  GuestField<std::int32_t> chosen_area() const { return At<std::int32_t>(gameplay_scene::kChosenArea); }
};

GuestAddr GameplayScene_Ctor(GuestAddr scene);
GuestAddr GameplayScene_Destroy(GuestAddr scene, std::int32_t flag);
// Enters the current mode; also called through the guest vtable at every
// switch.
std::int32_t GameplayScene_Start(GuestAddr scene);
// 0 only on the frame the scene ends.
std::int32_t GameplayScene_Update(GuestAddr scene);
std::int32_t GameplayScene_Draw(GuestAddr scene);
GuestAddr GameplayScene_GetNextScene(GuestAddr scene);
std::int32_t GameplayScene_GetNextSceneId(GuestAddr scene);

// The step of the current mode, after the transition, pause and interrupts;
// returns the update's result.
std::int32_t GameplayScene_ModeStep(GuestAddr scene);

void GameplayScene_Register();
