/*
 * Builds and serves a single actor table in guest memory: character file entries, status records,
 * parameter templates, names, a motion registry, and reference-counted model sets with their
 * motion parts. ActorTable_Get creates the table on first use, parses the motion table asset into
 * the global registry, and indexes that registry into the motion and MotionInfo maps.
 * ActorTable_LoadTables then parses the character-file, template and name assets. Map values are
 * 4-byte cells whose word holds the value, so lookups return the cell. ActorTable_AddModel copies
 * a model and loads any motion parts not yet known, and ActorTable_ReleaseModel drops references
 * and frees the parts and sets whose count reaches zero.
 */
#include "game/world/actor_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/archive.h"
#include "files/byte_reader.h"
#include "game/chara/ai_table.h"
#include "game/chara/motion_player.h"
#include "game/world/chara_status.h"
#include "guest/containers.h"
#include "guest/gstring.h"
#include "guest/heap.h"
#include "native/matrix.h"

namespace {

// ---- guest helpers ----

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
// Null is ignored, so cleanup paths can free blocks that were never allocated.
void Free(GuestAddr block) {
  if (block != 0) Host_Free(Guest_Ptr(block));
}

// A 4-byte guest cell holding `value`; 0 when the heap is full.
GuestAddr NewCell(std::uint32_t value) {
  const GuestAddr cell = Alloc(4);
  if (cell != 0) Guest_WriteU32(cell, value);
  return cell;
}

// A guest copy of `size` host bytes in a block of at least `room` bytes (the
// rest zero); 0 when the heap is full.
GuestAddr CopyToGuest(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t room) {
  // With room below size, the block is exactly size bytes; a zero size still allocates room bytes
  // and copies nothing.
  const GuestAddr block = Alloc(room > size ? room : size);
  if (block != 0 && size > 0) std::memcpy(Guest_Ptr(block), bytes, size);
  return block;
}

// A NUL-terminated guest copy of a byte string; 0 for an empty one.
GuestAddr CopyString(const std::string& text) {
  // Empty strings store a null pointer rather than an empty block; room is one more than the
  // length, for the terminator.
  if (text.empty()) return 0;
  return CopyToGuest(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()),
                     static_cast<std::uint32_t>(text.size()) + 1);
}

// Sets map[key] to `value` through the key's cell: a new cell for a new key,
// the present cell for a key already there.
void MapSet(GuestAddr map, std::int32_t key, std::uint32_t value) {
  // An existing key keeps its cell and only the cell's word changes, so a cell address handed out
  // earlier stays valid and sees the new value. If the insert fails, the new cell is freed and the
  // map is unchanged.
  GuestAddr node = GMap_Find(map, key);
  if (node == GMap_End(map)) {
    const GuestAddr cell = NewCell(value);
    if (cell == 0) return;
    node = GMap_InsertInt(map, key, static_cast<std::int32_t>(cell));
    if (node == 0) Free(cell);
    return;
  }
  Guest_WriteU32(Guest_ReadU32(GMap_NodeValue(node)), value);
}

// The cell of map[key], 0 when the key is absent.
GuestAddr MapCell(GuestAddr map, std::int32_t key) {
  const GuestAddr node = GMap_Find(map, key);
  return node == GMap_End(map) ? 0 : Guest_ReadU32(GMap_NodeValue(node));
}

// Removes map[key] and frees its cell.
void MapErase(GuestAddr map, std::int32_t key) {
  const GuestAddr node = GMap_Find(map, key);
  if (node == GMap_End(map)) return;
  // The cell is freed before the node, since the node's value is the only reference to it.
  Free(Guest_ReadU32(GMap_NodeValue(node)));
  GMap_Erase(map, node);
}

void Append(GuestAddr list, std::uint32_t value) { GList_Insert(list, GList_End(list), value); }

// Relocates a MotionInfo record: +0x00 always, +0x04..+0x14 where not zero.
void RelocateInfo(GuestAddr info) {
  // Offsets become guest addresses by adding the record's own address. For example, a record at
  // 0x1000 whose word 0 is 0x1C ends with word 0 = 0x101C, while a zero in words +0x04..+0x14
  // stays zero.
  Guest_WriteU32(info, Guest_ReadU32(info) + info);
  for (std::uint32_t off = 0x04; off <= 0x14; off += 4)
    if (const std::uint32_t w = Guest_ReadU32(info + off); w != 0) Guest_WriteU32(info + off, w + info);
}

// ---- asset reading ----

// An asset read whole and padded with zero bytes to the next multiple of
// four plus four; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadPadded(std::uint32_t asset) {
  std::vector<std::uint8_t> bytes;
  if (!Archive_ReadAsset(asset, bytes)) return std::nullopt;
  // For example, 10 bytes become 16 (12 after rounding, plus 4) and 8 bytes become 12, so a read a
  // few bytes past the data's end finds zeros.
  bytes.resize(((bytes.size() + 3) & ~std::size_t{3}) + 4, 0);
  return bytes;
}

