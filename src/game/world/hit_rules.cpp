/*
 * Decides what a touching pair of collision volumes means, and writes the outcome as result bits
 * and counters into the volumes and into the characters' last-attacker and engaged words.
 * Contact_Apply dispatches on the OR of the two volume kinds to BodyBody, BodySword, BodyItem or
 * SwordItem. BodySword gathers both volumes, owners, statuses and the attacker's running attack
 * record into a Blow. It then routes the Blow to Guarded, to Struck or to a plain non-blade hit,
 * and these share Damage and KillCheck. Hit_Damage reads the game state and both sword records and
 * hands plain numbers to Hit_DamageOf. The helpers read guest memory through typed views and
 * return 0 or -1 when a record or word is absent, so callers can test for absence without a
 * separate check.
 */
#include "game/world/hit_rules.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/chara/move_routine.h"
#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "game/world/object_classes.h"
#include "game/world/volumes.h"
#include "guest/game_state.h"
#include "guest/image_constants.h"

namespace {

using namespace vol;

std::uint32_t U32(GuestAddr a) { return Guest_ReadU32(a); }
// Counters add as the console's registers do: wrapping, never undefined.
void AddI32(GuestField<std::int32_t> field, std::int64_t v) {
  // The sum is taken in 64 bits and cut to 32, so 0x7fffffff plus 1 wraps to the lowest int32
  // rather than overflowing.
  field = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int64_t{field.get()} + v));
}
// Bits are only ever ORed in here; nothing in this file clears a result bit.
void Mark(GuestAddr v, std::uint32_t bits) { Volume{v}.result() |= bits; }
bool Has(GuestAddr v, std::uint32_t bits) { return (Volume{v}.result() & bits) != 0; }

GuestAddr Owner(GuestAddr v) { return Volume{v}.owner().get().addr(); }
GuestAddr Status(GuestAddr o) { return o != 0 ? VolumeOwner{o}.status().get().addr() : 0; }
// The address a pointer word of an owner record holds, 0 without record.
template <typename R>
GuestAddr Ref(GuestAddr o, GuestPtrField<R> (BodyOwner::*word)() const) {
  return o != 0 ? (BodyOwner{o}.*word)().get().addr() : 0;
}
template <typename R>
GuestAddr Ref(GuestAddr o, GuestPtrField<R> (SwordOwner::*word)() const) {
  return o != 0 ? (SwordOwner{o}.*word)().get().addr() : 0;
}

// An absent status gives id -1, but SameChara first demands both statuses, so two missing
// characters never count as the same one.
std::int32_t Id(GuestAddr s) { return s != 0 ? CharaStatus{s}.id().get() : -1; }
bool SameChara(GuestAddr a, GuestAddr b) { return a != 0 && b != 0 && Id(a) == Id(b); }
// A body word a status points at, 0 without status or word.
std::int32_t BodyWord(GuestAddr s, GuestPtrField<GuestField<std::uint32_t>> (CharaStatus::*word)() const) {
  const GuestPtr<GuestField<std::uint32_t>> p = s != 0 ? (CharaStatus{s}.*word)().get() : GuestPtr<GuestField<std::uint32_t>>();
  return p ? static_cast<std::int32_t>(p->get()) : 0;
}
std::int32_t Act(GuestAddr s) { return BodyWord(s, &CharaStatus::body_act); }
std::int32_t Flags(GuestAddr s) { return BodyWord(s, &CharaStatus::body_posture); }
// Hp and Floor read the status with no zero check, so their callers only pass a status they have
// already found to be nonzero.
std::int32_t Hp(GuestAddr s) { return CharaStatus{s}.hp(); }
std::int32_t Floor(GuestAddr s) { return CharaStatus{s}.hp_floor(); }
GuestAddr Engaged(GuestAddr s) { return s != 0 ? CharaStatus{s}.engaged().get().addr() : 0; }
// A status's position row, 0 without status.
GuestAddr PositionOf(GuestAddr s) { return s != 0 ? CharaStatus{s}.position().addr() : 0; }

