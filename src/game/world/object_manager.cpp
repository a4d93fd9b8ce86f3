/*
 * Keeps the map objects in a guest list held by the manager and drives each one through its guest
 * vtable. Objects_Update calls every object's update slot and destroys and unlinks those that
 * return zero; Objects_Draw calls the draw slot while the draw switch is set. Objects_FindNearby
 * stores the nearest takeable object and the nearest other object in front of a character, both in
 * the manager and in the shared Nearby record, and the HeldObject functions then hold, store,
 * drop, throw or put that object through a slot and the body's holding flag. Item drops are rolled
 * against a table read once from the archive. Functions that reach the manager through
 * kObjectManagerWord find nothing until Objects_Init writes it there.
 */
#include "game/world/object_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/archive.h"
#include "game/chara/chara_body.h"
#include "game/chara/motion_player.h"
#include "game/ui/hud.h"
#include "game/world/actor_table.h"
#include "game/world/chara_status.h"
#include "game/world/drops.h"
#include "game/world/object_classes.h"
#include "game/world/objects.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/spu2/sound.h"

namespace {

constexpr std::int32_t kVolume = 0x3fff;
constexpr std::int32_t kCollectSound = 62, kSwordTakenSound = 18;
// Compared against squared distance, so an object qualifies within about 1.48 units of the shifted
// origin.
constexpr float kReach = 2.2f;      // squared
constexpr float kReachBack = 0.3f;  // the reach is measured from behind the character
// Money stops at 9999; the gained and spent tallies stop at the top of their sixteen bits.
constexpr std::int32_t kMoneyCap = 9999, kTallyCap = 65535;
// Bit of the item volume's result that lets HeldObject_Check ask the held object whether it was
// struck.
constexpr std::int32_t kStruck = 4;
// HeldObject_SyncRequest clears the asked bit and sets the given bits together.
constexpr std::uint32_t kSyncAsked = 0x2000000, kSyncGiven = 0x1300000;
// A drop row is one chance byte and then three columns, each holding five (kind, weight) byte
// pairs: 1 + 3 * 10 = 31.
constexpr std::uint32_t kRowSize = 31, kColumnSize = 10;

template <typename Sig, typename... Args>
auto Virtual(GuestAddr o, std::uint32_t slot, Args... args) {
  // Reads the slot from the vtable pointer at obj::kVtable and passes the object itself as the
  // first argument.
  return GuestCall<Sig>(Guest_VirtualAddress(o, obj::kVtable, slot), o, args...);
}

GuestAddr Manager() { return Guest_ReadU32(kObjectManagerWord); }
GuestAddr List(GuestAddr manager) { return manager + objmgr::kList; }
std::int32_t Type(GuestAddr o) { return Object{o}.type(); }
std::int16_t Kind(GuestAddr o) { return Object{o}.kind(); }
bool Takeable(std::int32_t type) { return type == 1 || type == 2; }
// The item list a thing of this type goes to.
std::int32_t ItemList(GuestAddr o) { return Type(o) == 2 ? 1 : 0; }
GuestAddr GameStateAddr() { return Guest_ReadU32(kGuestGameStateWord); }

void WriteIdentity(GuestAddr m) {
  // Indices 0, 5, 10 and 15 fall on the diagonal of the row-major 4x4.
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(m + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

// Leaves the volume list, destroys and frees the object; the node stays.
void DestroyObject(GuestAddr manager, GuestAddr o) {
  // With no volume list set, the Leave slot is skipped; Objects_ResetList relies on this.
  if (const GuestAddr volumes = Guest_ReadU32(manager + objmgr::kVolumes))
    Virtual<void(GuestAddr, GuestAddr)>(o, objslot::kLeave, volumes);
  Virtual<GuestAddr(GuestAddr, std::int32_t)>(o, objslot::kDtor, 1);
}

GuestAddr FindNode(GuestAddr manager, GuestAddr o) {
  const GuestAddr list = List(manager);
  // A linear walk; 0 means the object is not listed.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    if (GList_NodeValue(n) == o) return n;
  return 0;
}

// With keep, the last type-2 object in list order wins: its kind and matrix go into the manager.
// Without such an object the kept kind is -1 and the kept matrix is the identity.
void ClearObjects(GuestAddr manager, bool keep) {
  std::int32_t kept = -1;
  bool any_kept = false;
  float kept_matrix[16];
  const GuestAddr list = List(manager);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr o = GList_NodeValue(n);
    if (keep && Type(o) == 2) {
      kept = Kind(o);
      std::memcpy(kept_matrix, Guest_Ptr(Object{o}.matrix().addr()), sizeof kept_matrix);
      any_kept = true;
    }
    DestroyObject(manager, o);
  }
  // DestroyObject leaves the nodes, so they are all dropped here at once after the walk.
  GList_Clear(list);
  Guest_WriteI32(manager + objmgr::kCleared, 0);
  Guest_WriteI32(manager + objmgr::kKeptKind, kept);
  if (any_kept)
    std::memcpy(Guest_Ptr(manager + objmgr::kKeptMatrix), kept_matrix, sizeof kept_matrix);
  else
    WriteIdentity(manager + objmgr::kKeptMatrix);
}

// QMR_DROP: the setting read once, forgotten once it dropped.
struct DebugDrop {
  bool read = false;
  std::optional<std::string> value;
  std::int32_t frames = 0;
};
DebugDrop& Debug() {
  static DebugDrop d;
  return d;
}

void StepDebugDrop(GuestAddr manager) {
  DebugDrop& d = Debug();
  if (!d.read) {
    d.read = true;
    if (const char* v = std::getenv("QMR_DROP")) d.value = v;
  }
  if (!d.value) return;
  int frames = 0, kind = 0;
  // The setting reads as "frames:kind". For example "120:5" spawns kind 5 on the 120th update. A
  // string that does not parse leaves both at 0 and spawns kind 0 on the first update.
  std::sscanf(d.value->c_str(), "%d:%d", &frames, &kind);
  if (++d.frames < frames) return;
  // Reset before the character check, so a missing character still uses the drop up.
  d.value.reset();
  const GuestAddr status = CharaStatus_Get(ActorTable_Get(), 0);
  if (status == 0) return;
  const CharaStatus st{status};
  float at[3];
  // 0.7 units ahead along the facing and 0.5 units up.
  for (std::uint32_t i = 0; i < 3; ++i) at[i] = st.position()[i] + 0.7f * st.facing()[i] + (i == 1 ? 0.5f : 0.0f);
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(64));
  if (matrix == 0) return;
  WriteIdentity(matrix);
  for (std::uint32_t i = 0; i < 3; ++i) Guest_WriteF32(matrix + 48 + 4 * i, at[i]);
  Objects_Spawn(manager, kind, matrix);
  // The temporary matrix is freed right after Objects_Spawn returns.
  Guest_Free(Guest_Ptr(matrix));
  std::printf("[objects] dropped object %d at %.2f %.2f %.2f\n", kind, static_cast<double>(at[0]),
              static_cast<double>(at[1]), static_cast<double>(at[2]));
  std::fflush(stdout);
}

// The drop table, read once.
std::optional<std::vector<std::uint8_t>>& DropTable() {
  static std::optional<std::vector<std::uint8_t>> table;
  return table;
}
const std::vector<std::uint8_t>& LoadDropTable() {
  auto& table = DropTable();
  if (!table) {
    table.emplace();
    // A missing or empty file becomes a single zero byte, a row count of 0, so every DropRow fails
    // and no drop is ever rolled.
    if (!Archive_Read("item/ItemDrop.lst", *table) || table->empty()) table->assign(1, 0);
  }
  return *table;
}

// The row of the drop table, or null when the count or the bytes do not
// hold it (the table is outside input).
const std::uint8_t* DropRow(const std::uint8_t* table, std::size_t size, std::int32_t row) {
  // The first byte is the row count.
  if (table == nullptr || size == 0 || row < 0 || row >= table[0]) return nullptr;
  // For example, row 2 starts at byte 63 and needs the table to be at least 94 bytes long.
  const std::size_t at = 1 + kRowSize * static_cast<std::size_t>(row);
  return at + kRowSize <= size ? table + at : nullptr;
}

// A slot whose object a script deleted meanwhile is emptied, never called;
// with a body its holding flag goes too.
GuestAddr HeldOrEmpty(GuestAddr slot, GuestAddr body) {
  if (slot == 0) return 0;
  const GuestAddr o = Guest_ReadU32(slot);
  if (o == 0) return 0;
  const GuestAddr manager = Manager();
  // Without a manager every object counts as gone.
  if (manager != 0 && Objects_Has(manager, o) != 0) return o;
  Guest_WriteU32(slot, 0);
  if (body != 0) CharaBody{body}.posture() &= ~kHoldingFlag;
  return 0;
}

void LetGo(GuestAddr slot, GuestAddr body) {
  CharaBody{body}.posture() &= ~kHoldingFlag;
  Guest_WriteU32(slot, 0);
}

void Hold(GuestAddr slot, GuestAddr body, GuestAddr o) {
  Guest_WriteU32(slot, o);
  CharaBody{body}.posture() |= kHoldingFlag;
}

void Release(GuestAddr o, float x, float y, float z, float w, std::int32_t thrown) {
  const float v[4] = {x, y, z, w};
  Object_CallRelease(o, v, thrown);
}

// A kind with no item byte needs no item slot; otherwise a free slot in the list chosen by the
// object's type is needed.
bool HasPlaceFor(GuestAddr o) {
  const ObjectKind* k = ObjectKinds_Find(Kind(o));
  if (k == nullptr || k->item == 0) return true;
  const GuestAddr state = GameStateAddr();
  return state != 0 && ItemSlots_HasFree(state, ItemList(o)) != 0;
}

bool ItemByte(GuestAddr o) {
  const ObjectKind* k = ObjectKinds_Find(Kind(o));
  return k != nullptr && k->item != 0;
}

void ClosePrompt() { Hud_ClosePrompt(Guest_ReadU32(kGuestHudManagerWord)); }

std::uint16_t AddCapped(std::uint16_t total, std::int32_t amount) {
  // For example, 65530 plus 10 yields 65535.
  return static_cast<std::uint16_t>(std::min<std::int32_t>(total + amount, kTallyCap));
}

}  // namespace

