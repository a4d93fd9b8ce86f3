// The watch routine: keeping a distance from the fighters, watching a duel,
// standing behind a teammate or a named fighter, or guarding a post.
#include <cmath>
#include <vector>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_turn.h"
#include "game/chara/move_routine.h"
#include "game/chara/move_routine_parts.h"
#include "game/chara/targets.h"
#include "game/world/actor_table.h"
#include "guest/containers.h"

using namespace move;
using namespace move_parts;

namespace {

// Chara_TurnToward gets this as its last argument each time Face runs, so every frame in the band
// the turn toward the target uses the same figure.
constexpr float kFaceDegrees = 10.0f;
// Watch_Result counts this many calls after a move before it decides again. A move sets the moved
// flag; the next ten calls only count, and the tenth clears both the counter and the flag.
constexpr std::int32_t kRestLength = 10;
// Watch_Detour steers round the other character only when the watcher is within this distance of
// that character's matrix position.
constexpr float kDetourRange = 3.5f;

// Read from the block's mode word. Any other value, 0 included, takes the default branch of
// Watch_Result, which keeps the distance band from the nearest fighter.
enum Mode : std::int32_t { kDuel = 1, kBehindTeammate = 2, kPostGuard = 3, kBehindFighter = 4 };

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }

Vec Position(GuestAddr s) { return ReadVec(CharaStatus{s}.position()); }

// The fighters' status records in id order, without the watcher itself.
std::vector<GuestAddr> Fighters(GuestAddr self) {
  std::vector<GuestAddr> out;
  const GuestAddr map = Fighters_Get();
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map); n = GMap_Next(n)) {
    const GuestAddr s = Guest_ReadU32(GMap_NodeValue(n));
    // Zero entries are dropped, and so is the watcher's own record, so no branch below ever
    // measures against or follows itself.
    if (s != 0 && s != self) out.push_back(s);
  }
  return out;
}

std::uint32_t TargetFlags(GuestAddr s) {
  const GuestPtr<GuestField<std::uint32_t>> at = CharaStatus{s}.body_target();
  // A null body target counts as no flags, so WatchDuel's bit 1 test fails for such a fighter.
  return at ? std::uint32_t{*at} : 0;
}

// The point `distance` behind a character (its facing in x and z).
Vec Behind(GuestAddr s, float distance) {
  Vec p = Position(s);
  const Vec f = ReadVec(CharaStatus{s}.facing());
  // Only x and z move, so the point stays at the character's own height. Example: a character at
  // (0,0,0) facing (0,0,1) with distance 2 gives (0,0,-2).
  p.v[0] -= f.v[0] * distance;
  p.v[2] -= f.v[2] * distance;
  return p;
}

// Built once per Watch_Result call from the block, body and status addresses, the status's
// position and the near/far band read from the block. Every branch below reads it and none changes
// it.
struct Watcher {
  GuestAddr w, b, s;
  Vec own;
  float near, far;

  void Face(const float* x) const {
    CharaAction_RequestIdle(b);
    Chara_TurnToward(static_cast<float*>(Guest_Ptr(CharaStatus{s}.matrix().addr())), x, kFaceDegrees);
    const std::int32_t action = I32(w + kWatchAction);
    // The looping flag starts the watch action once rather than every frame. Watch_MoveToward
    // recovers the body and clears the flag, so the next Face starts the loop again. An action of
    // -1 plays nothing.
    if (action != -1 && Guest_ReadU8(w + kLooping) == 0) {
      CharaAction_PlayLoop(b, action, 1, -1, -1, -1, -1);
      Guest_WriteU8(w + kLooping, 1);
    }
  }
  // The direction is own minus x, so the watcher moves away from x; GoTo swaps the two points and
  // moves toward x.
  void GoAway(const float* x) const { Watch_MoveToward(w, b, own.v, x); }
  void GoTo(const float* x) const { Watch_MoveToward(w, b, x, own.v); }
  // Below near: away; above far: toward (or round the character first when
  // `detour` names its matrix); else face `look`.
  void Keep(const float* p, const float* look, GuestAddr detour = 0) const {
    const float d = Distance(own.v, p);
    // Example with near 3 and far 4: a distance of 2 backs away, 5 approaches, and 3.5 only faces
    // `look`. A distance exactly equal to near or far also faces.
    if (d < near) {
      GoAway(p);
    } else if (d > far) {
      // Watch_Detour returns 1 when no detour is needed, so the watcher goes straight. When it
      // returns 0 it has already issued its own sideways move.
      if (detour == 0 || Watch_Detour(w, b, detour) == 1) GoTo(p);
    } else {
      Face(look);
    }
  }
};

