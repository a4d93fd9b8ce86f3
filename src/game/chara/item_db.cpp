/*
 * Builds the item database from its asset. The data holds seven size-prefixed sections that are
 * copied into guest heap blocks, and their addresses are stored in one ItemDb record, which
 * ItemDb_Get caches in a guest word until ItemDb_Release frees it. A section that fails to read is
 * left empty while the others still load. Lookups return sword templates, technique lists, attack
 * tables and sword models, which are built on demand and kept in the database's cache list. The
 * technique helpers set a sword record's per-technique flag bytes, and ItemDb_SpreadSword
 * randomises a sword's stats by difficulty.
 */
#include "game/chara/item_db.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/game_file.h"
#include "game/chara/technique.h"
#include "game/world/drops.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"

using item_db::kChainNodeSize;
using item_db::kTemplateSize;

namespace {

// Counts of sections 3 and 4 of the database built last.
std::int32_t g_model_count = 0;
// These counts live outside the record, yet ItemDb_GetSwordModel bounds model ids and part indices
// by them. Build and Free reset both to 0 so they follow the database in use.
std::int32_t g_part_count = 0;

// A reader over [pos, end) of the asset; every read is checked against end.
struct Cursor {
  // Each reader gets its own copy of the cursor by value. ReadFixed and ReadBlocks take it by
  // reference so that they advance their caller's copy.
  const std::uint8_t* data;
  std::uint64_t pos;
  std::uint64_t end;
  // `pos <= end` is tested first, so `end - pos` cannot wrap when pos has run past end.
  bool Has(std::uint64_t n) const { return pos <= end && end - pos >= n; }
  bool I32(std::int32_t& v) {
    if (!Has(4)) return false;
    // memcpy reads unaligned values in the host's byte order.
    std::memcpy(&v, data + pos, 4);
    pos += 4;
    return true;
  }
  bool I16(std::int16_t& v) {
    if (!Has(2)) return false;
    std::memcpy(&v, data + pos, 2);
    pos += 2;
    return true;
  }
};

GuestAddr Alloc(std::uint64_t size) {
  // Sizes above 0x7FFFFFFF are refused and give 0, the same result as a failed allocation, before
  // the narrowing to 32 bits.
  if (size > 0x7FFFFFFF) return 0;
  return Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(size)));
}

// A guest block holding a copy of n bytes at p (extra zero bytes after).
GuestAddr CopyBlock(const std::uint8_t* p, std::uint32_t n, std::uint32_t extra = 0) {
  const GuestAddr block = Alloc(std::uint64_t{n} + extra);
  // With n = 0 nothing is copied, so p is never read and may point past the data.
  if (block != 0 && n != 0) std::memcpy(Guest_Ptr(block), p, n);
  return block;
}

void FreeAddr(GuestAddr a) {
  if (a != 0) Guest_Free(Guest_Ptr(a));
}

// Frees a pointer array of `count` entries with each non-zero element.
void FreePointerArray(GuestAddr array, std::int32_t count) {
  if (array == 0) return;
  // Zero elements are skipped. PointerArray passes the number of elements already filled, so no
  // unwritten slot is read.
  for (std::int32_t i = 0; i < count; ++i) FreeAddr(Guest_ReadU32(array + 4 * static_cast<std::uint32_t>(i)));
  FreeAddr(array);
}

// Each section reader fills its fields of the record only when the whole
// section was read; on failure it frees what it made and leaves them empty.
// An array of `count` words, its elements made by make(i) (0 = none); false
// when any element could not be made.
template <typename Make>
bool PointerArray(std::int32_t count, GuestAddr& array, Make make) {
  array = 0;
  // A count of 0 succeeds with no array, and the record field then holds 0.
  if (count == 0) return true;
  array = Alloc(4ull * static_cast<std::uint32_t>(count));
  if (array == 0) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    GuestAddr element = 0;
    if (!make(element)) {
      FreePointerArray(array, i);
      array = 0;
      return false;
    }
    Guest_WriteU32(array + 4 * static_cast<std::uint32_t>(i), element);
  }
  return true;
}

