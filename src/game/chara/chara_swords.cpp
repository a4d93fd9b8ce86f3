/*
 * Keeps a character's sword holder: it makes and frees the holder and its owned record, wears the
 * sword down stage by stage until it breaks, counts tally and kills up to a cap, and teaches
 * techniques the tally can pay for. Each frame it also lays blade trails and places the sword on
 * the skeleton's bones. Learning sets the holder's learnt word, and only CharaSwords_UpdateTrail
 * clears it. So at most one technique is learnt between two trail updates that find the sword
 * loaded. Three of the functions are registered at guest addresses, so guest code calls them
 * directly.
 */
#include "game/chara/chara_swords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_player.h"
#include "game/chara/technique.h"
#include "game/world/bones.h"
#include "game/world/trail.h"
#include "game/world/effect_spawners.h"
#include "guest/call.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"
#include "native/object_model.h"

using namespace swords;

namespace {

std::int32_t I32(GuestAddr a) { return Guest_ReadI32(a); }
GuestAddr U32(GuestAddr a) { return Guest_ReadU32(a); }

// Each helper reads one of the holder's pointers as a plain address, where 0 means unset; the
// callers check the holder itself first.
GuestAddr Model(GuestAddr h) { return CharaSwords{h}.model().get().addr(); }
GuestAddr Record(GuestAddr h) { return CharaSwords{h}.record().get().addr(); }
GuestAddr List(GuestAddr h) { return CharaSwords{h}.list().get().addr(); }

// Caches the QMR_TRACE_HITS lookup; CharaSwords_ResetForTest puts it back to unread.
struct UnitState {
  bool trace_read = false, trace = false;
};
UnitState state;

// A counter of the record raised by n and held to the cap.
void AddCapped(GuestAddr h, GuestField<std::int32_t> (SwordRecord::*field)() const, std::int32_t n) {
  // Without a holder or a record, nothing changes.
  const GuestAddr r = h != 0 ? Record(h) : 0;
  if (r == 0) return;
  GuestField<std::int32_t> counter = (SwordRecord{r}.*field)();
  // The sum is taken in 64 bits, so a large n cannot overflow before the cap is applied. For
  // example, 9990 plus 20 gives 10010, which is stored as 9999. Only the upper bound is enforced.
  const std::int64_t v = std::int64_t{counter.get()} + n;
  counter = static_cast<std::int32_t>(std::min<std::int64_t>(v, kCountCap));
}

void FreeOwnedRecord(GuestAddr h) {
  const CharaSwords holder{h};
  // A record that the holder did not allocate (one given through CharaSwords_SetSword) is neither
  // freed nor unlinked here.
  if (holder.owned() == 0) return;
  if (const GuestAddr r = Record(h)) SwordRecord_Dtor(r, 1);
  holder.record() = nullptr;
}

// The technique list's entries the record's flags can hold.
std::int32_t ListCount(GuestAddr list) { return std::min(I32(list), SwordRecord::kTechFlagCount); }
TechniqueEntry Entry(GuestAddr list, std::int32_t i) { return TechniqueList{list}.entry(static_cast<std::uint32_t>(i)); }
std::uint8_t Flag(GuestAddr record, std::int32_t i) { return SwordRecord{record}.tech_flags()[static_cast<std::uint32_t>(i)]; }

// Prints only when tracing is on; the caller still returns 0 either way.
void TraceWants(std::int32_t n, std::int32_t cost, std::int32_t tally) {
  if (!Sword_TraceHits()) return;
  std::printf("[hit] technique %d wants a tally of %d (have %d)\n", n, cost, tally);
  std::fflush(stdout);
}

// Learns technique n now: flags, trace, notice, glint, and no more this frame.
std::int32_t Learn(GuestAddr h, std::int32_t n, GuestAddr status) {
  const GuestAddr list = List(h), record = Record(h);
  const TechniqueEntry entry = Entry(list, n);
  // The unlock value is read before ItemDb_LearnTechnique and is then handed to the learn notice.
  const std::int32_t unlock = entry.unlock();
  ItemDb_LearnTechnique(list, record, n);
  if (Sword_TraceHits()) {
    std::printf("[hit] learnt technique %d (cost %d, tally %d)\n", n, entry.cost().get(), SwordRecord{record}.tally().get());
    std::fflush(stdout);
  }
  const GuestAddr game = U32(kGuestGameStateWord);
  // Without a game state, the notice is given slot -1.
  const std::int32_t slot = game != 0 ? CarriedSwords_GetCurrent(game) : -1;
  Tech_ShowLearnNotice(U32(kTechObjectWord), record, slot, n, unlock);
  Effects_AddTechniqueEffect(status);
  // This blocks Learn through every learning path until the next CharaSwords_UpdateTrail.
  CharaSwords{h}.learnt() = 1;
  return 1;
}

// What every learning needs: a holder that has not learnt this frame, a
// list and a record.
bool CanLearn(GuestAddr h) { return h != 0 && CharaSwords{h}.learnt() != 1 && List(h) != 0 && Record(h) != 0; }

// Element i of the model entry's bone indices (held slots or blade parts).
template <std::uint32_t N>
std::int32_t BoneIndex(GuestPtr<GuestArray<std::int16_t, N>> array, std::int32_t i) {
  // A model without this array gives index -1, which is passed to Bones_Bone like any other index.
  return array ? (*array)[static_cast<std::uint32_t>(i)] : -1;
}

std::int32_t TrailMode(std::uint32_t act) {
  // The 0x2000000 bit is checked first, so a word with both bits set gives mode 1.
  if ((act & 0x2000000u) != 0) return 1;
  if ((act & 0x1000000u) != 0) return 2;
  return 0;
}

}  // namespace

