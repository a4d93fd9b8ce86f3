/*
 * Runs three AI move routines for a character facing a foe: a rule-driven fight, a wait that
 * circles at a distance, and a hold that keeps a fixed range. Each routine is a zeroed guest
 * object whose first word is its vtable, and the guest reaches these functions through the
 * registered addresses. The fight binds a rule and a foe in Fight_Step. Fight_Result then works
 * through the opening, getting up, a running combo, a running tactic, approach and backing away.
 * Finally it draws a new tactic from the rule's row for the foe's state code, adjusted by
 * difficulty, and most moves end in StepToward.
 */
#include "game/chara/fight.h"

#include <cmath>
#include <cstring>

#include "game/chara/ai_table.h"
#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_turn.h"
#include "game/chara/move_routine.h"
#include "game/chara/move_routine_parts.h"
#include "game/ui/talk_registry.h"
#include "game/world/actor_table.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

using namespace fight;
using namespace move_parts;

namespace {

// Bound on the sword styles that index the default rule array in Fight_Step.
constexpr std::int32_t kSwordTypes = 8;

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
void SetI32(GuestAddr a, std::int32_t v) { Guest_WriteI32(a, v); }
GuestAddr Foe(GuestAddr s) { return CharaStatus{s}.foe().get().addr(); }
// The word a status's pointer word leads to (the body's flags or act word),
// 0 while the character is not built.
std::uint32_t Linked(GuestPtr<GuestField<std::uint32_t>> word) { return word ? std::uint32_t{*word} : 0; }
std::uint32_t ActOf(GuestAddr s) { return Linked(CharaStatus{s}.body_act()); }
std::uint32_t PostureOf(GuestAddr s) { return Linked(CharaStatus{s}.body_posture()); }
bool SwordDrawn(GuestAddr b) { return (CharaBody{b}.posture() & body::kSwordDrawn) != 0; }
float DistanceTo(GuestAddr s, GuestAddr other) { return Chara_DistanceBetween(CharaStatus{s}.id(), CharaStatus{other}.id()); }

// Reads 0 while no game state is set, which ApplyDifficulty treats as its first case.
std::int32_t Difficulty() {
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  return state != 0 ? GameState{state}.difficulty() : 0;
}

// The facing of the status matrix turned toward the foe: the flat unit
// direction to it (the matrix itself is left as it is).
Vec FacingToward(GuestAddr s, GuestAddr foe) {
  const CharaStatus self{s}, other{foe};
  // Y and the fourth component come from the status facing; only x and z are replaced. dx = 3, dz
  // = 4 gives 0.6 and 0.8, and a foe at the same spot leaves both 0.
  Vec f = ReadVec(self.facing());
  const float dx = other.position()[0] - self.position()[0];
  const float dz = other.position()[2] - self.position()[2];
  const float n = std::hypot(dx, dz);
  f.v[0] = n != 0.0f ? dx / n : dx;
  f.v[2] = n != 0.0f ? dz / n : dz;
  return f;
}

// Scales x, y and z; the fourth component is kept.
Vec Scaled(const Vec& v, float k) {
  Vec out = v;
  for (int i = 0; i < 3; ++i) out.v[i] *= k;
  return out;
}
// (fz, 0, -fx) for side 0, (-fz, 0, fx) for side 1.
Vec Sideways(const Vec& f, bool other) {
  // Turning f = (0.6, 0, 0.8) gives (0.8, 0, -0.6) for side 0 and (-0.8, 0, 0.6) for side 1.
  const float k = other ? -1.0f : 1.0f;
  Vec out;
  out.v[0] = k * f.v[2];
  out.v[2] = -k * f.v[0];
  out.v[3] = f.v[3];
  return out;
}

// Every move in this file goes through here: the direction is stored as the body's push, and a
// dodge is requested toward it.
void StepToward(GuestAddr b, const Vec& direction) {
  WriteVec(CharaBody{b}.push(), direction);
  CharaAction_RequestDodgeToward(b, direction.v);
}

// A character without a foe takes its talk partner as one.
void FoeFromTalk(GuestAddr s) {
  if (Foe(s) != 0) return;
  // -1 means no talk target, which leaves the foe unset.
  const std::int32_t id = Talk_GetCharaTarget(CharaStatus{s}.id());
  if (id != -1) CharaStatus{s}.foe() = GuestPtr<CharaStatus>(CharaStatus_Find(id));
}

// Returns 0 without an AI table; every user treats that as having no rules.
GuestAddr Rules() {
  const GuestAddr table = AiTable_Get();
  return table != 0 ? Guest_ReadU32(table + kAiTableRules) : 0;
}

// Returns 0 on allocation failure, which the creators pass on; otherwise every byte is 0 except
// the vtable word.
GuestAddr Zeroed(std::uint32_t size, GuestAddr vtable) {
  const GuestAddr a = Guest_Addr(Guest_Alloc(size));
  if (a == 0) return 0;
  std::memset(Guest_Ptr(a), 0, size);
  Guest_WriteU32(a, vtable);
  return a;
}

// Puts the base move vtable back before the optional free; Guest_DestroyFrees decides from the
// flag whether the memory goes.
GuestAddr Destroyed(GuestAddr r, std::int32_t flag) {
  if (r == 0) return 0;
  Guest_WriteU32(r, move::kMoveVtable);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(r));
  return r;
}

