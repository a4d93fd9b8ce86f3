#pragma once
// The sword smith: appraisal and naming after the entries of asset 114, and
// forging (hardness, quality, failures, the secret technique) of the carried
// swords (slot 0..2, the record at GameState +384 + 256 x slot). Any other
// slot is a bad slot: it answers as noted and changes nothing. The six
// changes of the last operation are kept for the smith's script.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "guest/memory.h"

inline constexpr std::uint32_t kAppraisalAsset = 114;
// Five i32 percentages of a forging's success, by A - B (0..4).
inline constexpr GuestAddr kGuestForgeSuccessTable = 0x2DB340;

struct AppraisalEntry {
  std::u16string text;
  std::int32_t kind = 0;       // 0 attack, 1 defense, 2 quality B, 3 kills, 4 tally, 5 name
  std::int32_t threshold = 0;  // kind 5: key of a name text
  std::int32_t attack = 0, defense = 0, quality = 0;
  std::int32_t special = 0;
};

struct AppraisalTables {
  std::vector<AppraisalEntry> entries;
  std::map<std::int32_t, std::u16string> names;
};

// Reads asset 114's bytes (any bytes: every count and offset is checked).
AppraisalTables Forge_ParseAppraisal(const std::uint8_t* data, std::size_t size);
// The tables, read from asset 114 on first use (empty when it is missing).
const AppraisalTables& Forge_Tables();

// 1 when the stage is above 5, 2 when it is 0, else 0; -1 for a bad slot.
std::int32_t Forge_CheckHardness(std::int32_t slot);
// With d = A - B: 1 when d < 0, 2 when d is 0..4, 0 above; -1 for a bad slot.
std::int32_t Forge_CheckQuality(std::int32_t slot);
// d < 0: 1; else counts an attempt and answers 2 on success, else 0; -1 for
// a bad slot.
std::int32_t Forge_CheckSuccess(std::int32_t slot);
// 2 when the sword is broken, else 1 when it has a title, else 0; -1 for a
// bad slot.
std::int32_t Forge_CheckJudge(std::int32_t slot);
// The hardness stage; 0 for a bad slot.
std::int32_t Forge_GetKoudo(std::int32_t slot);
// Change `index` (0..5) of the last operation; 0 for another index.
std::int32_t Forge_GetUpParam(std::int32_t index);
// Learns the sword's secret technique (with its notice): 1, else 0.
std::int32_t Forge_SetWeaponSecret(std::int32_t slot);
// A failed forging: 1 quality lost, 2 stage lost, 0 broken, -1 already
// broken or a bad slot.
std::int32_t Forge_Penalty(std::int32_t slot);
// Raises a stage of 1..4 by one.
void Forge_Hardness(std::int32_t slot);
// The appraisal entry of `kind` (0..5) the sword meets, -1 none, a bad slot
// or kind.
std::int32_t Forge_JudgeParam(std::int32_t slot, std::int32_t kind);
// Guest address of appraisal entry `index`'s UTF-16 text (an empty text
// outside the table); valid until the next call.
GuestAddr Forge_GetFirstName(std::int32_t index);
// Names the sword after appraisal entry `index`.
void Forge_SetFirstName(std::int32_t slot, std::int32_t index);
// Guest address of the sword's UTF-16 name (an empty text for a bad slot).
GuestAddr Forge_GetWeaponName(std::int32_t slot);
// Shifts attack and defense by way (0, 1, 2) and the fixed flag.
void Forge_Quality(std::int32_t slot, std::int32_t way, std::int32_t fixed);

// Back to the state at program start with every guest block forgotten (for
// tests over a fresh guest heap).
void Forge_Forget();

