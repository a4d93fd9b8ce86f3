/*
 * Provides a code-built technique table and installs it through Ui_Calls() for as long as the fake
 * lives. The constructor stores `this` in a file-level pointer, because the captureless lambdas it
 * puts into the call slots can reach the fake only through that pointer; only one fake can
 * therefore be live at a time. The test sets request, state and finish to steer the load calls and
 * reads back requested_kinds and releases. The destructor frees the guest names and resets the
 * calls.
 */
#include "support/tech_table_fake.h"

#include "game/ui/ui_calls.h"
#include "guest/heap.h"
#include "support/guest_text.h"

namespace qmr::test {

namespace {

FakeTechTable* g_fake = nullptr;

}  // namespace

FakeTechTable::FakeTechTable() {
  g_fake = this;
  UiCalls& c = Ui_Calls();
  c.tech_request_load = [](GuestAddr, std::int32_t kind, std::int32_t) {
    g_fake->requested_kinds.push_back(kind);
    return g_fake->request;
  };
  c.tech_get_state = [](GuestAddr, std::int32_t) { return g_fake->state; };
  // A finish answer of 1 also turns the state to 1, so later state queries see the table as
  // loaded.
  c.tech_finish_load = [](GuestAddr, std::int32_t) {
    if (g_fake->finish == 1) g_fake->state = 1;
    return g_fake->finish;
  };
  c.tech_get_table = [](GuestAddr, std::int32_t) { return &g_fake->table; };
  c.tech_release_table = [](GuestAddr, std::int32_t) {
    ++g_fake->releases;
    return 1;
  };
}

FakeTechTable::~FakeTechTable() {
  for (auto& [id, record] : table.techniques)
    if (record.name != 0) Guest_Free(Guest_Ptr(record.name));
  // The calls are reset before g_fake is cleared, so no installed lambda is left reading a null
  // pointer.
  Ui_ResetCalls();
  g_fake = nullptr;
}

TechRecord& FakeTechTable::Add(std::int16_t id, std::int16_t column, std::int16_t row, std::int16_t upgrades,
                               const std::u16string& name) {
  TechRecord r;
  r.number = id;
  r.column = column;
  r.row = row;
  r.l = upgrades;
  // The buffer holds 2 bytes per UTF-16 unit plus the terminator, so u"t" takes 4 bytes.
  r.name = PutGuestText(Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(2 * (name.size() + 1)))), name);
  // Adding an existing id replaces its record.
  auto [it, fresh] = table.techniques.insert_or_assign(id, r);
  return it->second;
}

FakeTechTable& FakeTechTable::Link(std::int16_t first, std::int16_t second) {
  TechLink k;
  // Positions come from records already added, so Link should follow Add; an unknown id leaves
  // TechLink's own initial row and column.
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

FakeTechTable& FakeTechTable::Chain(std::vector<std::uint16_t> ids) {
  table.families.push_back(std::move(ids));
  return *this;
}

FakeTechTable& FakeTechTable::Group(std::vector<std::uint16_t> ids) {
  table.groups.push_back(std::move(ids));
  return *this;
}

}  // namespace qmr::test