// The foe's state code for the rules: what it is doing now.
std::int32_t StateCode(GuestAddr foe) {
  // Tests run in priority order and the first match wins: act bits 0x4000, 0x2000000 and 0x4000000
  // together give 3. The posture tests are reached only when no act bit matched. A result of -1
  // finds only a rule row keyed -1.
  const std::uint32_t act = ActOf(foe);
  if (act & 0x4000) {
    if (act & 0x1000000) return (act & 0x4000000) ? 2 : 0;
    if (act & 0x2000000) return (act & 0x4000000) ? 3 : 1;
    return (act & 0x800) ? 13 : 5;
  }
  if (act & 0x10) return 10;
  if (act & 0x2000) return 7;
  if (act & 0xf0000) return 8;
  if (act & 0x80) return 12;
  const std::uint32_t flags = PostureOf(foe);
  if (flags & 0x8) return 4;
  if ((flags & body::kIdle) && (flags & (body::kFaceUp | body::kFaceDown))) return 11;
  if ((flags & body::kIdle) && (flags & body::kStanding)) return 6;
  return -1;
}

// Rule R of the difficulty: combos in place of the single blows, and the
// hit-stop guard without its counter.
std::int32_t Easier(std::int32_t tactic) {
  switch (tactic) {
    case 2: return 0;
    case 3: return 1;
    case 7: return 6;
    default: return tactic;
  }
}

// Difficulty 0: a 2-in-10 draw turns the tactic into a wait, otherwise Easier applies. Difficulty
// 1: the 2-in-10 draw waits only for tactics below 4, 12 and 13, and may turn 7 into 6; otherwise
// a coin flip applies Easier. Higher difficulties keep the drawn tactic, and each Host_Rand call
// is a separate draw.
void ApplyDifficulty(GuestAddr f) {
  const std::int32_t k = I32(f + kTactic);
  const std::int32_t rate = I32(kGuestFrameRate);
  auto wait = [&] {
    SetI32(f + kTactic, 4);
    // A wait of one frame-rate's worth of frames, i.e. one second of idling.
    SetI32(f + kFrames, rate);
  };
  switch (Difficulty()) {
    case 0:
      if (Host_Rand() % 10 < 2)
        wait();
      else
        SetI32(f + kTactic, Easier(k));
      break;
    case 1:
      if (Host_Rand() % 10 < 2) {
        if (k == 12 || k == 13 || k < 4) {
          wait();
          // Only the blows that rule R turns into combos override the wait.
          if ((Host_Rand() & 1) && Easier(k) != k) SetI32(f + kTactic, Easier(k));
        } else if ((Host_Rand() & 1) && k == 7) {
          SetI32(f + kTactic, 6);
        }
      } else if (Host_Rand() & 1) {
        SetI32(f + kTactic, Easier(k));
      }
      break;
    default: break;
  }
}

