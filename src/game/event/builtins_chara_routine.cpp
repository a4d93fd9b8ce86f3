// Character built-ins that drive what a character does by itself: its
// routine, walks to a point, paths and point-to-point runs, turning toward a
// point, and the waits until it has arrived, stopped or turned.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/game_data.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_turn.h"
#include "game/chara/move_routine.h"
#include "game/event/builtins_chara.h"
#include "game/event/event_state.h"
#include "game/world/bones.h"
#include "game/world/field.h"
#include "game/world/routes.h"
#include "game/world/stage.h"
#include "guest/containers.h"
#include "guest/heap.h"


namespace {

// The routine kinds handed to CharaList_SetRoutine. When a routine goes back to default, character
// 0 gets the pad kind and every other character the computer kind. MoveWaitPoll makes one
// exception, keyed on the field's mode.
constexpr std::int32_t kKindPad = 0, kKindComputer = 2;
// The movement types. Walk uses the record FillWalk builds, path uses PathRunningExec's record,
// and go-to is what Move uses for modes other than 0 and 1.
constexpr std::int32_t kMoveDefault = 0, kMoveWalk = 2, kMovePath = 4, kMoveGoTo = 8;
// Frames a wait lets a routine run before it asks whether the character still moves.
constexpr std::int32_t kMoveWaitFrames = 46, kLookWaitFrames = 30;
// A character that moved less than this between two checks counts as stopped, both in MoveWait and
// in LookAtTarget.
constexpr float kStoppedDistance = 0.2f;
// A path record is a point set (its count and points) with the route map
// and the ten points after it.
constexpr std::uint32_t kPathRecordSize = 192, kPathRoute = 12, kPathFirst = 32;
// Ten points of 16 bytes from offset 32 end at 32 + 10 * 16 = 192, exactly kPathRecordSize, so a
// path longer than this would overrun its record.
constexpr std::size_t kPathMaxPoints = 10;
// The bone LookAtTarget aims at for each body part.
constexpr std::int32_t kTargetBones[] = {20, 8, 1, 13, 17, 15, 19, 3, 6};

// A homogeneous position whose w is 1; the default value is the origin.
struct Point {
  float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Script coordinates are relative to ScriptOrigin: with origin (10, 0, -5), the script point (1,
// 2, 3) becomes (11, 2, -2, 1).
Point ScriptPoint(float x, float y, float z) {
  const auto& o = ScriptOrigin();
  return Point{{x + o[0], y + o[1], z + o[2], 1.0f}};
}

// Takes the locator matrix's translation row (m[12] to m[14]) and shifts it by the script origin,
// unlike PathAdd, which copies that row unshifted.
Point LocatorPoint(const Locator& l) { return ScriptPoint(l.m[12], l.m[13], l.m[14]); }

// The character's position, or the origin when it cannot be read.
Point CharaPosition(const CharaScene& s, std::int32_t id) {
  Point p;
  const GuestAddr a = CharaList_GetPosition(s.list, id);
  // All four floats are copied, w included, so the result carries whatever w the guest position
  // holds.
  if (a != 0 && Guest_InRange(a, 16)) std::memcpy(p.v, Guest_Ptr(a), 16);
  return p;
}

// Straight-line distance over x, y and z; w is ignored.
float Distance(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The default record 0 goes with the default movement type; callers ignore the returned value.
std::int32_t SetRoutine(const CharaScene& s, std::int32_t id, std::int32_t kind, std::int32_t type,
                        GuestAddr record = 0) {
  return CharaList_SetRoutine(s.list, id, kind, type, record);
}

// The walk record (movement type 2) in `block`: the area's point set, the
// stage's two route maps of the current map variant, the target, rate, mode
// and flag.
void FillWalk(GuestAddr block, GuestAddr stage, const Point& target, float rate, std::int32_t mode, bool flag) {
  // The first 64 bytes are cleared before Event_FillRouteMaps writes the head, so any field not
  // set below reads as zero; doing it the other way round would wipe the route maps.
  std::memset(Guest_Ptr(block), 0, 64);
  Event_FillRouteMaps(block, stage);
  const ToPointParams params{block};
  std::memcpy(Guest_Ptr(params.point().addr()), target.v, 16);
  // The script's rate is stored in the radius field, the mode in the run field and the flag in the
  // sidestep field.
  params.radius() = rate;
  params.run() = mode;
  params.sidestep() = flag ? 1 : 0;
}

// Arguments are id, mode, x, y, z, flag and an optional rate. The battle twin is switched off
// first so that the routine goes to the story form.
void Move(Player* p, qel::Frame& f) {
  const std::int32_t id = Event_IntArg(f, 0), mode = Event_IntArg(f, 1);
  Event_SetBattleChara(p, id, false);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr stage = s.Stage();
  const GuestAddr block = Event_Block(EventBlock::kMoveRoutine);
  // With no scene, stage or block nothing is sent, although the twin switch above has already
  // happened.
  if (!s || !stage || !block) return;
  const Point target = ScriptPoint(Event_FloatArg(f, 2), Event_FloatArg(f, 3), Event_FloatArg(f, 4));
  const bool flag = Event_IntArg(f, 5) != 0;
  // Modes 0 and 1 walk along the stage's routes with a default rate of 0.02. Any other mode goes
  // straight to the point, running unless the mode is 2: mode 3 gives run 1, mode 2 gives run 0.
  if (mode == 0 || mode == 1) {
    FillWalk(block, stage, target, Event_FloatArgOr(f, 6, 0.02f), mode, flag);
    SetRoutine(s, id, kKindComputer, kMoveWalk, block);
    return;
  }
  // The go-to record is cleared the same way but gets no route maps.
  std::memset(Guest_Ptr(block), 0, 64);
  const WalkInParams params{block};
  std::memcpy(Guest_Ptr(params.point().addr()), target.v, 16);
  params.run() = mode != 2 ? 1 : 0;
  SetRoutine(s, id, kKindComputer, kMoveGoTo, block);
}

}  // namespace

// The point set comes from game data for the current area, using area 0 when the area field cannot
// be reached.
void Event_FillRouteMaps(GuestAddr block, GuestAddr stage) {
  const auto area = Event_StateField(&GameState::area);
  // Only game data already made: a wait's poll may fill this and allocates nothing.
  const MoveParams params{block};
  params.network() =
      GuestPtr<PointSet>(GameData_GetPointSet(Guest_ReadU32(kGuestGameDataWord), area ? area->get() : 0));
  // This word chooses which map variant's route graph and next-hop map the stage supplies.
  const std::uint32_t side = Guest_ReadU32(kGuestInsideWord);
  params.word_a() = GuestPtr<GuestField<std::uint32_t>>(Stage{stage}.route_graph(side));
  params.hops() = GuestPtr<GuestField<std::uint32_t>>(Stage{stage}.next_hops(side));
}

namespace {

// PauseTask and ResumeTask: the player's pause also pauses the field's control.
template <bool resume>
void PauseTask(Player* p, qel::Frame& f) {
  const std::int32_t id = Event_IntArg(f, 0);
  const CharaScene s = Event_CharaScene(p);
  if (!s) return;
  if (resume)
    CharaList_ResumeRoutine(s.list, id);
  else
    CharaList_PauseRoutine(s.list, id);
  // Only character 0 carries the field's mode along: 2 on resume, 0 on pause. MoveWaitPoll treats
  // mode 1 specially.
  if (id == 0) Field{s.field}.mode() = resume ? 2 : 0;
}

// ---- MoveWait ----------------------------------------------------------------------

int MoveWaitStart(qel::Frame& f) {
  // First holds the id and second the poll counter; the held locator keeps the last position that
  // was compared. Without a scene this returns 0 before anything is held.
  const std::int32_t id = Event_IntArg(f, 0);
  Wait_SetFirst(f, id);
  Wait_SetSecond(f, 0);
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return 0;
  // Only the translation row of this locator is used, and it stores the whole position, w
  // included.
  auto where = std::make_shared<Locator>();
  std::memcpy(where->m + 12, CharaPosition(s, id).v, 16);
  Wait_Held(f) = std::move(where);
  return 1;
}

// The counter rises from 0 to 46 over 46 polls, and the 47th poll compares positions. A move of
// 0.2 or more stores the new position and sets the counter to 1, so the next comparison comes 45
// polls later.
int MoveWaitPoll(qel::Frame& f) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return 5;
  const std::int32_t id = Wait_First(f);
  const bool done = CharaList_IsRoutineDone(s.list, id) != 0;
  if (!done) {
    if (Wait_Second(f) < kMoveWaitFrames) {
      Wait_SetSecond(f, Wait_Second(f) + 1);
      return 1;
    }
    Locator* where = Event_AsLocator(Wait_Held(f));
    const Point now = CharaPosition(s, id);
    // A held value that is not a locator counts as stopped.
    if (where && Distance(now.v, where->m + 12) >= kStoppedDistance) {
      std::memcpy(where->m + 12, now.v, 16);
      Wait_SetSecond(f, 1);
      return 1;
    }
  }
  // Arrived or stopped: the character goes back to its default behaviour.
  if (id != 0)
    SetRoutine(s, id, kKindComputer, kMoveDefault);
  else if (Field{s.field}.mode() != 1)
    SetRoutine(s, 0, kKindPad, kMoveDefault);
  else if (done)
    SetRoutine(s, 0, kKindComputer, kMoveDefault);
  // The wait ends in every case, but character 0 in field mode 1 that only stopped, without its
  // routine being done, keeps its current routine.
  return 2;
}

// ---- Paths -------------------------------------------------------------------------

void PathAdd(Player* p, qel::Frame& f) {
  // Arguments are an id and a list of 1 to 10 locators. A second PathAdd for an id already in the
  // table is ignored until PathAllInit runs.
  const std::int32_t id = Event_IntArg(f, 0);
  const qel::Ref arg = f.GetArg(1);
  if (!qel::Is(arg, qel::Type::List)) return;
  const std::vector<qel::Ref>& elements = static_cast<const qel::List&>(*arg).elements;
  if (elements.empty() || elements.size() > kPathMaxPoints) return;
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr stage = s.Stage();
  const GuestAddr grid = stage ? Stage_CurrentGrid(stage) : 0;
  if (!grid || PathTable().count(id) != 0) return;
  // The record belongs to PathTable and is freed only by PathAllInit.
  const GuestAddr record = Guest_Addr(Host_Malloc(kPathRecordSize));
  if (!record) return;  // no room: no path
  std::memset(Guest_Ptr(record), 0, kPathRecordSize);
  // The count is the list's length, so an element that is not a locator still counts and keeps a
  // zeroed point.
  PointSet{record}.count() = static_cast<std::int32_t>(elements.size());
  PointSet{record}.points() = GuestPtr<SetPoint>(record + kPathFirst);
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (const Locator* l = Event_AsLocator(elements[i]))  // taken as they are, without the origin
      std::memcpy(Guest_Ptr(record + kPathFirst + 16 * static_cast<std::uint32_t>(i)), l->m + 12, 16);
  // The route map has to be initialised before Route_Build fills it from the point set and the
  // stage's grid.
  GMap_Init(record + kPathRoute);
  Route_Build(record + kPathRoute, record, grid);
  PathTable()[id] = record;
}

// Arguments are id, run and sidestep. The id must already have a record from PathAdd.
void PathRunningExec(Player* p, qel::Frame& f) {
  const std::int32_t id = Event_IntArg(f, 0);
  const auto it = PathTable().find(id);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr block = Event_Block(EventBlock::kPathRoutine);
  if (it == PathTable().end() || !s || !block) return;
  const GuestAddr record = it->second;
  const PathParams params{block};
  params.network() = GuestPtr<PointSet>(record);
  // A path uses only its own route map, so no route graph is given.
  params.word_a() = nullptr;
  params.hops() = GuestPtr<GuestField<std::uint32_t>>(record + kPathRoute);
  params.count() = PointSet{record}.count();
  params.points() = PointSet{record}.points().get();
  params.run() = Event_IntArg(f, 1) != 0 ? 1 : 0;
  // The sidestep flag goes in as a whole word, clearing the three bytes after it.
  Guest_WriteI32(params.sidestep().addr(), Event_IntArg(f, 2) != 0 ? 1 : 0);
  SetRoutine(s, id, kKindComputer, kMovePath, block);
}

// Each node's value is a map of its own; these inner maps are cleared before the outer map and
// before the record is freed. Emptying the table afterwards lets PathAdd build a record for any id
// again.
void PathAllInit(Player*, qel::Frame&) {
  for (const auto& [id, record] : PathTable()) {
    const GuestAddr route = record + kPathRoute;
    for (GuestAddr node = GMap_Begin(route); node != GMap_End(route); node = GMap_Next(node))
      GMap_Clear(GMap_NodeValue(node));
    GMap_Clear(route);
    Host_Free(Guest_Ptr(record));
  }
  PathTable().clear();
}

// ---- PathRunningExec2 ----------------------------------------------------------------

// The state of one point-to-point run, held by its wait.
class PathRun : public qel::Obj {
 public:
  std::int32_t id = 0;
  std::int32_t mode = 0;
  std::int32_t flag = 0;
  // The index of the point the next leg heads for; it wraps around, so the run loops.
  std::int32_t next = 0;
  float rate = 0.0f;
  std::vector<Point> points;
};

// Sends the character toward the next point; false without a stage or block.
bool StartLeg(const CharaScene& s, PathRun& run) {
  const GuestAddr stage = s.Stage();
  const GuestAddr block = Event_Block(EventBlock::kPathRunRoutine);
  if (!stage || !block) return false;
  FillWalk(block, stage, run.points[static_cast<std::size_t>(run.next)], run.rate, run.mode, run.flag != 0);
  SetRoutine(s, run.id, kKindComputer, kMoveWalk, block);
  run.next = (run.next + 1) % static_cast<std::int32_t>(run.points.size());
  return true;
}

// Arguments are id, mode, flag, rate, a list of locators and an initial state (default 1).
// Elements that are not locators are skipped, and 2 to 10 points must remain.
int PathRun2Start(qel::Frame& f) {
  auto run = std::make_shared<PathRun>();
  run->id = Event_IntArg(f, 0);
  run->mode = Event_IntArg(f, 1);
  run->flag = Event_IntArg(f, 2);
  run->rate = Event_FloatArg(f, 3);
  const qel::Ref list = f.GetArg(4);
  if (qel::Is(list, qel::Type::List))
    for (const qel::Ref& e : static_cast<const qel::List&>(*list).elements)
      if (const Locator* l = Event_AsLocator(e)) run->points.push_back(LocatorPoint(*l));
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (run->points.size() < 2 || run->points.size() > kPathMaxPoints || !s || !s.Stage()) return 0;
  if (!StartLeg(s, *run)) return 0;
  // The state lives in PathRunStates, keyed by id, so SetPathRunState2 can pause, resume or stop
  // the run from another script.
  PathRunStates()[run->id] = Event_IntArg(f, 5, 1);
  Wait_Held(f) = std::move(run);
  return 1;
}

// Under state 0 the routine is paused again at every poll. Under state 1 it is resumed, and each
// time it is done the next leg starts. Under state 2 the entry goes back to 1, the character
// returns to its default routine and the wait ends. Any other value keeps waiting with nothing
// done.
int PathRun2Poll(qel::Frame& f) {
  auto* run = dynamic_cast<PathRun*>(Wait_Held(f).get());
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!run || !s) return 2;
  const auto it = PathRunStates().find(run->id);
  // Once PathAllInit2 has emptied the table, every run's wait ends at its next poll and leaves the
  // routine as it was.
  if (it == PathRunStates().end()) return 2;
  switch (it->second) {
    case 2:
      it->second = 1;
      SetRoutine(s, run->id, kKindComputer, kMoveDefault);
      return 2;
    case 0:
      CharaList_PauseRoutine(s.list, run->id);
      return 1;
    case 1:
      CharaList_ResumeRoutine(s.list, run->id);
      if (CharaList_IsRoutineDone(s.list, run->id) == 0) return 1;
      // A missing stage or block ends the wait at the leg change.
      return StartLeg(s, *run) ? 1 : 2;
    default:
      return 1;
  }
}

// ---- Turning and looking -----------------------------------------------------------

bool TraceTurn() { return std::getenv("QMR_TRACE_TURN") != nullptr; }

// Arguments are id, x, y, z and a step defaulting to 15. Second records whether a look point was
// set, so that it can be restored once the turn ends.
int TurnStart(qel::Frame& f) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return 0;
  const std::int32_t id = Event_IntArg(f, 0);
  Wait_SetFirst(f, id);
  auto target = std::make_shared<Locator>();
  std::memcpy(target->m + 12, ScriptPoint(Event_FloatArg(f, 1), Event_FloatArg(f, 2), Event_FloatArg(f, 3)).v, 16);
  Wait_Held(f) = std::move(target);
  Wait_SetThird(f, Event_FloatArgOr(f, 4, 15.0f));
  Wait_SetSecond(f, CharaList_IsLookPointSet(s.list, id));
  return 1;
}

int TurnPoll(qel::Frame& f) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  const std::int32_t id = Wait_First(f);
  const GuestAddr status = s ? s.Status(id) : 0;
  const Locator* target = Event_AsLocator(Wait_Held(f));
  if (!status || !target) return 5;
  // The turn works on a local copy, so the character's matrix changes only through
  // CharaList_SetMatrix below.
  float m[16];
  std::memcpy(m, Guest_Ptr(CharaStatus{status}.matrix().addr()), sizeof m);
  CharaList_SetLookPointOn(s.list, id, 0);  // no looking while turning
  if (Chara_TurnToward(m, target->m + 12, Wait_ThirdFloat(f)) == 1) {
    // The look point is restored with the value CharaList_IsLookPointSet gave at the start, and
    // only when that value was nonzero.
    if (Wait_Second(f) != 0) CharaList_SetLookPointOn(s.list, id, Wait_Second(f));
    return 2;
  }
  // Tracing happens only while the QMR_TRACE_TURN environment variable is set. It prints the x and
  // z of the position, of the matrix's third row and of the target.
  if (TraceTurn()) {
    std::printf("[turn %d] %d at %.2f %.2f facing %.2f %.2f \xE2\x86\x92 %.2f %.2f\n", CurrentPlayer->frame, id,
                static_cast<double>(m[12]), static_cast<double>(m[14]), static_cast<double>(m[8]),
                static_cast<double>(m[10]), static_cast<double>(target->m[12]), static_cast<double>(target->m[14]));
    std::fflush(stdout);
  }
  // The same matrix block is rewritten on each poll that is still turning.
  const GuestAddr block = Event_Block(EventBlock::kMatrix);
  if (!block) return 5;
  std::memcpy(Guest_Ptr(block), m, sizeof m);
  CharaList_SetMatrix(s.list, id, block);
  return 1;
}

