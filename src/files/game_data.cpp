#include "files/game_data.h"

#include <cstring>

#include "files/game_file.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"

using namespace game_data;

namespace {

constexpr std::uint32_t kPoolSizes[3] = {0x2C0000, 0x170000, 0xA0000};
constexpr std::uint32_t kPoolDescriptorStride = 48;
// The current map in the game-state record: the first side's and the second's.

GuestAddr Malloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
void FreeAligned(GuestAddr p) {
  if (p != 0) Host_FreeAligned(Guest_Ptr(p));
}
void Free(GuestAddr p) {
  if (p != 0) Host_Free(Guest_Ptr(p));
}

// Reads a table front to back; every read checks the bytes left first, so a
// table cut short ends the parse instead of running past the buffer.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::uint32_t size) : p_(bytes), left_(bytes == nullptr ? 0 : size) {}

  std::uint32_t Left() const { return left_; }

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
    if (!Word(&length) || left_ < length) return false;
    if (empty != nullptr) *empty = length == 0;
    GuestAddr copy = 0;
    if (length != 0 || !empty_is_none) {
      if (static_cast<std::uint64_t>(length) + 1 > UINT32_MAX) return false;
      copy = Guest_Addr(Host_Memalign(16, length + 1));
      if (copy == 0) return false;
      std::memcpy(Guest_Ptr(copy), p_, length);
      Guest_WriteU8(copy + length, 0);
    }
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
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * kPointSize;
    if (bytes > left_) return false;
    GuestAddr points = 0;
    if (n != 0) {
      points = Guest_Addr(Host_Memalign(16, static_cast<std::uint32_t>(bytes)));
      if (points == 0) return false;
      std::memcpy(Guest_Ptr(points), p_, bytes);
      Skip(static_cast<std::uint32_t>(bytes));
    }
    PointSet{entry}.count() = static_cast<std::int32_t>(n);
    PointSet{entry}.points() = GuestPtr<SetPoint>(points);
    return true;
  }

 private:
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
  return count < r.Left() / min_bytes ? count : r.Left() / min_bytes;
}

// A table of `count` 12-byte point-set entries (0 when count is 0).
GuestAddr NewEntryTable(std::uint32_t count) {
  return count == 0 ? 0 : Malloc(count * kPointSetSize);  // count <= size / 4: no wrap
}

void FreeEntryTable(GuestAddr table, std::int32_t count) {
  if (table == 0) return;
  for (std::int32_t i = 0; i < count; ++i) FreeAligned(PointSet{table + kPointSetSize * i}.points().get().addr());
  Free(table);
}

void FreeMapInfo(GuestAddr info) {
  for (std::uint32_t field : {kModelFile, kAttrFile, kSkyFile, kWaterFile}) FreeAligned(Guest_ReadU32(info + field));
  Free(info);
}

void FreeMaps(GuestAddr data) {
  const GuestAddr list = data + kMaps;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) FreeMapInfo(GList_NodeValue(n));
  GList_Clear(list);
}

void FreeArea(GuestAddr area) {
  const GuestAddr exits = area + kAreaExits;
  for (GuestAddr n = GMap_Begin(exits); n != GMap_End(exits); n = GMap_Next(n)) {
    const GuestAddr exit = Guest_ReadU32(GMap_NodeValue(n));
    FreeAligned(Guest_ReadU32(exit + 4));
    Free(exit);
  }
  GMap_Clear(exits);
  Free(area);
}

void FreeAreas(GuestAddr data) {
  for (GuestAddr list : {data + kAreas0, data + kAreas1}) {
    for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) FreeArea(GList_NodeValue(n));
    GList_Clear(list);
  }
}

void FreePointSets(GuestAddr data) {
  FreeEntryTable(Guest_ReadU32(data + kDefaultSets), Guest_ReadI32(data + kOwnDefaultSetCount));
  FreeEntryTable(Guest_ReadU32(data + kMapSets), Guest_ReadI32(data + kMapSetCount));
  Guest_WriteU32(data + kDefaultSets, 0);
  Guest_WriteU32(data + kMapSets, 0);
  Guest_WriteI32(data + kOwnDefaultSetCount, 0);
  Guest_WriteI32(data + kMapSetCount, 0);
}

