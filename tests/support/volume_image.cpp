/*
 * Writes the fixed tables the volume code reads (class vtables, unit-cube corners, edges and
 * normals, attack shape sizes) into guest memory. It also builds fighters out of plain allocated
 * words, cross-linked through the status record and two owner records. MakeFighter lays out a
 * fighter first. PlaceFighter, MakeSkeleton and GiveSword then patch that same fighter.
 * RegisterAttack adds entries to the actor table's motion map.
 */
#include "support/volume_image.h"

#include <cstring>

#include "game/world/actor_table.h"
#include "game/world/volumes.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/image_constants.h"
#include "support/world_image.h"

namespace qmr::test {

namespace {

GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }

// Slot writing starts at +8, leaving the first two words of each vtable untouched. The slots
// follow at 4-byte steps.
void WriteVtable(GuestAddr vtable, std::initializer_list<std::uint32_t> slots) {
  GuestAddr at = vtable + 8;
  for (const std::uint32_t s : slots) {
    Guest_WriteU32(at, s);
    at += 4;
  }
}

}  // namespace

void VolumeImage_Write() {
  WriteVtable(kBodyVolumeVtable, {0x15a520, 0x15a280, 0x15a260, 0x159fe0, 0x15a390, 0x159ba0});
  WriteVtable(kSwordVolumeVtable, {0x16b620, 0x16b3a0, 0x16b600, 0x16b320, 0x16b410, 0x16b0b0});
  WriteVtable(kItemVolumeVtable, {0x2104e0, 0x210420, 0x210410, 0x2105a0, 0x210470, 0x2103f0});
  // Corner i takes x from bit 0, y from bit 1 and z from bit 2, with a 16-byte stride. For
  // example, i = 5 gives (0.5, -0.5, 0.5, 1).
  for (int i = 0; i < 8; ++i)
    WriteGuestFloats(kUnitCubeCorners + 16 * i,
                     {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f, 1.0f});
  int e = 0;
  // Every corner pairs with each neighbour whose index sets one more bit. That is 8 corners times
  // 3 bits, halved, giving 12 edges of two i32s each. Corner 0, for instance, gives (0,1), (0,2)
  // and (0,4).
  for (int i = 0; i < 8; ++i)
    for (const int bit : {1, 2, 4})
      if (!(i & bit)) {
        Guest_WriteI32(kUnitCubeEdges + 8 * e, i);
        Guest_WriteI32(kUnitCubeEdges + 8 * e + 4, i | bit);
        ++e;
      }
  // Five normals of four floats each, in the order +x, -x, +y, -y, +z.
  WriteGuestFloats(kUnitCubeNormals, {1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0});
}

GuestAddr VolumeImage_StartList() {
  VolumeImage_Write();
  WriteWorldConstants();
  const GuestAddr list = Alloc(kVolumeListSize);
  // If the allocation returns 0, Volumes_Init is skipped and the caller receives 0.
  if (list != 0) Volumes_Init(list);
  return list;
}

void VolumeImage_WriteShapeSize(std::int32_t kind, float sx, float sy, float sz) {
  // One 16-byte entry per kind, with w written as 0.
  WriteGuestFloats(kAttackShapeSizes + 16 * static_cast<GuestAddr>(kind), {sx, sy, sz, 0.0f});
}

