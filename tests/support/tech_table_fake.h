#pragma once
// A small technique table for the screens that read one: built in code
// (names in guest memory, links, chains and groups), and installed in
// Ui_Calls() for the fake's lifetime as every slot's table, with the answers
// of the load calls set by the test.
#include <cstdint>
#include <string>
#include <vector>

#include "game/chara/technique.h"

namespace qmr::test {

class FakeTechTable {
 public:
  FakeTechTable();
  ~FakeTechTable();
  FakeTechTable(const FakeTechTable&) = delete;
  FakeTechTable& operator=(const FakeTechTable&) = delete;

  // Adds technique `id` at (column, row); `upgrades` the id it upgrades (0
  // for a base technique). The name goes to the guest heap.
  TechRecord& Add(std::int16_t id, std::int16_t column, std::int16_t row, std::int16_t upgrades = 0,
                  const std::u16string& name = u"t");
  FakeTechTable& Link(std::int16_t first, std::int16_t second);
  FakeTechTable& Chain(std::vector<std::uint16_t> ids);
  FakeTechTable& Group(std::vector<std::uint16_t> ids);

  TechTable table;
  // What the load calls answer; the state turns 1 once `finish` answers 1.
  std::int32_t request = 2, state = 0, finish = 1;
  std::vector<std::int32_t> requested_kinds;
  std::int32_t releases = 0;
};

}  // namespace qmr::test