// Zeroes the whole block, so a list, a kept kind of -1 and an identity kept matrix must be written
// again afterwards. Also turns drawing on and loads the object kinds.
GuestAddr Objects_Init(GuestAddr manager, GuestAddr volumes) {
  if (manager == 0) return 0;
  std::memset(Guest_Ptr(manager), 0, objmgr::kSize);
  GList_Init(List(manager));
  Guest_WriteI32(manager + objmgr::kKeptKind, -1);
  WriteIdentity(manager + objmgr::kKeptMatrix);
  Guest_WriteU32(kObjectManagerWord, manager);
  Guest_WriteU32(manager + objmgr::kVolumes, volumes);
  Guest_WriteI32(manager + objmgr::kDrawSwitch, 1);
  ObjectKinds_Load();
  return manager;
}

void Objects_Clear(GuestAddr manager) {
  if (manager != 0) ClearObjects(manager, false);
}

void Objects_ClearKeep(GuestAddr manager) {
  if (manager != 0) ClearObjects(manager, true);
}

void Objects_ResetList(GuestAddr manager, GuestAddr volumes) {
  if (manager == 0) return;
  // The volume list is cleared during the wipe, so no object calls Leave on the old list; the new
  // one is installed afterwards.
  Guest_WriteU32(manager + objmgr::kVolumes, 0);
  ClearObjects(manager, false);
  Guest_WriteU32(manager + objmgr::kVolumes, volumes);
}

