// The walking routines: planning over the route network, stepping toward
// the sub-target, arrival, the stuck check and the sidestep, and the starts
// and results of ToPoint, ToChara, Path, Leave and Follow.
#include <cmath>
#include <cstring>

#include "files/game_data.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/chara/move_routine_parts.h"
#include "game/chara/routines.h"
#include "game/chara/targets.h"
#include "game/world/field.h"
#include "game/world/map_grid.h"
#include "game/world/routes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/object_model.h"

using namespace move;
using namespace move_parts;

namespace {

// The point a line test needs in guest memory: the target with its offset.
constexpr GuestAddr kTargetScratch = kGuestScratchStart + 0x3E80;

// Movement shorter than this between two stuck checks counts as stuck (StuckCheck).
constexpr float kStuckDistance = 0.25f;
// Arrival radius while the sub-target is a path node rather than the target.
constexpr float kNodeRadius = 0.8f;
// A sidestep ends once the character is farther than this from where it began.
constexpr float kSidestepEnd = 0.75f;
constexpr float kSidestepDegrees = 45.0f;
// Others within 1 unit whose facing cosine exceeds kAheadCos count as ahead, both for
// Chara_AnyoneAhead and in SidestepDegrees.
constexpr float kAheadRadius = 1.0f;
constexpr float kAheadCos = 0.65f;
// Nodes at this distance or farther are never chosen by NearestClearNode.
constexpr float kNoNode = 1000.0f;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }

bool Blocked(GuestAddr from, GuestAddr to) { return Chara_LineBlocked(from, to); }

// The network's point `i`, 0 outside its set (a table made for another map
// may name nodes this set does not have).
GuestAddr NodePoint(GuestAddr network, std::int32_t i) {
  // Also guards against negative indices such as the -1 that Walk_Plan stores for no node.
  if (i < 0 || i >= PointSet_Count(network)) return 0;
  return PointSet{network}.point(static_cast<std::uint32_t>(i));
}

// The target with its offset, in the scratch point; 0 without a target.
GuestAddr TargetPoint(GuestAddr w) {
  // The target pointer must have 16 readable bytes. All four components get the offset added. The
  // sum goes to one shared scratch point, so each call overwrites the previous result, and callers
  // use it before calling again.
  const GuestAddr t = Guest_ReadU32(w + kTarget);
  if (t == 0 || !Guest_InRange(t, 16)) return 0;
  Vec p = ReadVec(t);
  const Vec o = ReadVec(w + kOffset);
  for (int k = 0; k < 4; ++k) p.v[k] += o.v[k];
  WriteVec(kTargetScratch, p);
  return kTargetScratch;
}

