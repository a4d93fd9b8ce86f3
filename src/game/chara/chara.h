#pragma once
// The character class (Chara, in the game's layout): the player classes for
// ids 0 and 1 (CharaPlayer, 512 bytes) and everybody else (CharaOther, 528
// bytes). A character is a cluster of guest objects hung off the Chara: its
// CharaStatus, action controller (CharaBody), routine holder, look-at state,
// face, sword holder and collision volumes. The character list makes,
// loads, steps and destroys them through their guest vtables.
#include <cstdint>

#include "game/chara/chara_body.h"
#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "game/world/map_grid.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

struct ActorTable;
struct CharaLook;
struct Face;
struct RoutineHolder;
struct BodyVolume;
struct SwordVolume;
struct BodyOwner;
struct SwordOwner;
struct Object;
struct CharaSwords;
struct GameFile;

// The character object (CharaPlayer 512 bytes, CharaOther 528).
struct Chara : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 512;

  // 1 selects drawing detail 0.
  GuestField<std::int32_t> detail_zero() const { return At<std::int32_t>(0); }
  // Set at construction (1) and read by nothing.
  GuestField<std::int32_t> spare96() const { return At<std::int32_t>(96); }
  // The game's frame rate when the character was made.
  GuestField<std::int32_t> frame_rate() const { return At<std::int32_t>(100); }
  GuestField<std::int32_t> engaged() const { return At<std::int32_t>(104); }
  GuestField<std::int32_t> behaviour() const { return At<std::int32_t>(108); }
  GuestField<std::int32_t> partner_state() const { return At<std::int32_t>(112); }
  // Partner id, -1 none.
  GuestField<std::int32_t> partner() const { return At<std::int32_t>(116); }
  // Inactive characters are skipped by every per-frame pass.
  GuestField<std::int32_t> active() const { return At<std::int32_t>(120); }
  // 1 when the character belongs to an interior; with interior() it decides
  // where a non-player character is present.
  GuestField<std::int32_t> inside() const { return At<std::int32_t>(124); }
  GuestField<std::int32_t> interior() const { return At<std::int32_t>(128); }
  GuestField<std::int32_t> id() const { return At<std::int32_t>(132); }
  GuestField<std::int32_t> file_id() const { return At<std::int32_t>(136); }
  // Cleared at construction and read by nothing.
  GuestField<std::int32_t> spare140() const { return At<std::int32_t>(140); }
  // The file id again, as the native loader's model id.
  GuestField<std::int32_t> model_id() const { return At<std::int32_t>(144); }
  // Cleared at construction and read by nothing.
  GuestField<std::int32_t> spare148() const { return At<std::int32_t>(148); }
  GuestField<std::int32_t> body_set() const { return At<std::int32_t>(152); }
  // Sword motion-set id wanted and to release (-1 none).
  GuestField<std::int32_t> sword_set() const { return At<std::int32_t>(156); }
  GuestField<std::int32_t> old_sword_set() const { return At<std::int32_t>(160); }
  GuestField<std::int32_t> sword_set_loaded() const { return At<std::int32_t>(164); }
  GuestField<std::int32_t> file_size() const { return At<std::int32_t>(168); }
  GuestField<std::int32_t> param_id() const { return At<std::int32_t>(172); }
  GuestField<std::int32_t> draw_detail() const { return At<std::int32_t>(176); }
  GuestField<std::uint8_t> visible() const { return At<std::uint8_t>(180); }
  GuestField<std::uint8_t> look_set() const { return At<std::uint8_t>(181); }
  // Glance of the head after drawing or sheathing the sword (0, 1, 2).
  GuestField<std::int32_t> glance() const { return At<std::int32_t>(184); }
  GuestField<float> camera_distance() const { return At<float>(188); }
  // Height above the ground.
  GuestField<float> height() const { return At<float>(192); }
  // Character file numbers 0 and 1.
  GuestField<float> param0() const { return At<float>(196); }
  GuestField<float> param1() const { return At<float>(200); }
  GuestArray<float, 4> look_point() const { return ArrayAt<float, 4>(224); }
  GuestField<std::int32_t> ground_blend() const { return At<std::int32_t>(240); }
  // Ground colours (r, g, b, 1; 127 full): under the character, previous, in
  // force, step per frame.
  GuestArray<float, 4> ground() const { return ArrayAt<float, 4>(256); }
  GuestArray<float, 4> ground_prev() const { return ArrayAt<float, 4>(272); }
  GuestArray<float, 4> ground_now() const { return ArrayAt<float, 4>(288); }
  GuestArray<float, 4> ground_step() const { return ArrayAt<float, 4>(304); }
  // Colour multiplier r, g, b and alpha.
  GuestArray<float, 4> tint() const { return ArrayAt<float, 4>(320); }
  // Copy of the map attribute record of the cell under the character.
  MapAttrRecord cell() const { return RecordAt<MapAttrRecord>(336); }
  GuestPtrField<CharaLook> look() const { return PtrAt<CharaLook>(396); }
  GuestPtrField<Face> face() const { return PtrAt<Face>(400); }
  GuestPtrField<ActorTable> table() const { return PtrAt<ActorTable>(404); }
  GuestPtrField<CharaStatus> status() const { return PtrAt<CharaStatus>(408); }
  GuestPtrField<RoutineHolder> holder() const { return PtrAt<RoutineHolder>(412); }
  GuestPtrField<CharaBody> body() const { return PtrAt<CharaBody>(416); }
  GuestPtrField<BodyVolume> body_volume() const { return PtrAt<BodyVolume>(420); }
  GuestPtrField<BodyOwner> body_owner() const { return PtrAt<BodyOwner>(424); }
  GuestPtrField<SwordVolume> sword_volume_a() const { return PtrAt<SwordVolume>(444); }
  GuestPtrField<SwordVolume> sword_volume_b() const { return PtrAt<SwordVolume>(448); }
  GuestPtrField<SwordOwner> sword_owner() const { return PtrAt<SwordOwner>(452); }
  // Four-byte words of their own: the repeated sound's frame counter, the
  // word of the combat effects, the held object's slot, the motion cues'.
  GuestPtrField<GuestField<std::int32_t>> sound_counter() const { return PtrAt<GuestField<std::int32_t>>(456); }
  GuestPtrField<GuestField<std::uint32_t>> effect_word() const { return PtrAt<GuestField<std::uint32_t>>(460); }
  GuestPtrField<GuestPtrField<Object>> held_slot() const { return PtrAt<GuestPtrField<Object>>(464); }
  GuestPtrField<CharaSwords> swords() const { return PtrAt<CharaSwords>(468); }
  GuestPtrField<GuestField<std::uint32_t>> cue_word() const { return PtrAt<GuestField<std::uint32_t>>(472); }
  GuestPtrField<CharaStatus> last_attacker() const { return PtrAt<CharaStatus>(476); }
  // 3 once the body motion set is in.
  GuestField<std::int32_t> load_stage() const { return At<std::int32_t>(480); }
  // 1 once the sword motion-set step has finished.
  GuestField<std::int32_t> ready() const { return At<std::int32_t>(484); }
  // Cleared at construction and read by nothing.
  GuestField<std::int32_t> spare488() const { return At<std::int32_t>(488); }
  // The motion-set file being loaded: its buffer and its GameFile.
  GuestPtrField<GuestField<std::uint8_t>> load_buffer() const { return PtrAt<GuestField<std::uint8_t>>(492); }
  GuestPtrField<GameFile> load_file() const { return PtrAt<GameFile>(496); }
  GuestPtrField<GuestVtable> vtable() const { return PtrAt<GuestVtable>(500); }
  // CharaOther only: 1 once the death drop was rolled.
  GuestField<std::int32_t> drop_rolled() const { return At<std::int32_t>(512); }
};