// What LookAtTarget's wait keeps: the body part, a frame counter and the
// target's position when last compared.
class LookState : public qel::Obj {
 public:
  // Part indexes kTargetBones, so it must lie between 0 and 8; LookPoll checks this before each
  // use.
  std::int32_t part = 0;
  std::int32_t counter = 0;
  Point at;
};

// Arguments are the looker's id, the target's id and the body part, with missing ids taken as -1.
// The wait starts only when both characters have a status.
int LookStart(qel::Frame& f) {
  Wait_SetFirst(f, Event_IntArg(f, 0, -1));
  Wait_SetSecond(f, Event_IntArg(f, 1, -1));
  auto state = std::make_shared<LookState>();
  state->part = Event_IntArg(f, 2);
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s || !s.Status(Wait_First(f)) || !s.Status(Wait_Second(f))) return 0;
  state->at = CharaPosition(s, Wait_Second(f));
  Wait_Held(f) = std::move(state);
  return 1;
}

int LookPoll(qel::Frame& f) {
  const std::int32_t id = Wait_First(f), target = Wait_Second(f);
  auto* state = dynamic_cast<LookState*>(Wait_Held(f).get());
  // A bad state, an id of -1 or a part outside 0 to 8 ends the wait at once.
  if (!state || id == -1 || target == -1 || state->part < 0 || state->part > 8) return 2;
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return 5;
  const GuestAddr status = s.Status(target);
  if (!status) return 2;
  bool ending = true;
  if (s.Status(id)) {
    // A target whose model is still loading has no bones yet: no point this frame.
    const GuestAddr bones = Event_BoneSet(status);
    // Bones_Position returning 0 skips the look point for this frame only.
    if (const GuestAddr point = Bones_Position(bones, kTargetBones[state->part]))
      CharaList_SetLookPoint(s.list, id, point);
    ending = CharaList_IsRoutineDone(s.list, target) != 0;
    // The counter starts at 0, so 31 polls pass before the target's position is first compared;
    // after a move it restarts at 1, giving 30 polls.
    if (!ending && state->counter <= kLookWaitFrames) {
      ++state->counter;
      return 1;
    }
    if (!ending) {
      const Point now = CharaPosition(s, target);
      const float moved = Distance(now.v, state->at.v);
      state->at = now;
      if (moved >= kStoppedDistance) {
        state->counter = 1;
        return 1;
      }
    }
  }
  // It is the target, not the looker, that goes back to default when the wait ends. This also
  // happens right away when the looker has no status.
  SetRoutine(s, target, target != 0 ? kKindComputer : kKindPad, kMoveDefault);
  return 2;
}

}  // namespace

