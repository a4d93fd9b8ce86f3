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

#include "guest/guest_field.h"
#include "guest/memory.h"
#include "guest/sword_record.h"

inline constexpr GuestAddr kItemDbWord = 0x2EE588;
inline constexpr std::uint32_t kItemDbAsset = 62;

// A sword part (96 bytes, section 4): one piece of a sword's blade as the
// trail and the dropped swords place it.
struct SwordPart : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 96;
  // The blade's collision box: the weights that place its centre, and its
  // half extents.
  GuestArray<float, 4> centre() const { return ArrayAt<float, 4>(0x00); }
  GuestArray<float, 3> half() const { return ArrayAt<float, 3>(0x10); }
  // The two points of the blade a trail follows (A, B).
  GuestArray<float, 4> trail_b() const { return ArrayAt<float, 4>(0x20); }
  GuestArray<float, 4> trail_a() const { return ArrayAt<float, 4>(0x30); }
  // Where a dropped sword draws the part, and how high it lies off the ground.
  GuestArray<float, 3> offset() const { return ArrayAt<float, 3>(0x40); }
  GuestField<float> lying_height() const { return At<float>(0x54); }
};

// A sword model entry (60 bytes, section 3): what a sword is drawn from.
struct SwordModelEntry : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 60;
  // Indices into the database's texture and model pack names.
  GuestField<std::int32_t> texture() const { return At<std::int32_t>(0); }
  GuestField<std::int32_t> pack() const { return At<std::int32_t>(4); }
  // Copied into the model: a blade cut by a sword whose +8 is not 0 marks
  // the struck body with the second cut bit.
  GuestField<std::int16_t> value8() const { return At<std::int16_t>(8); }
  GuestField<std::int16_t> value10() const { return At<std::int16_t>(10); }
  // Part ids in the pack of the held list (slots 0..5) and the placed list
  // (parts 0..3); -1 none.
  GuestArray<std::int16_t, 6> held_parts() const { return ArrayAt<std::int16_t, 6>(12); }
  GuestArray<std::int16_t, 4> placed_parts() const { return ArrayAt<std::int16_t, 4>(36); }
  // Bone indices of the held slots: 0 and 1 sheathed, 2 and 3 in hand, 4 and
  // 5 sheathed when broken.
  GuestArray<std::int16_t, 6> held_bones() const { return ArrayAt<std::int16_t, 6>(24); }
  // Indices of the sword's four SwordPart records, -1 none.
  GuestArray<std::int16_t, 4> parts() const { return ArrayAt<std::int16_t, 4>(44); }
  // Bone indices of the blade parts: 0 and 1 whole, 2 and 3 broken.
  GuestArray<std::int16_t, 4> blade_bones() const { return ArrayAt<std::int16_t, 4>(52); }
};

// A sword model (88 bytes), made once per model id from its entry and kept
// in the database's cache.
struct SwordModel : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 88;
  // The index of its entry.
  GuestField<std::int16_t> id() const { return At<std::int16_t>(0); }
  // The entry's texture and pack indices and its two values, as 16 bits.
  GuestField<std::int16_t> texture() const { return At<std::int16_t>(2); }
  GuestField<std::int16_t> pack() const { return At<std::int16_t>(4); }
  GuestField<std::int16_t> value8() const { return At<std::int16_t>(6); }
  GuestField<std::int16_t> value10() const { return At<std::int16_t>(8); }
  // The model counts as loaded while both are set (their AND not 0).
  GuestField<std::int32_t> loaded_a() const { return At<std::int32_t>(12); }
  GuestField<std::int32_t> loaded_b() const { return At<std::int32_t>(16); }
  // The entry's bone indices of the held slots and of the blade parts.
  GuestPtrField<GuestArray<std::int16_t, 6>> held_bones() const { return PtrAt<GuestArray<std::int16_t, 6>>(20); }
  GuestPtrField<GuestArray<std::int16_t, 4>> blade_bones() const { return PtrAt<GuestArray<std::int16_t, 4>>(24); }
  // Zero from creation; a breaking sword throws shards from blade bone k
  // only while word k is set.
  GuestArray<std::int32_t, 2> shards() const { return ArrayAt<std::int32_t, 2>(52); }
  // The four SwordPart records the entry names (0 where it names none).
  GuestPtrField<SwordPart> part(std::uint32_t k) const { return PtrAt<SwordPart>(68 + 4 * k); }
};

// One technique of a sword kind (16 bytes); its index in the list is the
// technique's number.
struct TechniqueEntry : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 16;
  // 0 known from the start; other kinds are the events that teach it.
  GuestField<std::int32_t> trigger() const { return At<std::int32_t>(0); }
  // The tally a sword needs to learn it.
  GuestField<std::int32_t> cost() const { return At<std::int32_t>(4); }
  // The technique that learning this one makes available, -1 none.
  GuestField<std::int32_t> unlock() const { return At<std::int32_t>(8); }
  // The level an item teaches; 3 the forge's secret technique.
  GuestField<std::int32_t> rank() const { return At<std::int32_t>(12); }
};

// The technique list of a sword kind (a block of section 7).
struct TechniqueList : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 8;
  GuestField<std::int32_t> count() const { return At<std::int32_t>(0); }
  // The first of `count` entries (an offset in the file, an address once loaded).
  GuestPtrField<TechniqueEntry> entries() const { return PtrAt<TechniqueEntry>(4); }
  TechniqueEntry entry(std::uint32_t i) const {
    return TechniqueEntry{entries().get().addr() + TechniqueEntry::kSize * i};
  }
};

