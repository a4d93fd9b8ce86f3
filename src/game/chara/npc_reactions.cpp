/*
 * Switches a townsperson's behaviour state on what it sees and what happens to it, and moves its
 * current plan when an armed check fires. Each reaction tests the character's body flags or talk
 * target, or scans the character list for somebody who answers a code of the record's target-code
 * list within distance and facing limits (and, for most, a clear line). It then enters its state
 * through Enter, which refuses a state whose plan is empty. Checks read their armed word, and on
 * firing Fire resets the current state's step words and clears that word. Notice slots 0 and 1
 * watch for arrivals and slots 2 and 3 for departures.
 */
#include "game/chara/npc_behaviour.h"

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_list.h"
#include "game/chara/npc_behaviour_parts.h"
#include "game/ui/talk.h"
#include "game/ui/talk_registry.h"
#include "guest/containers.h"
#include "native/object_model.h"

using namespace npc;
using namespace npc_parts;

namespace {

// Body flags only the reactions read.
constexpr std::uint32_t kFlagBusy = 0x10000;
constexpr std::uint32_t kFlagStruck = 0x20000;
// Either facing bit is enough for CheckHpLowInStance.
constexpr std::uint32_t kStance = body::kFaceUp | body::kFaceDown;
// A bit of the body's act word; while it is set, StepWeapon waits a frame.
constexpr std::uint32_t kActSheatheBusy = 0x1000;

// A null character yields status 0, so callers test one address instead of two.
GuestAddr StatusOf(GuestAddr c) { return c != 0 ? Chara{c}.status().get().addr() : 0; }
std::int32_t IdOf(GuestAddr c) { return Chara{c}.id(); }
// BodyFlags gives 0 without a body, so a bodiless character counts as neither down nor drawn.
bool Down(GuestAddr c) { return (BodyFlags(c) & body::kDown) != 0; }
bool Drawn(GuestAddr c) { return (BodyFlags(c) & body::kSwordDrawn) != 0; }
bool HasFoe(GuestAddr c) {
  const GuestAddr s = StatusOf(c);
  return s != 0 && CharaStatus{s}.foe();
}
bool Active(GuestAddr c) { return Chara{c}.active() != 0; }
std::int32_t State(GuestAddr r) { return I32(r + kState); }

// Takes two status addresses, not characters, and measures between their positions.
float Distance(GuestAddr a, GuestAddr b) {
  return Vec3_Distance(static_cast<const float*>(Guest_Ptr(CharaStatus{a}.position().addr())),
                       static_cast<const float*>(Guest_Ptr(CharaStatus{b}.position().addr())));
}
// How far `b` lies in front of `a` (cosine on the ground plane).
float Facing(GuestAddr a, GuestAddr b) {
  // Uses a's matrix and b's position.
  return Talk_FacingDot(CharaStatus{a}.matrix().addr(), CharaStatus{b}.position().addr());
}

// Whether a status answers a target code: 0 anybody, 2 the player, 3..5 a
// team, 6 and above a group.
bool Matches(GuestAddr status, std::int32_t code) {
  if (code == 0) return true;
  if (code == 2) return CharaStatus{status}.id() == 0;
  // For example, code 4 matches team 1 and code 7 matches group 1.
  if (code >= 3 && code <= 5) return CharaStatus{status}.team() == code - 3;
  if (code >= 6) return CharaStatus{status}.group() == code - 6;
  // Code 1 and negative codes match nobody here; code 1 only means something in the notice slots,
  // through Watched.
  return false;
}

// There is no early exit, so callers that want only the first hit keep a flag and ignore the rest.
template <typename Fn>
void EachCode(GuestAddr list, Fn&& fn) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    fn(static_cast<std::int32_t>(GList_NodeValue(n)));
}

// Switches into state `s` with its target, when its plan has an entry.
bool Enter(GuestAddr r, std::int32_t s, std::int32_t target) {
  // A state whose plan has no entries is never entered here. The step words of the new state are
  // left as they are.
  if (PlanCount(r, s) == 0) return false;
  SetI32(r + kState, s);
  SetI32(PerState(r, kTarget, s), target);
  return true;
}

