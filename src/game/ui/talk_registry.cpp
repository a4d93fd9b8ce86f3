/*
 * Keeps a per-field registry of character behaviour records and the event steps they run, and
 * advances them once a frame. The registry holds one map of behaviour records and three maps of
 * heap steps: motions, lines and AIs. Each map is keyed by character id and holds at most one step
 * per id. It also keeps a list of used spawn points and a list of wait records for characters
 * waiting to be spoken to. TalkRegistry_Update drives a frame: it removes at most one character
 * whose down plan has run out, offers the talk prompt for waiters, then calls StepCharacter for
 * each id. StepCharacter runs that id's steps, reactions and checks, and dispatches the plan's
 * next entry through TalkRegistry_RunCommand to RunKind, which builds new steps or acts at once. A
 * step's Update returns 0 to keep running or nonzero to end; TalkRegistry_RunStep then moves the
 * behaviour's current step index to the step's next entry and destroys the step.
 */
#include "game/ui/talk_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "files/game_data.h"
#include "files/game_file.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_swords.h"
#include "game/chara/chara_turn.h"
#include "game/chara/item_db.h"
#include "game/chara/npc_behaviour.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/ui/guest_scratch.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/menu_text.h"
#include "game/ui/talk.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/chara_voice.h"
#include "game/world/field.h"
#include "game/world/objects.h"
#include "game/world/spawner.h"
#include "game/world/stage.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/kept_vector.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"
#include "native/object_model.h"
#include "native/world_hooks.h"

namespace tr = talk_registry;

namespace {

// Volume handed to Sound_PlaySe by the positional sound-effect command, kind 4.
constexpr std::int32_t kVolume = 0x3FFF;
// Guest word whose value reseeds the random generator each time kind 19 places its owner.
constexpr GuestAddr kSeedWord = 0x10000800;
// Body flags.
constexpr std::int32_t kSwordDrawn = body::kSwordDrawn, kBusy = 0x10000;
// The talk prompt: accepted on this button unless R1 is held.
constexpr std::uint16_t kAccept = 0x20, kHoldOff = 0x8;
// Largest turn per TurnCharaToward call, so a half turn of 180 degrees takes 18 updates of a
// Motion or Direction step.
constexpr float kTurnDegrees = 10.0f;

// Thin accessors for guest memory: a signed read, an unsigned read, and a signed write at a guest
// address.
std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
// The guest's frames per second; every millisecond or second parameter below is turned into frames
// with it.
std::int32_t Fps() { return static_cast<std::int32_t>(Guest_ReadU32(kGuestFrameRate)); }
// The current game-state record's address; callers treat 0 as no state.
GuestAddr State() { return U32(kGuestGameStateWord); }
// The game state's area byte, read signed.
std::int32_t Area(GuestAddr state) { return static_cast<std::int8_t>(GameState{state}.area().get()); }
// A status's position row, handed on by address.
GuestAddr PositionOf(GuestAddr status) { return CharaStatus{status}.position().addr(); }
// Address of the HUD manager, read afresh from its guest word on each call.
GuestAddr Hud() { return U32(kGuestHudManagerWord); }
// True when the variable is set at all, whatever its value; it switches on the debug dumps.
bool Env(const char* name) { return std::getenv(name) != nullptr; }

// A frame count from a time: NaN gives 0, values past the i32 range stop at
// its ends.
std::int32_t Saturate(double v) {
  // NaN must be caught first, because every comparison with it is false and the cast would be
  // undefined.
  if (std::isnan(v)) return 0;
  // 2147483647.0 is exact as a double, so anything at or above it clamps; 3e9, for example, gives
  // INT32_MAX.
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  // The cast truncates toward zero, so 59.9 frames becomes 59.
  return static_cast<std::int32_t>(v);
}

// ---- Behaviour records ---------------------------------------------------------------

// The current reaction state, -1 when the record holds none the arrays cover.
std::int32_t StateOf(GuestAddr b) {
  // The range check matters because the state indexes the per-state arrays, which have
  // npc::kStates entries each.
  const std::int32_t s = NpcBehaviour{b}.state();
  return s >= 0 && s < npc::kStates ? s : -1;
}

// Sends the current state's plan to step n and restarts that state's counter and its start and
// hold timers; the other states' slots are untouched.
void Jump(GuestAddr b, std::int32_t n) {
  const std::int32_t s = StateOf(b);
  // A null record, or a state the arrays do not cover, leaves everything as it is.
  if (b == 0 || s < 0) return;
  const NpcBehaviour bh{b};
  const auto i = static_cast<std::uint32_t>(s);
  bh.step()[i] = n;
  bh.counter()[i] = 0;
  bh.started()[i] = 0;
  bh.hold()[i] = 0;
}

// Zeroes only the current state's start and hold timers; the step index and counter stay, so the
// plan keeps its place.
void ClearTalkTimers(GuestAddr b) {
  const std::int32_t s = StateOf(b);
  if (b == 0 || s < 0) return;
  NpcBehaviour{b}.started()[static_cast<std::uint32_t>(s)] = 0;
  NpcBehaviour{b}.hold()[static_cast<std::uint32_t>(s)] = 0;
}

// Back to state 0 with every position, saved position, timer and target
// cleared.
void ClearStates(GuestAddr b) {
  // Callers pass a record they have already found; there is no null check here.
  const NpcBehaviour bh{b};
  // The current state goes to 0 before the arrays are wiped, so the record never points at a state
  // with stale data.
  bh.state() = 0;
  // The six per-state arrays, from the step indices on.
  std::memset(Guest_Ptr(bh.step().addr()), 0, 6 * decltype(bh.step())::kSize);
}

// A pending request, meaning any nonzero value, is left alone rather than overwritten with 1.
void RequestSheathe(GuestAddr b) {
  if (b != 0 && NpcBehaviour{b}.sheathe() == 0) NpcBehaviour{b}.sheathe() = 1;
}

// ---- Maps of steps -------------------------------------------------------------------

GuestAddr MapValue(GuestAddr map, std::int32_t id) {
  // A missing key and a stored 0 both give 0, so callers cannot tell the two apart.
  const GuestAddr node = GMap_Find(map, id);
  return node == GMap_End(map) ? 0 : U32(GMap_NodeValue(node));
}

// Calls the step's virtual destructor through the step vtable with flag 1; each Dtor below ends in
// Guest_EndDestroy with that flag. A null step is skipped.
void DestroyStep(GuestAddr step) {
  if (step != 0) Guest_Destroy(Guest_Ptr(step), tr::kStepVtable, 1);
}

// The node goes first, so a destructor never finds itself still listed.
void DropStep(GuestAddr map, std::int32_t id) {
  // Nothing happens when id has no step stored.
  const GuestAddr node = GMap_Find(map, id);
  if (node == GMap_End(map)) return;
  // The step's address is read before the erase, which invalidates the node.
  const GuestAddr step = U32(GMap_NodeValue(node));
  GMap_Erase(map, node);
  DestroyStep(step);
}

// StoreStep replaces any step stored for id and destroys the old one. If the insert fails, the new
// step is destroyed so it is not left unowned. A null step, from a failed NewStep, still clears
// the old step and is stored as 0, which RunStep treats as no step.
void StoreStep(GuestAddr map, std::int32_t id, GuestAddr step) {
  DropStep(map, id);
  if (GMap_InsertInt(map, id, static_cast<std::int32_t>(step)) == 0) DestroyStep(step);
}

// Every value of a map, taken before the map changes.
std::vector<GuestAddr> Values(GuestAddr map) {
  // The values are copied first, so destroying records cannot disturb a walk over the map's nodes.
  std::vector<GuestAddr> out;
  // The walk stops at the map's end or at a null node.
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map) && n != 0; n = GMap_Next(n))
    out.push_back(U32(GMap_NodeValue(n)));
  return out;
}

// Into `out`, whose storage is kept: the scheduler takes the keys every frame.
void KeysInto(GuestAddr map, std::vector<std::int32_t>& out) {
  // clear() keeps the vector's capacity, so later frames reuse the storage.
  out.clear();
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map) && n != 0; n = GMap_Next(n)) out.push_back(GMap_NodeKey(n));
}

// ---- Wait records --------------------------------------------------------------------

void FreeWaitsOf(GuestAddr registry, std::int32_t owner) {
  // Removes and frees every wait record whose owner is owner. Nodes holding a null record are also
  // erased, since the owner test is skipped for them.
  const GuestAddr list = registry + tr::kWaits;
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0;) {
    const GuestAddr w = GList_NodeValue(n);
    // Waits of other owners are kept, and the walk moves past them.
    if (w != 0 && I32(w + tr::kWaitOwner) != owner) {
      n = GList_NodeNext(n);
      continue;
    }
    // GList_Erase returns the following node, so the walk carries on from there without touching
    // the erased node.
    n = GList_Erase(list, n);
    if (w != 0) Guest_Free(Guest_Ptr(w));
  }
}

// Frees `w` and its node when the list still holds it.
void RemoveWait(GuestAddr registry, GuestAddr w) {
  // The search goes by record address instead of trusting w. If StopTalk has already freed w
  // through FreeWaitsOf, w is not found and nothing is freed twice.
  const GuestAddr list = registry + tr::kWaits;
  for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n)) {
    if (GList_NodeValue(n) != w) continue;
    GList_Erase(list, n);
    Guest_Free(Guest_Ptr(w));
    return;
  }
}

// ---- Characters and places -----------------------------------------------------------

GuestAddr StatusOf(std::int32_t id) { return CharaStatus_Get(ActorTable_Get(), id); }

// Gives 0 when the field has no camera.
GuestAddr CameraManagerOf(GuestAddr field) {
  const GuestPtr<Camera> camera = Field{field}.camera();
  return camera ? camera->manager().addr() : 0;
}