void FreePointGroups(GuestAddr data) {
  const GuestAddr groups = Guest_ReadU32(data + kPointGroups);
  if (groups == 0) return;
  const std::uint32_t count = Guest_ReadU32(groups - 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const GuestAddr array = groups + kGArraySize * i;
    const std::uint32_t items = Guest_ReadU32(array + 4);
    const GuestAddr elements = Guest_ReadU32(array + 8);
    for (std::uint32_t j = 0; j < items; ++j) {
      const GuestAddr item = Guest_ReadU32(elements + 4 * j);
      FreeAligned(Guest_ReadU32(item + 8));
      Free(item);
    }
    Free(elements);
  }
  Free(groups - 16);
  Guest_WriteU32(data + kPointGroups, 0);
}

void FreeAreaTargets(GuestAddr data) {
  FreeEntryTable(Guest_ReadU32(data + kAreaTargets), Guest_ReadI32(data + kOwnAreaTargetCount));
  Guest_WriteU32(data + kAreaTargets, 0);
  Guest_WriteI32(data + kOwnAreaTargetCount, 0);
}

bool ParseMapRecord(Reader& r, GuestAddr info, std::uint32_t version) {
  std::uint32_t id;
  if (!r.Word(&id)) return false;
  Guest_WriteI32(info + kMapId, static_cast<std::int8_t>(id & 0xFF));
  if (!r.String(info + kModelFile, false) || !r.String(info + kAttrFile, false)) return false;
  if (version == 0) return true;
  if (version <= 3) {
    if (!r.WordTo(info + kFillColor)) return false;
    if (version >= 2 && !r.BytesTo(info + kLightColors, 128)) return false;
    return version < 3 || r.BytesTo(info + kMapColor, 16);
  }
  bool no_sky = true, no_water = true;
  if (!r.String(info + kSkyFile, true, &no_sky)) return false;
  if (version >= 5 && !no_sky && !r.WordTo(info + kSkyScale)) return false;
  if (!r.String(info + kWaterFile, true, &no_water)) return false;
  if (version >= 5 && !no_water && !r.WordTo(info + kWaterHeight)) return false;
  if (version >= 6) {
    std::uint32_t flag;
    if (!r.Word(&flag)) return false;
    if (flag != 0 && !r.WordTo(info + kScalar)) return false;
  }
  return r.WordTo(info + kFillColor) && r.BytesTo(info + kLightColors, 128) && r.BytesTo(info + kMapColor, 16);
}

