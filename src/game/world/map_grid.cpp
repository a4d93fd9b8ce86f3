/*
 * Builds and queries a grid of map cell attributes over a map file in guest memory. The file is
 * laid out as a point count, 16-byte points (an id and three floats), a header, the records,
 * 4-byte cells, and a trailing count with its entries. MapGrid_Init indexes the records by id in a
 * guest map and copies the points into an allocated array. Every lookup by position, cell or trace
 * resolves a cell's id to a record and copies it into the grid's single current record, which is
 * what it returns, so each lookup overwrites the last. The holder-taking functions read the grid
 * address from a word and fall back to a default record, an empty list or 0 when it is 0.
 * MapGrid_CheckFile tests a file's counts against its size.
 */
#include "game/world/map_grid.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "guest/containers.h"
#include "guest/heap.h"

namespace {

using namespace map_grid;

GuestAddr Grid(GuestAddr holder) { return holder == 0 ? 0 : Guest_ReadU32(holder); }

// trunc toward zero, saturated: a column past the int range is outside anyway.
std::int64_t Trunc(float v) {
  // The halved limits keep the later addition of an origin from overflowing; NaN maps to a
  // negative column and so lands outside.
  if (!(v == v)) return std::numeric_limits<std::int64_t>::min() / 2;  // NaN: outside
  if (v >= 4.0e18f) return std::numeric_limits<std::int64_t>::max() / 2;
  if (v <= -4.0e18f) return std::numeric_limits<std::int64_t>::min() / 2;
  return static_cast<std::int64_t>(v);
}

// The most cells the fine pass of a trace walks: a 400-unit trace over cells
// of a tenth of a unit.
constexpr float kMaxTraceSteps = 4096.0f;

struct Shape {
  float size;
  std::int32_t origin_column, origin_row;
  std::uint32_t width, rows;
};

Shape ShapeOf(GuestAddr grid) {
  const MapFileHeader h = *MapGrid{grid}.header();
  Shape s;
  s.size = h.cell_size();
  s.origin_column = h.origin_column();
  s.origin_row = h.origin_row();
  const std::int32_t w = h.width();
  const std::int32_t t = h.total();
  // A grid over a file that was never checked has no cells rather than
  // cells outside its data.
  s.width = w > 0 && t >= 0 ? static_cast<std::uint32_t>(w) : 0;
  // Leftover cells past whole rows are ignored: total 1000 over width 30 gives 33 rows.
  s.rows = s.width == 0 ? 0 : static_cast<std::uint32_t>(t / w);
  return s;
}

// Copies a record into the current record, -1 value read as 0, and applies
// the mode rules (the 0x40 rule only when `clear`).
void TakeRecord(GuestAddr grid, GuestAddr record, bool clear) {
  const GuestAddr cur = grid + kCurrent;
  std::memcpy(Guest_Ptr(cur), Guest_Ptr(record), kRecordSize);
  if (Guest_ReadI32(cur + kValue) == -1) Guest_WriteI32(cur + kValue, 0);
  // Mode 0 keeps the flags exactly as copied.
  if (Guest_ReadI32(grid + kMode) == 0) return;
  std::int32_t flags = Guest_ReadI32(cur + kFlags);
  // A turn-blocked record loses its ground bit and gains 0x102.
  if (flags & kAttrTurnBlocked) flags = (flags & ~kAttrGround) | 0x102;
  if (clear && (flags & kAttrKind40)) flags &= ~kAttrKind40;
  Guest_WriteI32(cur + kFlags, flags);
}

void MarkOutside(GuestAddr grid) {
  const GuestAddr cur = grid + kCurrent;
  // Only the blocked bit and the extra byte change; the rest of the current record keeps whatever
  // the previous lookup left.
  Guest_WriteI32(cur + kFlags, Guest_ReadI32(cur + kFlags) | kAttrBlocked);
  Guest_WriteU8(cur + kExtra, 0);
}

// Looks the absolute cell up; flag 2 when it lies outside.
void LoadCell(GuestAddr grid, const Shape& s, std::int64_t column, std::int64_t row, bool clear) {
  if (column < 0 || row < 0 || column >= s.width || row >= s.rows) {
    MarkOutside(grid);
    return;
  }
  // Both indices are inside the grid here, so row * width + column cannot run past the cell table.
  const GuestAddr cell = MapGrid{grid}.cells().get().addr() + 4 * static_cast<std::uint32_t>(row * s.width + column);
  const std::int16_t id = Guest_ReadI16(cell + 2);
  // A cell with id -1, or an id with no record, leaves the current record as the previous lookup
  // set it.
  if (id == -1) return;
  const GuestAddr node = GMap_Find(grid + kRecords, id);
  if (node == GMap_End(grid + kRecords)) return;
  TakeRecord(grid, Guest_ReadU32(GMap_NodeValue(node)), clear);
}

void FreeContents(GuestAddr grid) {
  GMap_Clear(grid + kRecords);
  const MapGrid g{grid};
  if (const GuestPtr<GridPoint> points = g.grid_points()) Host_Free(Guest_Ptr(points.addr()));
  g.grid_points() = nullptr;
  GList_Clear(grid + kPointList);
}

std::int32_t Mask(std::int32_t index) {
  switch (index) {
    // An index outside 0 to 2 gives mask -1, so a trace then stops at any cell with any flag set.
    case 0: return kAttrBlocked;
    case 1: return 0x10;
    case 2: return 0x20;
    default: return -1;
  }
}

}  // namespace

