#pragma once
// The behaviour of a townsperson (NpcBehaviour, 1304 guest bytes): its task
// of up to eleven plans, one per behaviour state (0 the everyday routine,
// 1..8 reactions; 9 and 10 are read but never entered), the interpreter that
// walks the plan of the current state one entry at a time, the reactions that
// switch the state, the checks that a plan arms to jump within itself, and
// the setter of the game state's status values that plans use. The talk
// registry keeps one record per character id (its map: id -> record address)
// and drives it once a frame: active word, StepWeapon, the reactions, the six
// checks, then Step, whose entry it carries out.
#include <cstdint>

#include "guest/containers.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

namespace npc {

inline constexpr std::uint32_t kSize = 1304;
inline constexpr std::uint32_t kEntrySize = 76;
inline constexpr std::int32_t kStates = 11;
inline constexpr std::int32_t kCounterCount = 128;

// Record fields (byte offsets).
inline constexpr std::uint32_t kCast = 4;            // u32 array of character ids
inline constexpr std::uint32_t kCastCount = 8;
inline constexpr std::uint32_t kReactionsOff = 12;   // only the down reaction while not 0
inline constexpr std::uint32_t kState = 16;
inline constexpr std::uint32_t kMode = 20;           // reactions 1, 3, 5, 6, 7 need 0
inline constexpr std::uint32_t kActiveValue = 24;    // Chara +120 takes it while +28 is set
inline constexpr std::uint32_t kActiveRequest = 28;
inline constexpr std::uint32_t kUnused32 = 32;
inline constexpr std::uint32_t kSheathe = 36;        // 0 none, 1 requested, 2 running
inline constexpr std::uint32_t kRemembered = 40;     // character id, -1 none
inline constexpr std::uint32_t kLastDraw = 44;
inline constexpr std::uint32_t kPlans = 48;          // GArray of entry addresses, + 12 s
// Per-state words, + 4 s.
inline constexpr std::uint32_t kStep = 180;
inline constexpr std::uint32_t kPrevStep = 224;
inline constexpr std::uint32_t kCounter = 268;
inline constexpr std::uint32_t kStarted = 312;
inline constexpr std::uint32_t kHold = 356;
inline constexpr std::uint32_t kTarget = 400;
inline constexpr std::uint32_t kCounters = 444;      // i32 x 128
// Reaction parameters (f32).
inline constexpr std::uint32_t kReact2Min = 956, kReact2Max = 960, kReact2Facing = 964;
inline constexpr std::uint32_t kUnused968 = 968;     // f32 x 3
inline constexpr std::uint32_t kReact5Distance = 980, kReact5Facing = 984;
inline constexpr std::uint32_t kReact3Distance = 988, kReact3Facing = 992;
inline constexpr std::uint32_t kReact6Distance = 996, kReact6Facing = 1000;
// Target-code lists (GList) of the reactions.
inline constexpr std::uint32_t kList2 = 1004, kList5 = 1016, kList1 = 1028, kList3 = 1040, kList7 = 1052,
                               kList6 = 1064;
// Checks.
inline constexpr std::uint32_t kHpArmed = 1076, kHpStep = 1080, kHpThreshold = 1084, kHpIds = 1088;
inline constexpr std::uint32_t kStanceArmed = 1100, kStanceStep = 1104, kStanceThreshold = 1108,
                               kStanceId = 1112;
inline constexpr std::uint32_t kFoeArmed = 1116, kFoeStep = 1120, kFoeId = 1124, kFoeExpected = 1128;
inline constexpr std::uint32_t kUnused1132 = 1132;   // i32 x 3
inline constexpr std::uint32_t kStruckArmed = 1144, kStruckStep = 1148, kStruckMinusOne = 1152,
                               kStruckIds = 1156;
inline constexpr std::uint32_t kTalkArmed = 1168, kTalkStep = 1172, kTalkExpected = 1176, kTalkIds = 1180;
// Notice slots k = 0..3 at +1192 + 28 k.
inline constexpr std::uint32_t kNotice = 1192, kNoticeSize = 28;
inline constexpr std::uint32_t kNoticeArmed = 0, kNoticeStep = 4, kNoticeDistance = 8, kNoticeFacing = 12,
                               kNoticeCodes = 16;

// BehaviourEntry fields.
inline constexpr std::uint32_t kNumber = 0;
inline constexpr std::uint32_t kCommand = 4;
inline constexpr std::uint32_t kDuration = 8;        // frames, -1 holds
inline constexpr std::uint32_t kCodeA = 12, kCodeB = 16;
inline constexpr std::uint32_t kDataLength = 20;
inline constexpr std::uint32_t kData = 24;           // n + 2 zero-filled bytes, 0 when n <= 0
inline constexpr std::uint32_t kKinds = 28;          // i32 x 5 (1: index into the cast)
inline constexpr std::uint32_t kParams = 48;         // i32 x 5
inline constexpr std::uint32_t kRunTarget = 68;
inline constexpr std::uint32_t kRunRemembered = 72;

// Entry target codes.
inline constexpr std::int32_t kCodeSelf = 1, kCodeTarget = 2, kCodePartner = 6, kCodeRemembered = 7;

// The image's default target codes of the reactions of states 1, 5, 3, 7 and 6.
inline constexpr GuestAddr kDefaultCodes = 0x2EDDBC;

}  // namespace npc