Fighter MakeFighter(std::int32_t id, std::int16_t hp) {
  Fighter f;
  f.status = Alloc(kCharaStatusSize);
  // A single 0x80-byte block holds every word. The i32s sit at 0..39, swords takes the 8 bytes at
  // 40, and position and step_to take 16 bytes each at 0x40 and 0x50.
  const GuestAddr words = Alloc(0x80);
  f.ready = words;
  f.active = words + 4;
  f.busy = words + 8;
  f.act = words + 12;
  f.flags = words + 16;
  f.targets = words + 20;
  f.motion = words + 24;
  f.combo = words + 28;
  f.last_attacker = words + 32;
  f.sword_word = words + 36;
  f.swords = words + 40;  // 8 bytes: model record, then the current-sword word's copy
  f.position = words + 0x40;
  f.step_to = words + 0x50;
  Guest_WriteI32(f.ready, 1);
  Guest_WriteI32(f.active, 1);
  Guest_WriteI32(f.motion, -1);
  Guest_WriteI32(f.status, id);
  // The hit points go into both +0x40 and +0x42, so the two fields start out equal.
  Guest_WriteI16(f.status + 0x40, hp);
  Guest_WriteI16(f.status + 0x42, hp);
  Guest_WriteI16(f.status + 0x48, -1);
  std::memcpy(Guest_Ptr(f.status + 0x50), Guest_Ptr(kGuestIdentityMatrix), 64);
  // These three words in the status point back at the fighter's own flags, act and targets words.
  Guest_WriteU32(f.status + 0xc8, f.flags);
  Guest_WriteU32(f.status + 0xcc, f.act);
  Guest_WriteU32(f.status + 0xd4, f.targets);
  f.body_owner = Alloc(32);
  // Both owner records list addresses in a fixed order. The body record has 8 words and the sword
  // record 7, which fill exactly the 32 and 28 bytes allocated.
  WriteGuestWords(f.body_owner,
                  {f.status, f.ready, f.active, f.busy, f.position, f.step_to, f.sword_word, f.last_attacker});
  f.sword_owner = Alloc(28);
  WriteGuestWords(f.sword_owner, {f.status, f.ready, f.active, f.motion, f.combo, f.swords, f.sword_word});
  PlaceFighter(f, 0, 0, 0);
  return f;
}

void PlaceFighter(const Fighter& f, float x, float y, float z) {
  WriteGuestFloats(f.status + 0x80, {x, y, z, 1});
  WriteGuestFloats(f.position, {x, y, z, 1});
  WriteGuestFloats(f.step_to, {x, y, z, 1});
}

void MakeSkeleton(Fighter& f, std::int32_t count) {
  f.skeleton = Alloc(8);
  // Room for at least one bone is allocated even when count ≤ 0, so the bones address is never 0.
  // In that case the loop writes nothing.
  const GuestAddr bones = Alloc(160 * static_cast<std::uint32_t>(count > 0 ? count : 1));
  for (std::int32_t k = 0; k < count; ++k) {
    const GuestAddr b = bones + 160 * static_cast<GuestAddr>(k);
    std::memcpy(Guest_Ptr(b), Guest_Ptr(kGuestIdentityMatrix), 64);
    // The float at +0x34 holds y_k for bone k. Bone 3, for example, gets 0.3.
    Guest_WriteF32(b + 0x34, 0.1f * static_cast<float>(k));
  }
  WriteGuestWords(f.skeleton, {static_cast<std::uint32_t>(count), bones});
  Guest_WriteU32(f.status + 0xb8, f.skeleton);
}

GuestAddr GiveSword(const Fighter& f, std::int32_t attack, std::int32_t defence, std::int32_t special) {
  const GuestAddr record = Alloc(256);
  Guest_WriteI32(record + 0x58, attack);
  Guest_WriteI32(record + 0x5c, defence);
  Guest_WriteI32(record + 0x60, special);
  // The same record goes into both sword_word and swords + 4, so both views of the current sword
  // agree.
  Guest_WriteU32(f.sword_word, record);
  Guest_WriteU32(f.swords + 4, record);
  return record;
}

void RegisterAttack(std::int32_t motion, const AttackSpec& a) {
  // Each call allocates a fresh chain in which the cell points to the info, and the info's +4
  // points to the attack record. The map stores the cell's address as its int value.
  const GuestAddr table = ActorTable_Get();
  const GuestAddr record = Alloc(0x40);
  Guest_WriteI32(record + 0x04, a.kind);
  // Six words from +0x28 to +0x3c, which fit inside the 0x40-byte record.
  WriteGuestWords(record + 0x28, {static_cast<std::uint32_t>(a.base), static_cast<std::uint32_t>(a.reaction),
                                  static_cast<std::uint32_t>(a.guard_reaction), static_cast<std::uint32_t>(a.wear_hit),
                                  static_cast<std::uint32_t>(a.wear_guarded), static_cast<std::uint32_t>(a.wear_guard)});
  const GuestAddr info = Alloc(kMotionInfoSize);
  Guest_WriteU32(info + 4, record);
  const GuestAddr cell = Alloc(4);
  Guest_WriteU32(cell, info);
  GMap_InsertInt(table + kActorInfoMap, motion, static_cast<std::int32_t>(cell));
}

}  // namespace qmr::test