// Actor codes: 1 the owner, 2 and 7 the entry's targets, 6 the partner (the
// owner without one); anything else is an id.
std::int32_t ResolveWith(std::int32_t code, std::int32_t owner, GuestAddr entry, std::int32_t partner) {
  // Example: code 6 for owner 12 with no partner gets -1 from the list and so resolves to 12,
  // while code 3 passes through as id 3.
  switch (code) {
    case 1: return owner;
    case 2: return BehaviourEntry{entry}.run_target();
    case 6: return partner != -1 ? partner : owner;
    case 7: return BehaviourEntry{entry}.run_remembered();
    default: return code;
  }
}
// The partner is looked up only when the code is 6, so other codes skip the list query.
std::int32_t Resolve(std::int32_t code, std::int32_t owner, GuestAddr entry, GuestAddr list) {
  const std::int32_t partner = code == 6 ? CharaList_GetPartner(list, owner) : -1;
  return ResolveWith(code, owner, entry, partner);
}

// The area record {count, points} of point set `set` for the current area,
// 0 when the set, its table or the area is out of range.
GuestAddr AreaRecord(std::int32_t set) {
  // Three tables exist, one word each from kGuestSpawnPointTables, so set 2 reads the word at
  // offset 8.
  if (set < 0 || set > 2) return 0;
  const GuestAddr table = U32(kGuestSpawnPointTables + 4 * static_cast<GuestAddr>(set));
  const GuestAddr state = State();
  if (table == 0 || state == 0) return 0;
  // The area byte is read signed, so 0xFF gives -1 and is rejected below.
  const std::int32_t area = Area(state);
  if (area < 0 || static_cast<std::uint32_t>(area) >= Spawner_PointSetAreas(set)) return 0;
  // Area n's record lies n strides of SpawnPoints::kSize past the table start.
  return table + SpawnPoints::kSize * static_cast<GuestAddr>(area);
}

// Returns the address of point n in set `set` for the current area, stepping kPointSize per point.
// It gives 0 when the area record, the index or the points array is missing.
GuestAddr SetPoint(std::int32_t set, std::int32_t n) {
  const GuestAddr area = AreaRecord(set);
  if (area == 0 || n < 0 || n >= SpawnPoints{area}.count()) return 0;
  const GuestPtr<GuestArray<float, 4>> points = SpawnPoints{area}.points();
  return points ? points.addr() + SpawnPoints::kPointSize * static_cast<GuestAddr>(n) : 0;
}

// Compares x, y and z exactly as floats and ignores any fourth word. Callers use it to skip a turn
// when the target sits exactly at the character's position, where no direction exists.
bool SamePlace(GuestAddr a, GuestAddr b) {
  return Guest_ReadF32(a) == Guest_ReadF32(b) && Guest_ReadF32(a + 4) == Guest_ReadF32(b + 4) &&
         Guest_ReadF32(a + 8) == Guest_ReadF32(b + 8);
}

using Scratch = ui::GuestScratch;
using ui::GuestText;

// An identity matrix placed at the point {x, y, z}.
void PlacedMatrix(GuestAddr m, GuestAddr point) {
  // Stepping 20 bytes, five floats, walks the diagonal of a 4x4 float matrix; the translation goes
  // to bytes 48-56. No other entry is written, so the rest keeps whatever the block held.
  for (GuestAddr k = 0; k < 4; ++k) Guest_WriteF32(m + 20 * k, 1.0f);
  for (GuestAddr k = 0; k < 3; ++k) Guest_WriteF32(m + 48 + 4 * k, Guest_ReadF32(point + 4 * k));
}

// Records of every frame in fixed scratch rather than heap blocks, each of
// which would cost a walk of the guest heap: the copy of a turning
// character's matrix, and the talk prompt's request.
constexpr GuestAddr kTurnCopy = kGuestScratchStart + 0x3F80;   // 64 bytes
// The prompt record holds four words: the status, the name characters, the constant 2, and a 0/1
// flag, filled by Prompt.
constexpr GuestAddr kPromptShow = kGuestScratchStart + 0x3FC0;  // 16 bytes

// Turns a copy of the character's matrix toward `point` by at most ten
// degrees and writes it back; the turn's result.
std::int32_t TurnCharaToward(GuestAddr list, std::int32_t id, GuestAddr matrix, GuestAddr point) {
  // The turn works on a copy in fixed scratch, and the result goes back through
  // CharaList_SetMatrix rather than in place.
  std::memcpy(Guest_Ptr(kTurnCopy), Guest_Ptr(matrix), 64);
  float p[4];
  // The target's four floats are copied to the host, and the turn reads them from there.
  std::memcpy(p, Guest_Ptr(point), sizeof p);
  // Direction_Update returns r unchanged, so a nonzero r ends that step in RunStep.
  const std::int32_t r = Chara_TurnToward(static_cast<float*>(Guest_Ptr(kTurnCopy)), p, kTurnDegrees);
  CharaList_SetMatrix(list, id, kTurnCopy);
  return r;
}

// ---- Texts ---------------------------------------------------------------------------


// The entry's own text (bounded by its byte length), or `fallback`'s three
// units when it has none.
std::u16string EntryText(GuestAddr entry, GuestAddr fallback) {
  // A null data pointer means the entry carries no text.
  const GuestPtr<GuestField<std::uint16_t>> text = BehaviourEntry{entry}.data();
  if (!text) return GuestText(fallback, 3);
  // The length is in bytes, and two bytes make one unit: 10 bytes give 5 units, an odd count
  // rounds down, and zero or a negative length gives an empty text.
  const std::int32_t bytes = BehaviourEntry{entry}.data_length();
  return GuestText(text.addr(), bytes > 0 ? static_cast<std::size_t>(bytes) / 2 : 0);
}

// The copy is sized for the text plus a terminator, so "hi" takes 6 bytes. The caller owns it, and
// Serif_Dtor frees it for lines and choices. Returns 0 when the allocation fails.
GuestAddr GuestCopy(const std::u16string& s) {
  const auto bytes = static_cast<std::uint32_t>(2 * s.size() + 2);
  const GuestAddr copy = Guest_Addr(Guest_Alloc(bytes));
  if (copy == 0) return 0;
  std::memcpy(Guest_Ptr(copy), s.data(), 2 * s.size());
  Guest_WriteU16(copy + static_cast<GuestAddr>(2 * s.size()), 0);
  return copy;
}

// One of the game state's text areas.
using StateText = GuestAddr (GameState::*)() const;

// Writes up to `units` units and the terminator into the game state's text.
void WriteStateText(StateText area, const std::u16string& s, std::size_t units) {
  // Nothing is written when no game state exists.
  const GameState state{State()};
  if (!state) return;
  const GuestAddr at = (state.*area)();
  // Example: a 200-unit text with units 119 writes 119 units and then a terminator at unit 119,
  // 240 bytes in all. The area must therefore hold units + 1.
  const std::size_t n = std::min(s.size(), units);
  std::memcpy(Guest_Ptr(at), s.data(), 2 * n);
  Guest_WriteU16(at + static_cast<GuestAddr>(2 * n), 0);
}

// Zeroes `bytes` bytes of the chosen text area; no game state means no write.
void ClearStateText(StateText area, std::uint32_t bytes) {
  if (const GameState state{State()}; state) std::memset(Guest_Ptr((state.*area)()), 0, bytes);
}

// Debug line for a spoken text: a newline (10) prints as a space and anything from 127 up prints
// as '?'. Output is flushed at once so it interleaves with other logs.
void DumpSay(std::int32_t a, std::int32_t b, const std::u16string& text) {
  std::printf("[say] %d -> %d: ", a, b);
  for (const char16_t c : text) std::putchar(c == 10 ? ' ' : c >= 127 ? '?' : static_cast<char>(c));
  std::putchar('\n');
  std::fflush(stdout);
}

// ---- Step helpers --------------------------------------------------------------------

void StepHead(GuestAddr step, GuestAddr vtable, std::int32_t owner, GuestAddr entry, std::int32_t next) {
  // Writes the header every step type shares: owner, next entry, entry and vtable. The vtable is
  // what RunStep and DestroyStep dispatch through.
  SetI32(step + tr::kStepOwner, owner);
  SetI32(step + tr::kStepNext, next);
  Guest_WriteU32(step + tr::kStepEntry, entry);
  Guest_WriteU32(step + tr::kStepVtable, vtable);
}

// A zero-duration entry has no next (-1), and RunStep then leaves the plan index where it is;
// otherwise it is the following entry, so entry 7 leads to 8.
std::int32_t NextOf(GuestAddr entry) {
  const BehaviourEntry e{entry};
  return e.duration() != 0 ? e.number() + 1 : -1;
}

// Returns a zeroed block, or 0 when the allocation fails.
GuestAddr NewStep(std::uint32_t size) {
  const GuestAddr s = Guest_Addr(Guest_Alloc(size));
  if (s != 0) std::memset(Guest_Ptr(s), 0, size);
  return s;
}

// The entry the step was built from, as StepHead stored it.
GuestAddr EntryOf(GuestAddr step) { return U32(step + tr::kStepEntry); }
// Parameter p1..p5 of the step's entry.
std::int32_t P(GuestAddr step, std::uint32_t n) { return BehaviourEntry{EntryOf(step)}.params()[n - 1]; }

// ---- The AI step's routine parameters --------------------------------------------

