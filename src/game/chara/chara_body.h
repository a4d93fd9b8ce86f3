#pragma once
// A character's action controller (CharaBody, Chara +0x1a0): which action
// runs, which motion plays for it, the postures and attributes that follow
// from the motion, the requests that change the action, the technique chain,
// the input ring, hit-stop and launches, and the per-frame update that turns
// root motion, gravity, steering and pursuit into the position the character
// wants to reach.
#include <cstdint>

#include "game/world/bones.h"
#include "game/world/chara_status.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

struct MotionPlayer;

// One {action number, motion id} pair of a motion set.
struct MotionPair : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::int32_t> action() const { return At<std::int32_t>(0x0); }
  GuestField<std::int32_t> motion_id() const { return At<std::int32_t>(0x4); }
};

// A motion set: the count and the address of that many pairs.
struct MotionSet : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0x0); }
  GuestPtrField<MotionPair> pairs() const { return PtrAt<MotionPair>(0x4); }
};

// Start frame, end frame (the default loop end) and blend frames of a motion.
struct MotionFrames : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 12;
  GuestField<std::int32_t> start() const { return At<std::int32_t>(0x0); }
  GuestField<std::int32_t> end() const { return At<std::int32_t>(0x4); }
  GuestField<std::int32_t> blend() const { return At<std::int32_t>(0x8); }
};

// The attack record of a motion (read only): the attach point and value the
// sword volumes get, the frame windows (each the first and the last frame),
// and what the hit rules take from a blow (-1 meaning none in each of those).
struct AttackRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0x40;
  // The part the action controller reads: the attach point, value and windows.
  static constexpr std::uint32_t kWindowsSize = 0x28;
  // 256: both sword volumes (attach points 28 and 29).
  GuestField<std::int32_t> part() const { return At<std::int32_t>(0x0); }
  // The kind of blow (16 a sword swing).
  GuestField<std::int32_t> value() const { return At<std::int32_t>(0x4); }
  GuestArray<std::int32_t, 2> hit_window() const { return ArrayAt<std::int32_t, 2>(0x8); }
  GuestArray<std::int32_t, 2> window_b() const { return ArrayAt<std::int32_t, 2>(0x10); }
  GuestArray<std::int32_t, 2> pursuit_window() const { return ArrayAt<std::int32_t, 2>(0x18); }
  GuestArray<std::int32_t, 2> turn_window() const { return ArrayAt<std::int32_t, 2>(0x20); }
  GuestField<std::int32_t> base_damage() const { return At<std::int32_t>(0x28); }
  GuestField<std::int32_t> reaction() const { return At<std::int32_t>(0x2c); }
  GuestField<std::int32_t> guard_reaction() const { return At<std::int32_t>(0x30); }
  // Sword wear of a hit, of a guarded hit, and what a guard costs.
  GuestField<std::int32_t> hit_wear() const { return At<std::int32_t>(0x34); }
  GuestField<std::int32_t> guarded_wear() const { return At<std::int32_t>(0x38); }
  GuestField<std::int32_t> guard_wear() const { return At<std::int32_t>(0x3c); }
};

// A cue list: the count, then that many {value, frame} pairs by frame.
struct CueList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 4;
  static constexpr std::uint32_t kPairSize = 8;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0x0); }
  GuestField<std::int32_t> value(std::uint32_t i) const { return At<std::int32_t>(0x4 + kPairSize * i); }
  GuestField<std::int32_t> frame(std::uint32_t i) const { return At<std::int32_t>(0x8 + kPairSize * i); }
};

// When a running motion lets another be forced: the other's motion flags
// must share a bit with the mask, from the first frame on.
struct CancelRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::uint32_t> mask() const { return At<std::uint32_t>(0x0); }
  GuestField<std::int32_t> first_frame() const { return At<std::int32_t>(0x4); }
};

// One entry of a transition table.
struct MotionTransition : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 20;
  GuestField<std::int32_t> from_action() const { return At<std::int32_t>(0x0); }
  GuestField<std::int32_t> first_frame() const { return At<std::int32_t>(0x4); }
  GuestField<std::int32_t> start_frame() const { return At<std::int32_t>(0x8); }
  GuestField<std::int32_t> blend() const { return At<std::int32_t>(0xc); }
  GuestField<std::int32_t> length() const { return At<std::int32_t>(0x10); }
};

// A transition table: the count, then that many entries.
struct MotionTransitions : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 4;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0x0); }
  MotionTransition entry(std::uint32_t i) const { return RecordAt<MotionTransition>(0x4 + MotionTransition::kSize * i); }
};

