#pragma once
// The Field: the world's controller while the player is on a map (272 guest
// bytes held by the gameplay scene). It owns the camera, the stage, the chara
// list, the object manager, the collision volumes, the talk manager, the
// targets and the accessories, and its update fixes the order in which the
// world advances in a game frame. The scene and the event scripts read its
// fields by offset.
#include <cstdint>

#include "game/world/camera.h"
#include "game/world/stage.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

struct CharaList;
struct TalkManager;
struct TalkData;
// Parts of the Field reached only through their own operations: the object
// manager, the collision volume list, the targets object, the accessory
// manager, and a world effect (driven through its vtable).
struct ObjectManager;
struct VolumeList;
struct Targets;
struct AccessoryManager;
struct Effect;
// A routine's parameter block, its layout by the routine's kind.
struct RoutineParams;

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
inline constexpr std::uint32_t kVolumesSize = 16, kTalkSize = 60, kObjectsSize = 128;
inline constexpr std::uint32_t kTargetsSize = 8, kAccessoriesSize = 24;
inline constexpr std::uint32_t kCameraGridCell = 196;  // the manager's grid cell

// AttachedEffect (8 bytes): +0 chara id, +4 the character's world effect.
inline constexpr std::uint32_t kAttachedSize = 8;
// SpawnRecord (64 bytes).
inline constexpr std::uint32_t kSpawnSize = 64;
inline constexpr std::uint32_t kSpawnId = 0, kSpawnParams = 4, kSpawnModel = 8, kSpawnSword = 12;
inline constexpr std::uint32_t kSpawnInterior = 16, kSpawnPlacement = 20, kSpawnPosition = 32, kSpawnRoutine = 48;
inline constexpr std::uint32_t kSpawnRoutineA = 52, kSpawnRoutineB = 56, kSpawnTalk = 60;
// GaugesBlock (60 bytes), built where the game built it on its stack: at the
// end of the scratchpad, read at once by the gauges.
inline constexpr std::uint32_t kGaugesSize = 60;
inline constexpr GuestAddr kGaugesBlock = kGuestScratchEnd - 64;
inline constexpr std::int32_t kClockMaximum = 900;
}  // namespace field

// What the gauges show, built afresh every frame (x and y in sixteenths of a
// pixel).
struct GaugesBlock : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = field::kGaugesSize;
  GuestField<std::int32_t> x() const { return At<std::int32_t>(0); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(4); }
  GuestField<std::uint32_t> depth() const { return At<std::uint32_t>(8); }
  // GameState's condition word: the life colour.
  GuestField<std::int32_t> condition() const { return At<std::int32_t>(20); }
  GuestField<std::int32_t> hp_max() const { return At<std::int32_t>(24); }
  GuestField<std::int32_t> hp() const { return At<std::int32_t>(28); }
  // GameState's rest maximum and rest: the second gauge's boxes and filled boxes.
  GuestField<std::int32_t> rest_max() const { return At<std::int32_t>(32); }
  GuestField<std::int32_t> rest() const { return At<std::int32_t>(36); }
  // The sword in hand's stage and wear: the third gauge.
  GuestField<std::int32_t> sword_stage() const { return At<std::int32_t>(40); }
  GuestField<std::int32_t> sword_wear() const { return At<std::int32_t>(44); }
  GuestField<std::int32_t> clock() const { return At<std::int32_t>(48); }
  GuestField<std::int32_t> clock_max() const { return At<std::int32_t>(52); }
  GuestField<std::int32_t> period() const { return At<std::int32_t>(56); }
};

