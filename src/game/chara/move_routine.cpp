/*
 * Creates a character's movement routines in guest memory, tears them down, and supplies the host
 * bodies of their virtual slots. MoveRoutine_Create sends the fight, wait and hold types to
 * FightRoutine_Create. For the other types it checks that the parameters record lies in guest
 * memory, then builds a zeroed record whose vtable, type and per-type fields come from that
 * record. An unknown type, or a record outside guest memory, gives a Stand. The destructors
 * restore the base vtable before the block may be freed, and the walking ones first release their
 * planned path's storage. Helpers at the end measure distance and facing between characters of the
 * current list, and the registrar binds the slot functions to their guest addresses.
 */
#include "game/chara/move_routine.h"

#include <cmath>
#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/fight.h"
#include "game/chara/move_routine_parts.h"
#include "game/world/field.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "native/world_hooks.h"

using namespace move;

namespace move_parts {

// A null body gives 0 instead of being read through.
GuestAddr Status(GuestAddr body) { return body != 0 ? CharaBody{body}.status().get().addr() : 0; }

// Copies the four floats at `a` as raw bytes; the address is not checked here.
Vec ReadVec(GuestAddr a) {
  Vec v;
  std::memcpy(v.v, Guest_Ptr(a), sizeof v.v);
  return v;
}

void WriteVec(GuestAddr a, const Vec& v) { std::memcpy(Guest_Ptr(a), v.v, sizeof v.v); }
Vec ReadVec(GuestArray<float, 4> a) { return ReadVec(a.addr()); }
void WriteVec(GuestArray<float, 4> a, const Vec& v) { WriteVec(a.addr(), v); }

float Distance(const float* a, const float* b) {
  const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

// Ignores height. For a = (0, 5, 0) and b = (3, 0, 4) this gives 5, while Distance gives about
// 7.07.
float FlatDistance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// Degrees become radians, and x and z turn about the vertical axis while y and w are kept. For
// example, (1, 0, 0, 0) turned by 90 gives (0, 0, -1, 0).
Vec TurnedAboutVertical(const float* v, float degrees) {
  const float r = degrees * 0.017453292f, c = std::cos(r), s = std::sin(r);
  Vec out;
  out.v[0] = v[0] * c + v[2] * s;
  out.v[1] = v[1];
  out.v[2] = -v[0] * s + v[2] * c;
  out.v[3] = v[3];
  return out;
}

// Read from the guest global on every call, so it follows whichever list is current; it is 0 when
// there is none.
GuestAddr CurrentCharaList() { return Guest_ReadU32(kGuestLineTestCharaList); }

}  // namespace move_parts

using namespace move_parts;

namespace {

// A failed allocation returns 0 untouched, and every maker below passes that 0 up.
GuestAddr Zeroed(std::uint32_t size) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  if (a != 0) std::memset(Guest_Ptr(a), 0, size);
  return a;
}

// memmove, so overlapping ranges still copy correctly.
void Copy(GuestAddr to, GuestAddr from, std::uint32_t size) { std::memmove(Guest_Ptr(to), Guest_Ptr(from), size); }

// A Stand needs only its vtable; every other field stays zero.
GuestAddr MakeStand() {
  const GuestAddr r = Zeroed(kStandSize);
  if (r != 0) Guest_WriteU32(r + kVtable, kStandVtable);
  return r;
}

// The walking routines' common creation values.
GuestAddr MakeWalk(std::int32_t type, std::uint32_t size, GuestAddr vtable, GuestAddr p) {
  // The record is zeroed first, so only non-zero fields are written, and a failed allocation
  // returns 0 before any write. The current radius and the radius both start at 0.8.
  const GuestAddr w = Zeroed(size);
  if (w == 0) return 0;
  Guest_WriteU32(w + kVtable, vtable);
  Guest_WriteI32(w + kType, type);
  Guest_WriteU32(w + kNetwork, MoveParams{p}.network().get().addr());
  Guest_WriteI32(w + kReplan, 1);
  Guest_WriteI32(w + kRepick, 1);
  Guest_WriteI32(w + kViaNode, -1);
  Guest_WriteI32(w + kArrived, 1);
  Guest_WriteI32(w + kMinusOne, -1);
  Guest_WriteU8(w + kSidestepOn, 1);
  Guest_WriteF32(w + kRadius, 0.8f);
  Guest_WriteF32(w + kRadiusNow, 0.8f);
  // Four floats 16 bytes apart start at 1.0.
  for (const std::uint32_t at : {108u, 124u, 140u, 156u}) Guest_WriteF32(w + at, 1.0f);
  Guest_WriteU32(w + kWordA, MoveParams{p}.word_a().get().addr());
  Guest_WriteU32(w + kHops, MoveParams{p}.hops().get().addr());
  return w;
}

// How much of the parameters record each type reads.
std::uint32_t ParamsSize(std::int32_t type) {
  // An unknown type gives 0. MoveRoutine_Create then checks no record, and MakeTyped turns the
  // type into a Stand.
  switch (type) {
    case kToPoint: return ToPointParams::kSize;
    case kToChara: return ToCharaParams::kSize;
    case kPath: return PathParams::kSize;
    case kLeave: return LeaveParams::kSize;
    case kFollow: return FollowParams::kSize;
    case kWatch: return WatchParams::kSize;
    case kWalkIn: return kWalkInParamsSize;
    default: return 0;
  }
}

// The network and the target point of a walk to a point (ToPoint, Leave).
void CopyNetworkAndPoint(GuestAddr w, GuestAddr p) {
  // The point is 16 bytes, four floats; the network also goes into the routine's own field,
  // besides the one MakeWalk set.
  Guest_WriteU32(w + kOwnNetwork, MoveParams{p}.network().get().addr());
  Copy(w + kPoint, ToPointParams{p}.point().addr(), 16);
}

// The run word of a walk after a character, and the mode it starts in: -1
// (automatic) starts walking.
void SetRun(GuestAddr w, std::uint32_t field, std::int32_t run) {
  // Example: a run of -1 stores mode 0; a run of 2 stores mode 2.
  Guest_WriteI32(w + field, run);
  Guest_WriteI32(w + kMode, run == -1 ? 0 : run);
}

// When allocation fails, each case returns 0 rather than falling back to a Stand.
GuestAddr MakeTyped(std::int32_t type, GuestAddr p) {
  switch (type) {
    case kToPoint: {
      const GuestAddr w = MakeWalk(type, kToPointSize, kToPointVtable, p);
      if (w == 0) return 0;
      CopyNetworkAndPoint(w, p);
      const ToPointParams to{p};
      Guest_WriteF32(w + kToPointRadius, to.radius());
      Guest_WriteI32(w + kToPointRun, to.run());
      Guest_WriteU8(w + kToPointSidestep, to.sidestep());
      return w;
    }
    case kToChara: {
      const GuestAddr w = MakeWalk(type, kToCharaSize, kToCharaVtable, p);
      if (w == 0) return 0;
      const ToCharaParams to{p};
      Guest_WriteU32(w + kCharaNetwork, to.network().get().addr());
      Guest_WriteU32(w + kCharaStatus, to.target().get().addr());
      Guest_WriteF32(w + kCharaRadius, to.radius());
      SetRun(w, kCharaRun, to.run());
      Guest_WriteU32(w + kCharaSidestep, to.sidestep());
      Guest_WriteF32(w + kCharaKnown, 0.0f);
      return w;
    }
    case kPath: {
      const GuestAddr w = MakeWalk(type, kPathSize, kPathVtable, p);
      if (w == 0) return 0;
      const PathParams path{p};
      Guest_WriteU32(w + kPathNetwork, path.network().get().addr());
      const std::int32_t count = path.count();
      Guest_WriteI32(w + kPathCount, count);
      Guest_WriteU32(w + kPathPoints, path.points().get().addr());
      Guest_WriteI32(w + kPathRun, path.run());
      Guest_WriteU8(w + kPathSidestep, path.sidestep());
      // Without points there is nothing to draw from: the patrol stands.
      const std::int32_t first = count > 0 ? Host_Rand() % count : 0;
      // The next and last point both start on the same drawn index.
      Guest_WriteI32(w + kPathNext, first);
      Guest_WriteI32(w + kPathLast, first);
      return w;
    }
    case kLeave: {
      const GuestAddr w = MakeWalk(type, kLeaveSize, kLeaveVtable, p);
      if (w == 0) return 0;
      CopyNetworkAndPoint(w, p);
      Guest_WriteI32(w + kLeaveRun, LeaveParams{p}.run());
      Guest_WriteU8(w + kLeaveSidestep, LeaveParams{p}.sidestep());
      // Leave replaces the 0.8 radius set by MakeWalk.
      Guest_WriteF32(w + kRadius, kLeaveRadius);
      return w;
    }
    case kFollow: {
      const GuestAddr w = MakeWalk(type, kFollowSize, kFollowVtable, p);
      if (w == 0) return 0;
      const FollowParams follow{p};
      Guest_WriteU32(w + kFollowNetwork, follow.network().get().addr());
      Guest_WriteU32(w + kFollowStatus, follow.followed().get().addr());
      Guest_WriteU32(w + kFollowPoints, follow.points().get().addr());
      SetRun(w, kFollowRun, follow.run());
      Guest_WriteU8(w + kFollowSidestep, follow.sidestep());
      return w;
    }
    case kWatch: {
      const GuestAddr w = MakeWalk(type, kWatchSize, kWatchVtable, p);
      if (w == 0) return 0;
      const WatchParams watch{p};
      Copy(w + kPost, watch.post().addr(), watch.post().kSize);
      // The eight words from the action to the extra lie in the same order on
      // both sides and go over as they are.
      Copy(w + kWatchAction, watch.action().addr(), kWatchExtra + 4 - kWatchAction);
      return w;
    }
    case kWalkIn: {
      // WalkIn does not go through MakeWalk: it carries only its vtable, its point and its run.
      const GuestAddr r = Zeroed(kWalkInSize);
      if (r == 0) return 0;
      Guest_WriteU32(r + kVtable, kWalkInVtable);
      Copy(r + kWalkInPoint, WalkInParams{p}.point().addr(), 16);
      Guest_WriteU32(r + kWalkInRun, WalkInParams{p}.run());
      return r;
    }
    // Any other type, including one ParamsSize does not know, stands.
    default: return MakeStand();
  }
}

// Puts back the base vtable whether or not the block is freed; Guest_DestroyFrees(flag) decides
// the freeing, and `r` is returned either way.
GuestAddr Destroyed(GuestAddr r, std::int32_t flag) {
  Guest_WriteU32(r + kVtable, kMoveVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(r));
  return r;
}

}  // namespace

