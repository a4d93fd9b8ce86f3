/*
 * Builds one real slot's technique table in code for tests and writes matching technique files
 * into an archive. The constructor binds `table` to the slot's table from Tech_GetTable. Add,
 * Link, Chain and Group then fill it, and Loaded marks what file it holds. The destructor releases
 * every table, so `table` must not be used after the kit goes. Paths and AddFiles are static and
 * touch only the archive writer.
 */
#include "support/tech_table_kit.h"

#include "guest/heap.h"
#include "support/archive_writer.h"
#include "support/guest_text.h"
#include "support/item_builders.h"

namespace qmr::test {

TechTableKit::TechTableKit(std::int32_t slot) : slot(slot), table(*Tech_GetTable(0, slot)) {}

TechTableKit::~TechTableKit() {
  Tech_ReleaseAll(0);
  Tech_Forget();
}

TechRecord& TechTableKit::Add(std::int16_t id, std::int16_t column, std::int16_t row, std::int16_t upgrades,
                              const std::u16string& name) {
  TechRecord r;
  r.number = id;
  r.column = column;
  r.row = row;
  r.l = upgrades;
  // The buffer holds two bytes per char16_t plus a terminator, so a 3-character name takes 8
  // bytes.
  r.name = PutGuestText(Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * (name.size() + 1)))), name);
  const auto old = table.techniques.find(id);
  // Re-adding an id frees the earlier record's guest name before the record is overwritten, so
  // each id keeps one heap name.
  if (old != table.techniques.end() && old->second.name != 0) Guest_Free(Guest_Ptr(old->second.name));
  auto [it, fresh] = table.techniques.insert_or_assign(id, r);
  return it->second;
}

TechTableKit& TechTableKit::Link(std::int16_t first, std::int16_t second) {
  TechLink k;
  // An id not yet in the table leaves that end's row and column untouched, so Add both techniques
  // before linking them.
  const auto at = [&](std::int16_t id, std::int16_t& row, std::int16_t& column) {
    const auto it = table.techniques.find(id);
    if (it == table.techniques.end()) return;
    row = it->second.row;
    column = it->second.column;
  };
  at(first, k.row1, k.column1);
  at(second, k.row2, k.column2);
  k.first = first;
  k.second = second;
  table.links.push_back(k);
  return *this;
}

TechTableKit& TechTableKit::Chain(std::vector<std::uint16_t> ids) {
  table.families.push_back(std::move(ids));
  return *this;
}

TechTableKit& TechTableKit::Group(std::vector<std::uint16_t> ids) {
  table.groups.push_back(std::move(ids));
  return *this;
}

void TechTableKit::Loaded(std::int32_t kind) {
  // Only the file kind and state change; records, links, chains and groups stay as added.
  table.file = kind;
  table.state = 1;
}

std::vector<std::string> TechTableKit::Paths(std::int32_t kinds) {
  std::vector<std::string> paths;
  for (std::int32_t k = 0; k < kinds; ++k) paths.push_back("tech/k" + std::to_string(k) + ".tec");
  return paths;
}

void TechTableKit::AddFiles(ArchiveWriter& writer, std::int32_t kinds) {
  TechFileSpec file;
  // Every kind gets the same one-record, 1 x 1 file. Inside the archive the paths carry a "Us/"
  // prefix, while the list names them without it.
  file.records.push_back({.number = 1, .name = u"t"});
  file.columns = 1;
  file.rows = 1;
  const std::vector<std::string> paths = Paths(kinds);
  for (const std::string& path : paths) writer.Add("Us/" + path, TechFile(file));
  writer.Add(std::string("Us/") + kListName, TechFileList(paths));
}

}  // namespace qmr::test
