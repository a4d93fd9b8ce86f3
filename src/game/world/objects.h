#pragma once
// The map objects and their kinds: the kind table "object/ObjectName.Lst",
// the list of placement files "object/ObjectIom.Lst" and the placement files
// themselves, read once (kinds and list) or per map (placements).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "game/world/object_placement.h"
#include "guest/memory.h"

// One kind of object, in the kind table's order. The four bytes are
// interpreted by the kind's class; `klass` picks the class itself.
struct ObjectKind {
  std::string name;             // also the name its model is drawn under
  std::u16string display_name;
  float size[3] = {};
  std::uint8_t b0 = 0;
  std::uint8_t klass = 0;
  std::uint8_t b2 = 0;
  std::uint8_t item = 0;        // item number taken or dropped, 0 none
};

// The object manager (128 guest bytes): the words the objects use.
namespace objmgr {
inline constexpr std::uint32_t kList = 0x00, kVolumes = 0x18, kKeptMatrix = 0x30, kKeptKind = 0x70;
}  // namespace objmgr

// Reads both list files the first time (every query below calls it first)
// and prints "[objects] %zu kinds of object, placements for %zu maps".
void ObjectKinds_Load();
// Forgets what was read, the kept copies and the kinds' shapes included
// (for tests; call it while the guest heap that holds them still stands).
void ObjectKinds_Forget();
// Takes the kinds and the placement list from the two files' bytes (any
// bytes: the loader's own step, without its line), as if loaded.
void ObjectKinds_LoadFrom(const std::uint8_t* table, std::size_t table_size, const std::uint8_t* list,
                          std::size_t list_size);

std::int32_t ObjectKinds_Count();
// 0 out of range; otherwise copies the kind and returns 1. The copy's four
// bytes come rotated, as the game's callers read them: its b0, klass, b2 and
// item fields hold the kind's class, b2, item and b0.
std::int32_t ObjectKinds_GetName(std::int32_t index, ObjectKind* out);
// The class byte, -1 for a kind out of range.
std::int32_t ObjectKinds_GetClass(std::int32_t kind);
// The item byte, 0 out of range.
std::int32_t ObjectKinds_GetTakeCheck(std::int32_t ignored, std::int32_t kind);
// The item byte, 255 out of range (the heads-up display's question).
std::uint8_t ObjectKinds_GetHudTakeCheck(std::int32_t kind);
// A guest copy of the display name (UTF-16, 0-terminated), made on first
// request and kept; 0 out of range.
GuestAddr ObjectKinds_GetDisplayName(std::int32_t kind);
// A guest copy of the kind's name (0-terminated), made on first request and
// kept; 0 out of range. Models are drawn under it.
GuestAddr ObjectKinds_GuestName(std::int32_t kind);
// The host record of a kind, or null (no copy, bytes as stored).
const ObjectKind* ObjectKinds_Find(std::int32_t kind);

// The placement file named for a map row, when its name ends in "Iom";
// otherwise the empty string.
std::string Objects_PlacementFile(std::int32_t row);
// Every placement of a placement file image that lies wholly inside it
// (none for a file under 16 bytes or a count of 0 or less).
void Objects_ForEachPlacement(const std::uint8_t* bytes, std::size_t size,
                              const std::function<void(const ObjectPlacement&)>& visit);
// Spawns the manager's kept object (kind above 0), then every placement of
// the row's placement file. QMR_DUMP_OBJECTS prints each placement.
void Objects_LoadMap(GuestAddr manager, std::int32_t row);
// Drops the cached QMR_DUMP_OBJECTS setting (for tests).
void Objects_ResetForTest();

// Makes an object of the kind at the 4x4 matrix (guest address) and lists
// it with the manager; 0 when no object results (a kind out of range, a map
// effect, a placed sound). The classes: game/world/object_classes.
GuestAddr Objects_Spawn(GuestAddr manager, std::int32_t kind, GuestAddr matrix);
// Objects_Spawn, then tossed in a random horizontal direction.
GuestAddr Objects_SpawnTossed(GuestAddr manager, std::int32_t kind, GuestAddr matrix);

// Calls the take/use slot of the n-th listed object of that kind (n 0 counts
// as 1) with arg.
// as 1) with arg; its answer, or n when there is none (game/world/object_manager).
std::int32_t Objects_ActionByKind(GuestAddr manager, std::int32_t kind, std::int32_t n, std::int32_t arg);
// 1 when the object is on the manager's list of live objects, else 0.
std::int32_t Objects_Has(GuestAddr manager, GuestAddr object);