// One entry of a plan: a command with its duration, targets and parameters.
struct BehaviourEntry : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = npc::kEntrySize;
  GuestField<std::int32_t> number() const { return At<std::int32_t>(npc::kNumber); }
  GuestField<std::int32_t> command() const { return At<std::int32_t>(npc::kCommand); }
  // Frames; -1 holds the entry until something else moves the plan.
  GuestField<std::int32_t> duration() const { return At<std::int32_t>(npc::kDuration); }
  // Target codes A and B.
  GuestField<std::int32_t> code_a() const { return At<std::int32_t>(npc::kCodeA); }
  GuestField<std::int32_t> code_b() const { return At<std::int32_t>(npc::kCodeB); }
  GuestField<std::int32_t> data_length() const { return At<std::int32_t>(npc::kDataLength); }
  // The attached text: data_length bytes of UTF-16 in a zero-filled block two
  // bytes longer (so it ends), 0 none.
  GuestPtrField<GuestField<std::uint16_t>> data() const { return PtrAt<GuestField<std::uint16_t>>(npc::kData); }
  GuestArray<std::int32_t, 5> kinds() const { return ArrayAt<std::int32_t, 5>(npc::kKinds); }
  // p1..p5.
  GuestArray<std::int32_t, 5> params() const { return ArrayAt<std::int32_t, 5>(npc::kParams); }
  // Set when the entry starts: the state's target and the remembered character.
  GuestField<std::int32_t> run_target() const { return At<std::int32_t>(npc::kRunTarget); }
  GuestField<std::int32_t> run_remembered() const { return At<std::int32_t>(npc::kRunRemembered); }
};

// The behaviour record's fields. Per-state arrays are indexed by state.
struct NpcBehaviour : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = npc::kSize;
  // While not 0 no reaction but the down reaction is tried.
  GuestField<std::int32_t> reactions_off() const { return At<std::int32_t>(npc::kReactionsOff); }
  GuestField<std::int32_t> state() const { return At<std::int32_t>(npc::kState); }
  GuestField<std::int32_t> mode() const { return At<std::int32_t>(npc::kMode); }
  // The character's active word takes active_value while active_request is set.
  GuestField<std::int32_t> active_value() const { return At<std::int32_t>(npc::kActiveValue); }
  GuestField<std::int32_t> active_request() const { return At<std::int32_t>(npc::kActiveRequest); }
  // Sheathing step: 0 none, 1 requested, 2 running.
  GuestField<std::int32_t> sheathe() const { return At<std::int32_t>(npc::kSheathe); }
  // Plan of state s, a GArray of entry addresses.
  GArray<GuestPtrField<BehaviourEntry>> plan(std::uint32_t s) const {
    return RecordAt<GArray<GuestPtrField<BehaviourEntry>>>(npc::kPlans + kGArraySize * s);
  }
  GuestArray<std::int32_t, npc::kStates> step() const { return ArrayAt<std::int32_t, npc::kStates>(npc::kStep); }
  GuestArray<std::int32_t, npc::kStates> prev_step() const {
    return ArrayAt<std::int32_t, npc::kStates>(npc::kPrevStep);
  }
  GuestArray<std::int32_t, npc::kStates> counter() const { return ArrayAt<std::int32_t, npc::kStates>(npc::kCounter); }
  GuestArray<std::int32_t, npc::kStates> started() const { return ArrayAt<std::int32_t, npc::kStates>(npc::kStarted); }
  GuestArray<std::int32_t, npc::kStates> hold() const { return ArrayAt<std::int32_t, npc::kStates>(npc::kHold); }
  GuestArray<std::int32_t, npc::kStates> target() const { return ArrayAt<std::int32_t, npc::kStates>(npc::kTarget); }
  // Hit-point check.
  GuestField<std::int32_t> hp_armed() const { return At<std::int32_t>(npc::kHpArmed); }
  GuestField<std::int32_t> hp_threshold() const { return At<std::int32_t>(npc::kHpThreshold); }
  // A GList of character ids, embedded here.
  GuestAddr hp_ids() const { return addr() + npc::kHpIds; }
  // The stance check, followed by the foe check.
  GuestField<std::int32_t> stance_armed() const { return At<std::int32_t>(npc::kStanceArmed); }
};

