/*
 * Wraps the game's per-character map step in two registered replacements. The first runs
 * Chara_StepMap and, for the character picked by QMR_TRACE_CHARA, prints its positions before,
 * wanted and after the step at the chosen frame interval. The second, for the player's class,
 * scans for exits, warps, steps and records the player's position, then prints traces and applies
 * test switches tied to given frames. All switches come from the environment on first use and stay
 * in the file-level State until StepMap_ResetSwitches clears it. The exported StepSwitch_Parse
 * helpers turn the switch strings into plain values.
 */
#include "native/step_map.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "game/chara/accessories.h"
#include "game/chara/chara_body.h"
#include "game/chara/item_db.h"
#include "game/chara/map_step.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/chara_model.h"
#include "native/chara_step.h"
#include "native/view.h"
#include "native/world_hooks.h"

namespace {

// At most this many QMR_CARRY values are written to the game's item list, however many are given.
constexpr std::uint32_t kCarriedSlots = 8;
// kExitCell is the cell flag bit the door scan looks for; kDoorCell is the flag value OnDoorCell
// stores into a character's cell.
constexpr std::int32_t kExitCell = 8, kDoorCell = 4;
// Bit tested against the first pad's pressed buttons for the debug door key.
constexpr std::uint16_t kR2 = 0x2;

// Saturates to the int32 range: 3000000000 becomes 2147483647 and -3000000000 becomes -2147483648.
std::int32_t Clamp32(long long v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// atoi's reading, saturating; `end` gets where the number stopped (the
// start when there were no digits).
std::int32_t ParseInt(const char* text, const char** end) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // No digit after the optional sign: end points back at the very start, before any skipped
  // spaces, so callers can tell "-x" apart from "0".
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    *end = text;
    return 0;
  }
  long long v = 0;
  // Digits accumulate only while v is at most 2^32, so v can never overflow long long yet is
  // already past int32 when it stops. For "99999999999", v stops at 9999999999 and Clamp32 returns
  // INT32_MAX.
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (v <= (1LL << 32)) v = v * 10 + (*p - '0');
  *end = p;
  // The sign is applied before clamping, so "-99999999999" gives INT32_MIN.
  return Clamp32(negative ? -v : v);
}

// sscanf's %i, saturating.
std::int32_t ParseCode(const char* text) {
  // Base 0 reads "0x1f" as 31 and "017" as 15; text with no number gives 0.
  return Clamp32(std::strtoll(text, nullptr, 0));
}

// Every frame comparison in this file uses the renderer's frame counter.
std::int32_t Frame() { return hal::gs::Renderer_FrameNumber(); }

// The switches of the player's wrapper, read at its first call.
struct PlayerSwitches {
  std::int32_t trace = 0;
  // -1 when the variable is absent; weak is also guarded by a >= 0 test before use.
  std::int32_t kill = -1, weak = -1;
  FrameSwitch wear, hurt, give;
  CarrySwitch carry;
  bool tough = false, debug_keys = false, tour = false;
};

// All lazily filled state of the file; resetting it makes the next call reread the environment and
// scan doors again.
struct State {
  std::optional<CharaTraceSwitch> chara_trace;
  std::optional<PlayerSwitches> player;
  GuestAddr scanned = 0;  // the grid cell last scanned for doors
};
State state;

// Parses QMR_TRACE_CHARA once; later changes to the variable have no effect until a reset.
const CharaTraceSwitch& CharaTrace() {
  if (!state.chara_trace) state.chara_trace = StepSwitch_ParseCharaTrace(std::getenv("QMR_TRACE_CHARA"));
  return *state.chara_trace;
}

const PlayerSwitches& Player() {
  if (state.player) return *state.player;
  PlayerSwitches s;
  // An absent variable gives -1, leaving the switch unset; a present one without digits gives
  // frame 0.
  const auto frame = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? StepSwitch_ParseInt(v) : -1;
  };
  if (const char* v = std::getenv("QMR_TRACE_PLAYER")) s.trace = StepSwitch_ParseInt(v);
  s.kill = frame("QMR_KILL_PLAYER");
  s.weak = frame("QMR_WEAK_NPCS");
  // Only QMR_WEAR reads its value with base prefixes, since the value is stored as a code in the
  // game state.
  s.wear = StepSwitch_ParseFrameValue(std::getenv("QMR_WEAR"), true);
  s.hurt = StepSwitch_ParseFrameValue(std::getenv("QMR_HURT_PLAYER"));
  s.give = StepSwitch_ParseFrameValue(std::getenv("QMR_GIVE_SWORDS"));
  s.carry = StepSwitch_ParseCarry(std::getenv("QMR_CARRY"));
  s.tough = std::getenv("QMR_TOUGH") != nullptr;
  s.debug_keys = std::getenv("QMR_DEBUG_KEYS") != nullptr;
  s.tour = std::getenv("QMR_TOUR") != nullptr;
  // Assigns into the optional and returns the stored copy, so the returned reference stays valid
  // until a reset.
  return *(state.player = s);
}