// The Field's fields. A part's word is 0 while the part is missing.
struct Field : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = field::kSize;

  // Non-zero: the clear colour instead of the stage, and no objects or dropped swords.
  GuestField<std::uint32_t> map_hidden() const { return At<std::uint32_t>(field::kMapHidden); }
  // Non-zero: neither HUD nor talk is drawn.
  GuestField<std::uint32_t> hud_hidden() const { return At<std::uint32_t>(field::kHudHidden); }
  // 0 event scene, 1 free play, 2..4 set by the gameplay scene.
  GuestField<std::int32_t> mode() const { return At<std::int32_t>(field::kMode); }
  // The area whose map Field_Setup loads (-1 none).
  GuestField<std::int32_t> location() const { return At<std::int32_t>(field::kLocation); }
  // The door value of the last door cell found.
  GuestField<std::int32_t> door_value() const { return At<std::int32_t>(field::kDoorValue); }
  // The interior map chosen by the last exit.
  GuestField<std::int32_t> interior_map() const { return At<std::int32_t>(field::kInteriorMap); }
  // The last exit's number, used as the interior room.
  GuestField<std::int32_t> exit_number() const { return At<std::int32_t>(field::kExitNumber); }
  // The music track to return to after battle music.
  GuestField<std::int32_t> music_track() const { return At<std::int32_t>(field::kMusicTrack); }
  GuestField<std::uint32_t> battle_music() const { return At<std::uint32_t>(field::kBattleMusic); }
  // Field_PlacePlayer places the player.
  GuestField<std::uint32_t> place_pending() const { return At<std::uint32_t>(field::kPlacePending); }
  // Two words set to -1 at construction and not used by the Field.
  GuestField<std::int32_t> spare40() const { return At<std::int32_t>(field::kSpare40); }
  GuestField<std::int32_t> spare44() const { return At<std::int32_t>(field::kSpare44); }
  GuestField<std::uint32_t> defeat() const { return At<std::uint32_t>(field::kDefeat); }
  // Frames counted after the death screen ended.
  GuestField<std::int32_t> death_frames() const { return At<std::int32_t>(field::kDeathFrames); }
  // 0 none, 1 begun, 2 death screen running, 3 past its first part.
  GuestField<std::int32_t> defeat_stage() const { return At<std::int32_t>(field::kDefeatStage); }
  // The sound-effect volume level saved during the defeat.
  GuestField<std::int32_t> saved_se_level() const { return At<std::int32_t>(field::kSavedSeLevel); }
  // The period change's darkening, 0..72.
  GuestField<std::int32_t> darkening() const { return At<std::int32_t>(field::kDarkening); }
  // The period-change overlay runs.
  GuestField<std::uint32_t> overlay() const { return At<std::uint32_t>(field::kOverlay); }
  GuestField<std::uint32_t> flash_started() const { return At<std::uint32_t>(field::kFlashStarted); }
  // The entrance's walk-in routine as the chara list returned it: -1 none,
  // 0x0fffffff finished.
  GuestField<std::uint32_t> walk_in() const { return At<std::uint32_t>(field::kWalkIn); }
  GuestField<std::int32_t> walk_in_frames() const { return At<std::int32_t>(field::kWalkInFrames); }
  // 1: the Field made the object manager; 0: the scene handed it in.
  GuestField<std::uint32_t> own_objects() const { return At<std::uint32_t>(field::kOwnObjects); }
  // The weapon-menu choice the scene writes.
  GuestField<std::int32_t> weapon_menu() const { return At<std::int32_t>(field::kWeaponMenu); }
  GuestField<std::uint32_t> door_note() const { return At<std::uint32_t>(field::kDoorNote); }
  GuestField<std::uint32_t> exit_note() const { return At<std::uint32_t>(field::kExitNote); }
  // Periods to advance, kept by the scene.
  GuestField<std::int32_t> periods() const { return At<std::int32_t>(field::kPeriods); }
  // While non-zero Field_Update does nothing (the scene writes 1.0f or 0.0f).
  GuestField<std::uint32_t> hold() const { return At<std::uint32_t>(field::kHold); }
  GuestField<std::uint32_t> prompt_shown() const { return At<std::uint32_t>(field::kPromptShown); }
  GuestField<std::uint32_t> entrance_pending() const { return At<std::uint32_t>(field::kEntrancePending); }
  // The Field cleared the event-script object word at construction.
  GuestField<std::uint32_t> cleared_object_word() const { return At<std::uint32_t>(field::kClearedObjectWord); }
  GuestField<std::int32_t> wind_pause() const { return At<std::int32_t>(field::kWindPause); }
  // Set each time the wind turns at its minimum.
  GuestField<std::uint32_t> wind_turned() const { return At<std::uint32_t>(field::kWindTurned); }
  // +1.0 or -1.0.
  GuestField<float> wind_direction() const { return At<float>(field::kWindDirection); }
  GuestField<float> wind_strength() const { return At<float>(field::kWindStrength); }
  GuestField<float> wind_maximum() const { return At<float>(field::kWindMaximum); }
  GuestField<float> wind_minimum() const { return At<float>(field::kWindMinimum); }
  // 1.0 outside, 0.1 inside.
  GuestField<float> wind_factor() const { return At<float>(field::kWindFactor); }
  // Handed to the world pass: x the strength times the factor.
  GuestArray<float, 4> wind_vector() const { return ArrayAt<float, 4>(field::kWindVector); }
  // The walk-in point of the last door used.
  GuestArray<float, 4> walk_in_point() const { return ArrayAt<float, 4>(field::kWalkInPoint); }
  GuestPtrField<Camera> camera() const { return PtrAt<Camera>(field::kCamera); }
  GuestPtrField<Stage> stage() const { return PtrAt<Stage>(field::kStage); }
  GuestPtrField<CharaList> chara_list() const { return PtrAt<CharaList>(field::kCharaList); }
  // The object manager (128 bytes).
  GuestPtrField<ObjectManager> objects() const { return PtrAt<ObjectManager>(field::kObjects); }
  // The collision volume list (16 bytes).
  GuestPtrField<VolumeList> volumes() const { return PtrAt<VolumeList>(field::kVolumes); }
  // The talk manager (60 bytes).
  GuestPtrField<TalkManager> talk() const { return PtrAt<TalkManager>(field::kTalk); }
  // The targets object (8 bytes).
  GuestPtrField<Targets> targets() const { return PtrAt<Targets>(field::kTargets); }
  // The accessory manager (24 bytes).
  GuestPtrField<AccessoryManager> accessories() const { return PtrAt<AccessoryManager>(field::kAccessories); }
  // The GList of AttachedEffect records, embedded here.
  GuestAddr attached() const { return addr() + field::kAttached; }
};

