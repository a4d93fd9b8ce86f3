#pragma once
// A character's action controller (CharaBody, Chara +0x1a0): which action
// runs, which motion plays for it, the postures and attributes that follow
// from the motion, the requests that change the action, the technique chain,
// the input ring, hit-stop and launches, and the per-frame update that turns
// root motion, gravity, steering and pursuit into the position the character
// wants to reach.
#include <cstdint>

#include "guest/memory.h"

namespace body {

inline constexpr std::uint32_t kSize = 0x1F0;
inline constexpr std::uint32_t kAction = 0x0;
inline constexpr std::uint32_t kPosture = 0x8;
inline constexpr std::uint32_t kAct = 0xC;
inline constexpr std::uint32_t kTarget = 0x10;
inline constexpr std::uint32_t kSubstate = 0x14;
inline constexpr std::uint32_t kRequest = 0x18;
inline constexpr std::uint32_t kStamp = 0x1C;
inline constexpr std::uint32_t kClock = 0x20;
inline constexpr std::uint32_t kTimer = 0x24;
inline constexpr std::uint32_t kHitStop = 0x28;
inline constexpr std::uint32_t kCancelGuard = 0x2C;
inline constexpr std::uint32_t kSwordStyle = 0x30;
inline constexpr std::uint32_t kMark = 0x3C;
inline constexpr std::uint32_t kMarkPending = 0x40;
inline constexpr std::uint32_t kRing = 0x44;        // 16 x i32
inline constexpr std::uint32_t kRingCount = 0x84;
inline constexpr std::uint32_t kRingNext = 0x88;
inline constexpr std::uint32_t kGrade = 0x8C;
inline constexpr std::uint32_t kRollSpeed = 0x90;
inline constexpr std::uint32_t kYawSpeed = 0x94;
inline constexpr std::uint32_t kTumble = 0xA0;      // quaternion
inline constexpr std::uint32_t kFrameStart = 0xB0;  // position at the frame's start
inline constexpr std::uint32_t kTakeOff = 0xC0;
inline constexpr std::uint32_t kWanted = 0xD0;
inline constexpr std::uint32_t kDelta = 0xE0;       // root motion in the character's axes
inline constexpr std::uint32_t kAir = 0xF0;         // x, vertical speed, z, w
inline constexpr std::uint32_t kVertical = 0xF4;
inline constexpr std::uint32_t kPush = 0x110;
inline constexpr std::uint32_t kSaved28 = 0x120;
inline constexpr std::uint32_t kSaved29 = 0x160;
inline constexpr std::uint32_t kBaseSet = 0x1A0;
inline constexpr std::uint32_t kWeaponSet = 0x1A4;
inline constexpr std::uint32_t kMotionId = 0x1A8;
inline constexpr std::uint32_t kInfoRef = 0x1AC;
inline constexpr std::uint32_t kStatus = 0x1B0;
inline constexpr std::uint32_t kPlayer = 0x1B4;
inline constexpr std::uint32_t kBones = 0x1B8;
inline constexpr std::uint32_t kLoopAction = 0x1BC;
inline constexpr std::uint32_t kLoopRepeats = 0x1C0;
inline constexpr std::uint32_t kLoopBlend = 0x1C4;
inline constexpr std::uint32_t kLoopRestart = 0x1C8;
inline constexpr std::uint32_t kLoopEnd = 0x1CC;
inline constexpr std::uint32_t kLoopNoRoot = 0x1D0;  // u8
inline constexpr std::uint32_t kTechFlags = 0x1D4;
inline constexpr std::uint32_t kTechCount = 0x1D8;
inline constexpr std::uint32_t kChainRoot = 0x1DC;
inline constexpr std::uint32_t kChainNode = 0x1E0;
inline constexpr std::uint32_t kChainChosen = 0x1E4;

// Posture flags.
inline constexpr std::uint32_t kStanding = 0x1;
inline constexpr std::uint32_t kFaceUp = 0x2;
inline constexpr std::uint32_t kFaceDown = 0x4;
inline constexpr std::uint32_t kAirborne = 0x8;
inline constexpr std::uint32_t kDead = 0x10;
inline constexpr std::uint32_t kIdle = 0x20;
inline constexpr std::uint32_t kSwordDrawn = 0x100;
inline constexpr std::uint32_t kDown = 0x200;
inline constexpr std::uint32_t kHolding = 0x400;

// Act word.
inline constexpr std::uint32_t kActKept = 0xF0000000;
inline constexpr std::uint32_t kActCancellable = 0x2000;
inline constexpr std::uint32_t kActChain = 0x4000;
inline constexpr std::uint32_t kActAirborne = 0x8000;
inline constexpr std::uint32_t kActWalk = 0x10000;
inline constexpr std::uint32_t kActRun = 0x20000;
inline constexpr std::uint32_t kActLocked = 0x8000000;

// Target flags.
inline constexpr std::uint32_t kTracking = 0x1000000;

// ChainNode.
inline constexpr std::uint32_t kNodeAction = 0x0;
inline constexpr std::uint32_t kNodeKey = 0x4;
inline constexpr std::uint32_t kNodeCodes = 0x8;
inline constexpr std::uint32_t kNodeChildCount = 0xC;
inline constexpr std::uint32_t kNodeChildren = 0x10;

// Guest words.
inline constexpr GuestAddr kFrameCounter = 0x2EE6AC;
inline constexpr GuestAddr kFrameRate = 0x2EDA00;
inline constexpr GuestAddr kCueCursorA = 0x2EE52C;
inline constexpr GuestAddr kCueCursorB = 0x2EE530;
inline constexpr GuestAddr kReactTable = 0x2D8680;
inline constexpr GuestAddr kReactTableHigh = 0x2D87A0;
inline constexpr GuestAddr kMoved = 0x30A5D0;

}  // namespace body

