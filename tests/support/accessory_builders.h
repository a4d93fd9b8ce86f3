#pragma once
// Builders of the accessory files: the list "Accessory/Accessory.Lst" and the
// id table "Common/Accessory/AccessoryID.TBL", as byte strings.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmr::test {

struct AccessoryRecordSpec {
  std::int32_t kind = 0;
  std::array<std::uint16_t, 4> bones{};
  std::array<std::string, 4> models;  // empty: an offset past the file's end
};

// The count word (the records' own unless given), four unread bytes, the
// 32-byte records, then the zero-terminated names.
std::string AccessoryList(const std::vector<AccessoryRecordSpec>& records, std::optional<std::int32_t> count = {});

// Byte 0 the count M (the entries' own unless given), then one list index
// per item number from 33.
std::string AccessoryIdTable(const std::vector<std::uint8_t>& indices, std::optional<std::uint8_t> count = {});

}  // namespace qmr::test