void BuildCharacterRoutines(const qel::Ref& obj) {
  // TaskInit gives character 0 the pad default and every other character the computer default.
  RegOnChara(obj, "TaskInit", 1, [](const CharaScene& s, std::int32_t id, qel::Frame&) {
    SetRoutine(s, id, id == 0 ? kKindPad : kKindComputer, kMoveDefault);
  });
  Reg(obj, "PauseTask", 0, Acting<PauseTask<false>>);
  Reg(obj, "ResumeTask", 0, Acting<PauseTask<true>>);
  // The result is set only when the character has a status; otherwise it stays as it was.
  RegOnChara(obj, "IsEndTask", 0, [](const CharaScene& s, std::int32_t id, qel::Frame& f) {
    if (s.Status(id)) Event_SetIntResult(f, CharaList_IsRoutineDone(s.list, id) != 0 ? 1 : 0);
  });
  // Move needs at least id, mode and the three coordinates.
  Reg(obj, "Move", 5, Acting<Move>);
  RegWait(obj, "MoveWait", 0, MoveWaitStart, MoveWaitPoll);
  Reg(obj, "PathAdd", 0, Acting<PathAdd>);
  Reg(obj, "PathRunningExec", 0, Acting<PathRunningExec>);
  Reg(obj, "PathAllInit", 0, Acting<PathAllInit>);
  RegWait(obj, "PathRunningExec2", 0, PathRun2Start, PathRun2Poll);
  // States outside 0 to 2, and ids with no running PathRunningExec2, are ignored.
  Reg(obj, "SetPathRunState2", 0, [](Player*, qel::Frame& f) {
    const auto it = PathRunStates().find(Event_IntArg(f, 0));
    const std::int32_t state = Event_IntArg(f, 1);
    if (it != PathRunStates().end() && state >= 0 && state <= 2) it->second = state;
    return 1;
  });
  // Clearing the states ends every running PathRunningExec2 wait at its next poll.
  Reg(obj, "PathAllInit2", 0, [](Player*, qel::Frame&) {
    PathRunStates().clear();
    return 1;
  });
  RegWait(obj, "TurnDirection", 0, TurnStart, TurnPoll);
  RegWait(obj, "LookAtTarget", 0, LookStart, LookPoll);
}