// Tactics 0 and 1: a combo drawn from the row of the rule's key in weight
// table A or B. A key the table lacks draws none.
void StartCombo(GuestAddr f, GuestAddr b, GuestAddr rule, std::int32_t which) {
  // Cleared first, so any early return leaves no combo and kComboAt stays 0, which keeps
  // Fight_Result from stepping one.
  SetI32(f + kCombo, 0);
  const GuestAddr rules = Rules();
  const GuestAddr table = rules != 0 ? Guest_ReadU32(rules + (which == 0 ? kAiRulesWeightsA : kAiRulesWeightsB)) : 0;
  if (table == 0) return;
  const std::int32_t key = I32(rule + (which == 0 ? kAiRuleKeyA : kAiRuleKeyB));
  // Table layout: column count at 0, combo ids at 4, row count at 8, row keys at 12, and an m-by-n
  // row-major percentage grid at 16.
  const std::int32_t n = I32(table), m = I32(table + 8);
  const GuestAddr ids = Guest_ReadU32(table + 4), keys = Guest_ReadU32(table + 12), percents = Guest_ReadU32(table + 16);
  std::int32_t row = -1;
  for (std::int32_t j = 0; j < m && row < 0; ++j)
    if (I32(keys + 4 * static_cast<std::uint32_t>(j)) == key) row = j;
  if (row < 0) return;
  // The first column whose running sum exceeds r is drawn: percentages 30, 50, 20 with r = 45 give
  // sums 30 then 80, so column 1. A row summing to at most r draws nothing.
  const std::int32_t r = Host_Rand() % 100;
  std::int32_t sum = 0, column = -1;
  for (std::int32_t c = 0; c < n && column < 0; ++c) {
    sum += I32(percents + 4 * static_cast<std::uint32_t>(row * n + c));
    if (sum > r) column = c;
  }
  if (column < 0) return;
  // A combo holds its key count at 0 and a pointer to its keys at 4. The low byte of key 0 is
  // requested now, and kComboAt = 1 points at the next key.
  const GuestAddr combo = AiTable_Combo(I32(ids + 4 * static_cast<std::uint32_t>(column)));
  if (combo == 0 || I32(combo) <= 0) return;
  SetI32(f + kCombo, static_cast<std::int32_t>(combo));
  CharaAction_RequestChain(b, static_cast<std::int32_t>(Guest_ReadU32(Guest_ReadU32(combo + 4)) & 0xff));
  SetI32(f + kComboAt, 1);
}

// One frame inside a combo: the next key when the chain offers it; the
// combo ends when it does not (or after its last key), unless the body's
// chain node still has somewhere to go.
void StepCombo(GuestAddr f, GuestAddr b) {
  const GuestAddr combo = Guest_ReadU32(f + kCombo);
  const std::int32_t at = I32(f + kComboAt);
  if (combo != 0 && at < I32(combo)) {
    const std::int32_t key =
        static_cast<std::int32_t>(Guest_ReadU32(Guest_ReadU32(combo + 4) + 4 * static_cast<std::uint32_t>(at)) & 0xff);
    const std::int32_t action = CharaAction_FindChainAction(b, key);
    if (action != -1) {
      // kComboAt advances only when the body accepts the action, so a refused action is tried
      // again on the next call.
      if (CharaAction_TryUnlocked(b, action) != 0) SetI32(f + kComboAt, at + 1);
      return;
    }
    const GuestPtr<ChainNode> node = CharaBody{b}.chain_node();
    // Waiting while the chain node still has children keeps the combo alive between chain steps.
    if (node && node->child_count() != 0) return;
  }
  SetI32(f + kComboAt, 0);
  SetI32(f + kCombo, 0);
}

// Tactic 6's count of pushed guard inputs by difficulty (held to 0..2).
std::int32_t GuardPushes() {
  const std::int32_t d = Difficulty();
  // Difficulty 0 or below pushes 8, difficulty 1 pushes 4, anything higher 2.
  return d <= 0 ? 8 : d == 1 ? 4 : 2;
}

void HitStopGuard(GuestAddr b, GuestAddr foe) {
  const CharaBody body{b};
  // Acts only while the body's act is locked: it clears the input ring, and when the foe's act has
  // either 0x3000000 bit it pushes that input with GuardPushes() as the count.
  if ((body.act() & body::kActLocked) == 0) return;
  body.ring_count() = 0;
  body.ring_next() = 0;
  if (foe != 0 && (ActOf(foe) & 0x3000000) != 0) CharaBody_PushInput(b, 0x3000000, GuardPushes());
}

void Guard(GuestAddr b) { CharaAction_Start144(b, 0); }

// The foe, once the sword is drawn: 0 without a foe, and 0 while the body
// draws its sword.
GuestAddr FoeToFight(GuestAddr b) {
  const GuestAddr s = Status(b);
  const GuestAddr foe = s != 0 ? Foe(s) : 0;
  if (foe == 0) return 0;
  if (!SwordDrawn(b)) {
    // Requested again on every call until the sword is drawn.
    CharaAction_Request46(b);
    return 0;
  }
  return foe;
}

}  // namespace

// ---- Creation --------------------------------------------------------------------