// Section 1: {s8 n, 3 bytes, n bytes} records, copied as they stand. The
// block has one zero byte more, so a name without its own end still ends.
bool ReadPacks(Cursor c, GuestAddr db) {
  std::int32_t count;
  // Each record is at least 4 bytes, so requiring 4 * count bytes rejects impossible counts before
  // anything is allocated.
  if (!c.I32(count) || count < 0 || !c.Has(4ull * static_cast<std::uint32_t>(count))) return false;
  GuestAddr array;
  const bool ok = PointerArray(count, array, [&](GuestAddr& out) {
    if (!c.Has(4)) return false;
    // The length byte is read as signed 8-bit, so names are at most 127 bytes. Example: a first
    // byte of 5 copies the 5 bytes after the 4-byte head into a 6-byte block and moves the cursor
    // on by 9.
    const auto n = static_cast<std::int8_t>(c.data[c.pos]);
    if (n < 0 || !c.Has(4ull + static_cast<std::uint32_t>(n))) return false;
    out = CopyBlock(c.data + c.pos + 4, static_cast<std::uint32_t>(n), 1);
    c.pos += 4ull + static_cast<std::uint32_t>(n);
    return out != 0;
  });
  if (!ok) return false;
  ItemDb{db}.packs() = GuestPtr<GuestPtrField<GuestField<char>>>(array);
  ItemDb{db}.pack_count() = count;
  return true;
}

// Section 2: {i32 n, n bytes} records, each a string with a NUL added.
bool ReadTextures(Cursor c, GuestAddr db) {
  std::int32_t count;
  if (!c.I32(count) || count < 0 || !c.Has(4ull * static_cast<std::uint32_t>(count))) return false;
  GuestAddr array;
  const bool ok = PointerArray(count, array, [&](GuestAddr& out) {
    std::int32_t n;
    // Unlike section 1, the length is a full 32-bit word and the text follows it directly.
    if (!c.I32(n) || n < 0 || !c.Has(static_cast<std::uint32_t>(n))) return false;
    out = CopyBlock(c.data + c.pos, static_cast<std::uint32_t>(n), 1);
    c.pos += static_cast<std::uint32_t>(n);
    return out != 0;
  });
  if (!ok) return false;
  ItemDb{db}.textures() = GuestPtr<GuestPtrField<GuestField<char>>>(array);
  ItemDb{db}.texture_count() = count;
  return true;
}

// Sections 3, 4, 5: `count` fixed-size records copied into one array.
bool ReadFixed(Cursor& c, std::int32_t count, std::uint32_t record, GuestAddr& array) {
  array = 0;
  if (count < 0) return false;
  // The size is multiplied in 64 bits so that count * record cannot wrap. The cursor is not moved
  // past the records, since nothing is read after them.
  const std::uint64_t bytes = std::uint64_t{record} * static_cast<std::uint32_t>(count);
  if (!c.Has(bytes)) return false;
  if (count == 0) return true;
  array = CopyBlock(c.data + c.pos, static_cast<std::uint32_t>(bytes));
  return array != 0;
}

bool ReadModelEntries(Cursor c, GuestAddr db) {
  std::int16_t unused, count;
  GuestAddr array;
  // The count is 16-bit here. A negative count is refused by ReadFixed, and the count goes to
  // g_model_count, not to the record.
  if (!c.I16(unused) || !c.I16(count) || !ReadFixed(c, count, SwordModelEntry::kSize, array)) return false;
  ItemDb{db}.model_entries() = GuestPtr<SwordModelEntry>(array);
  g_model_count = count;
  return true;
}

// Sections 4 and 5: a word not read, the count, the records.
bool ReadCounted(Cursor c, std::uint32_t record, GuestAddr& array, std::int32_t& count) {
  std::int32_t unused;
  return c.I32(unused) && c.I32(count) && ReadFixed(c, count, record, array);
}

bool ReadParts(Cursor c, GuestAddr db) {
  GuestAddr array;
  std::int32_t count;
  if (!ReadCounted(c, SwordPart::kSize, array, count)) return false;
  ItemDb{db}.parts() = GuestPtr<SwordPart>(array);
  g_part_count = count;
  return true;
}

bool ReadTemplates(Cursor c, GuestAddr db) {
  GuestAddr array;
  std::int32_t count;
  if (!ReadCounted(c, kTemplateSize, array, count)) return false;
  ItemDb{db}.templates() = GuestPtr<SwordTypeTemplate>(array);
  ItemDb{db}.template_count() = count;
  return true;
}