// What the traces print of a character, zero where it has no status or body.
struct Seen {
  double position[3] = {}, facing_x = 0, facing_z = 0;
  std::uint32_t action = 0, posture = 0, act = 0, request = 0;
};
Seen See(Chara c) {
  Seen s;
  if (const GuestPtr<CharaStatus> st = c.status()) {
    for (std::uint32_t k = 0; k < 3; ++k) s.position[k] = st->position()[k];
    s.facing_x = st->facing()[0];
    s.facing_z = st->facing()[2];
  }
  if (const GuestPtr<CharaBody> b = c.body()) {
    s.action = static_cast<std::uint32_t>(b->action().get());
    s.posture = b->posture();
    s.act = b->act();
    s.request = b->request();
  }
  return s;
}

void RunStep(GuestAddr c, GuestAddr map) { Chara_StepMap(c, map); }

// ---- The player's steps ----

// Prints each exit met on a lattice over the map, once for each stretch of
// its cells along the scan.
void ScanDoors(GuestAddr map) {
  // Runs once per distinct map address, and only when QMR_FIND_DOORS is set.
  if (map == state.scanned || std::getenv("QMR_FIND_DOORS") == nullptr) return;
  state.scanned = map;
  // World_CellFlags takes a guest address, so the probe lives in a 16-byte guest block holding x,
  // 0, z, 1.
  const GuestAddr point = Guest_Addr(Guest_Alloc(16));
  if (point == 0) return;
  // The last printed exit value carries over across rows, so an exit prints again only after a
  // different exit has been printed.
  std::int32_t last = -1;
  for (int iz = 0; iz <= 400; ++iz) {
    for (int ix = 0; ix <= 400; ++ix) {
      // 401 x 401 samples at 0.5-unit steps cover -100 to 100 on both axes; ix 400 gives x = 100.
      const float x = -100.0f + 0.5f * static_cast<float>(ix), z = -100.0f + 0.5f * static_cast<float>(iz);
      const float p[4] = {x, 0.0f, z, 1.0f};
      std::memcpy(Guest_Ptr(point), p, sizeof p);
      std::int32_t value = 0;
      if ((World_CellFlags(map, point, &value) & kExitCell) == 0 || value == last) continue;
      std::printf("[doors] door %d at %.1f, %.1f\n", value, static_cast<double>(x), static_cast<double>(z));
      last = value;
    }
  }
  Guest_Free(Guest_Ptr(point));
}

void TracePlayer(GuestAddr c, const PlayerSwitches& s) {
  const std::int32_t frame = Frame();
  // Testing trace <= 0 first avoids a modulo by zero; with trace 30 the line prints on frames 0,
  // 30, 60 and so on.
  if (s.trace <= 0 || frame % s.trace != 0) return;
  const Seen p = See(Chara{c});
  std::printf("[player] frame %d: at %.2f %.2f %.2f facing %.2f %.2f, action %#x flags %#x act %#x state %#x cell %#x/%d\n",
              frame, p.position[0], p.position[1], p.position[2], p.facing_x, p.facing_z, p.action, p.posture, p.act,
              p.request, Chara{c}.cell().flags().get(), Chara{c}.cell().value().get());
}

void PrintWhere(GuestAddr c) {
  // Does nothing unless Chara_TakeWherePrintRequest returns true.
  if (!Chara_TakeWherePrintRequest()) return;
  const Seen s = See(Chara{c});
  const double x = s.position[0], y = s.position[1], z = s.position[2];
  MapInfoRecord info;
  // With a current map and a computed view the line also names the map and camera; otherwise it
  // shows only the position.
  if (World_GetMapInfo(&info)) {
    std::printf("[where] map %d %s: player at %.2f %.2f %.2f facing %.2f %.2f; camera at %.2f %.2f %.2f looking %.2f %.2f %.2f\n",
                info.map_id, info.model_file.c_str(), x, y, z, s.facing_x, s.facing_z, static_cast<double>(info.eye[0]),
                static_cast<double>(info.eye[1]), static_cast<double>(info.eye[2]),
                static_cast<double>(info.direction[0]), static_cast<double>(info.direction[1]),
                static_cast<double>(info.direction[2]));
  } else {
    std::printf("[where] player at %.2f %.2f %.2f\n", x, y, z);
  }
  std::fflush(stdout);
}