GuestAddr Fight_Create(GuestAddr params) {
  const GuestAddr f = Zeroed(kFightSize, kFightVtable);
  if (f == 0) return 0;
  // -1 marks that no tactic and no side have been chosen yet.
  SetI32(f + kTactic, -1);
  SetI32(f + kSide, -1);
  // The nine words from offset 80 to 112, and the one at 160, also start at -1.
  for (std::uint32_t k = 80; k < 116; k += 4) SetI32(f + k, -1);
  SetI32(f + 160, -1);
  // Opening parameters are a frame count and a float distance; without readable params the opening
  // is skipped.
  if (params != 0 && Guest_InRange(params, 8)) {
    SetI32(f + kOpeningFrames, I32(params));
    Guest_WriteF32(f + kOpeningDistance, Guest_ReadF32(params + 4));
    SetI32(f + kOpening, 1);
  }
  return f;
}

GuestAddr AiWait_Create() {
  const GuestAddr w = Zeroed(kWaitSize, kWaitVtable);
  // A draw of 5 to 8.
  if (w != 0) SetI32(w + kWaitDraw, (Host_Rand() & 3) + 5);
  return w;
}

GuestAddr AiHold_Create() { return Zeroed(kHoldSize, kHoldVtable); }

GuestAddr FightRoutine_Create(std::int32_t type, GuestAddr params) {
  switch (type) {
    case move::kFight: return Fight_Create(params);
    case move::kWait: return AiWait_Create();
    case move::kHold: return AiHold_Create();
    // Unknown types make no routine and return 0.
    default: return 0;
  }
}

// ---- Characters around -----------------------------------------------------------

float Chara_NearestInDirection(float limit, std::int32_t id, const float* direction) {
  // Finds the caller by id, then the nearest other active character closer than 1 unit whose unit
  // direction, dotted with direction, exceeds limit. Returns that distance, or -1 when none
  // qualifies. With a unit direction, limit 0.75 accepts about 41 degrees to each side, and -0.5
  // accepts 120.
  const GuestAddr list = CurrentCharaList();
  if (list == 0) return -1.0f;
  const GuestAddr all = CharaList{list}.all();
  GuestAddr self = 0;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    // With duplicate ids, the last match in the list is used.
    if (c != 0 && Chara{c}.id() == id) self = c;
  }
  const GuestPtr<CharaStatus> s = self != 0 ? Chara{self}.status().get() : GuestPtr<CharaStatus>();
  if (!s) return -1.0f;
  const Vec own = ReadVec(s->position());
  float best = -1.0f;
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    if (c == 0 || c == self || Chara{c}.active() == 0) continue;
    const GuestPtr<CharaStatus> o = Chara{c}.status();
    if (!o) continue;
    const Vec p = ReadVec(o->position());
    const float d = Distance(own.v, p.v);
    // A candidate must also beat the best distance so far before its direction is tested; !(d < 1)
    // also rejects NaN.
    if (!(d < 1.0f) || (best >= 0.0f && d >= best)) continue;
    float dot = 0.0f;
    // A character at the same spot contributes a dot of 0.
    for (int k = 0; k < 3; ++k) dot += (d > 0.0f ? (p.v[k] - own.v[k]) / d : 0.0f) * direction[k];
    if (dot > limit) best = d;
  }
  return best;
}

// ---- Fight ----------------------------------------------------------------------------

void Fight_Strafe(float x, GuestAddr f, GuestAddr b) {
  // Keeps the distance to the foe near x with hysteresis. More than 0.25 off picks a direction (1
  // = too close, back away; 2 = too far, approach), which holds until within 0.05, and then the
  // body goes idle. With x = 2, d = 1.7 backs away, and d = 1.96 stops.
  const GuestAddr s = Status(b);
  const GuestAddr foe = s != 0 ? Foe(s) : 0;
  if (foe == 0) return;
  const float d = DistanceTo(s, foe);
  const float off = std::fabs(x - d);
  if (off > 0.25f) {
    SetI32(f + kStrafe, x > d ? 1 : 2);
  } else if (I32(f + kStrafe) == 0 || off < 0.05f) {
    SetI32(f + kStrafe, 0);
    CharaAction_RequestIdle(b);
    return;
  }
  const Vec facing = FacingToward(s, foe);
  StepToward(b, I32(f + kStrafe) == 1 ? Scaled(facing, -1.0f) : facing);
}