// Blocks of {i32 n, n bytes} (sections 6 and 7), each copied and then
// fixed up by `relocate`; n = 0 stores none. `relocate` may refuse a block
// whose contents do not hold together.
template <typename Relocate>
bool ReadBlocks(Cursor& c, std::int32_t count, GuestAddr& array, Relocate relocate) {
  // As in ReadPacks, 4 * count is a lower bound on the bytes needed. A block of size 0 leaves its
  // element 0, which lookups return and frees skip.
  if (count < 0 || !c.Has(4ull * static_cast<std::uint32_t>(count))) return false;
  return PointerArray(count, array, [&](GuestAddr& out) {
    std::int32_t n;
    if (!c.I32(n) || n < 0 || !c.Has(static_cast<std::uint32_t>(n))) return false;
    const auto size = static_cast<std::uint32_t>(n);
    if (size != 0) {
      out = CopyBlock(c.data + c.pos, size);
      if (out == 0) return false;
      if (!relocate(out, size)) {
        FreeAddr(out);
        out = 0;
        return false;
      }
    }
    c.pos += size;
    return true;
  });
}

// Turns a block-relative offset into a guest address by adding the block's base in place.
void AddBase(GuestAddr word, GuestAddr base) { Guest_WriteU32(word, Guest_ReadU32(word) + base); }

// Attack table: the first word counts the 20-byte chain nodes and reads 0
// after; each node's last word and every word after the nodes become
// addresses. Only words inside the block are touched.
bool RelocateAttackTable(GuestAddr block, std::uint32_t size) {
  // Blocks shorter than one word are kept unchanged and accepted. This relocation never refuses a
  // block.
  if (size < 4) return true;
  const std::uint32_t nodes = Guest_ReadU32(block);
  Guest_WriteU32(block, 0);
  const std::uint64_t node_bytes = std::uint64_t{kChainNodeSize} * nodes;
  // Node words at offset 16 are relocated only when non-zero, so 0 stays a null link, and nodes
  // that do not fit in the block are not touched. With 20-byte nodes, a count of 2 and a size of
  // 52, the words at 16 and 36 are relocated if set and then every word at 40, 44 and 48.
  for (std::uint64_t i = 0; i < nodes && kChainNodeSize * i + 20 <= size; ++i) {
    const auto at = block + static_cast<std::uint32_t>(kChainNodeSize * i + 16);
    if (Guest_ReadU32(at) != 0) AddBase(at, block);
  }
  for (std::uint64_t off = node_bytes; off + 4 <= size; off += 4) AddBase(block + static_cast<std::uint32_t>(off), block);
  return true;
}

// Technique list: {i32 count, offset of the entries}; the entries must lie
// inside the block.
bool RelocateTechniqueList(GuestAddr block, std::uint32_t size) {
  if (size < 8) return false;
  const TechniqueList list{block};
  const std::int32_t count = list.count();
  // Until relocated the word holds the entries' offset in the block.
  const auto offset = static_cast<std::int32_t>(list.entries().get().addr());
  // A count of 0 accepts any non-negative offset. Otherwise offset + count * entry size must not
  // pass the block's end; for example, 3 entries at offset 8 need 8 + 3 * kSize bytes.
  if (count < 0 || offset < 0) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + std::uint64_t{TechniqueEntry::kSize} * static_cast<std::uint32_t>(count);
  if (count > 0 && end > size) return false;
  list.entries() = GuestPtr<TechniqueEntry>(block + static_cast<std::uint32_t>(offset));
  return true;
}

bool ReadAttackTables(Cursor c, GuestAddr db) {
  std::int32_t unused, count;
  GuestAddr array = 0;
  if (!c.I32(unused) || !c.I32(count) || !ReadBlocks(c, count, array, RelocateAttackTable)) return false;
  ItemDb{db}.attack_tables() = GuestPtr<GuestPtrField<ChainNode>>(array);
  ItemDb{db}.attack_count() = count;
  return true;
}

