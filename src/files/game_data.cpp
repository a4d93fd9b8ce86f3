/*
 * Builds and serves one world-description record in guest memory, whose address lives in a fixed
 * guest word. GameData_Get creates the record and three aligned pools on first use. GameData_Load
 * reads five archive assets and hands each buffer to its parser. Each parser frees its table's
 * previous contents, reads through a bounds-checked Reader and keeps the entries read whole. The
 * lookups walk the embedded GLists and GMaps or index the entry tables, and give 0, -1 or a
 * default block when nothing matches. GameData_Release frees all of it and clears the guest word.
 */
#include "files/game_data.h"

#include <cstring>

#include "files/game_file.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"

using namespace game_data;

namespace {

// Byte sizes of the three pools, in the order of their words at kGuestPoolWords.
constexpr std::uint32_t kPoolSizes[3] = {0x2C0000, 0x170000, 0xA0000};
// Spacing of the pool descriptors, matching the header's "48 bytes apart".
constexpr std::uint32_t kPoolDescriptorStride = 48;
// The current map in the game-state record: the first side's and the second's.

GuestAddr Malloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
// For blocks from Host_Memalign: names, point blocks, load buffers and pools. A 0 field is
// skipped, so callers can pass absent names or empty point sets as they are.
void FreeAligned(GuestAddr p) {
  if (p != 0) Host_FreeAligned(Guest_Ptr(p));
}
// For blocks from Host_Malloc: records, exits and entry tables. 0 is skipped.
void Free(GuestAddr p) {
  if (p != 0) Host_Free(Guest_Ptr(p));
}

// Reads a table front to back; every read checks the bytes left first, so a
// table cut short ends the parse instead of running past the buffer.
class Reader {
 public:
  // A null buffer counts as zero bytes, so a missing asset fails the first Word and the parser
  // leaves its table empty.
  Reader(const std::uint8_t* bytes, std::uint32_t size) : p_(bytes), left_(bytes == nullptr ? 0 : size) {}

  std::uint32_t Left() const { return left_; }

  // memcpy reads a word at any alignment, in host byte order.
  bool Word(std::uint32_t* out) {
    if (left_ < 4) return false;
    std::memcpy(out, p_, 4);
    Skip(4);
    return true;
  }
  bool WordTo(GuestAddr destination) {
    std::uint32_t w;
    if (!Word(&w)) return false;
    Guest_WriteU32(destination, w);
    return true;
  }
  bool BytesTo(GuestAddr destination, std::uint32_t n) {
    if (left_ < n) return false;
    std::memcpy(Guest_Ptr(destination), p_, n);
    Skip(n);
    return true;
  }
  // A length-prefixed name copied with a terminating zero. An empty name is
  // 0 when `empty_is_none`; `empty` tells whether it was empty.
  bool String(GuestAddr destination, bool empty_is_none, bool* empty = nullptr) {
    std::uint32_t length;
    // The length is checked against the bytes left before anything is allocated, so a huge length
    // fails without allocating.
    if (!Word(&length) || left_ < length) return false;
    if (empty != nullptr) *empty = length == 0;
    GuestAddr copy = 0;
    // With length 0 and empty_is_none set, nothing is allocated and the field gets 0. With
    // empty_is_none clear, a 1-byte block holding only the terminator is made.
    if (length != 0 || !empty_is_none) {
      if (static_cast<std::uint64_t>(length) + 1 > UINT32_MAX) return false;
      copy = Guest_Addr(Host_Memalign(16, length + 1));
      if (copy == 0) return false;
      std::memcpy(Guest_Ptr(copy), p_, length);
      Guest_WriteU8(copy + length, 0);
    }
    // The field is written even when it is 0, so it is always defined after success.
    Guest_WriteU32(destination, copy);
    Skip(length);
    return true;
  }
  // A point count and its points into a point-set entry (+4 count, +8
  // points); the count is checked against the bytes left before the block
  // is allocated.
  bool Points(GuestAddr entry) {
    std::uint32_t n;
    if (!Word(&n)) return false;
    // The product is 64-bit. For example, n = 0x10000000 points of 16 bytes would wrap to 0 in 32
    // bits; widened it exceeds left_ and is rejected.
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * kPointSize;
    if (bytes > left_) return false;
    GuestAddr points = 0;
    if (n != 0) {
      points = Guest_Addr(Host_Memalign(16, static_cast<std::uint32_t>(bytes)));
      if (points == 0) return false;
      std::memcpy(Guest_Ptr(points), p_, bytes);
      Skip(static_cast<std::uint32_t>(bytes));
    }
    // Count and points are written only on success. Callers count only the entries before a
    // failing one, so the free loops never read a half-read entry.
    PointSet{entry}.count() = static_cast<std::int32_t>(n);
    PointSet{entry}.points() = GuestPtr<SetPoint>(points);
    return true;
  }