// A request to play a motion on a character (24 bytes); -1 in blend, first
// or last takes the motion's own.
struct MotionRequest : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 24;
  GuestField<std::int32_t> action() const { return At<std::int32_t>(0x0); }
  // -1 repeats without end; n plays n times, then the idle action.
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0x4); }
  GuestField<std::int32_t> blend() const { return At<std::int32_t>(0x8); }
  GuestField<std::int32_t> first() const { return At<std::int32_t>(0xc); }
  GuestField<std::int32_t> last() const { return At<std::int32_t>(0x10); }
  GuestField<std::uint8_t> hold() const { return At<std::uint8_t>(0x14); }
};

// The attribute record of a motion id (loaded by the actor table).
struct MotionInfo : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0x1c;
  GuestPtrField<MotionFrames> frames() const { return PtrAt<MotionFrames>(0x0); }
  GuestPtrField<AttackRecord> attack() const { return PtrAt<AttackRecord>(0x4); }
  GuestPtrField<CueList> cue_a() const { return PtrAt<CueList>(0x8); }
  GuestPtrField<CueList> cue_b() const { return PtrAt<CueList>(0xc); }
  GuestPtrField<CancelRecord> cancel() const { return PtrAt<CancelRecord>(0x10); }
  GuestPtrField<MotionTransitions> transitions() const { return PtrAt<MotionTransitions>(0x14); }
  GuestField<std::uint32_t> flags() const { return At<std::uint32_t>(0x18); }
};

// A node of a sword's technique chain (loaded with the item database).
struct ChainNode : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0x14;
  GuestField<std::int32_t> action() const { return At<std::int32_t>(0x0); }
  // 0: taken automatically; else compared with the requested key's low byte.
  GuestField<std::int32_t> key() const { return At<std::int32_t>(0x4); }
  // Requirement codes, read up to the first 255.
  GuestArray<std::uint8_t, 4> codes() const { return ArrayAt<std::uint8_t, 4>(0x8); }
  GuestField<std::int32_t> child_count() const { return At<std::int32_t>(0xc); }
  // The array of child_count pointers to the children.
  GuestPtrField<GuestPtrField<ChainNode>> children() const { return PtrAt<GuestPtrField<ChainNode>>(0x10); }
};

