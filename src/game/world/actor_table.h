#pragma once
// The actor table: the game's registry of characters in guest memory (guest
// word 0x2ee63c): character files, parameter templates, names, the motions
// shared by every character, the model sets and motion parts loaded at the
// moment, and one CharaStatus record per character id.
#include <cstddef>
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// Guest words and constants of the layout.
inline constexpr GuestAddr kActorTableWord = 0x2ee63c;
inline constexpr GuestAddr kMotionRegistry = 0x30a6e0;
inline constexpr std::uint32_t kActorTableSize = 0xc4;
inline constexpr std::uint32_t kCharaStatusSize = 0xe0;
inline constexpr std::uint32_t kCharaFileEntrySize = 48;
inline constexpr std::uint32_t kLoadedModelSetSize = 40;
inline constexpr std::uint32_t kLoadedModelPartSize = 28;
inline constexpr std::uint32_t kCharaStatusVtable = 0x2eaf30;
inline constexpr std::uint32_t kLoadedModelSetVtable = 0x2eb8e0;
inline constexpr std::uint32_t kLoadedModelPartVtable = 0x2eb8c0;
// A MotionInfo record has seven words; the first six are relocated.
inline constexpr std::uint32_t kMotionInfoSize = 0x1c;

// Fields of the table.
inline constexpr std::uint32_t kActorTablesLoaded = 0x08;
inline constexpr std::uint32_t kActorFiles = 0x14;
inline constexpr std::uint32_t kActorParts = 0x20;
inline constexpr std::uint32_t kActorStatuses = 0x44;
inline constexpr std::uint32_t kActorTemplates = 0x50;
inline constexpr std::uint32_t kActorSets = 0x5c;
inline constexpr std::uint32_t kActorNames = 0x68;
inline constexpr std::uint32_t kActorModelMap = 0x74;
inline constexpr std::uint32_t kActorMotionMap = 0x84;
inline constexpr std::uint32_t kActorInfoMap = 0x94;

// Archive assets read here.
inline constexpr std::uint32_t kAssetCharaFiles = 40;
inline constexpr std::uint32_t kAssetParamTemplates = 41;
inline constexpr std::uint32_t kAssetNames = 42;
inline constexpr std::uint32_t kAssetAiTable = 133;
inline constexpr std::uint32_t kAssetMotionTable = 139;

// A character's file entry (list +0x14): its files and parameters by id.
struct CharaFileEntry : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kCharaFileEntrySize;
  // -1 in a blank entry.
  GuestField<std::int32_t> id() const { return At<std::int32_t>(0x00); }
  GuestField<std::int32_t> kind() const { return At<std::int32_t>(0x04); }
  // P0 and P1.
  GuestArray<float, 2> params() const { return ArrayAt<float, 2>(0x08); }
  // Addresses of NUL-terminated strings, 0 when absent.
  GuestPtrField<GuestField<char>> label() const { return PtrAt<GuestField<char>>(0x10); }
  GuestPtrField<GuestField<char>> texture_path() const { return PtrAt<GuestField<char>>(0x14); }
  // Paths A0..A2 and B0..B2 (i < 3): A1 is the body model file, B1 the
  // second model file.
  GuestPtrField<GuestField<char>> path_a(std::uint32_t i) const { return PtrAt<GuestField<char>>(0x18 + 4 * i); }
  GuestPtrField<GuestField<char>> path_b(std::uint32_t i) const { return PtrAt<GuestField<char>>(0x24 + 4 * i); }
};

GuestAddr ActorTable_Get();
void ActorTable_LoadTables(GuestAddr table, std::int32_t force);
GuestAddr CharaStatus_Get(GuestAddr table, std::int32_t id);
// The record of `id` when one was ever made; never creates one.
GuestAddr CharaStatus_Find(std::int32_t id);
void CharaStatus_Destroy(GuestAddr cell, std::int16_t flag);

GuestAddr ActorTable_FindParams(GuestAddr table, std::int32_t id);
void ActorTable_ListParamIds(GuestAddr table, std::int32_t group, GuestAddr list);
void ActorTable_ListParamIdsByTeam(GuestAddr table, std::int16_t team, std::int32_t group, GuestAddr list);
std::int32_t ActorTable_MaxActors(GuestAddr table);

GuestAddr ActorTable_FindCharaFiles(GuestAddr table, std::int32_t id);
std::int32_t ActorTable_GetCharaKind(GuestAddr table, std::int32_t id);
GuestAddr ActorTable_GetCharaPath(GuestAddr table, std::int32_t id);
GuestAddr ActorTable_GetCharaPathA(GuestAddr table, std::int32_t id, std::int32_t i);
GuestAddr ActorTable_GetCharaPathB(GuestAddr table, std::int32_t id, std::int32_t i);
float ActorTable_GetCharaParam(GuestAddr table, std::int32_t id, std::int32_t i);
GuestAddr ActorTable_GetName(GuestAddr table, std::int32_t n);

GuestAddr ActorTable_FindMotion(GuestAddr table, std::int32_t motion);
GuestAddr ActorTable_FindMotionInfo(GuestAddr table, std::int32_t motion);
GuestAddr ActorTable_FindModelData(GuestAddr table, std::int32_t model);
GuestAddr ActorTable_AddModel(GuestAddr table, std::int32_t model, GuestAddr data);
std::int32_t ActorTable_HasModel(GuestAddr table, std::int32_t model);
void ActorTable_ReleaseModel(GuestAddr table, std::int32_t model);

// The table parsers over asset bytes as read and padded with zero bytes
// (ActorTable_Get and ActorTable_LoadTables read them; the fuzz target calls
// them directly). Counts and lengths are checked against the bytes: a record
// that does not fit ends its table with the records read whole.
// Asset 139 into the motion registry (a version other than 1 is ignored).
void ActorTable_ParseMotionTable(const std::uint8_t* bytes, std::size_t size);
// Assets 40, 41 and 42: the table's list is rebuilt from the bytes.
void ActorTable_ParseCharaFiles(GuestAddr table, const std::uint8_t* bytes, std::size_t size);
void ActorTable_ParseTemplates(GuestAddr table, const std::uint8_t* bytes, std::size_t size);
void ActorTable_ParseNames(GuestAddr table, const std::uint8_t* bytes, std::size_t size);