 private:
  // Unchecked; every caller compares left_ first.
  void Skip(std::uint32_t n) {
    p_ += n;
    left_ -= n;
  }
  const std::uint8_t* p_;
  std::uint32_t left_;
};

// Entries a table may claim when each needs at least `min_bytes` of what is
// left: a count beyond that is cut down before anything is allocated.
std::uint32_t Plausible(std::uint32_t count, const Reader& r, std::uint32_t min_bytes) {
  // For example, with 100 bytes left and min_bytes 4, a claimed 1000 becomes 25 and a claimed 10
  // stays 10.
  return count < r.Left() / min_bytes ? count : r.Left() / min_bytes;
}

// A table of `count` 12-byte point-set entries (0 when count is 0).
GuestAddr NewEntryTable(std::uint32_t count) {
  return count == 0 ? 0 : Malloc(count * kPointSetSize);  // count <= size / 4: no wrap
}

void FreeEntryTable(GuestAddr table, std::int32_t count) {
  if (table == 0) return;
  // Only the first `count` entries are freed, which are the ones parsed whole.
  for (std::int32_t i = 0; i < count; ++i) FreeAligned(PointSet{table + kPointSetSize * i}.points().get().addr());
  Free(table);
}

void FreeMapInfo(GuestAddr info) {
  const MapInfo m{info};
  // Absent sky or water names are 0 and are skipped by FreeAligned.
  for (const auto& file : {m.model_file(), m.attr_file(), m.sky_file(), m.water_file()}) FreeAligned(file.get().addr());
  Free(info);
}

void FreeMaps(GuestAddr data) {
  const GuestAddr list = GameData{data}.maps();
  // Each MapInfo is freed, then GList_Clear drops the nodes.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) FreeMapInfo(GList_NodeValue(n));
  GList_Clear(list);
}

void FreeArea(GuestAddr area) {
  const GuestAddr exits = AreaInfo{area}.exits();
  for (GuestAddr n = GMap_Begin(exits); n != GMap_End(exits); n = GMap_Next(n)) {
    // The map node's value is a word holding the ExitInfo's address.
    const ExitInfo exit{Guest_ReadU32(GMap_NodeValue(n))};
    FreeAligned(exit.text().get().addr());
    Free(exit.addr());
  }
  GMap_Clear(exits);
  Free(area);
}

void FreeAreas(GuestAddr data) {
  // Both groups are freed; group 1 is empty when the area table held only one.
  for (GuestAddr list : {GameData{data}.areas(0), GameData{data}.areas(1)}) {
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) FreeArea(GList_NodeValue(n));
    GList_Clear(list);
  }
}

void FreePointSets(GuestAddr data) {
  const GameData gd{data};
  // Uses each table's own count, because area_count may hold the area-target count.
  FreeEntryTable(gd.default_sets().get().addr(), gd.own_default_set_count());
  FreeEntryTable(gd.map_sets().get().addr(), gd.map_set_count());
  // Pointers and counts are zeroed, so a later free or a failed re-parse touches nothing twice.
  gd.default_sets() = nullptr;
  gd.map_sets() = nullptr;
  gd.own_default_set_count() = 0;
  gd.map_set_count() = 0;
}

void FreePointGroups(GuestAddr data) {
  const GameData gd{data};
  // No block means the groups were never parsed.
  if (!gd.point_groups()) return;
  const std::uint32_t count = gd.point_group_count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const PointGroup group = gd.point_group(i);
    const std::uint32_t items = group.count();
    for (std::uint32_t j = 0; j < items; ++j) {
      const GuestPtr<PointSet> item = group.set(j);
      FreeAligned(item->points().get().addr());
      Free(item.addr());
    }
    Free(group.data().get().addr());
  }
  // The block starts 16 bytes before the first group, at the header allocated in
  // GameData_ParsePointGroups.
  Free(gd.point_groups().get().addr() - 16);
  gd.point_groups() = nullptr;
}

