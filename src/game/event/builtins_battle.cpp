// Battle built-ins: the fighters and their foes, the rules that end a fight,
// the fight itself as a wait polled once a frame, and placing map objects.
#include "game/event/builtins_battle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "game/chara/chara_list.h"
#include "game/chara/move_routine.h"
#include "game/event/builtins_camera_sound.h"
#include "game/event/builtins_chara.h"
#include "game/world/actor_table.h"
#include "game/world/field.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "native/matrix.h"


namespace {

// StartBattle writes this into the field mode, and End writes 0 back.
constexpr std::int32_t kFieldInBattle = 2;
// GetBreakId tests the player's posture against kBodyDown, and StrikeRule tests body flags against
// kBodyStruck.
constexpr std::uint32_t kBodyDown = 0x210, kBodyStruck = 0x10000;
// StandDown clears all of kBattleBits. Battle_EnemiesDown counts a character only when its
// kSideMask bits equal kCountedSide exactly, and kOtherSide sets both side bits, so such
// characters are never counted.
constexpr std::uint32_t kBattleBits = 0xf000000, kSideMask = 0x3000000;
constexpr std::uint32_t kCountedSide = 0x1000000, kOtherSide = 0x3000000;
constexpr std::int32_t kKindComputer = 2, kTypeStand = 0, kTypeFight = 1, kTypeWatch = 7;
// Init lowers the hit point floor only for listed ids from this value up.
constexpr std::int32_t kFirstTwin = 1001;

// The environment is read on every call, so setting or clearing the variable changes the trace
// output from the next call on.
bool Tracing() { return std::getenv("QMR_TRACE_EVENTS") != nullptr; }

GuestAddr PlayerField(const Player* p) { return Event_PlayerField(p, &Field::objects); }

// The actor table's record of an id (the table makes one when there is
// none), or 0 when it cannot be had.
GuestAddr StatusRecord(std::int32_t id) {
  const GuestAddr r = CharaStatus_Get(ActorTable_Get(), id);
  // The whole record must lie in guest memory, so callers can read any field of a nonzero result.
  return r != 0 && Guest_InRange(r, CharaStatus::kSize) ? r : 0;
}

// The floor is stored as 16 bits, so larger values are truncated.
void SetFloor(GuestAddr status, std::int32_t floor) { CharaStatus{status}.hp_floor() = static_cast<std::int16_t>(floor); }

// Every character but the player stands down: no fight, no foe, no side.
void StandDown(const CharaScene& s) {
  const std::int32_t n = s.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t id = CharaList_GetIdAt(s.list, i);
    // Id 0 is skipped, so the player keeps its routine, foe and flags.
    if (id == 0) continue;
    CharaList_SetRoutine(s.list, id, kKindComputer, kTypeStand, 0);
    CharaList_ClearFoe(s.list, id);
    CharaList_ClearBodyFlags(s.list, id, kBattleBits);
  }
}

// ---- The fight ------------------------------------------------------------------------

void Init(Player* p, qel::Frame&) {
  // Order matters: the rules are cleared first so that the two built-in rules, -1 for a dead
  // player and -2 for all enemies down, are always present at the start of a fight. BreakId
  // returns to -10, meaning no rule has ended it.
  BattleRules_Clear();
  Battle_SetRuleQuiet(-1, PlayerDeadRule());
  Battle_SetRuleQuiet(-2, AllDownRule());
  PendingActors().clear();
  BreakId() = -10;
  const CharaScene s = Event_CharaScene(p);
  const std::int32_t n = s.Count();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t id = CharaList_GetIdAt(s.list, i);
    if (id < kFirstTwin) continue;
    if (const GuestAddr status = s.Status(id)) SetFloor(status, -1);  // battle twins can fall
  }
}

int StartBattle(qel::Frame& f) {
  // The count is reset even when the start fails below, so PollBattle counts from zero.
  BattleFrames() = 0;
  const GuestAddr field = PlayerField(CurrentPlayer);
  if (!field) return 0;
  Field{field}.mode() = kFieldInBattle;
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return 0;
  CharaList_SetActive(s.list, 0, 1);
  CharaList_ResumeRoutine(s.list, 0);
  const GuestAddr player = s.Status(0);
  Event_PushFollowCamera(player, true);
  // A first argument of 1 keeps the player's current floor; anything else lets the player fall.
  if (Event_IntArg(f, 0) != 1 && player) SetFloor(player, -1);
  for (const PendingActor& a : PendingActors()) {
    CharaList_SetRoutine(s.list, a.fighter, kKindComputer, kTypeFight, 0);
    CharaList_SetFoe(s.list, a.fighter, a.foe, 1);
    CharaList_SetBodyFlags(s.list, a.fighter, a.battle_bits);
  }
  // Fighters are set on their foes only here, so AddActor calls made after a start wait for the
  // next Battle.Start.
  PendingActors().clear();
  if (Tracing()) {
    std::printf("[event] Battle.Start at frame %d\n", CurrentPlayer->frame);
    std::fflush(stdout);
  }
  return 1;
}