void Objects_Destroy(GuestAddr manager, std::int32_t flag) {
  if (manager == 0) return;
  ClearObjects(manager, false);
  // The global word is cleared only when it still names this manager.
  if (Guest_ReadU32(kObjectManagerWord) == manager) Guest_WriteU32(kObjectManagerWord, 0);
  if (Guest_DestroyFrees(flag)) Guest_Free(Guest_Ptr(manager));
}

std::int32_t Objects_Ready(GuestAddr) { return 1; }

void Objects_Update(GuestAddr manager, GuestAddr grid) {
  if (manager == 0) return;
  StepDebugDrop(manager);
  const GuestAddr list = List(manager);
  // The node is advanced either by GList_NodeNext or by the return value of GList_Erase; erasing
  // first and advancing after would read a freed node.
  for (GuestAddr n = GList_First(list); n != GList_End(list);) {
    const GuestAddr o = GList_NodeValue(n);
    if (Virtual<std::int32_t(GuestAddr, GuestAddr)>(o, objslot::kUpdate, grid) != 0) {
      n = GList_NodeNext(n);
      continue;
    }
    DestroyObject(manager, o);
    n = GList_Erase(list, n);
  }
}

void Objects_Draw(GuestAddr manager) {
  if (manager == 0 || Guest_ReadI32(manager + objmgr::kDrawSwitch) == 0) return;
  const GuestAddr list = List(manager);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n))
    Virtual<void(GuestAddr)>(GList_NodeValue(n), objslot::kDraw);
}

