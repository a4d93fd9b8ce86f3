/*
 * Turns what the collision pass left in a character's body and sword volumes into game effects:
 * hit-point loss, guard and push reactions, blade wear, hit-stops, technique learning, kill counts
 * and parries. It also arms the sword volumes while an attack is in its hit window. Each exported
 * function takes the character's guest address. Most player variants run the shared core and then
 * add pad vibration or sword bookkeeping. Findings are read from each volume's result word and
 * written back mostly to the body's posture, request and target-flag words, and many paths return
 * early when the body, status or a needed volume is not built.
 */
#include "game/chara/hits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/chara_swords.h"
#include "game/chara/motion_player.h"
#include "game/world/chara_voice.h"
#include "game/world/effect_spawners.h"
#include "game/world/object_classes.h"
#include "game/world/object_manager.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/game_options.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "guest/image_constants.h"
#include "hal/pad/pad.h"
#include "hal/spu2/sound.h"

using namespace chara;

namespace {

GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }
// The word a status's pointer word leads to, 0 while the character is not built.
std::uint32_t Linked(GuestPtr<GuestField<std::uint32_t>> word) { return word ? std::uint32_t{*word} : 0; }

// Status and Body give 0 when the character's pointer is unset, and callers test for 0 before
// building a view on the address.
GuestAddr Status(GuestAddr c) { return Chara{c}.status().get().addr(); }
GuestAddr Body(GuestAddr c) { return Chara{c}.body().get().addr(); }
std::uint32_t Result(GuestAddr v) { return Volume{v}.result(); }

// Body flags (posture word) and target flags.
constexpr std::uint32_t kHitHeld = 0x10000, kStruck = 0x20000, kParried = 0x40000, kEngagedHit = 0x100000;
constexpr std::uint32_t kTargetHit = 0x400, kTargetBlown = 0x800, kTargetTurn = 0x1000, kTargetHold = 0x8;
// Request-word marks of a blade that met something.
constexpr std::uint32_t kRequestMet = 0x10, kRequestWorn = 0x20;
constexpr std::int32_t kFullVolume = 0x3fff;

void Sound(std::int32_t id) { Sound_PlaySe(id, 1, kFullVolume); }
void Voice(GuestAddr c, std::int32_t group) { Sound_PlayRandomSe(0, CharaStatus_Voice(*Chara{c}.status()), group); }
void Effect(GuestAddr c, std::int32_t type) { Effects_AddCombat(c, type); }

// Calls the guest virtual method at byte offset `slot` of the character's vtable with the
// character as its only argument. The class's own override runs, so a player and another character
// take different paths through the same slot.
std::int32_t CallSlot(GuestAddr c, std::uint32_t slot) {
  return GuestVirtualCall<std::int32_t(GuestAddr)>(Guest_Ptr(c), kVtable, slot, c);
}
// Slot +72: the class's own wear of its sword.
void Wear(GuestAddr c, std::int32_t amount) {
  GuestVirtualCall<std::int32_t(GuestAddr, std::int32_t)>(Guest_Ptr(c), kVtable, kSlotWearSword, c, amount);
}

// Vibrates only when the options word is set and its vibration setting is exactly 1. The pad is
// chosen by the character's id.
void Vibrate(GuestAddr c, GuestAddr request) {
  const GameOptions options{U32(kGuestOptionsWord)};
  if (!options || options.vibration() != 1) return;
  Pad_SetVibration(Pad_GetManager(), Chara{c}.id(), request);
}

// React, then launch with the answer unless it is -1.
void ReactAndLaunch(GuestAddr b, std::int32_t code, std::int32_t strength) {
  // CharaAction_React answers -1 when there is no reaction, and then no launch is made.
  const std::int32_t r = CharaAction_React(b, code);
  if (r != -1) CharaBody_Launch(b, r, strength);
}

