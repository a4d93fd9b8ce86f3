#pragma once
// Map attribute files (points, header, 60-byte records, cells) for tests,
// fuzz seeds and benchmarks. Free of gtest.
#include <cstdint>
#include <utility>
#include <vector>

#include "guest/memory.h"

namespace qmr::test {

struct AttrRecordSpec {
  std::int16_t id = 0;
  std::int32_t flags = 1;
  std::int32_t value = 0;
  std::int8_t red = 127, green = 127, blue = 127;
  std::uint8_t extra = 1;
  float height = 0.0f;
};

class MapAttrBuilder {
 public:
  // Cells `width` x `rows`, every cell -1 until set.
  MapAttrBuilder(std::int32_t width, std::int32_t rows, float cell_size = 100.0f, std::int32_t origin_column = 0,
                 std::int32_t origin_row = 0);
  MapAttrBuilder& Point(std::int32_t id, float x, float y, float z);
  MapAttrBuilder& Record(const AttrRecordSpec& record);
  MapAttrBuilder& Cell(std::int32_t column, std::int32_t row, std::int16_t id);
  MapAttrBuilder& Fill(std::int16_t id);  // every cell
  // The trailing data: the map's drawn cells as runs {flags, width}, row by row.
  MapAttrBuilder& Run(std::int32_t flags, std::int32_t width) { runs_.push_back({flags, width}); return *this; }
  // Header words as written, for refusal tests (the cells stay as built).
  MapAttrBuilder& RawWidth(std::int32_t w) { raw_width_ = w; has_raw_width_ = true; return *this; }
  MapAttrBuilder& RawTotal(std::int32_t t) { raw_total_ = t; has_raw_total_ = true; return *this; }
  MapAttrBuilder& RawRecords(std::int32_t r) { raw_records_ = r; has_raw_records_ = true; return *this; }
  MapAttrBuilder& RawPoints(std::int32_t n) { raw_points_ = n; has_raw_points_ = true; return *this; }

  std::vector<std::uint8_t> Build() const;

 private:
  struct PointSpec { std::int32_t id; float x, y, z; };
  std::int32_t width_;
  float cell_size_;
  std::int32_t origin_column_, origin_row_;
  std::vector<PointSpec> points_;
  std::vector<AttrRecordSpec> records_;
  std::vector<std::int16_t> cells_;
  std::vector<std::pair<std::int32_t, std::int32_t>> runs_;
  std::int32_t raw_width_ = 0, raw_total_ = 0, raw_records_ = 0, raw_points_ = 0;
  bool has_raw_width_ = false, has_raw_total_ = false, has_raw_records_ = false, has_raw_points_ = false;
};

// A file copied into the guest heap with a grid built over it in a holder
// word of its own; Free gives both back.
struct GuestGrid {
  GuestAddr data = 0, holder = 0;
  void Free();
};
GuestGrid LoadGuestGrid(const std::vector<std::uint8_t>& file);
// A wall over column 5 of a 10 x 10 grid of unit cells, from row 0 up to
// `open_from_row` (the rows from there are open ground), loaded as above.
GuestGrid LoadWallGrid(std::int32_t open_from_row = 10);

}  // namespace qmr::test
