/*
 * Reads the object kind table and the list of placement files once into host memory, answers
 * queries about kinds by index, and spawns a map's objects from its placement file. Every query
 * goes through Kind or ObjectKinds_Load, so the first one triggers the read and later ones reuse
 * it. Guest copies of kind strings are made lazily and cached per kind until ObjectKinds_Forget
 * frees them.
 */
#include "game/world/objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/archive.h"
#include "game/world/object_classes.h"
#include "guest/heap.h"
#include "platform/stub_log.h"

namespace {

// All host state of the kinds; `loaded` stays true after a failed read, so a missing file is not
// retried.
struct KindData {
  bool loaded = false;
  std::vector<ObjectKind> kinds;
  std::vector<std::string> placement_files;  // by map row
  std::vector<GuestAddr> display_names;      // guest copies, 0 until asked for
  std::vector<GuestAddr> names;              // the same for the names
};

// A function-local static, built on first use.
KindData& Data() {
  static KindData data;
  return data;
}

// Loads first, so any lookup works before an explicit load; null for a negative index or one past
// the table.
const ObjectKind* Kind(std::int32_t index) {
  ObjectKinds_Load();
  const std::vector<ObjectKind>& kinds = Data().kinds;
  if (index < 0 || static_cast<std::size_t>(index) >= kinds.size()) return nullptr;
  return &kinds[static_cast<std::size_t>(index)];
}

// Copied byte-wise, so the float may lie at any offset in the file image.
float F32At(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// -1 until read; then whether QMR_DUMP_OBJECTS is set.
int g_dump = -1;

bool DumpObjects() {
  if (g_dump < 0) g_dump = std::getenv("QMR_DUMP_OBJECTS") != nullptr ? 1 : 0;
  return g_dump == 1;
}

// Reading starts at byte 3. Each record is a 0-terminated byte name, a little-endian UTF-16
// display name ended by a 0 unit, then 16 fixed bytes: three floats and four single bytes. Worked
// example: a three-letter name starting at 3 ends at 7, a one-unit display name plus its 0 unit
// ends at 11, and the fixed part ends the record at 27.
void ParseTable(const std::uint8_t* bytes, std::size_t size) {
  std::vector<ObjectKind>& kinds = Data().kinds;
  constexpr std::size_t kFixed = 16;
  std::size_t at = 3;
  while (at < size) {
    ObjectKind k;
    const std::size_t name_start = at;
    while (at < size && bytes[at] != 0) ++at;
    k.name.assign(reinterpret_cast<const char*>(bytes + name_start), at - name_start);
    ++at;  // the name's 0 byte
    bool ended = false;
    while (at + 2 <= size) {
      const auto unit = static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
      at += 2;
      if (unit == 0) {
        ended = true;
        break;
      }
      k.display_name.push_back(unit);
    }
    // A display name that runs to the end leaves no room for the sizes.
    if (!ended || size - at < kFixed) break;
    for (int i = 0; i < 3; ++i) k.size[i] = F32At(bytes + at + 4 * i);
    k.b0 = bytes[at + 12];
    k.klass = bytes[at + 13];
    k.b2 = bytes[at + 14];
    k.item = bytes[at + 15];
    at += kFixed;
    kinds.push_back(std::move(k));
  }
}

// Names are split on 0 bytes, and a last name without its 0 is still taken. An empty name between
// two 0 bytes still takes a row, so each row number is the name's position in the file.
void ParseList(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::string>& names = Data().placement_files;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t start = at;
    while (at < size && bytes[at] != 0) ++at;
    names.emplace_back(reinterpret_cast<const char*>(bytes + start), at - start);
    ++at;
  }
}

}  // namespace

void ObjectKinds_LoadFrom(const std::uint8_t* table, std::size_t table_size, const std::uint8_t* list,
                          std::size_t list_size) {
  ObjectKinds_Forget();
  // Set after the forget, which resets `loaded` along with everything else.
  Data().loaded = true;
  ParseTable(table, table_size);
  ParseList(list, list_size);
}

void ObjectKinds_Load() {
  KindData& d = Data();
  if (d.loaded) return;
  std::vector<std::uint8_t> table, list;
  // A failed read may leave partial bytes, so they are cleared and an absent file gives no kinds
  // or no rows.
  if (!Archive_Read("object/ObjectName.Lst", table)) table.clear();
  if (!Archive_Read("object/ObjectIom.Lst", list)) list.clear();
  ObjectKinds_LoadFrom(table.data(), table.size(), list.data(), list.size());
  std::printf("[objects] %zu kinds of object, placements for %zu maps\n", d.kinds.size(), d.placement_files.size());
  std::fflush(stdout);
}

void ObjectKinds_Forget() {
  KindData& d = Data();
  // Only cache slots that hold a copy are freed; slots still 0 were never requested or failed.
  for (const std::vector<GuestAddr>* copies : {&d.display_names, &d.names}) {
    for (GuestAddr copy : *copies) {
      if (copy != 0) Host_Free(Guest_Ptr(copy));
    }
  }
  d = KindData{};
  Objects_ForgetShapes();  // shapes are made per kind
}

std::int32_t ObjectKinds_Count() {
  ObjectKinds_Load();
  return static_cast<std::int32_t>(Data().kinds.size());
}