// min and max bound the distance exclusively; facing is an exclusive lower bound; best_facing is
// the starting value that Choose must beat; line asks for a clear line of sight.
struct Rule {
  float min, max, facing, best_facing;
  bool line;
};

// Inside the rule's distances and facing; the line is the caller's.
bool InReach(GuestAddr me, GuestAddr s, const Rule& rule, float* d_out, float* f_out) {
  const float d = Distance(me, s);
  // Written as negations, so a NaN distance or facing fails too.
  if (!(d > rule.min) || !(d < rule.max)) return false;
  const float f = Facing(me, s);
  if (!(f > rule.facing)) return false;
  *d_out = d;
  *f_out = f;
  return true;
}
bool LineOk(GuestAddr self, GuestAddr c, const Rule& rule) {
  return !rule.line || Chara_HasClearLine(IdOf(self), IdOf(c));
}

// The character a code chooses among all others: the candidates the test
// passes, inside the rule's distances and facing; a nearer candidate is
// taken only when it also faces better.
template <typename Test>
GuestAddr Choose(GuestAddr list, GuestAddr self, std::int32_t code, const Rule& rule, Test&& test) {
  const GuestAddr me = StatusOf(self);
  if (list == 0 || me == 0) return 0;
  // best_d starts at 1000, so a candidate 1000 or more away is never chosen even when rule.max is
  // larger. Trace: d=5,f=0.5 is taken; then d=3,f=0.4 is skipped (no better facing); then
  // d=4,f=0.9 replaces it.
  float best_d = 1000.0f, best_f = rule.best_facing;
  GuestAddr chosen = 0;
  const GuestAddr all = CharaList{list}.all();
  for (GuestAddr n = GList_First(all); n != GList_End(all); n = GList_NodeNext(n)) {
    const GuestAddr c = GList_NodeValue(n);
    const GuestAddr s = StatusOf(c);
    if (c == 0 || c == self || s == 0 || !Matches(s, code) || !test(c)) continue;
    float d = 0.0f, f = 0.0f;
    // The line is traced last: a candidate that would not be taken needs
    // none.
    if (!InReach(me, s, rule, &d, &f) || !(d < best_d && f > best_f) || !LineOk(self, c, rule)) continue;
    best_d = d;
    best_f = f;
    chosen = c;
  }
  return chosen;
}

// The player when it passes the test and the rule on its own.
template <typename Test>
GuestAddr PlayerInSight(GuestAddr list, GuestAddr self, const Rule& rule, Test&& test) {
  const GuestAddr me = StatusOf(self);
  // The player is the list's character with id 0. There is no best comparison, only the rule.
  const GuestAddr c = list != 0 ? CharaList_Find(list, 0) : 0;
  const GuestAddr s = StatusOf(c);
  if (me == 0 || c == 0 || c == self || s == 0 || !test(c)) return 0;
  float d = 0.0f, f = 0.0f;
  return InReach(me, s, rule, &d, &f) && LineOk(self, c, rule) ? c : 0;
}

// A reaction over a target-code list: code 2 the player, any other code the
// chosen character.
template <typename PlayerTest, typename OtherTest>
std::int32_t ReactToList(GuestAddr r, GuestAddr list, GuestAddr chara, std::int32_t s, std::uint32_t codes,
                         const Rule& rule, PlayerTest&& player_test, OtherTest&& other_test) {
  std::int32_t switched = 0;
  // Codes are tried in list order, and the first one whose character is entered stops the rest. A
  // code whose Enter fails (empty plan) lets later codes try.
  EachCode(r + codes, [&](std::int32_t code) {
    if (switched != 0) return;
    const GuestAddr c = code == 2 ? PlayerInSight(list, chara, rule, player_test)
                                  : Choose(list, chara, code, rule, other_test);
    // The state is read again for every code, so a reaction enters only a state above the current
    // one.
    if (c != 0 && State(r) < s && Enter(r, s, IdOf(c))) switched = 1;
  });
  return switched;
}