void Fight_DoTactic(GuestAddr f, GuestAddr b) {
  const GuestAddr s = Status(b);
  const GuestAddr foe = s != 0 ? Foe(s) : 0;
  const std::uint32_t act = CharaBody{b}.act();
  // Performs one frame of the current tactic; tactics without a case here (combos, chains, guard
  // hits) act only when Fight_Result starts them.
  switch (I32(f + kTactic)) {
    case 4: CharaAction_RequestIdle(b); break;
    // Tactic 5 clears the input ring before guarding; 6 and 7 first run the hit-stop guard, and 7
    // also starts action 896 when act bit 0x20 is set.
    case 5:
      CharaBody{b}.ring_count() = 0;
      Guard(b);
      break;
    case 6:
      HitStopGuard(b, foe);
      Guard(b);
      break;
    case 7:
      HitStopGuard(b, foe);
      if (act & 0x20) CharaAction_Start896(b, 0);
      Guard(b);
      break;
    case 9:
    case 10:
      // Tactic 9 steps to side 0 and tactic 10 to side 1.
      if (foe != 0) StepToward(b, Sideways(FacingToward(s, foe), I32(f + kTactic) == 10));
      break;
    case 11: {
      // Approaches unless request 159 returns something other than -1, which ends the frame here.
      if (foe == 0 || CharaAction_Request159(b) != -1) break;
      StepToward(b, FacingToward(s, foe));
      const float x = CharaStatus{s}.position()[0], z = CharaStatus{s}.position()[2];
      // Exact equality: three calls in a row at the same x and z request chain 96, clear the
      // stored place and end the tactic by zeroing kFrames.
      if (x == Guest_ReadF32(f + kLastPlace) && z == Guest_ReadF32(f + kLastPlace + 8)) {
        SetI32(f + kStuckChecks, I32(f + kStuckChecks) + 1);
        if (I32(f + kStuckChecks) >= 3) {
          SetI32(f + kStuckChecks, 0);
          std::memset(Guest_Ptr(f + kLastPlace), 0, 16);
          CharaAction_RequestChain(b, 96);
          SetI32(f + kFrames, 0);
        }
      } else {
        SetI32(f + kStuckChecks, 0);
        WriteVec(f + kLastPlace, ReadVec(CharaStatus{s}.position()));
      }
      break;
    }
    case 16: {
      const GuestAddr rule = Guest_ReadU32(f + kRule);
      // Tactic 16 strafes to the rule's distance.
      if (rule != 0) Fight_Strafe(Guest_ReadF32(rule + kAiRuleDistance), f, b);
      break;
    }
    default: break;
  }
}

// No start work: returns 0 without effect.
std::int32_t Fight_Start(GuestAddr, GuestAddr) { return 0; }

std::int32_t Fight_Step(GuestAddr f, GuestAddr b) {
  const GuestAddr s = Status(b);
  if (s == 0) return 0;
  const GuestAddr rules = Rules();
  // Binds the rule once: first by the status group in the rules map, else by sword style 0 to 7 in
  // the default array. Index -1 leaves it unbound, so the lookup is retried on the next call.
  if (Guest_ReadU32(f + kRule) == 0 && rules != 0) {
    std::int32_t index = -1;
    const GuestAddr by_key = rules + kAiRulesByKey;
    const GuestAddr node = GMap_Find(by_key, CharaStatus{s}.group());
    const GuestAddr defaults = Guest_ReadU32(rules + kAiRulesDefault);
    const std::int32_t type = CharaBody{b}.sword_style();
    if (node != GMap_End(by_key))
      index = I32(GMap_NodeValue(node));
    else if (defaults != 0 && type >= 0 && type < kSwordTypes)
      index = I32(defaults + 4 * static_cast<std::uint32_t>(type));
    if (index != -1) SetI32(f + kRule, static_cast<std::int32_t>(AiTable_Rule(index)));
  }
  FoeFromTalk(s);
  return 0;
}

