#pragma once
// A map's attribute grid: square cells over the ground, each naming one of
// the attribute file's 60-byte records (ground, height, blocking, colour),
// and the file's numbered points. A guest object built over the file's data,
// reached through a holder word ("grid cell").
#include <cstddef>
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

inline constexpr std::uint32_t kMapGridSize = 0x7c;
inline constexpr GuestAddr kMapGridDefaultRecord = 0x308e00;
inline constexpr GuestAddr kMapGridEmptyList = 0x308e50;
inline constexpr GuestAddr kMapGridTracePoint = 0x309e40;

namespace map_grid {
// MapGrid fields.
inline constexpr std::uint32_t kPoints = 0x00;      // the file's point array
inline constexpr std::uint32_t kGridPoints = 0x04;  // the grid's own GridPoints
inline constexpr std::uint32_t kHeader = 0x08;
inline constexpr std::uint32_t kCells = 0x0c;
inline constexpr std::uint32_t kTrailing = 0x10;
inline constexpr std::uint32_t kPointCount = 0x14;
inline constexpr std::uint32_t kRecordCount = 0x18;
inline constexpr std::uint32_t kTrailingCount = 0x1c;
inline constexpr std::uint32_t kMode = 0x20;
inline constexpr std::uint32_t kCurrent = 0x24;  // 60-byte copy of the last record
inline constexpr std::uint32_t kRecords = 0x60;  // GMap id -> record address
inline constexpr std::uint32_t kPointList = 0x70;
// File header fields (from the header's start).
inline constexpr std::uint32_t kCellSize = 0x04;  // f32, hundredths of a unit
inline constexpr std::uint32_t kOriginColumn = 0x08;
inline constexpr std::uint32_t kOriginRow = 0x0c;
inline constexpr std::uint32_t kWidth = 0x10;
inline constexpr std::uint32_t kTotal = 0x14;
inline constexpr std::uint32_t kRecordTotal = 0x20;
inline constexpr std::uint32_t kHeaderSize = 36;
// MapAttrRecord fields.
inline constexpr std::uint32_t kRecordSize = 60;
inline constexpr std::uint32_t kId = 0x00;     // i16
inline constexpr std::uint32_t kFlags = 0x04;  // i32
inline constexpr std::uint32_t kGround = 0x08;  // i32
inline constexpr std::uint32_t kValue = 0x0c;  // i32, -1 read as 0
inline constexpr std::uint32_t kRed = 0x10, kGreen = 0x11, kBlue = 0x12;
inline constexpr std::uint32_t kExtra = 0x16;  // u8, bit 0 a further flag
inline constexpr std::uint32_t kHeight = 0x18;  // f32
inline constexpr std::uint32_t kVector = 0x2c;  // 16 bytes
// GridPoint fields.
inline constexpr std::uint32_t kGridPointSize = 32;
inline constexpr std::uint32_t kPointId = 0x00;        // i32
inline constexpr std::uint32_t kPointPosition = 0x10;  // x, y, z, 1.0
}  // namespace map_grid

// The attribute file's 36-byte header, after the file's points.
struct MapFileHeader : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = map_grid::kHeaderSize;
  // A cell's width in hundredths of a world unit (a cell is size / 100 wide).
  GuestField<float> cell_size() const { return At<float>(map_grid::kCellSize); }
  // The cell a position at 0 lies in: added to the position's own cell.
  GuestField<std::int32_t> origin_column() const { return At<std::int32_t>(map_grid::kOriginColumn); }
  GuestField<std::int32_t> origin_row() const { return At<std::int32_t>(map_grid::kOriginRow); }
  // Cells per row, and cells in all (total / width rows).
  GuestField<std::int32_t> width() const { return At<std::int32_t>(map_grid::kWidth); }
  GuestField<std::int32_t> total() const { return At<std::int32_t>(map_grid::kTotal); }
  // The number of attribute records after the header.
  GuestField<std::int32_t> record_total() const { return At<std::int32_t>(map_grid::kRecordTotal); }
};

// One of the grid's numbered points, copied from the file's points: the
// field places characters at them by id.
struct GridPoint : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = map_grid::kGridPointSize;
  GuestField<std::int32_t> id() const { return At<std::int32_t>(map_grid::kPointId); }
  // x, y, z as in the file and 1.0: point queries hand out its address.
  GuestArray<float, 4> position() const { return ArrayAt<float, 4>(map_grid::kPointPosition); }
};

// One 60-byte attribute record: what the ground of the cells naming it is.
struct MapAttrRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = map_grid::kRecordSize;
  // The key cells name it by.
  GuestField<std::int16_t> id() const { return At<std::int16_t>(map_grid::kId); }
  // kAttr* bits below; 0x10 and 0x20 stop traces of mask index 1 and 2.
  GuestField<std::int32_t> flags() const { return At<std::int32_t>(map_grid::kFlags); }
  // The ground's kind, which the grid carries unread: footsteps sound by its
  // bits, and the ground bursts of combat effects need it to be 1.
  GuestField<std::int32_t> ground() const { return At<std::int32_t>(map_grid::kGround); }
  // -1 in the file is read as 0.
  GuestField<std::int32_t> value() const { return At<std::int32_t>(map_grid::kValue); }
  // Ground colour (127 neutral).
  GuestField<std::int8_t> red() const { return At<std::int8_t>(map_grid::kRed); }
  GuestField<std::int8_t> green() const { return At<std::int8_t>(map_grid::kGreen); }
  GuestField<std::int8_t> blue() const { return At<std::int8_t>(map_grid::kBlue); }
  // Bit 0 a further flag, cleared outside the grid.
  GuestField<std::uint8_t> extra() const { return At<std::uint8_t>(map_grid::kExtra); }
  // The ground height.
  GuestField<float> height() const { return At<float>(map_grid::kHeight); }
  // Copied with the record by the character stepping.
  GuestArray<float, 4> vector() const { return ArrayAt<float, 4>(map_grid::kVector); }
};