using Reader = ByteReader;

// ---- the table ----

GuestAddr Table() { return Guest_ReadU32(kActorTableWord); }

// Writes the defaults of a status record (or template) with `id`.
void InitStatus(GuestAddr record, std::int32_t id) {
  const CharaStatus st{record};
  // The record is zeroed first. The id, the -1 defaults of template word 2 and of the hit-point
  // floor, an identity matrix, unit scale on all four components, an empty name and the status
  // vtable are then written over it.
  std::memset(Guest_Ptr(record), 0, CharaStatus::kSize);
  st.id() = id;
  st.template_word2() = -1;
  st.hp_floor() = -1;
  float identity[16];
  Mat4_Identity(identity);
  std::memcpy(Guest_Ptr(st.matrix().addr()), identity, sizeof identity);
  for (std::uint32_t i = 0; i < 4; ++i) st.scale()[i] = 1.0f;
  GString_Init(st.name());
  GString_SetLength(st.name(), 0);
  st.vtable() = GuestPtr<GuestVtable>(kCharaStatusVtable);
}

// Frees a list whose node values are cells of records with a name string
// (templates), or plain blocks (names), then empties it.
void FreeCellRecords(GuestAddr list) {
  // Each node value is a cell. A cell whose record is null is freed alone, and the list is cleared
  // only after every cell and record is gone.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr cell = GList_NodeValue(n);
    if (cell == 0) continue;
    if (const GuestAddr record = Guest_ReadU32(cell); record != 0) {
      GString_Release(CharaStatus{record}.name());
      Free(record);
    }
    Free(cell);
  }
  GList_Clear(list);
}

void FreeFileEntries(GuestAddr list) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr entry = GList_NodeValue(n);
    if (entry == 0) continue;
    const CharaFileEntry e{entry};
    // Frees all eight strings of each entry; strings that CopyString left null reach Free, which
    // ignores them.
    Free(e.label().get().addr());
    Free(e.texture_path().get().addr());
    for (std::uint32_t k = 0; k < 3; ++k) Free(e.path_a(k).get().addr());
    for (std::uint32_t k = 0; k < 3; ++k) Free(e.path_b(k).get().addr());
    Free(entry);
  }
  GList_Clear(list);
}

void FreeBlocks(GuestAddr list) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) Free(GList_NodeValue(n));
  GList_Clear(list);
}

// ---- asset 139: the motion table ----

struct MotionRecord {
  // Holds offsets into the host buffer and sizes, filled during the scan and used only after every
  // record has been read.
  std::int32_t id;
  std::size_t data;
  std::uint32_t data_size;
  std::size_t info;
  std::uint32_t info_size;
};

}  // namespace

void ActorTable_ParseMotionTable(const std::uint8_t* bytes, std::size_t size) {
  Reader in{bytes, size};
  // Only format 1 is read; any other first word leaves the registry as it was.
  if (in.U32() != 1) return;
  const std::uint32_t count = in.U32();
  // The count is only believed as far as whole records follow.
  std::vector<MotionRecord> records;
  // Each record is {i32 id, u32 data size, data bytes, u32 info size, info bytes}, and positions
  // are kept as offsets into `bytes`.
  for (std::uint32_t i = 0; i < count && in.ok; ++i) {
    MotionRecord r{};
    r.id = in.I32();
    r.data_size = in.U32();
    r.data = in.pos;
    if (!in.Bytes(r.data_size)) break;
    r.info_size = in.U32();
    r.info = in.pos;
    if (!in.Bytes(r.info_size)) break;
    records.push_back(r);
  }
  const auto n = static_cast<std::uint32_t>(records.size());
  // Three parallel arrays of n words hold ids, motion addresses and MotionInfo addresses. If any
  // allocation fails, all three are freed and the registry keeps its old contents.
  const GuestAddr ids = Alloc(4 * n);
  const GuestAddr data = Alloc(4 * n);
  const GuestAddr info = Alloc(4 * n);
  if (ids == 0 || data == 0 || info == 0) {
    Free(ids);
    Free(data);
    Free(info);
    return;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const MotionRecord& r = records[i];
    Guest_WriteI32(ids + 4 * i, r.id);
    // A failed copy stores 0 in that slot and skips relocation; the id is still recorded.
    const GuestAddr motion = CopyToGuest(bytes + r.data, r.data_size, r.data_size);
    if (motion != 0) Motion_Relocate(motion, r.data_size);
    Guest_WriteU32(data + 4 * i, motion);
    // The record always has its seven words, whatever the file gave.
    const GuestAddr record = CopyToGuest(bytes + r.info, r.info_size, kMotionInfoSize);
    if (record != 0) RelocateInfo(record);
    Guest_WriteU32(info + 4 * i, record);
  }
  // The registry is {count, ids, data, info}, and IndexRegistry reads it back in the same order.
  Guest_WriteU32(kMotionRegistry + 0, n);
  Guest_WriteU32(kMotionRegistry + 4, ids);
  Guest_WriteU32(kMotionRegistry + 8, data);
  Guest_WriteU32(kMotionRegistry + 12, info);
}