// Returns 1 only for a non-player character that was pushed. The player gets a vibration and 0
// instead, and 0 is also returned when the body volume or body is missing.
std::int32_t StepFlags(GuestAddr c, bool player) {
  const GuestAddr bv = Chara{c}.body_volume().get().addr();
  if (bv == 0) return 0;
  // Offsets 48, 52 and 56 are the damage, guard and hit slots listed in the header. The guard slot
  // runs only when the body volume reports a bit of 0x3000.
  CallSlot(c, 48);
  if ((Result(bv) & 0x3000) != 0) CallSlot(c, 52);
  CallSlot(c, 56);
  // The result word is read again after the three slots have run, so anything they changed in it
  // is seen here.
  const std::uint32_t r = Result(bv);
  const GuestAddr b = Body(c);
  if (b == 0) return 0;
  // Bits 0x4 and 0x8 each start action 84, so it is started twice when both are set.
  if ((r & 0x4) != 0) CharaAction_Start84(b);
  if ((r & 0x8) != 0) CharaAction_Start84(b);
  if ((r & 0x2) == 0) return 0;
  ReactAndLaunch(b, BodyVolume{bv}.push_side(), 0);
  CharaBody{b}.posture() |= kStruck;
  if (player) {
    Vibrate(c, hits::kVibrateHit);
    return 0;
  }
  return 1;
}

// The sound and combat effect of a blow by what struck and how hard.
void BlowSoundAndEffect(GuestAddr c, std::uint32_t r, std::int32_t damage) {
  if ((r & 0x10) != 0) {
    Sound(34);
    Effect(c, 10);
    return;
  }
  if ((r & 0x60) == 0) return;
  // Picks the column of the tables below. Bit 0x200 forces column 3; otherwise damage 250 gives 2,
  // 150 gives 1 and 99 gives 0. When both 0x20 and 0x40 are set, the cut tables win.
  const std::size_t i = (r & 0x200) != 0 ? 3 : damage > 199 ? 2 : damage > 99 ? 1 : 0;
  static constexpr std::int32_t kCutSound[] = {30, 30, 31, 50}, kCutEffect[] = {7, 8, 9, 9};
  static constexpr std::int32_t kOtherSound[] = {34, 34, 34, 50}, kOtherEffect[] = {11, 12, 13, 13};
  const bool cut = (r & 0x20) != 0;
  Sound(cut ? kCutSound[i] : kOtherSound[i]);
  Effect(c, cut ? kCutEffect[i] : kOtherEffect[i]);
}

// Turns the body to face the attacker: its status matrix with the first and
// third rows negated.
void FaceAttacker(GuestAddr status, GuestAddr attacker) {
  // Copies all 16 floats of the attacker's status matrix and negates elements 0–3 and 8–11. The
  // second and fourth rows are kept as they are.
  float m[16];
  std::memcpy(m, Guest_Ptr(CharaStatus{attacker}.matrix().addr()), sizeof m);
  for (int k = 0; k < 4; ++k) {
    m[k] = -m[k];
    m[8 + k] = -m[8 + k];
  }
  std::memcpy(Guest_Ptr(CharaStatus{status}.matrix().addr()), m, sizeof m);
}