// Parts of the attribute file the grid points into and does not read
// through a view: a 16-byte point (i32 id, f32 x, y, z), a 4-byte cell (i16
// unread, i16 record id) and an 8-byte trailing cell (i32 flags, i32 width)
// that the status page's map draws.
struct MapFilePoint;
struct MapFileCell;
struct MapTrailingCell;

// The grid object built over a map's attribute file.
struct MapGrid : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kMapGridSize;
  // The file's point array (0 without points).
  GuestPtrField<MapFilePoint> points() const { return PtrAt<MapFilePoint>(map_grid::kPoints); }
  // The grid's own array of point_count GridPoints (0 without points).
  GuestPtrField<GridPoint> grid_points() const { return PtrAt<GridPoint>(map_grid::kGridPoints); }
  // The file's header, cells and trailing data.
  GuestPtrField<MapFileHeader> header() const { return PtrAt<MapFileHeader>(map_grid::kHeader); }
  GuestPtrField<MapFileCell> cells() const { return PtrAt<MapFileCell>(map_grid::kCells); }
  GuestPtrField<MapTrailingCell> trailing() const { return PtrAt<MapTrailingCell>(map_grid::kTrailing); }
  GuestField<std::int32_t> point_count() const { return At<std::int32_t>(map_grid::kPointCount); }
  GuestField<std::int32_t> record_count() const { return At<std::int32_t>(map_grid::kRecordCount); }
  GuestField<std::int32_t> trailing_count() const { return At<std::int32_t>(map_grid::kTrailingCount); }
  // Set: blocked-turning records block and exits are closed.
  GuestField<std::int32_t> mode() const { return At<std::int32_t>(map_grid::kMode); }
  // A copy of the last record looked up.
  MapAttrRecord current() const { return RecordAt<MapAttrRecord>(map_grid::kCurrent); }
  // GMap of record id to record, and the GList of point query results.
  GuestAddr records() const { return addr() + map_grid::kRecords; }
  GuestAddr point_list() const { return addr() + map_grid::kPointList; }
};

// A grid cell: the word holding a map's grid (0 before the grid is built).
// The grid's readers are handed the cell, so that a grid built later is seen.
using MapGridCell = GuestPtrField<MapGrid>;

// Record flags.
inline constexpr std::int32_t kAttrGround = 1;
inline constexpr std::int32_t kAttrBlocked = 2;
inline constexpr std::int32_t kAttrTurnBlocked = 4;
inline constexpr std::int32_t kAttrKind40 = 0x40;

void MapGrid_Clear(GuestAddr holder);
// Builds a grid over `data` (which must stay in place while the grid lives)
// into the holder, freeing a grid the holder held already; 0 in the holder
// when the heap cannot give the grid. Nothing when data is 0.
void MapGrid_Load(GuestAddr holder, GuestAddr data);
void MapGrid_Free(GuestAddr holder, std::int32_t flag);
GuestAddr MapGrid_Dtor(GuestAddr grid, std::int32_t flag);
void MapGrid_SetMode(GuestAddr holder, std::int32_t value);
void MapGrid_Init(GuestAddr grid, GuestAddr data);

// The record under the position (guest address of x, y, z floats): the
// grid's current record, or the default record without a grid.
GuestAddr MapGrid_AttrAt(GuestAddr holder, GuestAddr position);
GuestAddr MapGrid_FindAttr(GuestAddr grid, GuestAddr position);
GuestAddr MapGrid_AttrAtCell(GuestAddr grid, std::int32_t column, std::int32_t row);
void MapGrid_LoadCell(GuestAddr grid, std::int32_t column, std::int32_t row, std::uint8_t clear);
// The first point where the segment (guest x, y, z, w floats) is stopped by
// the mask of `mask_index`, in the static trace point; 0 when clear. A
// segment over 400 units, or one that would cross more than 4096 of the
// grid's cells, is refused: the answer is `from`.
GuestAddr MapGrid_Trace(GuestAddr holder, GuestAddr from, GuestAddr to, std::int32_t mask_index);
GuestAddr MapGrid_TraceGrid(GuestAddr grid, GuestAddr from, GuestAddr to, std::int32_t mask_index);
// A GList of the position addresses of the points with that id.
GuestAddr MapGrid_FindPoints(GuestAddr holder, std::int32_t id);
GuestAddr MapGrid_PointsWithId(GuestAddr grid, std::int32_t id);
GuestAddr MapGrid_GetHeader(GuestAddr holder);

// Whether an attribute file of `size` bytes can be built into a grid: at
// least one cell a row, no negative count, every table inside the file and a
// finite cell size above 0. Null when it can, else why not.
const char* MapGrid_CheckFile(const std::uint8_t* bytes, std::size_t size);