namespace {

void IndexRegistry(GuestAddr table) {
  // Id -1 marks a slot to skip. For a repeated id the later slot wins, since MapSet overwrites the
  // existing cell's word.
  const auto count = Guest_ReadI32(kMotionRegistry);
  const GuestAddr ids = Guest_ReadU32(kMotionRegistry + 4);
  const GuestAddr data = Guest_ReadU32(kMotionRegistry + 8);
  const GuestAddr info = Guest_ReadU32(kMotionRegistry + 12);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t id = Guest_ReadI32(ids + 4 * static_cast<std::uint32_t>(i));
    if (id == -1) continue;
    MapSet(table + kActorMotionMap, id, Guest_ReadU32(data + 4 * static_cast<std::uint32_t>(i)));
    MapSet(table + kActorInfoMap, id, Guest_ReadU32(info + 4 * static_cast<std::uint32_t>(i)));
  }
}

// ---- asset 40: character files ----

struct FileRecord {
  // These defaults stand for level 0 entries, which read nothing: id -1, kind -1, both params 0
  // and every string empty.
  std::int32_t id = -1;
  std::int32_t kind = -1;
  float p0 = 0.0f;
  float p1 = 0.0f;
  std::string strings[8];  // label, texture set, A0..A2, B0..B2 (by field order)
};

}  // namespace

void ActorTable_ParseCharaFiles(GuestAddr table, const std::uint8_t* bytes, std::size_t size) {
  Reader in{bytes, size};
  const std::uint32_t head = in.U32();
  // The head word packs the format level in its high 16 bits and the entry count in its low 16.
  const std::uint32_t level = head >> 16;
  // Level 0 entries take no bytes and are all blank (id -1, of which lookups
  // only ever find the first): their count is held to the 256 ids a table can
  // name, since a file cannot limit it.
  const std::uint32_t count = level >= 1 ? head & 0xffff : std::min<std::uint32_t>(head & 0xffff, 256);
  std::vector<FileRecord> records;
  for (std::uint32_t i = 0; i < count; ++i) {
    FileRecord r;
    if (level >= 1) {
      // Only the low byte of the id word is kept, sign-extended, so ids run from -128 to 127 and
      // 0xFF reads as -1.
      r.id = static_cast<std::int8_t>(in.U32() & 0xff);
      r.strings[0] = in.String();                            // label
      // Strings are read in file order: the label, A0..A2, B0..B2, then from level 2 the texture
      // set, each into its fixed slot of strings[]. Kind follows, and the two params only from
      // level 3.
      for (int k = 2; k < 8; ++k) r.strings[k] = in.String();  // A0..B2
      if (level >= 2) r.strings[1] = in.String();            // texture set
      r.kind = in.I32();
      if (level >= 3) {
        r.p0 = in.F32();
        r.p1 = in.F32();
      }
      // A truncated entry is dropped and ends the parse; the entries before it are kept.
      if (!in.ok) break;
    }
    records.push_back(std::move(r));
  }
  const GuestAddr list = table + kActorFiles;
  // The old entries are freed only after the new file has been parsed into host memory; the list
  // is then rebuilt, and a failed allocation stops it with the entries made so far.
  FreeFileEntries(list);
  for (const FileRecord& r : records) {
    const GuestAddr entry = Alloc(kCharaFileEntrySize);
    if (entry == 0) break;
    const CharaFileEntry e{entry};
    e.id() = r.id;
    e.kind() = r.kind;
    e.params()[0] = r.p0;
    e.params()[1] = r.p1;
    // The label, the texture set, then A0..A2 and B0..B2 (copied in that order).
    e.label() = GuestPtr<GuestField<char>>(CopyString(r.strings[0]));
    e.texture_path() = GuestPtr<GuestField<char>>(CopyString(r.strings[1]));
    for (std::uint32_t k = 0; k < 3; ++k) e.path_a(k) = GuestPtr<GuestField<char>>(CopyString(r.strings[2 + k]));
    for (std::uint32_t k = 0; k < 3; ++k) e.path_b(k) = GuestPtr<GuestField<char>>(CopyString(r.strings[5 + k]));
    Append(list, entry);
  }
}

// ---- asset 41: parameter templates ----