// The parameter block of movement kind `kind`, 0 when the kind takes none or
// the plan names a point or route that is not there.
GuestAddr FillAiBlock(GuestAddr block, std::int32_t kind, GuestAddr entry, std::int32_t b, GuestAddr stage) {
  // The routine parameter block is filled from the game data, the current area and the stage.
  const GuestAddr data = U32(kGuestGameDataWord);
  const GuestAddr state = State();
  // With no game state the area is -1, and the area lookups below get -1.
  const std::int32_t area = state != 0 ? Area(state) : -1;
  // The inside word picks which of the stage's route graphs and hop tables is used.
  const GuestAddr variant = U32(kGuestInsideWord);
  const MoveParams params{block};
  // These words go into the block before the kind is examined, so they are written even when the
  // function then returns 0.
  params.network() = GuestPtr<PointSet>(GameData_GetPointSet(data, area));
  if (stage != 0) {
    params.word_a() = GuestPtr<GuestField<std::uint32_t>>(Stage{stage}.route_graph(variant));
    params.hops() = GuestPtr<GuestField<std::uint32_t>>(Stage{stage}.next_hops(variant));
  }
  const GuestAddr targets = GameData_GetAreaTargets(data, area);
  // With no target table the count is 0, so target_point rejects every index.
  const std::int32_t count = targets != 0 ? PointSet{targets}.count().get() : 0;
  // Yields the address of target point n, or 0 when n is out of range or the table has no points.
  auto target_point = [&](std::int32_t n) {
    return n >= 0 && n < count && PointSet{targets}.points() ? PointSet{targets}.point(static_cast<std::uint32_t>(n)) : 0;
  };
  // v2 and v3 are the entry's p2 and p3.
  const std::int32_t v2 = BehaviourEntry{entry}.params()[1], v3 = BehaviourEntry{entry}.params()[2];
  switch (kind) {
    // Walk to target point v2, with arrival radius 0.8, v3 as the run value and sidestepping on.
    case 2: {
      const GuestAddr p = target_point(v2);
      if (p == 0) return 0;
      const ToPointParams to{block};
      std::memcpy(Guest_Ptr(to.point().addr()), Guest_Ptr(p), to.point().kSize);
      to.radius() = 0.8f;
      to.run() = v3;
      to.sidestep() = 1;
      return block;
    }
    case 3: {
      // v3 is in milliseconds, so 2500 gives 2.5 seconds and -1 means one second.
      const float seconds = v3 == -1 ? 1.0f : static_cast<float>(v3) / 1000.0f;
      const ToCharaParams to{block};
      to.target() = GuestPtr<CharaStatus>(StatusOf(b));
      to.radius() = seconds;
      // A zero time, from v3 = 0, makes the approach untimed.
      to.timed() = seconds == 0.0f ? 0 : 1;
      to.run() = v2;
      return block;
    }
    case 4: {
      if (data == 0 || area < 0) return 0;
      const GameData gd{data};
      if (!gd.point_groups() || static_cast<std::uint32_t>(area) >= gd.point_group_count()) return 0;
      const PointGroup routes = gd.point_group(static_cast<std::uint32_t>(area));
      const auto n = static_cast<std::int32_t>(routes.count().get());
      // v2 = -1 picks a random route of the area; with no routes r is -1 and is rejected just
      // below.
      const std::int32_t r = v2 == -1 ? (n > 0 ? Host_Rand() % n : -1) : v2;
      if (r < 0 || r >= n) return 0;
      const GuestPtr<PointSet> route = routes.set(static_cast<std::uint32_t>(r));
      if (!route) return 0;
      const PathParams path{block};
      path.count() = route->count();
      path.points() = route->points().get();
      path.run() = v3;
      path.sidestep() = 1;
      return block;
    }
    case 5: {
      // Leave toward one of the first ten target points, drawn at random. If the area has 6 and
      // the draw is 8, target_point gives 0 and no block is made.
      const GuestAddr p = target_point(Host_Rand() % 10);
      if (p == 0) return 0;
      const LeaveParams leave{block};
      std::memcpy(Guest_Ptr(leave.point().addr()), Guest_Ptr(p), leave.point().kSize);
      leave.run() = v2;
      leave.sidestep() = 1;
      return block;
    }
    // Follow character b, with the whole target table handed over as the point set; there is no
    // range check here.
    case 6: {
      const FollowParams follow{block};
      follow.followed() = GuestPtr<CharaStatus>(StatusOf(b));
      follow.points() = GuestPtr<PointSet>(targets);
      follow.run() = v2;
      follow.sidestep() = 1;
      return block;
    }
    // Any other kind gets no block, and the routine is created with 0.
    default: return 0;
  }
}

// ---- Commands ------------------------------------------------------------------------

struct Command {
  // The registry, the owner's behaviour record, the entry being run, and the field parts that
  // commands use.
  GuestAddr registry, behaviour, entry, field, spawner, list, manager;
  // a and b are the entry's two actor codes after Resolve.
  std::int32_t owner, a, b;
  // Parameter p1..p5 of the entry.
  std::int32_t p(std::uint32_t n) const { return BehaviourEntry{entry}.params()[n - 1]; }
  // The behaviour record of id in this registry, 0 when none.
  GuestAddr RecordOf(std::int32_t id) const { return TalkRegistry_Find(registry, id); }
};

// Handles kinds 16, 36 and 44. Kind 44 records a wait, 36 builds a TalkSelect step, and the others
// build a Serif step.
void Speech(const Command& k, std::int32_t kind) {
  // An unresolved actor releases character 0 instead of speaking.
  if (k.a == -1 || k.b == -1) {
    TalkRegistry_ReleasePlayer(k.field, k.list);
    return;
  }
  // Kind 44 replaces the owner's wait. Only the first match is erased; in this file waits are
  // added only here, so each owner holds at most one.
  if (kind == 44) {
    const GuestAddr list = k.registry + tr::kWaits;
    for (GuestAddr n = GList_First(list); n != GList_End(list) && n != 0; n = GList_NodeNext(n)) {
      const GuestAddr w = GList_NodeValue(n);
      if (w == 0 || I32(w + tr::kWaitOwner) != k.owner) continue;
      GList_Erase(list, n);
      Guest_Free(Guest_Ptr(w));
      break;
    }
    // The wait keeps p1 as the plan step Prompt jumps the owner to once the talk is accepted.
    const GuestAddr w = Guest_Addr(Guest_Alloc(tr::kWaitSize));
    if (w == 0) return;
    SetI32(w + tr::kWaitOwner, k.owner);
    SetI32(w + tr::kWaitPosition, k.p(1));
    SetI32(w + tr::kWaitActor, k.a);
    SetI32(w + tr::kWaitFor, k.b);
    // If the insert fails the record is freed rather than left unlisted.
    if (GList_Insert(list, GList_End(list), w) == 0) Guest_Free(Guest_Ptr(w));
    return;
  }
  // With p4 set, a choice (36) needs b engaged with a, and any other line needs b not engaged. On
  // a mismatch the camera and a's lines end and the owner's plan jumps to p4 without a step.
  const std::int32_t v4 = k.p(4);
  if (v4 != -1) {
    if (const GuestAddr chara_b = CharaList_Find(k.list, k.b); chara_b != 0) {
      const bool engaged =
          NpcBehaviour_IsEngaged(chara_b, k.manager, k.registry + tr::kBehaviours, k.a) != 0;
      if (engaged != (kind == 36)) {
        Talk_EndCamera(k.manager, CameraManagerOf(k.field), k.list, k.a, k.b);
        Talk_FinishLinesOf(k.manager, k.a);
        Jump(k.behaviour, v4);
        return;
      }
    }
  }
  // The step size depends on the type: TalkSelect for 36, Serif for every other kind.
  const GuestAddr step = NewStep(kind == 36 ? tr::kTalkSelectSize : tr::kSerifSize);
  if (step != 0) {
    if (kind == 36)
      TalkSelect_Ctor(step, k.owner, k.entry, k.list, k.manager);
    else
      Serif_Ctor(step, k.owner, k.entry, k.list, k.manager);
    // The line id the constructor stored makes the manager show the line.
    Talk_ActivateLine(k.manager, I32(step + tr::kLineId));
  }
  // The step is stored even when NewStep failed, so the owner's previous line is always replaced.
  StoreStep(k.registry + tr::kLines, k.owner, step);
  const std::int32_t v3 = k.p(3);
  // Only kind 16 plays a voice effect, p3 on character a, and only when a is in the list.
  if (kind == 16 && v3 != -1 && CharaList_Find(k.list, k.a) != 0)
    Sound_PlayCharaSe(CharaStatus_Voice(CharaStatus{CharaList_GetStatus(k.list, k.a)}), v3);
}

void AiCommand(const Command& k) {
  // a must be a real character other than 0, and b must resolve.
  if (k.a == -1 || k.a == 0 || k.b == -1) return;
  const GuestAddr chara = CharaList_Find(k.list, k.a);
  if (chara == 0) return;
  const GuestAddr step = NewStep(tr::kAiSize);
  // A failed NewStep skips construction, but the foe change below still happens.
  if (step != 0) AI_Ctor(step, k.owner, k.entry, chara, Field{k.field}.stage()->addr());
  // With p1 = 1, a turns hostile: its record's mode is set to 1 and its foe becomes b, or 0 when b
  // is a itself. Any other p1 clears a's foe.
  if (k.p(1) == 1) {
    if (const GuestAddr record = k.RecordOf(k.a); record != 0) NpcBehaviour_SetMode(record, 1);
    CharaList_SetFoe(k.list, k.a, k.b == k.a ? 0 : k.b, 0);
  } else {
    CharaList_ClearFoe(k.list, k.a);
  }
  // The step is keyed by a, not by the owner, so StepCharacter runs it as a's AI.
  StoreStep(k.registry + tr::kAis, k.a, step);
}

// Kind 19: the owner made active and placed on a point of set V1 (V2 the
// index, -1 chosen). Only the move needs a usable point: without one the owner
// still shows and the generator is still seeded.
void PlaceOwner(const Command& k) {
  CharaList_SetActive(k.list, k.owner, 1);
  Random_Seed(U32(kSeedWord));
  const GuestAddr area = AreaRecord(k.p(1));
  if (area == 0) return;
  const std::int32_t n = SpawnPoints{area}.count(), wanted = k.p(2);
  // wanted must be -1, meaning choose, or an index below the set's count.
  if (n <= 0 || wanted < -1 || wanted >= n) return;
  const GuestAddr used_list = k.registry + tr::kUsedPoints;
  // The copy of the used list keeps its storage between calls: characters
  // placing themselves in play allocate nothing on the host.
  static thread_local std::vector<std::int32_t> store;
  KeptVector<std::int32_t> kept(store);
  std::vector<std::int32_t>& used = kept.items;
  // The guest list of used points is copied into the kept host vector for the chooser.
  for (GuestAddr node = GList_First(used_list); node != GList_End(used_list) && node != 0;
       node = GList_NodeNext(node))
    used.push_back(static_cast<std::int32_t>(GList_NodeValue(node)));
  const std::size_t before = used.size();
  // The chooser appends the index it draws; a fixed wanted index is returned without being
  // appended.
  const std::int32_t index = TalkRegistry_ChoosePoint(n, wanted, used, &Random_Next);
  // Only a newly appended index goes into the guest list, so later placements avoid it.
  if (used.size() > before) GList_Insert(used_list, GList_End(used_list), static_cast<std::uint32_t>(used.back()));
  if (const GuestAddr p = SetPoint(k.p(1), index); p != 0) CharaList_SetPosition(k.list, k.owner, p);
}

