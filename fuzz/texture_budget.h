#pragma once
// Under fuzzing a texture set may decode into 1 MiB: a few bytes can claim the
// largest textures, whose pixels would otherwise take most of an input's time
// to fill. Called at the start of every input; it sets the budget once.
#include <cstdint>

#include "hal/gs/texture_set.h"

namespace fuzz_input {

inline void SmallTextureBudget() {
  static const std::uint64_t usual = hal::gs::TextureSet_SetDecodeBudget(std::uint64_t{1} << 20);
  (void)usual;
}

}  // namespace fuzz_input