// The nearest network point to `from` (closer than 1000; ties keep the
// earlier) whose line from `from` is clear; -1 when none.
std::int32_t NearestClearNode(GuestAddr network, GuestAddr from) {
  // The distance test comes before the line test, so Blocked runs only for points closer than the
  // best so far; the strict < keeps the earlier of two equal distances.
  const std::int32_t n = PointSet_Count(network);
  const Vec f = ReadVec(from);
  std::int32_t best = -1;
  float best_distance = kNoNode;
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr p = NodePoint(network, i);
    const float d = Distance(f.v, ReadVec(p).v);
    if (d < best_distance && !Blocked(from, p)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// A guest int array: its count is at +4 and its data pointer at +8. Walk_Plan empties it by
// writing 0 to the count.
GuestAddr PathArray(GuestAddr w) { return w + kPlannedPath; }
std::int32_t PathCount(GuestAddr w) { return I32(PathArray(w) + 4); }
std::int32_t PathNode(GuestAddr w, std::int32_t k) {
  return I32(Guest_ReadU32(PathArray(w) + 8) + 4 * static_cast<std::uint32_t>(k));
}

// A cell whose low two flag bits equal 2 requests a replan on every call. The position test runs
// once per half second of frames (every 30 calls at 60 fps; every call when the frame rate is
// below 2). Moving less than 0.25 since the last test sets kStuck and requests a replan. Each test
// resets the counter and saves the position.
void StuckCheck(GuestAddr w, GuestAddr s) {
  if (const GuestAddr cell = CharaStatus{s}.chara_cell().get().addr()) {
    if ((MapAttrRecord{cell}.flags() & 3) == 2) SetI32(w + kReplan, 1);
  }
  SetI32(w + kStuckFrames, I32(w + kStuckFrames) + 1);
  if (I32(w + kStuckFrames) < I32(kGuestFrameRate) / 2) return;
  const Vec now = ReadVec(CharaStatus{s}.position());
  const bool stuck = Distance(now.v, ReadVec(w + kStuckPosition).v) < kStuckDistance;
  if (stuck) SetI32(w + kReplan, 1);
  SetI32(w + kStuck, stuck ? 1 : 0);
  SetI32(w + kStuckFrames, 0);
  WriteVec(w + kStuckPosition, now);
}

// The next node of the planned path, or a replan once it is used up.
void ViaPath(GuestAddr w, GuestAddr s) {
  SetI32(w + kViaNode, 1);
  const std::int32_t k = I32(w + kPathIndex);
  if (k < 0 || k >= PathCount(w)) {
    SetI32(w + kReplan, 1);
    return;
  }
  if (const GuestAddr node = NodePoint(Guest_ReadU32(w + kNetwork), PathNode(w, k))) {
    Walk_PickNear(w, ReadVec(node).v);
  }
  SetI32(w + kPathIndex, k + 1);
  if (I32(w + kArrived) == 0) StuckCheck(w, s);
}

// kViaNode 0 makes Walk_Arrive use the walk's own radius and report arrival.
void HeadForTarget(GuestAddr w, GuestAddr target) {
  SetI32(w + kViaNode, 0);
  WriteVec(w + kSubTarget, ReadVec(target));
}

// The deciding neighbour of a sidestep: -45 degrees when it stands on the
// right, else +45 (also when nobody qualifies).
float SidestepDegrees(GuestAddr s) {
  const GuestAddr list = CurrentCharaList();
  if (list == 0) return kSidestepDegrees;
  const GuestAddr self = CharaList_Find(list, CharaStatus{s}.id());
  if (self == 0) return kSidestepDegrees;
  const Vec own = ReadVec(CharaStatus{s}.position()), facing = ReadVec(CharaStatus{s}.facing());
  const Vec side = ReadVec(CharaStatus{s}.right());
  float best = 10.0f;
  float degrees = kSidestepDegrees;
  const GuestAddr drawn = CharaList{list}.drawn();
  for (GuestAddr n = GList_First(drawn); n != GList_End(drawn); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    if (c == 0 || c == self || Chara{c}.active() == 0) continue;
    const GuestAddr o = Chara{c}.status().get().addr();
    if (o == 0) continue;
    const Vec p = ReadVec(CharaStatus{o}.position());
    const float d = Distance(own.v, p.v);
    if (d > kAheadRadius || !(d > 0.0f)) continue;
    if (!(Matrix_FacingCosTo(CharaStatus{s}.matrix().addr(), CharaStatus{o}.position().addr()) > kAheadCos)) continue;
    const float dx = p.v[0] - own.v[0], dy = p.v[1] - own.v[1], dz = p.v[2] - own.v[2];
    const float weight = (dx * facing.v[0] + dy * facing.v[1] + dz * facing.v[2]) / d;
    if (weight < best) {
      best = weight;
      degrees = (dx * side.v[0] + dy * side.v[1] + dz * side.v[2]) > 0.0f ? -kSidestepDegrees : kSidestepDegrees;
    }
  }
  return degrees;
}

// A new sidestep starts only when someone is ahead and none is in progress. It pushes the body
// along the facing turned by SidestepDegrees; Walk_Arrive does not turn or push while
// kSidestepping is set, so the turned push is not overwritten.
void Sidestep(GuestAddr w, GuestAddr b, GuestAddr s) {
  const Vec own = ReadVec(CharaStatus{s}.position());
  if (I32(w + kSidestepping) != 0 && Distance(own.v, ReadVec(w + kSidestepFrom).v) > kSidestepEnd) {
    SetI32(w + kSidestepping, 0);
  }
  const std::int32_t ahead = Chara_AnyoneAhead(kAheadRadius, kAheadCos, CharaStatus{s}.id());
  SetI32(w + kAhead, ahead);
  if (ahead != 1 || I32(w + kSidestepping) != 0) return;
  SetI32(w + kSidestepping, 1);
  const Vec facing = ReadVec(CharaStatus{s}.facing());
  WriteVec(CharaBody{b}.push(), TurnedAboutVertical(facing.v, SidestepDegrees(s)));
  WriteVec(w + kSidestepFrom, own);
}

GuestAddr StatusPosition(GuestAddr s) { return s != 0 ? CharaStatus{s}.position().addr() : 0; }

// What every start does: the sidestep byte from `sidestep_at`, the target,
// then replan, re-pick the target node and plan.
std::int32_t Begin(GuestAddr w, std::uint32_t sidestep_at, GuestAddr target) {
  Guest_WriteU8(w + kSidestepOn, Guest_ReadU8(w + sidestep_at));
  Guest_WriteU32(w + kTarget, target);
  SetI32(w + kReplan, 1);
  SetI32(w + kRepick, 1);
  Walk_Plan(w);
  return 0;
}

// A Path's points that can be read: 0 without any (the patrol stands).
std::int32_t PatrolCount(GuestAddr w) {
  const std::int32_t n = I32(w + kPathCount);
  // The cap keeps 16 * n within 32 bits: 16 * 0x1000000 is 0x10000000.
  if (n <= 0 || n > 0x1000000) return 0;
  return Guest_InRange(Guest_ReadU32(w + kPathPoints), 16u * static_cast<std::uint32_t>(n)) ? n : 0;
}

GuestAddr PatrolPoint(GuestAddr w, std::int32_t i) {
  const std::int32_t n = PatrolCount(w);
  // An index outside 0..n-1 falls back to point 0.
  if (i < 0 || i >= n) i = 0;
  return Guest_ReadU32(w + kPathPoints) + 16u * static_cast<std::uint32_t>(i);
}

// The remembered distance to a walked-to character and the run mode that
// follows from it: `automatic` -1 alternates above 3 units.
void UpdateRunMode(GuestAddr w, GuestAddr s, GuestAddr other, std::uint32_t known_at, std::int32_t mode) {
  const float x = Distance(ReadVec(CharaStatus{s}.position()).v, ReadVec(CharaStatus{other}.position()).v);
  // Updates only after the distance has changed by at least 1 unit since the last saved value; a
  // NaN difference never updates. With automatic mode, a distance of 5 turns mode 0 into 1, and
  // the next update above 3 turns it back to 0.
  if (!(std::fabs(x - Guest_ReadF32(w + known_at)) >= 1.0f)) return;
  Guest_WriteF32(w + known_at, x);
  if (mode == -1) mode = (I32(w + kMode) != 1 && x > 3.0f) ? 1 : 0;
  SetI32(w + kMode, mode);
  SetI32(w + kRun, mode);
}

}  // namespace

// ---- Planning ------------------------------------------------------------------------

void Walk_Plan(GuestAddr w) {
  const GuestAddr network = Guest_ReadU32(w + kNetwork);
  if (network == 0) {
    SetI32(w + kHasNetwork, 0);
    return;
  }
  SetI32(w + kHasNetwork, 1);
  if (I32(w + kRepick) != 0) {
    if (const GuestAddr t = TargetPoint(w)) {
      const std::int32_t node = NearestClearNode(network, t);
      SetI32(w + kTargetNode, node);
      if (node != -1) WriteVec(w + kSubTarget, ReadVec(NodePoint(network, node)));
    } else {
      SetI32(w + kTargetNode, -1);
    }
    SetI32(w + kRepick, 0);
  }
  const std::int32_t start = NearestClearNode(network, w + kPlanStart);
  SetI32(w + kStartNode, start);
  SetI32(w + kStartNodeB, start);
  SetI32(w + kPathIndex, 0);
  SetI32(PathArray(w) + 4, 0);

  const GuestAddr hops = Guest_ReadU32(w + kHops);
  if (hops == 0 || !Guest_InRange(hops, kGMapSize) || start == -1) return;
  const GuestAddr entry = GMap_Find(hops, I32(w + kTargetNode));
  if (entry == GMap_End(hops)) return;
  const GuestAddr next = GMap_NodeValue(entry);
  const std::int32_t n = PointSet_Count(network);
  std::int32_t node = start;
  GArray_PushInt(PathArray(w), node);
  if (GMap_Find(next, node) == GMap_End(next)) {
    GArray_PushInt(PathArray(w), node);
    return;
  }
  // A table is a tree toward its target: no walk is longer than the set.
  for (std::int32_t steps = 0; steps < n; ++steps) {
    const GuestAddr at = GMap_Find(next, node);
    if (at == GMap_End(next)) return;
    const std::int32_t hop = Guest_ReadI32(GMap_NodeValue(at));
    // A hop to itself or out of range ends the path there, and so does a push that returns 0.
    if (hop == node || hop < 0 || hop >= n) return;
    if (GArray_PushInt(PathArray(w), hop) == 0) return;
    node = hop;
  }
}

// Angle is -179..179 degrees and distance 0.001..0.450, so the sub-target lands within 0.45 of the
// node on the horizontal plane, with y and w kept.
void Walk_PickNear(GuestAddr w, const float* node) {
  float angle = static_cast<float>(Host_Rand() % 180);
  if (Host_Rand() & 1) angle = -angle;
  const float distance = static_cast<float>(Host_Rand() % 450 + 1) / 1000.0f;
  const float r = angle * 0.017453292f;
  Vec p;
  p.v[0] = node[0] + distance * std::sin(r);
  p.v[1] = node[1];
  p.v[2] = node[2] + distance * std::cos(r);
  p.v[3] = node[3];
  WriteVec(w + kSubTarget, p);
}

// ---- Stepping ------------------------------------------------------------------------

void Walk_Step(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b);
  const GuestAddr t = s != 0 ? TargetPoint(w) : 0;
  if (t == 0) return;
  const GuestAddr position = CharaStatus{s}.position().addr();
  const bool blocked = Blocked(position, t);
  if (I32(w + kReplan) != 0) {
    WriteVec(w + kPlanStart, ReadVec(position));
    Walk_Plan(w);
    SetI32(w + kReplan, 0);
    SetI32(w + kArrived, 1);
    SetI32(w + kSidestepping, 0);
    if (blocked) {
      ViaPath(w, s);
    } else {
      HeadForTarget(w, t);
    }
  } else if (!blocked) {
    HeadForTarget(w, t);
    if (I32(w + kArrived) == 0) StuckCheck(w, s);
  } else if (I32(w + kArrived) != 0) {
    ViaPath(w, s);
  } else {
    const std::int32_t k = I32(w + kPathIndex) + 1;
    const GuestAddr node = k < PathCount(w) ? NodePoint(Guest_ReadU32(w + kNetwork), PathNode(w, k)) : 0;
    if (node != 0 && !Blocked(position, node)) {
      SetI32(w + kPathIndex, k);
      Walk_PickNear(w, ReadVec(node).v);
    }
    if (I32(w + kArrived) == 0) StuckCheck(w, s);
  }
  if (Guest_ReadU8(w + kSidestepOn) != 0) Sidestep(w, b, s);
}

