/*
 * Reads an NPC's behaviour plans from a task's bytes and steps them one entry per frame. The
 * constructor copies the cast list into an id array, resets the state and then calls
 * NpcBehaviour_ReadPlans, which builds one array of guest-allocated entries per state; ReadEntry
 * turns seconds into frames and cast indexes into ids. NpcBehaviour_Step takes the current state's
 * step entry, fills in its run target and remembered id, runs its command once, then counts frames
 * until the duration has passed and advances, or holds when the duration is -1. Commands change
 * game-state values, counters, reaction distances, code lists, jumps and the record's armed
 * checks. The destructor frees the entries, their text and the cast array.
 */
#include "game/chara/npc_behaviour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/npc_behaviour_parts.h"
#include "game/world/calendar.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

using namespace npc;
using namespace npc_parts;

namespace {

// NpcStatus_Set type 7 holds money to this limit after taking the value as u16: 70000 becomes 4464
// and -1 becomes 65535, then 9999.
constexpr std::int32_t kMoneyMax = 9999;

// The p3 values that select RandomValue's modes. 18 draws below p2, 92 draws below p2 without
// repeating the last draw, and any other p3 yields p2 itself.
constexpr std::int32_t kRandomDraw = 18, kRandomNoRepeat = 92;

// The game state's address is read from a guest word on each call. It may be 0, and the commands
// check for that before they write.
GuestAddr State() { return Guest_ReadU32(kGuestGameStateWord); }

// No bounds check happens here. Step checks i against PlanCount first, and FreePlans loops only up
// to it.
GuestAddr Entry(GuestAddr r, std::int32_t s, std::int32_t i) {
  return NpcBehaviour{r}.plan(static_cast<std::uint32_t>(s)).at(static_cast<std::uint32_t>(i)).get().addr();
}
// Frees an entry and its attached text.
void FreeEntry(BehaviourEntry e) {
  // The text pointer lives inside the entry, so the text is freed before the entry.
  if (const auto data = e.data().get()) Guest_Free(Guest_Ptr(data.addr()));
  Guest_Free(Guest_Ptr(e.addr()));
}
// Parameter k, 0 to 4, is the p1 to p5 that the commands name.
std::int32_t Param(GuestAddr e, int k) { return I32(e + kParams + 4 * k); }

// Sums of plan values wrap as the game's 32-bit words do.
std::int32_t Plus(std::int32_t a, std::int32_t b) {
  // Adding as unsigned makes overflow wrap, where signed overflow would be undefined.
  // Plus(INT32_MAX, 1) gives INT32_MIN.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Minus(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Truncated toward zero, held to the i32 range; NaN gives 0.
std::int32_t SaturatingInt(float v) {
  // Converting an out-of-range float to int is undefined in C++, hence these checks. 2147483648.0f
  // is exactly 2^31.
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Converts seconds to frames at the guest's frame-rate word. -1 stays -1, which Step treats as a
// hold, and 0 stays 0. With a rate of 30, 1.5 s gives 45.
std::int32_t Frames(float seconds) {
  if (seconds == -1.0f) return -1;
  if (seconds == 0.0f) return 0;
  return SaturatingInt(seconds * static_cast<float>(I32(kGuestFrameRate)));
}

// ---- Lists ----------------------------------------------------------------------

void InitLists(GuestAddr r) {
  // Every list must be set up before ResetState or a command clears or appends to it. Each of the
  // four notice slots keeps its code list after its fixed fields.
  for (std::uint32_t at : {kList2, kList5, kList1, kList3, kList7, kList6, kHpIds, kStruckIds, kTalkIds})
    GList_Init(r + at);
  for (std::uint32_t k = 0; k < 4; ++k) GList_Init(r + kNotice + kNoticeSize * k + kNoticeCodes);
}

// Appends at the end, so a list keeps the order its values were given in.
void Append(GuestAddr list, std::int32_t value) {
  GList_Insert(list, GList_End(list), static_cast<std::uint32_t>(value));
}

// The list takes the entry's p1..p5 that are not -1.
void ListFromParams(GuestAddr list, GuestAddr e) {
  // The list is cleared first, so the command replaces it rather than extending it. With p1 to p5
  // = 4, -1, 7, -1, -1 the list becomes 4, 7.
  GList_Clear(list);
  for (int k = 0; k < 5; ++k)
    if (Param(e, k) != -1) Append(list, Param(e, k));
}

void ClearNotice(GuestAddr r) {
  for (std::uint32_t k = 0; k < 4; ++k) {
    const GuestAddr slot = r + kNotice + kNoticeSize * k;
    // Only the bytes before the code list are zeroed, so the list header stays intact for
    // GList_Clear.
    std::memset(Guest_Ptr(slot), 0, kNoticeCodes);
    GList_Clear(slot + kNoticeCodes);
  }
}

void ClearStruckAndTalk(GuestAddr r) {
  SetI32(r + kStruckArmed, 0);
  SetI32(r + kStruckStep, 0);
  SetI32(r + kStruckMinusOne, -1);
  GList_Clear(r + kStruckIds);
  SetI32(r + kTalkArmed, 0);
  SetI32(r + kTalkStep, 0);
  // -1 is the expected state when none is recorded, matching command 58 when the partner is not
  // registered.
  SetI32(r + kTalkExpected, -1);
  GList_Clear(r + kTalkIds);
}

void ClearChecks(GuestAddr r) {
  for (std::uint32_t at : {kHpArmed, kHpStep, kHpThreshold, kStanceArmed, kStanceStep, kStanceThreshold, kFoeArmed,
                           kFoeStep, kFoeId, kFoeExpected})
    SetI32(r + at, 0);
  SetI32(r + kStanceId, -1);
  GList_Clear(r + kHpIds);
  std::memset(Guest_Ptr(r + kUnused1132), 0, 12);
  ClearStruckAndTalk(r);
  ClearNotice(r);
}

void FreePlans(GuestAddr r) {
  // Frees every state's entries and array buffer, then zeroes each array header so that it reads
  // as empty.
  for (std::int32_t s = 0; s < kStates; ++s) {
    const auto plan = NpcBehaviour{r}.plan(static_cast<std::uint32_t>(s));
    for (std::int32_t i = 0; i < PlanCount(r, s); ++i) {
      // A null slot is skipped.
      if (const GuestAddr e = Entry(r, s, i)) FreeEntry(BehaviourEntry{e});
    }
    if (const auto data = plan.data().get()) Guest_Free(Guest_Ptr(data.addr()));
    std::memset(Guest_Ptr(plan.addr()), 0, kGArraySize);
  }
}

// ---- Task reader ----------------------------------------------------------------

// The task's bytes, read strictly inside [0, length).
struct Reader {
  GuestAddr base;
  std::uint32_t length;
  std::uint32_t at = 0;
  // Testing n <= length first keeps length - n from wrapping. With length 10 and at 8, Has(4)
  // tests 8 <= 6 and fails.
  bool Has(std::uint32_t n) const { return n <= length && at <= length - n; }
  bool Word(std::int32_t& v) {
    if (!Has(4)) return false;
    v = Guest_ReadI32(base + at);
    at += 4;
    return true;
  }
  bool Float(float& v) {
    if (!Has(4)) return false;
    v = Guest_ReadF32(base + at);
    at += 4;
    return true;
  }
};

// Maps a cast index to the id in the constructor's cast array, which is in cast-list order. An
// index out of range gives 0.
std::int32_t CastId(GuestAddr r, std::int32_t index) {
  if (index < 0 || index >= I32(r + kCastCount)) return 0;
  return I32(Guest_ReadU32(r + kCast) + 4 * static_cast<std::uint32_t>(index));
}

// One entry into a new guest block; 0 when the task ends before it does (or
// the heap is full).
GuestAddr ReadEntry(GuestAddr r, Reader& in) {
  // An entry in the task is laid out as: number, command, seconds (float), code a, code b, data
  // length d, then the data, then five (kind, value) pairs.
  std::int32_t number = 0, command = 0, a = 0, b = 0, d = 0;
  float seconds = 0.0f;
  if (!in.Word(number) || !in.Word(command) || !in.Float(seconds) || !in.Word(a) || !in.Word(b) || !in.Word(d))
    return 0;
  // A length below 0 or past the task's end would move the reader backwards
  // or out of the task: the task ends there.
  if (d < 0 || !in.Has(static_cast<std::uint32_t>(d))) return 0;
  // The address where the text starts is taken before the reader moves past it.
  const GuestAddr data_at = in.base + in.at;
  // The reader advances by d with its low two bits cleared, so d = 8 advances 8 and d = 7 advances
  // 4.
  in.at += static_cast<std::uint32_t>(d) & ~3u;
  std::int32_t kinds[5], values[5];
  for (int k = 0; k < 5; ++k)
    if (!in.Word(kinds[k]) || !in.Word(values[k])) return 0;
  const GuestAddr e = Guest_Addr(Guest_Alloc(kEntrySize));
  if (e == 0) return 0;
  // The whole entry is zeroed, so fields not set here start at 0. These include the run target,
  // the remembered id, and the data pointer when d is 0.
  std::memset(Guest_Ptr(e), 0, kEntrySize);
  SetI32(e + kNumber, number);
  SetI32(e + kCommand, command);
  SetI32(e + kDuration, Frames(seconds));
  SetI32(e + kCodeA, a);
  SetI32(e + kCodeB, b);
  SetI32(e + kDataLength, d);
  if (d > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(d);
    // Two extra zero bytes end the text, which is read in 16-bit units. If this allocation fails,
    // the entry keeps a null data pointer alongside its length d.
    if (const GuestAddr data = Guest_Addr(Guest_Alloc(n + 2))) {
      std::memset(Guest_Ptr(data), 0, n + 2);
      std::memmove(Guest_Ptr(data), Guest_Ptr(data_at), n);
      BehaviourEntry{e}.data() = GuestPtr<GuestField<std::uint16_t>>(data);
    }
  }
  for (int k = 0; k < 5; ++k) {
    SetI32(e + kKinds + 4 * k, kinds[k]);
    // Kind 1 marks a value as a cast index, which is replaced by that character's id. Other kinds
    // keep the value as written.
    SetI32(e + kParams + 4 * k, kinds[k] == 1 ? CastId(r, values[k]) : values[k]);
  }
  return e;
}

// ---- Status values --------------------------------------------------------------

std::int32_t Clamp100(std::int32_t v) { return std::clamp(v, 0, 100); }

// NpcStatus_Set only passes a non-negative amount. 65000 plus 1000 gives 65535.
std::uint16_t AddSaturating(std::uint16_t counter, std::int64_t amount) {
  return static_cast<std::uint16_t>(std::min<std::int64_t>(counter + amount, 65535));
}

// The value of type `type` that commands 24 and 25 change.
std::int32_t CurrentStatus(GameState g, std::int32_t type) {
  // Uses the same type numbers as NpcStatus_Set. Types outside 0 to 9 read as 0.
  if (type == 0) return g.points();
  if (type >= 1 && type <= 3) return g.power_points()[static_cast<std::uint32_t>(type - 1)];
  if (type >= 4 && type <= 6) return g.trust_points()[static_cast<std::uint32_t>(type - 4)];
  if (type == 7) return g.money();
  if (type == 8) return g.rest();
  if (type == 9) return g.points_divisor();
  return 0;
}

// ---- Random-mode values ---------------------------------------------------------

std::int32_t Draw(std::int32_t p2) {
  // The draw lies in [0, p2) with p2 taken as unsigned. A p2 of 0 gives 0 without dividing by
  // zero.
  return p2 != 0 ? static_cast<std::int32_t>(Random_Next() % static_cast<std::uint32_t>(p2)) : 0;
}

std::int32_t RandomValue(GuestAddr r, GuestAddr e) {
  const std::int32_t p2 = Param(e, 1), p3 = Param(e, 2);
  if (p3 == kRandomDraw) return Draw(p2);
  if (p3 != kRandomNoRepeat) return p2;
  std::int32_t v = Draw(p2);
  // In mode 92, a draw equal to the last one moves down by one, with 0 wrapping to p2 - 1. So for
  // p2 above 1, two calls in a row never give the same value. With p2 = 3, a last draw of 0 and a
  // new draw of 0, the result is 2.
  if (v == I32(r + kLastDraw)) v = v == 0 ? Minus(p2, 1) : Minus(v, 1);
  SetI32(r + kLastDraw, v);
  return v;
}

// ---- Commands -------------------------------------------------------------------

std::int32_t ResolveCode(GuestAddr e, std::int32_t code, std::int32_t id, GuestAddr list) {
  // The code names whom a command acts on: self, the entry's run target, the partner (or self when
  // there is none), or the remembered id. Any other code is taken as an id itself.
  switch (code) {
    case kCodeSelf:
      return id;
    case kCodeTarget:
      return I32(e + kRunTarget);
    case kCodePartner: {
      const std::int32_t partner = CharaList_GetPartner(list, id);
      return partner != -1 ? partner : id;
    }
    case kCodeRemembered:
      return I32(e + kRunRemembered);
    default:
      return code;
  }
}

void Jump(GuestAddr r, std::int32_t s, std::int32_t step) {
  // Moving to a step restarts its frame count and marks it not started, so Step runs the new
  // entry's command on its next call.
  SetI32(PerState(r, kStep, s), step);
  SetI32(PerState(r, kCounter, s), 0);
  SetI32(PerState(r, kStarted, s), 0);
}

GuestAddr Counter(GuestAddr r, std::int32_t k) {
  // An index outside 0 to kCounterCount - 1 gives 0, so reads of it return 0 and writes to it are
  // dropped.
  return k >= 0 && k < kCounterCount ? r + kCounters + 4 * static_cast<std::uint32_t>(k) : 0;
}
std::int32_t ReadCounter(GuestAddr r, std::int32_t k) {
  const GuestAddr at = Counter(r, k);
  return at != 0 ? I32(at) : 0;
}
void WriteCounter(GuestAddr r, std::int32_t k, std::int32_t v) {
  if (const GuestAddr at = Counter(r, k)) SetI32(at, v);
}

// The status word p1 of commands 26, 28 and 29 (0 hit points, 1 +24, 2 the
// behaviour word, 3..6 +44..+56).
void SetStatusField(GuestAddr list, std::int32_t a, std::int32_t field, std::int32_t command, std::int32_t random,
                    std::int32_t p2) {
  if (a == -1) return;
  const GuestAddr c = CharaList_Find(list, a);
  const CharaStatus s = c != 0 ? *Chara{c}.status() : CharaStatus{0};
  if (!s) return;
  // An empty word means hit points, a 16-bit field that is handled separately below.
  std::optional<GuestField<std::int32_t>> word;
  if (field == 1) {
    word.emplace(s.plan_word());
  } else if (field == 2) {
    word.emplace(Chara{c}.behaviour());
  } else if (field >= 3 && field <= 6) {
    word.emplace(s.plan_words()[static_cast<std::uint32_t>(field - 3)]);
  } else if (field != 0) {
    return;
  }
  const std::int32_t current = word ? word->get() : s.hp().get();
  // Command 26 stores the random value, 28 subtracts p2 and 29 adds p2.
  const std::int32_t v = command == 26 ? random : command == 28 ? Minus(current, p2) : Plus(current, p2);
  if (word) {
    *word = v;
  } else {
    // The value is held at or below hp_max before being cut to 16 bits. With hp 50, max 80 and
    // command 29 with p2 40, the result is 80.
    s.hp() = static_cast<std::int16_t>(std::min(v, std::int32_t{s.hp_max()}));
  }
}

void AddToByte(GuestAddr at, std::int32_t amount) {
  // The byte wraps modulo 256, so 250 plus 10 gives 4. A null address is skipped.
  if (at != 0) Guest_WriteU8(at, static_cast<std::uint8_t>(Plus(Guest_ReadU8(at), amount)));
}

// Conditional jump's value w.
std::int32_t GameValue(GameState g, std::int32_t p2) {
  // Without a game state, every p2 reads 0.
  if (!g) return 0;
  // Plans read the calendar's bytes signed.
  const auto i8 = [](std::uint8_t v) { return std::int32_t{static_cast<std::int8_t>(v)}; };
  switch (p2) {
    case 0:
      return g.points();
    case 1:
    case 2:
    case 3:
      return g.power_points()[static_cast<std::uint32_t>(p2 - 1)];
    case 4:
    case 5:
    case 6:
      return g.trust_points()[static_cast<std::uint32_t>(p2 - 4)];
    case 7:
      return g.money();
    case 8:
      return g.rest();
    case 9:
      return i8(g.area());
    case 10:
      return i8(g.period());
    case 11:
      return i8(g.day());
    case 12:
    case 13:
    case 14:
      return g.trust_shown()[static_cast<std::uint32_t>(p2 - 12)];
    case 15:
      return Calendar_PeriodOver(Calendar_Get());
    default:
      // Like JumpValue's default, this returns the selector p1, which is 7 for this table.
      return 7;
  }
}

std::int32_t CharaValue(GuestAddr registry, GuestAddr list, std::int32_t a, std::int32_t p2) {
  // An id of -1 gives 0. A character that is not found, or has no status, gives 27, the same as an
  // unknown p2.
  if (a == -1) return 0;
  const GuestAddr c = CharaList_Find(list, a);
  const CharaStatus s = c != 0 ? *Chara{c}.status() : CharaStatus{0};
  if (!s) return 27;
  switch (p2) {
    case 0:
      return s.hp();
    case 1:
      return s.plan_word();
    case 2:
      // Only the sword-drawn bit is kept, so the value is that bit's value rather than 1.
      return static_cast<std::int32_t>(BodyFlags(c) & body::kSwordDrawn);
    case 3:
      return Chara{c}.behaviour();
    case 4:
      return s.team();
    case 5:
    case 6:
    case 7:
    case 8:
      return s.plan_words()[static_cast<std::uint32_t>(p2 - 5)];
    case 9: {
      // The state of the other character's registered behaviour record, or 0 when it is not
      // registered.
      const GuestAddr other = Registered(registry, a);
      return other != 0 ? I32(other + kState) : 0;
    }
    default:
      return 27;
  }
}

// p1 selects the source. 7 reads game values, 15 counter p2, 27 character a, and 41 the active
// value. 55 and 61 read signed mark and flag bytes at p2, and 65, 69, 84 and 89 read 16-bit game
// fields. Any other p1 is itself the value.
std::int32_t JumpValue(GuestAddr r, GuestAddr e, std::int32_t a, GuestAddr registry, GuestAddr list) {
  const std::int32_t p1 = Param(e, 0), p2 = Param(e, 1);
  const GameState g{State()};
  const auto i16 = [&](GuestField<std::int16_t> (GameState::*field)() const) {
    return g ? std::int32_t{(g.*field)()} : 0;
  };
  switch (p1) {
    case 7:
      return GameValue(g, p2);
    case 15:
      return ReadCounter(r, p2);
    case 27:
      return CharaValue(registry, list, a, p2);
    case 41:
      return I32(r + kActiveValue);
    case 55:
      return g ? Guest_ReadI8(GameState_Marks(g.addr(), static_cast<std::uint32_t>(p2))) : 0;
    case 61:
      return g ? Guest_ReadI8(GameState_Flags(g.addr(), static_cast<std::uint32_t>(p2))) : 0;
    case 65:
      return i16(&GameState::event_kind);
    case 69:
      return i16(&GameState::event_value);
    case 84:
      return i16(&GameState::stored_capacity);
    case 89:
      return i16(&GameState::player_head);
    default:
      return p1;
  }
}

void ConditionalJump(GuestAddr r, GuestAddr e, std::int32_t s, std::int32_t i, std::int32_t a, GuestAddr registry,
                     GuestAddr list) {
  // p3 selects the test: 0 jumps when w exceeds p4, 1 when w is below p4, 2 when they are equal, 3
  // when they differ. On a jump the step goes to p5, otherwise to the next step; an unknown p3
  // never jumps. With w = 5, p3 = 0 and p4 = 3, it jumps.
  const std::int32_t w = JumpValue(r, e, a, registry, list);
  const std::int32_t p4 = Param(e, 3);
  bool jump = false;
  switch (Param(e, 2)) {
    case 0:
      jump = p4 < w;
      break;
    case 1:
      jump = w < p4;
      break;
    case 2:
      jump = w == p4;
      break;
    case 3:
      jump = w != p4;
      break;
    default:
      break;
  }
  Jump(r, s, jump ? Param(e, 4) : i + 1);
}

void ArmNotice(GuestAddr r, std::int32_t k, GuestAddr e) {
  // Slot k, 0 to 3, comes from commands 8 to 11. It is disarmed and emptied first, and a p4 of -1
  // leaves it that way. Otherwise p1 is the step, p2 and p3 are thousandths (2500 gives 2.5), and
  // p4 is the only code.
  const GuestAddr slot = r + kNotice + kNoticeSize * static_cast<std::uint32_t>(k);
  SetI32(slot + kNoticeArmed, 0);
  GList_Clear(slot + kNoticeCodes);
  if (Param(e, 3) == -1) return;
  SetI32(slot + kNoticeArmed, 1);
  SetI32(slot + kNoticeStep, Param(e, 0));
  Guest_WriteF32(slot + kNoticeDistance, static_cast<float>(Param(e, 1)) / 1000.0f);
  Guest_WriteF32(slot + kNoticeFacing, static_cast<float>(Param(e, 2)) / 1000.0f);
  Append(slot + kNoticeCodes, Param(e, 3));
}

void SetReaction(GuestAddr r, std::uint32_t distance, std::uint32_t facing, GuestAddr e) {
  // p1 and p2 are thousandths of a distance and a facing value.
  Guest_WriteF32(r + distance, static_cast<float>(Param(e, 0)) / 1000.0f);
  Guest_WriteF32(r + facing, static_cast<float>(Param(e, 1)) / 1000.0f);
}

void Run(GuestAddr r, GuestAddr e, std::int32_t s, std::int32_t i, std::int32_t a, std::int32_t b,
         GuestAddr registry, GuestAddr list) {
  // One command per entry. Unlisted commands do nothing, and writes to the game state are skipped
  // when it is 0.
  const std::int32_t p1 = Param(e, 0), p2 = Param(e, 1), p3 = Param(e, 2);
  const GameState game{State()};
  const GuestAddr g = game.addr();
  const std::int32_t command = I32(e + kCommand);
  switch (command) {
    case 0:
      Jump(r, s, p1);
      break;
    case 3:
      // RunTarget reads this word. While it is 0 and the sword is drawn, with no foe, the target
      // is -1.
      if (p1 == 1) SetI32(r + kSheathe, 0);
      break;
    case 6:
      NpcStatus_Set(g, p1, RandomValue(r, e), 1);
      break;
    case 8:
    case 9:
    case 10:
    case 11:
      // Command 8 also forgets the remembered id, so Step takes the run target for the remembered
      // id again.
      if (command == 8) SetI32(r + kRemembered, -1);
      ArmNotice(r, command - 8, e);
      break;
    case 13:
      ConditionalJump(r, e, s, i, a, registry, list);
      break;
    case 14:
      WriteCounter(r, p1, RandomValue(r, e));
      break;
    case 21:
      // The minimum, maximum and facing values of reaction 2, each in thousandths.
      Guest_WriteF32(r + kReact2Min, static_cast<float>(p1) / 1000.0f);
      Guest_WriteF32(r + kReact2Max, static_cast<float>(p2) / 1000.0f);
      Guest_WriteF32(r + kReact2Facing, static_cast<float>(p3) / 1000.0f);
      break;
    case 23:
      ListFromParams(r + kList2, e);
      break;
    case 32:
      ListFromParams(r + kList5, e);
      break;
    case 33:
      ListFromParams(r + kList1, e);
      break;
    case 34:
      ListFromParams(r + kList3, e);
      break;
    case 46:
      ListFromParams(r + kList6, e);
      break;
    case 24:
    case 25:
      if (g != 0)
        NpcStatus_Set(g, p1, command == 24 ? Minus(CurrentStatus(game, p1), p2) : Plus(CurrentStatus(game, p1), p2), 0);
      break;
    case 26:
    case 28:
    case 29:
      SetStatusField(list, a, p1, command, command == 26 ? RandomValue(r, e) : 0, p2);
      break;
    case 30:
      SetReaction(r, kReact5Distance, kReact5Facing, e);
      break;
    case 31:
      SetReaction(r, kReact3Distance, kReact3Facing, e);
      break;
    case 47:
      SetReaction(r, kReact6Distance, kReact6Facing, e);
      break;
    case 39:
      // Branches on the run target: to p1 when it is 0, else to p2.
      Jump(r, s, I32(e + kRunTarget) == 0 ? p1 : p2);
      break;
    case 42:
    case 43:
      WriteCounter(r, p1, command == 42 ? Plus(ReadCounter(r, p1), p2) : Minus(ReadCounter(r, p1), p2));
      break;
    case 50:
      SetI32(r + kHpArmed, 0);
      GList_Clear(r + kHpIds);
      // Arms only when p1 (the threshold) and character b are both given. Reissuing the command
      // with -1 leaves the check disarmed.
      if (p1 != -1 && b != -1) {
        SetI32(r + kHpArmed, 1);
        SetI32(r + kHpThreshold, p1);
        SetI32(r + kHpStep, p2);
        Append(r + kHpIds, b);
      }
      break;
    case 51:
      SetI32(r + kStruckArmed, 0);
      GList_Clear(r + kStruckIds);
      if (p1 != -1 && a != -1) {
        SetI32(r + kStruckArmed, 1);
        SetI32(r + kStruckStep, p1);
        Append(r + kStruckIds, a);
      }
      break;
    case 54:
      // Stores the low 8 bits of the random value.
      if (g != 0) Guest_WriteU8(GameState_Marks(g, static_cast<std::uint32_t>(p1)),
                                static_cast<std::uint8_t>(RandomValue(r, e)));
      break;
    case 56:
    case 57:
      // Command 56 subtracts p2 and 57 adds it, both wrapping within the byte.
      if (g != 0) AddToByte(GameState_Marks(g, static_cast<std::uint32_t>(p1)), command == 56 ? Minus(0, p2) : p2);
      break;
    case 58: {
      SetI32(r + kTalkArmed, 0);
      GList_Clear(r + kTalkIds);
      if (p1 != -1 && a != -1) {
        SetI32(r + kTalkArmed, 1);
        SetI32(r + kTalkStep, p1);
        Append(r + kTalkIds, a);
        const GuestAddr other = Registered(registry, a);
        // Records the partner's behaviour state at the time of arming, or -1 when the partner is
        // not registered.
        SetI32(r + kTalkExpected, other != 0 ? I32(other + kState) : -1);
      }
      break;
    }
    case 62:
      if (g != 0) {
        Guest_WriteU8(GameState_Flags(g, static_cast<std::uint32_t>(p1)), static_cast<std::uint8_t>(RandomValue(r, e)));
        GameState_CheckMark(g);
      }
      break;
    case 64:
      if (game) game.event_kind() = static_cast<std::int16_t>(p1);
      break;
    case 68:
      if (game) game.event_value() = static_cast<std::int16_t>(p1);
      break;
    case 78:
      SetI32(r + kFoeArmed, 0);
      if (p1 != -1 && a != -1 && b != -1) {
        SetI32(r + kFoeArmed, 1);
        SetI32(r + kFoeStep, p1);
        SetI32(r + kFoeId, a);
        SetI32(r + kFoeExpected, b);
      }
      break;
    case 81:
    case 82:
      if (g != 0) {
        AddToByte(GameState_Flags(g, static_cast<std::uint32_t>(p1)), command == 81 ? p2 : Minus(0, p2));
        GameState_CheckMark(g);
      }
      break;
    case 85:
    case 86:
      // Command 85 sets the field to p1 and 86 adds p1, truncated to 16 bits.
      if (game) game.stored_capacity() = static_cast<std::int16_t>(command == 85 ? p1 : Plus(game.stored_capacity(), p1));
      break;
    case 90:
      SetI32(r + kStanceArmed, 0);
      SetI32(r + kStanceId, -1);
      // Arms only with threshold p1 and character b. The id is -1 while disarmed.
      if (p1 != -1 && b != -1) {
        SetI32(r + kStanceArmed, 1);
        SetI32(r + kStanceThreshold, p1);
        SetI32(r + kStanceStep, p2);
        SetI32(r + kStanceId, b);
      }
      break;
    default:
      break;
  }
}

// Counts the frame of the running entry; moves on once the count before this
// frame exceeds the duration.
void Count(GuestAddr r, std::int32_t s, std::int32_t i, std::int32_t duration) {
  // While the state holds, the entry never advances by counting. With duration d, the entry's
  // command frame plus d + 1 more frames pass before the step moves on, so duration 0 spans two
  // frames.
  if (I32(PerState(r, kHold, s)) != 0) return;
  const GuestAddr counter = PerState(r, kCounter, s);
  const std::int32_t before = I32(counter);
  SetI32(counter, Plus(before, 1));
  if (before <= duration) return;
  SetI32(PerState(r, kPrevStep, s), i);
  SetI32(PerState(r, kStep, s), i + 1);
  SetI32(counter, 0);
  SetI32(PerState(r, kStarted, s), 0);
}

// The state's target: the foe while there is one; none while the sword is
// drawn and not being put away; else the target the reaction named.
std::int32_t RunTarget(GuestAddr r, std::int32_t s, std::int32_t id, GuestAddr list) {
  // The step's named target, set elsewhere, is used whenever the character or its status is
  // missing.
  const std::int32_t named = I32(PerState(r, kTarget, s));
  const GuestAddr c = CharaList_Find(list, id);
  const CharaStatus status = c != 0 ? *Chara{c}.status() : CharaStatus{0};
  if (!status) return named;
  if (const auto foe = status.foe().get()) return foe->id();
  if (I32(r + kSheathe) == 0 && (BodyFlags(c) & body::kSwordDrawn) != 0) return -1;
  return named;
}

}  // namespace

// ---- Shared with the reactions ----------------------------------------------------

namespace npc_parts {

GuestAddr Registered(GuestAddr registry, std::int32_t id) {
  // The registry maps an id to that character's behaviour record. The result is 0 without a
  // registry or when the id is absent.
  if (registry == 0) return 0;
  const GuestAddr node = GMap_Find(registry, id);
  return node != GMap_End(registry) ? Guest_ReadU32(GMap_NodeValue(node)) : 0;
}

std::uint32_t BodyFlags(GuestAddr chara) {
  // The posture word of the character's body, or 0 without a character or body. The sword-drawn
  // bit is tested in it.
  const auto b = chara != 0 ? Chara{chara}.body().get() : GuestPtr<CharaBody>();
  return b ? b->posture().get() : 0;
}

}  // namespace npc_parts

// ---- The record -------------------------------------------------------------------

GuestAddr NpcBehaviour_Ctor(GuestAddr record, GuestAddr task, std::int32_t length, GuestAddr cast) {
  if (record == 0) return 0;
  // The lists are set up before ResetState clears them, and the cast ids are copied before
  // ReadPlans so that CastId can resolve kind-1 values.
  InitLists(record);
  for (std::int32_t s = 0; s < kStates; ++s) std::memset(Guest_Ptr(Plan(record, s)), 0, kGArraySize);
  NpcBehaviour_ResetState(record);
  SetI32(record + kCastCount, 0);
  Guest_WriteU32(record + kCast, 0);
  std::uint32_t n = 0;
  // Counts the cast first to size the array. If the allocation fails, the count stays 0 and every
  // kind-1 value becomes 0.
  if (cast != 0)
    for (GuestAddr node = GList_First(cast); node != GList_End(cast); node = GList_NodeNext(node)) ++n;
  if (n > 0) {
    if (const GuestAddr ids = Guest_Addr(Guest_Alloc(4 * n))) {
      std::uint32_t k = 0;
      for (GuestAddr node = GList_First(cast); node != GList_End(cast); node = GList_NodeNext(node))
        Guest_WriteU32(ids + 4 * k++, GList_NodeValue(node));
      Guest_WriteU32(record + kCast, ids);
      SetI32(record + kCastCount, static_cast<std::int32_t>(n));
    }
  }
  NpcBehaviour_ReadPlans(record, task, length);
  return record;
}

GuestAddr NpcBehaviour_Dtor(GuestAddr record, std::int32_t flag) {
  if (record == 0) return 0;
  // The record itself is freed only when Guest_DestroyFrees(flag) says so.
  FreePlans(record);
  if (const GuestAddr ids = Guest_ReadU32(record + kCast)) Guest_Free(Guest_Ptr(ids));
  Guest_WriteU32(record + kCast, 0);
  SetI32(record + kCastCount, 0);
  ClearChecks(record);
  for (std::uint32_t at : {kList2, kList5, kList1, kList3, kList7, kList6}) GList_Clear(record + at);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(record));
  return record;
}

void NpcBehaviour_ReadPlans(GuestAddr record, GuestAddr task, std::int32_t length) {
  // The task is a skipped word, then for each state a count n followed by its entries.
  if (record == 0 || task == 0 || length <= 0 || !Guest_InRange(task, static_cast<std::uint32_t>(length))) return;
  Reader in{task, static_cast<std::uint32_t>(length)};
  std::int32_t skipped = 0;
  if (!in.Word(skipped)) return;
  for (std::int32_t s = 0; s < kStates; ++s) {
    std::int32_t n = 0;
    if (!in.Word(n)) return;
    // A count of 0 or less leaves that state's plan empty.
    if (n <= 0) continue;
    for (;;) {
      const GuestAddr e = ReadEntry(record, in);
      // Any short read ends the whole read, and the entries already pushed stay.
      if (e == 0) return;
      // An entry that could not be pushed is freed here, since FreePlans frees only array members.
      if (GArray_Push(Plan(record, s), &e, 4) == 0) {
        FreeEntry(BehaviourEntry{e});
        return;
      }
      // A state's entries continue until one numbered n - 1, whatever the number of entries read
      // before it.
      if (I32(e + kNumber) == n - 1) break;
    }
  }
}

void NpcBehaviour_ResetState(GuestAddr record) {
  if (record == 0) return;
  const GuestAddr r = record;
  SetI32(r + kReactionsOff, 0);
  SetI32(r + kState, 0);
  SetI32(r + kActiveValue, 0);
  SetI32(r + kActiveRequest, 1);
  SetI32(r + kUnused32, 0);
  SetI32(r + kSheathe, 0);
  SetI32(r + kLastDraw, -1);
  // Zeroes everything from kStep to the end of the counter array in one call.
  std::memset(Guest_Ptr(r + kStep), 0, kCounters - kStep + 4 * kCounterCount);
  ClearChecks(r);
  SetI32(r + kMode, 0);
  SetI32(r, 0);
  SetI32(r + kRemembered, -1);
  Guest_WriteF32(r + kReact2Min, 0.0f);
  Guest_WriteF32(r + kReact2Max, 5.0f);
  Guest_WriteF32(r + kReact2Facing, 0.3f);
  std::memset(Guest_Ptr(r + kUnused968), 0, 12);
  Guest_WriteF32(r + kReact5Distance, 2.4f);
  Guest_WriteF32(r + kReact5Facing, 0.0f);
  Guest_WriteF32(r + kReact3Distance, 4.0f);
  Guest_WriteF32(r + kReact3Facing, 0.0f);
  Guest_WriteF32(r + kReact6Distance, 8.0f);
  Guest_WriteF32(r + kReact6Facing, 0.3f);
  GList_Clear(r + kList2);
  const std::uint32_t lists[5] = {kList1, kList5, kList3, kList7, kList6};
  for (std::uint32_t k = 0; k < 5; ++k) {
    GList_Clear(r + lists[k]);
    // Lists 1, 5, 3, 7 and 6 each get one default code from the guest table at kDefaultCodes, in
    // that order. List 2 starts empty.
    Append(r + lists[k], Guest_ReadI32(kDefaultCodes + 4 * k));
  }
}

void NpcBehaviour_Reset(GuestAddr record) {
  if (record == 0) return;
  // Reseeds from the guest seed word, so draws after a reset repeat whenever that word holds the
  // same value.
  Random_Seed(Guest_ReadU32(kGuestSeedWord));
  NpcBehaviour_ResetState(record);
}

void NpcBehaviour_SetMode(GuestAddr record, std::int32_t mode) {
  if (record == 0) return;
  // Clears the notice, struck and talk checks but keeps the hp, foe and stance checks.
  SetI32(record + kMode, mode);
  ClearNotice(record);
  ClearStruckAndTalk(record);
  std::memset(Guest_Ptr(record + kUnused1132), 0, 12);
}

void NpcBehaviour_SetPartners(GuestAddr record, GuestAddr entry) {
  if (record == 0 || entry == 0) return;
  ListFromParams(record + kList7, entry);
}

GuestAddr NpcBehaviour_Step(GuestAddr record, std::int32_t id, GuestAddr registry, GuestAddr list) {
  if (record == 0) return 0;
  const GuestAddr r = record;
  const std::int32_t s = I32(r + kState);
  // A state out of range does nothing.
  if (s < 0 || s >= kStates) return 0;
  // A step set below 0 by plan data counts as past the plan's end.
  const std::int32_t i = I32(PerState(r, kStep, s));
  if (i < 0 || i >= PlanCount(r, s)) return 0;
  const GuestAddr e = Entry(r, s, i);
  if (e == 0) return 0;
  const std::int32_t t = RunTarget(r, s, id, list);
  SetI32(e + kRunTarget, t);
  // The remembered id when one is set, else the run target.
  SetI32(e + kRunRemembered, I32(r + kRemembered) != -1 ? I32(r + kRemembered) : t);
  const std::int32_t duration = I32(e + kDuration);
  // An entry already started only counts frames, so each command runs once per visit to its step.
  if (I32(PerState(r, kStarted, s)) != 0) {
    Count(r, s, i, duration);
    return 0;
  }
  const std::int32_t a = ResolveCode(e, I32(e + kCodeA), id, list);
  const std::int32_t b = ResolveCode(e, I32(e + kCodeB), id, list);
  SetI32(PerState(r, kStarted, s), 1);
  // Run may Jump, which resets the counter and the started flag. The Count below still runs for
  // entry i, so a jumped-to entry starts with its counter at 1.
  Run(r, e, s, i, a, b, registry, list);
  if (duration == -1) {
    SetI32(PerState(r, kHold, s), 1);
  } else {
    Count(r, s, i, duration);
  }
  // The entry is returned only on the frame its command ran. Every other frame gives 0.
  return e;
}

// ---- Status values ----------------------------------------------------------------

std::int32_t NpcStatus_Set(GuestAddr state, std::int32_t type, std::int32_t value, std::int32_t flag) {
  if (state == 0) return 0;
  const GameState g{state};
  switch (type) {
    case 0:
      g.points() = value;
      // Types 0 and 9 store the value as given but return it clamped. Types 1 to 6 store and
      // return it clamped to 0 to 100.
      return Clamp100(value);
    case 1:
    case 2:
    case 3:
      g.power_points()[static_cast<std::uint32_t>(type - 1)] = Clamp100(value);
      return Clamp100(value);
    case 4:
    case 5:
    case 6:
      g.trust_points()[static_cast<std::uint32_t>(type - 4)] = Clamp100(value);
      return Clamp100(value);
    case 7: {
      const std::int32_t money = std::min<std::int32_t>(static_cast<std::uint16_t>(value), kMoneyMax);
      // The change goes to the gained or spent counter. Money 100 set to 150 adds 50 to gained;
      // set to 40, it adds 60 to spent. A change of 0 adds 0 to spent.
      const std::int32_t change = money - g.money();
      g.money() = static_cast<std::int16_t>(money);
      GuestField<std::uint16_t> counter = change > 0 ? g.money_gained() : g.money_spent();
      const std::uint16_t updated = AddSaturating(counter, change > 0 ? change : -std::int64_t{change});
      counter = updated;
      return updated;
    }
    case 8:
      // With flag set, as command 6 passes, type 8 writes points like type 0. With flag 0 it holds
      // rest to 0 to rest_max.
      if (flag != 0) {
        g.points() = value;
        return Clamp100(value);
      } else {
        const std::int32_t v = std::min<std::int32_t>(std::max(value, 0), g.rest_max());
        g.rest() = static_cast<std::int16_t>(v);
        return v;
      }
    case 9:
      g.points_divisor() = value;
      return Clamp100(value);
    default:
      return 0;
  }
}