int PollBattle(qel::Frame&) {
  // The count rises before the rules run, so TimeRule(30) fires on the 30th poll and TimeRule(0)
  // on the first.
  ++BattleFrames();
  const auto& rules = BattleRules();
  for (std::size_t slot = 0; slot < rules.size(); ++slot) {
    if (!rules[slot] || !rules[slot](BattleFrames())) continue;
    // Slots run in index order -2, -1, 0 to 9, and slot minus 2 is the rule index. If the enemies
    // fall and the player dies in the same frame, -2 wins. Slot 3 gives BreakId 1.
    BreakId() = static_cast<std::int32_t>(slot) - 2;
    if (Tracing()) {
      std::printf("[event] Battle over after %d frames: rule %d\n", BattleFrames(), BreakId());
      std::fflush(stdout);
    }
    // The player loses no more hit points once the fight is over.
    if (const GuestAddr player = Event_CharaScene(CurrentPlayer).Status(0))
      SetFloor(player, CharaStatus{player}.hp());
    // 2 ends the wait; 1 keeps it going.
    return 2;
  }
  return 1;
}

void End(Player* p, qel::Frame&) {
  const GuestAddr field = PlayerField(p);
  if (!field) return;
  // BreakId is left as it is, so GetBreakID still reports the rule that ended the fight.
  Field{field}.mode() = 0;
  BattleRules_Clear();
  if (const CharaScene s = Event_CharaScene(p)) StandDown(s);
}

void AddActor(Player* p, qel::Frame& f) {
  const std::int32_t fighter = Event_IntArg(f, 0), foe = Event_IntArg(f, 1);
  const CharaScene s = Event_CharaScene(p);
  // Both fighter and foe must have status records. The ids stored for the start are their twin
  // ids.
  if (!s.Status(fighter) || !s.Status(foe)) return;
  Event_SetBattleChara(p, fighter, true);
  PendingActors().push_back(
      {Event_TwinId(fighter), Event_TwinId(foe), Event_IntArg(f, 2) != 0 ? kOtherSide : kCountedSide});
}

// ---- Rules ----------------------------------------------------------------------------

void SetTime(Player*, qel::Frame& f) {
  const std::int32_t frames = Event_SecondsToFrames(Event_FloatArg(f, 1));
  // The first argument is the rule index and the second is seconds.
  Battle_SetRule(Event_IntArg(f, 0), TimeRule(frames), "time", frames, 0);
}

// Hit points raised to `floor` + 1 (at most the maximum) when they are not above it.
void LiftAbove(GuestAddr status, std::int32_t floor) {
  const CharaStatus st{status};
  const std::int32_t hp = st.hp(), max = st.hp_max();
  // Example with max 100: floor 50 and hp 30 gives 51; floor 120 gives 100; hp 60 is left alone.
  // The 64-bit sum keeps floor + 1 from overflowing.
  if (floor < hp) return;
  const std::int64_t lifted = std::min<std::int64_t>(std::int64_t{floor} + 1, max);
  st.hp() = static_cast<std::int16_t>(lifted);
}

void SetActorHpVal(Player* p, qel::Frame& f) {
  const std::int32_t rule = Event_IntArg(f, 0), id = Event_IntArg(f, 1), value = Event_IntArg(f, 2);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr status = s.Status(id);
  if (!status) return;
  LiftAbove(status, value);
  // The floor is raised only for a positive value, and the twin's floor only when the twin exists.
  // The rule is set in every case.
  if (value > 0) {
    SetFloor(status, value);
    if (const GuestAddr twin = s.Status(Event_TwinId(id))) SetFloor(twin, value);
  }
  Battle_SetRule(rule, HealthRule(id, value), "health", id, value);
}