GuestAddr MoveRoutine_Create(std::int32_t type, GuestAddr p) {
  // These types go out before the size check, so their parameters are not checked here.
  if (type == kFight || type == kWait || type == kHold) return FightRoutine_Create(type, p);
  // A record that does not lie in guest memory gives a character that stands.
  const std::uint32_t need = ParamsSize(type);
  // A type with need 0 passes straight to MakeTyped, which makes it a Stand.
  if (need != 0 && (p == 0 || !Guest_InRange(p, need))) return MakeStand();
  return MakeTyped(type, p);
}

// ---- Slots of the Move base, Stand and WalkIn -------------------------------------

std::int32_t Move_Nothing(GuestAddr, GuestAddr) { return 0; }

// A null record returns 0 without touching memory.
GuestAddr Move_Dtor(GuestAddr r, std::int32_t flag) { return r != 0 ? Destroyed(r, flag) : 0; }
GuestAddr Stand_Dtor(GuestAddr r, std::int32_t flag) { return Move_Dtor(r, flag); }
GuestAddr WalkIn_Dtor(GuestAddr r, std::int32_t flag) { return Move_Dtor(r, flag); }

// The walk vtable goes in first, then the path's data block is freed. The array header is then
// cleared so nothing keeps the freed address, and Destroyed finally sets the base vtable.
GuestAddr Walk_Dtor(GuestAddr r, std::int32_t flag) {
  if (r == 0) return 0;
  Guest_WriteU32(r + kVtable, kWalkVtable);
  // The planned path's block goes with the routine.
  if (const GuestAddr data = Guest_ReadU32(r + kPlannedPath + 8)) Guest_Free(Guest_Ptr(data));
  std::memset(Guest_Ptr(r + kPlannedPath), 0, kGArraySize);
  return Destroyed(r, flag);
}