std::int32_t Objects_Has(GuestAddr manager, GuestAddr object) {
  return manager != 0 && object != 0 && FindNode(manager, object) != 0 ? 1 : 0;
}

std::int32_t Objects_Delete(GuestAddr manager, GuestAddr object) {
  if (manager == 0 || object == 0) return 0;
  const GuestAddr node = FindNode(manager, object);
  if (node == 0) return 0;
  DestroyObject(manager, object);
  GList_Erase(List(manager), node);
  return 1;
}

// Deletes only the first object whose holder has this id; returns whether one was deleted.
std::int32_t Objects_DeleteHeldBy(GuestAddr manager, std::int32_t id) {
  if (manager == 0) return 0;
  const GuestAddr list = List(manager);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr o = GList_NodeValue(n);
    const GuestPtr<CharaStatus> holder = Object{o}.holder();
    if (holder && holder->id() == id) return Objects_Delete(manager, o);
  }
  return 0;
}

std::int32_t Objects_ActionByKind(GuestAddr manager, std::int32_t kind, std::int32_t n, std::int32_t arg) {
  // n counts from 1 among the objects of this kind, and 0 is taken as 1. For example, kind 7 with
  // n 2 calls Take on the second kind-7 object. When no object matches, n itself is returned.
  if (n == 0) n = 1;
  if (manager == 0) return n;
  std::int32_t seen = 0;
  const GuestAddr list = List(manager);
  for (GuestAddr node = GList_First(list); node != GList_End(list); node = GList_NodeNext(node)) {
    const GuestAddr o = GList_NodeValue(node);
    if (Kind(o) != kind || ++seen != n) continue;
    return Virtual<std::int32_t(GuestAddr, std::int32_t)>(o, objslot::kTake, arg);
  }
  return n;
}

GuestAddr Objects_FindNearby(GuestAddr manager, GuestAddr matrix, GuestAddr db) {
  // Always returns the shared kNearbyRecord. On a null manager or matrix its three fields are
  // cleared, and the manager's near fields are left as they were.
  const Nearby r{kNearbyRecord};
  r.take() = nullptr;
  r.sword() = nullptr;
  r.other() = nullptr;
  if (manager == 0 || matrix == 0) return r.addr();
  if (db != 0) r.sword() = GuestPtr<DroppedSword>(Drops_FindNearest(db, matrix));
  float f[3], p[3];
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Row 2 of the matrix is the facing and row 3 the position. The origin is moved 0.3 units
    // behind, so objects right at the character still lie in front.
    f[i] = Guest_ReadF32(matrix + 32 + 4 * i);
    p[i] = Guest_ReadF32(matrix + 48 + 4 * i) - kReachBack * f[i];
  }
  GuestAddr take = 0, other = 0;
  float take_d = kReach, other_d = kReach;
  const GuestAddr list = List(manager);
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) {
    const GuestAddr o = GList_NodeValue(n);
    const Object object{o};
    // Held or taken objects are never offered.
    if ((object.flags() & (obj::kHeld | obj::kTaken)) != 0) continue;
    const std::int32_t type = Type(o);
    if (!Takeable(type) && type != 3 && type != 7) continue;
    float e[3];
    for (std::uint32_t i = 0; i < 3; ++i) e[i] = object.position()[i] - p[i];
    // Keeps only objects in front of the origin. The negated form also rejects a NaN product.
    if (!(f[0] * e[0] + f[1] * e[1] + f[2] * e[2] > 0.0f)) continue;
    const float t = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    // Takeable objects (types 1 and 2) and others (types 3 and 7) keep separate nearest distances,
    // so one choice never hides the other.
    float& best = Takeable(type) ? take_d : other_d;
    if (!(t < best)) continue;
    best = t;
    (Takeable(type) ? take : other) = o;
  }
  Guest_WriteU32(manager + objmgr::kNearTake, take);
  Guest_WriteU32(manager + objmgr::kNearOther, other);
  r.take() = GuestPtr<Object>(take);
  r.other() = GuestPtr<Object>(other);
  return r.addr();
}

