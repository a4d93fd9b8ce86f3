/*
 * Keeps a host-side companion for each guest map object, keyed by the object's guest address, and
 * fills it with the files the map needs. Map_Ctor zeroes the guest object, gives it a grid holder
 * word and a fresh companion. Map_LoadFile reads each step's file into the sky, the water, the map
 * model or a guest copy of the attribute file, and Map_LoadDone then builds the grid or sets the
 * guest loaded byte. `current` names the companion the world is drawn from, and it is cleared
 * whenever that companion is replaced or destroyed.
 */
#include "native/native_map.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "files/archive.h"
#include "files/game_data.h"
#include "game/world/map_grid.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "native/model_draw.h"
#include "platform/stub_log.h"

namespace {

// Built on first use. Companions sit behind unique_ptr, so a NativeMap pointer stays valid until
// Map_Ctor replaces its entry or Map_Destroy erases it.
std::map<GuestAddr, std::unique_ptr<NativeMap>>& Table() {
  static std::map<GuestAddr, std::unique_ptr<NativeMap>> table;
  return table;
}

// Points into Table(). Map_Ctor and Map_Destroy reset it before the companion it names goes away.
NativeMap* current = nullptr;

// The index of the model's name in the map table, -1 when it is not there.
std::int32_t MapIdOf(const std::string& name) {
  const GuestAddr data = GameData_Get();
  // With no game data there is no map table to search, so the id is -1.
  if (data == 0) return -1;
  GameData_Load(data, 0);
  const GuestAddr list = GameData{data}.maps();
  std::int32_t index = 0;
  // The index counts every node, including entries with no model file, so it is the node's
  // position in the list.
  for (GuestAddr node = GList_First(list); node != 0 && node != GList_End(list); node = GList_NodeNext(node), ++index) {
    const GuestAddr info = GList_NodeValue(node);
    const GuestPtr<GuestField<char>> file = info == 0 ? GuestPtr<GuestField<char>>() : MapInfo{info}.model_file().get();
    if (!file) continue;
    const char* text = static_cast<const char*>(Guest_Ptr(file.addr()));
    // The lengths must match as well, so a name that is only a prefix of a table entry, or the
    // reverse, is no match.
    if (std::strlen(text) == name.size() && std::memcmp(text, name.data(), name.size()) == 0) return index;
  }
  return -1;
}

// Releases what the model held, then resets it to the type -1 that a new NativeMap starts with.
void EmptyModel(NativeModel& m) {
  Model_Clear(m);
  m = NativeModel{};
  m.type = -1;
}

std::int32_t LoadAttributes(GuestAddr map, const char* name, const std::vector<std::uint8_t>& bytes) {
  // A grid built on the old copy points into it: it goes first (the holder stays).
  const MapObject o{map};
  MapGrid_Free(o.grid_holder().get().addr(), 0);
  if (const GuestPtr<MapAttrFile> old = o.attr_copy()) Guest_Free(Guest_Ptr(old.addr()));
  o.attr_copy() = nullptr;
  // Never null here, because the only caller has already found the companion.
  NativeMap* native = Map_Find(map);
  // The companion's view of the copy is cleared before the check, so a refused or failed load
  // leaves the map with no attribute data rather than the old data.
  native->attr_data = 0;
  native->attr_size = 0;
  // A non-null reason means the bytes fail the grid's checks; the reason is logged and the step
  // reports 0.
  if (const char* why = MapGrid_CheckFile(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "[world] attribute file %s refused: %s\n", name, why);
    return 0;
  }
  // The copy goes into guest memory because the map object's attribute word and the later grid
  // build take a guest address.
  void* copy = Guest_Alloc(static_cast<std::uint32_t>(bytes.size()));
  if (copy == nullptr) return 0;
  std::memcpy(copy, bytes.data(), bytes.size());
  o.attr_copy() = GuestPtr<MapAttrFile>(Guest_Addr(copy));
  native->attr_file = name;
  native->attr_data = Guest_Addr(copy);
  native->attr_size = static_cast<std::uint32_t>(bytes.size());
  return 1;
}

}  // namespace

void World_StubNote(const char* text) { Stub_LogOnce(text); }

NativeMap* Map_Find(GuestAddr map) {
  auto& t = Table();
  const auto it = t.find(map);
  return it == t.end() ? nullptr : it->second.get();
}

NativeMap* Map_Current() { return current; }
void Map_SetCurrent(NativeMap* map) { current = map; }

GuestAddr Map_Ctor(GuestAddr map) {
  World_StubNote("world: the map loader reads and draws natively (the map state over it is decompiled)");
  // The whole guest object is zeroed, so every field starts at 0 before the holder is stored.
  std::memset(Guest_Ptr(map), 0, kMapObjectSize);
  // A 4-byte holder word for the grid. If the allocation fails, 0 is stored and the holder is not
  // cleared.
  const GuestAddr holder = Guest_Addr(Guest_Alloc(4));
  if (holder != 0) MapGrid_Clear(holder);
  MapObject{map}.grid_holder() = GuestPtr<MapGridCell>(holder);
  auto native = std::make_unique<NativeMap>();
  native->grid_holder = holder;
  auto& slot = Table()[map];
  // Constructing over an address that already has a companion replaces it. If that companion was
  // current, current is dropped first so it never names a freed companion.
  if (slot && slot.get() == current) current = nullptr;
  slot = std::move(native);
  return map;
}