void FreeAreaTargets(GuestAddr data) {
  const GameData gd{data};
  FreeEntryTable(gd.area_targets().get().addr(), gd.own_area_target_count());
  gd.area_targets() = nullptr;
  gd.own_area_target_count() = 0;
}

bool ParseMapRecord(Reader& r, GuestAddr info, std::uint32_t version) {
  std::uint32_t id;
  if (!r.Word(&id)) return false;
  const MapInfo m{info};
  // Only the low byte is kept, sign-extended: an id word 0x1FF is stored as -1.
  m.map_id() = static_cast<std::int8_t>(id & 0xFF);
  if (!r.String(m.model_file().addr(), false) || !r.String(m.attr_file().addr(), false)) return false;
  // Version 0 records hold only the id and the two names.
  if (version == 0) return true;
  // The colours and then the directions, one block.
  constexpr std::uint32_t kLights = decltype(m.light_colors())::kSize + decltype(m.light_directions())::kSize;
  // Versions 1 to 3: the fill colour; from version 2 the lights; at version 3 the colour. Version
  // 1 returns true after the fill colour.
  if (version <= 3) {
    if (!r.WordTo(m.fill_color().addr())) return false;
    if (version >= 2 && !r.BytesTo(m.light_colors().addr(), kLights)) return false;
    return version < 3 || r.BytesTo(m.color().addr(), m.color().kSize);
  }
  // Version 4 and later start with the sky and water names. From version 5, each non-empty name is
  // followed by its scale or height; from version 6 a flag word follows. Then come the fill
  // colour, lights and colour.
  bool no_sky = true, no_water = true;
  if (!r.String(m.sky_file().addr(), true, &no_sky)) return false;
  if (version >= 5 && !no_sky && !r.WordTo(m.sky_scale().addr())) return false;
  if (!r.String(m.water_file().addr(), true, &no_water)) return false;
  if (version >= 5 && !no_water && !r.WordTo(m.water_height().addr())) return false;
  if (version >= 6) {
    std::uint32_t flag;
    if (!r.Word(&flag)) return false;
    // A flag of 0 leaves scalar at the -1.0 set by GameData_ParseMaps.
    if (flag != 0 && !r.WordTo(m.scalar().addr())) return false;
  }
  return r.WordTo(m.fill_color().addr()) && r.BytesTo(m.light_colors().addr(), kLights) &&
         r.BytesTo(m.color().addr(), m.color().kSize);
}

bool ParseArea(Reader& r, GuestAddr area) {
  const AreaInfo a{area};
  std::uint32_t exits;
  // The record's map id and second word are copied as they are, then the exit count is read.
  if (!r.WordTo(a.map_id().addr()) || !r.WordTo(a.second_word().addr()) || !r.Word(&exits)) return false;
  for (std::uint32_t e = 0; e < exits; ++e) {
    // Each exit gets its own record, keyed in the GMap by its position e.
    const ExitInfo exit{Malloc(ExitInfo::kSize)};
    // Exits already inserted stay in the map; the caller's FreeArea frees them.
    if (!exit) return false;
    if (!r.WordTo(exit.target().addr()) || !r.String(exit.text().addr(), true) ||
        GMap_InsertInt(a.exits(), static_cast<std::int32_t>(e), static_cast<std::int32_t>(exit.addr())) == 0) {
      FreeAligned(exit.text().get().addr());
      Free(exit.addr());
      return false;
    }
  }
  return true;
}

// Entries of {word n, n points}, keyed by their index when `keyed`; returns
// how many were read whole.
std::int32_t ParseEntries(Reader& r, GuestAddr table, std::uint32_t count, bool keyed) {
  std::uint32_t i = 0;
  for (; i < count; ++i) {
    const GuestAddr entry = table + kPointSetSize * i;
    if (keyed) PointSet{entry}.key() = static_cast<std::int32_t>(i);
    if (!r.Points(entry)) break;
  }
  // The failing entry is not counted, so the count covers only entries read whole.
  return static_cast<std::int32_t>(i);
}