// ---- Construction and lookup -------------------------------------------------------

GuestAddr CharaBody_Ctor(GuestAddr body, GuestAddr status);
GuestAddr CharaBody_Dtor(GuestAddr body, std::int32_t flag);
void CharaBody_SetModel(GuestAddr body, GuestAddr bone_set);
std::int32_t CharaBody_FindMotionId(GuestAddr body, std::int32_t action);
void CharaBody_BeginFrame(GuestAddr body);
GuestAddr CharaBody_GetMoved(GuestAddr body);
void CharaBody_PushInput(GuestAddr body, std::int32_t input, std::int32_t count);
bool CharaBody_GradeInput(GuestAddr body, std::uint32_t mask);
void CharaBody_StartHitStop(GuestAddr body);
void CharaBody_Launch(GuestAddr body, std::int32_t kind, std::int32_t strength);

// ---- Starting actions ----------------------------------------------------------------

std::int32_t CharaAction_Set(GuestAddr body, std::int32_t action, float start, float blend);
std::int32_t CharaAction_Try(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_ForceIfCancellable(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_Force(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_ForceAtLoopStart(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_TryUnlocked(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_Request(GuestAddr body, std::int32_t action);
std::int32_t CharaAction_PlayLoop(GuestAddr body, std::int32_t action, std::int32_t no_root_motion,
                                  std::int32_t repeats, std::int32_t start, std::int32_t end, std::int32_t blend);
// Record: {action, repeats, blend, start, end, no root motion}.
std::int32_t CharaAction_PlayLoopRecord(GuestAddr body, GuestAddr record);

// ---- The technique chain -------------------------------------------------------------

bool CharaAction_IsChainEligible(GuestAddr body, GuestAddr node);
std::int32_t CharaAction_FindChainEntry(GuestAddr body, GuestAddr node, std::int32_t key);
std::int32_t CharaAction_FindChainAction(GuestAddr body, std::int32_t key);
std::int32_t CharaAction_RequestChain(GuestAddr body, std::int32_t key);

// ---- Requests --------------------------------------------------------------------

std::int32_t CharaAction_SetIdle(GuestAddr body);
std::int32_t CharaAction_RequestIdle(GuestAddr body);
std::int32_t CharaAction_StartRise(GuestAddr body, std::int32_t lying, std::int32_t force);
std::int32_t CharaAction_ReturnIdle(GuestAddr body, std::int32_t force);
std::int32_t CharaAction_StartFall(GuestAddr body, std::int32_t keep_velocity);
std::int32_t CharaAction_Land(GuestAddr body);
void CharaAction_Finish(GuestAddr body);
void CharaAction_Recover(GuestAddr body);
std::int32_t CharaAction_React(GuestAddr body, std::int32_t code);
std::int32_t CharaAction_Start81(GuestAddr body);
std::int32_t CharaAction_Start147(GuestAddr body);
std::int32_t CharaAction_Start83(GuestAddr body);
std::int32_t CharaAction_Start84(GuestAddr body);
std::int32_t CharaAction_Start145(GuestAddr body, std::int32_t i);
std::int32_t CharaAction_Start79(GuestAddr body);
std::int32_t CharaAction_Start158(GuestAddr body);
std::int32_t CharaAction_StartGetUp(GuestAddr body);
std::int32_t CharaAction_Start144(GuestAddr body, std::int32_t force);
std::int32_t CharaAction_End144(GuestAddr body);
std::int32_t CharaAction_Start896(GuestAddr body, std::int32_t mark);
std::int32_t CharaAction_RequestTake(GuestAddr body);
std::int32_t CharaAction_RequestTakeSword(GuestAddr body);
std::int32_t CharaAction_Request48(GuestAddr body);
std::int32_t CharaAction_Request46(GuestAddr body);
std::int32_t CharaAction_Request159(GuestAddr body);
std::int32_t CharaAction_RequestTurn(GuestAddr body, std::int32_t i);
std::int32_t CharaAction_RequestFromTableA(GuestAddr body, std::int32_t i);
std::int32_t CharaAction_RequestFromTableB(GuestAddr body, std::int32_t i);
std::int32_t CharaAction_RequestGuardHit(GuestAddr body, std::int32_t i);
std::int32_t CharaAction_RequestDodge(GuestAddr body, std::int32_t i);
// `direction`: four floats (x, y, z, w).
std::int32_t CharaAction_RequestDodgeToward(GuestAddr body, const float* direction);
std::int32_t CharaAction_RequestMove(GuestAddr body, std::int32_t run);
std::int32_t CharaAction_RequestMoveDir(GuestAddr body, std::int32_t run, const float* direction);
std::int32_t CharaAction_RequestWalk(GuestAddr body);
void CharaAction_MarkInteraction(GuestAddr body);
std::int32_t CharaAction_MarkGrab(GuestAddr body);

// ---- Queries ---------------------------------------------------------------------

std::int32_t CharaAction_ShownFrame(GuestAddr body);
bool CharaAction_IsLyingIdle(GuestAddr body);
bool CharaAction_IsRisingEarly(GuestAddr body);
bool CharaAction_WasRequested(GuestAddr body);
bool CharaAction_IsLoopIdle(GuestAddr body);
bool CharaAttack_Has(GuestAddr body);
std::int32_t CharaAttack_GetPart(GuestAddr body);
std::int32_t CharaAttack_GetValue(GuestAddr body);
bool CharaAttack_InHitWindow(GuestAddr body);
bool CharaAttack_InWindowB(GuestAddr body);
bool CharaAttack_AtHitStart(GuestAddr body);
std::int32_t CharaAction_GetCueA(GuestAddr body);
std::int32_t CharaAction_GetCueB(GuestAddr body);
// Cue lists of a MotionInfo at `frame`, with the cursors shared by every body.
std::int32_t Motion_FindCueA(GuestAddr info, std::int32_t frame);
std::int32_t Motion_FindCueB(GuestAddr info, std::int32_t frame);

// ---- The frame -------------------------------------------------------------------

void CharaAction_Update(GuestAddr body, GuestAddr bone_set);
