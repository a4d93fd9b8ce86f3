#include "game/chara/forge.h"

#include "game/flow/stub_log.h"

namespace {
void Note() { Stub_LogOnce("Forge: the sword smith is not built"); }
}  // namespace

std::int32_t Forge_CheckHardness(std::int32_t) { return Note(), -1; }
std::int32_t Forge_CheckQuality(std::int32_t) { return Note(), -1; }
std::int32_t Forge_CheckSuccess(std::int32_t) { return Note(), -1; }
std::int32_t Forge_CheckJudge(std::int32_t) { return Note(), -1; }
std::int32_t Forge_GetKoudo(std::int32_t) { return Note(), 0; }
std::int32_t Forge_GetUpParam(std::int32_t) { return Note(), 0; }
std::int32_t Forge_SetWeaponSecret(std::int32_t) { return Note(), 0; }
std::int32_t Forge_Penalty(std::int32_t) { return Note(), -1; }
void Forge_Hardness(std::int32_t) { Note(); }
std::int32_t Forge_JudgeParam(std::int32_t, std::int32_t) { return Note(), -1; }
GuestAddr Forge_GetFirstName(std::int32_t) { return Note(), 0; }
void Forge_SetFirstName(std::int32_t, std::int32_t) { Note(); }
GuestAddr Forge_GetWeaponName(std::int32_t) { return Note(), 0; }
void Forge_Quality(std::int32_t, std::int32_t, std::int32_t) { Note(); }

void SwordChoice_Reset() { Stub_LogOnce("SwordChoice_Reset: the sword choice is not built"); }