// Every other character down to one hit point.
void WeakenOthers(GuestAddr c) {
  for (const auto& [other, entry] : NativeCharaTable()) {
    if (other == c) continue;
    const GuestPtr<CharaStatus> st = Chara{other}.status();
    // Only hit points above 1 are lowered, so characters at 0 or 1 stay as they are.
    if (st && st->hp() > 1) st->hp() = 1;
  }
}

// Sword templates 5, 10, ... up to the count while they are templates.
void GiveSwords(std::int32_t count) {
  const GuestAddr db = ItemDb_Get();
  // Without an item database there are zero templates and the loop makes no sword.
  const std::int64_t templates = db != 0 ? ItemDb{db}.template_count().get() : 0;
  const GuestAddr record = Guest_Addr(Guest_Alloc(kSwordRecordSize));
  if (record == 0) return;
  // Uses template 5i for i = 1 up to count, stopping at the first one not below the template
  // count. Count 3 with 12 templates makes 5 and 10.
  for (std::int64_t i = 1; i <= count && 5 * i < templates; ++i) {
    // The record is zeroed before each make, so nothing carries over from the previous sword.
    std::memset(Guest_Ptr(record), 0, kSwordRecordSize);
    if (World_MakeSword(static_cast<std::int32_t>(5 * i), record)) World_AddCarriedSword(record);
  }
  Guest_Free(Guest_Ptr(record));
}

void OnDoorCell(GuestAddr c) {
  Chara{c}.cell().flags() = kDoorCell;
  Chara{c}.cell().value() = 0;
}

// Runs after the step, so its writes stand until the next step. Most switches act only on the
// frame equal to their own; weak acts on every frame from its frame on, tough on every frame, and
// the debug key and tour whenever their conditions hold.
void ApplySwitches(GuestAddr c, const PlayerSwitches& s) {
  const std::int32_t frame = Frame();
  const GuestPtr<CharaStatus> st = Chara{c}.status();
  const GuestPtr<CharaBody> b = Chara{c}.body();
  // A zero game-state word makes game false, and the wear and carry writes are then skipped.
  const GameState game{Guest_ReadU32(kGuestGameStateWord)};
  if (st && frame == s.kill) {
    st->hp() = 0;
    // Along with hp 0, the body gets the down posture bit when there is a body.
    if (b) b->posture() |= body::kDown;
  }
  if (s.weak >= 0 && frame >= s.weak) WeakenOthers(c);
  if (frame == s.wear.frame && game) {
    // The same value goes into the first code slot and the current code, truncated to 8 and 16
    // bits: 0x1ff stores 0xff and 0x1ff.
    game.code_list()[0] = static_cast<std::uint8_t>(s.wear.value);
    game.current_code() = static_cast<std::uint16_t>(s.wear.value);
    // Called after both writes, so the accessories are updated from the new code.
    Accessories_UpdateFromEquipment();
  }
  // The hurt value is truncated to 16 bits.
  if (st && frame == s.hurt.frame) st->hp() = static_cast<std::int16_t>(s.hurt.value);
  // The refill happens only while hp is above zero, so a kill or a hurt to 0 earlier in this call
  // is not undone.
  if (st && s.tough && st->hp() > 0) st->hp() = st->hp_max();
  if (frame == s.give.frame) GiveSwords(s.give.value);
  // Values past the eighth are ignored, and each value is truncated to a byte.
  if (frame == s.carry.frame && game)
    for (std::uint32_t k = 0; k < s.carry.values.size() && k < kCarriedSlots; ++k)
      game.item_list0()[k] = static_cast<std::uint8_t>(s.carry.values[k]);
  const bool map = World_HasMap();
  // The debug key acts only while a map is loaded.
  if (s.debug_keys && map && (Pad_GetPressed(Pad_GetManager(), 0) & kR2) != 0) OnDoorCell(c);
  // Only for character id 0. Once free play reaches 240 frames, or 1800 in area 6, the cell is set
  // on every later call.
  if (s.tour && map && Chara{c}.id() == 0) {
    const bool area6 = game && game.area() == 6;
    if (World_FreePlayFrames() >= (area6 ? 1800 : 240)) OnDoorCell(c);
  }
}

}  // namespace

// Null text gives 0.
std::int32_t StepSwitch_ParseInt(const char* text) {
  const char* end = nullptr;
  return text != nullptr ? ParseInt(text, &end) : 0;
}

// "12,5" gives id 12 and interval 5, "12" keeps the default interval of 20, and "12,0" is raised
// to 1.
CharaTraceSwitch StepSwitch_ParseCharaTrace(const char* text) {
  CharaTraceSwitch s;
  if (text == nullptr) return s;
  s.set = true;
  s.id = StepSwitch_ParseInt(text);
  // The id parse stops at the comma; the interval is read from the text after it.
  if (const char* comma = std::strchr(text, ',')) s.interval = StepSwitch_ParseInt(comma + 1);
  // An interval of 0 (or below) would divide by it: every frame instead.
  if (s.interval < 1) s.interval = 1;
  return s;
}

