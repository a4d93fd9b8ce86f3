/*
 * Builds byte strings in the layout of an accessory list and an accessory id table, for tests to
 * feed to their readers.
 */
#include "support/accessory_builders.h"

#include "support/actor_builders.h"

namespace qmr::test {

std::string AccessoryList(const std::vector<AccessoryRecordSpec>& records, std::optional<std::int32_t> count) {
  std::string out;
  PutI32(out, count.value_or(static_cast<std::int32_t>(records.size())));
  PutU32(out, 0);
  std::string names;
  // Names begin right after the 8-byte header and 32-byte records: with 2 records they start at 8
  // + 64 = 72.
  const auto names_at = static_cast<std::uint32_t>(8 + 32 * records.size());
  for (const AccessoryRecordSpec& r : records) {
    PutU32(out, 0xA5A5A5A5u);
    PutI32(out, r.kind);
    for (std::size_t j = 0; j < 4; j += 2) PutU32(out, r.bones[j] | std::uint32_t{r.bones[j + 1]} << 16);
    for (const std::string& m : r.models) {
      if (m.empty()) {
        // An empty model name writes an all-ones offset and adds nothing to the name pool.
        PutU32(out, 0xFFFFFFFFu);
        continue;
      }
      PutU32(out, names_at + static_cast<std::uint32_t>(names.size()));
      names += m;
      names.push_back('\0');
    }
  }
  return out + names;
}

std::string AccessoryIdTable(const std::vector<std::uint8_t>& indices, std::optional<std::uint8_t> count) {
  // The id table is one count byte, which a caller may override, followed by one byte per index.
  std::string out(1, static_cast<char>(count.value_or(static_cast<std::uint8_t>(indices.size()))));
  for (const std::uint8_t i : indices) out.push_back(static_cast<char>(i));
  return out;
}

}  // namespace qmr::test