std::int32_t Objects_Collect(GuestAddr manager, GuestAddr object, std::int32_t keep) {
  if (object == 0) return 0;
  const ObjectKind* k = ObjectKinds_Find(Kind(object));
  const GuestAddr state = GameStateAddr();
  if (k == nullptr || state == 0) return 0;
  // An item kind fails, leaving the object in place, when its list has no room.
  if (k->item != 0) {
    if (ItemSlots_Add(state, ItemList(object), k->item) == 0) return 0;
  } else {
    const GameState gs{state};
    const std::int32_t money = gs.money();
    // b0 is read as a signed byte. For example, money 9995 and b0 10 give 9999, and 4 is added to
    // the gained tally.
    const std::int32_t now = std::min(money + static_cast<std::int8_t>(k->b0), kMoneyCap);
    gs.money() = static_cast<std::int16_t>(now);
    auto tally = now > money ? gs.money_gained() : gs.money_spent();
    tally = AddCapped(tally, std::abs(now - money));
  }
  if (keep == 0) Objects_Delete(manager, object);
  Sound_PlaySe(kCollectSound, 0, kVolume);
  return 1;
}

void Objects_Reset(const std::uint8_t* bytes, std::size_t size) {
  const GuestAddr manager = Manager();
  if (manager == 0) return;
  ClearObjects(manager, false);
  if (bytes == nullptr) return;
  // One 64-byte guest matrix is reused for every placement.
  const GuestAddr matrix = Guest_Addr(Guest_Alloc(64));
  if (matrix == 0) return;
  Objects_ForEachPlacement(bytes, size, [&](const ObjectPlacement& p) {
    const std::int32_t klass = ObjectKinds_GetClass(p.kind);
    // Placements of unknown kinds or of classes 8 and 9 are skipped.
    if (klass < 0 || klass == 8 || klass == 9) return;
    std::memcpy(Guest_Ptr(matrix), p.matrix, 64);
    Objects_Spawn(manager, p.kind, matrix);
  });
  Guest_Free(Guest_Ptr(matrix));
}

std::int32_t ItemDrop_Pick(const std::uint8_t* table, std::size_t size, std::int32_t row, std::int32_t level,
                           std::int32_t chance_draw, std::int32_t kind_draw) {
  const std::uint8_t* r = DropRow(table, size, row);
  // The chance test repeats the one in ItemDrop_Roll, so a direct call with a failing draw also
  // returns -1.
  if (r == nullptr || !(chance_draw < r[0])) return -1;
  // Level 3 or below uses column 0, levels 4 to 6 use column 1, and any higher level uses column
  // 2.
  const std::size_t column = level <= 3 ? 0 : level <= 6 ? 1 : 2;
  const std::uint8_t* pairs = r + 1 + kColumnSize * column;
  std::uint8_t sum = 0;  // the game's running sum is eight bits wide
  // The first pair whose running weight reaches the draw wins. For example, weights 30 and 50 with
  // a draw of 60 pick the second kind. Past 255 the sum wraps around; if no pair reaches the draw
  // the result is -1.
  for (std::size_t i = 0; i < 5; ++i) {
    sum = static_cast<std::uint8_t>(sum + pairs[2 * i + 1]);
    if (sum >= kind_draw) return pairs[2 * i];
  }
  return -1;
}

