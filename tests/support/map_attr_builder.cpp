/*
 * MapAttrBuilder gathers points, records, cells and runs, and Build lays them out as a map
 * attribute file. The Raw setters replace only the count words it writes. LoadGuestGrid copies a
 * built file into the guest heap and loads a grid over it into a heap word of its own.
 * GuestGrid::Free gives both back.
 */
#include "support/map_attr_builder.h"

#include <cstring>

#include "game/world/map_grid.h"
#include "guest/heap.h"
#include "support/le_bytes.h"

namespace qmr::test {

MapAttrBuilder::MapAttrBuilder(std::int32_t width, std::int32_t rows, float cell_size, std::int32_t origin_column,
                               std::int32_t origin_row)
    : width_(width), cell_size_(cell_size), origin_column_(origin_column), origin_row_(origin_row),
      cells_(static_cast<std::size_t>(width > 0 && rows > 0 ? width * rows : 0), -1) {}

MapAttrBuilder& MapAttrBuilder::Point(std::int32_t id, float x, float y, float z) {
  points_.push_back({id, x, y, z});
  return *this;
}

MapAttrBuilder& MapAttrBuilder::Record(const AttrRecordSpec& record) {
  records_.push_back(record);
  return *this;
}

MapAttrBuilder& MapAttrBuilder::Cell(std::int32_t column, std::int32_t row, std::int16_t id) {
  // at() throws std::out_of_range when row × width + column is past the last cell.
  cells_.at(static_cast<std::size_t>(row * width_ + column)) = id;
  return *this;
}

MapAttrBuilder& MapAttrBuilder::Fill(std::int16_t id) {
  for (auto& c : cells_) c = id;
  return *this;
}

std::vector<std::uint8_t> MapAttrBuilder::Build() const {
  std::vector<std::uint8_t> b;
  // The point count sits at 0, followed by 16-byte points {id, x, y, z}.
  PutAt<std::int32_t>(b, 0, has_raw_points_ ? raw_points_ : static_cast<std::int32_t>(points_.size()));
  for (const auto& p : points_) {
    const std::size_t at = b.size();
    PutField(b, at, p.id);
    PutField(b, at + 4, p.x);
    PutField(b, at + 8, p.y);
    PutField(b, at + 12, p.z);
  }
  const std::size_t h = b.size();
  // The 36-byte header is zeroed first: words +0, +24 and +28 stay 0. Cell size, origin column,
  // origin row, width, total and record count sit at +4, +8, +12, +16, +20 and +32.
  b.resize(h + 36, 0);
  PutField(b, h + 4, cell_size_);
  PutField(b, h + 8, origin_column_);
  PutField(b, h + 12, origin_row_);
  PutAt<std::int32_t>(b, h + 16, has_raw_width_ ? raw_width_ : width_);
  PutAt<std::int32_t>(b, h + 20, has_raw_total_ ? raw_total_ : static_cast<std::int32_t>(cells_.size()));
  PutAt<std::int32_t>(b, h + 32, has_raw_records_ ? raw_records_ : static_cast<std::int32_t>(records_.size()));
  for (const auto& r : records_) {
    const std::size_t at = b.size();
    // Each record is 60 zeroed bytes. The colour bytes sit at 16 to 18, extra at 22 and height at
    // 24.
    b.resize(at + 60, 0);
    PutField(b, at, r.id);
    PutField(b, at + 4, r.flags);
    PutField(b, at + 12, r.value);
    PutField(b, at + 16, r.red);
    PutField(b, at + 17, r.green);
    PutField(b, at + 18, r.blue);
    PutField(b, at + 22, r.extra);
    PutField(b, at + 24, r.height);
  }
  for (const auto id : cells_) {
    const std::size_t at = b.size();
    // Each cell takes 4 bytes: a zero i16, then its id.
    PutAt<std::int16_t>(b, at, 0);
    PutField(b, at + 2, id);
  }
  // For LoadWallGrid this gives 4 + 36 + 2×60 + 100×4 + 4 = 564 bytes.
  PutAt<std::int32_t>(b, b.size(), static_cast<std::int32_t>(runs_.size()));  // trailing count
  for (const auto& [flags, width] : runs_) {
    PutAt<std::int32_t>(b, b.size(), flags);
    PutAt<std::int32_t>(b, b.size(), width);
  }
  return b;
}

GuestGrid LoadGuestGrid(const std::vector<std::uint8_t>& file) {
  GuestGrid g;
  g.data = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
  std::memcpy(Guest_Ptr(g.data), file.data(), file.size());
  g.holder = Guest_Addr(Guest_Alloc(4));
  // The holder word is cleared before MapGrid_Load fills it.
  MapGrid_Clear(g.holder);
  MapGrid_Load(g.holder, g.data);
  return g;
}

GuestGrid LoadWallGrid(std::int32_t open_from_row) {
  MapAttrBuilder b(10, 10);
  b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 3}).Fill(0);
  // The cells (5, r) below open_from_row get id 1 (flags 3). All others keep id 0 (flags 1). A
  // value above 10 makes Cell throw.
  for (std::int32_t r = 0; r < open_from_row; ++r) b.Cell(5, r, 1);
  return LoadGuestGrid(b.Build());
}

void GuestGrid::Free() {
  // Zero fields are skipped, and both are zeroed afterwards, so a second Free does nothing.
  if (holder != 0) MapGrid_Free(holder, 1);
  if (data != 0) Guest_Free(Guest_Ptr(data));
  holder = data = 0;
}

}  // namespace qmr::test