// Watch records are built by MakeWalk, so they share the walking teardown.
GuestAddr Watch_Dtor(GuestAddr r, std::int32_t flag) { return Walk_Dtor(r, flag); }

// Clears the words at offsets 4, 8 and 16 and reports 0.
std::int32_t Stand_Start(GuestAddr r, GuestAddr) {
  Guest_WriteI32(r + 4, 0);
  Guest_WriteI32(r + 8, 0);
  Guest_WriteI32(r + 16, 0);
  return 0;
}

// Asks for idle on every call and never reports completion.
std::int32_t Stand_Result(GuestAddr, GuestAddr b) {
  CharaAction_RequestIdle(b);
  return 0;
}

// Once within 0.5 of the point, requests idle and returns 1. Until then, turns the status matrix
// toward the point, pushes along the facing, requests a move at the stored run, and returns 0.
// Without a status it returns 0.
std::int32_t WalkIn_Result(GuestAddr r, GuestAddr b) {
  const GuestAddr s = Status(b);
  if (s == 0) return 0;
  const Vec point = ReadVec(r + kWalkInPoint);
  const CharaStatus status{s};
  if (Distance(ReadVec(status.position()).v, point.v) < 0.5f) {
    CharaAction_RequestIdle(b);
    return 1;
  }
  Matrix_TurnToward(status.matrix().addr(), r + kWalkInPoint);
  WriteVec(CharaBody{b}.push(), ReadVec(status.facing()));
  CharaAction_RequestMove(b, Guest_ReadI32(r + kWalkInRun));
  return 0;
}

