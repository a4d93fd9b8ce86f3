#pragma once
// Characters reduced to what the targets pass reads: a list whose entries
// hold an id, the active word, a status (id, team, position, foe, the body
// words it points at), a zeroed body and a routine holder. Free of gtest.
#include <cstdint>

#include "guest/memory.h"

namespace qmr::test {

struct FighterKit {
  // A character list and a stage without a grid (every line clear), stored
  // in the line-test words as the field does each frame.
  void Start();
  // A character at (x, 0, z) with target flags and body flags; its status.
  GuestAddr Add(std::int32_t id, std::int16_t team, float x, float z, std::uint32_t target_flags,
                std::uint32_t body_flags);
  // Lines are traced over this grid from now on (0: none, all clear).
  void SetGrid(GuestAddr grid);
  GuestAddr list = 0, stage = 0;
};

}  // namespace qmr::test