// Turns the owner toward point p1 of set 2. Nothing happens when the point or matrix is missing,
// or when the point is exactly at the owner's translation (byte 48).
void FacePoint(const Command& k) {
  if (k.a == -1) return;
  const GuestAddr p = SetPoint(2, k.p(1));
  const GuestAddr matrix = CharaList_GetMatrix(k.list, k.owner);
  if (p == 0 || matrix == 0 || SamePlace(p, matrix + 48)) return;
  // The turn is made on a scratch copy and handed back through the list.
  Scratch copy(64);
  if (copy.at() == 0) return;
  std::memcpy(Guest_Ptr(copy.at()), Guest_Ptr(matrix), 64);
  Matrix_TurnToward(copy.at(), p);
  CharaList_SetMatrix(k.list, k.owner, copy.at());
}

// Kind 49 first ends, by force, every pairing held by a or b and by each one's former partner.
// With p1 = 0 it stops there and only unpairs; otherwise it links a and b both ways and sets b's
// partner state to 1.
void Pair(const Command& k) {
  if (k.a == -1 || k.b == -1) return;
  for (const std::int32_t id : {k.a, k.b}) {
    // The old partner is read before EndPairing clears it.
    const std::int32_t old = CharaList_GetPartner(k.list, id);
    TalkRegistry_EndPairing(k.registry, id, k.list, k.manager, 1);
    TalkRegistry_EndPairing(k.registry, old, k.list, k.manager, 1);
  }
  if (k.p(1) == 0) return;
  CharaList_SetPartner(k.list, k.a, k.b);
  CharaList_SetPartner(k.list, k.b, k.a);
  CharaList_SetPartnerState(k.list, k.b, 1);
}

// Spawns an object of `kind` at point, with an upright placed matrix built in scratch. tossed
// chooses Objects_SpawnTossed over Objects_Spawn.
void SpawnAt(GuestAddr objects, std::int32_t kind, GuestAddr point, bool tossed) {
  Scratch m(64);
  if (m.at() == 0) return;
  PlacedMatrix(m.at(), point);
  if (tossed) {
    Objects_SpawnTossed(objects, kind, m.at());
  } else {
    Objects_Spawn(objects, kind, m.at());
  }
}

// The item code of an object kind (the kinds table is global).
std::int32_t ItemCode(std::int32_t kind) { return ObjectKinds_GetTakeCheck(0, kind); }

// Runs one command. The result is -1 except for kind 48, which returns p1, and kind 59, which
// returns 128. TalkRegistry_Update keeps the last non -1 value as the frame's result.
std::int32_t RunKind(const Command& k, std::int32_t kind) {
  const GuestAddr objects = Field{k.field}.objects().get().addr();
  switch (kind) {
    // Kind 0 stops the owner's talk: its lines, motion and waits.
    case 0: TalkRegistry_StopTalk(k.registry, k.owner, k.manager); break;
    case 2: {
      if (k.a == -1) break;
      // The motion step is keyed by the owner and replaces any earlier one; kind 53 stores into
      // the same map.
      const GuestAddr step = NewStep(tr::kMotionSize);
      if (step != 0) Motion_Ctor(step, k.owner, k.entry, k.list);
      StoreStep(k.registry + tr::kMotions, k.owner, step);
      break;
    }
    case 3: AiCommand(k); break;
    case 4:
      // A positional sound effect p1 at a's position, only when a exists and has a status.
      if (k.a != -1 && CharaList_Find(k.list, k.a) != 0)
        if (const GuestAddr s = CharaList_GetStatus(k.list, k.a); s != 0)
          Sound_PlaySe(k.p(1), PositionOf(s), kVolume);
      break;
    case 5:
      if (k.a != -1 && CharaList_Find(k.list, k.a) != 0 && k.p(1) != -1)
        Sound_PlayCharaSe(CharaStatus_Voice(CharaStatus{CharaList_GetStatus(k.list, k.a)}), k.p(1));
      break;
    case 16:
    case 36:
    case 44: Speech(k, kind); break;
    // Restarts the owner's plan at step p1.
    case 17: TalkRegistry_Restart(k.registry, k.p(1), k.owner, k.list, k.manager); break;
    case 19: PlaceOwner(k); break;
    case 20: FacePoint(k); break;
    case 35:
      if (k.a == -1) break;
      // a = 0 is taken to mean the owner's own record.
      if (const GuestAddr r = k.RecordOf(k.a == 0 ? k.owner : k.a); r != 0) NpcBehaviour_SetPartners(r, k.entry);
      break;
    case 37: Spawner_MarkForPlacement(k.spawner, k.list, k.owner); break;
    case 38:
      if (k.a == -1) break;
      if (const GuestAddr r = k.RecordOf(k.a); r != 0) NpcBehaviour_SetMode(r, k.p(1));
      break;
    case 40:
      if (k.a == -1 || k.b == -1) break;
      Talk_EndCamera(k.manager, CameraManagerOf(k.field), k.list, k.a, k.b);
      Talk_FinishLinesOf(k.manager, k.a);
      break;
    case 45:
      Hud_AddMessage(Hud(), BehaviourEntry{k.entry}.data().get().addr(),
                     Saturate(k.p(1) / 1000.0 * static_cast<double>(Fps())), 0);
      break;
    // Removes every serif (-1) and hands p1 back as the frame result.
    case 48: Talk_DeleteSerif(k.manager, -1); return k.p(1);
    case 49: Pair(k); break;
    case 52:
      if (k.a != -1) RequestSheathe(k.RecordOf(k.a));
      break;
    case 53: {
      if (k.a == -1) break;
      const std::int32_t v1 = k.p(1);
      // p1 = -1 means face character b rather than a point; a named point that is missing drops
      // the command.
      const GuestAddr p = v1 == -1 ? 0 : SetPoint(2, v1);
      if (v1 != -1 && p == 0) break;
      const GuestAddr step = NewStep(tr::kDirectionSize);
      if (step != 0) Direction_Ctor(step, k.owner, k.entry, k.list, p);
      StoreStep(k.registry + tr::kMotions, k.owner, step);
      break;
    }
    case 59: {
      // Character 0's talk partner, if any, loses the camera and its lines before all serifs go.
      const std::int32_t p = Talk_GetPartner(k.manager, 0);
      if (p != -1) {
        Talk_EndCamera(k.manager, CameraManagerOf(k.field), k.list, 0, p);
        Talk_FinishLinesOf(k.manager, p);
      }
      Talk_DeleteSerif(k.manager, -1);
      return 128;
    }
    case 60: CharaList_SetActive(k.list, k.owner, 1); break;
    case 63: {
      ClearStateText(&GameState::talk_text, GameState::kTalkTextSize);
      // Under 240 bytes the text fits 119 units plus the terminator; a longer text leaves the area
      // cleared.
      if (BehaviourEntry{k.entry}.data_length() < 240) WriteStateText(&GameState::talk_text, EntryText(k.entry, 0), 119);
      break;
    }
    case 67: Calendar_SetFrozen(Calendar_Get(), k.p(1)); break;
    case 70: {
      ClearStateText(&GameState::item_name, GameState::kItemNameSize);
      const std::u16string text = EntryText(k.entry, 0);
      // A name of 24 units or more leaves the area cleared, but the HUD message is still shown.
      if (text.size() < 24) WriteStateText(&GameState::item_name, text, 23);
      // The message lasts 3.5 seconds: at 30 fps, 105 frames.
      Hud_AddMessage(Hud(), BehaviourEntry{k.entry}.data().get().addr(), Saturate(static_cast<double>(Fps()) * 3.5), 0);
      Calendar_CheckOvertime(Calendar_Get());
      break;
    }
    case 71:
      // Jumps to p3 when slot p1 holds the item whose code belongs to object kind p2.
      if (ItemSlots_Contains(State(), k.p(1), ItemCode(k.p(2))) != 0) Jump(k.behaviour, k.p(3));
      break;
    case 73:
      if (k.a != -1)
        if (const GuestAddr s = StatusOf(k.a); s != 0) SpawnAt(objects, k.p(1), PositionOf(s), true);
      break;
    case 76: ItemSlots_DropRange(State()); break;
    case 77:
      if (k.a == -1) break;
      if (const GuestAddr r = k.RecordOf(k.a); r != 0) NpcBehaviour{r}.reactions_off() = k.p(1);
      break;
    case 79:
      // Only the low byte of the item code is stored; a failed append (0) jumps to p3.
      if (ItemSlots_Append(State(), k.p(1), ItemCode(k.p(2)) & 0xFF) == 0)
        Jump(k.behaviour, k.p(3));
      break;
    case 80:
      if (const GuestAddr p = SetPoint(k.p(2), k.p(3)); p != 0) SpawnAt(objects, k.p(1), p, false);
      break;
    case 83:
      if (k.a == -1) break;
      // p1 is narrowed to 16 bits for the hit-point floor.
      if (const CharaStatus s{StatusOf(k.a)}; s) s.hp_floor() = static_cast<std::int16_t>(k.p(1));
      break;
    case 87: Calendar_EndPeriod(Calendar_Get()); break;
    // Writes up to 127 units without clearing the area first.
    case 88: WriteStateText(&GameState::outside_text, EntryText(k.entry, 0), 127); break;
    case 91: ItemSlots_Remove(State(), ItemCode(k.p(1))); break;
    default: break;
  }
  return -1;
}

// ---- The scheduler -------------------------------------------------------------------