// Only the word is zeroed; any grid it held is not freed.
void MapGrid_Clear(GuestAddr holder) { Guest_WriteU32(holder, 0); }

void MapGrid_Load(GuestAddr holder, GuestAddr data) {
  if (data == 0) return;
  // The holder keeps one grid: an earlier one is given back, not lost.
  if (Grid(holder) != 0) MapGrid_Free(holder, 0);
  // A failed allocation leaves 0 in the holder, so later holder calls fall back to their defaults.
  const GuestAddr grid = Guest_Addr(Host_Malloc(kMapGridSize));
  if (grid != 0) MapGrid_Init(grid, data);
  Guest_WriteU32(holder, grid);
}

void MapGrid_Free(GuestAddr holder, std::int32_t flag) {
  if (holder == 0) return;
  if (const GuestAddr grid = Grid(holder)) {
    FreeContents(grid);
    Host_Free(Guest_Ptr(grid));
  }
  Guest_WriteU32(holder, 0);
  // The holder itself is freed only when the flag's low 16 bits, read as signed, are positive: 1
  // frees it, 0x8000 does not.
  if (static_cast<std::int16_t>(flag & 0xffff) > 0) Host_Free(Guest_Ptr(holder));
}

GuestAddr MapGrid_Dtor(GuestAddr grid, std::int32_t flag) {
  if (grid == 0) return 0;
  FreeContents(grid);
  if (static_cast<std::int16_t>(flag & 0xffff) > 0) Host_Free(Guest_Ptr(grid));
  return grid;
}

void MapGrid_SetMode(GuestAddr holder, std::int32_t value) {
  if (const GuestAddr grid = Grid(holder)) Guest_WriteI32(grid + kMode, value);
}

void MapGrid_Init(GuestAddr grid, GuestAddr data) {
  std::memset(Guest_Ptr(grid), 0, kMapGridSize);
  GMap_Init(grid + kRecords);
  GList_Init(grid + kPointList);
  // Until a cell is loaded the current record reads as outside.
  Guest_WriteI32(grid + kCurrent + kFlags, kAttrBlocked);
  const std::int32_t n = Guest_ReadI32(data);
  MapGrid{grid}.points() = GuestPtr<MapFilePoint>(n != 0 ? data + 4 : 0);
  // The header follows the points: with 2 points it starts 36 bytes into the data.
  const MapFileHeader header{data + 4 + 16 * static_cast<std::uint32_t>(n)};
  MapGrid{grid}.header() = GuestPtrTo(header);
  const std::int32_t r = header.record_total();
  const std::int32_t t = header.total();
  const GuestAddr records = header.addr() + MapFileHeader::kSize;
  for (std::int32_t i = 0; i < r; ++i) {
    const GuestAddr record = records + kRecordSize * static_cast<std::uint32_t>(i);
    const std::uint32_t value = record;
    GMap_Insert(grid + kRecords, Guest_ReadI16(record + kId), &value, 4);  // the first of an id stays
  }
  const GuestAddr cells = records + kRecordSize * static_cast<std::uint32_t>(r);
  const GuestAddr trailing = cells + 4 * static_cast<std::uint32_t>(t);
  MapGrid{grid}.cells() = GuestPtr<MapFileCell>(cells);
  Guest_WriteI32(grid + kTrailingCount, Guest_ReadI32(trailing));
  MapGrid{grid}.trailing() = GuestPtr<MapTrailingCell>(trailing + 4);
  Guest_WriteI32(grid + kPointCount, n);
  Guest_WriteI32(grid + kRecordCount, r);
  if (n > 0) {
    // If this allocation fails, grid_points stays 0 while the point count is still n, so
    // PointsWithId must and does test the array.
    const GuestAddr points = Guest_Addr(Host_Malloc(GridPoint::kSize * static_cast<std::uint32_t>(n)));
    MapGrid{grid}.grid_points() = GuestPtr<GridPoint>(points);
    for (std::int32_t i = 0; points != 0 && i < n; ++i) {
      const GuestAddr from = data + 4 + 16 * static_cast<std::uint32_t>(i);
      const GridPoint to{points + GridPoint::kSize * static_cast<std::uint32_t>(i)};
      to.id() = Guest_ReadI32(from);
      for (std::uint32_t k = 0; k < 3; ++k) to.position()[k] = Guest_ReadF32(from + 4 + 4 * k);
      // Each copied position gets w = 1 so it can be used as a point.
      to.position()[3] = 1.0f;
    }
  }
}

