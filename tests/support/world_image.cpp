/*
 * Stores the fixed tables the world code reads at guest addresses: the model vtables pointing at
 * model_fn addresses, an identity matrix with two 4-vectors, the object class vtables, the object
 * corners, the door steps and the random effect kinds. Every function writes straight into memory
 * with nothing kept on the host side, so calling one again simply overwrites the earlier values.
 * The word and float writers are also used by the other support files.
 */
#include "support/world_image.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "game/world/object_classes.h"
#include "native/model.h"

namespace qmr::test {

// Writes consecutive 4-byte words starting at `at`. An empty list writes nothing.
void WriteGuestWords(GuestAddr at, std::initializer_list<std::uint32_t> words) {
  for (const std::uint32_t w : words) {
    Guest_WriteU32(at, w);
    at += 4;
  }
}

void WriteGuestFloats(GuestAddr at, std::initializer_list<float> values) {
  for (const float v : values) {
    Guest_WriteF32(at, v);
    at += 4;
  }
}

void WriteModelVtables() {
  using namespace model_fn;
  // Each row names one vtable and the six addresses its slots receive.
  struct Table {
    GuestAddr vtable, dtor, textures, bind, relocate, bone_count, bones;
  };
  const Table tables[] = {
      {kModelVtable, kModelDtor, kModelReturnNull, kModelNothing, kModelMarkRelocated, kModelReturnNull,
       kModelReturnNull},
      {kBodyModelVtable, kBodyDtor, kBodyGetTextures, kBodyBindTextures, kBodyRelocate, kBodyGetBoneCount,
       kBodyGetBones},
      {kSkinModelVtable, kSkinDtor, kSkinGetTextures, kSkinBindTextures, kSkinRelocate, kSkinGetBoneCount,
       kSkinGetBones},
      {kMapModelVtable, kMapDtor, kMapGetTextures, kMapBindTextures, kMapRelocate, kModelReturnNull,
       kModelReturnNull},
  };
  // Only the slots at +0x08, +0x0c and +0x24 through +0x30 are written. All other words of each
  // vtable keep their old contents.
  for (const Table& t : tables) {
    Guest_WriteU32(t.vtable + 0x08, t.dtor);
    Guest_WriteU32(t.vtable + 0x0c, t.textures);
    Guest_WriteU32(t.vtable + 0x24, t.bind);
    Guest_WriteU32(t.vtable + 0x28, t.relocate);
    Guest_WriteU32(t.vtable + 0x2c, t.bone_count);
    Guest_WriteU32(t.vtable + 0x30, t.bones);
  }
  Guest_WriteU32(kMapModelInitWord, kMapInit);
  Guest_WriteU32(kMapModelTermWord, kMapTerm);
}

void WriteWorldConstants(const float at_2d1ab0[4], const float at_306900[4]) {
  // Sixteen floats, written row by row, form an identity matrix at 0x2d1a80.
  WriteGuestFloats(0x2d1a80, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  for (int k = 0; k < 4; ++k) {
    // A null pointer means (0, 0, 0, 1). Since 0x2d1ab0 is 0x2d1a80 + 0x30, this vector overwrites
    // floats 12..15, the matrix's last row. The default therefore keeps the matrix an identity.
    Guest_WriteF32(0x2d1ab0 + 4 * k, at_2d1ab0 ? at_2d1ab0[k] : (k == 3 ? 1.0f : 0.0f));
    Guest_WriteF32(0x306900 + 4 * k, at_306900 ? at_306900[k] : (k == 3 ? 1.0f : 0.0f));
  }
}

void WriteObjectTables(std::initializer_list<float> door_steps, std::initializer_list<std::int32_t> effect_kinds) {
  // Slots +0x08 .. +0x40 of the base class.
  const std::uint32_t base[15] = {0x1533e0, 0x1532d0, 0x153200, 0x1531f0, 0x153180, 0x1533b0, 0x1532b0, 0x1531a0,
                                  0x153110, 0x153120, 0x153130, 0x153140, 0x153150, 0x153160, 0x153170};
  using Slots = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // slot offset, address
  // Each class first receives all 15 base slots and then its own overrides. The overrides must
  // come second to win.
  const std::pair<GuestAddr, Slots> classes[] = {
      {kObjectVtable, {}},
      {kDoorVtable, {{0x08, 0x216b70}, {0x0c, 0x2169e0}, {0x10, 0x2168e0}, {0x14, 0x2169d0}, {0x18, 0x216970},
                     {0x28, 0x216b50}}},
      {kSceneryVtable, {{0x08, 0x21ab40}, {0x0c, 0x21a950}, {0x10, 0x21a660}, {0x18, 0x21ab00}}},
      {kCrateVtable, {{0x08, 0x1eda70}, {0x0c, 0x1ed3f0}, {0x10, 0x1ec9d0}, {0x14, 0x1ed3e0}, {0x1c, 0x1ecb20},
                      {0x20, 0x1eda30}, {0x24, 0x1eca80}, {0x2c, 0x1ecc70}, {0x30, 0x1ecc30}, {0x34, 0x1ed360},
                      {0x38, 0x1ed880}, {0x3c, 0x1ed870}, {0x40, 0x1ed860}}},
      {kPickupVtable, {{0x08, 0x2228d0}, {0x0c, 0x2226c0}, {0x10, 0x222610}, {0x18, 0x2228b0}, {0x28, 0x222850}}},
      {kPickup5Vtable, {{0x08, 0x29b840}, {0x0c, 0x29b6a0}, {0x10, 0x29b600}, {0x18, 0x29b820}, {0x28, 0x29b5a0}}},
      {kPickup7Vtable, {{0x08, 0x21c620}, {0x0c, 0x2226c0}, {0x10, 0x222610}, {0x18, 0x2228b0}, {0x28, 0x222850}}},
      {kHeld6Vtable, {{0x08, 0x29bb30}, {0x0c, 0x29bb10}, {0x10, 0x29ba30}, {0x18, 0x29bb20}}},
      {kHeldVtable, {{0x08, 0x29bcf0}, {0x0c, 0x29bc90}, {0x10, 0x29bbd0}, {0x18, 0x29bcd0}}},
  };
  for (const auto& [vtable, own] : classes) {
    // The 15 base slots cover +0x08 through +0x40, which is 8 + 4 × 14.
    for (std::uint32_t k = 0; k < 15; ++k) Guest_WriteU32(vtable + 8 + 4 * k, base[k]);
    for (const auto& [slot, address] : own) Guest_WriteU32(vtable + slot, address);
  }
  GuestAddr at = kObjectCorners;
  for (int i = 0; i < 8; ++i) {
    // Three floats per corner at a 12-byte stride, with bit `axis` choosing the sign. For example,
    // i = 6 gives (-0.5, 0.5, 0.5), and the 8 corners fill 96 bytes.
    for (int axis = 0; axis < 3; ++axis, at += 4) Guest_WriteF32(at, (i >> axis & 1) != 0 ? 0.5f : -0.5f);
  }
  // The door steps are written exactly as given. No count is stored, so the reader must already
  // know how many there are.
  WriteGuestFloats(kDoorSteps, door_steps);
  at = kRandomEffectKinds;
  // The effect kinds are written as consecutive i32s starting at kRandomEffectKinds, and again no
  // count is stored.
  for (const std::int32_t kind : effect_kinds) {
    Guest_WriteI32(at, kind);
    at += 4;
  }
}

}  // namespace qmr::test