// What the body volume's findings do to the character; false when there was
// no damage.
bool TakeDamage(GuestAddr c) {
  const GuestAddr bv = Chara{c}.body_volume().get().addr();
  const std::uint32_t r = bv != 0 ? Result(bv) : 0;
  const GuestAddr status = Status(c), b = Body(c);
  // Any bit of 0xf0 means a blow landed. Without one, or without status or body, nothing changes
  // and the caller sees false.
  if ((r & 0xf0) == 0 || status == 0 || b == 0) return false;
  const std::int32_t damage = BodyVolume{bv}.damage();
  const CharaStatus st{status};
  const CharaBody body{b};
  const std::int32_t floor = st.hp_floor();
  const std::int64_t hp64 = std::int64_t{st.hp()} - damage;
  // The new hit points are the old ones minus the damage, clamped to [hp_floor, hp_max]. The
  // 64-bit sum cannot overflow. Example: hp 50 and damage 80 give -30; with floor -1 this stores
  // -1 and the character goes down below, while with floor 1 it stores 1 and the character only
  // staggers.
  const auto hp = static_cast<std::int32_t>(std::min<std::int64_t>(st.hp_max(), std::max<std::int64_t>(floor, hp64)));
  st.hp() = static_cast<std::int16_t>(hp);
  BlowSoundAndEffect(c, r, damage);

  std::uint32_t f = body.posture();
  bool react_only = false;
  // Bit 0x100 chooses among four cases. A dead and down body only reacts. A dead but standing body
  // is treated as an ordinary hit. A living body with a known attacker turns to face it and is set
  // standing. A down body with no attacker cries out and only reacts.
  if ((r & 0x100) != 0) {
    if ((f & body::kDead) != 0) {
      if ((f & body::kDown) != 0) react_only = true;
      else f = 0;
    } else if (const GuestAddr attacker = Chara{c}.last_attacker().get().addr()) {
      if (const GuestPtr<MotionPlayer> player = body.player()) MotionPlayer_ClearFlags(player.addr(), 4);
      FaceAttacker(status, attacker);
      // Only the low nibble of the posture is replaced, so the other posture bits survive the
      // turn.
      body.posture() = (body.posture() & ~0xFu) | body::kStanding;
      f = body.posture();
    } else if ((f & body::kDown) != 0) {
      Voice(c, 11);
      react_only = true;
    } else {
      f = 0;
    }
  }
  if (!react_only) {
    if ((f & body::kDown) != 0) {
      if ((f & body::kDead) == 0) Voice(c, 11);
    } else {
      // The character is knocked out only when hit points fell below 1 and the floor is -1; any
      // higher floor keeps it up. Knock-out plays effect 14 for a cut, sheathes the sword, sets it
      // down and clears its foe.
      if (hp < 1 && floor == -1) {
        if ((r & 0x20) != 0) Effect(c, 14);
        Voice(c, 11);
        body.posture() = (body.posture() & ~body::kSwordDrawn) | body::kDown;
        st.foe() = nullptr;
      } else {
        Voice(c, 2);
      }
      // Applies to a knock-out and to a plain hit alike.
      body.posture() |= kHitHeld;
      const std::uint32_t target = body.target_flags();
      body.target_flags() = target | kTargetBlown;
      // `target` was read before kTargetBlown was added, so the mark is set only when the hold bit
      // was already there. The pending mark is consumed either way.
      if (body.mark_pending() != 0) {
        body.mark_pending() = 0;
        if ((target & kTargetHold) != 0) body.mark() = 1;
      }
    }
  }
  // Runs for every landed blow, including the react-only cases above.
  ReactAndLaunch(b, BodyVolume{bv}.reaction(), BodyVolume{bv}.base_damage());
  return true;
}

// The first time a computer-controlled character is down, its item drop is
// rolled at bone 7 (at its position when the skeleton is shorter).
void DeathDrop(GuestAddr c) {
  const GuestAddr b = Body(c), status = Status(c);
  // drop_rolled is set before the manager and drop row are checked. A character with no drop row
  // or no manager therefore still uses up its only roll.
  if (b == 0 || status == 0 || (CharaBody{b}.posture() & body::kDown) == 0 || Chara{c}.drop_rolled() != 0) return;
  Chara{c}.drop_rolled() = 1;
  const GuestAddr manager = U32(kObjectManagerWord);
  const CharaStatus st{status};
  if (manager == 0 || st.drop_row() < 0) return;
  const GuestAddr bone = Chara_Bone(c, hits::kDropBone);
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(64));
  if (matrix == 0) return;
  // An identity matrix whose 12 bytes at offset 48 take the bone's matrix at the same offset, or
  // the status position when bone 7 is absent. The block is freed as soon as the roll returns.
  std::memcpy(Guest_Ptr(matrix), Guest_Ptr(kGuestIdentityMatrix), 64);
  std::memcpy(Guest_Ptr(matrix + 48), Guest_Ptr(bone != 0 ? bone + 48 : st.position().addr()), 12);
  Objects_RollItemDrop(manager, st.drop_row(), st.drop_level(), matrix);
  Guest_Free(Guest_Ptr(matrix));
}

std::int32_t OnGuard(GuestAddr c) {
  const GuestAddr bv = Chara{c}.body_volume().get().addr(), b = Body(c);
  if (bv == 0 || b == 0) return 0;
  // Bit 0x2000 takes the first branch: sound and effect 28 and action 83. Otherwise action 145
  // starts with 1 when the damage is over 200, and the body's cancel_guard takes the volume's
  // guard reaction.
  if ((Result(bv) & 0x2000) != 0) {
    Sound(28);
    Effect(c, 28);
    CharaAction_Start83(b);
  } else {
    CharaAction_Start145(b, BodyVolume{bv}.damage() > 200 ? 1 : 0);
    Sound(25);
    Effect(c, 6);
    CharaBody{b}.cancel_guard() = BodyVolume{bv}.guard_reaction();
  }
  // Both branches wear the sword, mark the target blown and start a hit-stop, and the function
  // returns 1.
  Wear(c, BodyVolume{bv}.guard_wear());
  CharaBody{b}.target_flags() |= kTargetBlown;
  CharaBody_StartHitStop(b);
  return 1;
}

