/*
 * Serialises placement files, the object kind table and the placement list into byte vectors for
 * tests. A placement file is a count word, twelve header bytes, the records copied raw, then any
 * trailing bytes.
 */
#include "support/placement_file.h"

#include <cstring>

#include "support/le_bytes.h"

namespace qmr::test {

ObjectPlacement MakePlacement(std::int32_t kind, float x, float y, float z) {
  ObjectPlacement p{};
  // The identity diagonal, with the position in elements 12 to 14.
  p.matrix[0] = p.matrix[5] = p.matrix[10] = p.matrix[15] = 1.0f;
  p.matrix[12] = x;
  p.matrix[13] = y;
  p.matrix[14] = z;
  p.kind = kind;
  return p;
}

PlacementFileBuilder& PlacementFileBuilder::Add(const ObjectPlacement& p) {
  records_.push_back(p);
  return *this;
}

std::vector<std::uint8_t> PlacementFileBuilder::Build() const {
  // The buffer starts zero-filled, so a header shorter than 12 bytes leaves the rest 0; a longer
  // one is cut to 12.
  std::vector<std::uint8_t> b(kPlacementHeaderSize + records_.size() * sizeof(ObjectPlacement));
  const std::int32_t count = has_count_ ? count_ : static_cast<std::int32_t>(records_.size());
  std::memcpy(b.data(), &count, 4);
  std::memcpy(b.data() + 4, header_.data(), header_.size() < 12 ? header_.size() : 12);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Records are copied with the host's layout of ObjectPlacement.
    std::memcpy(b.data() + kPlacementHeaderSize + i * sizeof(ObjectPlacement), &records_[i], sizeof(ObjectPlacement));
  }
  b.insert(b.end(), trailing_.begin(), trailing_.end());
  return b;
}

std::vector<std::uint8_t> KindTable(const std::vector<KindSpec>& kinds) {
  // Three leading zero bytes.
  std::vector<std::uint8_t> b(3, 0);
  for (const KindSpec& k : kinds) {
    b.insert(b.end(), k.name.begin(), k.name.end());
    b.push_back(0);
    AppendText16(b, k.display_name);
    // Two zero bytes end the UTF-16 name with one zero unit.
    b.push_back(0);
    b.push_back(0);
    const std::size_t at = b.size();
    b.resize(at + 12);
    // The three floats are copied as 12 raw bytes.
    std::memcpy(b.data() + at, k.size, 12);
    b.insert(b.end(), {k.b0, k.klass, k.b2, k.item});
  }
  return b;
}

std::vector<std::uint8_t> PlacementList(const std::vector<std::string>& names) {
  std::vector<std::uint8_t> b;
  for (const std::string& n : names) {
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  }
  return b;
}

}  // namespace qmr::test