std::int32_t Fight_Result(GuestAddr f, GuestAddr b) {
  const GuestAddr s = Status(b);
  const GuestAddr foe = s != 0 ? Foe(s) : 0;
  const GuestAddr rule = Guest_ReadU32(f + kRule);
  // Without a foe or a rule nothing happens. Without a drawn sword the character gets up if lying
  // idle, or else draws.
  if (foe == 0 || rule == 0) return 0;
  if (!SwordDrawn(b)) {
    if (CharaAction_IsLyingIdle(b))
      CharaAction_StartGetUp(b);
    else
      CharaAction_Request46(b);
    return 0;
  }
  const float distance = Guest_ReadF32(rule + kAiRuleDistance);

  // The opening: a strafe, a turn to a side, then the side's chain.
  if (I32(f + kOpening) != 0) {
    // Strafes to the opening distance for kOpeningFrames calls.
    if (I32(f + kOpeningFrames) > 0) {
      Fight_Strafe(Guest_ReadF32(f + kOpeningDistance), f, b);
      SetI32(f + kOpeningFrames, I32(f + kOpeningFrames) - 1);
      return 0;
    }
    // The side is drawn and the turn requested only once; -1 means not drawn yet.
    if (I32(f + kSide) == -1) {
      SetI32(f + kSide, Host_Rand() & 1);
      CharaAction_RequestTurn(b, I32(f + kSide));
    }
    // The chain waits until request bit 0x20000 clears: chain 16 for side 0, 32 for side 1, which
    // ends the opening.
    if ((CharaBody{b}.request() & 0x20000) == 0) {
      CharaAction_RequestChain(b, I32(f + kSide) == 0 ? 16 : 32);
      SetI32(f + kOpening, 0);
    }
    return 0;
  }

  // A lying character near a foe without act bit 0x2000 may start action 158 on a coin flip.
  // Otherwise it gets up and, half the time, guards for 30 frames.
  if (CharaAction_IsLyingIdle(b)) {
    if ((ActOf(foe) & 0x2000) == 0 && DistanceTo(s, foe) < 1.5f && (Host_Rand() & 1)) {
      CharaAction_Start158(b);
    } else {
      CharaAction_StartGetUp(b);
      if (Host_Rand() & 1) {
        SetI32(f + kTactic, 5);
        SetI32(f + kFrames, 30);
      }
    }
    return 0;
  }

  // A running combo takes priority over any other tactic.
  if (I32(f + kComboAt) != 0) {
    StepCombo(f, b);
    return 0;
  }

  // A running tactic counts its frames down and acts.
  if (I32(f + kFrames) > 0) {
    SetI32(f + kFrames, I32(f + kFrames) - 1);
    Fight_DoTactic(f, b);
    return 0;
  }

  const Vec facing = FacingToward(s, foe);
  // Beyond 4 units the guard action ends and the character closes in.
  if (DistanceTo(s, foe) > 4.0f) {
    CharaAction_End144(b);
    StepToward(b, facing);
    return 0;
  }

  // A foe off to the side or behind: back away until it is well in front.
  const float cosine = Matrix_FacingCosTo(CharaStatus{s}.matrix().addr(), CharaStatus{foe}.position().addr());
  // Backing starts below cosine 0.5 and ends only above 0.875, so it does not flicker at a single
  // threshold.
  if (cosine < 0.5f) {
    CharaAction_End144(b);
    StepToward(b, Scaled(facing, -1.0f));
    SetI32(f + kBacking, 1);
    return 0;
  }
  if (I32(f + kBacking) == 1) {
    if (cosine <= 0.875f) {
      StepToward(b, Scaled(facing, -1.0f));
      return 0;
    }
    SetI32(f + kBacking, 0);
  }

  // The rule's row for what the foe does: strafe until its threshold, then draw.
  const std::int32_t code = StateCode(foe);
  const GuestAddr states = rule + kAiRuleStates, tactics = rule + kAiRuleTactics;
  // row counts list positions until the state code matches; it then indexes the percentage rows.
  std::uint32_t row = 0;
  GuestAddr found = 0;
  for (GuestAddr n = GList_First(states); n != GList_End(states); n = GList_NodeNext(n), ++row) {
    if (I32(GList_NodeValue(n)) == code) {
      found = GList_NodeValue(n);
      break;
    }
  }
  // Each match below the row's threshold at offset 4 counts once and strafes: with threshold 3,
  // the first three matches strafe and the fourth draws.
  if (found != 0 && I32(f + kCounter) < I32(found + 4)) {
    SetI32(f + kCounter, I32(f + kCounter) + 1);
    found = 0;
  }
  // A rule without tactics (or whose percentages were never read) has no
  // first tactic to fall back on: it keeps strafing.
  const std::int32_t width = Guest_ReadI32(tactics);
  const GuestAddr percents = Guest_ReadU32(rule + kAiRulePercents);
  if (found == 0 || width <= 0 || percents == 0) {
    Fight_Strafe(distance, f, b);
    return 0;
  }
  const std::int32_t r = Host_Rand() % 100;
  std::int32_t sum = 0;
  // The first tactic is the fallback when the row sums to at most r. Tactic records hold the id at
  // 0 and the frame count at 4.
  GuestAddr chosen = GList_NodeValue(GList_First(tactics));
  std::uint32_t column = 0;
  for (GuestAddr n = GList_First(tactics); n != GList_End(tactics); n = GList_NodeNext(n), ++column) {
    // Row-major indexing: row * width + column.
    sum += I32(percents + 4 * (row * static_cast<std::uint32_t>(width) + column));
    if (sum > r) {
      chosen = GList_NodeValue(n);
      break;
    }
  }
  SetI32(f + kTactic, I32(chosen));
  SetI32(f + kFrames, I32(chosen + 4));

  ApplyDifficulty(f);

  const std::int32_t tactic = I32(f + kTactic);
  // Tactics 5 to 7 guard through action 144, so only the others end it before starting their own
  // action. Tactic 13 requests chain 80 + Host_Rand() % 3, and tactic 8 a guard hit from
  // Host_Rand() & 3.
  if (tactic < 5 || tactic > 7) {
    CharaAction_End144(b);
    switch (tactic) {
      case 0:
      case 1: StartCombo(f, b, rule, tactic); break;
      case 2: CharaAction_RequestChain(b, 19); break;
      case 3: CharaAction_RequestChain(b, 35); break;
      case 12: CharaAction_RequestChain(b, 96); break;
      case 13: CharaAction_RequestChain(b, 80 + Host_Rand() % 3); break;
      case 8: CharaAction_RequestGuardHit(b, Host_Rand() & 3); break;
      default: break;
    }
  }
  // The new tactic acts in this call too; its frame count is first spent on the next call.
  Fight_DoTactic(f, b);
  return 0;
}