GuestAddr NthArea(GuestAddr data, std::int32_t index, std::int32_t group) {
  // areas() maps any nonzero group to group 1, so only 0 and 1 are accepted here.
  if (data == 0 || index < 0 || (group != 0 && group != 1)) return 0;
  const GuestAddr list = GameData{data}.areas(group);
  GuestAddr n = GList_First(list);
  // For example, index 3 in a list of 2 records reaches the end and gives 0.
  for (std::int32_t i = 0; i < index && n != GList_End(list); ++i) n = GList_NodeNext(n);
  return n == GList_End(list) ? 0 : GList_NodeValue(n);
}

GuestAddr FindExit(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr area = NthArea(data, index, group);
  if (area == 0) return 0;
  const GuestAddr exits = AreaInfo{area}.exits();
  const GuestAddr node = GMap_Find(exits, exit);
  // Looked up by the exit number used as the key in ParseArea.
  return node == GMap_End(exits) ? 0 : Guest_ReadU32(GMap_NodeValue(node));
}

void WriteIdentity(GuestAddr at) {
  // i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
  for (int i = 0; i < 16; ++i) Guest_WriteF32(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

using Parser = void (*)(GuestAddr, const std::uint8_t*, std::uint32_t);

// The file is closed before parsing, and the parser runs even when nothing was read, so a missing
// asset still clears the old table.
void LoadTable(GuestAddr data, std::uint32_t asset, Parser parse) {
  GuestAddr buffer = 0;
  std::int32_t read = 0;
  const GuestAddr file = GameFile_New();
  if (file != 0) {
    GameFile_OpenAsset(file, asset);
    const std::int32_t size = GameFile_Size(file);
    // A size of 0 or less leaves buffer 0.
    if (size > 0) buffer = Guest_Addr(Host_Memalign(64, static_cast<std::uint32_t>(size)));
    if (buffer != 0) read = GameFile_Read(file, buffer, static_cast<std::uint32_t>(size));
    GameFile_Delete(file);
  }
  // The parser is given the bytes actually read, so a short read parses fewer bytes.
  parse(data, static_cast<const std::uint8_t*>(Guest_Ptr(buffer)), buffer == 0 ? 0 : static_cast<std::uint32_t>(read));
  FreeAligned(buffer);
}

}  // namespace

GuestAddr GameData_Get() {
  // A second call returns the record already stored.
  const GuestAddr existing = Guest_ReadU32(kGuestGameDataWord);
  if (existing != 0) return existing;
  const GuestAddr data = Malloc(kAllocSize);
  if (data == 0) return 0;
  const GameData gd{data};
  // The lists are set up before any parse, because both the parsers and the frees walk them.
  GList_Init(gd.maps());
  GList_Init(gd.areas(0));
  GList_Init(gd.areas(1));
  // The pool word is written even when it is 0, so Release frees only pools that exist.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const GuestAddr pool = Guest_Addr(Host_Memalign(64, kPoolSizes[i]));
    Guest_WriteU32(kGuestPoolWords + 4 * i, pool);
    // A pool that failed to allocate leaves its descriptor untouched.
    if (pool == 0) continue;
    const GuestAddr descriptor = kGuestPoolDescriptors + kPoolDescriptorStride * i;
    Guest_WriteU32(descriptor, pool);
    Guest_WriteU32(descriptor + 4, kPoolSizes[i]);
    Guest_WriteU32(descriptor + 8, 64);
    Guest_WriteU32(descriptor + 12, 64);
    Guest_WriteU32(pool, 0);
    // The pool's second word is its count of 64-byte units after the first: (0xA0000 - 64) / 64 =
    // 10239 for the third pool.
    Guest_WriteU32(pool + 4, (kPoolSizes[i] - 64) / 64);
  }
  gd.unused() = -1;
  // The record is published last; a failed Malloc leaves the word 0, so the next call retries.
  Guest_WriteU32(kGuestGameDataWord, data);
  return data;
}

void GameData_Load(GuestAddr data, std::int32_t force) {
  // Any nonzero force reloads; each parser frees its old contents first.
  if (data == 0 || (force == 0 && GameData{data}.loaded() == 1)) return;
  // Asset 37 is parsed before asset 39, so area_count ends up holding the area-target count.
  LoadTable(data, kMapTableAsset, GameData_ParseMaps);
  LoadTable(data, kAreaTableAsset, GameData_ParseAreas);
  LoadTable(data, kPointSetAsset, GameData_ParsePointSets);
  LoadTable(data, kPointGroupAsset, GameData_ParsePointGroups);
  LoadTable(data, kAreaTargetAsset, GameData_ParseAreaTargets);
  // Set even when tables were missing or cut short.
  GameData{data}.loaded() = 1;
}

