#pragma once
// Placement files (a 16-byte header, 80-byte records, anything after), the
// object kind table and the list of placement files, for tests. Free of gtest.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/object_placement.h"

namespace qmr::test {

// An upright placement of `kind` at x, y, z.
ObjectPlacement MakePlacement(std::int32_t kind, float x, float y, float z);

class PlacementFileBuilder {
 public:
  PlacementFileBuilder& Add(const ObjectPlacement& p);
  PlacementFileBuilder& Add(std::int32_t kind, float x, float y, float z) { return Add(MakePlacement(kind, x, y, z)); }
  // The count word as written (else the number of records).
  PlacementFileBuilder& Count(std::int32_t n) { count_ = n; has_count_ = true; return *this; }
  // The 12 bytes after the count.
  PlacementFileBuilder& Header(const std::vector<std::uint8_t>& bytes12) { header_ = bytes12; return *this; }
  // Bytes after the last record.
  PlacementFileBuilder& Trailing(const std::vector<std::uint8_t>& bytes) { trailing_ = bytes; return *this; }
  std::vector<std::uint8_t> Build() const;

 private:
  std::vector<ObjectPlacement> records_;
  std::vector<std::uint8_t> header_ = std::vector<std::uint8_t>(12, 0);
  std::vector<std::uint8_t> trailing_;
  std::int32_t count_ = 0;
  bool has_count_ = false;
};

// The kind table "object/ObjectName.Lst": three unread bytes, then per kind
// its name, 0, its UTF-16 display name, 0 unit, three f32 sizes and the bytes
// b0, class, b2, item.
struct KindSpec {
  std::string name;
  std::u16string display_name;
  float size[3] = {1.0f, 1.0f, 1.0f};
  std::uint8_t b0 = 0, klass = 0, b2 = 0, item = 0;
};
std::vector<std::uint8_t> KindTable(const std::vector<KindSpec>& kinds);

// The placement list "object/ObjectIom.Lst": the names, each ended by a 0.
std::vector<std::uint8_t> PlacementList(const std::vector<std::string>& names);

}  // namespace qmr::test