GuestAddr ItemDrop_Roll(GuestAddr manager, std::int32_t row, std::int32_t level, GuestAddr matrix) {
  const std::vector<std::uint8_t>& table = LoadDropTable();
  // A row the table does not hold draws no random numbers, and a failed
  // chance draws no second one: later draws depend on it.
  const std::uint8_t* r = DropRow(table.data(), table.size(), row);
  if (r == nullptr) return 0;
  // A draw from 0 to 99, so a chance byte of 25 succeeds a quarter of the time.
  const std::int32_t chance = static_cast<std::int32_t>(static_cast<std::uint32_t>(Host_Rand()) % 100);
  if (!(chance < r[0])) return 0;
  const std::int32_t g = static_cast<std::int32_t>(static_cast<std::uint32_t>(Host_Rand()) % 100);
  const std::int32_t kind = ItemDrop_Pick(table.data(), table.size(), row, level, chance, g);
  return kind < 0 ? 0 : Objects_SpawnTossed(manager, kind, matrix);
}

GuestAddr Objects_RollItemDrop(GuestAddr manager, std::int32_t row, std::int32_t level, GuestAddr matrix) {
  return ItemDrop_Roll(manager, row, level, matrix);
}

void ItemDrop_Forget() {
  // The table is read again on next use, and QMR_DROP is read again too.
  DropTable().reset();
  Debug() = DebugDrop{};
}

void HeldObject_Check(GuestAddr slot, GuestAddr body, GuestAddr holder) {
  // No longer listed: only the slot empties.
  const GuestAddr o = HeldOrEmpty(slot, 0);
  if (o == 0) return;
  const ItemVolume volume{Virtual<GuestAddr(GuestAddr)>(o, objslot::kVolume)};
  // The holder is updated each call unless the volume reports a strike and the object's Strike
  // slot agrees, in which case the grip is let go.
  if (volume && (volume.result() & kStruck) != 0 &&
      Virtual<std::int32_t(GuestAddr)>(o, objslot::kStrike) != 0) {
    LetGo(slot, body);
    return;
  }
  Virtual<void(GuestAddr, GuestAddr)>(o, objslot::kSetHolder, holder);
}

std::int32_t HeldObject_TakeAction(GuestAddr, GuestAddr body, GuestAddr near) {
  if (near == 0) return 0;
  const Nearby nearby{near};
  // A nearby other object leads to the take-sword request only while no sword is drawn. Otherwise
  // its address is returned, or 0 when there is none.
  if (nearby.take() || nearby.sword()) return CharaAction_RequestTake(body);
  const GuestAddr other = nearby.other().get().addr();
  if (other != 0 && (CharaBody{body}.posture() & body::kSwordDrawn) == 0) return CharaAction_RequestTakeSword(body);
  return static_cast<std::int32_t>(other);
}

std::int32_t HeldObject_TakeStart(GuestAddr slot, GuestAddr body, GuestAddr near) {
  if (near == 0) return 0;
  const Nearby nearby{near};
  // Priority is takeable thing, then dropped sword, then other object. Blocked by a full list or a
  // full sword store, the function returns 0 without trying the next one.
  if (const GuestAddr o = nearby.take().get().addr()) {
    if (!Takeable(Type(o))) return 0;
    if (!HasPlaceFor(o)) return 0;
    ClosePrompt();
    Hold(slot, body, o);
    return 1;
  }
  if (const GuestAddr drop = nearby.sword().get().addr()) {
    const GuestAddr state = GameStateAddr();
    if (state == 0 || CarriedSwords_HasRoom(state) == 0) return 0;
    CarriedSwords_Add(state, Drops_Take(drop));
    Drops_Remove(drop);
    ClosePrompt();
    return 1;
  }
  if (const GuestAddr o = nearby.other().get().addr()) {
    Hold(slot, body, o);
    return 1;
  }
  return 0;
}

void HeldObject_TakeFinish(GuestAddr, GuestAddr near) {
  if (near == 0) return;
  const Nearby nearby{near};
  if (const GuestAddr o = nearby.take().get().addr(); o != 0 && Takeable(Type(o))) {
    // The prompt stays open for an item kind with no free place, yet Take is still called.
    if (!ItemByte(o) || HasPlaceFor(o)) ClosePrompt();
    Virtual<std::int32_t(GuestAddr, std::int32_t)>(o, objslot::kTake, 0);
    return;
  }
  const GuestAddr drop = nearby.sword().get().addr();
  if (drop == 0) return;
  const GuestAddr state = GameStateAddr();
  // A sword with no room to carry it is thrown back as falling. The sound plays either way.
  std::int32_t next = dropped_sword::kFalling;
  if (state != 0 && CarriedSwords_HasRoom(state) != 0) {
    CarriedSwords_Add(state, Drops_Take(drop));
    ClosePrompt();
    next = dropped_sword::kTaken;
  }
  Drops_Throw(drop, next);
  Sound_PlaySe(kSwordTakenSound, Drops_GetPosition(drop), kVolume);
}