GuestAddr NearestTo(const std::vector<GuestAddr>& fighters, const float* from) {
  GuestAddr best = 0;
  float best_distance = 0.0f;
  for (const GuestAddr f : fighters) {
    const float d = Distance(from, Position(f).v);
    // Ties keep the earlier fighter, which is the lower id. An empty list returns 0.
    if (best == 0 || d < best_distance) {
      best = f;
      best_distance = d;
    }
  }
  return best;
}

void WatchDuel(const Watcher& x, const std::vector<GuestAddr>& fighters) {
  bool found = false;
  Vec best;
  float best_distance = 0.0f;
  for (const GuestAddr f : fighters) {
    const GuestAddr foe = CharaStatus{f}.foe().get().addr();
    // A duel counts only when both sides have bit 1 of their body target flags set and sit on
    // different teams. Each duel is met twice, once from each fighter, but both times it gives the
    // same midpoint.
    if (foe == 0 || !(TargetFlags(f) & 1) || !(TargetFlags(foe) & 1)) continue;
    if (CharaStatus{foe}.team() == CharaStatus{f}.team()) continue;
    const Vec a = Position(f), c = Position(foe);
    Vec mid;
    // All four components are averaged, so two points with w 1 give a midpoint with w 1. Example:
    // (0,0,0) and (4,0,2) give (2,0,1).
    for (int k = 0; k < 4; ++k) mid.v[k] = (a.v[k] + c.v[k]) * 0.5f;
    const float d = Distance(x.own.v, mid.v);
    if (!found || d < best_distance) {
      found = true;
      best = mid;
      best_distance = d;
    }
  }
  if (!found) {
    CharaAction_RequestIdle(x.b);
    return;
  }
  // The same point serves as target and look, with no detour, so the watcher keeps its band around
  // the duel's centre and faces it.
  x.Keep(best.v, best.v);
}

void BehindTeammate(const Watcher& x, const std::vector<GuestAddr>& fighters, float behind) {
  const std::int16_t team = Guest_ReadI16(x.s + targets::kTeam);
  GuestAddr mate = 0;
  Vec best;
  float best_distance = 0.0f;
  for (const GuestAddr f : fighters) {
    if (CharaStatus{f}.team() != team) continue;
    const Vec p = Behind(f, behind);
    const float d = Distance(x.own.v, p.v);
    // The chosen teammate is the one whose point behind is closest to the watcher, which need not
    // be the closest teammate.
    if (mate == 0 || d < best_distance) {
      mate = f;
      best = p;
      best_distance = d;
    }
  }
  if (mate == 0) {
    CharaAction_RequestIdle(x.b);
    return;
  }
  // Passing the teammate's matrix lets Keep swing round that character instead of walking through
  // it when the watcher is too far.
  x.Keep(best.v, Position(mate).v, CharaStatus{mate}.matrix().addr());
}

void GuardPost(const Watcher& x, const std::vector<GuestAddr>& fighters) {
  const Vec post = ReadVec(x.w + kPost);
  GuestAddr intruder = 0;
  float lightest = 0.0f;
  for (const GuestAddr f : fighters) {
    const Vec p = Position(f);
    const float to_post = Distance(post.v, p.v), to_me = Distance(x.own.v, p.v);
    // A fighter intrudes when it is within far of the post or within near of the watcher. Example
    // with far 5 and near 2: A at 4 from the post and 6 from the watcher weighs 4; B at 10 and 1.5
    // weighs 1.5, so B is chosen.
    if (!(to_post < x.far) && !(to_me < x.near)) continue;
    const float weight = std::fmin(to_post, to_me);
    if (intruder == 0 || weight < lightest) {
      intruder = f;
      lightest = weight;
    }
  }
  if (intruder != 0) {
    const Vec p = Position(intruder);
    // An intruder makes the watcher back off only when it is inside near; otherwise the watcher
    // faces it. The watcher never chases.
    if (Distance(x.own.v, p.v) < x.near) {
      x.GoAway(p.v);
    } else {
      x.Face(p.v);
    }
    return;
  }
  // With no intruder, the watcher first returns to within far of the post, and only then faces the
  // nearest fighter.
  if (Distance(x.own.v, post.v) > x.far) {
    x.GoTo(post.v);
    return;
  }
  if (const GuestAddr nearest = NearestTo(fighters, x.own.v)) {
    x.Face(Position(nearest).v);
  } else {
    CharaAction_RequestIdle(x.b);
  }
}