void ActorTable_ParseTemplates(GuestAddr table, const std::uint8_t* bytes, std::size_t size) {
  Reader in{bytes, size};
  const std::uint32_t head = in.U32();
  // The count is the low 16 bits; the high 16 give the number of option fields, capped at 9, which
  // is ten words with the two-word option.
  const std::uint32_t count = head & 0xffff;
  const std::uint32_t k = std::min<std::uint32_t>(head >> 16, 9);
  const GuestAddr list = table + kActorTemplates;
  FreeCellRecords(list);
  // Each template is {id, hp, sword kind, team}, then the option words, then an i32 byte count and
  // that many bytes of UTF-16 name. A truncated template ends the parse, and so does a failed
  // record or cell allocation.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t w[4];
    for (auto& v : w) v = in.I32();
    std::int32_t opt[10] = {};
    const std::uint32_t words = k >= 4 ? k + 1 : k;  // option 4 is two words
    for (std::uint32_t j = 0; j < words; ++j) opt[j] = in.I32();
    const std::int32_t name_bytes = in.I32();
    const std::uint8_t* name = in.Bytes(name_bytes);
    if (!in.ok) break;
    const GuestAddr record = Alloc(kCharaStatusSize);
    const GuestAddr cell = record != 0 ? NewCell(record) : 0;
    if (cell == 0) {
      Free(record);
      break;
    }
    // The defaults take index i as the id, which the file's first word then replaces.
    InitStatus(record, static_cast<std::int32_t>(i));
    const CharaStatus st{record};
    st.id() = w[0];
    // hp and hp_max both take the second word, truncated to 16 bits.
    st.hp() = static_cast<std::int16_t>(w[1]);
    st.hp_max() = static_cast<std::int16_t>(w[1]);
    st.sword_kind() = static_cast<std::int16_t>(w[2]);
    st.team() = static_cast<std::int16_t>(w[3]);
    // The fields the option words fill, in file order: the first eight
    // words, then has_word8 and the hit-point floor.
    using Word = GuestField<std::int32_t> (CharaStatus::*)() const;
    static constexpr Word kWords[8] = {&CharaStatus::model,      &CharaStatus::template_word2, &CharaStatus::special,
                                       &CharaStatus::group,      &CharaStatus::drop_level,     &CharaStatus::voice_type,
                                       &CharaStatus::no_damage,  &CharaStatus::drop_row};
    // Word j goes to kWords[j] for j below 8. Word 8 sets has_word8 to 1 unless it is -1, and word
    // 9 sets the hit-point floor, truncated to 16 bits. Fields past `words` keep their defaults.
    for (std::uint32_t j = 0; j < words; ++j) {
      if (j < 8)
        (st.*kWords[j])() = opt[j];
      else if (j == 8)
        st.has_word8() = opt[j] != -1 ? 1 : 0;
      else
        st.hp_floor() = static_cast<std::int16_t>(opt[j]);
    }
    // name_bytes counts bytes of UTF-16, so an odd count loses its last byte. The text is copied
    // only when the string really took `chars` characters, that is, when its rep length equals
    // chars + 1.
    const std::int32_t chars = name_bytes / 2;
    GString_SetLength(st.name(), chars);
    if (const GuestAddr text = GString_Data(st.name());
        text != 0 && chars > 0 && GStringRep_Length(GString_Rep(st.name())) == chars + 1)
      std::memcpy(Guest_Ptr(text), name, 2 * static_cast<std::size_t>(chars));
    Append(list, cell);
  }
}

// ---- asset 42: names ----

void ActorTable_ParseNames(GuestAddr table, const std::uint8_t* bytes, std::size_t size) {
  Reader in{bytes, size};
  const std::int32_t count = in.I32();
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < count; ++i) {
    // Only the low byte of each length word counts, sign-extended, followed by that many bytes; a
    // truncated name ends the list.
    const std::int32_t n = static_cast<std::int8_t>(in.U32() & 0xff);
    const std::uint8_t* p = in.Bytes(n);
    if (!in.ok) break;
    names.emplace_back(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  }
  const GuestAddr list = table + kActorNames;
  // Old names are freed only after the new ones have been read, and each new block holds the bytes
  // plus a terminator.
  FreeBlocks(list);
  for (const std::string& name : names) {
    const GuestAddr block =
        CopyToGuest(reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<std::uint32_t>(name.size()),
                    static_cast<std::uint32_t>(name.size()) + 1);
    if (block == 0) break;
    Append(list, block);
  }
}

namespace {

// ---- lookups ----

GuestAddr FindStatus(GuestAddr table, std::int32_t id) {
  // Status list nodes hold cells, and a record's first word is its id. A destroyed status leaves a
  // null cell word, which is skipped.
  const GuestAddr list = table + kActorStatuses;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr record = Guest_ReadU32(GList_NodeValue(n));
    if (record != 0 && Guest_ReadI32(record) == id) return record;
  }
  return 0;
}