// A reaction to the character's talk target (its last attacker) when its
// status answers a code of the list.
bool TalkTargetListed(GuestAddr r, GuestAddr list, GuestAddr chara, std::uint32_t codes, std::int32_t* target) {
  *target = Talk_GetCharaTarget(IdOf(chara));
  // The target id is written before the lookup, so the caller has it even when the answer is
  // false.
  const GuestAddr s = CharaList_GetStatus(list, *target);
  if (s == 0) return false;
  bool listed = false;
  EachCode(r + codes, [&](std::int32_t code) { listed = listed || Matches(s, code); });
  return listed;
}

Rule ReactionRule(GuestAddr r, std::uint32_t distance, std::uint32_t facing) {
  // A minimum of -1 puts no lower bound on distance, since distances are not negative.
  return {-1.0f, Guest_ReadF32(r + distance), Guest_ReadF32(r + facing), -1.0f, true};
}

bool Usable(GuestAddr r, GuestAddr chara) { return r != 0 && chara != 0; }

// ---- Checks -----------------------------------------------------------------------

// The current state's plan goes to `step`; the check disarms.
void Fire(GuestAddr r, GuestAddr armed, std::int32_t step) {
  const std::int32_t s = State(r);
  // Out-of-range states leave the step words alone, but the check is disarmed anyway. prev_step
  // and target are not touched.
  if (s >= 0 && s < kStates) {
    SetI32(PerState(r, kStep, s), step);
    SetI32(PerState(r, kCounter, s), 0);
    SetI32(PerState(r, kStarted, s), 0);
    SetI32(PerState(r, kHold, s), 0);
  }
  SetI32(armed, 0);
}

void Notice(GuestAddr r, GuestAddr slot, GuestAddr c) {
  Fire(r, slot + kNoticeArmed, I32(slot + kNoticeStep));
  // The remembered id (+40) is written after the jump, and is the character that caused it.
  SetI32(r + kRemembered, IdOf(c));
}

// The state's target (code 1) or the player (code 2), when present.
GuestAddr Watched(GuestAddr r, GuestAddr list, std::int32_t code) {
  const std::int32_t s = State(r);
  // Code 2 looks up id 0, the player. Code 1 looks up the current state's target, or -1 when the
  // state is out of range.
  const std::int32_t id = code == 2 ? 0 : s >= 0 && s < kStates ? I32(PerState(r, kTarget, s)) : -1;
  return CharaList_Find(list, id);
}

// Slots 0 and 1: somebody comes into sight.
bool NoticeArrival(GuestAddr r, GuestAddr list, GuestAddr chara, GuestAddr slot) {
  const GuestAddr me = StatusOf(chara);
  const float distance = Guest_ReadF32(slot + kNoticeDistance), facing = Guest_ReadF32(slot + kNoticeFacing);
  bool fired = false;
  EachCode(slot + kNoticeCodes, [&](std::int32_t code) {
    GuestAddr c = 0;
    if (code == 1 || code == 2) {
      c = Watched(r, list, code);
      const GuestAddr s = StatusOf(c);
      // Only code 1 also demands an active character. Neither code traces a line here.
      if (s == 0 || Down(c) || (code == 1 && !Active(c))) return;
      if (!(Distance(me, s) < distance) || !(Facing(me, s) > facing)) return;
    } else if (code == 0 || code >= 3) {
      // Other codes pick the best active, standing candidate with no line test.
      c = Choose(list, chara, code, Rule{-1.0f, distance, facing, -1.0f, false},
                 [](GuestAddr o) { return Active(o) && !Down(o); });
      if (c == 0) return;
    } else {
      return;
    }
    // The walk goes on after a fire, so a later matching code fires again with the same step and
    // overwrites the remembered id.
    Notice(r, slot, c);
    fired = true;
  });
  return fired;
}