// The character's word that holds whoever hit it last.
GuestPtr<GuestPtrField<CharaStatus>> LastAttackerWord(GuestAddr body_owner) {
  return body_owner != 0 ? BodyOwner{body_owner}.last_attacker().get() : GuestPtr<GuestPtrField<CharaStatus>>();
}
GuestAddr LastAttacker(GuestAddr body_owner) {
  const GuestPtr<GuestPtrField<CharaStatus>> word = LastAttackerWord(body_owner);
  return word ? word->get().addr() : 0;
}
void SetLastAttacker(GuestAddr body_owner, GuestAddr status) {
  if (const GuestPtr<GuestPtrField<CharaStatus>> word = LastAttackerWord(body_owner)) *word = GuestPtr<CharaStatus>(status);
}
// The current SwordRecord of a character, through its owner record's word.
template <typename Owner>
GuestAddr CurrentSword(GuestAddr o, GuestPtrField<GuestPtrField<SwordRecord>> (Owner::*word)() const) {
  const GuestAddr at = Ref(o, word);
  return at != 0 ? GuestPtrField<SwordRecord>(at).get().addr() : 0;
}
// The i32 an owner's pointer word leads to, 0 without record or word.
template <typename Owner>
std::int32_t OwnerWord(GuestAddr o, GuestPtrField<GuestField<std::int32_t>> (Owner::*word)() const) {
  const GuestAddr at = Ref(o, word);
  return at != 0 ? GuestField<std::int32_t>(at).get() : 0;
}

struct V4 {
  float v[4] = {0, 0, 0, 0};
};
V4 Load(GuestAddr a) {
  V4 r;
  // Address 0 loads as the zero vector, so a missing position or point acts as the origin.
  if (a != 0) std::memcpy(r.v, Guest_Ptr(a), sizeof r.v);
  return r;
}
void Store(GuestAddr a, const V4& r) { std::memcpy(Guest_Ptr(a), r.v, sizeof r.v); }
// normalise(a - b) over four components; a zero difference stays zero.
V4 DirectionTo(const V4& a, const V4& b) {
  V4 d;
  float n = 0;
  for (int k = 0; k < 4; ++k) {
    d.v[k] = a.v[k] - b.v[k];
    n += d.v[k] * d.v[k];
  }
  if (n > 0) {
    const float inv = 1.0f / std::sqrt(n);
    for (float& x : d.v) x *= inv;
  }
  return d;
}
// Only x and z are used, so the approach tests ignore height.
float DotXZ(const V4& a, const V4& b) { return a.v[0] * b.v[0] + a.v[2] * b.v[2]; }
V4 Step(GuestAddr body_owner) {  // stepping-to position minus position
  const V4 to = Load(Ref(body_owner, &BodyOwner::step_to)), at = Load(Ref(body_owner, &BodyOwner::position));
  V4 d;
  for (int k = 0; k < 4; ++k) d.v[k] = to.v[k] - at.v[k];
  return d;
}
// A volume's facing row measured from the game's facing origin.
V4 Facing(GuestAddr v) { return DirectionTo(Load(Volume{v}.matrix()[8].addr()), Load(kGuestDefaultVector)); }

// An attack record field, -1 counting as 0.
std::int32_t Field(GuestAddr record, GuestField<std::int32_t> (AttackRecord::*field)() const) {
  const std::int32_t x = record != 0 ? (AttackRecord{record}.*field)().get() : 0;
  return x == -1 ? 0 : x;
}

std::int32_t MotionId(GuestAddr sword_owner) {
  const GuestAddr word = Ref(sword_owner, &SwordOwner::motion);
  // -1 without a motion word, which RunningAttack treats as no motion.
  return word != 0 ? GuestField<std::int32_t>(word).get() : -1;
}

