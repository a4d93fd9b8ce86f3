#pragma once
// The sword smith's services on the carried swords (slot 0..2, the record at
// GameState +384 + 256 x slot). A slot outside 0..2 answers -1 unless said
// otherwise.
#include <cstdint>

#include "guest/memory.h"

std::int32_t Forge_CheckHardness(std::int32_t slot);
std::int32_t Forge_CheckQuality(std::int32_t slot);
std::int32_t Forge_CheckSuccess(std::int32_t slot);
std::int32_t Forge_CheckJudge(std::int32_t slot);
// The hardness stage; 0 outside 0..2.
std::int32_t Forge_GetKoudo(std::int32_t slot);
// Change `index` (0..5) of the last forge action; 0 outside.
std::int32_t Forge_GetUpParam(std::int32_t index);
std::int32_t Forge_SetWeaponSecret(std::int32_t slot);
std::int32_t Forge_Penalty(std::int32_t slot);
void Forge_Hardness(std::int32_t slot);
std::int32_t Forge_JudgeParam(std::int32_t slot, std::int32_t kind);
// Guest address of appraisal text `index` (UTF-16), 0 when out of range.
GuestAddr Forge_GetFirstName(std::int32_t index);
void Forge_SetFirstName(std::int32_t slot, std::int32_t index);
// Guest address of the sword's UTF-16 name, 0 outside 0..2.
GuestAddr Forge_GetWeaponName(std::int32_t slot);
void Forge_Quality(std::int32_t slot, std::int32_t b, std::int32_t c);

// Empties the list of sword types in use of the sword choice.
void SwordChoice_Reset();
