#pragma once
// The list of characters (288 bytes; the field's word +232 and the
// preparation hub's): it makes characters by id, loads them through a small
// state machine, runs the per-frame passes the field calls in a fixed order,
// decides which characters are drawn, drops the swords of those who lose
// them and destroys them. The rest of the game names characters by id: each
// by-id operation acts on the first character of that id in list order and
// does nothing (or answers as its comment says) when there is none. A list
// node holding 0 (a failed allocation) is skipped everywhere.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// The list record, 288 bytes.
struct CharaList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 288;

  // 1 while an entry of the second queue is being loaded.
  GuestField<std::int32_t> second_busy() const { return At<std::int32_t>(0); }
  // Load state (0..7) of the entry being loaded.
  GuestField<std::int32_t> state() const { return At<std::int32_t>(4); }
  // A load state that replaces state() when the player's entry is next
  // stepped, and the one put back after it finished (-1 none each).
  GuestField<std::int32_t> pending() const { return At<std::int32_t>(8); }
  GuestField<std::int32_t> saved() const { return At<std::int32_t>(12); }
  // 1 while the field plays an event scene.
  GuestField<std::int32_t> event_scene() const { return At<std::int32_t>(16); }
  // Swing force for hair and cloth handed to every character's Draw.
  GuestArray<float, 4> force() const { return ArrayAt<float, 4>(32); }
  // Embedded GLists whose node values are Charas: every character, the load
  // queue, the second load queue, the characters drawn this frame.
  GuestAddr all() const { return addr() + 48; }
  // How many characters the list holds: the count word of all().
  GuestField<std::int32_t> count() const { return At<std::int32_t>(48); }
  GuestAddr queue() const { return addr() + 60; }
  GuestAddr second_queue() const { return addr() + 72; }
  GuestAddr drawn() const { return addr() + 84; }
  GuestArray<float, 16> view_matrix() const { return ArrayAt<float, 16>(96); }
  // Eight view planes of four floats.
  GuestArray<float, 32> planes() const { return ArrayAt<float, 32>(160); }
};

// Bare offsets for code that builds the record byte by byte.
namespace chara_list {

inline constexpr std::uint32_t kSize = CharaList::kSize;
inline constexpr std::uint32_t kSecondBusy = 0;
inline constexpr std::uint32_t kState = 4;
inline constexpr std::uint32_t kPending = 8;
inline constexpr std::uint32_t kSaved = 12;
inline constexpr std::uint32_t kEventScene = 16;
inline constexpr std::uint32_t kForce = 32;   // 4 x f32
inline constexpr std::uint32_t kAll = 48;     // GList of Chara
inline constexpr std::uint32_t kQueue = 60;
inline constexpr std::uint32_t kSecondQueue = 72;
inline constexpr std::uint32_t kDrawn = 84;
inline constexpr std::uint32_t kMatrix = 96;
inline constexpr std::uint32_t kPlanes = 160;  // 8 x 16 bytes

// The table of the foe modes' target bits.
inline constexpr GuestAddr kFoeModes = 0x2EDA28;

}  // namespace chara_list

// ---- Building ------------------------------------------------------------------------

GuestAddr CharaList_Init(GuestAddr list);
void CharaList_Dtor(GuestAddr list, std::int32_t flag);
void CharaList_Prepare(GuestAddr list, std::int32_t force);
// The new node (its value 0 when the character could not be allocated).
GuestAddr CharaList_Add(GuestAddr list, std::int32_t id, std::int32_t param_id, std::int32_t file_id,
                        std::int32_t motion_set_id);
// The second queue's node, or that queue's end when no character has the id.
GuestAddr CharaList_QueueLoad(GuestAddr list, std::int32_t id);
void CharaList_Remove(GuestAddr list, std::int32_t id);
std::int32_t CharaList_IsReady(GuestAddr list, std::int32_t id);
// 1 when the character is ready, or when its load has ended without making
// it ready (it is no longer queued: its files could not be read). Such a
// character stays in the list, neither stepped nor drawn, but nothing waits
// on it. 0 while it loads and for an absent id.
std::int32_t CharaList_IsSettled(GuestAddr list, std::int32_t id);
// Every character is settled (see CharaList_IsSettled).
std::int32_t CharaList_AllReady(GuestAddr list);
std::int32_t CharaList_IsPlayerReady(GuestAddr list);
std::int32_t CharaList_IsDrawn(GuestAddr list, std::int32_t id);

// ---- Loading and the per-frame passes -------------------------------------------