std::int32_t ObjectKinds_GetName(std::int32_t index, ObjectKind* out) {
  const ObjectKind* k = Kind(index);
  if (k == nullptr) return 0;
  out->name = k->name;
  out->display_name = k->display_name;
  std::memcpy(out->size, k->size, sizeof out->size);
  out->b0 = k->klass;
  out->klass = k->b2;
  out->b2 = k->item;
  out->item = k->b0;
  return 1;
}

const ObjectKind* ObjectKinds_Find(std::int32_t kind) { return Kind(kind); }

std::int32_t ObjectKinds_GetClass(std::int32_t kind) {
  const ObjectKind* k = Kind(kind);
  return k != nullptr ? k->klass : -1;
}

std::int32_t ObjectKinds_GetTakeCheck(std::int32_t, std::int32_t kind) {
  const ObjectKind* k = Kind(kind);
  return k != nullptr ? k->item : 0;
}

std::uint8_t ObjectKinds_GetHudTakeCheck(std::int32_t kind) {
  const ObjectKind* k = Kind(kind);
  return k != nullptr ? k->item : 255;
}

namespace {

// The kept guest copy of a kind's string with its 0 unit (of the string's
// own width), made on first request.
template <typename S>
GuestAddr KeptCopy(std::vector<GuestAddr>& cache, std::int32_t kind, const S& text) {
  using Unit = typename S::value_type;
  const auto at = static_cast<std::size_t>(kind);
  if (cache.size() <= at) cache.resize(at + 1, 0);
  if (cache[at] == 0) {
    const std::size_t units = text.size() + 1;
    void* copy = Host_Malloc(static_cast<std::uint32_t>(units * sizeof(Unit)));
    if (copy == nullptr) return 0;
    std::memcpy(copy, text.data(), (units - 1) * sizeof(Unit));
    static_cast<Unit*>(copy)[units - 1] = 0;
    cache[at] = Guest_Addr(copy);
  }
  return cache[at];
}

}  // namespace

GuestAddr ObjectKinds_GetDisplayName(std::int32_t kind) {
  const ObjectKind* k = Kind(kind);
  return k != nullptr ? KeptCopy(Data().display_names, kind, k->display_name) : 0;
}

GuestAddr ObjectKinds_GuestName(std::int32_t kind) {
  const ObjectKind* k = Kind(kind);
  return k != nullptr ? KeptCopy(Data().names, kind, k->name) : 0;
}

std::string Objects_PlacementFile(std::int32_t row) {
  ObjectKinds_Load();
  const std::vector<std::string>& names = Data().placement_files;
  if (row < 0 || static_cast<std::size_t>(row) >= names.size()) return {};
  const std::string& name = names[static_cast<std::size_t>(row)];
  // The suffix test is case-sensitive; a name shorter than three characters is rejected.
  if (name.size() < 3 || name.compare(name.size() - 3, 3, "Iom") != 0) return {};
  return name;
}

void Objects_ForEachPlacement(const std::uint8_t* bytes, std::size_t size,
                              const std::function<void(const ObjectPlacement&)>& visit) {
  // Only the header's first word, the count, is read.
  if (size < kPlacementHeaderSize) return;
  std::int32_t count;
  std::memcpy(&count, bytes, 4);
  // Counted in 64 bits: a count near the top of i32 must not wrap the end.
  for (std::uint64_t k = 0; static_cast<std::int64_t>(k) < count; ++k) {
    // Record k lies at 16 + 80k; the loop ends at the first record that does not fit. Worked
    // example: a 176-byte file with count 3 visits records 0 and 1 (ending at 96 and 176), and
    // record 2 would end at 256.
    if (kPlacementHeaderSize + sizeof(ObjectPlacement) * (k + 1) > size) break;
    ObjectPlacement p;
    std::memcpy(&p, bytes + kPlacementHeaderSize + sizeof(ObjectPlacement) * k, sizeof p);
    visit(p);
  }
}

void Objects_LoadMap(GuestAddr manager, std::int32_t row) {
  ObjectKinds_Load();
  // The kept object is spawned before the placement file is looked up, so a map without one still
  // gets it.
  if (const std::int32_t kept = Guest_ReadI32(manager + objmgr::kKeptKind); kept > 0)
    Objects_Spawn(manager, kept, manager + objmgr::kKeptMatrix);
  const std::string name = Objects_PlacementFile(row);
  if (name.empty()) return;
  std::vector<std::uint8_t> file;
  if (!Archive_Read(name, file)) return;
  // The placement's matrix goes to the spawn as a guest block of its own.
  void* scratch = Guest_Alloc(64);
  if (scratch == nullptr) return;
  const GuestAddr matrix = Guest_Addr(scratch);
  Objects_ForEachPlacement(file.data(), file.size(), [&](const ObjectPlacement& p) {
    if (DumpObjects()) {
      // Prints the matrix's fourth row (position) and its second row.
      std::printf("[objects] map %d: object %d at %.2f %.2f %.2f (up %.2f %.2f %.2f)\n", row, p.kind,
                  static_cast<double>(p.matrix[12]), static_cast<double>(p.matrix[13]),
                  static_cast<double>(p.matrix[14]), static_cast<double>(p.matrix[4]),
                  static_cast<double>(p.matrix[5]), static_cast<double>(p.matrix[6]));
      std::fflush(stdout);
    }
    std::memcpy(scratch, p.matrix, 64);
    Objects_Spawn(manager, p.kind, matrix);
  });
  Guest_Free(scratch);
}

// The next DumpObjects call reads the environment again.
void Objects_ResetForTest() { g_dump = -1; }