// The attack record of the sword owner's current motion, 0 when none.
GuestAddr RunningAttack(GuestAddr sword_owner) {
  const std::int32_t motion = MotionId(sword_owner);
  const GuestAddr table = U32(kActorTableWord);
  // No motion or no actor table gives no record, and every later Field read on record 0 yields 0.
  if (motion == -1 || table == 0) return 0;
  const GuestAddr cell = ActorTable_FindMotionInfo(table, motion);
  const GuestPtr<MotionInfo> info = cell != 0 ? GuestPtrField<MotionInfo>(cell).get() : GuestPtr<MotionInfo>();
  if (!info.Reachable()) return 0;
  const GuestPtr<AttackRecord> record = info->attack();
  return record.Reachable() ? record.addr() : 0;
}

// Result bit of a blade cut, by the attacker's sword model record.
std::uint32_t BladeBit(GuestAddr sword_owner) {
  const GuestAddr swords = Ref(sword_owner, &SwordOwner::swords);
  const GuestPtr<SwordModel> model = swords != 0 ? CharaSwords{swords}.model().get() : GuestPtr<SwordModel>();
  // 0x40 only when both the swords record and its model exist and the model's value8 is nonzero;
  // otherwise 0x20.
  return model && model->value8() != 0 ? 0x40 : 0x20;
}