// Slots 2 and 3: the state's target or the player leaves sight, or talks
// with somebody else while the character reacts to it (states 2 and 4).
bool NoticeDeparture(GuestAddr r, GuestAddr registry, GuestAddr list, GuestAddr talk, GuestAddr chara,
                     GuestAddr slot) {
  const GuestAddr me = StatusOf(chara);
  const float distance = Guest_ReadF32(slot + kNoticeDistance), facing = Guest_ReadF32(slot + kNoticeFacing);
  bool fired = false;
  EachCode(slot + kNoticeCodes, [&](std::int32_t code) {
    if (code != 1 && code != 2) return;
    const GuestAddr c = Watched(r, list, code);
    const GuestAddr s = StatusOf(c);
    // A watched character that is absent from the list never counts as gone.
    if (s == 0) return;
    // This also brings the watched character's engaged word up to date. Talking with this very
    // character does not engage it.
    const bool engaged = NpcBehaviour_IsEngaged(c, talk, registry, IdOf(chara)) != 0;
    const std::int32_t state = State(r);
    bool gone = engaged && (state == 2 || state == 4);
    if (!gone) {
      // The limits here are inclusive, unlike arrival: with distance 10, a character exactly 10
      // away is still seen.
      const bool seen = !Down(c) && Chara_HasClearLine(IdOf(chara), IdOf(c)) && Distance(me, s) <= distance &&
                        Facing(me, s) >= facing;
      gone = !seen;
    }
    if (!gone) return;
    Notice(r, slot, c);
    fired = true;
  });
  return fired;
}

}  // namespace

// ---- Engaged and sheathing --------------------------------------------------------

std::int32_t NpcBehaviour_IsEngaged(GuestAddr chara, GuestAddr talk, GuestAddr registry, std::int32_t other) {
  // A null character returns 0 and writes nothing.
  if (chara == 0) return 0;
  // The word is cleared first, then set from the three conditions, and the value returned is read
  // back from the field.
  Chara{chara}.engaged() = 0;
  const std::int32_t id = IdOf(chara);
  const GuestAddr own = Registered(registry, id);
  const bool engaged = (own != 0 && I32(own + kState) > 0) ||
                       (talk != 0 && Talk_IsTalking(talk, id) != 0 && Talk_GetPartner(talk, id) != other) ||
                       (Drawn(chara) && HasFoe(chara));
  Chara{chara}.engaged() = engaged ? 1 : 0;
  return Chara{chara}.engaged();
}

void NpcBehaviour_StepWeapon(GuestAddr record, GuestAddr chara) {
  // Nothing happens while no sheathing is requested.
  if (!Usable(record, chara) || I32(record + kSheathe) == 0) return;
  const GuestAddr b = Chara{chara}.body().get().addr();
  if (b == 0) return;
  // Once the sword is no longer drawn, the step is done and goes back to 0.
  if (!Drawn(chara)) {
    SetI32(record + kSheathe, 0);
    return;
  }
  if ((CharaBody{b}.act() & kActSheatheBusy) != 0) return;
  // A request sets the body idle and moves to 2 in the same frame, so the request below is issued
  // at once and then every frame while the sword stays drawn.
  if (I32(record + kSheathe) == 1) {
    CharaAction_SetIdle(b);
    SetI32(record + kSheathe, 2);
  }
  if (I32(record + kSheathe) == 2) CharaAction_Request48(b);
}

// ---- Reactions --------------------------------------------------------------------

std::int32_t NpcBehaviour_ReactDown(GuestAddr record, GuestAddr, GuestAddr chara) {
  // State 8 and above block it, so a character already down is not re-entered.
  if (!Usable(record, chara) || !Down(chara) || State(record) > 7) return 0;
  // The state-8 target is the character's talk target.
  return Enter(record, 8, Talk_GetCharaTarget(IdOf(chara))) ? 1 : 0;
}

std::int32_t NpcBehaviour_ReactFlag10000(GuestAddr record, GuestAddr list, GuestAddr chara) {
  if (!Usable(record, chara) || I32(record + kMode) != 0 || (BodyFlags(chara) & kFlagBusy) == 0) return 0;
  std::int32_t target = -1;
  // The talk target must answer a code of list 7, and only states 0 to 6 can switch.
  if (!TalkTargetListed(record, list, chara, kList7, &target) || State(record) > 6) return 0;
  return Enter(record, 7, target) ? 1 : 0;
}