// ---- The holder ------------------------------------------------------------------

GuestAddr CharaSwords_Ctor(GuestAddr h) {
  // Zeroing leaves the holder with no model, record, list or trails, not owning anything and with
  // nothing learnt.
  if (h != 0) std::memset(Guest_Ptr(h), 0, CharaSwords::kSize);
  return h;
}

GuestAddr CharaSwords_Dtor(GuestAddr h, std::int32_t flag) {
  if (h == 0) return 0;
  FreeOwnedRecord(h);
  const CharaSwords holder{h};
  // Unlike CharaSwords_Clear, the trails are dropped without Trail_End.
  holder.model() = nullptr;
  holder.trail_a() = nullptr;
  holder.trail_b() = nullptr;
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(h));
  return h;
}

void CharaSwords_SetSword(GuestAddr h, GuestAddr record) {
  // Stores the pointer as given; the owned word and any earlier record are left untouched.
  if (h != 0) CharaSwords{h}.record() = GuestPtr<SwordRecord>(record);
}

GuestAddr CharaSwords_CopySword(GuestAddr h, GuestAddr record) {
  if (h == 0) return 0;
  // A record is allocated only when none is set. An existing one, owned or not, is overwritten in
  // place. If the allocation fails, the function returns 0 and the holder is unchanged.
  if (Record(h) == 0) {
    const GuestAddr own = Guest_Addr(Guest_Alloc(SwordRecord::kSize));
    if (own == 0) return 0;
    SwordRecord_Init(own);
    CharaSwords{h}.record() = GuestPtr<SwordRecord>(own);
    CharaSwords{h}.owned() = 1;
  }
  const GuestAddr held = Record(h);
  // The record is reset before the copy, so a 0 source leaves the held record freshly reset.
  SwordRecord_Reset(held);
  if (record != 0) std::memmove(Guest_Ptr(held), Guest_Ptr(record), SwordRecord::kSize);
  return held;
}

void CharaSwords_Clear(GuestAddr h) {
  if (h == 0) return;
  FreeOwnedRecord(h);
  const CharaSwords holder{h};
  holder.model() = nullptr;
  // Each trail is ended before its slot is cleared. The list pointer and the holder's memory
  // survive, unlike in CharaSwords_Dtor.
  for (GuestPtrField<Trail> trail : {holder.trail_a(), holder.trail_b()}) {
    Trail_End(trail.get().addr());
    trail = nullptr;
  }
}

std::int32_t CharaSwords_IsLoaded(GuestAddr h) {
  if (h == 0 || Model(h) == 0 || Record(h) == 0) return 0;
  const GuestAddr m = Model(h);
  // Both halves of the model must report loaded.
  return SwordModel{m}.loaded_a() != 0 && SwordModel{m}.loaded_b() != 0 ? 1 : 0;
}