void BehindFighter(const Watcher& x, float behind) {
  const GuestAddr map = Fighters_Get();
  // The fighter is found by id straight from the fighters map, so this mode does not use the
  // filtered list.
  const GuestAddr at = GMap_Find(map, I32(x.w + kWatchFighter));
  const GuestAddr f = at != GMap_End(map) ? Guest_ReadU32(GMap_NodeValue(at)) : 0;
  // A missing id, or one that names the watcher itself, leaves it idle.
  if (f == 0 || f == x.s) {
    CharaAction_RequestIdle(x.b);
    return;
  }
  const Vec p = Behind(f, behind);
  x.Keep(p.v, Position(f).v, CharaStatus{f}.matrix().addr());
}

}  // namespace

void Watch_MoveToward(GuestAddr w, GuestAddr b, const float* point, const float* from) {
  if (Guest_ReadU8(w + kLooping) == 1) {
    CharaAction_Recover(b);
    Guest_WriteU8(w + kLooping, 0);
  }
  Vec d;
  // Only x, y and z are used. Example: point (3,0,4) from (0,0,0) gives length 5 and direction
  // (0.6,0,0.8). Equal points give a zero direction rather than a division by zero.
  for (int k = 0; k < 3; ++k) d.v[k] = point[k] - from[k];
  const float n = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
  for (int k = 0; k < 3; ++k) d.v[k] = n > 0.0f ? d.v[k] / n : 0.0f;
  WriteVec(CharaBody{b}.push(), d);
  CharaAction_RequestMoveDir(b, I32(w + kWatchRun), d.v);
  // The moved flag makes the next kRestLength Watch_Result calls skip all watching.
  Guest_WriteU8(w + kMoved, 1);
}

std::int32_t Watch_Detour(GuestAddr w, GuestAddr b, GuestAddr m) {
  const GuestAddr s = Status(b);
  if (s == 0) return 1;
  // Bytes 48 onward are floats 12 to 14 of the matrix, the row the other files read as a position.
  const Vec own = Position(s), other = ReadVec(m + 48);
  // Any of these exits returns 1, telling Keep to walk straight. They are: no status, a negative
  // result from Matrix_FacingCosTo, or the watcher being farther than kDetourRange.
  if (Matrix_FacingCosTo(m, CharaStatus{s}.position().addr()) < 0.0f || Distance(own.v, other.v) > kDetourRange) return 1;
  const Vec side = ReadVec(CharaStatus{s}.right());
  float rel = 0.0f;
  // The sign of this projection onto the watcher's right vector picks the side, so the turn is -45
  // or +45 degrees about the vertical.
  for (int k = 0; k < 3; ++k) rel += (own.v[k] - other.v[k]) * side.v[k];
  Vec back;
  // These are the negated x and z of the matrix's third row (floats 8 and 10); y stays as Vec
  // leaves it.
  back.v[0] = -Guest_ReadF32(m + 32);
  back.v[2] = -Guest_ReadF32(m + 40);
  const Vec turned = TurnedAboutVertical(back.v, rel < 0.0f ? -45.0f : 45.0f);
  Vec to = own;
  for (int k = 0; k < 3; ++k) to.v[k] += turned.v[k];
  Watch_MoveToward(w, b, to.v, own.v);
  // 0 tells Keep that a move has already been requested this frame.
  return 0;
}

std::int32_t Watch_Result(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b);
  if (s == 0) return 0;
  // While a move is resting, no branch runs, so a character that has just moved holds its course
  // for kRestLength frames.
  if (Guest_ReadU8(w + kMoved) == 1) {
    Guest_WriteI32(w + kRestFrames, I32(w + kRestFrames) + 1);
    if (I32(w + kRestFrames) >= kRestLength) {
      Guest_WriteI32(w + kRestFrames, 0);
      Guest_WriteU8(w + kMoved, 0);
    }
    return 0;
  }
  const Watcher x{w, b, s, Position(s), Guest_ReadF32(w + kNear), Guest_ReadF32(w + kFar)};
  const float behind = Guest_ReadF32(w + kBehind);
  const std::vector<GuestAddr> fighters = Fighters(s);
  switch (I32(w + kWatchMode)) {
    case kDuel: WatchDuel(x, fighters); break;
    case kBehindTeammate: BehindTeammate(x, fighters, behind); break;
    case kPostGuard: GuardPost(x, fighters); break;
    case kBehindFighter: BehindFighter(x, behind); break;
    default: {
      GuestAddr t = NearestTo(fighters, x.own.v);
      // The status with id 0 is used only when the fighters map is empty. A map that holds only
      // the watcher or zero entries leaves t at 0 and does nothing.
      if (t == 0 && GMap_Count(Fighters_Get()) == 0) t = CharaStatus_Find(0);
      if (t == 0) break;
      const Vec p = Position(t);
      x.Keep(p.v, p.v);
      break;
    }
  }
  // Every path returns 0, whatever branch ran.
  return 0;
}
