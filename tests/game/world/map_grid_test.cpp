#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <limits>

#include "game/world/map_grid.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"

namespace {

using namespace map_grid;
using qmr::test::AttrRecordSpec;
using qmr::test::MapAttrBuilder;

class MapGridTest : public qmr::test::GuestMemoryTest {
 protected:
  void TearDown() override {
    if (holder_ != 0) MapGrid_Free(holder_, 1);
    if (data_ != 0) Guest_Free(Guest_Ptr(data_));
    GuestMemoryTest::TearDown();
  }
  // Copies the file into the guest heap and builds a grid over it.
  GuestAddr Build(const std::vector<std::uint8_t>& file) {
    data_ = Guest_Addr(Guest_Alloc(static_cast<std::uint32_t>(file.size())));
    std::memcpy(Guest_Ptr(data_), file.data(), file.size());
    holder_ = Guest_Addr(Guest_Alloc(4));
    MapGrid_Clear(holder_);
    MapGrid_Load(holder_, data_);
    return Guest_ReadU32(holder_);
  }
  static GuestAddr At(float x, float y, float z, float w = 0.0f, GuestAddr where = 0x300000) {
    Guest_WriteF32(where, x);
    Guest_WriteF32(where + 4, y);
    Guest_WriteF32(where + 8, z);
    Guest_WriteF32(where + 12, w);
    return where;
  }
  std::int32_t FlagsAt(float x, float z) { return Guest_ReadI32(MapGrid_AttrAt(holder_, At(x, 0, z)) + kFlags); }
  float HeightAt(float x, float z) { return Guest_ReadF32(MapGrid_AttrAt(holder_, At(x, 0, z)) + kHeight); }
  GuestAddr holder_ = 0, data_ = 0;
};

TEST_F(MapGridTest, WithoutAGridEveryCallAnswersTheDefaults) {
  holder_ = Guest_Addr(Guest_Alloc(4));
  MapGrid_Clear(holder_);
  for (int round = 0; round < 2; ++round) {
    const GuestAddr r = MapGrid_AttrAt(holder_, At(5, 5, 5));
    EXPECT_EQ(r, kMapGridDefaultRecord);
    EXPECT_EQ(Guest_ReadI32(r + kFlags), 1);
    EXPECT_EQ(Guest_ReadU16(r + kRed), 0x7f7f);
    EXPECT_EQ(Guest_ReadU8(r + kBlue), 127);
    EXPECT_EQ(Guest_ReadF32(r + kHeight), 0.0f);
    // A caller's writes are undone by the next call.
    Guest_WriteI32(r + kFlags, 99);
    Guest_WriteF32(r + kHeight, 7.0f);
  }
  EXPECT_EQ(MapGrid_Trace(holder_, At(0, 0, 0), At(1, 0, 1, 0, 0x300010), 0), 0u);
  const GuestAddr list = MapGrid_FindPoints(holder_, 1);
  EXPECT_EQ(list, kMapGridEmptyList);
  EXPECT_EQ(GList_First(list), GList_End(list));
  EXPECT_EQ(MapGrid_GetHeader(holder_), 0u);
  MapGrid_SetMode(holder_, 1);  // nothing to set
}

TEST_F(MapGridTest, LookupsTruncateTowardZeroAndKeepThePreviousRecordForEmptyCells) {
  // 3 x 2 cells of one unit (size 100), origin column 1: x in (-1, 1) is column 1.
  MapAttrBuilder b(3, 2, 100.0f, 1, 0);
  b.Record({.id = 7, .flags = 1, .value = -1, .height = 2.5f});
  b.Record({.id = 8, .flags = 1, .height = 4.0f});
  b.Record({.id = 7, .flags = 1, .height = 99.0f});  // a later record of the same id does not replace
  b.Cell(1, 0, 7).Cell(2, 0, 8).Cell(2, 1, 30);      // id 30 has no record
  const GuestAddr grid = Build(b.Build());
  ASSERT_NE(grid, 0u);
  EXPECT_EQ(HeightAt(-0.5f, 0.5f), 2.5f);
  EXPECT_EQ(HeightAt(0.5f, 0.5f), 2.5f);
  EXPECT_EQ(Guest_ReadI32(grid + kCurrent + kValue), 0);  // -1 read as 0
  EXPECT_EQ(HeightAt(1.5f, 0.2f), 4.0f);
  EXPECT_EQ(HeightAt(-1.5f, 0.2f), 4.0f);   // column 0: id -1, the previous record
  EXPECT_EQ(HeightAt(1.5f, 1.5f), 4.0f);    // no record with that id: the same
  EXPECT_EQ(MapGrid_AttrAt(holder_, At(0, 0, 0)), grid + kCurrent);
  // Outside: flag 2 added, byte +0x16 cleared, the rest kept.
  const GuestAddr out = MapGrid_AttrAt(holder_, At(-5.0f, 0, 0));
  EXPECT_EQ(Guest_ReadI32(out + kFlags), 3);
  EXPECT_EQ(Guest_ReadU8(out + kExtra), 0);
  EXPECT_EQ(Guest_ReadF32(out + kHeight), 2.5f);
  // Rows compare unsigned: z = -0.5 truncates to row 0, z = -1.5 is outside.
  EXPECT_EQ(FlagsAt(0.0f, -0.5f), 1);
  EXPECT_EQ(FlagsAt(0.0f, -1.5f) & 2, 2);
  // Columns whose conversion overflows are outside, not wrapped.
  EXPECT_EQ(FlagsAt(1e30f, 0.5f) & 2, 2);
  EXPECT_EQ(FlagsAt(std::numeric_limits<float>::quiet_NaN(), 0.5f) & 2, 2);
  // Cells relative to the origin.
  EXPECT_EQ(Guest_ReadF32(MapGrid_AttrAtCell(grid, 1, 0) + kHeight), 4.0f);
  EXPECT_EQ(Guest_ReadF32(MapGrid_FindAttr(grid, At(0, 0, 0)) + kHeight), 2.5f);
}

TEST_F(MapGridTest, TheModeTurnsFlagFourIntoBlockedAndClearsFortyOnlyWhereAsked) {
  MapAttrBuilder b(2, 1);
  b.Record({.id = 1, .flags = 5}).Record({.id = 2, .flags = 0x41});
  b.Cell(0, 0, 1).Cell(1, 0, 2);
  const GuestAddr grid = Build(b.Build());
  EXPECT_EQ(FlagsAt(0.5f, 0.5f), 5);  // mode 0: as stored
  MapGrid_SetMode(holder_, 1);
  EXPECT_EQ(FlagsAt(0.5f, 0.5f), 0x106);
  EXPECT_EQ(FlagsAt(1.5f, 0.5f), 0x41);  // lookups keep 0x40
  EXPECT_EQ(Guest_ReadI32(MapGrid_AttrAtCell(grid, 1, 0) + kFlags), 1);
  MapGrid_LoadCell(grid, 1, 0, 0);
  EXPECT_EQ(Guest_ReadI32(grid + kCurrent + kFlags), 0x41);
  MapGrid_SetMode(holder_, 0);
  EXPECT_EQ(Guest_ReadI32(MapGrid_AttrAtCell(grid, 1, 0) + kFlags), 0x41);
}

TEST_F(MapGridTest, Traces) {
  // 10 x 10 cells of one unit; a wall (flag 2) along column 4; a 0x10 cell at (2, 7).
  MapAttrBuilder b(10, 10);
  b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 3}).Record({.id = 2, .flags = 0x11});
  b.Fill(0);
  for (int r = 0; r < 10; ++r) b.Cell(4, r, 1);
  b.Cell(2, 7, 2);
  const GuestAddr grid = Build(b.Build());
  const GuestAddr from = 0x300100, to = 0x300110;
  auto trace = [&](std::array<float, 4> f, std::array<float, 4> t, std::int32_t mask) {
    At(f[0], f[1], f[2], f[3], from);
    At(t[0], t[1], t[2], t[3], to);
    return MapGrid_Trace(holder_, from, to, mask);
  };
  auto point = [](int k) { return Guest_ReadF32(kMapGridTracePoint + 4 * static_cast<std::uint32_t>(k)); };

  // (0, 5, 0) to (3, 9, 4): length 5 at height 5, clear of the wall.
  EXPECT_EQ(trace({0.2f, 5, 0.2f, 0}, {3.2f, 9, 4.2f, 0}, 0), 0u);
  EXPECT_FLOAT_EQ(point(1), 5.0f);
  // Through the wall: the coarse pass finds it at a tenth of the way.
  ASSERT_EQ(trace({0.5f, 5, 0.5f, 0}, {9.5f, 0, 0.5f, 0}, 0), kMapGridTracePoint);
  EXPECT_FLOAT_EQ(point(0), 0.5f + 0.4f * 9.0f);
  EXPECT_FLOAT_EQ(point(1), 5.0f);
  // Mask index 1 stops only at 0x10; the wall does not count.
  EXPECT_EQ(trace({0.5f, 0, 0.5f, 0}, {9.5f, 0, 0.5f, 0}, 1), 0u);
  // Length 0: ten samples of the start, then 0 from the fine pass.
  EXPECT_EQ(trace({1.5f, 0, 1.5f, 0}, {1.5f, 3, 1.5f, 0}, 0), 0u);
  EXPECT_EQ(point(0), 1.5f);
  // Too long (400.5): the start, without reading a cell.
  Guest_WriteI32(grid + kCurrent + kFlags, 0x7777);
  EXPECT_EQ(trace({1, 2, 3, 4}, {401.5f, 2, 3, 4}, 0), kMapGridTracePoint);
  EXPECT_EQ(point(0), 1.0f);
  EXPECT_EQ(point(3), 4.0f);
  EXPECT_EQ(Guest_ReadI32(grid + kCurrent + kFlags), 0x7777);
  // Ends that are not finite are refused the same way.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(trace({1, 2, 3, 0}, {inf, 2, 3, 0}, 0), kMapGridTracePoint);
  EXPECT_EQ(trace({1, 2, 3, 0}, {std::nanf(""), 2, 3, 0}, 0), kMapGridTracePoint);
  EXPECT_EQ(point(0), 1.0f);
}