// One step of the load machine of `chara` (state in the list's +4): 1 when
// the entry finished.
std::int32_t CharaList_LoadStep(GuestAddr list, GuestAddr chara);
// 1 once the player is loaded (or not waiting): the frame's passes may run.
std::int32_t CharaList_StepLoading(GuestAddr list);
void CharaList_BeginFrame(GuestAddr list);
void CharaList_TryParries(GuestAddr list);
void CharaList_StepFlags(GuestAddr list, GuestAddr volumes);
void CharaList_Update(GuestAddr list, std::int32_t step_queues);
void CharaList_UpdatePlayerActions(GuestAddr list, GuestAddr objects, GuestAddr db);
void CharaList_UpdateBusy(GuestAddr list);
void CharaList_StepMap(GuestAddr list, GuestAddr grid, GuestAddr camera_point);
void CharaList_ArmAttacks(GuestAddr list);
void CharaList_RevertBlocked(GuestAddr list, GuestAddr volumes);
void CharaList_DropSwords(GuestAddr list, GuestAddr db);
void CharaList_Cull(GuestAddr list, std::int32_t check_near);

// ---- By-id accessors (absent result after the arrow) -------------------------------

GuestAddr CharaList_Find(GuestAddr list, std::int32_t id);                  // 0
std::int32_t CharaList_GetIdAt(GuestAddr list, std::int32_t n);              // -1
std::int32_t CharaList_ChangeId(GuestAddr list, std::int32_t id, std::int32_t new_id);  // 0
GuestAddr CharaList_GetStatus(GuestAddr list, std::int32_t id);             // 0
GuestAddr CharaList_GetMatrix(GuestAddr list, std::int32_t id);             // guest 0x2d1a80
void CharaList_SetMatrix(GuestAddr list, std::int32_t id, GuestAddr matrix);
GuestAddr CharaList_GetPosition(GuestAddr list, std::int32_t id);           // guest 0x306900
void CharaList_SetPosition(GuestAddr list, std::int32_t id, GuestAddr point);
void CharaList_SetActive(GuestAddr list, std::int32_t id, std::int32_t value);
std::int32_t CharaList_IsActive(GuestAddr list, std::int32_t id);           // 0
void CharaList_SetInside(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetInterior(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetPartner(GuestAddr list, std::int32_t id, std::int32_t value);
std::int32_t CharaList_GetPartner(GuestAddr list, std::int32_t id);         // -1
void CharaList_SetPartnerState(GuestAddr list, std::int32_t id, std::int32_t value);
std::int32_t CharaList_GetPartnerState(GuestAddr list, std::int32_t id);    // 0
void CharaList_SetBehaviourWord(GuestAddr list, std::int32_t id, std::int32_t value);
std::int32_t CharaList_GetBehaviourWord(GuestAddr list, std::int32_t id);   // 0
void CharaList_SetEngaged(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetDrawDetail(GuestAddr list, std::int32_t id, std::int32_t value);
GuestAddr CharaList_GetLastAttacker(GuestAddr list, std::int32_t id);       // 0
std::int32_t CharaList_IsLookPointSet(GuestAddr list, std::int32_t id);     // 0
void CharaList_SetLookPointOn(GuestAddr list, std::int32_t id, std::int32_t flag);
void CharaList_ClearLookPoints(GuestAddr list);
void CharaList_SetLookPoint(GuestAddr list, std::int32_t id, GuestAddr point);
void CharaList_ResetTint(GuestAddr list, std::int32_t id);
// Never changes the player's (id 0) active word.
void CharaList_UpdatePresence(GuestAddr list, std::int32_t id, std::int32_t inside, std::int32_t interior);
void CharaList_UpdateAllPresence(GuestAddr list, std::int32_t inside, std::int32_t interior);
std::int32_t CharaList_IsAlive(GuestAddr list, std::int32_t id);            // 0
std::int32_t CharaList_GetBodyFlags(GuestAddr list, std::int32_t id);       // 0
void CharaList_SetBodyFlags(GuestAddr list, std::int32_t id, std::uint32_t bits);
void CharaList_ClearBodyFlags(GuestAddr list, std::int32_t id, std::uint32_t bits);
void CharaList_SetDead(GuestAddr list, std::int32_t id);
void CharaList_SheatheSword(GuestAddr list, std::int32_t id, std::int32_t keep_action);
void CharaList_DrawSword(GuestAddr list, std::int32_t id, std::int32_t keep_action);
void CharaList_ResetPose(GuestAddr list, std::int32_t id);
void CharaList_SetIdleAction(GuestAddr list, std::int32_t id);
void CharaList_PlayWeaponMotion(GuestAddr list, std::int32_t id);
void CharaList_PlayWeaponMotionAlt(GuestAddr list, std::int32_t id);
std::int32_t CharaList_IsMotionDone(GuestAddr list, std::int32_t id);       // 0
// The current frame toward zero, saturated to the i32 range; NaN gives 0.
std::int32_t CharaList_GetMotionFrame(GuestAddr list, std::int32_t id);     // 0
std::uint32_t CharaList_StopMotion(GuestAddr list, std::int32_t id);        // 0
std::int32_t CharaList_PlayMotion(GuestAddr list, std::int32_t id, GuestAddr request);  // 0
std::uint32_t CharaList_EndMotionLoop(GuestAddr list, std::int32_t id);     // 0
void CharaList_ResetChara(GuestAddr list, std::int32_t id);
std::int32_t CharaList_DropHeld(GuestAddr list, std::int32_t id);           // 0
void CharaList_SetHeldObject(GuestAddr list, GuestAddr object, std::int32_t id);
std::int32_t CharaList_SetHolding(GuestAddr list, std::int32_t on, std::int32_t id);  // 0
std::int32_t CharaList_GetModelPoints(GuestAddr list, std::int32_t id, GuestAddr out_a, GuestAddr out_b);  // 0
void CharaList_ClearAllHolding(GuestAddr list);
void CharaList_ResetAllCells(GuestAddr list);
std::int32_t CharaList_CanPlayerChangeSword(GuestAddr list);                 // 0
std::int32_t CharaList_GetCellValue8(GuestAddr list, std::int32_t id);      // -1
std::int32_t CharaList_GetPlayerCellValue80(GuestAddr list);                 // -1
std::int32_t CharaList_GetPlayerCellFlag40(GuestAddr list);                  // 0
std::int32_t CharaList_GetPlayerCellValue4(GuestAddr list);                  // -1
GuestAddr CharaList_GetFoe(GuestAddr list, std::int32_t id);                // 0
void CharaList_ClearFoe(GuestAddr list, std::int32_t id);
void CharaList_ClearAllFoes(GuestAddr list);
void CharaList_SetFoe(GuestAddr list, std::int32_t id, std::int32_t foe_id, std::int32_t mode);
std::int32_t CharaList_SetRoutine(GuestAddr list, std::int32_t id, std::int32_t kind, std::int32_t a,
                                  std::uint32_t b);                          // 0
GuestAddr CharaList_IsRoutineDone(GuestAddr list, std::int32_t id);         // 0
void CharaList_ResumeRoutine(GuestAddr list, std::int32_t id);
void CharaList_PauseRoutine(GuestAddr list, std::int32_t id);
std::int32_t CharaList_IsRoutinePaused(GuestAddr list, std::int32_t id);    // 0
void CharaList_ClearRoutine(GuestAddr list, std::int32_t id);
void CharaList_Wink(GuestAddr list, std::int32_t id);
void CharaList_SetEyeState(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetSpeech(GuestAddr list, std::int32_t id, GuestAddr text);
void CharaList_SetEyes(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetExpression(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_SetMouth(GuestAddr list, std::int32_t id, std::int32_t value);
void CharaList_ResetSwordWear(GuestAddr list, std::int32_t id);
void CharaList_BreakSword(GuestAddr list, std::int32_t id);
std::int32_t CharaList_IsSwordBroken(GuestAddr list, std::int32_t id);      // -1 (also without a sword)
void CharaList_RerollSword(GuestAddr list, GuestAddr db, std::int32_t id);
std::int32_t CharaList_EquipPlayerSword(GuestAddr list, GuestAddr db, GuestAddr sword);  // 1
std::int32_t CharaList_EquipSword(GuestAddr list, std::int32_t id, std::int32_t template_id,
                                  std::int32_t keep);                        // 1
std::int32_t CharaList_EraseSword(GuestAddr list, std::int32_t id);         // 0
void CharaList_AddVolumes(GuestAddr list, GuestAddr volumes, std::int32_t id);
void CharaList_RemoveVolumes(GuestAddr list, GuestAddr volumes, std::int32_t id);
GuestAddr CharaList_GetActorTable(GuestAddr list);
GuestAddr CharaList_GetActorTableB(GuestAddr list);
GuestAddr CharaList_GetActorTableC(GuestAddr list);