// Arrival is tested on flat distance to the sub-target. It returns 1 only when the sub-target was
// the target itself, not a path node. While moving, the body is turned toward the sub-target and
// pushed along the new facing unless a sidestep owns the push.
std::int32_t Walk_Arrive(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b);
  if (s == 0) return 0;
  const bool via = I32(w + kViaNode) == 1;
  const float radius = via ? kNodeRadius : Guest_ReadF32(w + kRadius);
  Guest_WriteF32(w + kRadiusNow, radius);
  if (FlatDistance(ReadVec(CharaStatus{s}.position()).v, ReadVec(w + kSubTarget).v) < radius) {
    CharaAction_RequestIdle(b);
    SetI32(w + kArrived, 1);
    return I32(w + kViaNode) == 0 ? 1 : 0;
  }
  SetI32(w + kArrived, 0);
  CharaAction_RequestMove(b, I32(w + kRun));
  if (I32(w + kSidestepping) == 0) {
    Matrix_TurnToward(CharaStatus{s}.matrix().addr(), w + kSubTarget);
    const Vec facing = ReadVec(CharaStatus{s}.facing());
    WriteVec(w + kFacing, facing);
    WriteVec(CharaBody{b}.push(), facing);
  }
  return 0;
}

// A Path walk without readable points does not step, so it stands.
std::int32_t Walk_StepV(GuestAddr w, GuestAddr b) {
  if (I32(w + kType) == kPath && PatrolCount(w) == 0) return 0;
  Walk_Step(w, b);
  return 0;
}