bool ReadTechniqueLists(Cursor c, GuestAddr db) {
  std::int32_t count;
  GuestAddr array = 0;
  if (!c.I32(count) || !ReadBlocks(c, count, array, RelocateTechniqueList)) return false;
  ItemDb{db}.tech_lists() = GuestPtr<GuestPtrField<TechniqueList>>(array);
  ItemDb{db}.tech_list_count() = count;
  return true;
}

void FreeContents(GuestAddr addr) {
  const ItemDb db{addr};
  FreeAddr(db.free_block().get().addr());
  FreePointerArray(db.pointers().get().addr(), db.pointer_count());
  FreePointerArray(db.packs().get().addr(), db.pack_count());
  FreePointerArray(db.textures().get().addr(), db.texture_count());
  FreeAddr(db.model_entries().get().addr());
  FreeAddr(db.parts().get().addr());
  FreeAddr(db.templates().get().addr());
  FreePointerArray(db.tech_lists().get().addr(), db.tech_list_count());
  FreePointerArray(db.attack_tables().get().addr(), db.attack_count());
  // Nothing refers to the cached models once the database goes.
  const GuestAddr cache = db.model_cache();
  // Every cached model is freed before the list's nodes are cleared. Models keep pointers into the
  // model-entry and part arrays freed just above, so none may outlive the database.
  for (GuestAddr n = GList_First(cache); n != GList_End(cache); n = GList_NodeNext(n)) FreeAddr(GList_NodeValue(n));
  GList_Clear(cache);
}

std::uint8_t* Flags(GuestAddr record) {
  return static_cast<std::uint8_t*>(Guest_Ptr(SwordRecord{record}.tech_flags().addr()));
}

// The list's entries that can carry a flag (a record has 64 flag bytes).
std::int32_t FlaggedCount(GuestAddr list) {
  // A negative count gives a negative result, and the loops over it then do nothing.
  return std::min<std::int32_t>(TechniqueList{list}.count(), SwordRecord::kTechFlagCount);
}
TechniqueEntry Entry(GuestAddr list, std::int32_t i) { return TechniqueList{list}.entry(static_cast<std::uint32_t>(i)); }

void Learn(GuestAddr list, GuestAddr record, std::int32_t i) { ItemDb_LearnTechnique(list, record, i); }

GuestAddr KindList(GuestAddr db, GuestAddr record) {
  return ItemDb_GetTechniqueList(db, SwordRecord{record}.kind());
}

std::int32_t CopyTemplate(GuestAddr db, std::int32_t n, GuestAddr record, bool all) {
  const GuestAddr t = ItemDb_GetSwordTemplate(db, n);
  if (t == 0 || record == 0) return 0;
  // The template's bytes overwrite the whole record. memmove still works if the record is the
  // template itself.
  std::memmove(Guest_Ptr(record), Guest_Ptr(t), kTemplateSize);
  const GuestAddr list = KindList(db, record);
  // The template counts as copied (1) even when the sword's kind has no technique list.
  if (list == 0) return 1;
  // Without `all`, only entries with trigger 0 are learned. With it, every entry whose flag is
  // still 0 when reached is learned, but an entry set to 2 by an earlier entry's unlock is
  // skipped. Example: if entry 0 unlocks 3, flag 3 becomes 2 and stays 2.
  if (!all) {
    ItemDb_MarkBaseTechniques(list, record);
    return 1;
  }
  for (std::int32_t i = 0; i < FlaggedCount(list); ++i)
    if (Flags(record)[i] == 0) Learn(list, record, i);
  return 1;
}

GuestAddr GameStateAddr() { return Guest_ReadU32(kGuestGameStateWord); }

}  // namespace