std::int32_t Fight_End(GuestAddr, GuestAddr b) {
  // Ends the guard action so a finished fight does not leave the body guarding.
  CharaAction_End144(b);
  return 0;
}

GuestAddr Fight_Dtor(GuestAddr f, std::int32_t flag) { return Destroyed(f, flag); }

// ---- Wait ------------------------------------------------------------------------------

GuestAddr AiWait_Dtor(GuestAddr w, std::int32_t flag) { return Destroyed(w, flag); }

std::int32_t AiWait_Start(GuestAddr w, GuestAddr) {
  // The first 30 frames are idle (move 0), and kWaitDraw gets a fresh 5 to 8.
  SetI32(w + kMoveFrames, 30);
  SetI32(w + kMove, 0);
  SetI32(w + kWaitDraw, (Host_Rand() & 3) + 5);
  return 0;
}

std::int32_t AiWait_Turn(GuestAddr, GuestAddr b) {
  // Only picks up a talk partner as the foe.
  if (const GuestAddr s = Status(b)) FoeFromTalk(s);
  return 0;
}

std::int32_t AiWait_Zero(GuestAddr, GuestAddr) { return 0; }

std::int32_t AiWait_Step(GuestAddr w, GuestAddr b) {
  const GuestAddr s = Status(b);
  // Needs a foe with the sword drawn and the foe's own foe. A running move keeps going until its
  // frames run out.
  const GuestAddr foe = FoeToFight(b);
  if (foe == 0) return 0;
  const GuestAddr foes_foe = Foe(foe);
  if (foes_foe == 0) return 0;
  const Vec facing = FacingToward(s, foe);
  // side_a is side 1 and side_b is side 0.
  const Vec side_a = Sideways(facing, true), side_b = Sideways(facing, false);
  if (I32(w + kMoveFrames) > 0) {
    switch (I32(w + kMove)) {
      case 0: CharaAction_RequestIdle(b); break;
      case 1: StepToward(b, side_a); break;
      case 2: StepToward(b, side_b); break;
      case 3: StepToward(b, facing); break;
      case 4: StepToward(b, Scaled(facing, -1.0f)); break;
      default: break;
    }
    SetI32(w + kMoveFrames, I32(w + kMoveFrames) - 1);
    return 0;
  }
  auto move = [&](std::int32_t what, std::int32_t frames) {
    SetI32(w + kMove, what);
    SetI32(w + kMoveFrames, frames);
  };
  // First match wins, with x = the foe's distance to its own foe plus 0.5625. Not farther than x
  // backs off for 7 frames; more than 3 beyond approaches for 7. A character near side_a backs off
  // for 15, near side_b approaches for 15. Otherwise it is a random idle, guard hit or 30-frame
  // sidestep. With the foe 2 from its foe, x = 2.5625: e = 2.4 backs off and e = 6 approaches.
  const float e = DistanceTo(s, foe);
  const float x = DistanceTo(foe, foes_foe) + 0.5625f;
  const std::int32_t id = CharaStatus{s}.id();
  if (e <= x)
    move(4, 7);
  else if (e - x > 3.0f)
    move(3, 7);
  else if (Chara_NearestInDirection(0.75f, id, side_a.v) != -1.0f)
    move(4, 15);
  else if (Chara_NearestInDirection(0.75f, id, side_b.v) != -1.0f)
    move(3, 15);
  else if ((Host_Rand() & 4) == 0)
    move(0, 15);
  else if ((Host_Rand() & 3) == 0)
    CharaAction_RequestGuardHit(b, 2 + (Host_Rand() & 1));
  else
    move((Host_Rand() & 1) == 0 ? 1 : 2, 30);
  return 0;
}