// column and row are absolute here, with no origin added, unlike MapGrid_AttrAtCell.
void MapGrid_LoadCell(GuestAddr grid, std::int32_t column, std::int32_t row, std::uint8_t clear) {
  LoadCell(grid, ShapeOf(grid), column, row, clear != 0);
}

GuestAddr MapGrid_FindAttr(GuestAddr grid, GuestAddr position) {
  const Shape s = ShapeOf(grid);
  // The product first, then the division: x * 100 / size.
  const std::int64_t column = Trunc(Guest_ReadF32(position) * 100.0f / s.size) + s.origin_column;
  // The row comes from z, at offset 8. For example, z 2.5 with cell size 50 gives row 5 plus the
  // origin row.
  const std::int64_t row = Trunc(100.0f * Guest_ReadF32(position + 8) / s.size) + s.origin_row;
  LoadCell(grid, s, column, row, false);
  return grid + kCurrent;
}

GuestAddr MapGrid_AttrAt(GuestAddr holder, GuestAddr position) {
  const GuestAddr grid = Grid(holder);
  if (grid != 0) return MapGrid_FindAttr(grid, position);
  const GuestAddr d = kMapGridDefaultRecord;
  // The default record is rewritten on every call, so it reads as ground, mid colour and height 0
  // however it was changed.
  Guest_WriteI32(d + kFlags, kAttrGround);
  Guest_WriteU16(d + kRed, 0x7f7f);
  Guest_WriteU8(d + kBlue, 127);
  Guest_WriteF32(d + kHeight, 0.0f);
  return d;
}

GuestAddr MapGrid_AttrAtCell(GuestAddr grid, std::int32_t column, std::int32_t row) {
  const Shape s = ShapeOf(grid);
  LoadCell(grid, s, std::int64_t{column} + s.origin_column, std::int64_t{row} + s.origin_row, true);
  return grid + kCurrent;
}

GuestAddr MapGrid_Trace(GuestAddr holder, GuestAddr from, GuestAddr to, std::int32_t mask_index) {
  const GuestAddr grid = Grid(holder);
  return grid == 0 ? 0 : MapGrid_TraceGrid(grid, from, to, mask_index);
}