GuestAddr ItemDb_Build(const std::uint8_t* data, std::size_t size) {
  const GuestAddr db = Alloc(ItemDb::kSize);
  if (db == 0) return 0;
  const ItemDb record{db};
  for (GuestAddr list : {record.model_cache(), record.tech_loads(), record.list34(), record.list50(), record.list64(),
                         record.drops()})
    GList_Init(list);
  record.current_model() = -1;
  g_model_count = 0;
  g_part_count = 0;

  // The readers run in section order. Each gets a cursor bounded by its own section, so a reader
  // that fails cannot disturb the next one.
  bool (*const readers[7])(Cursor, GuestAddr) = {ReadPacks,  ReadTextures,     ReadModelEntries, ReadParts,
                                                 ReadTemplates, ReadAttackTables, ReadTechniqueLists};
  int whole = 0;
  // Reading starts at offset 4, so the first word of the asset is skipped. Each section is an i32
  // size followed by its body.
  std::uint64_t pos = 4;
  for (int s = 0; s < 7; ++s) {
    Cursor header{data, pos, size};
    std::int32_t body_size = 0;
    // A missing or out-of-range size header stops the loop, and every later section stays empty.
    if (!header.I32(body_size)) break;
    // Section 7's size is not read: its blocks run to the end of the data.
    const bool sized = s < 6;
    if (sized && (body_size < 0 || !header.Has(static_cast<std::uint32_t>(body_size)))) break;
    const std::uint64_t end = sized ? header.pos + static_cast<std::uint32_t>(body_size) : size;
    // A reader's failure does not stop the loop, because pos moves on to the end of the section
    // either way.
    if (readers[s](Cursor{data, header.pos, end}, db)) ++whole;
    pos = end;
  }
  if (whole < 7) std::printf("[chara] asset %u is damaged: %d of its 7 sections read\n", kItemDbAsset, whole);
  // The record is returned even when sections are damaged; 0 comes only from a failed allocation.
  // Empty data stops at the first header and yields an empty database.
  return db;
}

void ItemDb_Free(GuestAddr db) {
  if (db == 0) return;
  // The swords lying on the ground live in the database's list.
  Drops_Clear(db);
  FreeContents(db);
  FreeAddr(db);
  g_model_count = 0;
  g_part_count = 0;
}

GuestAddr ItemDb_Get() {
  // The database is built once and kept in the guest word. A failed or empty load is cached too,
  // so it is not retried until ItemDb_Release clears the word.
  if (const GuestAddr db = Guest_ReadU32(kItemDbWord)) return db;
  std::vector<std::uint8_t> bytes;
  const GuestAddr file = GameFile_New();
  if (file != 0) {
    GameFile_OpenAsset(file, kItemDbAsset);
    const std::int32_t size = GameFile_Size(file);
    if (size > 0) {
      bytes.resize(static_cast<std::size_t>(size));
      // If the load into the guest fails, the vector keeps its zero-filled bytes of the asset's
      // size and is parsed as they are.
      if (const GuestAddr buffer = GameFile_LoadToGuest(file, static_cast<std::uint32_t>(size))) {
        std::memcpy(bytes.data(), Guest_Ptr(buffer), bytes.size());
        FreeAddr(buffer);
      }
    }
    GameFile_Delete(file);
  }
  const GuestAddr db = ItemDb_Build(bytes.data(), bytes.size());
  Guest_WriteU32(kItemDbWord, db);
  return db;
}

void ItemDb_Release() {
  const GuestAddr db = Guest_ReadU32(kItemDbWord);
  ItemDb_Free(db);
  // Zeroing the word makes the next ItemDb_Get build the database again.
  Guest_WriteU32(kItemDbWord, 0);
}

std::int32_t ItemDb_ModelEntryCount() { return g_model_count; }
std::int32_t ItemDb_PartCount() { return g_part_count; }

GuestAddr ItemDb_GetSwordTemplate(GuestAddr db, std::int32_t n) {
  if (db == 0 || n < 0 || n >= ItemDb{db}.template_count()) return 0;
  // Templates are packed at kTemplateSize bytes each, so template n starts n * kTemplateSize bytes
  // into the array.
  return ItemDb{db}.templates().get().addr() + kTemplateSize * static_cast<std::uint32_t>(n);
}

GuestAddr ItemDb_GetTechniqueList(GuestAddr db, std::int32_t kind) {
  if (db == 0 || kind < 0 || kind >= ItemDb{db}.tech_list_count()) return 0;
  const GuestAddr lists = ItemDb{db}.tech_lists().get().addr();
  // The list's slot may hold 0 when its block in the asset was empty.
  return GuestPtrField<TechniqueList>(lists + 4 * static_cast<std::uint32_t>(kind)).get().addr();
}

GuestAddr ItemDb_GetAttackTable(GuestAddr db, std::int32_t kind) {
  if (db == 0 || kind < 0 || kind >= ItemDb{db}.attack_count()) return 0;
  const GuestAddr tables = ItemDb{db}.attack_tables().get().addr();
  return GuestPtrField<ChainNode>(tables + 4 * static_cast<std::uint32_t>(kind)).get().addr();
}