void ListTemplates(GuestAddr table, std::int32_t team, std::int32_t group, GuestAddr ids) {
  // The output list is cleared first, and -1 for team or group means no filter. Only ids are
  // appended, in template order.
  GList_Clear(ids);
  const GuestAddr list = table + kActorTemplates;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr record = Guest_ReadU32(GList_NodeValue(n));
    if (record == 0) continue;
    if (group != -1 && CharaStatus{record}.group() != group) continue;
    if (team != -1 && CharaStatus{record}.team() != team) continue;
    Append(ids, Guest_ReadU32(record));
  }
}

// Unlike in the status and template lists, these node values are the record addresses themselves,
// with the id at id_offset; 0 when none match.
GuestAddr FirstWithId(GuestAddr list, std::int32_t id, std::uint32_t id_offset) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr record = GList_NodeValue(n);
    if (record != 0 && Guest_ReadI32(record + id_offset) == id) return record;
  }
  return 0;
}

// Same match as FirstWithId, but returns the node, for callers that erase it.
GuestAddr FirstNodeWithId(GuestAddr list, std::int32_t id, std::uint32_t id_offset) {
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr record = GList_NodeValue(n);
    if (record != 0 && Guest_ReadI32(record + id_offset) == id) return n;
  }
  return 0;
}

// ---- model sets ----

// The end of the guest block that `data` lies in: a live heap block, or
// else the mapped range; 0 when `data` is not guest memory.
GuestAddr BlockEnd(GuestAddr data) {
  // Heap addresses are found by walking block headers from the heap's start. The first block whose
  // payload holds `data` gives its end, but only if that block is in use; landing in a header, in
  // a free block, or on a size running past the heap yields 0.
  if (data >= kGuestHeapStart && data < kGuestHeapEnd) {
    constexpr std::uint32_t kHeader = sizeof(GuestHeapBlock);
    for (GuestAddr h = kGuestHeapStart; h + kHeader <= kGuestHeapEnd;) {
      const auto header = Guest_Read<GuestHeapBlock>(h);
      const GuestAddr payload = h + kHeader;
      if (header.size > kGuestHeapEnd - payload) return 0;  // a broken header
      if (data < payload) return 0;                         // inside a header
      if (data < payload + header.size) return header.in_use == 1 ? payload + header.size : 0;
      h = payload + header.size;
    }
    return 0;
  }
  // Outside the heap, the result is the end of the mapped range that holds `data`.
  for (const auto& r : GuestMemory::kRanges)
    if (data >= r.start && data < r.end) return Guest_InRange(data, 1) ? r.end : 0;
  return 0;
}

struct PartInput {
  std::int32_t id;
  GuestAddr bytes;
  std::uint32_t size;
  bool load;  // case 4: copied and registered
};

// Reads the parts and the model data of `data` without changing anything;
// false when the data does not hold what it claims.
bool ReadModelData(GuestAddr table, GuestAddr data, std::vector<PartInput>& parts, GuestAddr& model,
                   std::uint32_t& model_size) {
  // Reads word +4 as the part count, then each part as {i32 id, u32 size, size bytes}, then a u32
  // model size and the model bytes. Every length is checked against the bytes left before the
  // block's end.
  const GuestAddr end = BlockEnd(data);
  if (end == 0 || end - data < 8) return false;
  GuestAddr at = data + 8;
  auto left = [&] { return end - at; };
  const std::uint32_t count = Guest_ReadU32(data + 4);
  std::unordered_set<std::int32_t> loading;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (left() < 8) return false;
    PartInput p{Guest_ReadI32(at), at + 8, Guest_ReadU32(at + 4), false};
    at += 8;
    if (p.size > left()) return false;
    at += p.size;
    // For example, with two parts sharing the unknown id 5, the first is marked to load and the
    // second is not; AddModel then counts the second as one more reference to the first.
    if (p.id != -1 && !loading.count(p.id) && FirstWithId(table + kActorParts, p.id, 4) == 0 &&
        MapCell(table + kActorMotionMap, p.id) == 0) {
      // Its two words are offsets to the motion and its MotionInfo.
      if (p.size < 8 || Guest_ReadU32(p.bytes) >= p.size || Guest_ReadU32(p.bytes + 4) >= p.size) return false;
      p.load = true;
      loading.insert(p.id);
    }
    parts.push_back(p);
  }
  // The model needs at least 8 bytes, since AddModel relocates its word at +4.
  if (left() < 4) return false;
  model_size = Guest_ReadU32(at);
  at += 4;
  if (model_size < 8 || model_size > left()) return false;
  model = at;
  return true;
}