std::int32_t Trunc(float v) {
  // NaN fails v == v and gives 0; 2147483648.0f is exactly 2^31, so values at or past the int32
  // range saturate instead of overflowing the cast.
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// ---- Body against body ---------------------------------------------------------

void BodyBody(GuestAddr l, GuestAddr h) {
  const GuestAddr lo = Owner(l), ho = Owner(h);
  if (!VolumeOwner_Present(lo) || !VolumeOwner_Present(ho)) return;
  if (BodyVolume{l}.no_contact() != 0 || BodyVolume{h}.no_contact() != 0) return;
  const GuestAddr sl = Status(lo), sh = Status(ho);
  const std::int32_t al = Act(sl), ah = Act(sh), fl = Flags(sl), fh = Flags(sh);
  // Act bit 0x100 on either character cancels the whole contact.
  if ((al | ah) & 0x100) return;
  if ((fl | fh) & 0x10) {
    if (!((al | ah) & 0x1000)) {
      // When both have posture 0x10, only this branch runs: h is checked against l's stepping-to
      // point.
      if (fl & 0x10)
        Body_CheckFacing(h, Ref(lo, &BodyOwner::step_to));
      else
        Body_CheckFacing(l, Ref(ho, &BodyOwner::step_to));
    }
    return;
  }
  // s is the unit vector from l's owner position to h's; each body that steps along it toward the
  // other gets result bit 1.
  const V4 s = DirectionTo(Load(Ref(ho, &BodyOwner::position)), Load(Ref(lo, &BodyOwner::position)));
  bool approach = false;
  // Owners at the same x and z give no direction, so neither body is marked as approaching.
  if (s.v[0] != 0 || s.v[2] != 0) {
    if (DotXZ(Step(lo), s) > 0) {
      Mark(l, 1);
      approach = true;
    }
    if (-DotXZ(Step(ho), s) > 0) {
      Mark(h, 1);
      approach = true;
    }
  }
  // Posture bits 6 stop here, after the approach marks are already written.
  if ((fl | fh) & 6) return;
  if ((al | ah) & 0x400) {
    // When both have act 0x400, only l's branch runs, and h is marked 4 unless l's last attacker
    // is h's character or h has act 0x1000.
    if (al & 0x400) {
      if (!SameChara(LastAttacker(lo), sh) && !(ah & 0x1000)) Mark(h, 4);
    } else if (!SameChara(LastAttacker(ho), sl) && !(al & 0x1000)) {
      Mark(l, 4);
    }
    return;
  }
  // A push needs act 0x10000 on either character, an approach this frame, neither posture 0x300
  // and neither act 0x5000. l is then pushed along s and h along -s, and each records the other as
  // its last attacker.
  if ((al | ah) & 0x10000 && approach && !((fl | fh) & 0x300) && !((al | ah) & 0x5000)) {
    const float toward[3] = {s.v[0], s.v[1], s.v[2]}, away[3] = {-s.v[0], -s.v[1], -s.v[2]};
    Body_SetPush(l, toward);
    SetLastAttacker(lo, sh);
    Body_SetPush(h, away);
    SetLastAttacker(ho, sl);
  }
}

// ---- Body against sword --------------------------------------------------------

struct Blow {
  // b and w are the body and sword volumes, bo and wo their owners, sb and sw the victim's and
  // attacker's statuses; kind is the attack record's value, and ab and fb are the victim's act and
  // posture words.
  GuestAddr b, w, bo, wo, sb, sw, record;
  std::int32_t kind, ab, fb;
  // Left 0 unless Damage picks a blade multiplier; KillCheck reads it afterwards to count
  // finishes.
  std::int32_t multiplier = 0;
};

// Whether the blow deals the victim nothing: hits disabled on it, its body
// flags 0x200, its hit points at the floor, or a special one of the same team.
bool Spared(const Blow& x) {
  const CharaStatus victim{x.sb}, attacker{x.sw};
  return victim.no_damage() != 0 || (x.fb & 0x200) || Hp(x.sb) <= Floor(x.sb) ||
         (victim.team() == attacker.team() && victim.special() != 0);
}

// Whether the attacker's sword is missing or broken (hardness stage 0): such
// blows count a sixteenth.
bool WeakSword(const Blow& x) {
  const GuestAddr sword = CurrentSword(x.wo, &SwordOwner::sword);
  return sword == 0 || SwordRecord{sword}.stage() == 0;
}

void Damage(Blow& x, std::int32_t points) {
  // The score and mark are written before the damage is known, and Damage is reached only for
  // blows that are not spared.
  AddI32(SwordVolume{x.w}.score(), points);
  Mark(x.w, 0x10000000);
  std::int64_t damage;
  if (x.kind != kAttackBlade) {
    damage = Hit_Damage(x.b, x.w);
  } else {
    const bool special = CharaStatus{x.sb}.special() != 0;
    // An engaged 0x40 blow gives an ordinary victim multiplier 1. A special victim takes it from
    // the combo word through kByCombo: combo 1 gives 2, 2 gives 3, 3 gives 1, and 0 or out of
    // range gives 0.
    if ((x.ab & 0x40) && SameChara(Engaged(x.sb), x.sw)) {
      static constexpr std::int32_t kByCombo[4] = {0, 2, 3, 1};
      const std::int32_t combo = OwnerWord(x.wo, &SwordOwner::combo);
      x.multiplier = !special ? 1 : (combo >= 0 && combo < 4 ? kByCombo[combo] : 0);
    } else if ((x.ab & 0x80) && !(x.ab & 0x40)) {
      // 0x80 counts only without 0x40: one caught engaged with someone
      // else takes an ordinary blow.
      x.multiplier = !special ? 1 : 2;
    }
    const GameState gs{U32(kGuestGameStateWord)};
    // Multiplier 1, or a top difficulty of 1, takes the victim's whole remaining hit points as the
    // damage.
    if (x.multiplier == 1 || (gs && gs.top_difficulty() == 1)) {
      damage = Hp(x.sb);
    } else {
      // For example, 80 points from a weak sword shift down to 5, and multiplier 3 then makes 15;
      // multiplier 0 leaves the points as they are.
      std::int32_t d = Hit_Damage(x.b, x.w);
      if (WeakSword(x)) d >>= 4;
      damage = x.multiplier != 0 ? std::int64_t{x.multiplier} * d : d;
    }
  }
  AddI32(BodyVolume{x.b}.damage(), damage);
}

void KillCheck(const Blow& x) {
  // The record's reaction is written even when the blow was spared.
  std::int32_t reaction = Field(x.record, &AttackRecord::reaction);
  if (!Has(x.w, 0x100)) {
    // Skipped once the sword carries 0x100. Otherwise the body's facing is compared over x, y and
    // z with the unit direction from the attacker's position to the body's centre, and a positive
    // dot adds 0x10000000 to the reaction.
    const V4 f = Facing(x.b);
    const V4 at = Load(Volume{x.b}.centre().addr()), from = Load(PositionOf(x.sw));
    V4 d;
    for (int k = 0; k < 3; ++k) d.v[k] = at.v[k] - from.v[k];
    d = DirectionTo(d, V4{});
    if (f.v[0] * d.v[0] + f.v[1] * d.v[1] + f.v[2] * d.v[2] > 0) reaction |= 0x10000000;
  }
  BodyVolume{x.b}.reaction() = reaction;
  const std::int32_t hp = Hp(x.sb);
  // A kill needs at least 1 hit point left, accumulated damage reaching it and a floor of -1.
  // Blade kills also mark the sword 0x100 and add 5 to its score.
  if (hp >= 1 && BodyVolume{x.b}.damage() >= hp && Floor(x.sb) == -1) {
    if (x.kind == kAttackBlade) {
      Mark(x.w, 0x100);
      AddI32(SwordVolume{x.w}.score(), 5);
    }
    AddI32(SwordVolume{x.w}.kills(), 1);
    if (x.multiplier == 1) AddI32(SwordVolume{x.w}.finishes(), 1);
  }
}

void Guarded(Blow& x) {
  std::int32_t wear = Field(x.record, &AttackRecord::guard_wear);
  // A missing or stage-0 sword wears the guard a sixteenth, for example 48 down to 3.
  if (WeakSword(x)) wear >>= 4;
  AddI32(BodyVolume{x.b}.guard_wear(), wear);
  AddI32(SwordVolume{x.w}.wear(), Field(x.record, &AttackRecord::guarded_wear));
  std::int32_t points;
  // Act 0x4000000 on the attacker scores 5 and marks body 0x2000 and sword 3. Otherwise it scores
  // 1 with body 0x1000, sword 1 and the record's guard reaction.
  if (Act(x.sw) & 0x4000000) {
    Mark(x.b, 0x2000);
    Mark(x.w, 3);
    points = 5;
  } else {
    Mark(x.b, 0x1000);
    Mark(x.w, 1);
    BodyVolume{x.b}.guard_reaction() = Field(x.record, &AttackRecord::guard_reaction);
    points = 1;
  }
  // The base damage is recorded on the body whether or not the blow is spared.
  BodyVolume{x.b}.base_damage() = Field(x.record, &AttackRecord::base_damage);
  if (!Spared(x)) Damage(x, points);
}

void Struck(Blow& x, bool mark) {
  // An attacker without a current sword sets no marks or wear, deals 0 points and runs the kill
  // check only for a marked attack.
  if (CurrentSword(x.wo, &SwordOwner::sword) == 0) {
    BodyVolume{x.b}.base_damage() = Field(x.record, &AttackRecord::base_damage);
    if (!Spared(x)) Damage(x, 0);
    if (mark) KillCheck(x);
    return;
  }
  Mark(x.b, BladeBit(x.wo));
  // Sword bit 0x800 when the attacker is at 399 hit points or fewer, 0x400 when the victim has
  // posture 8, and 0x200 when the victim has act 0x40.
  if (Hp(x.sw) <= 399) Mark(x.w, 0x800);
  if (x.fb & 8) Mark(x.w, 0x400);
  if (x.ab & 0x40) Mark(x.w, 0x200);
  // A 0x40 blow on a victim engaged with this attacker, or any 0x80 blow, marks the body 0x200 and
  // the sword 0x10 for special 1 or 0x30 otherwise.
  if (((x.ab & 0x40) && SameChara(Engaged(x.sb), x.sw)) || (x.ab & 0x80)) {
    Mark(x.b, 0x200);
    Mark(x.w, CharaStatus{x.sb}.special() == 1 ? 0x10 : 0x30);
  }
  Mark(x.w, 4);
  AddI32(SwordVolume{x.w}.wear(), Field(x.record, &AttackRecord::hit_wear));
  BodyVolume{x.b}.base_damage() = Field(x.record, &AttackRecord::base_damage);
  if (!Spared(x)) Damage(x, 3);
  KillCheck(x);
}

void BodySword(GuestAddr b, GuestAddr w) {
  // Zero-initialising the Blow keeps multiplier at 0 for every path that never reaches the blade
  // rules.
  Blow x{};
  x.b = b;
  x.w = w;
  x.bo = Owner(b);
  x.wo = Owner(w);
  if (!VolumeOwner_Present(x.bo) || !VolumeOwner_Present(x.wo)) return;
  x.sb = Status(x.bo);
  x.sw = Status(x.wo);
  // Missing statuses or a character touching its own sword end the contact.
  if (x.sb == 0 || x.sw == 0 || Id(x.sb) == Id(x.sw)) return;
  const std::int32_t aw = Act(x.sw);
  x.ab = Act(x.sb);
  x.fb = Flags(x.sb);
  // Without act 0x200 a busy body owner blocks the blow. With it, a no-damage victim or one in
  // posture 0x10 blocks, so the posture-0x10 branch below is reached only by unmarked attacks.
  if (!(aw & 0x200)) {
    if (OwnerWord(x.bo, &BodyOwner::busy) != 0) return;
  } else if (CharaStatus{x.sb}.no_damage() != 0 || (x.fb & 0x10)) {
    return;
  }
  // hit_from is the unit direction from the victim's position to the attacker's; hit_at is the
  // sword's centre.
  Store(BodyVolume{b}.hit_from().addr(), DirectionTo(Load(PositionOf(x.sw)), Load(PositionOf(x.sb))));
  Store(BodyVolume{b}.hit_at().addr(), Load(Volume{w}.centre().addr()));
  x.record = RunningAttack(x.wo);
  x.kind = Field(x.record, &AttackRecord::value);
  // A victim in posture 0x10 takes marks and wear only, never damage. This needs a record and an
  // attacker without act 0x800, and it ends with the reaction cleared and sword bit 0x20000000.
  if (x.fb & 0x10) {
    if ((aw & 0x800) || x.record == 0) return;
    if (x.kind == kAttackBlade) {
      if (CurrentSword(x.wo, &SwordOwner::sword) != 0) {
        Mark(b, BladeBit(x.wo));
        Mark(w, 4);
        AddI32(SwordVolume{w}.wear(), Field(x.record, &AttackRecord::hit_wear));
      }
    } else {
      Mark(b, 0x10);
      Mark(w, 8);
    }
    BodyVolume{b}.reaction() = 0;
    Mark(w, 0x20000000);
    return;
  }
  // The last-attacker and engaged words are set before the record test, so even a blow with no
  // attack record engages the pair.
  SetLastAttacker(x.bo, x.sw);
  CharaStatus{x.sw}.engaged() = GuestPtr<CharaStatus>(x.sb);
  if (x.record == 0) return;
  const bool mark = (aw & 0x200) != 0;
  const GuestAddr own = CurrentSword(x.bo, &BodyOwner::sword);
  // The victim counts as armed only with act 0x2000 and a current sword of nonzero stage.
  const bool armed = (x.ab & 0x2000) && own != 0 && SwordRecord{own}.stage() != 0;
  // Under attacker act 0x800, a non-blade or unarmed case only marks the sword 8, adding hit wear
  // for blades. An armed blade is struck with a kill check when marked and guarded otherwise.
  if (aw & 0x800) {
    if (x.kind != kAttackBlade || !armed) {
      if (x.kind == kAttackBlade) AddI32(SwordVolume{w}.wear(), Field(x.record, &AttackRecord::hit_wear));
      Mark(w, 8);
      return;
    }
    if (mark) {
      Mark(b, 0x100);
      Struck(x, true);
    } else {
      Guarded(x);
    }
    return;
  }
  if (mark) Mark(b, 0x100);
  // Outside 0x800 a blade is guarded only by an armed victim against an unmarked attack; every
  // other blade blow is struck.
  if (x.kind == kAttackBlade) {
    if (armed && !mark)
      Guarded(x);
    else
      Struck(x, mark);
    return;
  }
  // A non-blade attack marks body 0x10 and sword 8 and deals damage with 0 score points.
  Mark(b, 0x10);
  Mark(w, 8);
  BodyVolume{b}.base_damage() = Field(x.record, &AttackRecord::base_damage);
  if (!Spared(x)) Damage(x, 0);
  KillCheck(x);
}

// ---- Items ---------------------------------------------------------------------

void BodyItem(GuestAddr b, GuestAddr i) {
  const GuestAddr bo = Owner(b), sb = Status(bo);
  const GuestPtr<Object> object = ItemVolume{i}.owner();
  const V4 centre = Load(Volume{b}.centre().addr());
  // The item gets bit 1 and the body's centre on every touch; character act 0x400 raises it to 3.
  Mark(i, 1);
  Store(ItemVolume{i}.touched_at().addr(), centre);
  const V4 s = DirectionTo(Load(Volume{i}.centre().addr()), centre);
  // Bit 1 on the body when its owner steps toward the item's centre.
  if (DotXZ(Step(bo), s) > 0) Mark(b, 1);
  if (Act(sb) & 0x400) {
    Mark(i, 3);
    Store(ItemVolume{i}.touched_at().addr(), centre);
  }
  const GuestAddr thrower = ItemVolume{i}.thrower().get().addr();
  // A thrown item strikes anyone but its thrower. hit_at is the owner object's position, or the
  // origin without one, and hit_from is the unit direction from the struck character to it.
  if ((ItemVolume{i}.flags() & kItemThrown) && thrower != sb) {
    const V4 at = Load(object ? object->position().addr() : 0);
    Store(BodyVolume{b}.hit_at().addr(), at);
    Store(BodyVolume{b}.hit_from().addr(), DirectionTo(at, Load(PositionOf(sb))));
    Mark(i, 4);
    SetLastAttacker(bo, thrower);
    Mark(b, 0x10);
    // Clearing the thrower and the thrown flag lets one throw strike only once.
    ItemVolume{i}.thrower() = nullptr;
    ItemVolume{i}.flags() = ItemVolume{i}.flags() & ~kItemThrown;
    // A thrown item deals exactly 1 point, and only to a character still above 0 hit points.
    if (sb != 0 && Hp(sb) > 0) AddI32(BodyVolume{b}.damage(), 1);
  }
}

void SwordItem(GuestAddr w, GuestAddr i) {
  Mark(i, 3);
  Store(ItemVolume{i}.touched_at().addr(), Load(Volume{w}.centre().addr()));
}

}  // namespace