void Prompt(GuestAddr registry, GuestAddr list, GuestAddr manager) {
  // The talk prompt: measures every waiter against the character it waits for, picks one, shows
  // the prompt and, on acceptance, starts that talk.
  const GuestAddr waits = registry + tr::kWaits;
  // Kept between frames: a frame with characters waiting allocates nothing.
  static thread_local std::vector<GuestAddr> records;
  static thread_local std::vector<TalkWaiter> waiters;
  records.clear();
  waiters.clear();
  // The variable is read each frame, so the dump can be switched on while running.
  const bool dump = Env("QMR_DUMP_TALK");
  for (GuestAddr n = GList_First(waits); n != GList_End(waits) && n != 0; n = GList_NodeNext(n)) {
    const GuestAddr w = GList_NodeValue(n);
    if (w == 0) continue;
    const std::int32_t a = I32(w + tr::kWaitActor), b = I32(w + tr::kWaitFor);
    const GuestAddr sa = CharaList_GetStatus(list, a), sb = CharaList_GetStatus(list, b);
    // A wait whose actor or target has no status is skipped for this frame but kept.
    if (sa == 0 || sb == 0) continue;
    const float* pa = static_cast<const float*>(Guest_Ptr(PositionOf(sa)));
    const float* pb = static_cast<const float*>(Guest_Ptr(PositionOf(sb)));
    // For each waiter: its distance to b, how squarely b faces a, and whether a and b have a clear
    // line.
    const TalkWaiter t{Vec3_Distance(pa, pb), Talk_FacingDot(CharaStatus{sb}.matrix().addr(), PositionOf(sa)),
                       Chara_HasClearLine(a, b)};
    if (dump) {
      std::printf("[talk] %d waits for %d: distance %.2f, facing %.2f, sight %d\n", a, b,
                  static_cast<double>(t.distance), static_cast<double>(t.facing), t.sight ? 1 : 0);
      std::fflush(stdout);
    }
    // records and waiters are filled together, so index k names the same wait in both.
    records.push_back(w);
    waiters.push_back(t);
  }
  const std::int32_t chosen = TalkRegistry_ChooseWaiter(waiters);
  // No qualifying waiter, or a drawn sword on character 0, means no prompt this frame.
  if (chosen < 0 || (CharaList_GetBodyFlags(list, 0) & kSwordDrawn) != 0) return;
  const GuestAddr w = records[static_cast<std::size_t>(chosen)];
  const std::int32_t owner = I32(w + tr::kWaitOwner), position = I32(w + tr::kWaitPosition);
  const std::int32_t a = I32(w + tr::kWaitActor);
  const CharaStatus sa{CharaList_GetStatus(list, a)};
  Guest_WriteU32(kPromptShow, sa.addr());
  Guest_WriteU32(kPromptShow + 4, sa.name_chars().get().addr());
  // The third word of the prompt record is always 2.
  SetI32(kPromptShow + 8, 2);
  SetI32(kPromptShow + 12, sa.has_word8() != 0 ? 1 : 0);
  Hud_ShowTalkPrompt(Hud(), kPromptShow);
  const std::uint32_t pad = Pad_GetManager();
  // The prompt is shown on every qualifying frame; only a press that meets this test goes on to
  // start the talk.
  if ((Pad_GetPressed(pad, 0) & kAccept) == 0 || (Pad_GetHeld(pad, 0) & kHoldOff) != 0) return;
  // The owner's plan jumps to the wait's stored step, a's own talk stops, and the state's talk
  // count rises.
  if (const GuestAddr b = TalkRegistry_Find(registry, owner); b != 0) {
    Jump(b, position);
    TalkRegistry_StopTalk(registry, a, manager);
    if (const GameState state{State()}; state) ++state.talks();
  }
  // Stopping the waiting actor's talk may have freed the record already.
  RemoveWait(registry, w);
}

// The six trigger checks, all evaluated; whether any fired.
bool Checks(GuestAddr registry, GuestAddr d, GuestAddr list, GuestAddr manager, GuestAddr r) {
  // Every check runs because `any` stands to the right of each ||, so each check's side effects
  // happen on every call.
  const GuestAddr map = registry + tr::kBehaviours;
  bool any = NpcBehaviour_CheckNotice(d, map, list, manager, r) != 0;
  any = (NpcBehaviour_CheckHpLow(d, list) != 0) || any;
  any = (NpcBehaviour_CheckHpLowInStance(d, list) != 0) || any;
  any = (NpcBehaviour_CheckStruck(d, list) != 0) || any;
  any = (NpcBehaviour_CheckTalkState(d, map) != 0) || any;
  any = (NpcBehaviour_CheckFoeChanged(d, list) != 0) || any;
  return any;
}

// The reaction rules after the down reaction, in order; whether one fired.
bool React(GuestAddr registry, GuestAddr d, GuestAddr list, GuestAddr manager, GuestAddr r) {
  // Unlike Checks, these stop at the first rule that fires, so the order sets their priority.
  return NpcBehaviour_ReactFlag10000(d, list, r) != 0 || NpcBehaviour_ReactState6(d, list, r) != 0 ||
         NpcBehaviour_ReactState5(d, list, r) != 0 || NpcBehaviour_ReactPartner(d, list, r) != 0 ||
         NpcBehaviour_ReactState3(d, list, r) != 0 ||
         NpcBehaviour_ReactState2(d, registry + tr::kBehaviours, list, manager, r) != 0 ||
         NpcBehaviour_ReactStruck(d, list, r) != 0;
}

struct Frame {
  GuestAddr registry, field, spawner, list, manager;
  // The last non -1 command result of the frame, or -1.
  std::int32_t result = -1;
};

void StepCharacter(Frame& f, std::int32_t e, GuestAddr d, GuestAddr r) {
  const GuestAddr reg = f.registry;
  const NpcBehaviour bh{d};
  // A pending activation from TalkRegistry_Add is applied here: the flag is copied to the
  // character, its routine is set, and the request is cleared.
  if (bh.active_request() != 0) {
    Chara{r}.active() = bh.active_value();
    CharaList_SetRoutine(f.list, e, 2, 0, 0);
    bh.active_request() = 0;
  }
  // Steps run in a fixed order each frame: weapon, motion, line, then AI.
  NpcBehaviour_StepWeapon(d, r);
  TalkRegistry_RunStep(reg + tr::kMotions, e, d);
  // A line that ends with -1, as a Serif whose listener is busy does, also finishes the
  // character's lines.
  if (TalkRegistry_RunStep(reg + tr::kLines, e, d) == -1) Talk_FinishLinesOf(f.manager, e);
  // An AI ending in -1 (kinds 5 and 6) has the spawner mark the character for placement.
  const std::int32_t h = TalkRegistry_RunStep(reg + tr::kAis, e, d);
  bool cancelled_by_hold = false;
  if (h == -1) Spawner_MarkForPlacement(f.spawner, f.list, e);
  // The down reaction is tried before the removal test and decides `reacted` below without React
  // being consulted.
  const bool down = NpcBehaviour_ReactDown(d, f.list, r) != 0;
  // A reaction, check or restart may remove the record: stop there.
  auto gone = [&] { return TalkRegistry_Find(reg, e) != d; };
  if (gone()) return;
  // An AI that ended with -1 while reactions are off: the checks run for their effects only, the
  // steps are cancelled, and reactions are skipped.
  if (h == -1 && bh.reactions_off() != 0) {
    Checks(reg, d, f.list, f.manager, r);
    if (gone()) return;
    TalkRegistry_CancelSteps(reg, e, f.manager);
    cancelled_by_hold = true;
  }
  if (!cancelled_by_hold) {
    // Reactions apply only while reactions_off is 0.
    const bool reacted = bh.reactions_off() == 0 && (down || React(reg, d, f.list, f.manager, r));
    if (gone()) return;
    if (reacted) {
      CharaList_SetBehaviourWord(f.list, e, 0);
      TalkRegistry_CancelSteps(reg, e, f.manager);
      const std::int32_t p = CharaList_GetPartner(f.list, e);
      // An unforced EndPairing refuses in state 4. When it does end the pairing, the partner's
      // side is ended by force.
      if (TalkRegistry_EndPairing(reg, e, f.list, f.manager, 0) == 1 && p != -1)
        TalkRegistry_EndPairing(reg, p, f.list, f.manager, 1);
      Talk_EndCamera(f.manager, CameraManagerOf(f.field), f.list, e, 0);
      Talk_FinishLinesOf(f.manager, e);
    }
    if (gone()) return;
    const bool fired = Checks(reg, d, f.list, f.manager, r);
    if (gone()) return;
    // A fired check or an AI ending in -1 cancels every step of the character.
    if (fired || h == -1) TalkRegistry_CancelSteps(reg, e, f.manager);
  }
  // A foe that has fallen ends the fight: back to the everyday plan.
  if ((CharaList_GetBodyFlags(f.list, e) & kSwordDrawn) != 0) {
    const GuestPtr<CharaStatus> status = Chara{r}.status();
    const GuestPtr<CharaStatus> foe = status ? status->foe().get() : GuestPtr<CharaStatus>();
    // Requires a foe with a nonzero id at under one hit point, and no sheathe request already
    // pending; the Restart then asks for one.
    if (foe && foe->id() != 0 && foe->hp() < 1 && bh.sheathe() == 0) {
      CharaList_ClearFoe(f.list, e);
      TalkRegistry_Restart(reg, 0, e, f.list, f.manager);
    }
  }
  if (gone()) return;
  // NpcBehaviour_Step returns the plan's next entry to run, or 0 when there is none this frame.
  const GuestAddr entry = NpcBehaviour_Step(d, e, reg + tr::kBehaviours, f.list);
  if (entry == 0) return;
  const std::int32_t rc = TalkRegistry_RunCommand(reg, e, d, entry, f.field, f.spawner);
  if (rc != -1) f.result = rc;
}

}  // namespace

// ---- The registry --------------------------------------------------------------------

void TalkRegistry_Init(GuestAddr registry) {
  // The registry's own lists and maps are set up on each call; the shared id list is handled only
  // once.
  GList_Init(registry + tr::kUsedPoints);
  for (const GuestAddr m : {tr::kBehaviours, tr::kMotions, tr::kLines, tr::kAis}) GMap_Init(registry + m);
  GList_Init(registry + tr::kWaits);
  // The image's list starts zeroed; a list once made always links its end.
  if (GList_First(tr::kIdList) == 0) GList_Init(tr::kIdList);
  // The id list loads once, until TalkRegistry_Reset clears the flag.
  if (I32(tr::kIdListLoaded) != 0) return;
  GList_Clear(tr::kIdList);
  if (const GuestAddr file = GameFile_New(); file != 0) {
    GameFile_OpenAsset(file, tr::kIdListAsset);
    const std::int32_t size = GameFile_Size(file);
    // A file under 4 bytes cannot hold the count word and loads nothing.
    if (const GuestAddr bytes = size >= 4 ? GameFile_LoadToGuest(file, 0) : 0; bytes != 0) {
      // The count comes from the file: never past its end.
      const std::uint32_t count =
          std::min<std::uint32_t>(U32(bytes), (static_cast<std::uint32_t>(size) - 4) / 4);
      // The ids are appended in file order after the count word.
      for (std::uint32_t k = 0; k < count; ++k) GList_Insert(tr::kIdList, GList_End(tr::kIdList), U32(bytes + 4 + 4 * k));
      Guest_Free(Guest_Ptr(bytes));
    }
    GameFile_Delete(file);
  }
  // The flag is set even when the file failed to open or load, so no retry happens until Reset.
  SetI32(tr::kIdListLoaded, 1);
}

