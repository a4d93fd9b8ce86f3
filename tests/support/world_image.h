#pragma once
// The fixed guest data the world reads from the game's image, written by
// tests with values they choose.
#include <cstdint>
#include <initializer_list>

#include "guest/memory.h"

namespace qmr::test {

void WriteGuestWords(GuestAddr at, std::initializer_list<std::uint32_t> words);
void WriteGuestFloats(GuestAddr at, std::initializer_list<float> values);

// The model vtables (Model 0x2ea940, BodyModel 0x2ea8d0, SkinModel 0x2ea970,
// MapModel 0x2ea910) holding the registered methods' addresses: +0x08
// destructor, +0x0c GetTextures, +0x24 BindTextures, +0x28 Relocate, +0x2c
// GetBoneCount, +0x30 GetBones; MapModel +0x14 Init and +0x18 Term.
void WriteModelVtables();

// The identity matrix at 0x2d1a80, the 16 bytes at 0x2d1ab0 and the vector
// at 0x306900.
void WriteWorldConstants(const float at_2d1ab0[4] = nullptr, const float at_306900[4] = nullptr);

// The object classes' vtables as the game's image has them (the base
// Object's slots +0x08..+0x40, each class's own methods over them), the
// eight unit corners (x, y, z of +-0.5) at 0x2db910, the door's 11 slide
// steps at 0x2d96d0 and the three kinds a random map effect picks at 0x2d9760.
void WriteObjectTables(std::initializer_list<float> door_steps, std::initializer_list<std::int32_t> effect_kinds);

}  // namespace qmr::test
