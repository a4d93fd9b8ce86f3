#pragma once
// Movement routines: what an AI routine steps (stand, walk to a point or a
// character, patrol, leave, follow, watch, walk in). They are guest objects
// (vtable at +0; slots +8 destroy, +12 start, +16 step, +20 result, +24 end,
// each taking (routine, body)) and drive the character only through its
// action controller's requests. The walking ones plan over a route network
// with a next-hop table, test lines on the map grid, slow down on arrival,
// notice when they are stuck and step aside for characters in their way.
#include <cstdint>

#include "files/game_data.h"
#include "game/world/chara_status.h"
#include "guest/guest_field.h"
#include "guest/memory.h"

namespace move {

// Types of the factory.
inline constexpr std::int32_t kStand = 0;
inline constexpr std::int32_t kFight = 1;
inline constexpr std::int32_t kToPoint = 2;
inline constexpr std::int32_t kToChara = 3;
inline constexpr std::int32_t kPath = 4;
inline constexpr std::int32_t kLeave = 5;
inline constexpr std::int32_t kFollow = 6;
inline constexpr std::int32_t kWatch = 7;
inline constexpr std::int32_t kWalkIn = 8;
inline constexpr std::int32_t kWait = 9;
inline constexpr std::int32_t kHold = 10;

// Guest vtables of the image.
inline constexpr GuestAddr kMoveVtable = 0x2EAD40;
inline constexpr GuestAddr kStandVtable = 0x2EAD20;
inline constexpr GuestAddr kWalkVtable = 0x2EB230;
inline constexpr GuestAddr kToPointVtable = 0x2EC380;
inline constexpr GuestAddr kToCharaVtable = 0x2EC580;
inline constexpr GuestAddr kPathVtable = 0x2EC4B0;
inline constexpr GuestAddr kLeaveVtable = 0x2ECBC0;
inline constexpr GuestAddr kFollowVtable = 0x2ECDD0;
inline constexpr GuestAddr kWatchVtable = 0x2ECE00;
inline constexpr GuestAddr kWalkInVtable = 0x2ECE20;

// Sizes.
inline constexpr std::uint32_t kStandSize = 96;
inline constexpr std::uint32_t kToPointSize = 272;
inline constexpr std::uint32_t kToCharaSize = 288;
inline constexpr std::uint32_t kPathSize = 272;
inline constexpr std::uint32_t kLeaveSize = 272;
inline constexpr std::uint32_t kFollowSize = 272;
inline constexpr std::uint32_t kWatchSize = 296;
inline constexpr std::uint32_t kWalkInSize = 48;

// Parameters record: the route network, two words for +204 and +208.
inline constexpr std::uint32_t kParamNetwork = 0;
inline constexpr std::uint32_t kParamWordA = 4;
inline constexpr std::uint32_t kParamHops = 8;

// Walk layout.
inline constexpr std::uint32_t kVtable = 0;
inline constexpr std::uint32_t kType = 4;
inline constexpr std::uint32_t kNetwork = 8;
inline constexpr std::uint32_t kTarget = 12;       // address of a 16-byte point
inline constexpr std::uint32_t kReplan = 16;
inline constexpr std::uint32_t kRepick = 20;
inline constexpr std::uint32_t kViaNode = 24;      // 1 intermediate node, 0 target, -1 at creation
inline constexpr std::uint32_t kRun = 28;
inline constexpr std::uint32_t kArrived = 32;
inline constexpr std::uint32_t kStuckFrames = 40;
inline constexpr std::uint32_t kStuck = 44;
inline constexpr std::uint32_t kPathIndex = 48;
inline constexpr std::uint32_t kStartNode = 52;
inline constexpr std::uint32_t kTargetNode = 56;
inline constexpr std::uint32_t kMinusOne = 60;
inline constexpr std::uint32_t kAhead = 64;
inline constexpr std::uint32_t kSidestepping = 68;
inline constexpr std::uint32_t kHasNetwork = 72;
inline constexpr std::uint32_t kStartNodeB = 76;
inline constexpr std::uint32_t kSidestepOn = 80;   // u8
inline constexpr std::uint32_t kRadius = 84;       // f32
inline constexpr std::uint32_t kRadiusNow = 88;    // f32
inline constexpr std::uint32_t kStuckPosition = 96;
inline constexpr std::uint32_t kFacing = 112;
inline constexpr std::uint32_t kSubTarget = 128;
inline constexpr std::uint32_t kPlanStart = 144;
inline constexpr std::uint32_t kOffset = 160;
inline constexpr std::uint32_t kSidestepFrom = 176;
inline constexpr std::uint32_t kPlannedPath = 192;       // GArray of node indices
inline constexpr std::uint32_t kWordA = 204;
inline constexpr std::uint32_t kHops = 208;        // GMap target node -> GMap node -> next node

// ToPoint and Leave.
inline constexpr std::uint32_t kOwnNetwork = 224;
inline constexpr std::uint32_t kPoint = 240;
inline constexpr std::uint32_t kToPointRadius = 256;
inline constexpr std::uint32_t kToPointRun = 260;
inline constexpr std::uint32_t kToPointSidestep = 264;  // u8
inline constexpr std::uint32_t kLeaveRun = 256;
inline constexpr std::uint32_t kLeaveSidestep = 260;    // u8
inline constexpr float kLeaveRadius = 3.0f;

// ToChara.
inline constexpr std::uint32_t kMode = 224;        // last run mode (ToChara and Follow)
inline constexpr std::uint32_t kCharaKnown = 228;  // remembered distance (f32)
inline constexpr std::uint32_t kCharaLast = 240;   // the target's position when last planned
inline constexpr std::uint32_t kCharaNetwork = 256;
inline constexpr std::uint32_t kCharaStatus = 268;
inline constexpr std::uint32_t kCharaRadius = 272;
inline constexpr std::uint32_t kCharaRun = 280;    // 1, 0 or -1 automatic
inline constexpr std::uint32_t kCharaSidestep = 284;

// Path.
inline constexpr std::uint32_t kPathNext = 224;
inline constexpr std::uint32_t kPathLast = 228;
inline constexpr std::uint32_t kPathWait = 236;     // frames of the wait left
inline constexpr std::uint32_t kPathWaiting = 240;  // 1 while a wait runs
inline constexpr std::uint32_t kPathNetwork = 244;
inline constexpr std::uint32_t kPathCount = 256;
inline constexpr std::uint32_t kPathPoints = 260;
inline constexpr std::uint32_t kPathRun = 264;
inline constexpr std::uint32_t kPathSidestep = 268;  // u8

// Follow.
inline constexpr std::uint32_t kRetreat = 228;      // 1 once a retreat point was chosen
inline constexpr std::uint32_t kFollowKnown = 232;  // remembered distance (f32)
inline constexpr std::uint32_t kFollowNetwork = 236;
inline constexpr std::uint32_t kFollowStatus = 248;
inline constexpr std::uint32_t kFollowPoints = 252;  // a point set of ten points
inline constexpr std::uint32_t kFollowRun = 256;
inline constexpr std::uint32_t kFollowSidestep = 260;  // u8
inline constexpr std::int32_t kRetreatPoints = 10;

// Watch.
inline constexpr std::uint32_t kPost = 240;
inline constexpr std::uint32_t kWatchAction = 256;  // -1 none
inline constexpr std::uint32_t kWatchRun = 260;
inline constexpr std::uint32_t kWatchMode = 264;
inline constexpr std::uint32_t kWatchFighter = 268;
inline constexpr std::uint32_t kNear = 272;
inline constexpr std::uint32_t kFar = 276;
inline constexpr std::uint32_t kBehind = 280;
inline constexpr std::uint32_t kWatchExtra = 284;
inline constexpr std::uint32_t kRestFrames = 288;
inline constexpr std::uint32_t kMoved = 292;       // u8
inline constexpr std::uint32_t kLooping = 293;     // u8

// WalkIn.
inline constexpr std::uint32_t kWalkInPoint = 16;
inline constexpr std::uint32_t kWalkInRun = 32;
// Its parameters record: the point (16 bytes), then the run word.
inline constexpr std::uint32_t kWalkInParamRun = 16;
inline constexpr std::uint32_t kWalkInParamsSize = 20;

}  // namespace move

