#pragma once
// Collision volumes in a synthetic image: the volume classes' vtables
// (pointing at the addresses their methods are registered under), the
// unit-cube tables and the attack shape sizes; and fighters made of plain
// guest words for the volumes' owner records to point at.
#include <cstdint>

#include "guest/memory.h"

namespace qmr::test {

// The Body, Sword and Item vtables, the unit-cube corners (index bit 0 x,
// bit 1 y, bit 2 z, each +-0.5, w 1), its twelve edges, the five face
// normals. The identity matrix and the vector at 0x306900 are the world
// constants' (WriteWorldConstants).
void VolumeImage_Write();
// VolumeImage_Write and the world constants, then a new empty volume list.
GuestAddr VolumeImage_StartList();
// Half extents of a non-blade attack shape kind.
void VolumeImage_WriteShapeSize(std::int32_t kind, float sx, float sy, float sz);

// A character as the volumes see it: its CharaStatus (identity matrix, the
// given hit points, floor -1) and the words its owner records point at.
struct Fighter {
  GuestAddr status = 0, body_owner = 0, sword_owner = 0;
  // Plain words (i32 unless said).
  GuestAddr ready = 0, active = 0, busy = 0, act = 0, flags = 0, targets = 0, motion = 0, combo = 0;
  GuestAddr last_attacker = 0;  // holds a CharaStatus
  GuestAddr sword_word = 0;     // holds the current SwordRecord (0 none)
  GuestAddr position = 0, step_to = 0;  // four floats each
  GuestAddr swords = 0;         // CharaSwords: +0x00 the sword model record, +0x04 = sword_word
  GuestAddr skeleton = 0;       // bone set {count, bones}, 0 until MakeSkeleton
};
Fighter MakeFighter(std::int32_t id, std::int16_t hp = 100);
// Places the fighter at (x, y, z): its status position and its body position.
void PlaceFighter(const Fighter& f, float x, float y, float z);
// Gives the fighter a skeleton of `count` bones, each an identity matrix
// moved to (0, y_k, 0) with y_k = 0.1 k.
void MakeSkeleton(Fighter& f, std::int32_t count);
// Gives the fighter a current sword record with the three percentages
// (+0x58 attack, +0x5c defence, +0x60 special); returns the record.
GuestAddr GiveSword(const Fighter& f, std::int32_t attack, std::int32_t defence, std::int32_t special);
// Registers an attack record for `motion` in the actor table: kind, base
// damage, reaction, guard reaction and the three wears.
struct AttackSpec {
  std::int32_t kind = 16, base = 10, reaction = 0x21, guard_reaction = 0x31, wear_hit = 3, wear_guarded = 5,
               wear_guard = 64;
};
void RegisterAttack(std::int32_t motion, const AttackSpec& a);

}  // namespace qmr::test