// Works on the record in the singleton word, not on a parameter.
void GameData_Release() {
  const GuestAddr data = Guest_ReadU32(kGuestGameDataWord);
  if (data == 0) return;
  FreeMaps(data);
  FreeAreas(data);
  FreePointSets(data);
  FreePointGroups(data);
  FreeAreaTargets(data);
  GameData{data}.cleared() = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Each pool's word is cleared so a later Get allocates new ones.
    FreeAligned(Guest_ReadU32(kGuestPoolWords + 4 * i));
    Guest_WriteU32(kGuestPoolWords + 4 * i, 0);
  }
  Free(data);
  Guest_WriteU32(kGuestGameDataWord, 0);
}

void GameData_ParseMaps(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreeMaps(data);
  Reader r(bytes, size);
  std::uint32_t header;
  if (!r.Word(&header)) return;
  // For example, header 0x00050012 gives 18 records at version 5.
  const std::uint32_t count = header & 0xFFFF, version = header >> 16;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GuestAddr info = Malloc(MapInfo::kSize);
    // Allocation failure stops the parse; maps already listed are kept.
    if (info == 0) return;
    const MapInfo m{info};
    // Defaults are set before parsing because older versions never write these fields.
    m.scalar() = -1.0f;
    // The fourth light colour.
    const float fourth[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Elements 12 to 15 are the last of the four colour vectors. Versions 2 and later overwrite
    // them with the file's lights.
    for (std::uint32_t k = 0; k < 4; ++k) m.light_colors()[12 + k] = fourth[k];
    const GuestAddr list = GameData{data}.maps();
    // Records are appended in file order. A failing record is freed here and earlier records stay.
    if (!ParseMapRecord(r, info, version) || GList_Insert(list, GList_End(list), info) == 0) {
      FreeMapInfo(info);
      return;
    }
  }
}

void GameData_ParseAreas(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreeAreas(data);
  Reader r(bytes, size);
  std::uint32_t header;
  if (!r.Word(&header)) return;
  const std::uint32_t count = header & 0xFFFF;
  // Version 2 and later hold two groups of `count` records each; otherwise group 1 stays empty.
  const int groups = (header >> 16) >= 2 ? 2 : 1;
  for (int g = 0; g < groups; ++g) {
    const GuestAddr list = GameData{data}.areas(g);
    for (std::uint32_t i = 0; i < count; ++i) {
      const GuestAddr area = Malloc(AreaInfo::kSize);
      if (area == 0) return;
      // The GMap is initialised before parsing so FreeArea can clear it after any failure.
      GMap_Init(AreaInfo{area}.exits());
      if (!ParseArea(r, area) || GList_Insert(list, GList_End(list), area) == 0) {
        FreeArea(area);
        return;
      }
    }
  }
}

void GameData_ParsePointSets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreePointSets(data);
  const GameData gd{data};
  // Zeroed first, so a failed parse leaves 0.
  gd.area_count() = 0;
  Reader r(bytes, size);
  std::uint32_t header, map_count = 0;
  if (!r.Word(&header)) return;
  // A nonzero version means a per-map count word follows.
  if ((header >> 16) != 0 && !r.Word(&map_count)) return;
  // Each default entry holds at least its count word.
  const std::uint32_t wanted = header & 0xFFFF, room = Plausible(wanted, r, 4);
  const GuestAddr defaults = NewEntryTable(room);
  // A missing table is a failure only when entries were claimed.
  if (room != 0 && defaults == 0) return;
  const std::int32_t read = ParseEntries(r, defaults, room, true);
  gd.default_sets() = GuestPtr<PointSet>(defaults);
  gd.area_count() = read;
  gd.own_default_set_count() = read;
  // The per-map table is read only when every default entry was read whole.
  if (static_cast<std::uint32_t>(read) != wanted) return;
  // Each per-map entry holds at least its map id and count.
  const std::uint32_t map_room = Plausible(map_count, r, 8);
  const GuestAddr per_map = NewEntryTable(map_room);
  // NewEntryTable gives 0 when map_room is 0 too, leaving no per-map table.
  if (per_map == 0) return;
  std::uint32_t i = 0;
  for (; i < map_room; ++i) {
    const GuestAddr entry = per_map + kPointSetSize * i;
    // Each per-map entry holds its map id, then its points.
    if (!r.WordTo(entry) || !r.Points(entry)) break;
  }
  gd.map_sets() = GuestPtr<PointSet>(per_map);
  // Counts only the entries read whole.
  gd.map_set_count() = static_cast<std::int32_t>(i);
}