TEST_F(MapGridTest, TheFinePassFindsCellsTheCoarseSamplesStepOver) {
  // Half-unit cells; a 0x10 cell at column 6 (x in [3.0, 3.5)). Samples of a
  // 9.4-unit segment fall at 2.92 and 3.86, on either side of it.
  MapAttrBuilder b(20, 1, 50.0f);
  b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 0x10});
  b.Fill(0).Cell(6, 0, 1);
  Build(b.Build());
  const GuestAddr from = At(0.1f, 0, 0.1f, 0, 0x300100), to = At(9.5f, 0, 0.1f, 0, 0x300110);
  ASSERT_EQ(MapGrid_Trace(holder_, from, to, 1), kMapGridTracePoint);
  EXPECT_NEAR(Guest_ReadF32(kMapGridTracePoint), 3.1f, 1e-5f);
}

TEST_F(MapGridTest, AFinePassOverCellsTooNarrowToWalkIsRefused) {
  // A clear segment of 300 units: with cells of a tenth of a unit the fine pass
  // walks its 3000 cells; with cells a hundred times narrower (and with the
  // tiny cell size of a damaged file) it is refused at its start rather than
  // walked, while a short segment over the same cells is still walked.
  struct Case {
    float cell_size, length;
    GuestAddr answer;
  };
  const Case cases[] = {{10.0f, 300.0f, 0u},
                        {0.1f, 300.0f, kMapGridTracePoint},
                        {2.7e-36f, 300.0f, kMapGridTracePoint},
                        {0.1f, 0.5f, 0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell_size);
    MapAttrBuilder b(4, 4, c.cell_size);
    b.Record({.id = 0, .flags = 1}).Fill(0);
    Build(b.Build());
    const GuestAddr from = At(0.001f, 7, 0.0f, 0, 0x300100), to = At(0.001f + c.length, 7, 0.0f, 0, 0x300110);
    EXPECT_EQ(MapGrid_Trace(holder_, from, to, 1), c.answer);
    if (c.answer != 0) {
      EXPECT_EQ(Guest_ReadF32(kMapGridTracePoint), 0.001f);
    }
    MapGrid_Free(holder_, 1);
    Guest_Free(Guest_Ptr(data_));
    holder_ = data_ = 0;
  }
}