std::int32_t Walk_Result(GuestAddr w, GuestAddr b) { return Walk_Arrive(w, b); }

// ---- Starts --------------------------------------------------------------------------

std::int32_t ToPoint_Start(GuestAddr w, GuestAddr) {
  // The radius is copied as a raw 32-bit word.
  Guest_WriteU32(w + kRadius, Guest_ReadU32(w + kToPointRadius));
  SetI32(w + kRun, I32(w + kToPointRun) != 0 ? 1 : 0);
  return Begin(w, kToPointSidestep, w + kPoint);
}

std::int32_t ToChara_Start(GuestAddr w, GuestAddr) {
  // The target is the other character's live position, so later steps follow it; kCharaLast keeps
  // where it stood at the start. Without a status the target is 0, and Walk_Step does nothing.
  const GuestAddr there = StatusPosition(Guest_ReadU32(w + kCharaStatus));
  Guest_WriteU32(w + kRadius, Guest_ReadU32(w + kCharaRadius));
  if (there != 0) WriteVec(w + kCharaLast, ReadVec(there));
  return Begin(w, kCharaSidestep, there);
}

std::int32_t Path_Start(GuestAddr w, GuestAddr) {
  SetI32(w + kPathWait, 0);
  SetI32(w + kPathWaiting, 0);
  SetI32(w + kRun, I32(w + kPathRun) != 0 ? 1 : 0);
  // Without points the patrol stands: no target, no plan.
  if (PatrolCount(w) == 0) {
    Guest_WriteU8(w + kSidestepOn, Guest_ReadU8(w + kPathSidestep));
    return 0;
  }
  return Begin(w, kPathSidestep, PatrolPoint(w, I32(w + kPathNext)));
}