void GameData_ParsePointGroups(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreePointGroups(data);
  Reader r(bytes, size);
  std::uint32_t count = 0;
  // A failed read leaves count 0, which gives a block holding only the 16-byte header.
  r.Word(&count);
  // Each group holds at least its item count.
  count = Plausible(count, r, 4);
  const GuestAddr block = Malloc(16 + kGArraySize * count);  // count <= size / 4: no wrap
  if (block == 0) return;
  // point_group_count reads this word 4 bytes before the first group.
  Guest_WriteU32(block + 12, count);
  const GameData gd{data};
  gd.point_groups() = GuestPtr<PointGroup>(block + 16);
  for (std::uint32_t g = 0; g < count; ++g) {
    std::uint32_t items;
    if (!r.Word(&items)) return;
    for (std::uint32_t j = 0; j < items; ++j) {
      const GuestAddr item = Malloc(PointSet::kSize);
      if (item == 0) return;
      // Each item holds its key word, then its points. Its guest address is pushed into group g.
      if (!r.WordTo(PointSet{item}.key().addr()) || !r.Points(item) ||
          GArray_PushInt(gd.point_group(g).addr(), static_cast<std::int32_t>(item)) == 0) {
        // Only the failing item is freed here; items already pushed are freed by FreePointGroups.
        FreeAligned(PointSet{item}.points().get().addr());
        Free(item);
        return;
      }
    }
  }
}

void GameData_ParseAreaTargets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreeAreaTargets(data);
  const GameData gd{data};
  // Zeroed first, so a failed parse leaves 0.
  gd.area_count() = 0;
  Reader r(bytes, size);
  std::uint32_t count;
  if (!r.Word(&count)) return;
  count = Plausible(count, r, 4);
  const GuestAddr table = NewEntryTable(count);
  // A count of 0 gives no table, and area_count stays 0.
  if (table == 0) return;
  const std::int32_t read = ParseEntries(r, table, count, false);
  gd.area_targets() = GuestPtr<PointSet>(table);
  gd.area_count() = read;
  gd.own_area_target_count() = read;
}

// Linear search; the first match wins. Stored ids are sign-extended low bytes, so a table id of
// 200 is found under -56.
GuestAddr GameData_FindMap(GuestAddr data, std::int32_t map_id) {
  if (data == 0) return 0;
  const GuestAddr list = GameData{data}.maps();
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr info = GList_NodeValue(n);
    if (MapInfo{info}.map_id() == map_id) return info;
  }
  return 0;
}

namespace {

// A field of the map's record, or `none` when the id is not in the table.
template <typename Field>
auto OfMap(GuestAddr data, std::int32_t map_id, Field field, decltype(field(MapInfo{0})) none) {
  // Shared by the MapInfo getters: the field's value, or `none` for an unknown id or a null
  // record.
  const GuestAddr info = GameData_FindMap(data, map_id);
  return info == 0 ? none : field(MapInfo{info});
}

GuestAddr MapFile(GuestAddr data, std::int32_t map_id, GuestPtrField<GuestField<char>> (MapInfo::*file)() const) {
  return OfMap(data, map_id, [file](MapInfo m) { return (m.*file)().get().addr(); }, 0);
}
float MapFloat(GuestAddr data, std::int32_t map_id, GuestField<float> (MapInfo::*value)() const) {
  return OfMap(data, map_id, [value](MapInfo m) { return (m.*value)().get(); }, 0.0f);
}

}  // namespace