void ItemDb_LearnTechnique(GuestAddr list, GuestAddr record, std::int32_t i) {
  if (list == 0 || record == 0 || i < 0 || i >= FlaggedCount(list)) return;
  std::uint8_t* flags = Flags(record);
  // 1 marks a learned technique and 2 marks one it unlocks. Example: learning entry 2 whose unlock
  // is 5 sets flags[2] = 1 and flags[5] = 2, while an unlock of -1 or one beyond the flagged
  // entries sets nothing.
  flags[i] = 1;
  const std::int32_t unlock = Entry(list, i).unlock();
  if (unlock >= 0 && unlock < FlaggedCount(list)) flags[unlock] = 2;
}

void ItemDb_MarkBaseTechniques(GuestAddr list, GuestAddr record) {
  if (list == 0 || record == 0) return;
  for (std::int32_t i = 0; i < FlaggedCount(list); ++i) {
    if (Flags(record)[i] == 0 && Entry(list, i).trigger() == 0) Learn(list, record, i);
  }
}

std::int32_t ItemDb_GetSword(GuestAddr db, std::int32_t n, GuestAddr record) {
  return CopyTemplate(db, n, record, false);
}

std::int32_t ItemDb_GetSwordAllTechniques(GuestAddr db, std::int32_t n, GuestAddr record) {
  return CopyTemplate(db, n, record, true);
}

void ItemDb_SpreadSword(GuestAddr /*db*/, GuestAddr record) {
  if (record == 0) return;
  const GuestAddr state = GameStateAddr();
  // A save can hold any difficulty byte; outside 0..2 it has no modulus.
  const std::int32_t d = std::clamp<std::int32_t>(state != 0 ? GameState{state}.difficulty().get() : 0, 0, 2);
  // The modulus is 20, 40 or 60. Attack and defense move by -10 to +9 on difficulty 0, -10 to +29
  // on 1 and -10 to +49 on 2, and are clamped to ±500.
  const std::int64_t m = 20 * (d + 1);
  const SwordRecord sword{record};
  const auto spread = [&](GuestField<std::int32_t> field) {
    const std::int64_t v = std::int64_t{field.get()} + Host_Rand() % m - 10;
    field = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -500, 500));
  };
  spread(sword.attack());
  spread(sword.defense());
  // The hardest difficulty changes only attack and defense.
  if (d == 2) return;
  // Stage and quality_b fall by 0 to k-1 and quality_a rises by 0 to k-1, with k = 3 on difficulty
  // 0 and 2 on difficulty 1.
  const std::int32_t k = d == 0 ? 3 : 2;

  std::int64_t stage = std::int64_t{sword.stage().get()} - Host_Rand() % k;
  if (stage > 5 || stage < 0) stage = 5;
  if (stage == 0) stage = 1;
  sword.stage() = static_cast<std::int32_t>(stage);

  auto b = static_cast<std::uint16_t>(sword.quality_b() - Host_Rand() % k);
  // Values above 15 become 15, including a subtraction that wraps the unsigned 16-bit value, and 0
  // becomes 1.
  if (b > 15) b = 15;
  if (b == 0) b = 1;
  sword.quality_b() = b;

  auto a = static_cast<std::uint16_t>(sword.quality_a() + Host_Rand() % k);
  if (a == 0) a = 1;
  if (a > 20) a = 20;
  // quality_a is held to 1..20 and to at most quality_b + 5. Example: b = 4 and a = 12 give a = 9.
  if (a > b + 5) a = static_cast<std::uint16_t>(b + 5);
  sword.quality_a() = a;
}

std::int32_t ItemDb_LearnRandomTechnique(GuestAddr db, GuestAddr record, std::int32_t rank) {
  if (record == 0 || rank < 0) return -1;
  const GuestAddr list = KindList(db, record);
  if (list == 0) return -1;
  std::int32_t candidates[SwordRecord::kTechFlagCount];
  std::int32_t count = 0;
  // Starts at the requested rank and steps down only while no unflagged entry of the current rank
  // has been found. The array holds 64 entries, enough for every flagged entry, and one candidate
  // is then picked at random.
  for (std::int32_t r = rank; r >= 0 && count == 0; --r) {
    for (std::int32_t i = 0; i < FlaggedCount(list); ++i) {
      if (Flags(record)[i] == 0 && Entry(list, i).rank() == r) candidates[count++] = i;
    }
  }
  if (count == 0) return -1;
  const std::int32_t pick = candidates[Host_Rand() % count];
  Learn(list, record, pick);
  return pick;
}

