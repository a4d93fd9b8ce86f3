#pragma once
// The object manager: the single guest object (128 bytes, its address in
// guest word 0x2ee738 while it lives) that owns every object of the current
// map, finds the object in front of a character, takes objects into the
// hand or the item lists, and rolls the item drops of the drop table
// "item/ItemDrop.lst". The held-object operations work on a character's
// held-object word (the slot) and its action controller.
#include <cstddef>
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

namespace objmgr {
inline constexpr std::uint32_t kSize = 0x80;
inline constexpr std::uint32_t kCleared = 0x0c, kNearTake = 0x1c, kNearOther = 0x20, kDrawSwitch = 0x24;
}  // namespace objmgr

struct Object;
struct DroppedSword;

// What Objects_FindNearby leaves (0 where none).
inline constexpr GuestAddr kNearbyRecord = 0x30aa30;
namespace nearby {
inline constexpr std::uint32_t kTake = 0x0, kSword = 0x4, kOther = 0x8;
}
struct Nearby : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 12;
  // The nearest thing to take (an object of type 1 or 2).
  GuestPtrField<Object> take() const { return PtrAt<Object>(nearby::kTake); }
  GuestPtrField<DroppedSword> sword() const { return PtrAt<DroppedSword>(nearby::kSword); }
  // The nearest other object (type 3 or 7).
  GuestPtrField<Object> other() const { return PtrAt<Object>(nearby::kOther); }
};

// Action flag of a character holding an object (CharaBody +0x08).
inline constexpr std::uint32_t kHoldingFlag = 0x400;

GuestAddr Objects_Init(GuestAddr manager, GuestAddr volumes);
void Objects_Clear(GuestAddr manager);
// Objects_Clear keeping the last object of type 2 (kind and matrix) for the
// next map.
void Objects_ClearKeep(GuestAddr manager);
void Objects_ResetList(GuestAddr manager, GuestAddr volumes);
void Objects_Destroy(GuestAddr manager, std::int32_t flag);
std::int32_t Objects_Ready(GuestAddr manager);
// The per-frame pass; QMR_DROP ("frames:kind") drops a kind in front of the
// player once, after that many updates.
void Objects_Update(GuestAddr manager, GuestAddr grid);
void Objects_Draw(GuestAddr manager);
std::int32_t Objects_Delete(GuestAddr manager, GuestAddr object);
std::int32_t Objects_DeleteHeldBy(GuestAddr manager, std::int32_t id);
// Returns kNearbyRecord; `db` (the item database, 0 none) holds the dropped
// swords.
GuestAddr Objects_FindNearby(GuestAddr manager, GuestAddr matrix, GuestAddr db);
// Puts a thing taken into the item lists or the money; 1 when accepted
// (the object leaves the list unless `keep`).
std::int32_t Objects_Collect(GuestAddr manager, GuestAddr object, std::int32_t keep);
// The level editor's rebuild of the current map's objects from a placement
// file image.
void Objects_Reset(const std::uint8_t* bytes, std::size_t size);

// The kind a drop table row gives for a level and the two draws (each
// 0..99), or -1 for none. Any bytes: rows beyond the table give none.
std::int32_t ItemDrop_Pick(const std::uint8_t* table, std::size_t size, std::int32_t row, std::int32_t level,
                           std::int32_t chance_draw, std::int32_t kind_draw);
// Rolls a row of the drop table (read once) and tosses the kind dropped at
// the matrix; the object, or 0.
GuestAddr ItemDrop_Roll(GuestAddr manager, std::int32_t row, std::int32_t level, GuestAddr matrix);
GuestAddr Objects_RollItemDrop(GuestAddr manager, std::int32_t row, std::int32_t level, GuestAddr matrix);
// Forgets the drop table and the QMR_DROP state (for tests).
void ItemDrop_Forget();

void HeldObject_Check(GuestAddr slot, GuestAddr body, GuestAddr holder);
std::int32_t HeldObject_TakeAction(GuestAddr unused, GuestAddr body, GuestAddr near);
std::int32_t HeldObject_TakeStart(GuestAddr slot, GuestAddr body, GuestAddr near);
void HeldObject_TakeFinish(GuestAddr unused, GuestAddr near);
void HeldObject_Store(GuestAddr slot, GuestAddr body);
void HeldObject_Drop(GuestAddr slot, GuestAddr body);
void HeldObject_Throw(GuestAddr slot, GuestAddr body);
void HeldObject_Put(GuestAddr slot, GuestAddr body);
void HeldObject_SetThrown(GuestAddr slot, GuestAddr unused, std::int32_t flag);
void HeldObject_SyncRequest(GuestAddr unused, GuestAddr body);

GuestAddr Object_GetVtable(GuestAddr object);
GuestAddr Object_FlagsAddress(GuestAddr object);
std::uint32_t Objects_Self(std::uint32_t value);
// Clears `count` lists lying one after the other at `lists`, the last
// first, and frees their block.
void GListArray_Free(GuestAddr lists, std::int32_t count);