// Counters of the game state raised by n, held to 0..65535.
void AddCount(GuestField<std::uint16_t> count, std::int32_t n) {
  const std::int64_t v = std::int64_t{count} + n;
  // Example: 65530 plus 10 stores 65535, and 3 minus 5 stores 0.
  count = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xffff));
}

bool EngagedIsDead(GuestAddr status) {
  const GuestPtr<CharaStatus> engaged = status != 0 ? CharaStatus{status}.engaged().get() : GuestPtr<CharaStatus>();
  // False when the status, its engaged character or that character's body posture word is missing.
  return engaged && (Linked(engaged->body_posture()) & body::kDead) != 0;
}

// A volume armed with the attack's shape on `bone`; whether it took.
bool Arm(GuestAddr v, std::int32_t kind, std::int32_t bone) {
  // Enabled is set to 1 before arming. Only a volume still at 1 afterwards counts as armed, so any
  // other value the arm call leaves reads as a failure.
  SwordVolume{v}.enabled() = 1;
  SwordVol_Arm(v, kind, bone);
  return SwordVolume{v}.enabled() == 1;
}
// Any non-zero state counts as armed. This includes 2, the worn state set after a hit, so a worn
// volume is not re-armed within the same window.
bool Armed(GuestAddr v) { return SwordVolume{v}.enabled() != 0; }

// The sword volumes and the running attack's shape and bone.
struct Swing {
  GuestAddr a = 0, b = 0;
  std::int32_t kind = 0, part = 0;
};
// Whether a ready character with both sword volumes is in its attack's hit
// window; out of it (or without an attack) both volumes are disarmed.
bool InSwing(GuestAddr c, Swing& s) {
  s.a = Chara{c}.sword_volume_a().get().addr();
  s.b = Chara{c}.sword_volume_b().get().addr();
  const GuestAddr body = Body(c);
  if (Chara{c}.ready() == 0 || s.a == 0 || s.b == 0 || body == 0) return false;
  if (!CharaAttack_Has(body) || !CharaAttack_InHitWindow(body)) {
    // Disarming here is what clears the worn state 2 between attacks.
    SwordVolume{s.a}.enabled() = 0;
    SwordVolume{s.b}.enabled() = 0;
    return false;
  }
  s.kind = CharaAttack_GetValue(body);
  s.part = CharaAttack_GetPart(body);
  return true;
}

// Part 256 arms volume a on bone 28 and volume b on bone 29; any other part arms only volume a, on
// that bone.
constexpr std::int32_t kBothBones = 256, kBoneA = 28, kBoneB = 29;

}  // namespace

std::int32_t CharaPlayer_StepFlags(GuestAddr c) { return StepFlags(c, true); }
std::int32_t Chara_StepFlags(GuestAddr c) { return StepFlags(c, false); }

std::int32_t CharaPlayer_OnDamage(GuestAddr c) {
  if (TakeDamage(c)) Vibrate(c, hits::kVibrateHit);
  return 0;
}

// The drop check runs even when no damage was taken, so a character already down still gets its
// single roll.
std::int32_t CharaOther_OnDamage(GuestAddr c) {
  const bool damaged = TakeDamage(c);
  DeathDrop(c);
  return damaged ? 1 : 0;
}

std::int32_t CharaPlayer_OnGuard(GuestAddr c) {
  if (OnGuard(c) != 0) Vibrate(c, hits::kVibrateGuard);
  return 0;
}

std::int32_t Chara_OnGuard(GuestAddr c) { return OnGuard(c); }