std::int32_t CharaOther_SwordLeft(GuestAddr chara) {
  const GuestAddr h = Chara{chara}.swords().get().addr();
  const GuestAddr b = Chara{chara}.body().get().addr();
  if (h == 0 || Record(h) == 0 || b == 0) return 0;
  // Returns 1 only for a character that has a sword record and whose body posture has the down
  // bit.
  return (CharaBody{b}.posture() & body::kDown) != 0 ? 1 : 0;
}

std::int32_t CharaOther_SwordGone(GuestAddr chara) {
  // Always answers 0 after clearing the holder.
  CharaSwords_Clear(Chara{chara}.swords().get().addr());
  return 0;
}

// ---- Wear, tally and kills -------------------------------------------------------

void Sword_RecoverWear(GuestAddr h) {
  const GuestAddr r = h != 0 ? Record(h) : 0;
  // A broken sword (stage 0) recovers nothing.
  if (r == 0 || SwordRecord{r}.stage() == 0) return;
  // Wear drops by 5 and is floored at 0, so 3 becomes 0.
  SwordRecord{r}.wear() = std::max(0, SwordRecord{r}.wear() - kWearRecovery);
}

std::int32_t Sword_AddWear(GuestAddr h, std::int32_t amount, GuestAddr status) {
  const GuestAddr r = h != 0 ? Record(h) : 0;
  const SwordRecord record{r};
  if (amount == 0 || r == 0 || record.stage() == 0) return 0;
  // Added as unsigned, so the sum wraps instead of overflowing, and a negative amount lowers the
  // wear.
  const std::uint32_t wear = static_cast<std::uint32_t>(record.wear().get()) + static_cast<std::uint32_t>(amount);
  record.wear() = static_cast<std::int32_t>(wear);
  const std::int32_t stage = record.stage();
  // The limit grows with the stage. At stage 3, wear 1790 plus 20 makes 1810, which reaches 1800:
  // the sword drops to stage 2 with wear 0 and the call returns 1. At stage 1, reaching 600 gives
  // stage 0 and a return of 2.
  if (static_cast<std::int64_t>(wear) < std::int64_t{stage} * kWearPerStage) return 0;

  record.stage() = stage - 1;
  record.wear() = 0;
  const std::int32_t result = stage - 1 == 0 ? 2 : 1;
  Sound_PlaySe(kBreakSound, status != 0 ? 1 : 0, 0x3fff);
  const GuestAddr m = Model(h);
  const GuestAddr set = Bones_OfStatus(status);
  if (m != 0 && set != 0) {
    // The shards fly from the blade parts' bones; a bone the skeleton does
    // not have throws none.
    for (std::int32_t k = 0; k < 2; ++k) {
      // Shards come only from blade parts 0 and 1, and only from those whose shard entry is set.
      if (SwordModel{m}.shards()[static_cast<std::uint32_t>(k)] == 0) continue;
      if (const GuestAddr bone = Bones_Bone(set, BoneIndex(SwordModel{m}.blade_bones().get(), k)))
        Effects_AddShards(bone + 48);
    }
  }
  return result;
}

void Sword_ResetWear(GuestAddr h) {
  // Does nothing without a holder or a record.
  if (const GuestAddr r = h != 0 ? Record(h) : 0) SwordRecord{r}.wear() = 0;
}

void Sword_AddTally(GuestAddr h, std::int32_t n) { AddCapped(h, &SwordRecord::tally, n); }
void Sword_AddKills(GuestAddr h, std::int32_t n) { AddCapped(h, &SwordRecord::kills, n); }

void Sword_ResetProgress(GuestAddr h) {
  // The list is required because it bounds how many technique flags exist.
  if (h == 0 || List(h) == 0 || Record(h) == 0) return;
  const GuestAddr r = Record(h), list = List(h);
  SwordRecord{r}.tally() = 0;
  SwordRecord{r}.kills() = 0;
  const std::int32_t n = ListCount(list);
  // Only the first ListCount flags are cleared; ItemDb_MarkBaseTechniques then marks the base ones
  // again.
  if (n > 0) std::memset(Guest_Ptr(SwordRecord{r}.tech_flags().addr()), 0, static_cast<std::size_t>(n));
  ItemDb_MarkBaseTechniques(list, r);
}

