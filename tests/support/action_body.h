#pragma once
// A real action controller for the routine tests: a body whose motion set
// holds one short looping motion per action the routines may ask for. Each
// motion lists a transition from every action of the set (but those that
// are marked as not left by requests), so a request of a listed action starts
// its motion again even when it already runs, and every start counts one on
// the body's clock. Free of gtest.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

struct ActionMotion {
  std::int32_t action = 0;
  std::uint32_t flags = 0;                                       // motion flags
  std::optional<std::pair<std::int32_t, std::int32_t>> cancel;  // {mask, first frame}
  bool kept = false;  // no request leaves it: no motion lists a transition from it
};

// Registers the motions in the actor table; the guest cell of their motion set.
GuestAddr RegisterActionMotions(const std::vector<ActionMotion>& motions);

// A body over `status` (a CharaStatus, its matrix left as it is) with a
// thirty-bone set and the motion set `set`, standing: built in `at`
// (body::kSize bytes) when given, else in a new block. Writes the motion
// player's guest vtable.
GuestAddr MakeActionBody(GuestAddr status, GuestAddr set, GuestAddr at = 0);
// Ends a body made so: its player and bones, and its block unless `keep_block`.
void DestroyActionBody(GuestAddr body, bool keep_block = false);

// Motions started on the body since its construction.
std::int32_t ActionStarts(GuestAddr body);

}  // namespace qmr::test