GuestAddr MapGrid_TraceGrid(GuestAddr grid, GuestAddr from, GuestAddr to, std::int32_t mask_index) {
  const std::int32_t mask = Mask(mask_index);
  // The result is one fixed guest point shared by every trace and overwritten as the walk goes on.
  const GuestAddr result = kMapGridTracePoint;
  float f[4], d[4];
  for (std::uint32_t k = 0; k < 4; ++k) {
    f[k] = Guest_ReadF32(from + 4 * k);
    d[k] = Guest_ReadF32(to + 4 * k) - f[k];
  }
  d[1] = 0.0f;  // the walk keeps from's height
  // The length counts the w difference too, so d is normalised over x, z and w.
  float length = std::sqrt(d[0] * d[0] + d[2] * d[2] + d[3] * d[3]);
  auto put = [&](const float p[4]) {
    for (std::uint32_t k = 0; k < 4; ++k) Guest_WriteF32(result + 4 * k, p[k]);
  };
  // Ends that are not finite are refused like a segment that is too long.
  if (!(length <= 400.0f)) {
    put(f);
    return result;
  }
  if (length != 0.0f) {
    for (float& v : d) v /= length;
  }
  const Shape s = ShapeOf(grid);
  // A coarse pass first samples ten points at tenths of the length and returns the first one in a
  // masked cell.
  for (int i = 1; i <= 10; ++i) {
    const float t = static_cast<float>(i) * 0.1f * length;
    const float p[4] = {f[0] + d[0] * t, f[1], f[2] + d[2] * t, f[3] + d[3] * t};
    put(p);
    const std::int64_t column = Trunc(p[0] * 100.0f / s.size) + s.origin_column;
    const std::int64_t row = Trunc(p[2] * 100.0f / s.size) + s.origin_row;
    LoadCell(grid, s, column, row, false);
    if (Guest_ReadI32(grid + kCurrent + kFlags) & mask) return result;
  }
  float p[4] = {f[0], f[1], f[2], f[3]};
  put(p);
  // The fine pass restarts at from and advances one cell width, size / 100, per step, loading a
  // cell only when the step crosses into a new one. Cell size 10 gives steps of 0.1, so a length
  // of 5 takes 50 steps.
  const float step = s.size / 100.0f;
  // A segment shorter than one step is judged clear on the coarse samples alone, and 0 means no
  // masked cell was met.
  if (!(step > 0.0f) || !std::isfinite(step) || length < step) return 0;
  // Cells so narrow that the walk would take more steps than any map has
  // cells across (a damaged file) are refused like an overlong segment.
  if (length / step > kMaxTraceSteps) return result;
  const float per_unit = 100.0f / s.size;
  // These indices have no origin yet; LoadCell gets the origin added only when it is called.
  std::int64_t column = Trunc(p[0] * per_unit), row = Trunc(p[2] * per_unit);
  for (;;) {
    for (int k = 0; k < 4; ++k) p[k] += d[k] * step;
    put(p);
    const std::int64_t c = Trunc(p[0] * per_unit), r = Trunc(p[2] * per_unit);
    if (c != column || r != row) {
      column = c;
      row = r;
      LoadCell(grid, s, c + s.origin_column, r + s.origin_row, true);
      if (Guest_ReadI32(grid + kCurrent + kFlags) & mask) return result;
    }
    length -= step;
    if (length < step) return 0;
  }
}

GuestAddr MapGrid_PointsWithId(GuestAddr grid, std::int32_t id) {
  const GuestAddr list = grid + kPointList;
  // The list is cleared on each call, so an earlier result is replaced; it holds the addresses of
  // matching position rows.
  GList_Clear(list);
  const GuestAddr points = MapGrid{grid}.grid_points().get().addr();
  const std::int32_t n = MapGrid{grid}.point_count();
  for (std::int32_t i = 0; points != 0 && i < n; ++i) {
    const GridPoint p{points + GridPoint::kSize * static_cast<std::uint32_t>(i)};
    if (p.id() == id) GList_Insert(list, GList_End(list), p.position().addr());
  }
  return list;
}

GuestAddr MapGrid_FindPoints(GuestAddr holder, std::int32_t id) {
  const GuestAddr grid = Grid(holder);
  if (grid != 0) return MapGrid_PointsWithId(grid, id);
  // The static empty list, made on first use (its sentinel is 0 before).
  if (GList_Last(kMapGridEmptyList) == 0) GList_Init(kMapGridEmptyList);
  return kMapGridEmptyList;
}

GuestAddr MapGrid_GetHeader(GuestAddr holder) {
  const GuestAddr grid = Grid(holder);
  return grid == 0 ? 0 : MapGrid{grid}.header().get().addr();
}

const char* MapGrid_CheckFile(const std::uint8_t* bytes, std::size_t size) {
  auto i32 = [&](std::uint64_t at) {
    std::int32_t v;
    // memcpy reads the possibly unaligned words.
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  if (size < 4) return "shorter than its point count";
  const std::int32_t n = i32(0);
  if (n < 0) return "negative point count";
  const std::uint64_t header = 4 + 16ull * static_cast<std::uint64_t>(n);
  // The points must fit before any header field is read, and 64-bit arithmetic keeps a count near
  // 2^31 from wrapping.
  if (header + kHeaderSize > size) return "points past the end of the file";
  float cell_size;
  std::memcpy(&cell_size, bytes + header + kCellSize, 4);
  const std::int32_t w = i32(header + kWidth), t = i32(header + kTotal), r = i32(header + kRecordTotal);
  if (w < 1) return "no cells in a row";
  if (t < 0 || r < 0) return "negative count";
  if (!(cell_size > 0.0f) || !std::isfinite(cell_size)) return "cell size not above 0";
  // The end covers the header, 60 bytes per record, 4 per cell and the trailing count word, but
  // not the trailing entries after it.
  const std::uint64_t end = header + kHeaderSize + 60ull * static_cast<std::uint64_t>(r) +
                            4ull * static_cast<std::uint64_t>(t) + 4;
  if (end > size) return "counts past the end of the file";
  return nullptr;
}