// What the walk-in routine is made from.
struct WalkInParams : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = move::kWalkInParamsSize;
  // The point to walk to (x, y, z, w).
  GuestArray<float, 4> point() const { return ArrayAt<float, 4>(0); }
  // Non-zero runs rather than walks.
  GuestField<std::uint32_t> run() const { return At<std::uint32_t>(move::kWalkInParamRun); }
};

// The parameters record of the walking routines, which their creator fills
// and the factory reads once: the route network, two pointers into the stage
// (the second the next-hop map), then the fields of the routine's type.
struct MoveParams : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 12;
  GuestPtrField<PointSet> network() const { return PtrAt<PointSet>(move::kParamNetwork); }
  GuestPtrField<GuestField<std::uint32_t>> word_a() const { return PtrAt<GuestField<std::uint32_t>>(move::kParamWordA); }
  GuestPtrField<GuestField<std::uint32_t>> hops() const { return PtrAt<GuestField<std::uint32_t>>(move::kParamHops); }
};

// Walk to a point.
struct ToPointParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 44;
  GuestArray<float, 4> point() const { return ArrayAt<float, 4>(16); }
  GuestField<float> radius() const { return At<float>(32); }
  GuestField<std::int32_t> run() const { return At<std::int32_t>(36); }
  GuestField<std::uint8_t> sidestep() const { return At<std::uint8_t>(40); }
};