void SetActorHpPer(Player* p, qel::Frame& f) {
  const std::int32_t rule = Event_IntArg(f, 0), id = Event_IntArg(f, 1), percent = Event_IntArg(f, 2);
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr status = s.Status(id), twin = s.Status(Event_TwinId(id));
  if (!status || !twin) return;
  // Example: 30 percent of a maximum of 200 gives a threshold of 60. Unlike SetActorHP_Val, a
  // missing twin stops everything.
  const std::int64_t product = std::int64_t{percent} * CharaStatus{status}.hp_max();
  const std::int32_t threshold = Event_SaturatingInt(static_cast<double>(static_cast<float>(product) * 0.01f));
  LiftAbove(status, threshold);
  SetFloor(status, threshold);
  SetFloor(twin, threshold);
  Battle_SetRule(rule, HealthRule(id, threshold), "health", id, threshold);
}

void GetBreakId(Player* p, qel::Frame& f) {
  const GuestAddr player = Event_CharaScene(p).Status(0);
  const auto posture = player ? CharaStatus{player}.body_posture().get() : GuestPtr<GuestField<std::uint32_t>>();
  // With no reachable posture no result is written.
  if (!posture.Reachable()) return;
  // The -1 stays in BreakId until Init, the rule clear or a reset.
  if ((*posture & kBodyDown) != 0) BreakId() = -1;
  Event_SetIntResult(f, BreakId());
}

// ---- Watching -------------------------------------------------------------------------

void SetSeeCharacter(Player* p, qel::Frame& f) {
  const CharaScene s = Event_CharaScene(p);
  const GuestAddr stage = s.Stage();
  const GuestAddr block = Event_Block(EventBlock::kWatchRoutine);
  if (!s || !stage || !block) return;
  // Arguments are: 0 the character, 1 near (default 3), 2 mode (default 1), 3 run, 4 far (default
  // near + 1), 5 the distance behind, 6 to 8 the post, 9 the action (default -1) and 10 the
  // fighter to follow.
  const std::int32_t id = Event_IntArg(f, 0), mode = Event_IntArg(f, 2, 1);
  const float near = Event_FloatArgOr(f, 1, 3.0f);
  float far = Event_FloatArgOr(f, 4, near + 1.0f);
  // Guard post mode may keep far below near, since GuardPost tests them separately; every other
  // mode needs far at least near.
  if (far < near && mode != 3) far = near + 1.0f;
  std::int32_t other = Event_IntArg(f, 10);
  // Values other than 0 and 100 gain 1000, done in unsigned arithmetic so that the sum wraps
  // instead of overflowing. Example: 5 becomes 1005.
  if (other != 0 && other != 100) other = static_cast<std::int32_t>(static_cast<std::uint32_t>(other) + 1000u);
  const auto& o = ScriptOrigin();
  const float point[4] = {Event_FloatArg(f, 6) + o[0], Event_FloatArg(f, 7) + o[1], Event_FloatArg(f, 8) + o[2], 1.0f};

  // The first 64 bytes are zeroed before the route maps and parameters are written, so the
  // looping, moved and rest state starts clear.
  std::memset(Guest_Ptr(block), 0, 64);
  Event_FillRouteMaps(block, stage);
  const WatchParams watch{block};
  std::memcpy(Guest_Ptr(watch.post().addr()), point, sizeof point);
  watch.action() = Event_IntArg(f, 9, -1);
  watch.run() = Event_IntArg(f, 3) != 0 ? 1 : 0;
  watch.mode() = mode;
  watch.fighter() = other;
  watch.near_distance() = near;
  watch.far_distance() = far;
  watch.behind() = Event_FloatArg(f, 5);
  watch.extra() = 1;
  CharaList_SetIdleAction(s.list, id);
  // The routine is given the block last, after every parameter is in place.
  CharaList_SetRoutine(s.list, id, kKindComputer, kTypeWatch, block);
}

// ---- Groups ---------------------------------------------------------------------------

void GetGroupId(Player*, qel::Frame& f) {
  // When the record cannot be had, no result is written.
  if (const GuestAddr r = StatusRecord(Event_TwinId(Event_IntArg(f, 0))))
    Event_SetIntResult(f, CharaStatus{r}.team());
}

void SetGroupId(Player* p, qel::Frame& f) {
  const std::int32_t acting = Event_ActingId(PlayerField(p), Event_IntArg(f, 0));
  const auto group = static_cast<std::int16_t>(Event_IntArg(f, 1));
  // The acting id and its twin both get the group, so the twin's team follows the character's.
  for (const std::int32_t id : {acting, Event_TwinId(acting)})
    if (const GuestAddr r = StatusRecord(id)) CharaStatus{r}.team() = group;
}