namespace chara {

inline constexpr std::uint32_t kPlayerSize = 512;
inline constexpr std::uint32_t kOtherSize = 528;

// Fields (byte offsets).
inline constexpr std::uint32_t kDetailZero = 0;      // i32: 1 selects drawing detail 0
inline constexpr std::uint32_t kEngaged = 104;
inline constexpr std::uint32_t kBehaviour = 108;
inline constexpr std::uint32_t kPartnerState = 112;
inline constexpr std::uint32_t kPartner = 116;
inline constexpr std::uint32_t kActive = 120;
inline constexpr std::uint32_t kInside = 124;
inline constexpr std::uint32_t kInterior = 128;
inline constexpr std::uint32_t kId = 132;
inline constexpr std::uint32_t kFileId = 136;
inline constexpr std::uint32_t kModelId = 144;
inline constexpr std::uint32_t kBodySet = 152;       // body motion-set id
inline constexpr std::uint32_t kSwordSet = 156;      // sword motion-set id wanted (-1 none)
inline constexpr std::uint32_t kOldSwordSet = 160;   // sword motion-set id to release (-1 none)
inline constexpr std::uint32_t kSwordSetLoaded = 164;
inline constexpr std::uint32_t kFileSize = 168;
inline constexpr std::uint32_t kParamId = 172;
inline constexpr std::uint32_t kDrawDetail = 176;
inline constexpr std::uint32_t kVisible = 180;       // u8
inline constexpr std::uint32_t kLookSet = 181;       // u8
inline constexpr std::uint32_t kGlance = 184;
inline constexpr std::uint32_t kCameraDistance = 188;  // f32
inline constexpr std::uint32_t kHeight = 192;          // f32 above the ground
inline constexpr std::uint32_t kParam0 = 196;          // f32
inline constexpr std::uint32_t kParam1 = 200;          // f32
inline constexpr std::uint32_t kLookPoint = 224;       // 4 x f32
inline constexpr std::uint32_t kGround = 256;          // 4 x f32 each
inline constexpr std::uint32_t kGroundPrev = 272;
inline constexpr std::uint32_t kGroundNow = 288;
inline constexpr std::uint32_t kTint = 320;            // 3 x f32, then alpha
inline constexpr std::uint32_t kTintAlpha = 332;
inline constexpr std::uint32_t kCell = 336;            // 60-byte map attribute record
inline constexpr std::uint32_t kCellFlags = 340;
inline constexpr std::uint32_t kCellValue = 348;
inline constexpr std::uint32_t kCellHeight = 360;
inline constexpr std::uint32_t kLook = 396;
inline constexpr std::uint32_t kFace = 400;
inline constexpr std::uint32_t kTable = 404;
inline constexpr std::uint32_t kStatus = 408;
inline constexpr std::uint32_t kHolder = 412;
inline constexpr std::uint32_t kBody = 416;
inline constexpr std::uint32_t kBodyVolume = 420;
inline constexpr std::uint32_t kBodyOwner = 424;
inline constexpr std::uint32_t kSwordVolumeA = 444;
inline constexpr std::uint32_t kSwordVolumeB = 448;
inline constexpr std::uint32_t kSwordOwner = 452;
inline constexpr std::uint32_t kSoundCounter = 456;
inline constexpr std::uint32_t kHeldSlot = 464;
inline constexpr std::uint32_t kSwords = 468;
inline constexpr std::uint32_t kLastAttacker = 476;
inline constexpr std::uint32_t kLoadStage = 480;
inline constexpr std::uint32_t kReady = 484;
inline constexpr std::uint32_t kLoadBuffer = 492;
inline constexpr std::uint32_t kLoadFile = 496;
inline constexpr std::uint32_t kVtable = 500;

// Guest vtables of the image.
inline constexpr GuestAddr kBaseVtable = 0x2EB900;
inline constexpr GuestAddr kPlayerVtable = 0x2ECC90;
inline constexpr GuestAddr kOtherVtable = 0x2ECC40;

// Vtable slots.
inline constexpr std::uint32_t kSlotDestroy = 8;
inline constexpr std::uint32_t kSlotBeginFrame = 12;
inline constexpr std::uint32_t kSlotUpdate = 16;
inline constexpr std::uint32_t kSlotStepMap = 20;
inline constexpr std::uint32_t kSlotDraw = 24;
inline constexpr std::uint32_t kSlotCull = 28;
inline constexpr std::uint32_t kSlotSwordLeft = 36;
inline constexpr std::uint32_t kSlotSwordGone = 40;
inline constexpr std::uint32_t kSlotStepFlags = 44;
inline constexpr std::uint32_t kSlotUnloadSword = 60;
inline constexpr std::uint32_t kSlotTryParry = 64;
inline constexpr std::uint32_t kSlotArmAttack = 68;
inline constexpr std::uint32_t kSlotWearSword = 72;

// CharaStatus words this unit touches.
inline constexpr std::uint32_t kStatusHp = 64;         // i16
inline constexpr std::uint32_t kStatusHpMax = 66;      // i16
inline constexpr std::uint32_t kStatusSwordKind = 68;  // i16
inline constexpr std::uint32_t kStatusHpFloor = 72;    // i16
inline constexpr std::uint32_t kStatusMatrix = 80;
inline constexpr std::uint32_t kStatusPosition = 128;
inline constexpr std::uint32_t kStatusNameChars = 176;
inline constexpr std::uint32_t kStatusBones = 184;
inline constexpr std::uint32_t kStatusCell = 188;
inline constexpr std::uint32_t kStatusFoe = 192;
inline constexpr std::uint32_t kStatusActive = 196;
inline constexpr std::uint32_t kStatusActWord = 204;
inline constexpr std::uint32_t kStatusHeadHeight = 60;  // f32
inline constexpr std::uint32_t kStatusSpecial = 12;

// Guest words and records of the image.
// The game-state counter of swords broken by wear (i16).
inline constexpr std::uint32_t kStateBrokenSwords = 2146;

// Every character's bone set has at least this many bones (the sword bones
// 28 and 29 are the last that are read by index).
inline constexpr std::int32_t kMinBones = 30;

}  // namespace chara