std::int32_t Leave_Start(GuestAddr w, GuestAddr) {
  SetI32(w + kRun, I32(w + kLeaveRun) != 0 ? 1 : 0);
  return Begin(w, kLeaveSidestep, w + kPoint);
}

std::int32_t Follow_Start(GuestAddr w, GuestAddr) {
  // The run value is copied as it is, not reduced to 0 or 1; retreat is cleared only here.
  SetI32(w + kRun, I32(w + kFollowRun));
  Begin(w, kFollowSidestep, StatusPosition(Guest_ReadU32(w + kFollowStatus)));
  SetI32(w + kRetreat, 0);
  return 0;
}

// ---- Steps and results of the character walks and the patrol --------------------------

std::int32_t ToChara_Step(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b), other = Guest_ReadU32(w + kCharaStatus);
  if (s == 0 || other == 0) return 0;
  const GuestAddr there = CharaStatus{other}.position().addr();
  // When the other has moved more than 1 unit from kCharaLast and that old spot cannot see the new
  // one, the walk is restarted through its start slot.
  if (Distance(ReadVec(there).v, ReadVec(w + kCharaLast).v) > 1.0f && Blocked(w + kCharaLast, there)) {
    GuestCall<std::int32_t(GuestAddr, GuestAddr)>(Guest_VirtualAddress(w, 0, routine::kMoveSlotStart), w, b);
  }
  UpdateRunMode(w, s, other, kCharaKnown, I32(w + kCharaRun));
  Walk_Step(w, b);
  return 0;
}