std::int32_t ItemDb_LearnSecretTechnique(GuestAddr db, GuestAddr record, std::int32_t slot) {
  if (record == 0) return 0;
  const GuestAddr list = KindList(db, record);
  if (list == 0) return 0;
  for (std::int32_t i = 0; i < FlaggedCount(list); ++i) {
    // The first unflagged entry of rank 3 is learned. It counts as learned (1) even when the
    // technique object is missing and no notice is shown.
    if (Flags(record)[i] != 0 || Entry(list, i).rank() != 3) continue;
    Learn(list, record, i);
    if (const GuestAddr techniques = Guest_ReadU32(kTechObjectWord)) {
      Tech_ShowLearnNotice(techniques, record, slot, i, Entry(list, i).unlock());
    }
    return 1;
  }
  return 0;
}

GuestAddr ItemDb_GetSwordModel(GuestAddr db, std::int32_t id, std::int32_t remember) {
  if (db == 0) return 0;
  const ItemDb record{db};
  // The id is remembered before it is checked, so an out-of-range id is stored as well.
  if (remember != 0) record.current_model() = id;
  // The id also comes from saves: only ids of the model entries are models.
  if (id < 0 || id >= g_model_count) return 0;
  const GuestAddr cache = record.model_cache();
  for (GuestAddr n = GList_First(cache); n != GList_End(cache); n = GList_NodeNext(n)) {
    const GuestAddr model = GList_NodeValue(n);
    // The comparison is on the 16-bit id, the same width the model stores.
    if (SwordModel{model}.id() == static_cast<std::int16_t>(id)) return model;
  }
  const SwordModelEntry entry = record.model_entry(static_cast<std::uint32_t>(id));
  const SwordModel model{Alloc(SwordModel::kSize)};
  if (!model) return 0;
  model.id() = static_cast<std::int16_t>(id);
  model.texture() = static_cast<std::int16_t>(entry.texture());
  model.pack() = static_cast<std::int16_t>(entry.pack());
  model.value8() = entry.value8();
  model.value10() = entry.value10();
  model.loaded_a() = 1;
  model.loaded_b() = 1;
  // The bone arrays point into the model-entry array inside the database rather than into copies
  // of it.
  model.held_bones() = GuestPtr<GuestArray<std::int16_t, 6>>(entry.held_bones().addr());
  model.blade_bones() = GuestPtr<GuestArray<std::int16_t, 4>>(entry.blade_bones().addr());
  for (std::uint32_t k = 0; k < 4; ++k) {
    // A part index outside section 4 names no part.
    const std::int16_t part = entry.parts()[k];
    model.part(k) = part >= 0 && part < g_part_count ? GuestPtrTo(record.part(static_cast<std::uint32_t>(part)))
                                                     : GuestPtr<SwordPart>();
  }
  // The model is freed again if it cannot be cached, because nothing else would free it.
  if (GList_Insert(cache, GList_End(cache), model.addr()) == 0) {
    FreeAddr(model.addr());
    return 0;
  }
  return model.addr();
}

std::int32_t ItemDb_PollTechniques(GuestAddr db) {
  const GuestAddr state = GameStateAddr();
  if (state != 0) {
    const std::int32_t slot = CarriedSwords_GetCurrent(state);
    const GuestAddr techniques = Guest_ReadU32(kTechObjectWord);
    // Finishes loading the techniques of the current carried sword once their state reads 0.
    if (slot != -1 && Tech_GetState(techniques, slot) == 0) Tech_FinishLoad(techniques, slot);
  }
  // Returns 1 when there is no database or when the first word of its tech_loads list reads 0, and
  // 0 otherwise.
  return db == 0 || Guest_ReadI32(ItemDb{db}.tech_loads()) == 0 ? 1 : 0;
}