// ---- The record and its plans ----------------------------------------------------

// `cast` is a GList of character ids (0: none); the task `length` bytes at
// guest `task`.
GuestAddr NpcBehaviour_Ctor(GuestAddr record, GuestAddr task, std::int32_t length, GuestAddr cast);
// Frees the plans and the cast; the record too when the flag (as i16) is
// positive. Returns the record.
GuestAddr NpcBehaviour_Dtor(GuestAddr record, std::int32_t flag);
// Reads the plans of a task into a record whose plans are empty. The reader
// never goes past `length` bytes nor outside guest memory: a cut or hostile
// task keeps the entries read so far.
void NpcBehaviour_ReadPlans(GuestAddr record, GuestAddr task, std::int32_t length);
void NpcBehaviour_ResetState(GuestAddr record);
// Seeds the game's generator from guest word 0x10000800 and resets the state.
void NpcBehaviour_Reset(GuestAddr record);
void NpcBehaviour_SetMode(GuestAddr record, std::int32_t mode);
// The state-7 list becomes the entry's p1..p5 that are not -1.
void NpcBehaviour_SetPartners(GuestAddr record, GuestAddr entry);
// One frame of the current state's plan for character `id`: the entry that
// started this frame (its command is the caller's to run), else 0.
// `registry` is the registry's map of records, `list` the character list.
GuestAddr NpcBehaviour_Step(GuestAddr record, std::int32_t id, GuestAddr registry, GuestAddr list);

// Status value `type` (0..9) of the game state; see the rules in the source.
std::int32_t NpcStatus_Set(GuestAddr state, std::int32_t type, std::int32_t value, std::int32_t flag);

// ---- Reactions and checks ---------------------------------------------------------

// Sets the character's engaged word (Chara +104) and returns it: 1 when its
// own behaviour is in a state above 0, when it talks with somebody other
// than `other`, or when its sword is drawn against a foe.
std::int32_t NpcBehaviour_IsEngaged(GuestAddr chara, GuestAddr talk, GuestAddr registry, std::int32_t other);
// The sheathing step of +36.
void NpcBehaviour_StepWeapon(GuestAddr record, GuestAddr chara);

// Each switches into its state (8 down to 1) and answers 1, else 0.
std::int32_t NpcBehaviour_ReactDown(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactFlag10000(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactState6(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactState5(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactPartner(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactState3(GuestAddr record, GuestAddr list, GuestAddr chara);
std::int32_t NpcBehaviour_ReactState2(GuestAddr record, GuestAddr registry, GuestAddr list, GuestAddr talk,
                                      GuestAddr chara);
std::int32_t NpcBehaviour_ReactStruck(GuestAddr record, GuestAddr list, GuestAddr chara);

// Each answers 1 when it fired (moved the current plan to its step and
// disarmed itself), else 0; the talk-state check always answers 0.
std::int32_t NpcBehaviour_CheckNotice(GuestAddr record, GuestAddr registry, GuestAddr list, GuestAddr talk,
                                      GuestAddr chara);
std::int32_t NpcBehaviour_CheckHpLow(GuestAddr record, GuestAddr list);
std::int32_t NpcBehaviour_CheckHpLowInStance(GuestAddr record, GuestAddr list);
std::int32_t NpcBehaviour_CheckStruck(GuestAddr record, GuestAddr list);
std::int32_t NpcBehaviour_CheckTalkState(GuestAddr record, GuestAddr registry);
std::int32_t NpcBehaviour_CheckFoeChanged(GuestAddr record, GuestAddr list);