std::int32_t NpcBehaviour_ReactState6(GuestAddr record, GuestAddr list, GuestAddr chara) {
  // The plan is checked before the scan so that an empty state-6 plan costs no list walk.
  if (!Usable(record, chara) || I32(record + kMode) != 0 || State(record) >= 6 || PlanCount(record, 6) == 0)
    return 0;
  // Candidates count only when their behaviour word is nonzero; other characters must also be
  // standing.
  const auto busy = [](GuestAddr c) { return Chara{c}.behaviour() != 0; };
  return ReactToList(record, list, chara, 6, kList6, ReactionRule(record, kReact6Distance, kReact6Facing), busy,
                     [&](GuestAddr c) { return !Down(c) && busy(c); });
}

std::int32_t NpcBehaviour_ReactState5(GuestAddr record, GuestAddr list, GuestAddr chara) {
  if (!Usable(record, chara) || I32(record + kMode) != 0 || State(record) >= 5 || PlanCount(record, 5) == 0)
    return 0;
  // A candidate must have its sword drawn.
  return ReactToList(record, list, chara, 5, kList5, ReactionRule(record, kReact5Distance, kReact5Facing), Drawn,
                     [](GuestAddr c) { return Drawn(c) && !Down(c); });
}

std::int32_t NpcBehaviour_ReactPartner(GuestAddr record, GuestAddr, GuestAddr chara) {
  // Only state 4 itself blocks this reaction, and mode is not consulted, so it can also switch
  // down from states 5 to 8.
  if (!Usable(record, chara) || Down(chara) || Chara{chara}.partner_state() == 0 || State(record) == 4)
    return 0;
  return Enter(record, 4, Chara{chara}.partner()) ? 1 : 0;
}

std::int32_t NpcBehaviour_ReactState3(GuestAddr record, GuestAddr list, GuestAddr chara) {
  if (!Usable(record, chara) || I32(record + kMode) != 0 || State(record) >= 3 || PlanCount(record, 3) == 0)
    return 0;
  // A candidate needs a foe and a drawn sword.
  const auto armed = [](GuestAddr c) { return HasFoe(c) && Drawn(c); };
  return ReactToList(record, list, chara, 3, kList3, ReactionRule(record, kReact3Distance, kReact3Facing), armed,
                     [&](GuestAddr c) { return !Down(c) && armed(c); });
}

std::int32_t NpcBehaviour_ReactState2(GuestAddr record, GuestAddr registry, GuestAddr list, GuestAddr talk,
                                      GuestAddr chara) {
  if (!Usable(record, chara)) return 0;
  // best_facing 0 means only candidates in front of the character (facing above 0) can be chosen,
  // whatever the stored facing limit.
  const Rule rule{Guest_ReadF32(record + kReact2Min), Guest_ReadF32(record + kReact2Max),
                  Guest_ReadF32(record + kReact2Facing), 0.0f, true};
  const std::int32_t self = IdOf(chara);
  // The engaged word of every character looked at is brought up to date.
  const auto free = [&](GuestAddr c) { return NpcBehaviour_IsEngaged(c, talk, registry, self) == 0; };
  // No mode, state or plan test comes first: ReactToList and Enter still demand a state below 2
  // and a non-empty plan.
  return ReactToList(record, list, chara, 2, kList2, rule, free, [&](GuestAddr c) { return !Down(c) && free(c); });
}

std::int32_t NpcBehaviour_ReactStruck(GuestAddr record, GuestAddr list, GuestAddr chara) {
  if (!Usable(record, chara) || I32(record + kMode) != 0 || (BodyFlags(chara) & kFlagStruck) == 0) return 0;
  std::int32_t target = -1;
  // Only the everyday state 0 can switch to state 1.
  if (!TalkTargetListed(record, list, chara, kList1, &target) || State(record) != 0) return 0;
  return Enter(record, 1, target) ? 1 : 0;
}