// ---- Techniques ------------------------------------------------------------------

std::int32_t Sword_TryLearnTechnique(GuestAddr h, std::int32_t n, GuestAddr status) {
  if (!CanLearn(h)) return 0;
  const GuestAddr list = List(h), r = Record(h);
  // An index beyond the flags the record holds, or a technique already learnt, fails quietly.
  if (n < 0 || n >= ListCount(list) || Flag(r, n) != 0) return 0;
  const std::int32_t cost = Entry(list, n).cost(), tally = SwordRecord{r}.tally();
  // An unaffordable technique is only traced and does not set the learnt word.
  if (tally < cost) {
    TraceWants(n, cost, tally);
    return 0;
  }
  return Learn(h, n, status);
}

std::int32_t Sword_LearnByTrigger(GuestAddr h, std::int32_t kind, GuestAddr status) {
  if (!CanLearn(h)) return 0;
  const GuestAddr list = List(h), r = Record(h);
  for (std::int32_t i = 0; i < ListCount(list); ++i) {
    const TechniqueEntry e = Entry(list, i);
    // Only the first matching, unlearnt and affordable entry in list order is tried.
    // TryLearnTechnique repeats these checks and then learns it.
    if (e.trigger() == kind && Flag(r, i) == 0 && e.cost() <= SwordRecord{r}.tally())
      return Sword_TryLearnTechnique(h, i, status);
  }
  return 0;
}

std::int32_t Sword_LearnTechnique(GuestAddr h, std::int32_t kind, GuestAddr node, GuestAddr status) {
  // This path checks the learnt word per child instead of through CanLearn, so a blocked holder
  // still walks the children and makes no trace output.
  if (node == 0 || h == 0 || List(h) == 0 || Record(h) == 0) return 0;
  const GuestAddr list = List(h), r = Record(h);
  const ChainNode chain{node};
  const std::int32_t children = chain.child_count();
  const GuestAddr array = chain.children().get().addr();
  // The child array must lie wholly in guest memory as `children` four-byte pointers.
  if (children <= 0 || array == 0 || !Guest_InRange(array, 4 * static_cast<std::uint32_t>(children))) return 0;
  for (std::int32_t c = 0; c < children; ++c) {
    const ChainNode child = *GuestPtrField<ChainNode>(array + 4 * static_cast<std::uint32_t>(c));
    // Children that are null or whose codes are unreadable are skipped.
    if (!child || !Guest_InRange(child.codes().addr(), 1)) continue;
    const std::int32_t f = child.codes()[0];
    if (f >= ListCount(list)) continue;
    const TechniqueEntry e = Entry(list, f);
    if (e.trigger() != kind || CharaSwords{h}.learnt() == 1 || Flag(r, f) != 0) continue;
    const std::int32_t cost = e.cost(), tally = SwordRecord{r}.tally();
    // The first affordable child wins. Cheaper children later in the array are never reached,
    // while the unaffordable ones before it are traced.
    if (tally >= cost) return Learn(h, f, status);
    TraceWants(f, cost, tally);
  }
  return 0;
}

// ---- Drawing ---------------------------------------------------------------------