GuestAddr Map_Destroy(GuestAddr map, std::int32_t flag) {
  if (map == 0) return 0;
  auto& t = Table();
  if (const auto it = t.find(map); it != t.end()) {
    NativeMap& m = *it->second;
    // Unset before the erase, so Map_Current never returns the freed companion.
    if (current == &m) current = nullptr;
    Model_Clear(m.model);
    Model_Clear(m.sky);
    hal::gs::TextureSet_Release(m.water);
    t.erase(it);
  }
  const MapObject o{map};
  if (const GuestPtr<MapAttrFile> copy = o.attr_copy()) Guest_Free(Guest_Ptr(copy.addr()));
  o.attr_copy() = nullptr;
  MapGrid_Free(o.grid_holder().get().addr(), 1);
  o.grid_holder() = nullptr;
  // Only the low 16 bits count, read as signed. A flag of 1 frees the guest object, while 0,
  // 0x10000 (low half 0) and 0xffff (-1) leave it allocated.
  if (static_cast<std::int16_t>(flag & 0xffff) > 0) Guest_Free(Guest_Ptr(map));
  return map;
}

std::int32_t Map_LoadFile(GuestAddr map, const char* name, std::int32_t kind) {
  NativeMap* m = Map_Find(map);
  if (m == nullptr || name == nullptr || name[0] == '\0') return 0;
  // Kinds other than 0, 1, 2, 3 and 6 are refused before any file is read.
  if (kind != 0 && kind != 1 && kind != 2 && kind != 6 && kind != 3) return 0;
  std::vector<std::uint8_t> bytes;
  if (!Archive_Read(name, bytes)) return 0;
  switch (kind) {
    case 0:
      Model_Clear(m->sky);
      m->sky = NativeModel{};
      m->sky_present = Model_Load(m->sky, bytes) ? 1 : 0;
      if (m->sky_present) {
        std::printf("[world] sky: %s (scale %.2f, %zu bones)\n", name, static_cast<double>(m->sky_scale),
                    m->sky.bones.size());
        std::fflush(stdout);
      }
      // The sky step returns 1 even when the model cannot be read; sky_present records whether
      // there is a sky to draw.
      return 1;
    case 1:
      hal::gs::TextureSet_Release(m->water);
      // Water counts as present only when the set loaded and holds at least one frame.
      m->water_present = hal::gs::TextureSet_Load(m->water, bytes) && !m->water.entries.empty() ? 1 : 0;
      if (m->water_present) {
        std::printf("[world] water: %s (%zu frames) at %.2f\n", name, m->water.entries.size(),
                    static_cast<double>(m->water_height));
        std::fflush(stdout);
      }
      return 1;
    case 3:
      return LoadAttributes(map, name, bytes);
    // Kinds 2 and 6 both land here. The old model is emptied first, so a failed load leaves an
    // empty model of type -1.
    default:
      EmptyModel(m->model);
      m->model_loaded = Model_Load(m->model, bytes) ? 1 : 0;
      if (!m->model_loaded) {
        std::fprintf(stderr, "[world] map %s could not be loaded\n", name);
        return 0;
      }
      m->model_file = name;
      // Looked up by the stored file name in the game's map table; -1 when the name is not listed.
      m->map_id = MapIdOf(m->model_file);
      m->ground = GroundLightGrid{};
      std::printf("[world] map %d: %s\n", m->map_id, name);
      std::fflush(stdout);
      return 1;
  }
}

std::int32_t Map_LoadDone(GuestAddr map, std::int32_t /*unused*/, std::int32_t kind) {
  if (Map_Find(map) == nullptr) return 0;
  // Kind 3 builds the grid over the guest attribute copy that LoadAttributes stored, and kind 2
  // sets the guest loaded byte. Other kinds, 6 included, only report success.
  if (kind == 3) {
    MapGrid_Load(MapObject{map}.grid_holder().get().addr(), MapObject{map}.attr_copy().get().addr());
  } else if (kind == 2) {
    MapObject{map}.model_loaded() = 1;
  }
  return 1;
}

void Map_SyncModelFlag(GuestAddr map, std::int32_t /*unused*/) {
  // Copies the companion's loaded state into the guest byte as 0 or 1.
  if (NativeMap* m = Map_Find(map)) MapObject{map}.model_loaded() = m->model_loaded ? 1 : 0;
}

NativeMap* Map_BuildGridAndActivate(GuestAddr map, GuestAddr attr_data) {
  NativeMap* m = Map_Find(map);
  if (m == nullptr) return nullptr;
  // Builds the grid over the given data, not over the map object's own copy, then makes this map
  // the one drawn.
  MapGrid_Load(MapObject{map}.grid_holder().get().addr(), attr_data);
  current = m;
  return m;
}

void Map_SetSkyScale(float scale, GuestAddr map) {
  // A non-positive or NaN scale becomes 1.0: 0 and -2 both give 1.0, while 0.5 stays 0.5.
  if (NativeMap* m = Map_Find(map)) m->sky_scale = scale > 0.0f ? scale : 1.0f;
}

void Map_SetWaterHeight(float height, GuestAddr map) {
  if (NativeMap* m = Map_Find(map)) m->water_height = height;
}