// Returns the behaviour record of id, 0 for a null registry or an unknown id.
GuestAddr TalkRegistry_Find(GuestAddr registry, std::int32_t id) {
  return registry == 0 ? 0 : MapValue(registry + tr::kBehaviours, id);
}

// An id already present has its record reset and an activation requested, which StepCharacter
// applies. Otherwise a zeroed record is built from the blob and the shared id list. It is
// destroyed if the map insert fails.
void TalkRegistry_Add(GuestAddr registry, std::int32_t id, GuestAddr blob, std::int32_t length) {
  if (registry == 0) return;
  if (const GuestAddr b = TalkRegistry_Find(registry, id); b != 0) {
    NpcBehaviour_Reset(b);
    NpcBehaviour{b}.active_value() = 1;
    NpcBehaviour{b}.active_request() = 1;
    return;
  }
  const GuestAddr b = Guest_Addr(Guest_Alloc(NpcBehaviour::kSize));
  if (b == 0) return;
  std::memset(Guest_Ptr(b), 0, NpcBehaviour::kSize);
  NpcBehaviour_Ctor(b, blob, length, tr::kIdList);
  if (GMap_InsertInt(registry + tr::kBehaviours, id, static_cast<std::int32_t>(b)) == 0) NpcBehaviour_Dtor(b, 1);
}

void TalkRegistry_Clear(GuestAddr registry, std::int32_t flag) {
  if (registry == 0) return;
  // Records and steps are collected first and the maps emptied, then each is destroyed, so no
  // destructor sees its own map entry.
  GList_Clear(registry + tr::kUsedPoints);
  const std::vector<GuestAddr> records = Values(registry + tr::kBehaviours);
  GMap_Clear(registry + tr::kBehaviours);
  for (const GuestAddr b : records)
    if (b != 0) NpcBehaviour_Dtor(b, 1);
  for (const GuestAddr m : {tr::kMotions, tr::kLines, tr::kAis}) {
    const std::vector<GuestAddr> steps = Values(registry + m);
    GMap_Clear(registry + m);
    for (const GuestAddr s : steps) DestroyStep(s);
  }
  const GuestAddr waits = registry + tr::kWaits;
  for (GuestAddr n = GList_First(waits); n != GList_End(waits) && n != 0; n = GList_NodeNext(n))
    if (const GuestAddr w = GList_NodeValue(n); w != 0) Guest_Free(Guest_Ptr(w));
  GList_Clear(waits);
  // The registry block itself is freed only when the flag calls for it.
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(registry));
}

// Empties the shared id list and clears its flag, so the next Init reloads it.
void TalkRegistry_Reset() {
  if (GList_First(tr::kIdList) != 0) GList_Clear(tr::kIdList);
  SetI32(tr::kIdListLoaded, 0);
}

// Calls the step's Update (vtable slot 1). A result of 0 keeps the step. Any other result advances
// the current state's plan to the step's next entry and drops the step. The result is returned so
// callers can act on -1.
std::int32_t TalkRegistry_RunStep(GuestAddr map, std::int32_t id, GuestAddr behaviour) {
  const GuestAddr step = MapValue(map, id);
  if (step == 0) return 0;
  const std::int32_t r = GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(step), tr::kStepVtable,
                                                                   Guest_VtableSlotOffset(1), step);
  if (r == 0) return 0;
  const std::int32_t next = I32(step + tr::kStepNext);
  if (const std::int32_t s = behaviour != 0 ? StateOf(behaviour) : -1; next != -1 && s >= 0) {
    const NpcBehaviour bh{behaviour};
    const auto i = static_cast<std::uint32_t>(s);
    // Example: state 2 at step 7 with a step whose next is 8 ends with prev_step 7 and step 8,
    // timers cleared.
    bh.prev_step()[i] = bh.step()[i];
    bh.step()[i] = next;
    ClearTalkTimers(behaviour);
  }
  // The step is dropped only if Update left it stored, since Update may have replaced or removed
  // it.
  if (MapValue(map, id) == step) DropStep(map, id);
  return r;
}

void TalkRegistry_ReleasePlayer(GuestAddr field, GuestAddr list) {
  // Only acts while character 0's routine is paused.
  if (CharaList_IsRoutinePaused(list, 0) == 0) return;
  Talk_PushPlayerCamera(CameraManagerOf(field), list);
  CharaList_ResumeRoutine(list, 0);
  CharaList_ClearLookPoints(list);
  Talk_FinishLinesTo(Field{field}.talk().get().addr(), 0);
}

// Ends the character's lines, its motion and line steps, and its waits; its AI step keeps running.
void TalkRegistry_StopTalk(GuestAddr registry, std::int32_t id, GuestAddr manager) {
  Talk_FinishLinesOf(manager, id);
  DropStep(registry + tr::kMotions, id);
  DropStep(registry + tr::kLines, id);
  FreeWaitsOf(registry, id);
  ClearTalkTimers(TalkRegistry_Find(registry, id));
}

// Like StopTalk with the AI step included, but the behaviour record is destroyed as well; the map
// node goes before the destructor runs.
void TalkRegistry_Remove(GuestAddr registry, std::int32_t id, GuestAddr manager) {
  Talk_FinishLinesOf(manager, id);
  for (const GuestAddr m : {tr::kMotions, tr::kLines, tr::kAis}) DropStep(registry + m, id);
  const GuestAddr map = registry + tr::kBehaviours;
  if (const GuestAddr node = GMap_Find(map, id); node != GMap_End(map)) {
    const GuestAddr b = U32(GMap_NodeValue(node));
    GMap_Erase(map, node);
    if (b != 0) NpcBehaviour_Dtor(b, 1);
  }
  FreeWaitsOf(registry, id);
}

// Stops every step of the character and resets the current mode through its own setter. It also
// clears the hit-point, stance and foe trigger checks.
void TalkRegistry_CancelSteps(GuestAddr registry, std::int32_t id, GuestAddr manager) {
  TalkRegistry_StopTalk(registry, id, manager);
  DropStep(registry + tr::kAis, id);
  const GuestAddr b = TalkRegistry_Find(registry, id);
  if (b == 0) return;
  // The mode's own reset, the mode kept; then the hit-point, stance and foe
  // checks.
  const NpcBehaviour bh{b};
  NpcBehaviour_SetMode(b, bh.mode());
  bh.hp_armed() = 0;
  bh.hp_threshold() = 0;
  // The id list is cleared only if it was ever set up.
  if (GList_First(bh.hp_ids()) != 0) GList_Clear(bh.hp_ids());
  // The stance and foe checks, four words each.
  std::memset(Guest_Ptr(bh.stance_armed().addr()), 0, 32);
}

// Returns the plan to state 0 at step `position`, mode 0, with a sheathe request; every step is
// then cancelled.
void TalkRegistry_Restart(GuestAddr registry, std::int32_t position, std::int32_t id, GuestAddr list,
                          GuestAddr manager) {
  if (const GuestAddr b = TalkRegistry_Find(registry, id); b != 0) {
    ClearStates(b);
    NpcBehaviour{b}.step()[0] = position;
    NpcBehaviour_SetMode(b, 0);
    RequestSheathe(b);
  }
  CharaList_SetBehaviourWord(list, id, 0);
  TalkRegistry_CancelSteps(registry, id, manager);
}

std::int32_t TalkRegistry_EndPairing(GuestAddr registry, std::int32_t id, GuestAddr list, GuestAddr manager,
                                     std::int32_t force) {
  const GuestAddr b = TalkRegistry_Find(registry, id);
  // Refuses with 0 when the record is missing, or in state 4 unless forced; otherwise it returns
  // 1.
  if (b == 0 || (force == 0 && NpcBehaviour{b}.state() == 4)) return 0;
  // Only an active pairing (partner state nonzero) cancels the character's steps; states above 4
  // keep their arrays.
  if (CharaList_GetPartner(list, id) != -1 && CharaList_GetPartnerState(list, id) != 0) {
    if (NpcBehaviour{b}.state() <= 4) ClearStates(b);
    CharaList_SetBehaviourWord(list, id, 0);
    TalkRegistry_CancelSteps(registry, id, manager);
  }
  // The partner link is cleared on this side only; callers clear the other side.
  CharaList_SetPartner(list, id, -1);
  CharaList_SetPartnerState(list, id, 0);
  return 1;
}

std::int32_t TalkRegistry_RunCommand(GuestAddr registry, std::int32_t owner, GuestAddr behaviour, GuestAddr entry,
                                     GuestAddr field, GuestAddr spawner) {
  // Without a registry, entry or field there is nothing to run, and the result is -1.
  if (registry == 0 || entry == 0 || field == 0) return -1;
  const GuestAddr list = Field{field}.chara_list()->addr();
  Command k{registry, behaviour, entry, field, spawner, list, Field{field}.talk().get().addr(), owner, 0, 0};
  const BehaviourEntry en{entry};
  k.a = Resolve(en.code_a(), owner, entry, list);
  k.b = Resolve(en.code_b(), owner, entry, list);
  return RunKind(k, en.command());
}

