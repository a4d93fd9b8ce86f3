#pragma once
// Builders for action-controller tests: MotionInfo records as the motion
// table stores them, a world of motions registered in the actor table,
// motion sets and technique chain nodes in guest memory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "guest/memory.h"
#include "support/motion_builders.h"

namespace qmr::test {

struct InfoSpec {
  std::int32_t start = 0, end = 10, blend = 0;  // the frames record
  std::uint32_t flags = 0;                       // motion flags (+0x18)
  // AttackRecord words +0x0..+0x24 (part, value, hit window, window B,
  // pursuit window, turn window).
  std::optional<std::array<std::int32_t, 10>> attack;
  // The blow's words after them, +0x28..+0x3c (base damage, reaction, guard
  // reaction, wear of a hit, of a guarded hit, of a guard); written only
  // with an attack record.
  std::optional<std::array<std::int32_t, 6>> blow;
  std::vector<std::pair<std::int32_t, std::int32_t>> cue_a, cue_b;  // {value, frame}
  std::optional<std::pair<std::int32_t, std::int32_t>> cancel;      // {mask, first frame}
  // {from action, first frame, start frame, blend frames, length}.
  std::optional<std::vector<std::array<std::int32_t, 5>>> transitions;
};

// The stored record: seven words (offsets from its start, then the flags),
// then the records they name.
std::string MotionInfoBytes(const InfoSpec& spec);

struct BodyMotion {
  std::int32_t action;
  std::int32_t motion_id;
  MotionSpec motion;
  InfoSpec info;
};

// Registers the motions in the actor table (through the motion table asset)
// and returns the guest cell that holds a MotionSet mapping their actions.
GuestAddr RegisterBodyMotions(const std::vector<BodyMotion>& motions);

// A chain node: action, key, four requirement codes and children.
GuestAddr MakeChainNode(std::int32_t action, std::int32_t key, std::array<std::uint8_t, 4> codes,
                        const std::vector<GuestAddr>& children = {});

}  // namespace qmr::test