// Walk to a character. The talk steps fill the radius with a time in
// seconds, which the routine takes as its arrival radius.
struct ToCharaParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 32;
  GuestPtrField<CharaStatus> target() const { return PtrAt<CharaStatus>(12); }
  GuestField<float> radius() const { return At<float>(16); }
  // 0 when the time is 0; the routine does not read it.
  GuestField<std::int32_t> timed() const { return At<std::int32_t>(20); }
  // 1 runs, 0 walks, -1 decides by the distance.
  GuestField<std::int32_t> run() const { return At<std::int32_t>(24); }
  GuestField<std::uint32_t> sidestep() const { return At<std::uint32_t>(28); }
};

// Patrol a list of points.
struct PathParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 28;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(12); }
  GuestPtrField<SetPoint> points() const { return PtrAt<SetPoint>(16); }
  GuestField<std::int32_t> run() const { return At<std::int32_t>(20); }
  GuestField<std::uint8_t> sidestep() const { return At<std::uint8_t>(24); }
};

// Leave by a point.
struct LeaveParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 40;
  GuestArray<float, 4> point() const { return ArrayAt<float, 4>(16); }
  GuestField<std::int32_t> run() const { return At<std::int32_t>(32); }
  GuestField<std::uint8_t> sidestep() const { return At<std::uint8_t>(36); }
};

// Follow a character over a set of ten points.
struct FollowParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 28;
  GuestPtrField<CharaStatus> followed() const { return PtrAt<CharaStatus>(12); }
  GuestPtrField<PointSet> points() const { return PtrAt<PointSet>(16); }
  // 1 runs, 0 walks, -1 decides by the distance.
  GuestField<std::int32_t> run() const { return At<std::int32_t>(20); }
  GuestField<std::uint8_t> sidestep() const { return At<std::uint8_t>(24); }
};