// ---- Hold ------------------------------------------------------------------------------

GuestAddr AiHold_Dtor(GuestAddr h, std::int32_t flag) { return Destroyed(h, flag); }

std::int32_t AiHold_Start(GuestAddr h, GuestAddr) {
  // Clears two words and the correction direction.
  SetI32(h + 4, 0);
  SetI32(h + 8, 0);
  SetI32(h + kCorrection, 0);
  return 0;
}

std::int32_t AiHold_Zero(GuestAddr, GuestAddr) { return 0; }

std::int32_t AiHold_Step(GuestAddr h, GuestAddr b) {
  // A request left pending on the body is made first.
  const CharaBody body{b};
  if (body.pending_request() != 0) {
    body.pending_request() = 0;
    // The pending flag is cleared before the request so it is made only once; mark is set when the
    // request returns 0.
    if (CharaAction_Request(b, body.pending_action()) == 0) body.mark() = 1;
    return 0;
  }
  const GuestAddr s = Status(b);
  const GuestAddr foe = FoeToFight(b);
  if (foe == 0) return 0;
  const float d = DistanceTo(s, foe);
  // Same hysteresis as Fight_Strafe around kHoldDistance. Here 1 means too close and backs away, 2
  // approaches, and reaching the 0.05 band ends the call without a step.
  const float off = std::fabs(kHoldDistance - d);
  const Vec facing = FacingToward(s, foe);
  if (off > 0.25f) SetI32(h + kCorrection, d < kHoldDistance ? 1 : 2);
  if (I32(h + kCorrection) != 0 && off < 0.05f) {
    SetI32(h + kCorrection, 0);
    return 0;
  }
  if (I32(h + kCorrection) != 0) {
    StepToward(b, I32(h + kCorrection) == 1 ? Scaled(facing, -1.0f) : facing);
    return 0;
  }
  // Another character within 1 unit and within 120 degrees ahead makes it sidestep to side 0.
  if (Chara_NearestInDirection(-0.5f, CharaStatus{s}.id(), facing.v) != -1.0f) {
    StepToward(b, Sideways(facing, false));
    return 0;
  }
  SetI32(h + 4, 0);
  CharaAction_End144(b);
  // Otherwise it stops guarding, turns toward the foe by at most 10 degrees per call and idles.
  Chara_TurnToward(static_cast<float*>(Guest_Ptr(CharaStatus{s}.matrix().addr())),
                   static_cast<const float*>(Guest_Ptr(CharaStatus{foe}.position().addr())), 10.0f);
  CharaAction_RequestIdle(b);
  return 0;
}

namespace {

// Guest addresses bound to these functions; two addresses share AiHold_Zero.
const GuestRegistrar kRegistrations{{
    {0x18e5d0, GUEST_FN(Fight_Dtor)},
    {0x18e5c0, GUEST_FN(Fight_Start)},
    {0x18e420, GUEST_FN(Fight_Step)},
    {0x18e260, GUEST_FN(Fight_Result)},
    {0x18e230, GUEST_FN(Fight_End)},
    {0x26a0f0, GUEST_FN(AiWait_Dtor)},
    {0x26a0b0, GUEST_FN(AiWait_Start)},
    {0x26a030, GUEST_FN(AiWait_Turn)},
    {0x269c50, GUEST_FN(AiWait_Step)},
    {0x269c40, GUEST_FN(AiWait_Zero)},
    {0x2743b0, GUEST_FN(AiHold_Dtor)},
    {0x274390, GUEST_FN(AiHold_Start)},
    {0x274380, GUEST_FN(AiHold_Zero)},
    {0x2742f0, GUEST_FN(AiHold_Step)},
    {0x2742e0, GUEST_FN(AiHold_Zero)},
}};

}  // namespace