// The action controller, 496 bytes, one per character (Chara +0x1a0).
struct CharaBody : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 0x1f0;

  // Action number now playing.
  GuestField<std::int32_t> action() const { return At<std::int32_t>(0x0); }
  // 1 while busy (Chara_UpdateBusy).
  GuestField<std::int32_t> busy() const { return At<std::int32_t>(0x4); }
  // Posture flags (body::kStanding ... body::kHolding, battle bits 0xf000000).
  GuestField<std::uint32_t> posture() const { return At<std::uint32_t>(0x8); }
  // Act word: attributes of the running motion.
  GuestField<std::uint32_t> act() const { return At<std::uint32_t>(0xc); }
  GuestField<std::uint32_t> target_flags() const { return At<std::uint32_t>(0x10); }
  // Low 4 bits: the variant of a down or lying action.
  GuestField<std::uint32_t> substate() const { return At<std::uint32_t>(0x14); }
  GuestField<std::uint32_t> request() const { return At<std::uint32_t>(0x18); }
  // Game frame counter when the action started or the clock last ticked.
  GuestField<std::uint32_t> stamp() const { return At<std::uint32_t>(0x1c); }
  // Ticks of the period clock the body's actions owe.
  GuestField<std::int32_t> clock() const { return At<std::int32_t>(0x20); }
  // Request timer in frames, counted down once a frame.
  GuestField<std::int32_t> timer() const { return At<std::int32_t>(0x24); }
  GuestField<std::int32_t> hit_stop() const { return At<std::int32_t>(0x28); }
  GuestField<std::int32_t> cancel_guard() const { return At<std::int32_t>(0x2c); }
  // Style of the carried sword.
  GuestField<std::int32_t> sword_style() const { return At<std::int32_t>(0x30); }
  // A request left pending for the hold routine: set, and the action it asks.
  GuestField<std::int32_t> pending_request() const { return At<std::int32_t>(0x34); }
  GuestField<std::int32_t> pending_action() const { return At<std::int32_t>(0x38); }
  GuestField<std::int32_t> mark() const { return At<std::int32_t>(0x3c); }
  GuestField<std::int32_t> mark_pending() const { return At<std::int32_t>(0x40); }
  // Input ring: 16 entries, the count in use and the next write index.
  GuestArray<std::int32_t, 16> ring() const { return ArrayAt<std::int32_t, 16>(0x44); }
  GuestField<std::int32_t> ring_count() const { return At<std::int32_t>(0x84); }
  GuestField<std::int32_t> ring_next() const { return At<std::int32_t>(0x88); }
  GuestField<std::int32_t> grade() const { return At<std::int32_t>(0x8c); }
  // Tumble of action 80: roll and yaw speeds, orientation quaternion.
  GuestField<float> roll_speed() const { return At<float>(0x90); }
  GuestField<float> yaw_speed() const { return At<float>(0x94); }
  GuestArray<float, 4> tumble() const { return ArrayAt<float, 4>(0xa0); }
  // Positions (x, y, z, w): at the frame's start, at take-off, wanted this frame.
  GuestArray<float, 4> frame_start() const { return ArrayAt<float, 4>(0xb0); }
  GuestArray<float, 4> take_off() const { return ArrayAt<float, 4>(0xc0); }
  GuestArray<float, 4> wanted() const { return ArrayAt<float, 4>(0xd0); }
  // Root-motion delta in the character's own axes.
  GuestArray<float, 4> delta() const { return ArrayAt<float, 4>(0xe0); }
  // Air velocity: x, vertical speed, z, w.
  GuestArray<float, 4> air() const { return ArrayAt<float, 4>(0xf0); }
  GuestField<float> vertical() const { return At<float>(0xf4); }
  GuestArray<float, 4> push() const { return ArrayAt<float, 4>(0x110); }
  // Saved local matrices of bones 28 and 29.
  GuestArray<float, 16> saved28() const { return ArrayAt<float, 16>(0x120); }
  GuestArray<float, 16> saved29() const { return ArrayAt<float, 16>(0x160); }
  // Motion sets: each a word that holds the MotionSet's address.
  GuestPtrField<GuestPtrField<MotionSet>> base_set() const { return PtrAt<GuestPtrField<MotionSet>>(0x1a0); }
  GuestPtrField<GuestPtrField<MotionSet>> weapon_set() const { return PtrAt<GuestPtrField<MotionSet>>(0x1a4); }
  GuestField<std::int32_t> motion_id() const { return At<std::int32_t>(0x1a8); }
  // A word that holds the running action's MotionInfo.
  GuestPtrField<GuestPtrField<MotionInfo>> info_ref() const { return PtrAt<GuestPtrField<MotionInfo>>(0x1ac); }
  GuestPtrField<CharaStatus> status() const { return PtrAt<CharaStatus>(0x1b0); }
  GuestPtrField<MotionPlayer> player() const { return PtrAt<MotionPlayer>(0x1b4); }
  GuestPtrField<BoneSet> bone_set() const { return PtrAt<BoneSet>(0x1b8); }
  // Loop request.
  GuestField<std::int32_t> loop_action() const { return At<std::int32_t>(0x1bc); }
  // Repeats left: -1 endless, 0 no loop request.
  GuestField<std::int32_t> loop_repeats() const { return At<std::int32_t>(0x1c0); }
  GuestField<std::int32_t> loop_blend() const { return At<std::int32_t>(0x1c4); }
  GuestField<std::int32_t> loop_restart() const { return At<std::int32_t>(0x1c8); }
  GuestField<std::int32_t> loop_end() const { return At<std::int32_t>(0x1cc); }
  GuestField<std::uint8_t> loop_no_root() const { return At<std::uint8_t>(0x1d0); }
  // The carried sword's technique flags (bytes, 1 = learnt) and their count.
  GuestPtrField<GuestField<std::uint8_t>> tech_flags() const { return PtrAt<GuestField<std::uint8_t>>(0x1d4); }
  GuestPtrField<GuestField<std::int32_t>> tech_count() const { return PtrAt<GuestField<std::int32_t>>(0x1d8); }
  // Technique chain: root, running node, node chosen by the last search.
  GuestPtrField<ChainNode> chain_root() const { return PtrAt<ChainNode>(0x1dc); }
  GuestPtrField<ChainNode> chain_node() const { return PtrAt<ChainNode>(0x1e0); }
  GuestPtrField<ChainNode> chain_chosen() const { return PtrAt<ChainNode>(0x1e4); }
};

namespace body {

inline constexpr std::uint32_t kSize = 0x1F0;
inline constexpr std::uint32_t kAction = 0x0;
inline constexpr std::uint32_t kPosture = 0x8;
inline constexpr std::uint32_t kAct = 0xC;
inline constexpr std::uint32_t kTarget = 0x10;
inline constexpr std::uint32_t kRequest = 0x18;
inline constexpr std::uint32_t kStamp = 0x1C;
inline constexpr std::uint32_t kClock = 0x20;
inline constexpr std::uint32_t kTimer = 0x24;
inline constexpr std::uint32_t kHitStop = 0x28;
inline constexpr std::uint32_t kCancelGuard = 0x2C;
inline constexpr std::uint32_t kSwordStyle = 0x30;
inline constexpr std::uint32_t kMark = 0x3C;
inline constexpr std::uint32_t kRing = 0x44;        // 16 x i32
inline constexpr std::uint32_t kRingCount = 0x84;
inline constexpr std::uint32_t kRingNext = 0x88;
inline constexpr std::uint32_t kGrade = 0x8C;
inline constexpr std::uint32_t kRollSpeed = 0x90;
inline constexpr std::uint32_t kYawSpeed = 0x94;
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
inline constexpr std::uint32_t kNodeChildCount = 0xC;

// Guest words.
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
