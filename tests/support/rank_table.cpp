/*
 * Lays out the rank records in order. Each name is zero-padded to a multiple of four bytes, and
 * each record's condition list is cut or zero-filled to exactly `conditions` words.
 */
#include "support/rank_table.h"

#include "support/le_bytes.h"

namespace qmr::test {

std::vector<std::uint8_t> BuildRankTable(const std::vector<RankSpec>& ranks, std::int32_t conditions,
                                         std::int32_t count) {
  std::vector<std::uint8_t> out;
  PutU32(out, static_cast<std::uint32_t>(count < 0 ? static_cast<std::int32_t>(ranks.size()) : count));
  PutU32(out, static_cast<std::uint32_t>(conditions));
  for (const RankSpec& r : ranks) {
    PutU32(out, static_cast<std::uint32_t>(r.name.size()));
    out.insert(out.end(), r.name.begin(), r.name.end());
    while (out.size() % 4 != 0) out.push_back(0);
    for (std::int32_t b : r.base) PutU32(out, static_cast<std::uint32_t>(b));
    for (std::int32_t k = 0; k < conditions; ++k)
      PutU32(out, k < static_cast<std::int32_t>(r.conditions.size()) ? r.conditions[static_cast<std::size_t>(k)] : 0);
  }
  return out;
}

}  // namespace qmr::test