void Contact_Apply(GuestAddr low, GuestAddr high) {
  // The callees take low as the body and high as the other volume, so the caller's ordering by
  // kind is what routes a body-sword pair correctly. Any other combination of kinds does nothing.
  switch (Volume{low}.kind() | Volume{high}.kind()) {
    case kVolumeBody:
      BodyBody(low, high);
      break;
    case kVolumeBody | kVolumeSword:
      BodySword(low, high);
      break;
    case kVolumeBody | kVolumeItem:
      BodyItem(low, high);
      break;
    case kVolumeSword | kVolumeItem:
      SwordItem(low, high);
      break;
    default:
      break;
  }
}

bool Contact_Engaged(GuestAddr body, GuestAddr sword) {
  const GuestAddr bo = Owner(body), wo = Owner(sword), sw = Status(wo);
  // A missing sword status reads act 0, so the result is false before any owner is looked at.
  if (!(Act(sw) & 0x200) || !VolumeOwner_Present(bo) || !VolumeOwner_Present(wo)) return false;
  const GuestAddr sb = Status(bo);
  // Both directions must agree: the body's last attacker is the sword's character, and that
  // character's engaged status is the body's.
  return SameChara(LastAttacker(bo), sw) && SameChara(Engaged(sw), sb);
}

void Body_SetPush(GuestAddr body, const float direction[3]) {
  Mark(body, 2);
  std::int32_t side = 0;
  // Side stays 0 unless the body's character has act 0x10000. Then it is 1 when the facing's dot
  // with the direction is at least 0 and 2 otherwise, using only the first three components.
  if (Act(Status(Owner(body))) & 0x10000) {
    const V4 f = Facing(body);
    side = f.v[0] * direction[0] + f.v[1] * direction[1] + f.v[2] * direction[2] >= 0 ? 1 : 2;
  }
  BodyVolume{body}.push_side() = side;
}