// One character's attached world effect.
struct AttachedEffect : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = field::kAttachedSize;
  GuestField<std::int32_t> chara_id() const { return At<std::int32_t>(0); }
  // The world effect made for the character (0 none).
  GuestPtrField<Effect> effect() const { return PtrAt<Effect>(4); }
};

// What Field_AddChara makes a character from.
struct SpawnRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = field::kSpawnSize;
  // 0 the player.
  GuestField<std::int32_t> id() const { return At<std::int32_t>(field::kSpawnId); }
  GuestField<std::int32_t> params() const { return At<std::int32_t>(field::kSpawnParams); }
  GuestField<std::int32_t> model() const { return At<std::int32_t>(field::kSpawnModel); }
  // The player's carried slot to take in hand, others' sword template; -1 none.
  GuestField<std::int32_t> sword() const { return At<std::int32_t>(field::kSpawnSword); }
  // Bit 7 of the low byte: an interior's character, room the low 7 bits (255 none).
  GuestField<std::int32_t> interior() const { return At<std::int32_t>(field::kSpawnInterior); }
  // 1 while the crowd spawner waits to place the character.
  GuestField<std::int32_t> placement() const { return At<std::int32_t>(field::kSpawnPlacement); }
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(field::kSpawnPosition); }
  GuestField<std::int32_t> routine() const { return At<std::int32_t>(field::kSpawnRoutine); }
  // The movement kind or routine parameter (the player's: the camera's view block).
  GuestField<std::int32_t> routine_a() const { return At<std::int32_t>(field::kSpawnRoutineA); }
  // The routine's parameter block.
  GuestPtrField<RoutineParams> routine_b() const { return PtrAt<RoutineParams>(field::kSpawnRoutineB); }
  // The talk data (read by the scene).
  GuestPtrField<TalkData> talk() const { return PtrAt<TalkData>(field::kSpawnTalk); }
};