std::int32_t Chara_ProcessSwordHits(GuestAddr c) {
  const GuestAddr b = Body(c);
  std::int32_t result = 0;
  // Each volume is handled on its own. A result with none of the low four bits set, or a missing
  // body, skips it.
  for (const GuestPtr<SwordVolume> volume : {Chara{c}.sword_volume_a().get(), Chara{c}.sword_volume_b().get()}) {
    const std::uint32_t r = volume ? volume->result().get() : 0;
    if ((r & 0xf) == 0 || b == 0) continue;
    const std::int32_t wear = volume->wear();
    auto worn = [&] {
      Wear(c, wear);
      volume->enabled() = 2;
      CharaBody{b}.request() |= kRequestWorn;
    };
    bool blocked_alone = false;
    // Bits 0x4/0x8 mark the blade as having met something. Combined with 0x1/0x2 it is worn
    // (worn() wears, sets enabled to 2 and adds kRequestWorn) and, when 0x4 is set, worn once
    // more. With 0x4 alone it is worn once but stays armed. With 0x8 alone the hit-stop and hit
    // flag below are skipped. Example: r = 0x5 sets met, wears twice, then clears met and starts a
    // hit-stop.
    if ((r & 0xc) != 0) {
      CharaBody{b}.request() |= kRequestMet;
      CharaBody{b}.target_flags() |= kTargetHit;
      if ((r & 0x3) != 0) {
        worn();
        if ((r & 0x4) != 0) Wear(c, wear);
      } else if ((r & 0x4) != 0) {
        Wear(c, wear);
      } else {
        blocked_alone = true;
      }
    } else {
      worn();
    }
    if (!blocked_alone) {
      if ((r & 0x1) != 0) {
        CharaBody{b}.request() &= ~kRequestMet;
        CharaBody_StartHitStop(b);
      }
      if ((r & 0x2) != 0) CharaBody{b}.target_flags() |= kTargetHit;
    }
    if ((r & 0x10) != 0) CharaBody{b}.posture() |= kEngagedHit;
    // Either volume having a bit of 0x30000000 makes the result 1.
    if ((r & 0x30000000) != 0) result = 1;
  }
  return result;
}

std::int32_t Chara_OnHit(GuestAddr c) {
  if (Chara{c}.sword_volume_a().get().addr() == 0 || Chara{c}.sword_volume_b().get().addr() == 0) return 0;
  return Chara_ProcessSwordHits(c);
}

std::int32_t CharaPlayer_OnHit(GuestAddr c) {
  // Both volumes are checked non-null here, which is what lets the loop below dereference them
  // directly. Nothing happens unless at least one volume carried a bit of 0x30000000.
  if (!Chara{c}.sword_volume_a() || !Chara{c}.sword_volume_b() || Chara_ProcessSwordHits(c) != 1) return 0;
  const GuestAddr b = Body(c), status = Status(c), holder = Chara{c}.swords().get().addr();
  const GuestAddr node = b != 0 ? CharaBody{b}.chain_node().get().addr() : 0;
  const GuestAddr state = U32(kGuestGameStateWord);
  for (const GuestPtr<SwordVolume> volume : {Chara{c}.sword_volume_a().get(), Chara{c}.sword_volume_b().get()}) {
    const std::uint32_t r = volume->result();
    // Bit 0x10000000 runs the learning and counting. Kills go to the sword and, together with
    // finishes, to the game state's counters, which are capped at 65535.
    if ((r & 0x10000000) != 0) {
      Sword_LearnTechnique(holder, 3, node, status);
      if ((r & 0x100) != 0) Sword_LearnByTrigger(holder, 2, status);
      if ((r & 0x200) != 0) Sword_LearnByTrigger(holder, 5, status);
      if ((r & 0x400) != 0) Sword_LearnTechnique(holder, 7, node, status);
      if ((r & 0x800) != 0) Sword_LearnTechnique(holder, 8, node, status);
      if ((r & 0x20) != 0 && b != 0) CharaBody{b}.target_flags() |= kTargetTurn;
      if ((r & 0x2) != 0) Sword_LearnByTrigger(holder, 6, status);
      const std::int32_t kills = volume->kills(), finishes = volume->finishes(), score = volume->score();
      Sword_AddKills(holder, kills);
      if (state != 0) {
        AddCount(GameState{state}.kills(), kills);
        AddCount(GameState{state}.finishes(), finishes);
      }
      if (score != 0) {
        Sword_AddTally(holder, score);
        Sword_LearnByTrigger(holder, 1, status);
      }
      if (Sword_TraceHits()) {
        const SwordRecord record = holder != 0 ? *CharaSwords{holder}.record() : SwordRecord{0};
        std::printf("[hit] found %08x kills %d finishes %d score %d; sword tally %d kills %d\n", r, kills, finishes,
                    score, record ? record.tally().get() : -1, record ? record.kills().get() : -1);
        std::fflush(stdout);
      }
    }
    // A dead blow counts only when the blade met something (bit 0x4 or 0x8) and the engaged
    // character's body is dead.
    if ((r & 0x20000000) != 0 && (r & 0xc) != 0 && EngagedIsDead(status) && state != 0)
      GameState{state}.dead_blows() += 1;
  }
  return 0;
}