// A node of a sword kind's technique chain (game/chara/chara_body.h).
struct ChainNode;
// A sword type's 128-byte template: the first 128 bytes of a SwordRecord,
// read through that view.
struct SwordTypeTemplate;
// A block the database only frees at release (its load never makes one).
struct ItemDbSpareBlock;

// The database record (164 bytes, guest word 0x2EE588). Embedded lists are
// the guest's GLists.
struct ItemDb : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 164;
  // A block freed at release when set; the load leaves it 0.
  GuestPtrField<ItemDbSpareBlock> free_block() const { return PtrAt<ItemDbSpareBlock>(0x04); }
  // The GList of the SwordModel records made so far.
  GuestAddr model_cache() const { return addr() + 0x0c; }
  // A GList never filled: the technique loads count as settled while empty.
  GuestAddr tech_loads() const { return addr() + 0x1c; }
  // Section 2: the sword textures' file names (an array of string addresses).
  GuestPtrField<GuestPtrField<GuestField<char>>> textures() const { return PtrAt<GuestPtrField<GuestField<char>>>(0x28); }
  GuestField<std::int32_t> texture_count() const { return At<std::int32_t>(0x2c); }
  // GLists made empty and never used.
  GuestAddr list34() const { return addr() + 0x34; }
  GuestAddr list50() const { return addr() + 0x50; }
  GuestAddr list64() const { return addr() + 0x64; }
  // A pointer array freed at release when set (each element too); the load
  // leaves it 0.
  GuestPtrField<GuestPtrField<ItemDbSpareBlock>> pointers() const { return PtrAt<GuestPtrField<ItemDbSpareBlock>>(0x48); }
  GuestField<std::int32_t> pointer_count() const { return At<std::int32_t>(0x4c); }
  // Section 1: the sword model packs' file names (an array of string addresses).
  GuestPtrField<GuestPtrField<GuestField<char>>> packs() const { return PtrAt<GuestPtrField<GuestField<char>>>(0x5c); }
  GuestField<std::int32_t> pack_count() const { return At<std::int32_t>(0x60); }
  // Section 7: TechniqueList addresses by sword kind (0 none).
  GuestField<std::int32_t> tech_list_count() const { return At<std::int32_t>(0x70); }
  GuestPtrField<GuestPtrField<TechniqueList>> tech_lists() const { return PtrAt<GuestPtrField<TechniqueList>>(0x74); }
  // Section 6: attack table addresses by sword kind (0 none). A table starts
  // with its chain nodes, the root first.
  GuestField<std::int32_t> attack_count() const { return At<std::int32_t>(0x78); }
  GuestPtrField<GuestPtrField<ChainNode>> attack_tables() const { return PtrAt<GuestPtrField<ChainNode>>(0x7c); }
  // Sections 3, 4, 5: the model entries, the parts and the templates, each
  // one array (the counts of the first two are kept on the host).
  GuestPtrField<SwordModelEntry> model_entries() const { return PtrAt<SwordModelEntry>(0x80); }
  GuestPtrField<SwordPart> parts() const { return PtrAt<SwordPart>(0x84); }
  GuestPtrField<SwordTypeTemplate> templates() const { return PtrAt<SwordTypeTemplate>(0x88); }
  GuestField<std::int32_t> template_count() const { return At<std::int32_t>(0x8c); }
  // The model id last asked for with `remember`; -1 at load.
  GuestField<std::int32_t> current_model() const { return At<std::int32_t>(0x94); }
  // The GList of the swords dropped on the map.
  GuestAddr drops() const { return addr() + 0x98; }

  SwordModelEntry model_entry(std::uint32_t id) const {
    return SwordModelEntry{model_entries().get().addr() + SwordModelEntry::kSize * id};
  }
  SwordPart part(std::uint32_t i) const { return SwordPart{parts().get().addr() + SwordPart::kSize * i}; }
};

// Bare offsets and sizes for code that builds the records byte by byte; the
// game reads them through the views above.
namespace item_db {
inline constexpr std::uint32_t kSize = ItemDb::kSize;
inline constexpr std::uint32_t kModelCache = 0x0c;
inline constexpr std::uint32_t kTextures = 0x28;
inline constexpr std::uint32_t kTextureCount = 0x2c;
inline constexpr std::uint32_t kPacks = 0x5c;
inline constexpr std::uint32_t kPackCount = 0x60;
inline constexpr std::uint32_t kTechListCount = 0x70;
inline constexpr std::uint32_t kAttackCount = 0x78;
inline constexpr std::uint32_t kModelEntries = 0x80;
inline constexpr std::uint32_t kParts = 0x84;
inline constexpr std::uint32_t kTemplateCount = 0x8c;
inline constexpr std::uint32_t kCurrentModel = 0x94;
inline constexpr std::uint32_t kDrops = 0x98;

inline constexpr std::uint32_t kModelEntrySize = SwordModelEntry::kSize;
inline constexpr std::uint32_t kPartSize = SwordPart::kSize;
inline constexpr std::uint32_t kTemplateSize = SwordRecord::kTemplateSize;
inline constexpr std::uint32_t kTechEntrySize = TechniqueEntry::kSize;
inline constexpr std::uint32_t kChainNodeSize = 20;
inline constexpr std::uint32_t kSwordModelSize = SwordModel::kSize;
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

namespace tech_entry {
inline constexpr std::uint32_t kTrigger = 0, kCost = 4, kUnlock = 8, kRank = 12;
}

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