std::int32_t Follow_Step(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b), other = Guest_ReadU32(w + kFollowStatus);
  if (s == 0 || other == 0) return 0;
  UpdateRunMode(w, s, other, kFollowKnown, I32(w + kFollowRun));
  Walk_Step(w, b);
  return 0;
}

// On arrival, picks a random next point that differs from the last choice when there is more than
// one. It then waits (frame rate / 2) * (0..4) frames, for example 0 to 120 at 60 fps; a zero wait
// retargets at once. When the wait ends, the target becomes the chosen point and a replan and
// repick are requested.
std::int32_t Path_Result(GuestAddr w, GuestAddr b) {
  const std::int32_t n = PatrolCount(w);
  if (n == 0) {
    CharaAction_RequestIdle(b);
    return 0;
  }
  if (Walk_Arrive(w, b) == 0) return 0;
  if (I32(w + kPathWaiting) == 0) {
    std::int32_t next = Host_Rand() % n;
    while (n > 1 && next == I32(w + kPathLast)) next = Host_Rand() % n;
    SetI32(w + kPathNext, next);
    SetI32(w + kPathLast, next);
    const std::int32_t wait = (I32(kGuestFrameRate) / 2) * (Host_Rand() % 5);
    if (wait > 0) {
      SetI32(w + kPathWait, wait);
      SetI32(w + kPathWaiting, 1);
      return 0;
    }
  } else {
    SetI32(w + kPathWait, I32(w + kPathWait) - 1);
    if (I32(w + kPathWait) > 0) return 0;
  }
  SetI32(w + kPathWait, 0);
  SetI32(w + kPathWaiting, 0);
  SetI32(w + kReplan, 1);
  SetI32(w + kRepick, 1);
  Guest_WriteU32(w + kTarget, PatrolPoint(w, I32(w + kPathNext)));
  return 0;
}

// Without a clear line to the followed character, the target switches once to the nearest of the
// retreat points, the first on ties; it stays so until Follow_Start clears kRetreat. It returns 1
// on arrival when the position read at entry is within 4 units of any retreat point.
std::int32_t Follow_Result(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b), other = Guest_ReadU32(w + kFollowStatus);
  if (s == 0) return 0;
  const GuestAddr set = Guest_ReadU32(w + kFollowPoints);
  const GuestAddr points = set != 0 && Guest_InRange(set, PointSet::kSize) ? PointSet{set}.points().get().addr() : 0;
  const bool have_points = points != 0 && Guest_InRange(points, 16 * kRetreatPoints);
  const Vec own = ReadVec(CharaStatus{s}.position());
  if (I32(w + kRetreat) == 0 && have_points && other != 0 && !Chara_HasClearLine(CharaStatus{s}.id(), CharaStatus{other}.id())) {
    std::int32_t best = 0;
    float best_distance = 0.0f;
    for (std::int32_t i = 0; i < kRetreatPoints; ++i) {
      const float d = Distance(own.v, ReadVec(points + 16u * static_cast<std::uint32_t>(i)).v);
      if (i == 0 || d < best_distance) {
        best = i;
        best_distance = d;
      }
    }
    Guest_WriteU32(w + kTarget, points + 16u * static_cast<std::uint32_t>(best));
    SetI32(w + kRetreat, 1);
    SetI32(w + kReplan, 1);
    SetI32(w + kRepick, 1);
  }
  if (Walk_Arrive(w, b) == 0) return 0;
  if (!have_points) return 0;
  for (std::int32_t i = 0; i < kRetreatPoints; ++i) {
    if (Distance(own.v, ReadVec(points + 16u * static_cast<std::uint32_t>(i)).v) < 4.0f) return 1;
  }
  return 0;
}
