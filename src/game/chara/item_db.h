#pragma once
// The item and sword database: one 164-byte guest record (guest word
// 0x2EE588) built on first use from archive asset 62 and kept until the
// gameplay or game scene goes. It holds the 128-byte template of every sword
// type, the model entries and part records a sword is drawn from, and the
// technique list and attack table of each sword kind; and the rules that turn
// a template into a living SwordRecord (base techniques, the random spread,
// random and secret learning).
#include <cstddef>
#include <cstdint>

#include "guest/memory.h"
#include "guest/sword_record.h"

inline constexpr GuestAddr kItemDbWord = 0x2EE588;
inline constexpr std::uint32_t kItemDbAsset = 62;

namespace item_db {
inline constexpr std::uint32_t kSize = 164;
inline constexpr std::uint32_t kFreeBlock = 0x04;     // freed at release when set
inline constexpr std::uint32_t kModelCache = 0x0c;    // GList of SwordModel
inline constexpr std::uint32_t kTechLoads = 0x1c;     // GList, never filled
inline constexpr std::uint32_t kTextures = 0x28;      // u32[] texture file names (section 2)
inline constexpr std::uint32_t kTextureCount = 0x2c;
inline constexpr std::uint32_t kList34 = 0x34;
inline constexpr std::uint32_t kPointers = 0x48;      // u32[], freed at release when set
inline constexpr std::uint32_t kPointerCount = 0x4c;
inline constexpr std::uint32_t kList50 = 0x50;
inline constexpr std::uint32_t kPacks = 0x5c;         // u32[] model pack names (section 1)
inline constexpr std::uint32_t kPackCount = 0x60;
inline constexpr std::uint32_t kList64 = 0x64;
inline constexpr std::uint32_t kTechListCount = 0x70;  // section 7
inline constexpr std::uint32_t kTechLists = 0x74;      // u32[] TechniqueList by kind
inline constexpr std::uint32_t kAttackCount = 0x78;    // section 6
inline constexpr std::uint32_t kAttackTables = 0x7c;   // u32[] AttackTable by kind
inline constexpr std::uint32_t kModelEntries = 0x80;   // SwordModelEntry[] (section 3)
inline constexpr std::uint32_t kParts = 0x84;          // SwordPart[] (section 4)
inline constexpr std::uint32_t kTemplates = 0x88;      // SwordTemplate[] (section 5)
inline constexpr std::uint32_t kTemplateCount = 0x8c;
inline constexpr std::uint32_t kCurrentModel = 0x94;
inline constexpr std::uint32_t kDrops = 0x98;          // GList of dropped swords

inline constexpr std::uint32_t kModelEntrySize = 60;
inline constexpr std::uint32_t kPartSize = 96;
inline constexpr std::uint32_t kTemplateSize = SwordRecord::kTemplateSize;
inline constexpr std::uint32_t kTechEntrySize = 16;
inline constexpr std::uint32_t kChainNodeSize = 20;
inline constexpr std::uint32_t kSwordModelSize = 88;
}  // namespace item_db

// SwordRecord (guest/sword_record.h) field offsets, as bare numbers for
// code that builds records byte by byte; the game reads the record through
// its view.
namespace sword {
inline constexpr std::uint32_t kAttack = 88;
inline constexpr std::uint32_t kDefense = 92;
inline constexpr std::uint32_t kStage = 96;
inline constexpr std::uint32_t kQualityA = 100;  // u16
inline constexpr std::uint32_t kQualityB = 102;  // u16
inline constexpr std::uint32_t kModelId = 104;
inline constexpr std::uint32_t kKind = 112;
inline constexpr std::uint32_t kStyle = 116;
inline constexpr std::uint32_t kType = 124;
inline constexpr std::uint32_t kTechFlags = 144;  // u8[64]: 0 not learnt, 1 learnt, 2 available
}  // namespace sword

