#pragma once
// Writer of the results' rank table file (archive asset 98): a record count,
// the conditions per record, then per record the picture's name (length,
// bytes, zero padding to 4), four base points and the condition words.
#include <cstdint>
#include <string>
#include <vector>

namespace qmr::test {

struct RankSpec {
  std::string name;
  std::int32_t base[4] = {};
  std::vector<std::uint32_t> conditions;  // padded with zero words to the table's count
};

// A condition word: kind in the low half, threshold in the high half.
inline std::uint32_t RankCondition(std::int16_t kind, std::int16_t threshold) {
  return static_cast<std::uint16_t>(kind) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(threshold)) << 16;
}

// `count` overrides the record count written (-1: the number of ranks).
std::vector<std::uint8_t> BuildRankTable(const std::vector<RankSpec>& ranks, std::int32_t conditions,
                                         std::int32_t count = -1);

}  // namespace qmr::test