// Guest words and tables of the game's image the Field uses.
inline constexpr GuestAddr kGuestLightManagerWord = 0x2ee678;
inline constexpr GuestAddr kGuestEventSystemWord = 0x2ee694;
inline constexpr GuestAddr kGuestPlayerSpawnTemplate = 0x2d90c0;
// 11 lists of 20 u16 map numbers, each ended by 0xffff: a map's area.
inline constexpr GuestAddr kGuestAreaMapLists = 0x2d8f00;
// Per area six pairs of i32 (sign cell value, message).
inline constexpr GuestAddr kGuestSignTable = 0x2d9100;
// Per door two i32 point ids: the door point and the walk-in point.
inline constexpr GuestAddr kGuestDoorPointTable = 0x2d92e0;
// The area prompt's text (128 UTF-16 units).
inline constexpr GuestAddr kGuestPromptBuffer = 0x30a720;
// The door value of a closed door's cell.
inline constexpr std::int32_t kClosedDoor = 0xffffff;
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
// The same frame with the step of the player's load given (Field_Update's is
// CharaList_StepLoading). That loader ends a load within one step, so only a
// step of the caller's own can hold a frame in its loading branch.
std::int32_t Field_UpdateLoading(GuestAddr field, std::int32_t (*step_loading)(GuestAddr list));
// The wind's random walk (a step of Field_Update), and its state put back
// to the start (the factor left as it is).
void Field_StepWind(GuestAddr field);
void Field_ResetWind(GuestAddr field);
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

// ---- Around the frame: what the gameplay scene does with the Field.

// Makes the map the outside map (objects, lights, dropped swords and stage
// reloaded) and sets the game state's area to the area listing it: that
// area, or 0xffff (the area left as it was) when no area lists the map.
std::int32_t Field_EnterMap(GuestAddr field, std::int32_t map);
// Takes an exit into its interior: the exit under the player (-1) or the one
// given. 8 when the interior map was set up, else 0; with the sword drawn the
// exit under the player is refused with a note.
std::int32_t Field_TryExit(GuestAddr field, std::int32_t exit);
// While inside, the event name of the exit taken (0 none).
GuestAddr Field_InteriorEvent(GuestAddr field);
// Goes into the interior set up by the last exit, or back out at the door
// used. Going in with the flag set shows the interior's characters of room
// -1, else those of the exit's room.
void Field_ToggleInside(GuestAddr field, std::int32_t flag);
// The door under the player: 1 inside, 2 outside, 0 none (a closed door
// shows a note once).
std::int32_t Field_CheckDoor(GuestAddr field);
// Puts the player at the door's first point facing its walk-in point.
void Field_PlaceAtDoor(GuestAddr field, std::int32_t door);
// Applies the pending placement: 1 when the stored player matrix was used.
std::int32_t Field_PlacePlayer(GuestAddr field);
// The entrance: letterbox bars up, then the walk-in from the door, then pad
// control once the bars are gone (StepEntrance 1 on that frame).
void Field_BeginEntrance(GuestAddr field);
std::int32_t Field_BeginWalkIn(GuestAddr field);
std::int32_t Field_StepEntrance(GuestAddr field);
// The message of the sign under the player, -1 none.
std::int32_t Field_LookupSign(GuestAddr field);
// Shows the area's prompt while the player stands on a prompt cell: 1 on
// the frame it is shown.
std::int32_t Field_ShowPrompt(GuestAddr field, std::int32_t area);
// 0 on the first call, then the defeat stage.
std::int32_t Field_BeginDefeat(GuestAddr field);
// 1 while battle music plays.
std::int32_t Field_UpdateBattleMusic(GuestAddr field);
// Non-zero while the period-change overlay runs.
std::int32_t Field_StepPeriodChange(GuestAddr field);
