#pragma once
// Swords dropped in the field: small guest records in the item database's
// drop list (ItemDb +0x98). Each keeps its own copy of the sword's record,
// spins and falls to the ground, lies there until someone takes it and is
// drawn as two parts of its sword model.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"
#include "guest/sword_record.h"

// DroppedSword, 96 bytes.
namespace dropped_sword {
inline constexpr std::uint32_t kSize = 96;
inline constexpr std::uint32_t kModel = 0x00;   // SwordModel
inline constexpr std::uint32_t kRecord = 0x04;  // own SwordRecord copy (256 bytes)
inline constexpr std::uint32_t kMatrix = 0x10;  // f32[16], rows
inline constexpr std::uint32_t kPosition = 0x40;
inline constexpr std::uint32_t kSpeed = 0x50;   // f32, up is positive
inline constexpr std::uint32_t kStart = 0x54;   // f32, y it was dropped at
inline constexpr std::uint32_t kPair = 0x58;    // i16: 0 whole, 1 broken
inline constexpr std::uint32_t kState = 0x5a;   // i16
inline constexpr std::uint32_t kShown = 0x5c;   // i16
inline constexpr std::uint32_t kMapTag = 0x5e;  // i16
inline constexpr std::int16_t kLying = 0, kFalling = 1, kTaken = 2, kGone = 3;
}  // namespace dropped_sword

struct DroppedSword : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = dropped_sword::kSize;
  // Its own copy of the sword's record.
  GuestPtrField<SwordRecord> record() const { return PtrAt<SwordRecord>(dropped_sword::kRecord); }
};

// A falling drop of the model with its own copy of the record, raised by its
// lying height; 0 when the heap has no room for it or for the copy.
GuestAddr Drops_Make(GuestAddr model, GuestAddr record, GuestAddr matrix);
// A sword leaving a character. Nothing when the model or the record is 0.
void Drops_Add(GuestAddr db, GuestAddr model, GuestAddr record, GuestAddr matrix);
// The player's sword put down: 1 when a drop was made, 0 (the caller keeps
// the sword) when the record's model id has no model or the heap is full.
std::int32_t Drops_AddSword(GuestAddr db, GuestAddr record, GuestAddr matrix);
// The nearest shown drop in front of a character's matrix within reach, or 0.
GuestAddr Drops_FindNearest(GuestAddr db, GuestAddr matrix);
// The drop's record copy, counted once as found and with its wear cleared.
GuestAddr Drops_Take(GuestAddr drop);
void Drops_Throw(GuestAddr drop, std::int32_t state);
void Drops_Remove(GuestAddr drop);
GuestAddr Drops_GetPosition(GuestAddr drop);
// Going indoors or outdoors: the shown drops remember the map left; those
// of the new map are shown, the others hidden.
void Drops_ChangeMap(GuestAddr db, std::int32_t new_map, std::int32_t left_map);
void Drops_Update(GuestAddr db, GuestAddr grid_cell);
void Drops_Draw(GuestAddr db);
// Frees every dropped sword and its record copy.
void Drops_Clear(GuestAddr db);