// ---- Construction --------------------------------------------------------------------

GuestAddr Chara_Ctor(GuestAddr chara, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                     std::int32_t motion_set_id);
GuestAddr CharaPlayer_Ctor(GuestAddr chara, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                           std::int32_t motion_set_id);
GuestAddr CharaOther_Ctor(GuestAddr chara, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                          std::int32_t motion_set_id);
// The three destructors are one: the block is freed when the flag (as i16) is
// positive. A null character is left alone.
GuestAddr Chara_Dtor(GuestAddr chara, std::int32_t flag);
GuestAddr CharaPlayer_Dtor(GuestAddr chara, std::int32_t flag);
GuestAddr CharaOther_Dtor(GuestAddr chara, std::int32_t flag);
void Chara_ResetState(GuestAddr chara);

// ---- Loading -------------------------------------------------------------------------

// 1 started or done, 0 nothing done. Types 0..9 (3 body motions, 4 sword
// motions; 7 and above 9 do nothing; the others go to the native loader).
std::int32_t Chara_StartMotionSetLoad(GuestAddr chara, std::int32_t type);
// 1 done, 0 pending, -1 failed.
std::int32_t Chara_PollMotionSetLoad(GuestAddr chara, std::int32_t type);
// Registers a motion set from the pending buffer (freed) or from the table's
// own copy, binds the face; the motion-set handle, 0 on failure.
GuestAddr Chara_AddMotionSet(GuestAddr chara, std::int32_t from_buffer, std::int32_t set_id);