GuestAddr LoadPart(GuestAddr table, const PartInput& p) {
  // Part record layout: +0 references (starting at 1), +4 id, +8 size, +0x0c and +0x18 the data
  // block, +0x14 the vtable.
  const GuestAddr record = Alloc(kLoadedModelPartSize);
  // Room for a whole MotionInfo even at the block's very end.
  const GuestAddr block = Alloc(p.size + kMotionInfoSize);
  if (record == 0 || block == 0) {
    Free(record);
    Free(block);
    return 0;
  }
  std::memcpy(Guest_Ptr(block), Guest_Ptr(p.bytes), p.size);
  Guest_WriteI32(record + 0x00, 1);
  Guest_WriteI32(record + 0x04, p.id);
  Guest_WriteU32(record + 0x08, p.size);
  Guest_WriteU32(record + 0x0c, block);
  Guest_WriteU32(record + 0x14, kLoadedModelPartVtable);
  Guest_WriteU32(record + 0x18, block);
  // The block's first two words change from offsets into the addresses of the motion and its
  // MotionInfo; ReadModelData has checked that both offsets lie inside the part. The motion is
  // relocated over the bytes from its offset to the part's end.
  const std::uint32_t motion_offset = Guest_ReadU32(block);
  const GuestAddr motion = block + motion_offset;
  const GuestAddr info = block + Guest_ReadU32(block + 4);
  Guest_WriteU32(block, motion);
  Guest_WriteU32(block + 4, info);
  Motion_Relocate(motion, p.size - motion_offset);
  RelocateInfo(info);
  // The part is listed and both maps are set under its id, which is how ReadModelData and FreePart
  // find it again.
  Append(table + kActorParts, record);
  MapSet(table + kActorMotionMap, p.id, motion);
  MapSet(table + kActorInfoMap, p.id, info);
  return record;
}

void FreePart(GuestAddr table, GuestAddr node) {
  const GuestAddr part = GList_NodeValue(node);
  const std::int32_t id = Guest_ReadI32(part + 4);
  // Undoes LoadPart: removes both map entries, frees the data block and the record, then erases
  // the node, which must come from the parts list.
  MapErase(table + kActorMotionMap, id);
  MapErase(table + kActorInfoMap, id);
  Free(Guest_ReadU32(part + 0x0c));
  Free(part);
  GList_Erase(table + kActorParts, node);
}

}  // namespace

GuestAddr ActorTable_Get() {
  // An existing table in its guest word is returned as is. Otherwise the table is built and stored
  // last, so a failed allocation leaves the word at 0 and the next call tries again.
  if (const GuestAddr table = Table(); table != 0) return table;
  const GuestAddr table = Guest_Addr(Guest_Alloc(kActorTableSize));
  if (table == 0) return 0;
  for (std::uint32_t list : {kActorFiles, kActorStatuses, kActorTemplates, kActorNames}) GList_Init(table + list);
  // The motion table goes into the global registry before the maps exist. IndexRegistry must run
  // after both, since it copies registry entries into the motion and MotionInfo maps; if the asset
  // cannot be read, it indexes whatever the registry already holds.
  if (auto motions = ReadPadded(kAssetMotionTable)) ActorTable_ParseMotionTable(motions->data(), motions->size());
  GList_Init(table + kActorParts);
  GList_Init(table + kActorSets);
  for (std::uint32_t map : {kActorModelMap, kActorMotionMap, kActorInfoMap}) GMap_Init(table + map);
  IndexRegistry(table);
  // The fight rules are read with every field checked: no padding is needed.
  if (std::vector<std::uint8_t> rules; Archive_ReadAsset(kAssetAiTable, rules))
    AiTable_Load(rules.data(), static_cast<std::uint32_t>(rules.size()));
  Guest_WriteU32(kActorTableWord, table);
  return table;
}

void ActorTable_LoadTables(GuestAddr table, std::int32_t force) {
  // Parses once; a nonzero force parses again, replacing the file entries, templates and names.
  // The loaded flag is set even when an asset could not be read.
  if (force == 0 && Guest_ReadI32(table + kActorTablesLoaded) != 0) return;
  if (auto files = ReadPadded(kAssetCharaFiles)) ActorTable_ParseCharaFiles(table, files->data(), files->size());
  if (auto templates = ReadPadded(kAssetParamTemplates))
    ActorTable_ParseTemplates(table, templates->data(), templates->size());
  if (auto names = ReadPadded(kAssetNames)) ActorTable_ParseNames(table, names->data(), names->size());
  Guest_WriteI32(table + kActorTablesLoaded, 1);
}

GuestAddr CharaStatus_Get(GuestAddr table, std::int32_t id) {
  // Finds the status with this id or appends a new default one. The cell is allocated before the
  // record and freed if the record cannot be allocated.
  if (const GuestAddr found = FindStatus(table, id); found != 0) return found;
  const GuestAddr cell = Alloc(4);
  const GuestAddr record = cell != 0 ? Alloc(kCharaStatusSize) : 0;
  if (record == 0) {
    Free(cell);
    return 0;
  }
  InitStatus(record, id);
  Guest_WriteU32(cell, record);
  Append(table + kActorStatuses, cell);
  return record;
}