void Body_CheckFacing(GuestAddr body, GuestAddr point) {
  const GuestAddr s = Status(Owner(body));
  if (s == 0 || point == 0) return;
  // Checked only when the target word has bit 0x1000000 and act bits 20 to 22 hold 2. The body is
  // marked 8 when the facing cosine to the point falls below the constant.
  if (!(BodyWord(s, &CharaStatus::body_target) & 0x1000000) || ((Act(s) >> 20) & 7) != 2) return;
  if (Matrix_FacingCosTo(CharaStatus{s}.matrix().addr(), point) < 0.6108653f) Mark(body, 8);
}

std::int32_t Hit_Damage(GuestAddr body, GuestAddr sword) {
  const GuestAddr bo = Owner(body), wo = Owner(sword);
  // No running attack gives base 0, no game state gives flags and difficulty 0, and no sword
  // record gives attack or defence 0.
  const std::int32_t base = Field(RunningAttack(wo), &AttackRecord::base_damage);
  const GameState gs{U32(kGuestGameStateWord)};
  const std::uint32_t flags = gs ? gs.condition().get() : 0;
  const std::int32_t difficulty = gs ? gs.difficulty().get() : 0;
  const GuestAddr attack = CurrentSword(wo, &SwordOwner::sword), defence = CurrentSword(bo, &BodyOwner::sword);
  return Hit_DamageOf(base, flags, difficulty, attack != 0 ? SwordRecord{attack}.attack().get() : 0,
                      defence != 0 ? SwordRecord{defence}.defense().get() : 0, Id(Status(wo)), Id(Status(bo)));
}