namespace {

bool Parry(GuestAddr c) {
  const GuestAddr attacker = Chara{c}.last_attacker().get().addr(), b = Body(c);
  if (attacker == 0 || b == 0) return false;
  const std::uint32_t act = Linked(CharaStatus{attacker}.body_act());
  // The attacker's current action word is graded against the player's input. The parry needs a
  // passing grade and action 147 to start (not -1). On success the attacker's posture gets
  // kParried.
  if (!CharaBody_GradeInput(b, act) || CharaAction_Start147(b) == -1) return false;
  Sound(14);
  Effect(c, 29);
  if (const GuestPtr<GuestField<std::uint32_t>> flags = CharaStatus{attacker}.body_posture()) *flags |= kParried;
  return true;
}

}  // namespace

std::int32_t CharaPlayer_TryParry(GuestAddr c) {
  if (!Parry(c)) return 0;
  const GuestAddr holder = Chara{c}.swords().get().addr(), status = Status(c);
  // Always returns 0. A successful parry adds 3 to the sword's tally and fires triggers 4 and 1.
  Sword_AddTally(holder, 3);
  Sword_LearnByTrigger(holder, 4, status);
  Sword_LearnByTrigger(holder, 1, status);
  return 0;
}

std::int32_t Chara_TryParry(GuestAddr c) { return Parry(c) ? 1 : 0; }

std::int32_t Chara_ArmAttack(GuestAddr c) {
  Swing s;
  if (!InSwing(c, s)) return 0;
  const auto [a, b, kind, part] = s;
  if (part == kBothBones) {
    // Each volume that is not armed yet is armed on its own bone. Both calls run before the result
    // is formed, and 1 means at least one volume became armed now.
    const bool now_a = !Armed(a) && Arm(a, kind, kBoneA);
    const bool now_b = !Armed(b) && Arm(b, kind, kBoneB);
    return now_b || now_a ? 1 : 0;
  }
  const bool now = !Armed(a) && Arm(a, kind, part);
  // A single-bone attack always disarms volume b, even when volume a was already armed.
  SwordVolume{b}.enabled() = 0;
  return now ? 1 : 0;
}

std::int32_t CharaPlayer_ArmAttack(GuestAddr c) {
  Swing s;
  if (!InSwing(c, s)) return 0;
  const auto [a, b, kind, part] = s;
  if (part == kBothBones) {
    // Returns before the hit-point cost when both volumes were already armed. In the single-bone
    // case it also returns early once a was armed, so the cost is charged once per arming attempt,
    // whether or not Arm took.
    if (Armed(a) && Armed(b)) return 0;
    if (!Armed(a)) Arm(a, kind, kBoneA);
    if (!Armed(b)) Arm(b, kind, kBoneB);
  } else {
    const bool was = Armed(a);
    SwordVolume{b}.enabled() = 0;
    if (was) return 0;
    Arm(a, kind, part);
  }
  // Swords of titles 19 to 23 cost hit points for every blade swing.
  const GuestAddr holder = Chara{c}.swords().get().addr(), status = Status(c);
  const SwordRecord record = holder != 0 ? *CharaSwords{holder}.record() : SwordRecord{0};
  const std::int32_t title = record ? record.title().get() : -1;
  if (title >= 19 && title <= 23 && kind == kAttackBlade && status != 0) {
    const CharaStatus st{status};
    // The cost is (18 - title) * 2: title 19 loses 2 and title 23 loses 10. The result is capped
    // at hp_max and never set below 1, so a swing cannot kill.
    const std::int32_t hp = std::min<std::int32_t>(st.hp_max(), st.hp() + (18 - title) * 2);
    st.hp() = static_cast<std::int16_t>(hp > 0 ? hp : 1);
  }
  return 0;
}