GuestAddr CharaStatus_Find(std::int32_t id) {
  const GuestAddr table = Table();
  return table != 0 ? FindStatus(table, id) : 0;
}

void CharaStatus_Destroy(GuestAddr cell, std::int16_t flag) {
  if (cell == 0) return;
  // Releases the name, frees the record and zeroes the cell, which lookups then skip; the cell
  // itself is freed only when flag is positive.
  if (const GuestAddr record = Guest_ReadU32(cell); record != 0) {
    GString_Release(CharaStatus{record}.name());
    Free(record);
  }
  Guest_WriteU32(cell, 0);
  if (flag > 0) Free(cell);
}

GuestAddr ActorTable_FindParams(GuestAddr table, std::int32_t id) {
  const GuestAddr list = table + kActorTemplates;
  // Templates are matched on their first word, the id the file gave, not on list position.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr record = Guest_ReadU32(GList_NodeValue(n));
    if (record != 0 && Guest_ReadI32(record) == id) return record;
  }
  return 0;
}

void ActorTable_ListParamIds(GuestAddr table, std::int32_t group, GuestAddr list) {
  ListTemplates(table, -1, group, list);
}

void ActorTable_ListParamIdsByTeam(GuestAddr table, std::int16_t team, std::int32_t group, GuestAddr list) {
  ListTemplates(table, team, group, list);
}

std::int32_t ActorTable_MaxActors(GuestAddr) { return 0x320000; }

GuestAddr ActorTable_FindCharaFiles(GuestAddr table, std::int32_t id) {
  return FirstWithId(table + kActorFiles, id, 0);
}

std::int32_t ActorTable_GetCharaKind(GuestAddr table, std::int32_t id) {
  const GuestAddr entry = ActorTable_FindCharaFiles(table, id);
  // Gives -1 when no entry has this id.
  return entry != 0 ? CharaFileEntry{entry}.kind().get() : -1;
}

GuestAddr ActorTable_GetCharaPath(GuestAddr table, std::int32_t id) {
  const GuestAddr entry = ActorTable_FindCharaFiles(table, id);
  return entry != 0 ? CharaFileEntry{entry}.texture_path().get().addr() : 0;
}

GuestAddr ActorTable_GetCharaPathA(GuestAddr table, std::int32_t id, std::int32_t i) {
  const GuestAddr entry = ActorTable_FindCharaFiles(table, id);
  // Paths A and B have three slots each; any other index, or an unknown id, gives 0.
  if (entry == 0 || i < 0 || i > 2) return 0;
  return CharaFileEntry{entry}.path_a(static_cast<std::uint32_t>(i)).get().addr();
}

GuestAddr ActorTable_GetCharaPathB(GuestAddr table, std::int32_t id, std::int32_t i) {
  const GuestAddr entry = ActorTable_FindCharaFiles(table, id);
  if (entry == 0 || i < 0 || i > 2) return 0;
  return CharaFileEntry{entry}.path_b(static_cast<std::uint32_t>(i)).get().addr();
}

float ActorTable_GetCharaParam(GuestAddr table, std::int32_t id, std::int32_t i) {
  const GuestAddr entry = ActorTable_FindCharaFiles(table, id);
  if (entry == 0 || i < 0 || i > 1) return 0.0f;
  // Params are truncated toward zero: 2.7 gives 2.0 and -1.5 gives -1.0. An index outside 0..1, or
  // an unknown id, gives 0.
  return std::trunc(CharaFileEntry{entry}.params()[static_cast<std::uint32_t>(i)].get());
}

GuestAddr ActorTable_GetName(GuestAddr table, std::int32_t n) {
  // n counts from 0 in list order, which is file order; a negative n, or one past the end, gives
  // 0.
  if (n < 0) return 0;
  const GuestAddr list = table + kActorNames;
  for (GuestAddr node = GList_First(list); node != GList_End(list); node = GList_NodeNext(node))
    if (n-- == 0) return GList_NodeValue(node);
  return 0;
}

GuestAddr ActorTable_FindMotion(GuestAddr table, std::int32_t motion) {
  // Returns the map cell, whose word is the motion's address; 0 for an unknown id.
  return MapCell(table + kActorMotionMap, motion);
}

GuestAddr ActorTable_FindMotionInfo(GuestAddr table, std::int32_t motion) {
  return MapCell(table + kActorInfoMap, motion);
}

GuestAddr ActorTable_FindModelData(GuestAddr table, std::int32_t model) {
  return MapCell(table + kActorModelMap, model);
}

