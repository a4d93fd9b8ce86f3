#pragma once
// Builders of the crowd spawner's data files (crowd table 45, point sets 46
// to 48, spawn rules 64) and of a talk pack (asset 138), as byte strings.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qmr::test {

// One area's crowd record: total, then min and cap of teams 0, 1, 2.
using CrowdRecord = std::array<std::int32_t, 7>;
// File 45: N = band 0's record count; band 1 holds as many.
std::string CrowdTableFile(const std::vector<CrowdRecord>& band0, const std::vector<CrowdRecord>& band1);

// Files 46 to 48: each entry a count of points (x, y, z, w).
std::string PointSetFile(const std::vector<std::vector<std::array<float, 4>>>& entries);

// A spawn rule as file 64 holds it. The enables list the areas and
// day-periods (day x 5 + period) that are set.
struct SpawnRuleSpec {
  std::string name;
  std::int32_t min_points = 0, repeat = 0, team = -1, group = -1;
  std::int32_t fixed = 0, interior = 0, room = -1, conditional = 0;
  std::vector<int> areas = {0}, periods = {0};
  std::array<std::int32_t, 6> state_tests = {-1, -1, -1, -1, -1, -1};
  std::int32_t need_a = -1, need_b = -1;  // +304, +308
  std::array<std::int32_t, 16> requests = {0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1};
  std::array<std::vector<std::int32_t>, 6> lists;
};
std::string SpawnRulesFile(std::uint32_t version, const std::vector<SpawnRuleSpec>& rules);

// Asset 138: alignment, the offset of the first entry, the size array (one
// per talk name), then the entries {end, unpacked size, LZSS bytes}, each
// padded to the alignment.
std::string TalkPackFile(std::uint32_t align, const std::vector<std::string>& texts);

// The game's talk-name table (guest 0x2d7d10): each name copied into a new
// guest block, the table ended by 0.
void WriteTalkNames(const std::vector<std::string>& names);

}  // namespace qmr::test