void CharaSwords_UpdateTrail(GuestAddr h, GuestAddr b) {
  if (h == 0 || b == 0 || Model(h) == 0 || CharaSwords_IsLoaded(h) == 0) return;
  // Cleared on every call once the sword is loaded, even when no trail is drawn.
  CharaSwords{h}.learnt() = 0;
  // Trails follow only the player's body while an attack is inside window B.
  if (!CharaBody{b}.player() || !CharaAttack_Has(b) || !CharaAttack_InWindowB(b)) return;

  const GuestAddr m = Model(h);
  // A broken sword draws its trails from parts 2 and 3 instead of 0 and 1.
  const std::int32_t base = SwordRecord{Record(h)}.stage() == 0 ? 2 : 0;
  const std::int32_t part_word = CharaAttack_GetPart(b);
  const CharaSwords holder{h};
  struct Blade {
    std::int32_t part;
    GuestPtrField<Trail> slot;
  };
  Blade blades[2] = {{base, holder.trail_a()}, {base + 1, holder.trail_b()}};
  std::size_t count = 1;
  // A part word of 256 runs both blades. A part word of 29 runs only the second part, but still
  // into trail_a: for an unbroken sword that is part 1. Any other value runs the first part alone.
  if (part_word == 256) {
    count = 2;
  } else if (part_word == 29) {
    blades[0].part = base + 1;
  }

  const GuestAddr set = Bones_OfStatus(CharaBody{b}.status().get().addr());
  // Scratch space for one part matrix, freed after the loop. If the allocation fails, trails are
  // still made and given a mode but receive no segment.
  const GuestAddr out = Guest_Addr(Guest_Alloc(64));
  for (std::size_t k = 0; k < count; ++k) {
    auto [q, slot] = blades[k];
    GuestAddr t = slot.get().addr();
    // A trail that is no longer live is replaced by a new one. The slot stores the result even
    // when it is 0.
    if (t != 0 && !Trail_IsLive(t)) t = 0;
    if (t == 0) t = Trail_New();
    slot = GuestPtr<Trail>(t);
    if (t == 0) continue;
    Trail_SetMode(t, TrailMode(CharaBody{b}.act()));

    const GuestPtr<SwordPart> part = SwordModel{m}.part(static_cast<std::uint32_t>(q));
    const GuestAddr bone = Bones_Bone(set, BoneIndex(SwordModel{m}.blade_bones().get(), q));
    if (!part || bone == 0 || out == 0) continue;
    // A segment is added only when the part matrix could be built.
    if (Sword_GetPartMatrix(m, q, bone, out) != 0) Trail_AddSegment(t, out, part->trail_a().addr(), part->trail_b().addr());
  }
  if (out != 0) Guest_Free(Guest_Ptr(out));
}

void CharaSwords_Place(GuestAddr h, GuestAddr b) {
  if (h == 0 || b == 0 || Model(h) == 0 || Record(h) == 0 || CharaSwords_IsLoaded(h) == 0) return;
  const GuestAddr m = Model(h), r = Record(h);
  const GuestAddr set = Bones_OfStatus(CharaBody{b}.status().get().addr());
  if (set == 0) return;
  const std::uint32_t flags = CharaBody{b}.posture(), act = CharaBody{b}.act();
  const bool broken = SwordRecord{r}.stage() == 0;
  // The sword counts as drawn when the posture's drawn bit is set, the body is not airborne and,
  // for style 7, the chain act bit is set.
  const bool drawn = (flags & body::kSwordDrawn) != 0 && (act & body::kActAirborne) == 0 &&
                     !(SwordRecord{r}.style() == 7 && (act & body::kActChain) == 0);
  // A slot or part whose bone the skeleton lacks is not drawn.
  auto held = [&](std::int32_t s) {
    if (const GuestAddr bone = Bones_Bone(set, BoneIndex(SwordModel{m}.held_bones().get(), s))) Sword_DrawHeld(m, s, bone);
  };
  if (!drawn) {
    // A sheathed sword shows held slots 0 and 1, or 4 and 5 when broken.
    held(broken ? 4 : 0);
    held(broken ? 5 : 1);
    return;
  }
  // A drawn sword always shows held slots 2 and 3. The blade parts are 0 and 1, or 2 and 3 when
  // broken.
  held(2);
  held(3);
  for (std::int32_t p = broken ? 2 : 0, end = p + 2; p < end; ++p)
    if (const GuestAddr bone = Bones_Bone(set, BoneIndex(SwordModel{m}.blade_bones().get(), p))) Sword_DrawAt(m, p, bone, 1);
}

bool Sword_TraceHits() {
  // The variable is read only once, and later changes are ignored until CharaSwords_ResetForTest.
  if (!state.trace_read) {
    state.trace_read = true;
    state.trace = std::getenv("QMR_TRACE_HITS") != nullptr;
  }
  return state.trace;
}

void CharaSwords_ResetForTest() { state = UnitState{}; }

namespace {
// Binds these functions to their guest addresses so the guest's calls run this code.
const GuestRegistrar kRegistrations{{
    {0x2458c0, GuestFn(&CharaSwords_Clear), "CharaSwords_Clear"},
    {0x2691f0, GuestFn(&CharaOther_SwordLeft), "CharaOther_SwordLeft"},
    {0x2691e0, GuestFn(&CharaOther_SwordGone), "CharaOther_SwordGone"},
}};
}  // namespace