GuestAddr ActorTable_AddModel(GuestAddr table, std::int32_t model, GuestAddr data) {
  const GuestAddr sets = table + kActorSets;
  const GuestAddr parts = table + kActorParts;
  // Without data, only an existing set is referenced again: its count and each listed part's count
  // go up by one, and the model's cell is returned. The result is 0 if no set has this id.
  if (data == 0) {
    const GuestAddr set = FirstWithId(sets, model, 4);
    if (set == 0) return 0;
    Guest_WriteI32(set, Guest_ReadI32(set) + 1);
    const GuestAddr ids = set + 0x1c;
    for (GuestAddr n = GList_First(ids); n != GList_End(ids); n = GList_NodeNext(n))
      if (const GuestAddr part = FirstWithId(parts, static_cast<std::int32_t>(GList_NodeValue(n)), 4); part != 0)
        Guest_WriteI32(part, Guest_ReadI32(part) + 1);
    return MapCell(table + kActorModelMap, model);
  }
  const GuestAddr end = BlockEnd(data);
  // The data's first word must exceed 4, and ReadModelData validates everything before any
  // allocation, so a rejected model changes nothing.
  if (end == 0 || end - data < 4 || Guest_ReadU32(data) <= 4) return 0;
  std::vector<PartInput> inputs;
  GuestAddr model_bytes = 0;
  std::uint32_t model_size = 0;
  if (!ReadModelData(table, data, inputs, model_bytes, model_size)) return 0;
  // Set record layout: +0 references (starting at 1), +4 model id, +8 size, +0x0c and +0x18 the
  // model block, +0x14 the vtable, +0x1c the list of part ids it holds.
  const GuestAddr set = Alloc(kLoadedModelSetSize);
  const GuestAddr block = set != 0 ? Alloc(model_size) : 0;
  if (block == 0) {
    Free(set);
    return 0;
  }
  Guest_WriteI32(set + 0x00, 1);
  Guest_WriteI32(set + 0x04, model);
  Guest_WriteU32(set + 0x14, kLoadedModelSetVtable);
  GList_Init(set + 0x1c);
  // Parts with id -1 are skipped entirely. Every other part is either loaded now or, when already
  // present, gains a reference. Its id is listed in the set either way, even if loading failed, so
  // ReleaseModel drops one reference per listed id.
  for (const PartInput& p : inputs) {
    if (p.id == -1) continue;
    if (p.load) {
      LoadPart(table, p);
    } else if (const GuestAddr part = FirstWithId(parts, p.id, 4); part != 0) {
      Guest_WriteI32(part, Guest_ReadI32(part) + 1);
    }
    Append(set + 0x1c, static_cast<std::uint32_t>(p.id));
  }
  std::memcpy(Guest_Ptr(block), Guest_Ptr(model_bytes), model_size);
  // The model's word at +4 is an offset, made into an address by adding the block's address.
  Guest_WriteU32(block + 4, Guest_ReadU32(block + 4) + block);
  Guest_WriteU32(set + 0x08, model_size);
  Guest_WriteU32(set + 0x0c, block);
  Guest_WriteU32(set + 0x18, block);
  Append(sets, set);
  // The model map now points at the new block, replacing any block registered earlier under this
  // id.
  MapSet(table + kActorModelMap, model, block);
  return MapCell(table + kActorModelMap, model);
}

std::int32_t ActorTable_HasModel(GuestAddr table, std::int32_t model) {
  return FirstWithId(table + kActorSets, model, 4) != 0 ? 1 : 0;
}

void ActorTable_ReleaseModel(GuestAddr table, std::int32_t model) {
  const GuestAddr sets = table + kActorSets;
  const GuestAddr node = FirstNodeWithId(sets, model, 4);
  if (node == 0) return;
  const GuestAddr set = GList_NodeValue(node);
  const GuestAddr ids = set + 0x1c;
  // Each listed part loses one reference and is freed at zero or below. This happens on every
  // release, matching the per-part increments in AddModel.
  for (GuestAddr n = GList_First(ids); n != GList_End(ids); n = GList_NodeNext(n)) {
    const GuestAddr part_node = FirstNodeWithId(table + kActorParts, static_cast<std::int32_t>(GList_NodeValue(n)), 4);
    if (part_node == 0) continue;
    const GuestAddr part = GList_NodeValue(part_node);
    const std::int32_t refs = Guest_ReadI32(part) - 1;
    Guest_WriteI32(part, refs);
    if (refs <= 0) FreePart(table, part_node);
  }
  const std::int32_t refs = Guest_ReadI32(set) - 1;
  Guest_WriteI32(set, refs);
  // The set survives while references remain. At zero, its map entry, id list, model block and
  // record are freed and its node is erased.
  if (refs > 0) return;
  MapErase(table + kActorModelMap, model);
  GList_Clear(ids);
  Free(Guest_ReadU32(set + 0x0c));
  Free(set);
  GList_Erase(sets, node);
}