// ---- Checks -----------------------------------------------------------------------

std::int32_t NpcBehaviour_CheckNotice(GuestAddr record, GuestAddr registry, GuestAddr list, GuestAddr talk,
                                      GuestAddr chara) {
  if (!Usable(record, chara) || StatusOf(chara) == 0) return 0;
  bool fired = false;
  // Every armed slot is tried, even after an earlier one fired.
  for (std::uint32_t k = 0; k < 4; ++k) {
    const GuestAddr slot = record + kNotice + kNoticeSize * k;
    if (I32(slot + kNoticeArmed) == 0) continue;
    const bool now = k < 2 ? NoticeArrival(record, list, chara, slot)
                           : NoticeDeparture(record, registry, list, talk, chara, slot);
    fired = fired || now;
  }
  return fired ? 1 : 0;
}

std::int32_t NpcBehaviour_CheckHpLow(GuestAddr record, GuestAddr list) {
  if (record == 0 || I32(record + kHpArmed) == 0) return 0;
  bool fired = false;
  EachCode(record + kHpIds, [&](std::int32_t id) {
    const GuestAddr s = CharaList_GetStatus(list, id);
    // Hit points at or below the threshold fire. Each further listed id that qualifies fires again
    // with the same step.
    if (s == 0 || CharaStatus{s}.hp() > I32(record + kHpThreshold)) return;
    Fire(record, record + kHpArmed, I32(record + kHpStep));
    fired = true;
  });
  return fired ? 1 : 0;
}

std::int32_t NpcBehaviour_CheckHpLowInStance(GuestAddr record, GuestAddr list) {
  if (record == 0 || I32(record + kStanceArmed) == 0) return 0;
  const std::int32_t id = I32(record + kStanceId);
  const GuestAddr s = CharaList_GetStatus(list, id);
  // A single id: hit points at or below the threshold, and one of the two facing bits set.
  if (s == 0 || CharaStatus{s}.hp() > I32(record + kStanceThreshold) ||
      (static_cast<std::uint32_t>(CharaList_GetBodyFlags(list, id)) & kStance) == 0)
    return 0;
  Fire(record, record + kStanceArmed, I32(record + kStanceStep));
  return 1;
}

std::int32_t NpcBehaviour_CheckStruck(GuestAddr record, GuestAddr list) {
  if (record == 0 || I32(record + kStruckArmed) == 0) return 0;
  bool fired = false;
  EachCode(record + kStruckIds, [&](std::int32_t id) {
    // Each listed id whose body carries the struck flag fires.
    if ((static_cast<std::uint32_t>(CharaList_GetBodyFlags(list, id)) & kFlagStruck) == 0) return;
    Fire(record, record + kStruckArmed, I32(record + kStruckStep));
    fired = true;
  });
  return fired ? 1 : 0;
}

std::int32_t NpcBehaviour_CheckTalkState(GuestAddr record, GuestAddr registry) {
  if (record == 0 || I32(record + kTalkArmed) == 0) return 0;
  EachCode(record + kTalkIds, [&](std::int32_t id) {
    const GuestAddr other = Registered(registry, id);
    // Ids without a record are skipped. A record whose state differs from the expected value
    // fires.
    if (other == 0 || I32(other + kState) == I32(record + kTalkExpected)) return;
    Fire(record, record + kTalkArmed, I32(record + kTalkStep));
    // After a fire the expected value is -1, so the remaining ids are compared with -1.
    SetI32(record + kTalkExpected, -1);
  });
  return 0;
}

std::int32_t NpcBehaviour_CheckFoeChanged(GuestAddr record, GuestAddr list) {
  if (record == 0 || I32(record + kFoeArmed) == 0) return 0;
  const GuestAddr foe = CharaList_GetFoe(list, I32(record + kFoeId));
  // The foe's first word is compared with the expected value. A missing foe never fires, and the
  // expected value is not updated on firing.
  if (foe == 0 || I32(foe) == I32(record + kFoeExpected)) return 0;
  Fire(record, record + kFoeArmed, I32(record + kFoeStep));
  return 1;
}