// The Watch start, step and last slots do nothing and report 0.
std::int32_t Watch_Start(GuestAddr, GuestAddr) { return 0; }
std::int32_t Watch_Step(GuestAddr, GuestAddr) { return 0; }
std::int32_t Watch_Nothing(GuestAddr, GuestAddr) { return 0; }

// ---- Characters around -----------------------------------------------------------

float Matrix_FacingCosTo(GuestAddr m, GuestAddr point) {
  // The facing is taken from x and z at offsets 32 and 40, the position from offsets 48 and 56.
  // The result is the cosine of the flat angle to the point: 1 straight ahead, 0 square to the
  // side. A zero length, or a NaN, yields 0.
  const float fx = Guest_ReadF32(m + 32), fz = Guest_ReadF32(m + 40);
  const float dx = Guest_ReadF32(point) - Guest_ReadF32(m + 48), dz = Guest_ReadF32(point + 8) - Guest_ReadF32(m + 56);
  const float nf = std::hypot(fx, fz), nd = std::hypot(dx, dz);
  if (!(nf > 0.0f) || !(nd > 0.0f)) return 0.0f;
  return (fx * dx + fz * dz) / (nf * nd);
}

// Without a current list the distance is 0.
float Chara_DistanceBetween(std::int32_t a, std::int32_t b) {
  const GuestAddr list = CurrentCharaList();
  if (list == 0) return 0.0f;
  const Vec pa = ReadVec(CharaList_GetPosition(list, a)), pb = ReadVec(CharaList_GetPosition(list, b));
  return Distance(pa.v, pb.v);
}

