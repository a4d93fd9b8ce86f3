#pragma once
// The technique tables for the screens that read one: a real slot's table
// filled in code (names in guest memory, links, chains and groups), the file
// list (asset 61) and a technique file for an archive, and the table marked
// as holding a kind's file. Every table, the file list and a pending file go
// back to empty when the kit goes.
#include <cstdint>
#include <string>
#include <vector>

#include "game/chara/technique.h"

namespace qmr::test {

class ArchiveWriter;

class TechTableKit {
 public:
  explicit TechTableKit(std::int32_t slot);
  ~TechTableKit();
  TechTableKit(const TechTableKit&) = delete;
  TechTableKit& operator=(const TechTableKit&) = delete;

  // Adds technique `id` at (column, row); `upgrades` the id it upgrades (0
  // for a base technique). The name goes to the guest heap (the table owns it).
  TechRecord& Add(std::int16_t id, std::int16_t column, std::int16_t row, std::int16_t upgrades = 0,
                  const std::u16string& name = u"t");
  TechTableKit& Link(std::int16_t first, std::int16_t second);
  TechTableKit& Chain(std::vector<std::uint16_t> ids);
  TechTableKit& Group(std::vector<std::uint16_t> ids);
  // The table as a finished load of kind's file leaves it (its contents kept).
  void Loaded(std::int32_t kind);
  // The technique file list (asset 61, under kListName) naming the files of
  // kinds 0 to kinds - 1 (Paths), and a one-technique file for each, added to
  // `writer`.
  static constexpr const char* kListName = "tech/list.bin";
  static std::vector<std::string> Paths(std::int32_t kinds);
  static void AddFiles(ArchiveWriter& writer, std::int32_t kinds);

  const std::int32_t slot;
  TechTable& table;
};

}  // namespace qmr::test