// Returns wanted when it is not -1. Otherwise it draws an index and appends it to used if unused,
// or takes the lowest unused index instead. Example: count 4, used {1}, draw 1: index 0 is free,
// so 0 is appended and returned. With all four used, the first draw is reused.
std::int32_t TalkRegistry_ChoosePoint(std::int32_t count, std::int32_t wanted, std::vector<std::int32_t>& used,
                                      std::uint32_t (*draw)()) {
  if (wanted != -1) return wanted;
  const auto n = static_cast<std::uint32_t>(std::max(count, 0));
  // With count 0 every draw gives 0.
  auto random = [&] { return n == 0 ? 0 : static_cast<std::int32_t>(draw() % n); };
  auto in_use = [&](std::int32_t k) { return std::find(used.begin(), used.end(), k) != used.end(); };
  const std::int32_t first = random();
  if (!in_use(first)) {
    used.push_back(first);
    return first;
  }
  if (n == 0) return 0;
  for (std::int32_t k = 0; k < static_cast<std::int32_t>(n); ++k) {
    if (in_use(k)) continue;
    // A random index is used here only when used holds more entries than count.
    const std::int32_t index = used.size() > n ? random() : k;
    used.push_back(index);
    return index;
  }
  return used.size() > n ? random() : first;
}

// A waiter qualifies when it is under 3 units away, faces at least 0.6 and has a clear line. To
// replace the current choice it must be both closer and face better. Example: (2.0, 0.9) then
// (1.0, 0.7) keeps the first.
std::int32_t TalkRegistry_ChooseWaiter(const std::vector<TalkWaiter>& waiters) {
  float best_distance = 1000.0f, best_facing = 0.0f;
  std::int32_t chosen = -1;
  for (std::size_t k = 0; k < waiters.size(); ++k) {
    const TalkWaiter& w = waiters[k];
    if (!(w.distance < 3.0f && w.facing >= 0.6f && w.sight)) continue;
    if (w.distance < best_distance && w.facing > best_facing) {
      chosen = static_cast<std::int32_t>(k);
      best_distance = w.distance;
      best_facing = w.facing;
    }
  }
  return chosen;
}

// ---- The scheduler -------------------------------------------------------------------

std::int32_t TalkRegistry_Update(GuestAddr registry, GuestAddr field, GuestAddr spawner) {
  // Returns -1 without a registry or field; otherwise it returns the frame's last command result.
  if (registry == 0 || field == 0) return -1;
  Frame f{registry, field, spawner, Field{field}.chara_list()->addr(), Field{field}.talk().get().addr()};
  const GuestAddr map = registry + tr::kBehaviours;
  // A character whose down plan has run out leaves, one a frame.
  for (GuestAddr n = GMap_Begin(map); n != GMap_End(map) && n != 0; n = GMap_Next(n)) {
    const GuestAddr d = U32(GMap_NodeValue(n));
    // State 8 counts as finished once its step index reaches plan 8's entry count; only one such
    // character is removed per frame.
    if (d == 0 || NpcBehaviour{d}.state() != 8) continue;
    if (NpcBehaviour{d}.step()[8] < static_cast<std::int32_t>(NpcBehaviour{d}.plan(8).count().get())) continue;
    const std::int32_t e = GMap_NodeKey(n);
    CharaList_ClearFoe(f.list, e);
    TalkRegistry_Remove(registry, e, f.manager);
    break;
  }
  // The prompt is offered only while character 0 is not talking.
  if (Talk_IsTalking(f.manager, 0) == 0) Prompt(registry, f.list, f.manager);
  const std::int32_t variant = I32(kGuestInsideWord);
  // Commands may remove or restart any character: walk the ids as they were
  // and look each record up again.
  // The buffer is kept between frames so that a frame allocates nothing.
  static thread_local std::vector<std::int32_t> store;
  KeptVector<std::int32_t> kept(store);
  std::vector<std::int32_t>& ids = kept.items;
  KeysInto(map, ids);
  for (const std::int32_t e : ids) {
    const GuestAddr d = TalkRegistry_Find(registry, e);
    const GuestAddr r = d != 0 ? CharaList_Find(f.list, e) : 0;
    // Skips characters without a record, not ready, or on a different side of the inside word.
    if (r == 0 || Chara{r}.ready() == 0 || Chara{r}.inside() != variant) continue;
    // Inside, the character must also be in the interior whose number matches the field's exit
    // number.
    if (variant != 0 && Chara{r}.interior() != Field{field}.exit_number()) continue;
    StepCharacter(f, e, d, r);
  }
  // A busy flag on character 0 releases it from any paused talk routine.
  if ((CharaList_GetBodyFlags(f.list, 0) & kBusy) != 0) TalkRegistry_ReleasePlayer(field, f.list);
  return f.result;
}

// Runs only while the inside word is 1. Each registered character in the field's interior either
// leaves, if in state 8, or has its steps, record, state, partner and sword reset.
void TalkRegistry_UpdateTargets(GuestAddr registry, GuestAddr field) {
  if (registry == 0 || field == 0) return;
  const GuestAddr list = Field{field}.chara_list()->addr();
  if (list == 0 || !Field{field}.stage() || I32(kGuestInsideWord) != 1) return;
  const GuestAddr manager = Field{field}.talk().get().addr();
  const GuestAddr all = CharaList{list}.all();
  // The characters are collected first, then each is reset.
  std::vector<GuestAddr> charas;
  for (GuestAddr n = GList_First(all); n != GList_End(all) && n != 0; n = GList_NodeNext(n))
    if (const GuestAddr r = GList_NodeValue(n); r != 0) charas.push_back(r);
  for (const GuestAddr r : charas) {
    const Chara chara{r};
    const std::int32_t e = chara.id();
    if (e == 0 || chara.inside() != 1 || chara.interior() != Field{field}.exit_number()) continue;
    const GuestAddr d = TalkRegistry_Find(registry, e);
    if (d == 0) continue;
    if (NpcBehaviour{d}.state() == 8) {
      TalkRegistry_Remove(registry, e, manager);
      continue;
    }
    TalkRegistry_CancelSteps(registry, e, manager);
    NpcBehaviour_Reset(d);
    // The partner is read before the fresh state forgets it.
    const std::int32_t p = chara.partner();
    Chara_ResetState(r);
    chara.active() = 1;
    chara.engaged() = 0;
    chara.behaviour() = 0;
    chara.partner_state() = 0;
    CharaList_RerollSword(list, ItemDb_Get(), e);
    if (const GuestPtr<CharaSwords> holder = chara.swords(); holder) Sword_ResetWear(holder.addr());
    if ((CharaList_GetBodyFlags(list, e) & kSwordDrawn) != 0) CharaList_SheatheSword(list, e, 0);
    // Both sides of the old pairing are cleared, using the partner read before the reset.
    CharaList_SetPartner(list, e, -1);
    if (p != -1) {
      CharaList_SetPartnerState(list, p, 0);
      CharaList_SetPartner(list, p, -1);
    }
  }
}

// The id of the character's last attacker, or -1 when the character or an attacker is missing.
std::int32_t Talk_GetCharaTarget(std::int32_t id) {
  const GuestAddr r = CharaList_Find(U32(kGuestLineTestCharaList), id);
  if (r == 0) return -1;
  const GuestPtr<CharaStatus> attacker = Chara{r}.last_attacker();
  return attacker ? attacker->id() : -1;
}

// Cosine, in the xz plane, between the matrix's third row and the direction to point. Facing +z
// from the origin, a point at (0,0,5) gives 1 and one at (5,0,0) gives 0. A point exactly at the
// matrix gives 0.
float Talk_FacingDot(GuestAddr m, GuestAddr point) {
  const float dx = Guest_ReadF32(point) - Guest_ReadF32(m + 48);
  const float dz = Guest_ReadF32(point + 8) - Guest_ReadF32(m + 56);
  const float length = std::sqrt(dx * dx + dz * dz);
  const float r = length == 0.0f ? 3.4028235e38f : 1.0f / length;
  return dx * r * Guest_ReadF32(m + 32) + dz * r * Guest_ReadF32(m + 40);
}

// ---- Event steps ---------------------------------------------------------------------

GuestAddr Serif_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr manager) {
  // Builds a line from a to b: "%S" or "%s" in the text becomes the game-state name, so "Hi %s!"
  // with the name Kai becomes "Hi Kai!".
  const std::int32_t a = Resolve(BehaviourEntry{entry}.code_a(), owner, entry, list);
  const std::int32_t b = Resolve(BehaviourEntry{entry}.code_b(), owner, entry, list);
  StepHead(step, tr::kSerifVtable, owner, entry, NextOf(entry));
  const std::u16string raw = EntryText(entry, tr::kDefaultSerif);
  const GuestAddr state = State();
  const std::u16string name =
      state != 0 ? GuestText(GameState{state}.name().addr(), GameState{state}.name().kCount) : std::u16string();
  std::u16string text;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] == u'%' && k + 1 < raw.size() && (raw[k + 1] == u'S' || raw[k + 1] == u's')) {
      text += name;
      ++k;
    } else {
      text.push_back(raw[k]);
    }
  }
  const GuestAddr copy = GuestCopy(text);
  Guest_WriteU32(step + tr::kLineText, copy);
  if (Env("QMR_DUMP_ACTORS")) DumpSay(a, b, text);
  const std::int32_t v1 = BehaviourEntry{entry}.params()[0], v2 = BehaviourEntry{entry}.params()[1];
  // p2 milliseconds become frames, with -1 kept as -1; p1 = -1 passes 0 to the manager.
  const std::int32_t frames = v2 == -1 ? -1 : Saturate(static_cast<double>(Fps()) * (v2 / 1000.0));
  SetI32(step + tr::kLineId, Talk_AddLine(manager, StatusOf(a), StatusOf(b), copy, v1 == -1 ? 0 : v1, frames, owner));
  Guest_WriteU32(step + tr::kLineManager, manager);
  Guest_WriteU32(step + tr::kLineList, list);
  // The listener b is kept for Serif_Update's busy test.
  SetI32(step + tr::kLineExtra, b);
  return step;
}

// If p4 is set and the listener is busy, it sets next to p4 and returns -1. Otherwise it returns 0
// while the manager still shows the line and 1 once it is gone.
std::int32_t Serif_Update(GuestAddr step) {
  const std::int32_t v4 = P(step, 4);
  const GuestAddr list = U32(step + tr::kLineList);
  if (v4 != -1 && (CharaList_GetBodyFlags(list, I32(step + tr::kLineExtra)) & kBusy) != 0) {
    SetI32(step + tr::kStepNext, v4);
    return -1;
  }
  return Talk_IsLineActive(U32(step + tr::kLineManager), I32(step + tr::kLineId)) != 0 ? 0 : 1;
}