// Returns -1 when there is no list or the id is not found, and 0 when the character has no status.
// Returns 1 for the first other active character within `radius` whose facing cosine exceeds
// `limit`. A limit of 0.5 means strictly within 60 degrees of the facing.
std::int32_t Chara_AnyoneAhead(float radius, float limit, std::int32_t id) {
  const GuestAddr list = CurrentCharaList();
  const GuestAddr self = list != 0 ? CharaList_Find(list, id) : 0;
  if (self == 0) return -1;
  const GuestPtr<CharaStatus> s = Chara{self}.status();
  if (!s) return 0;
  const Vec own = ReadVec(s->position());
  const GuestAddr all = CharaList{list}.all();
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    // Empty nodes, the character itself and inactive characters are skipped.
    if (c == 0 || c == self || Chara{c}.active() == 0) continue;
    const GuestPtr<CharaStatus> o = Chara{c}.status();
    if (!o) continue;
    if (Distance(own.v, ReadVec(o->position()).v) > radius) continue;
    if (Matrix_FacingCosTo(s->matrix().addr(), o->position().addr()) > limit) return 1;
  }
  return 0;
}

namespace {

// Each group holds five functions: a destructor, start, step and result, plus a last slot that
// does nothing.
const GuestRegistrar kRegistrations{{
    {0x155210, GUEST_FN(Move_Dtor)},
    // Stand
    {0x155190, GUEST_FN(Stand_Dtor)},
    {0x155170, GUEST_FN(Stand_Start)},
    {0x155160, GUEST_FN(Move_Nothing)},
    {0x155130, GUEST_FN(Stand_Result)},
    {0x155120, GUEST_FN(Move_Nothing)},
    // ToPoint
    {0x21acd0, GUEST_FN(Walk_Dtor)},
    {0x21ac70, GUEST_FN(ToPoint_Start)},
    {0x21ac30, GUEST_FN(Walk_StepV)},
    {0x21abf0, GUEST_FN(Walk_Result)},
    {0x21abe0, GUEST_FN(Move_Nothing)},
    // ToChara
    {0x222ba0, GUEST_FN(Walk_Dtor)},
    {0x222b40, GUEST_FN(ToChara_Start)},
    {0x2229e0, GUEST_FN(ToChara_Step)},
    {0x2229a0, GUEST_FN(Walk_Result)},
    {0x222990, GUEST_FN(Move_Nothing)},
    // Path
    {0x220e10, GUEST_FN(Walk_Dtor)},
    {0x220da0, GUEST_FN(Path_Start)},
    {0x220d60, GUEST_FN(Walk_StepV)},
    {0x220c50, GUEST_FN(Path_Result)},
    {0x220c40, GUEST_FN(Move_Nothing)},
    // Leave
    {0x2684d0, GUEST_FN(Walk_Dtor)},
    {0x268470, GUEST_FN(Leave_Start)},
    {0x268430, GUEST_FN(Walk_StepV)},
    {0x2683f0, GUEST_FN(Walk_Result)},
    {0x2683e0, GUEST_FN(Move_Nothing)},
    // Follow
    {0x275790, GUEST_FN(Walk_Dtor)},
    {0x275730, GUEST_FN(Follow_Start)},
    {0x275620, GUEST_FN(Follow_Step)},
    {0x275430, GUEST_FN(Follow_Result)},
    {0x275420, GUEST_FN(Move_Nothing)},
    // Watch
    {0x279d20, GUEST_FN(Watch_Dtor)},
    {0x279d10, GUEST_FN(Watch_Start)},
    {0x279d00, GUEST_FN(Watch_Step)},
    {0x279bf0, GUEST_FN(Watch_Result)},
    {0x279be0, GUEST_FN(Watch_Nothing)},
    // WalkIn
    {0x279f00, GUEST_FN(WalkIn_Dtor)},
    {0x279ef0, GUEST_FN(Move_Nothing)},
    {0x279ee0, GUEST_FN(Move_Nothing)},
    {0x279e40, GUEST_FN(WalkIn_Result)},
    {0x279e30, GUEST_FN(Move_Nothing)},
}};

}  // namespace