// Used for commands that are accepted but have no effect.
void Ignore(Player*, qel::Frame&) {}

// ---- Map objects ----------------------------------------------------------------------

GuestAddr ObjectManager(const Player* p) {
  const GuestAddr field = PlayerField(p);
  return field ? Event_GuestPointer(Field{field}.objects().addr(), 4) : 0;
}

// A script's number is an object only while the manager lists it.
GuestAddr ListedObject(GuestAddr manager, const qel::Frame& f) {
  const auto object = static_cast<GuestAddr>(Event_IntArg(f, 0));
  // The script's integer is the object's guest address, accepted only when it is nonzero and the
  // manager lists it.
  return object != 0 && manager && Objects_Has(manager, object) ? object : 0;
}

void AddObject(Player* p, qel::Frame& f) {
  const GuestAddr manager = ObjectManager(p);
  const GuestAddr placement = Event_Block(EventBlock::kMatrix);
  if (!manager || !placement) return;
  float m[16];
  Mat4_Identity(m);
  // Arguments 1 to 3 become the translation row. Unlike SetPos, no script origin is added.
  for (int i = 0; i < 3; ++i) m[12 + i] = Event_FloatArg(f, static_cast<std::uint64_t>(i) + 1);
  std::memcpy(Guest_Ptr(placement), m, sizeof m);
  const GuestAddr object = Objects_Spawn(manager, Event_IntArg(f, 0), placement);
  // The object's address goes back to the script as an integer, which Delete and SetPos then take
  // as their first argument.
  Event_SetIntResult(f, static_cast<std::int32_t>(object));
}

void DeleteObject(Player* p, qel::Frame& f) {
  const GuestAddr manager = ObjectManager(p);
  const GuestAddr object = ListedObject(manager, f);
  // Held objects are kept.
  if (!object || !Guest_InRange(Object{object}.flags().addr(), 2) || (Object{object}.flags() & obj::kHeld) != 0) return;
  Objects_Delete(manager, object);
}

void SetObjectPos(Player* p, qel::Frame& f) {
  const GuestAddr object = ListedObject(ObjectManager(p), f);
  const Locator* l = Event_AsLocator(f.GetArg(1));
  const GuestArray<float, 16> matrix = Object{object}.matrix();
  if (!object || !l || !Guest_InRange(matrix.addr(), matrix.kSize)) return;
  float m[16];
  std::memcpy(m, l->m, sizeof m);
  const auto& o = ScriptOrigin();
  // Only the translation row is shifted by the script origin; the rotation rows are copied
  // unchanged.
  for (int i = 0; i < 3; ++i) m[12 + i] += o[static_cast<std::size_t>(i)];
  std::memcpy(Guest_Ptr(matrix.addr()), m, sizeof m);
}

}  // namespace

std::int32_t& BreakId() {
  // -10 means no rule has ended a fight.
  static std::int32_t id = -10;
  return id;
}

std::int32_t& BattleFrames() {
  static std::int32_t frames = 0;
  return frames;
}

std::vector<PendingActor>& PendingActors() {
  static std::vector<PendingActor> actors;
  return actors;
}

void Battle_ResetState() {
  BreakId() = -10;
  BattleFrames() = 0;
  PendingActors().clear();
}

BattleRule PlayerDeadRule() {
  return [](std::int32_t) {
    const GuestAddr player = Event_CharaScene(CurrentPlayer).Status(0);
    return player != 0 && CharaStatus{player}.hp() < 1;
  };
}

BattleRule AllDownRule() {
  return [](std::int32_t) { return Battle_EnemiesDown(-1); };
}

BattleRule CountRule(std::int32_t n) {
  return [n](std::int32_t) { return Battle_EnemiesDown(n); };
}

BattleRule TimeRule(std::int32_t frames) {
  return [frames](std::int32_t run) { return run >= frames; };
}

BattleRule HealthRule(std::int32_t id, std::int32_t threshold) {
  return [id, threshold](std::int32_t) {
    const GuestAddr r = StatusRecord(Event_ActingId(PlayerField(CurrentPlayer), id));
    // The acting id is looked up on every poll, so the rule follows whichever character is acting
    // for id at that moment.
    return r != 0 && CharaStatus{r}.hp() <= threshold;
  };
}