// Keep watch from a post.
struct WatchParams : MoveParams {
  using MoveParams::MoveParams;
  static constexpr std::uint32_t kSize = 64;
  GuestArray<float, 4> post() const { return ArrayAt<float, 4>(16); }
  // The action to play, -1 none.
  GuestField<std::int32_t> action() const { return At<std::int32_t>(32); }
  GuestField<std::int32_t> run() const { return At<std::int32_t>(36); }
  GuestField<std::int32_t> mode() const { return At<std::int32_t>(40); }
  GuestField<std::int32_t> fighter() const { return At<std::int32_t>(44); }
  GuestField<float> near_distance() const { return At<float>(48); }
  GuestField<float> far_distance() const { return At<float>(52); }
  GuestField<float> behind() const { return At<float>(56); }
  GuestField<std::int32_t> extra() const { return At<std::int32_t>(60); }
};

// The movement routine of `type` built from the parameters record, or 0.
// Types 1, 9 and 10 (fight, wait, hold) are made by the fight routines.
GuestAddr MoveRoutine_Create(std::int32_t type, GuestAddr params);

// ---- Slots ---------------------------------------------------------------------------

std::int32_t Move_Nothing(GuestAddr routine, GuestAddr body);
GuestAddr Move_Dtor(GuestAddr routine, std::int32_t flag);
GuestAddr Stand_Dtor(GuestAddr routine, std::int32_t flag);
GuestAddr WalkIn_Dtor(GuestAddr routine, std::int32_t flag);
GuestAddr Walk_Dtor(GuestAddr routine, std::int32_t flag);
GuestAddr Watch_Dtor(GuestAddr routine, std::int32_t flag);
std::int32_t Stand_Start(GuestAddr routine, GuestAddr body);
std::int32_t Stand_Result(GuestAddr routine, GuestAddr body);
std::int32_t ToPoint_Start(GuestAddr routine, GuestAddr body);
std::int32_t ToChara_Start(GuestAddr routine, GuestAddr body);
std::int32_t Path_Start(GuestAddr routine, GuestAddr body);
std::int32_t Leave_Start(GuestAddr routine, GuestAddr body);
std::int32_t Follow_Start(GuestAddr routine, GuestAddr body);
std::int32_t Walk_StepV(GuestAddr routine, GuestAddr body);
std::int32_t ToChara_Step(GuestAddr routine, GuestAddr body);
std::int32_t Follow_Step(GuestAddr routine, GuestAddr body);
std::int32_t Walk_Result(GuestAddr routine, GuestAddr body);
std::int32_t Path_Result(GuestAddr routine, GuestAddr body);
std::int32_t Follow_Result(GuestAddr routine, GuestAddr body);
std::int32_t WalkIn_Result(GuestAddr routine, GuestAddr body);
std::int32_t Watch_Start(GuestAddr routine, GuestAddr body);
std::int32_t Watch_Step(GuestAddr routine, GuestAddr body);
std::int32_t Watch_Result(GuestAddr routine, GuestAddr body);
std::int32_t Watch_Nothing(GuestAddr routine, GuestAddr body);

// ---- Helpers -------------------------------------------------------------------------

void Walk_Plan(GuestAddr walk);
void Walk_Step(GuestAddr walk, GuestAddr body);
// 1 once the final target is reached.
std::int32_t Walk_Arrive(GuestAddr walk, GuestAddr body);
// A sub-target at most 0.45 from `node` (three draws: angle, sign, distance).
void Walk_PickNear(GuestAddr walk, const float* node);
// Moves the character along the direction point - from (four floats each).
void Watch_MoveToward(GuestAddr watch, GuestAddr body, const float* point, const float* from);
// 1 when no detour round the character of `matrix` was needed.
std::int32_t Watch_Detour(GuestAddr watch, GuestAddr body, GuestAddr matrix);
// -1 without a character of `id`; 1 when another active character lies
// within `radius` and ahead (ground cosine above `limit`); else 0.
std::int32_t Chara_AnyoneAhead(float radius, float limit, std::int32_t id);
float Chara_DistanceBetween(std::int32_t a, std::int32_t b);
// The ground-plane cosine between a 4x4 matrix's facing row and the
// direction from its position to `point` (0 when either has no length).
float Matrix_FacingCosTo(GuestAddr matrix, GuestAddr point);