TEST_F(MapGridTest, PointsWithAnIdAreListedByPosition) {
  MapAttrBuilder b(1, 1);
  b.Point(3, 1, 2, 3).Point(4, 5, 6, 7).Point(3, 8, 9, 10);
  const GuestAddr grid = Build(b.Build());
  EXPECT_EQ(MapGrid_GetHeader(holder_), data_ + 4 + 48);
  const GuestAddr list = MapGrid_FindPoints(holder_, 3);
  EXPECT_EQ(list, grid + kPointList);
  EXPECT_EQ(Guest_ReadI32(list), 2);
  const GuestAddr first = GList_NodeValue(GList_First(list));
  EXPECT_EQ(Guest_ReadF32(first), 1.0f);
  EXPECT_EQ(Guest_ReadF32(first + 12), 1.0f);  // w
  EXPECT_EQ(Guest_ReadI32(MapGrid_PointsWithId(grid, 9)), 0);
}

TEST_F(MapGridTest, LoadingIntoAFullHolderGivesTheOldGridBack) {
  const auto file = MapAttrBuilder(2, 2).Point(1, 0, 0, 0).Record({}).Fill(0).Build();
  Build(file);
  const auto before = qmr::test::WalkGuestHeap();
  MapGrid_Load(holder_, data_);
  MapGrid_Load(holder_, data_);
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

TEST(MapGridCheck, RefusesFilesThatWouldReadOutsideOrNeverEnd) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    bool ok;
  };
  std::vector<std::uint8_t> cut = MapAttrBuilder(2, 2).Record({}).Build();
  cut.pop_back();
  const Case cases[] = {
      {"sound", MapAttrBuilder(2, 2).Record({}).Point(1, 0, 0, 0).Build(), true},
      {"W = 0", MapAttrBuilder(2, 2).RawWidth(0).Build(), false},
      {"cell size 0", MapAttrBuilder(2, 2, 0.0f).Build(), false},
      {"cell size below 0", MapAttrBuilder(2, 2, -100.0f).Build(), false},
      {"cell size NaN", MapAttrBuilder(2, 2, std::nanf("")).Build(), false},
      {"cell size infinite", MapAttrBuilder(2, 2, std::numeric_limits<float>::infinity()).Build(), false},
      {"cut by one byte", cut, false},
      {"cells past the end", MapAttrBuilder(2, 2).RawTotal(0x7fffffff).Build(), false},
      {"records past the end", MapAttrBuilder(2, 2).RawRecords(0x7fffffff).Build(), false},
      {"points past the end", MapAttrBuilder(2, 2).RawPoints(0x7fffffff).Build(), false},
      {"negative counts", MapAttrBuilder(2, 2).RawRecords(-1).Build(), false},
      {"negative points", MapAttrBuilder(2, 2).RawPoints(-1).Build(), false},
      {"three bytes", {1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapGrid_CheckFile(c.file.data(), c.file.size()) == nullptr, c.ok);
  }
}

}  // namespace
