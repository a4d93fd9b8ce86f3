#pragma once
// The talk registry: the behaviour record of every computer-controlled
// character that carries a plan, the event steps that carry out the plan
// commands taking time (a spoken line, a choice, a motion, a routine, a turn),
// the wait records of characters waiting for the player, and the per-frame
// scheduler that decides what each plan does this frame.
#include <cstdint>
#include <vector>

#include "game/chara/npc_behaviour.h"
#include "guest/memory.h"

namespace talk_registry {
inline constexpr std::uint32_t kSize = 88;
inline constexpr GuestAddr kUsedPoints = 0;   // GList of i32
inline constexpr GuestAddr kBehaviours = 12;  // GMap id -> NpcBehaviour
inline constexpr GuestAddr kMotions = 28;     // GMap id -> Motion or Direction step
inline constexpr GuestAddr kLines = 44;       // GMap id -> Serif or TalkSelect step
inline constexpr GuestAddr kAis = 60;         // GMap id of the actor -> AI step
inline constexpr GuestAddr kWaits = 76;       // GList of wait records

// Wait record, 16 bytes.
inline constexpr std::uint32_t kWaitSize = 16;
inline constexpr GuestAddr kWaitOwner = 0, kWaitPosition = 4, kWaitActor = 8, kWaitFor = 12;

// The shared id list (asset 65) and its loaded flag.
inline constexpr GuestAddr kIdList = 0x30A5C0;
inline constexpr GuestAddr kIdListLoaded = 0x2EE638;
inline constexpr std::uint32_t kIdListAsset = 65;

// Names of the behaviour record's and plan entry's fields that the tests'
// builders use (NpcBehaviour and BehaviourEntry are the records' views).
inline constexpr GuestAddr kHold = npc::kReactionsOff, kState = npc::kState, kReactivate = npc::kActiveRequest,
                           kSheathe = npc::kSheathe, kPlans = npc::kPlans, kPosition = npc::kStep,
                           kSaved = npc::kPrevStep;
inline constexpr GuestAddr kIndex = npc::kNumber, kKind = npc::kCommand, kFrames = npc::kDuration,
                           kActorA = npc::kCodeA, kActorB = npc::kCodeB, kTextLength = npc::kDataLength,
                           kText = npc::kData, kV1 = npc::kParams, kCurrentTarget = npc::kRunTarget,
                           kFixedTarget = npc::kRunRemembered;

// Event steps: the guest vtable word at +16; slot +8 destroys, +12 updates.
inline constexpr GuestAddr kStepVtable = 16;
inline constexpr GuestAddr kStepOwner = 4, kStepNext = 8, kStepEntry = 12;
inline constexpr std::uint32_t kSerifSize = 36, kTalkSelectSize = 36, kMotionSize = 56, kAiSize = 24,
                               kDirectionSize = 64;
inline constexpr GuestAddr kSerifVtable = 0x2EC220, kTalkSelectVtable = 0x2EC250, kMotionVtable = 0x2EC260,
                           kAiVtable = 0x2EC5A0, kDirectionVtable = 0x2ECDF0;
// Serif and TalkSelect: +0 line id, +20 manager, +24 list, +28 text copy,
// +32 actor B (Serif) or option count (TalkSelect).
inline constexpr GuestAddr kLineId = 0, kLineManager = 20, kLineList = 24, kLineText = 28, kLineExtra = 32;
// Motion: +20 A, +24 B, +28 motion block (24 bytes), +52 list.
// Direction: +20 A, +24 B, +32 target point, +48 list.
// AI: +0 installed routine, +20 the Chara of A.
inline constexpr GuestAddr kStepA = 20, kStepB = 24, kMotionBlock = 28, kMotionList = 52, kDirectionPoint = 32,
                           kDirectionList = 48, kAiRoutine = 0, kAiChara = 20;

// Default texts of a line and a choice without their own.
inline constexpr GuestAddr kDefaultSerif = 0x2EE188, kDefaultChoice = 0x2EE190;
}  // namespace talk_registry

// ---- The registry --------------------------------------------------------------------

void TalkRegistry_Init(GuestAddr registry);
void TalkRegistry_Add(GuestAddr registry, std::int32_t id, GuestAddr blob, std::int32_t length);
void TalkRegistry_Clear(GuestAddr registry, std::int32_t flag);
void TalkRegistry_Reset();
// The behaviour record of `id`, 0 none.
GuestAddr TalkRegistry_Find(GuestAddr registry, std::int32_t id);

std::int32_t TalkRegistry_RunCommand(GuestAddr registry, std::int32_t owner, GuestAddr behaviour, GuestAddr entry,
                                     GuestAddr field, GuestAddr spawner);
std::int32_t TalkRegistry_RunStep(GuestAddr map, std::int32_t id, GuestAddr behaviour);

void TalkRegistry_ReleasePlayer(GuestAddr field, GuestAddr list);
void TalkRegistry_StopTalk(GuestAddr registry, std::int32_t id, GuestAddr manager);
void TalkRegistry_Remove(GuestAddr registry, std::int32_t id, GuestAddr manager);
void TalkRegistry_CancelSteps(GuestAddr registry, std::int32_t id, GuestAddr manager);
void TalkRegistry_Restart(GuestAddr registry, std::int32_t position, std::int32_t id, GuestAddr list,
                          GuestAddr manager);
std::int32_t TalkRegistry_EndPairing(GuestAddr registry, std::int32_t id, GuestAddr list, GuestAddr manager,
                                     std::int32_t force);

// The point of a set that command 19 places a character on: `wanted` when it
// is not -1, else a random index not handed out yet (recorded in `used`).
// `draw` gives the random numbers.
std::int32_t TalkRegistry_ChoosePoint(std::int32_t count, std::int32_t wanted, std::vector<std::int32_t>& used,
                                      std::uint32_t (*draw)());

// The talk prompt's choice among waiting characters: the index of the chosen
// candidate (-1 none), each given as its distance and facing.
struct TalkWaiter {
  float distance;
  float facing;
  bool sight;
};
std::int32_t TalkRegistry_ChooseWaiter(const std::vector<TalkWaiter>& waiters);

// ---- The scheduler -------------------------------------------------------------------

std::int32_t TalkRegistry_Update(GuestAddr registry, GuestAddr field, GuestAddr spawner);
void TalkRegistry_UpdateTargets(GuestAddr registry, GuestAddr field);
std::int32_t Talk_GetCharaTarget(std::int32_t id);
float Talk_FacingDot(GuestAddr matrix, GuestAddr point);

// ---- Event steps (registered guest methods) ----------------------------------------

GuestAddr Serif_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr manager);
std::int32_t Serif_Update(GuestAddr step);
GuestAddr Serif_Dtor(GuestAddr step, std::int32_t flag);
GuestAddr TalkSelect_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr manager);
std::int32_t TalkSelect_Update(GuestAddr step);
GuestAddr TalkSelect_Dtor(GuestAddr step, std::int32_t flag);
GuestAddr Motion_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list);
std::int32_t Motion_Update(GuestAddr step);
GuestAddr Motion_Dtor(GuestAddr step, std::int32_t flag);
GuestAddr AI_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr chara, GuestAddr stage);
std::int32_t AI_Update(GuestAddr step);
GuestAddr AI_Dtor(GuestAddr step, std::int32_t flag);
GuestAddr Direction_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr point);
std::int32_t Direction_Update(GuestAddr step);
GuestAddr Direction_Dtor(GuestAddr step, std::int32_t flag);