void HeldObject_Store(GuestAddr slot, GuestAddr body) {
  const GuestAddr o = HeldOrEmpty(slot, body);
  if (o == 0 || !Takeable(Type(o))) return;
  // A failed collect keeps the object in the slot and in the world.
  if (Objects_Collect(Manager(), o, 0) != 0) LetGo(slot, body);
}

void HeldObject_Drop(GuestAddr slot, GuestAddr body) {
  const GuestAddr o = HeldOrEmpty(slot, body);
  if (o == 0) return;
  // A small upward push of 0.1 on y.
  Release(o, 0.0f, 0.1f, 0.0f, 0.0f, 0);
  LetGo(slot, body);
}

void HeldObject_Throw(GuestAddr slot, GuestAddr body) {
  const GuestAddr o = HeldOrEmpty(slot, body);
  // The Clear slot must give nonzero, or the object stays held.
  if (o == 0 || Virtual<std::int32_t(GuestAddr)>(o, objslot::kClear) == 0) return;
  const GuestPtr<CharaStatus> status = CharaBody{body}.status();
  float v[4] = {};
  if (status)
    for (std::uint32_t i = 0; i < 4; ++i) v[i] = 0.1f * (status->up()[i] + status->facing()[i]);
  Release(o, v[0], v[1], v[2], v[3], 1);
  LetGo(slot, body);
}

void HeldObject_Put(GuestAddr slot, GuestAddr body) {
  const GuestAddr o = HeldOrEmpty(slot, body);
  if (o == 0 || Virtual<std::int32_t(GuestAddr)>(o, objslot::kClear) == 0) return;
  Release(o, 0.0f, 0.0f, 0.0f, 0.0f, 0);
  LetGo(slot, body);
}

void HeldObject_SetThrown(GuestAddr slot, GuestAddr, std::int32_t flag) {
  const GuestAddr o = HeldOrEmpty(slot, 0);
  if (o == 0) return;
  Virtual<void(GuestAddr, std::int32_t)>(o, objslot::kThrown, flag);
}

void HeldObject_SyncRequest(GuestAddr, GuestAddr body) {
  if (body == 0) return;
  const CharaBody b{body};
  const std::uint32_t request = b.request();
  if ((request & kSyncAsked) == 0) return;
  // The reference leads to the word that holds the running MotionInfo.
  const GuestPtr<GuestPtrField<MotionInfo>> ref = b.info_ref();
  const GuestPtr<MotionInfo> info = ref ? ref->get() : GuestPtr<MotionInfo>();
  const GuestPtr<AttackRecord> attack = info ? info->attack().get() : GuestPtr<AttackRecord>();
  const GuestPtr<MotionPlayer> player = b.player();
  if (!attack || !player) return;
  const float shown = std::trunc(player->shown_frame().get());
  // Succeeds only on the frame where the truncated shown frame equals the first hit-window value.
  if (static_cast<float>(attack->hit_window()[0]) != shown) return;
  b.request() = (request & ~kSyncAsked) | kSyncGiven;
}

GuestAddr Object_GetVtable(GuestAddr object) { return Object{object}.vtable().get().addr(); }
GuestAddr Object_FlagsAddress(GuestAddr object) { return Object{object}.flags().addr(); }
std::uint32_t Objects_Self(std::uint32_t value) { return value; }

void GListArray_Free(GuestAddr lists, std::int32_t count) {
  if (lists == 0) return;
  // Clears the lists from last to first, each kGListSize bytes apart, then frees the block.
  for (std::int32_t i = count - 1; i >= 0; --i) GList_Clear(lists + kGListSize * static_cast<GuestAddr>(i));
  Guest_Free(Guest_Ptr(lists));
}