BattleRule StrikeRule(std::int32_t id, std::int32_t value) {
  return [id, value](std::int32_t) {
    // A record the table made just now has no body: no flags, no strike.
    const GuestAddr r = StatusRecord(Event_ActingId(PlayerField(CurrentPlayer), id));
    if (!r || (Event_BodyFlags(r) & kBodyStruck) == 0) return false;
    const GuestAddr player = StatusRecord(0);
    // The rule never fires when value equals the player's id field; with no player record, value 0
    // never fires.
    return value != (player ? CharaStatus{player}.id().get() : 0);
  };
}

bool Battle_EnemiesDown(std::int32_t n) {
  const CharaScene s = Event_CharaScene(CurrentPlayer);
  if (!s) return false;
  std::int32_t down = 0;
  bool standing = false;
  const std::int32_t count = s.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    const GuestAddr status = s.Status(CharaList_GetIdAt(s.list, i));
    if (!status) return false;
    if (!Event_IsActive(status) || (Event_BodyFlags(status) & kSideMask) != kCountedSide) continue;
    if (CharaStatus{status}.hp() > 0)
      standing = true;
    else
      ++down;
  }
  // Example with three counted characters, two at 0 hit points: n -1 gives false, n 2 gives true,
  // n 3 gives false. Any n of 0 or below is true once the scene is complete.
  return n == -1 ? !standing : n <= down;
}

void Battle_SetRule(std::int32_t index, BattleRule rule, const char* kind, std::int32_t a, std::int32_t b) {
  // An empty kind is how Battle_SetRuleQuiet keeps a rule out of the trace.
  if (kind && *kind && Tracing()) {
    std::printf("[event] Battle rule %d: %s %d %d\n", index, kind, a, b);
    std::fflush(stdout);
  }
  BattleRules_Set(index, std::move(rule));
}

void Battle_SetRuleQuiet(std::int32_t index, BattleRule rule) { Battle_SetRule(index, std::move(rule), "", 0, 0); }

void BuildBattle(const qel::Ref& obj) {
  Reg(obj, "Init", 0, Acting<Init>);
  RegWait(obj, "Start", 0, StartBattle, PollBattle);
  Reg(obj, "End", 0, Acting<End>);
  Reg(obj, "AddActor", 2, Acting<AddActor>);
  Reg(obj, "DelActorAll", 0, [](Player* p, qel::Frame&) {
    // Same as the stand-down in End, but the field mode and the rules are left as they are.
    if (const CharaScene s = Event_CharaScene(p)) StandDown(s);
    return 1;
  });
  for (const char* name : {"Exclude", "Enable", "Disable"}) Reg(obj, name, 1, Acting<Ignore>);
  Reg(obj, "SetAreaOut", 2, Acting<Ignore>);
  Reg(obj, "SetTime", 2, Acting<SetTime>);
  Reg(obj, "SetActorHP_Val", 3, Acting<SetActorHpVal>);
  Reg(obj, "SetActorHP_Per", 3, Acting<SetActorHpPer>);
  Reg(obj, "SetActorCount", 2, [](Player*, qel::Frame& f) {
    const std::int32_t n = Event_IntArg(f, 1);
    Battle_SetRule(Event_IntArg(f, 0), CountRule(n), "count", n, 0);
    return 1;
  });
  Reg(obj, "SetActorStrike", 2, [](Player*, qel::Frame& f) {
    Battle_SetRuleQuiet(Event_IntArg(f, 0), StrikeRule(Event_IntArg(f, 1), Event_IntArg(f, 2)));
    return 1;
  });
  Reg(obj, "BreakRuleAllClear", 0, [](Player*, qel::Frame&) {
    // Only rule indices 0 up are cleared, so the two built-in rules -2 and -1 stay.
    for (std::int32_t rule = 0; rule < kBattleRuleSlots - 2; ++rule) BattleRules_Set(rule, nullptr);
    BreakId() = -10;
    return 1;
  });
  Reg(obj, "GetBreakID", 0, Acting<GetBreakId>);
  Reg(obj, "SetSeeCharacter", 1, Acting<SetSeeCharacter>);
  Reg(obj, "GetGroupID", 0, Acting<GetGroupId>);
  Reg(obj, "SetGroupID", 0, Acting<SetGroupId>);
}

void BuildObjectPlacing(const qel::Ref& obj) {
  Reg(obj, "Add", 0, Acting<AddObject>);
  Reg(obj, "Delete", 0, Acting<DeleteObject>);
  Reg(obj, "SetPos", 0, Acting<SetObjectPos>);
}