GuestAddr MapInfo_GetModelFile(GuestAddr data, std::int32_t map_id) { return MapFile(data, map_id, &MapInfo::model_file); }
GuestAddr MapInfo_GetAttrFile(GuestAddr data, std::int32_t map_id) { return MapFile(data, map_id, &MapInfo::attr_file); }
GuestAddr MapInfo_GetSkyFile(GuestAddr data, std::int32_t map_id) { return MapFile(data, map_id, &MapInfo::sky_file); }
GuestAddr MapInfo_GetWaterFile(GuestAddr data, std::int32_t map_id) { return MapFile(data, map_id, &MapInfo::water_file); }
float MapInfo_GetWaterHeight(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, &MapInfo::water_height); }
float MapInfo_GetSkyScale(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, &MapInfo::sky_scale); }
float MapInfo_GetScalar(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, &MapInfo::scalar); }

std::uint32_t MapInfo_GetFillColor(GuestAddr data, std::int32_t map_id) {
  // The guest word is cleared on every call, whether or not the id is found.
  Guest_WriteU32(kGuestMapFillWord, 0);
  return OfMap(data, map_id, [](MapInfo m) { return m.fill_color().get(); }, 0u);
}

GuestAddr MapInfo_GetLightColors(GuestAddr data, std::int32_t map_id) {
  // The identity block is rewritten on every call, so the returned default never keeps earlier
  // changes.
  WriteIdentity(kGuestIdentityLightColors);
  return OfMap(data, map_id, [](MapInfo m) { return m.light_colors().addr(); }, kGuestIdentityLightColors);
}

GuestAddr MapInfo_GetLightDirections(GuestAddr data, std::int32_t map_id) {
  WriteIdentity(kGuestIdentityLightDirections);
  return OfMap(data, map_id, [](MapInfo m) { return m.light_directions().addr(); }, kGuestIdentityLightDirections);
}

GuestAddr MapInfo_GetColor(GuestAddr data, std::int32_t map_id) {
  return OfMap(data, map_id, [](MapInfo m) { return m.color().addr(); }, kGuestDefaultMapColor);
}

std::int32_t GameData_AreaMap(GuestAddr data, std::int32_t index, std::int32_t group) {
  const GuestAddr area = NthArea(data, index, group);
  // The area's stored map id, or -1 when there is no such record.
  return area == 0 ? -1 : AreaInfo{area}.map_id().get();
}

std::int32_t GameData_AreaExitTarget(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr e = FindExit(data, index, exit, group);
  // The target is the exit's first word.
  return e == 0 ? -1 : Guest_ReadI32(e);
}

GuestAddr GameData_AreaExitName(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr e = FindExit(data, index, exit, group);
  // The text address is at +4 and is 0 for an empty text.
  return e == 0 ? 0 : Guest_ReadU32(e + 4);
}

namespace {

// Entry i of a point-set table; the caller bounds i by the table's count.
GuestAddr Entry(GuestPtrField<PointSet> table, std::int32_t i) {
  // Entries are 12 bytes apart.
  return table.get().addr() + PointSet::kSize * static_cast<std::uint32_t>(i);
}

}  // namespace

GuestAddr GameData_GetPointSet(GuestAddr data, std::int32_t n) {
  if (data == 0) return 0;
  const GameData gd{data};
  const std::int32_t map_sets = gd.map_set_count();
  // The per-map search needs the game-state record; without it, only the default table is used.
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  if (map_sets > 0 && state != 0) {
    const GameState gs{state};
    // A nonzero inside word selects the current map, otherwise the set-up map.
    const std::int32_t map_id = Guest_ReadU32(kGuestInsideWord) != 0 ? gs.current_map() : gs.setup_map();
    // The first per-map entry whose key equals the map id wins, and n is ignored then.
    for (std::int32_t i = 0; i < map_sets; ++i) {
      const GuestAddr entry = Entry(gd.map_sets(), i);
      if (PointSet{entry}.key() == map_id) return entry;
    }
  }
  // Bounded by the table's own count rather than the shared area_count.
  if (n < 0 || n >= gd.own_default_set_count()) return 0;
  return Entry(gd.default_sets(), n);
}

GuestAddr GameData_GetAreaTargets(GuestAddr data, std::int32_t area) {
  // The area-target table's own count bounds the index.
  if (data == 0 || area < 0 || area >= GameData{data}.own_area_target_count()) return 0;
  return Entry(GameData{data}.area_targets(), area);
}

std::int32_t GameData_PointSetCount(GuestAddr data) { return data == 0 ? 0 : GameData{data}.own_default_set_count().get(); }