// ---- Per-frame virtuals --------------------------------------------------------------

void Chara_BeginFrame(GuestAddr chara);
void Chara_Update(GuestAddr chara);
// `force`: address of four floats (the swing force for hair and cloth).
std::int32_t CharaPlayer_Draw(GuestAddr chara, std::int32_t draw_model, GuestAddr force);
std::int32_t Chara_Draw(GuestAddr chara, std::int32_t draw_model, GuestAddr force);
// The detail level the draws hand to the model: 2 from a camera distance of
// 12, else 0 when the word at +0 is 1, else the word at +176. The native
// model drawing does not use it.
std::int32_t Chara_DrawDetail(GuestAddr chara);
std::int32_t CharaPlayer_Cull(GuestAddr chara);
std::int32_t CharaOther_Cull(GuestAddr chara, std::int32_t check_near, float near_distance);
std::int32_t Chara_UnloadSword(GuestAddr chara);
std::int32_t CharaPlayer_WearSword(GuestAddr chara, std::int32_t amount);
std::int32_t Chara_WearSword(GuestAddr chara, std::int32_t amount);
void Chara_Nop(GuestAddr chara);
std::int32_t Chara_Zero(GuestAddr chara);

// ---- Setters and helpers for the list's accessors --------------------------------

std::int32_t Chara_SetRoutine(GuestAddr chara, GuestAddr routine);
void Chara_SetLookPoint(GuestAddr chara, GuestAddr point);
std::int32_t Chara_PlayMotion(GuestAddr chara, GuestAddr request);
// Bones 3 and 6 (the feet): their world positions, four floats each; 0 when
// not ready or the skeleton is too short for them.
std::int32_t Chara_GetModelPoints(GuestAddr chara, GuestAddr out_a, GuestAddr out_b);
void Chara_SnapToCell(GuestAddr chara);
void Chara_ResetCell(GuestAddr chara);
void Chara_UpdateBusy(GuestAddr chara);
void Chara_RevertBlocked(GuestAddr chara);
void Chara_RecoilIfParried(GuestAddr chara);
void Chara_DropHeldObject(GuestAddr chara);
void Chara_SetHolding(GuestAddr chara, std::int32_t on);
GuestAddr Chara_SetHeldObject(GuestAddr chara, GuestAddr object);
void Chara_StepHeldObject(GuestAddr chara);
void Chara_ReleaseHeldObject(GuestAddr chara);
void Chara_TakeStep(GuestAddr chara, GuestAddr row);
void Chara_CheckHeldObjectMotion(GuestAddr chara);
void Chara_SetTechniqueList(GuestAddr chara, GuestAddr list);
void Chara_SetAttackTable(GuestAddr chara, GuestAddr table);
void Chara_SetSwordModel(GuestAddr chara, GuestAddr model);
// Returns the old (keep) or new sword motion-set id.
std::int32_t Chara_CopySword(GuestAddr chara, GuestAddr sword, std::int32_t keep);
// 1 when the sword motion set changed (the old one was not -1).
std::int32_t Chara_SetSword(GuestAddr chara, GuestAddr sword);
// The BodyOwner (+424) and SwordOwner (+452) records over the character's
// words; a character without status or body gets none.
void Chara_MakeVolumeOwners(GuestAddr chara);

// The bone of `index` of the character's bone set, 0 when the set has no
// such bone.
GuestAddr Chara_Bone(GuestAddr chara, std::int32_t index);

// Registers the 32 host functions of the character classes' guest vtables.
void Chara_RegisterVirtuals();