bool ParseArea(Reader& r, GuestAddr area) {
  std::uint32_t exits;
  if (!r.WordTo(area) || !r.WordTo(area + 4) || !r.Word(&exits)) return false;
  for (std::uint32_t e = 0; e < exits; ++e) {
    const GuestAddr exit = Malloc(kExitSize);
    if (exit == 0) return false;
    if (!r.WordTo(exit) || !r.String(exit + 4, true) ||
        GMap_InsertInt(area + kAreaExits, static_cast<std::int32_t>(e), static_cast<std::int32_t>(exit)) == 0) {
      FreeAligned(Guest_ReadU32(exit + 4));
      Free(exit);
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
  return static_cast<std::int32_t>(i);
}

GuestAddr NthArea(GuestAddr data, std::int32_t index, std::int32_t group) {
  if (data == 0 || index < 0 || (group != 0 && group != 1)) return 0;
  const GuestAddr list = data + (group == 0 ? kAreas0 : kAreas1);
  GuestAddr n = GList_First(list);
  for (std::int32_t i = 0; i < index && n != GList_End(list); ++i) n = GList_NodeNext(n);
  return n == GList_End(list) ? 0 : GList_NodeValue(n);
}

GuestAddr FindExit(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr area = NthArea(data, index, group);
  if (area == 0) return 0;
  const GuestAddr node = GMap_Find(area + kAreaExits, exit);
  return node == GMap_End(area + kAreaExits) ? 0 : Guest_ReadU32(GMap_NodeValue(node));
}

void WriteIdentity(GuestAddr at) {
  for (int i = 0; i < 16; ++i) Guest_WriteF32(at + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

using Parser = void (*)(GuestAddr, const std::uint8_t*, std::uint32_t);

void LoadTable(GuestAddr data, std::uint32_t asset, Parser parse) {
  GuestAddr buffer = 0;
  std::int32_t read = 0;
  const GuestAddr file = GameFile_New();
  if (file != 0) {
    GameFile_OpenAsset(file, asset);
    const std::int32_t size = GameFile_Size(file);
    if (size > 0) buffer = Guest_Addr(Host_Memalign(64, static_cast<std::uint32_t>(size)));
    if (buffer != 0) read = GameFile_Read(file, buffer, static_cast<std::uint32_t>(size));
    GameFile_Delete(file);
  }
  parse(data, static_cast<const std::uint8_t*>(Guest_Ptr(buffer)), buffer == 0 ? 0 : static_cast<std::uint32_t>(read));
  FreeAligned(buffer);
}

}  // namespace

GuestAddr GameData_Get() {
  const GuestAddr existing = Guest_ReadU32(kGuestGameDataWord);
  if (existing != 0) return existing;
  const GuestAddr data = Malloc(kAllocSize);
  if (data == 0) return 0;
  GList_Init(data + kMaps);
  GList_Init(data + kAreas0);
  GList_Init(data + kAreas1);
  for (std::uint32_t i = 0; i < 3; ++i) {
    const GuestAddr pool = Guest_Addr(Host_Memalign(64, kPoolSizes[i]));
    Guest_WriteU32(kGuestPoolWords + 4 * i, pool);
    if (pool == 0) continue;
    const GuestAddr descriptor = kGuestPoolDescriptors + kPoolDescriptorStride * i;
    Guest_WriteU32(descriptor, pool);
    Guest_WriteU32(descriptor + 4, kPoolSizes[i]);
    Guest_WriteU32(descriptor + 8, 64);
    Guest_WriteU32(descriptor + 12, 64);
    Guest_WriteU32(pool, 0);
    Guest_WriteU32(pool + 4, (kPoolSizes[i] - 64) / 64);
  }
  Guest_WriteI32(data + kUnused, -1);
  Guest_WriteU32(kGuestGameDataWord, data);
  return data;
}

void GameData_Load(GuestAddr data, std::int32_t force) {
  if (data == 0 || (force == 0 && Guest_ReadI32(data + kLoaded) == 1)) return;
  LoadTable(data, kMapTableAsset, GameData_ParseMaps);
  LoadTable(data, kAreaTableAsset, GameData_ParseAreas);
  LoadTable(data, kPointSetAsset, GameData_ParsePointSets);
  LoadTable(data, kPointGroupAsset, GameData_ParsePointGroups);
  LoadTable(data, kAreaTargetAsset, GameData_ParseAreaTargets);
  Guest_WriteI32(data + kLoaded, 1);
}

void GameData_Release() {
  const GuestAddr data = Guest_ReadU32(kGuestGameDataWord);
  if (data == 0) return;
  FreeMaps(data);
  FreeAreas(data);
  FreePointSets(data);
  FreePointGroups(data);
  FreeAreaTargets(data);
  Guest_WriteU32(data + kCleared, 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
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
  const std::uint32_t count = header & 0xFFFF, version = header >> 16;
  for (std::uint32_t i = 0; i < count; ++i) {
    const GuestAddr info = Malloc(kMapInfoSize);
    if (info == 0) return;
    Guest_WriteF32(info + kScalar, -1.0f);
    const float fourth[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    std::memcpy(Guest_Ptr(info + kLightColors + 48), fourth, sizeof fourth);
    if (!ParseMapRecord(r, info, version) || GList_Insert(data + kMaps, GList_End(data + kMaps), info) == 0) {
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
  const int groups = (header >> 16) >= 2 ? 2 : 1;
  for (int g = 0; g < groups; ++g) {
    const GuestAddr list = data + (g == 0 ? kAreas0 : kAreas1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const GuestAddr area = Malloc(kAreaSize);
      if (area == 0) return;
      GMap_Init(area + kAreaExits);
      if (!ParseArea(r, area) || GList_Insert(list, GList_End(list), area) == 0) {
        FreeArea(area);
        return;
      }
    }
  }
}

void GameData_ParsePointSets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreePointSets(data);
  Guest_WriteI32(data + kAreaCount, 0);
  Reader r(bytes, size);
  std::uint32_t header, map_count = 0;
  if (!r.Word(&header)) return;
  if ((header >> 16) != 0 && !r.Word(&map_count)) return;
  // Each default entry holds at least its count word.
  const std::uint32_t wanted = header & 0xFFFF, room = Plausible(wanted, r, 4);
  const GuestAddr defaults = NewEntryTable(room);
  if (room != 0 && defaults == 0) return;
  const std::int32_t read = ParseEntries(r, defaults, room, true);
  Guest_WriteU32(data + kDefaultSets, defaults);
  Guest_WriteI32(data + kAreaCount, read);
  Guest_WriteI32(data + kOwnDefaultSetCount, read);
  if (static_cast<std::uint32_t>(read) != wanted) return;
  // Each per-map entry holds at least its map id and count.
  const std::uint32_t map_room = Plausible(map_count, r, 8);
  const GuestAddr per_map = NewEntryTable(map_room);
  if (per_map == 0) return;
  std::uint32_t i = 0;
  for (; i < map_room; ++i) {
    const GuestAddr entry = per_map + kPointSetSize * i;
    if (!r.WordTo(entry) || !r.Points(entry)) break;
  }
  Guest_WriteU32(data + kMapSets, per_map);
  Guest_WriteI32(data + kMapSetCount, static_cast<std::int32_t>(i));
}

void GameData_ParsePointGroups(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreePointGroups(data);
  Reader r(bytes, size);
  std::uint32_t count = 0;
  r.Word(&count);
  // Each group holds at least its item count.
  count = Plausible(count, r, 4);
  const GuestAddr block = Malloc(16 + kGArraySize * count);  // count <= size / 4: no wrap
  if (block == 0) return;
  Guest_WriteU32(block + 12, count);
  const GuestAddr groups = block + 16;
  Guest_WriteU32(data + kPointGroups, groups);
  for (std::uint32_t g = 0; g < count; ++g) {
    std::uint32_t items;
    if (!r.Word(&items)) return;
    for (std::uint32_t j = 0; j < items; ++j) {
      const GuestAddr item = Malloc(kPointSetSize);
      if (item == 0) return;
      if (!r.WordTo(item) || !r.Points(item) ||
          GArray_PushInt(groups + kGArraySize * g, static_cast<std::int32_t>(item)) == 0) {
        FreeAligned(PointSet{item}.points().get().addr());
        Free(item);
        return;
      }
    }
  }
}

void GameData_ParseAreaTargets(GuestAddr data, const std::uint8_t* bytes, std::uint32_t size) {
  FreeAreaTargets(data);
  Guest_WriteI32(data + kAreaCount, 0);
  Reader r(bytes, size);
  std::uint32_t count;
  if (!r.Word(&count)) return;
  count = Plausible(count, r, 4);
  const GuestAddr table = NewEntryTable(count);
  if (table == 0) return;
  const std::int32_t read = ParseEntries(r, table, count, false);
  Guest_WriteU32(data + kAreaTargets, table);
  Guest_WriteI32(data + kAreaCount, read);
  Guest_WriteI32(data + kOwnAreaTargetCount, read);
}

GuestAddr GameData_FindMap(GuestAddr data, std::int32_t map_id) {
  if (data == 0) return 0;
  const GuestAddr list = data + kMaps;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr info = GList_NodeValue(n);
    if (Guest_ReadI32(info + kMapId) == map_id) return info;
  }
  return 0;
}

namespace {

std::uint32_t MapWord(GuestAddr data, std::int32_t map_id, std::uint32_t field) {
  const GuestAddr info = GameData_FindMap(data, map_id);
  return info == 0 ? 0 : Guest_ReadU32(info + field);
}
float MapFloat(GuestAddr data, std::int32_t map_id, std::uint32_t field) {
  const GuestAddr info = GameData_FindMap(data, map_id);
  return info == 0 ? 0.0f : Guest_ReadF32(info + field);
}
GuestAddr MapBlock(GuestAddr data, std::int32_t map_id, std::uint32_t field, GuestAddr fallback) {
  const GuestAddr info = GameData_FindMap(data, map_id);
  return info == 0 ? fallback : info + field;
}

}  // namespace

GuestAddr MapInfo_GetModelFile(GuestAddr data, std::int32_t map_id) { return MapWord(data, map_id, kModelFile); }
GuestAddr MapInfo_GetAttrFile(GuestAddr data, std::int32_t map_id) { return MapWord(data, map_id, kAttrFile); }
GuestAddr MapInfo_GetSkyFile(GuestAddr data, std::int32_t map_id) { return MapWord(data, map_id, kSkyFile); }
GuestAddr MapInfo_GetWaterFile(GuestAddr data, std::int32_t map_id) { return MapWord(data, map_id, kWaterFile); }
float MapInfo_GetWaterHeight(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, kWaterHeight); }
float MapInfo_GetSkyScale(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, kSkyScale); }
float MapInfo_GetScalar(GuestAddr data, std::int32_t map_id) { return MapFloat(data, map_id, kScalar); }

std::uint32_t MapInfo_GetFillColor(GuestAddr data, std::int32_t map_id) {
  Guest_WriteU32(kGuestMapFillWord, 0);
  return MapWord(data, map_id, kFillColor);
}

GuestAddr MapInfo_GetLightColors(GuestAddr data, std::int32_t map_id) {
  WriteIdentity(kGuestIdentityLightColors);
  return MapBlock(data, map_id, kLightColors, kGuestIdentityLightColors);
}

GuestAddr MapInfo_GetLightDirections(GuestAddr data, std::int32_t map_id) {
  WriteIdentity(kGuestIdentityLightDirections);
  return MapBlock(data, map_id, kLightDirections, kGuestIdentityLightDirections);
}

GuestAddr MapInfo_GetColor(GuestAddr data, std::int32_t map_id) {
  return MapBlock(data, map_id, kMapColor, kGuestDefaultMapColor);
}

std::int32_t GameData_AreaMap(GuestAddr data, std::int32_t index, std::int32_t group) {
  const GuestAddr area = NthArea(data, index, group);
  return area == 0 ? -1 : Guest_ReadI32(area);
}

std::int32_t GameData_AreaExitTarget(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr e = FindExit(data, index, exit, group);
  return e == 0 ? -1 : Guest_ReadI32(e);
}

GuestAddr GameData_AreaExitName(GuestAddr data, std::int32_t index, std::int32_t exit, std::int32_t group) {
  const GuestAddr e = FindExit(data, index, exit, group);
  return e == 0 ? 0 : Guest_ReadU32(e + 4);
}

GuestAddr GameData_GetPointSet(GuestAddr data, std::int32_t n) {
  if (data == 0) return 0;
  const std::int32_t map_sets = Guest_ReadI32(data + kMapSetCount);
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  if (map_sets > 0 && state != 0) {
    const GameState gs{state};
    const std::int32_t map_id = Guest_ReadU32(kGuestInsideWord) != 0 ? gs.current_map() : gs.setup_map();
    const GuestAddr table = Guest_ReadU32(data + kMapSets);
    for (std::int32_t i = 0; i < map_sets; ++i) {
      const GuestAddr entry = table + kPointSetSize * static_cast<std::uint32_t>(i);
      if (PointSet{entry}.key() == map_id) return entry;
    }
  }
  if (n < 0 || n >= Guest_ReadI32(data + kOwnDefaultSetCount)) return 0;
  return Guest_ReadU32(data + kDefaultSets) + kPointSetSize * static_cast<std::uint32_t>(n);
}

GuestAddr GameData_GetAreaTargets(GuestAddr data, std::int32_t area) {
  if (data == 0 || area < 0 || area >= Guest_ReadI32(data + kOwnAreaTargetCount)) return 0;
  return Guest_ReadU32(data + kAreaTargets) + kPointSetSize * static_cast<std::uint32_t>(area);
}

std::int32_t GameData_PointSetCount(GuestAddr data) {
  return data == 0 ? 0 : Guest_ReadI32(data + kOwnDefaultSetCount);
}