// "300:0x1f" with code gives frame 300 and value 31, and "300" alone keeps value 0. ":5" gives
// frame 0 and value 0, because end stays at the start of the text.
FrameSwitch StepSwitch_ParseFrameValue(const char* text, bool code) {
  FrameSwitch s;
  if (text == nullptr) return s;
  const char* end = nullptr;
  s.frame = ParseInt(text, &end);
  // The value is read only when a colon follows the digits directly: "300 :5" leaves value 0.
  if (end != text && *end == ':') s.value = code ? ParseCode(end + 1) : StepSwitch_ParseInt(end + 1);
  return s;
}

// "100:1,2,3" gives frame 100 and values 1, 2, 3. The comma search starts at the colon, so commas
// before it are not seen, and "100:1,,3" gives 1, 0, 3.
CarrySwitch StepSwitch_ParseCarry(const char* text) {
  CarrySwitch s;
  if (text == nullptr) return s;
  s.frame = StepSwitch_ParseInt(text);
  const char* p = std::strchr(text, ':');
  while (p != nullptr) {
    s.values.push_back(StepSwitch_ParseInt(p + 1));
    p = std::strchr(p + 1, ',');
  }
  return s;
}

void StepMap_ResetSwitches() { state = State{}; }

// Characters other than the traced one just step. For the traced one, the body's frame-start and
// wanted positions are read before the step, so the line can show them beside the position after
// it.
std::int32_t Chara_StepMapWithMapEdge(GuestAddr c, GuestAddr map) {
  const CharaTraceSwitch& trace = CharaTrace();
  const std::int32_t id = Chara{c}.id();
  // The id test comes before the modulo; the interval is at least 1 after parsing, so the modulo
  // never divides by zero.
  if (!trace.set || id != trace.id || Frame() % trace.interval != 0) {
    RunStep(c, map);
    return 0;
  }
  const GuestPtr<CharaBody> b = Chara{c}.body();
  float was[3] = {}, wanted[3] = {};
  // Without a body, both arrays stay zero.
  for (std::uint32_t k = 0; k < 3 && b; ++k) {
    was[k] = b->frame_start()[k];
    wanted[k] = b->wanted()[k];
  }
  RunStep(c, map);
  const Seen s = See(Chara{c});
  const GuestPtr<BodyVolume> volume = Chara{c}.body_volume();
  std::printf("[chara %d] frame %d: was %.2f %.2f %.2f wanted %.2f %.2f %.2f now %.2f %.2f %.2f facing %.2f %.2f, "
              "action %#x flags %#x cell %#x/%d found %#x\n",
              id, Frame(), static_cast<double>(was[0]), static_cast<double>(was[1]), static_cast<double>(was[2]),
              static_cast<double>(wanted[0]), static_cast<double>(wanted[1]), static_cast<double>(wanted[2]),
              s.position[0], s.position[1], s.position[2], s.facing_x, s.facing_z, s.action, s.posture,
              Chara{c}.cell().flags().get(), Chara{c}.cell().value().get(),
              volume ? volume->result().get() : 0);
  return 0;
}

// Order of work: switches read, doors scanned, warp, game step, position recorded, traces, the
// where line, and test switches last, so they act on the stepped state.
std::int32_t Chara_StepMapWithDebugHooks(GuestAddr c, GuestAddr map) {
  const PlayerSwitches& s = Player();
  ScanDoors(map);
  const GuestPtr<CharaStatus> st = Chara{c}.status();
  // World_Warp gets the status matrix's guest address before the step, and only while a map is
  // loaded.
  if (World_HasMap() && st) World_Warp(st->matrix().addr());
  RunStep(c, map);
  // Only character id 0 has its position recorded.
  if (st && Chara{c}.id() == 0) {
    float p[3];
    for (std::uint32_t k = 0; k < 3; ++k) p[k] = st->position()[k];
    Chara_RecordPlayerPosition(p);
  }
  TracePlayer(c, s);
  PrintWhere(c);
  ApplySwitches(c, s);
  return 0;
}

void Chara_RegisterStepMap() {
  std::printf("[stub] characters: models are read and drawn by native code (lit by the map's lights)\n");
  // Each guest entry is bound to one wrapper; the string is the label of that binding.
  Guest_Register(0x269b70, GuestFn(&Chara_StepMapWithDebugHooks), "Chara_StepMap + debug hooks");
  Guest_Register(0x2692a0, GuestFn(&Chara_StepMapWithMapEdge), "Chara_StepMap + map edge");
}
