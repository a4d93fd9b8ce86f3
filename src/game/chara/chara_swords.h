#pragma once
// A character's sword holder (CharaSwords, Chara +468): the SwordRecord the
// character fights with, its cached SwordModel, the technique list of its
// kind and the two trails that follow the blade. Through it the sword is
// placed on the bones, worn down until it breaks, credited with its tally and
// kills, taught its techniques (one a drawn frame), and dropped or forgotten
// when a computer-controlled character goes down.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"
#include "guest/sword_record.h"

struct SwordModel;
struct TechniqueList;
struct Trail;

// The holder, 28 bytes.
struct CharaSwords : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 28;

  // The sword's cached model (ItemDb_GetSwordModel).
  GuestPtrField<SwordModel> model() const { return PtrAt<SwordModel>(0); }
  // The sword the character fights with, 0 none.
  GuestPtrField<SwordRecord> record() const { return PtrAt<SwordRecord>(4); }
  // The technique list of the sword's kind.
  GuestPtrField<TechniqueList> list() const { return PtrAt<TechniqueList>(8); }
  GuestPtrField<Trail> trail_a() const { return PtrAt<Trail>(12); }
  GuestPtrField<Trail> trail_b() const { return PtrAt<Trail>(16); }
  // 1: the holder allocated the record and frees it.
  GuestField<std::int32_t> owned() const { return At<std::int32_t>(20); }
  // 1: a technique was learnt since the last trail update.
  GuestField<std::int32_t> learnt() const { return At<std::int32_t>(24); }
};

namespace swords {
inline constexpr std::uint32_t kSize = 28;
inline constexpr std::uint32_t kModel = 0, kRecord = 4, kList = 8, kTrailA = 12, kTrailB = 16;
inline constexpr std::uint32_t kOwned = 20;   // 1: the holder allocated the record and frees it
inline constexpr std::uint32_t kLearnt = 24;  // 1: a technique was learnt since the last trail update

// SwordRecord counters (bare offsets for code that builds records byte by
// byte).
inline constexpr std::uint32_t kWear = 128, kTally = 132, kKills = 136, kTitle = 140;

inline constexpr std::int32_t kWearPerStage = 600;
inline constexpr std::int32_t kWearRecovery = 5;
inline constexpr std::int32_t kCountCap = 9999;
inline constexpr std::int32_t kBreakSound = 27;
}  // namespace swords

// ---- The holder ------------------------------------------------------------------

GuestAddr CharaSwords_Ctor(GuestAddr holder);
// Frees an owned record, forgets model and trails (the trails go on to fade),
// and frees the holder when the flag (as i16) is positive.
GuestAddr CharaSwords_Dtor(GuestAddr holder, std::int32_t flag);
void CharaSwords_SetSword(GuestAddr holder, GuestAddr record);
// A copy of `record` in the holder's own record (made on first use); the
// holder's record, 0 when none could be made.
GuestAddr CharaSwords_CopySword(GuestAddr holder, GuestAddr record);
void CharaSwords_Clear(GuestAddr holder);
std::int32_t CharaSwords_IsLoaded(GuestAddr holder);

// CharaOther slots +36 and +40.
std::int32_t CharaOther_SwordLeft(GuestAddr chara);
std::int32_t CharaOther_SwordGone(GuestAddr chara);

// ---- Wear, tally and kills -------------------------------------------------------

void Sword_RecoverWear(GuestAddr holder);
// 0, 1 when the sword lost a stage, 2 when it broke.
std::int32_t Sword_AddWear(GuestAddr holder, std::int32_t amount, GuestAddr status);
void Sword_ResetWear(GuestAddr holder);
void Sword_AddTally(GuestAddr holder, std::int32_t n);
void Sword_AddKills(GuestAddr holder, std::int32_t n);
// Tally and kills to 0 and only the base techniques learnt.
void Sword_ResetProgress(GuestAddr holder);

// ---- Techniques ------------------------------------------------------------------

// `status`: the learning character's CharaStatus, which the glint follows.
std::int32_t Sword_TryLearnTechnique(GuestAddr holder, std::int32_t n, GuestAddr status);
std::int32_t Sword_LearnByTrigger(GuestAddr holder, std::int32_t kind, GuestAddr status);
// Among the techniques the children of chain node `node` name.
std::int32_t Sword_LearnTechnique(GuestAddr holder, std::int32_t kind, GuestAddr node, GuestAddr status);

// ---- Drawing ---------------------------------------------------------------------

void CharaSwords_UpdateTrail(GuestAddr holder, GuestAddr body);
void CharaSwords_Place(GuestAddr holder, GuestAddr body);

// Whether QMR_TRACE_HITS was set when first looked at.
bool Sword_TraceHits();
// Forgets the QMR_TRACE_HITS reading (tests).
void CharaSwords_ResetForTest();