// Frees the text copy, nulls its pointer, then ends the destruction with flag.
GuestAddr Serif_Dtor(GuestAddr step, std::int32_t flag) {
  if (step == 0) return 0;
  if (const GuestAddr text = U32(step + tr::kLineText); text != 0) Guest_Free(Guest_Ptr(text));
  Guest_WriteU32(step + tr::kLineText, 0);
  return Guest_Addr(Guest_EndDestroy(Guest_Ptr(step), flag));
}

GuestAddr TalkSelect_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr manager) {
  // Next is always the following entry, even for a zero-duration entry.
  StepHead(step, tr::kTalkSelectVtable, owner, entry, BehaviourEntry{entry}.number() + 1);
  const std::u16string text = EntryText(entry, tr::kDefaultChoice);
  // Each CR or LF adds an option, so "Yes\nNo" gives 2 and a CR LF pair counts twice.
  const std::int32_t options = 1 + static_cast<std::int32_t>(std::count_if(
                                       text.begin(), text.end(), [](char16_t c) { return c == 13 || c == 10; }));
  const GuestAddr copy = GuestCopy(text);
  Guest_WriteU32(step + tr::kLineText, copy);
  // The choice goes from the owner to character 0 and lasts ten seconds of frames.
  SetI32(step + tr::kLineId, Talk_AddChoice(manager, StatusOf(owner), StatusOf(0), copy, 0, options, Fps() * 10));
  Guest_WriteU32(step + tr::kLineManager, manager);
  Guest_WriteU32(step + tr::kLineList, list);
  SetI32(step + tr::kLineExtra, options);
  return step;
}

std::int32_t TalkSelect_Update(GuestAddr step) {
  const GuestAddr entry = EntryOf(step);
  const GuestAddr manager = U32(step + tr::kLineManager);
  const std::int32_t v4 = BehaviourEntry{entry}.params()[3];
  // While character 0 is busy, the choice leaves toward p4.
  if (v4 != -1 && (CharaList_GetBodyFlags(U32(step + tr::kLineList), 0) & kBusy) != 0) {
    SetI32(step + tr::kStepNext, v4);
    return 1;
  }
  // Waits while the manager still shows its select line.
  if (Talk_IsLineActive(manager, I32(manager + talk::kSelectLine)) != 0) return 0;
  const std::int32_t answer = I32(manager + talk::kAnswer);
  // No answer yet, or one made for another owner, keeps the step waiting.
  if (answer < 1 || I32(manager + talk::kLastChooser) != I32(step + tr::kStepOwner)) return 0;
  const BehaviourEntry en{entry};
  const std::int32_t index = en.number();
  std::int32_t next = index + 1;  // timed out, or an answer past the five values
  // A cancel goes to p5, or repeats this entry when p5 is -1; answer 2, for example, goes to p2.
  if (answer == talk::kCancelled) {
    const std::int32_t v5 = en.params()[4];
    next = v5 == -1 ? index : v5;
  } else if (answer <= 5) {
    next = en.params()[static_cast<std::uint32_t>(answer - 1)];
  }
  SetI32(step + tr::kStepNext, next);
  return 1;
}

GuestAddr TalkSelect_Dtor(GuestAddr step, std::int32_t flag) { return Serif_Dtor(step, flag); }

// Starts motion p1, repeated p2 times, on character a; b is kept for the turn in Motion_Update.
GuestAddr Motion_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list) {
  StepHead(step, tr::kMotionVtable, owner, entry, NextOf(entry));
  const std::int32_t a = Resolve(BehaviourEntry{entry}.code_a(), owner, entry, list);
  SetI32(step + tr::kStepA, a);
  SetI32(step + tr::kStepB, Resolve(BehaviourEntry{entry}.code_b(), owner, entry, list));
  const GuestAddr block = step + tr::kMotionBlock;
  const MotionRequest request{block};
  request.action() = BehaviourEntry{entry}.params()[0];
  request.count() = BehaviourEntry{entry}.params()[1];
  request.blend() = -1;
  request.first() = -1;
  request.last() = -1;
  // The whole word after the hold byte is cleared, as the step always has.
  Guest_WriteU32(request.hold().addr(), 0);
  Guest_WriteU32(step + tr::kMotionList, list);
  CharaList_PlayMotion(list, a, block);
  return step;
}

std::int32_t Motion_Update(GuestAddr step) {
  const GuestAddr list = U32(step + tr::kMotionList);
  // With p3 set, a turns each frame toward b's position, by at most ten degrees.
  const std::int32_t a = I32(step + tr::kStepA), v3 = P(step, 3);
  if (v3 != -1) {
    const GuestAddr target = CharaList_GetPosition(list, I32(step + tr::kStepB));
    const GuestAddr matrix = CharaList_GetMatrix(list, a);
    if (target != 0 && matrix != 0 && !SamePlace(target, matrix + 48)) TurnCharaToward(list, a, matrix, target);
  }
  // A duration of -1 ends the step when the motion is done. Otherwise it ends at once unless p3
  // keeps it turning, in which case it stays until removed.
  if (BehaviourEntry{EntryOf(step)}.duration() == -1) return CharaList_IsMotionDone(list, a) != 0 ? 1 : 0;
  return v3 == -1 ? 1 : 0;
}

GuestAddr Motion_Dtor(GuestAddr step, std::int32_t flag) {
  return step == 0 ? 0 : Guest_Addr(Guest_EndDestroy(Guest_Ptr(step), flag));
}

GuestAddr Direction_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr list, GuestAddr point) {
  StepHead(step, tr::kDirectionVtable, owner, entry, NextOf(entry));
  SetI32(step + tr::kStepA, Resolve(BehaviourEntry{entry}.code_a(), owner, entry, list));
  SetI32(step + tr::kStepB, Resolve(BehaviourEntry{entry}.code_b(), owner, entry, list));
  // A point is copied only when one was found and p1 is set; otherwise the slot is zeroed.
  if (point != 0 && BehaviourEntry{entry}.params()[0] != -1)
    std::memcpy(Guest_Ptr(step + tr::kDirectionPoint), Guest_Ptr(point), 16);
  else
    std::memset(Guest_Ptr(step + tr::kDirectionPoint), 0, 16);
  Guest_WriteU32(step + tr::kDirectionList, list);
  return step;
}

std::int32_t Direction_Update(GuestAddr step) {
  const GuestAddr list = U32(step + tr::kDirectionList);
  const std::int32_t a = I32(step + tr::kStepA);
  // p1 = -1 tracks b's live position; otherwise the stored point is used.
  const GuestAddr target = P(step, 1) == -1 ? CharaList_GetPosition(list, I32(step + tr::kStepB))
                                                  : step + tr::kDirectionPoint;
  const GuestAddr status = CharaList_GetStatus(list, a);
  if (target == 0 || status == 0) return 0;
  const CharaStatus st{status};
  // Reaching the exact position ends the step.
  if (SamePlace(target, st.position().addr())) return 1;
  // Not while the act forbids it, nor lying face up or down.
  const auto act = st.body_act().get();
  const auto posture = st.body_posture().get();
  if ((act && (*act & 0x1000) != 0) || (posture && (*posture & (body::kFaceUp | body::kFaceDown)) != 0)) return 0;
  // The turn's result ends the step when nonzero.
  return TurnCharaToward(list, a, st.matrix().addr(), target);
}

GuestAddr Direction_Dtor(GuestAddr step, std::int32_t flag) { return Motion_Dtor(step, flag); }

GuestAddr AI_Ctor(GuestAddr step, std::int32_t owner, GuestAddr entry, GuestAddr chara, GuestAddr stage) {
  StepHead(step, tr::kAiVtable, owner, entry, NextOf(entry));
  Guest_WriteU32(step + tr::kAiChara, chara);
  // b is resolved with the character's own partner field rather than a list lookup.
  const std::int32_t b = ResolveWith(BehaviourEntry{entry}.code_b(), owner, entry, Chara{chara}.partner());
  const std::int32_t kind = BehaviourEntry{entry}.params()[0];
  Scratch block(64);
  const GuestAddr filled = block.at() != 0 ? FillAiBlock(block.at(), kind, entry, b, stage) : 0;
  // The value Chara_SetRoutine returns is kept and compared with the holder's routine in
  // AI_Update.
  Guest_WriteU32(step + tr::kAiRoutine, static_cast<GuestAddr>(Chara_SetRoutine(chara, Routine_Create(2, kind, filled))));
  return step;
}

std::int32_t AI_Update(GuestAddr step) {
  const GuestAddr chara = U32(step + tr::kAiChara);
  const GuestPtr<RoutineHolder> holder = chara != 0 ? Chara{chara}.holder().get() : GuestPtr<RoutineHolder>();
  if (!holder) return 0;
  const std::int32_t result = holder->result();
  const GuestPtr<Routine> installed{U32(step + tr::kAiRoutine)};
  // The step ends when a result is posted for the routine it installed, or when there is no result
  // and nothing was installed.
  if ((result != 0 && holder->routine().get() == installed) || (result == 0 && !installed)) {
    const std::int32_t kind = P(step, 1);
    // Kinds 5 and 6 end with -1, which makes StepCharacter mark the character for placement.
    return kind == 5 || kind == 6 ? -1 : 1;
  }
  return 0;
}

GuestAddr AI_Dtor(GuestAddr step, std::int32_t flag) { return Motion_Dtor(step, flag); }

namespace {
// Binds each step type's Update and Dtor to guest addresses, so virtual calls through the step
// vtables reach these functions.
const GuestRegistrar kRegistrations{{
    {0x20FA00, GUEST_FN(Serif_Update)},
    {0x20FA90, GUEST_FN(Serif_Dtor)},
    {0x210600, GUEST_FN(TalkSelect_Update)},
    {0x210730, GUEST_FN(TalkSelect_Dtor)},
    {0x210A90, GUEST_FN(Motion_Update)},
    {0x210B90, GUEST_FN(Motion_Dtor)},
    {0x222DA0, GUEST_FN(AI_Update)},
    {0x222E10, GUEST_FN(AI_Dtor)},
    {0x275900, GUEST_FN(Direction_Update)},
    {0x275A70, GUEST_FN(Direction_Dtor)},
}};
}  // namespace
