#pragma once
// One record of a map's placement file: where an object of a kind stands.
#include <cstdint>

struct ObjectPlacement {
  // Four rows of four: the object's x, y and z axes, then its position and 1.
  float matrix[16];
  std::int32_t kind;         // index into the object kind table
  std::uint8_t unread[12];   // kept as found
};
static_assert(sizeof(ObjectPlacement) == 80);

// A placement file is this header and then `count` records.
inline constexpr std::uint32_t kPlacementHeaderSize = 16;