std::int32_t Hit_DamageOf(std::int32_t base, std::uint32_t flags, std::int32_t difficulty, std::int32_t attack,
                          std::int32_t defence, std::int32_t attacker, std::int32_t victim) {
  // Only the player's blows get these scalings. For example, base 10 at difficulty 0 becomes 15,
  // and flag bit 1 at difficulty 0 makes 10 into 15 and then 22.
  if (attacker == 0) {
    if (flags & 1) base = Trunc(1.5f * static_cast<float>(base));
    if (difficulty == 2) base = Trunc(0.5f * static_cast<float>(base));
    if (difficulty == 0) base = Trunc(1.5f * static_cast<float>(base));
  }
  const float b = static_cast<float>(base), o = static_cast<float>(attack), r = static_cast<float>(defence);
  const float gap = static_cast<float>(std::int64_t{attack} - defence);
  float v;
  // With both values non-negative the result is b times (1 + attack/100) over (1 + defence/100):
  // base 100, attack 50 and defence 25 give 150 / 1.25 = 120. With a negative value the gap scales
  // instead, so attack -10 against defence -30 gives 1.2 times base.
  if (attack >= 0 && defence >= 0)
    v = b * (1.0f + 0.01f * o) / (1.0f + 0.01f * r);
  else if (defence <= attack)
    v = b * (1.0f + 0.01f * gap);
  else
    v = b / (1.0f + 0.01f * -gap);
  std::int32_t d = Trunc(v);
  // Only blows on the player get these scalings: flag bit 2 halves, difficulty 2 multiplies by
  // 1.5, and difficulty 0 halves.
  if (victim == 0) {
    if (flags & 2) d = Trunc(0.5f * static_cast<float>(d));
    if (difficulty == 2) d = Trunc(1.5f * static_cast<float>(d));
    if (difficulty == 0) d = Trunc(0.5f * static_cast<float>(d));
  }
  // The minimum of 1 tests the scaled base, so a player's base of 1 at difficulty 2 truncates to 0
  // and stays 0.
  if (d == 0 && base != 0) d = 1;
  return d;
}