// TechniqueEntry (16 bytes): trigger kind, cost, unlocked technique (-1
// none), rank.
namespace tech_entry {
inline constexpr std::uint32_t kTrigger = 0, kCost = 4, kUnlock = 8, kRank = 12;
}

// SwordModel (88 bytes) fields.
namespace sword_model {
inline constexpr std::uint32_t kId = 0;          // i16
inline constexpr std::uint32_t kTexture = 2;     // i16
inline constexpr std::uint32_t kPack = 4;        // i16
inline constexpr std::uint32_t kValue8 = 6;      // i16
inline constexpr std::uint32_t kValue10 = 8;     // i16
inline constexpr std::uint32_t kLoadedA = 12, kLoadedB = 16;
inline constexpr std::uint32_t kHeldBones = 20;  // address of entry +24
inline constexpr std::uint32_t kBladeBones = 24; // address of entry +52
inline constexpr std::uint32_t kParts = 68;      // u32[4] SwordPart addresses
}  // namespace sword_model

// The database, built from asset 62 when none exists. A missing or damaged
// asset still gives a database (the sections that could not be read whole
// are empty); 0 only when the guest heap cannot supply the record.
GuestAddr ItemDb_Get();
// Frees the database and everything it owns; the word becomes 0.
void ItemDb_Release();

// Builds a database record over `size` bytes of asset 62 (any bytes: every
// count and size is checked against the data). Prints one "[chara]" line
// naming asset 62 when a section could not be read whole. 0 when the heap
// cannot supply the record. Does not touch the guest word.
GuestAddr ItemDb_Build(const std::uint8_t* data, std::size_t size);
// Frees a record made by ItemDb_Build and what it owns.
void ItemDb_Free(GuestAddr db);

GuestAddr ItemDb_GetSwordTemplate(GuestAddr db, std::int32_t n);
GuestAddr ItemDb_GetTechniqueList(GuestAddr db, std::int32_t kind);
GuestAddr ItemDb_GetAttackTable(GuestAddr db, std::int32_t kind);
// Fills the record's first 128 bytes from template n and marks its base
// techniques; 0 when n is not a template.
std::int32_t ItemDb_GetSword(GuestAddr db, std::int32_t n, GuestAddr record);
// The same with every technique learnt (computer-controlled characters).
std::int32_t ItemDb_GetSwordAllTechniques(GuestAddr db, std::int32_t n, GuestAddr record);
// Learns technique i of `list` on `record` and makes what it unlocks
// available; a technique or unlock outside the list or the record's 64 flags
// is never written.
void ItemDb_LearnTechnique(GuestAddr list, GuestAddr record, std::int32_t i);
// Learns the list's base techniques (trigger 0) not yet marked.
void ItemDb_MarkBaseTechniques(GuestAddr list, GuestAddr record);
// The random spread of a found sword by difficulty (Host_Rand draws: attack,
// defense, stage, B, A).
void ItemDb_SpreadSword(GuestAddr db, GuestAddr record);
// Learns a random unlearnt technique of `rank`, else of the highest lower
// rank that has one; the technique number, or -1.
std::int32_t ItemDb_LearnRandomTechnique(GuestAddr db, GuestAddr record, std::int32_t rank);
// Learns the first unlearnt rank-3 technique and shows its notice for the
// carried slot; 1 when one was learnt.
std::int32_t ItemDb_LearnSecretTechnique(GuestAddr db, GuestAddr record, std::int32_t slot);
// The cached SwordModel of a model id (made on first use); 0 for an id that
// is not a model entry.
GuestAddr ItemDb_GetSwordModel(GuestAddr db, std::int32_t id, std::int32_t remember);
// Finishes the technique load of the sword in hand when its table waits;
// 1 while no technique load is outstanding.
std::int32_t ItemDb_PollTechniques(GuestAddr db);

// Counts of the model entries and part records the database holds (kept
// on the host: the record has no field for them).
std::int32_t ItemDb_ModelEntryCount();
std::int32_t ItemDb_PartCount();
