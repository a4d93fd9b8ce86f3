/*
 * Tests route building over guest memory: Routes_BuildGraph links waypoints whose straight line
 * clears the walled cells of a map grid, Routes_BuildTable runs a shortest-path search from each
 * waypoint through a work map and keeps, for every reached waypoint, the waypoint before it, and
 * Route_Build does both with a graph and work map of its own. Graph and Table print guest maps as
 * text so each case compares plain strings. The fixture writes point sets at a fixed scratch
 * address, builds 10 x 10 grids and can squeeze the heap to force failed allocations, and heap
 * walks before and after check that clearing frees every block.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/world/routes.h"
#include "game/world/stage.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"
#include "support/map_attr_builder.h"

namespace {

using qmr::test::MapAttrBuilder;
using Point = std::array<float, 2>;  // x, z on the ground

// Each graph value is read as a record with an element count at +4 and a pointer to 32-bit
// waypoint indices at +8, printed as "key:[a,b] ".
std::string Graph(GuestAddr graph) {
  std::string out;
  for (GuestAddr n = GMap_Begin(graph); n != GMap_End(graph); n = GMap_Next(n)) {
    const GuestAddr a = GMap_NodeValue(n);
    out += std::to_string(GMap_NodeKey(n)) + ":[";
    for (std::uint32_t k = 0; k < Guest_ReadU32(a + 4); ++k)
      out += (k ? "," : "") + std::to_string(Guest_ReadI32(Guest_ReadU32(a + 8) + 4 * k));
    out += "] ";
  }
  return out;
}

// Prints one outer key per start waypoint and, in braces, each reached waypoint ">" the waypoint
// before it, e.g. "0:{0>0,1>0} " when 1 is reached straight from 0.
std::string Table(GuestAddr table) {
  std::string out;
  for (GuestAddr n = GMap_Begin(table); n != GMap_End(table); n = GMap_Next(n)) {
    const GuestAddr inner = GMap_NodeValue(n);
    out += std::to_string(GMap_NodeKey(n)) + ":{";
    for (GuestAddr m = GMap_Begin(inner); m != GMap_End(inner); m = GMap_Next(m))
      out += (m != GMap_Begin(inner) ? "," : "") + std::to_string(GMap_NodeKey(m)) + ">" +
             std::to_string(Guest_ReadI32(GMap_NodeValue(m)));
    out += "} ";
  }
  return out;
}

class RoutesTest : public qmr::test::GuestMemoryTest {
 protected:
  void TearDown() override {
    grid_.Free();
    GuestMemoryTest::TearDown();
  }
  GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Guest_Alloc(size)); }
  // A PointSet in the scratch range with its points behind it.
  static GuestAddr Points(const std::vector<Point>& p, std::int32_t count_word) {
    // Every call overwrites the same address, so only the latest set is valid; count_word is
    // separate so a test can claim more or fewer points than are written.
    const GuestAddr set = 0x300000, data = 0x300010;
    Guest_WriteI32(set, 7);
    Guest_WriteI32(set + 4, count_word);
    Guest_WriteU32(set + 8, data);
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Each point takes 16 bytes: x, a zero height, z and 1.
      const GuestAddr at = data + 16 * static_cast<std::uint32_t>(i);
      Guest_WriteF32(at, p[i][0]);
      Guest_WriteF32(at + 4, 0.0f);
      Guest_WriteF32(at + 8, p[i][1]);
      Guest_WriteF32(at + 12, 1.0f);
    }
    return set;
  }
  static GuestAddr Points(const std::vector<Point>& p) { return Points(p, static_cast<std::int32_t>(p.size())); }
  // 10 x 10 cells of one unit, clear but for the walls listed (column, row).
  GuestAddr Grid(const std::vector<std::array<int, 2>>& walls) {
    MapAttrBuilder b(10, 10);
    // Record 0 fills every cell and walls take record 1; the two records differ only in their
    // flags word.
    b.Record({.id = 0, .flags = 1}).Record({.id = 1, .flags = 3}).Fill(0);
    for (const auto& w : walls) b.Cell(w[0], w[1], 1);
    grid_ = qmr::test::LoadGuestGrid(b.Build());
    return grid_.holder;
  }
  GuestAddr NoGridYet() {
    // A holder word of 0 stands for a map with no grid loaded; with it every pair of waypoints
    // links, even the pair about 498 units apart in the "no grid yet" case.
    const GuestAddr cell = 0x300400;
    Guest_WriteU32(cell, 0);
    return cell;
  }
  // Fills the heap but for `room` bytes.
  std::vector<GuestAddr> Squeeze(std::uint32_t room) {
    // Keeping this block while the rest of the heap is taken and freeing it afterwards leaves it
    // as the only free room.
    const GuestAddr keep = Alloc(room);
    std::vector<GuestAddr> blocks = qmr::test::ExhaustGuestHeap();
    Guest_Free(Guest_Ptr(keep));
    return blocks;
  }
  qmr::test::GuestGrid grid_;
};

TEST_F(RoutesTest, NetworksOverSmallGrids) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    std::vector<std::array<int, 2>> walls;  // empty with no_grid: a cell holding 0
    bool no_grid;
    const char* graph;
    const char* table;
  };
  // With fewer than two waypoints neither the graph nor the table gains an entry.
  const std::vector<Case> cases = {
      {"none", {}, {}, false, "", ""},
      {"one", {{1.5f, 1.5f}}, {}, false, "", ""},
      // A waypoint in a wall: lines leave it (the start cell is not tested) but never reach it.
      {"one way", {{1.5f, 1.5f}, {6.5f, 1.5f}}, {{1, 1}}, false, "0:[1] ", "0:{0>0,1>0} 1:{1>1} "},
      // Behind a wall column: only in its own inner map.
      {"walled off",
       {{1.5f, 1.5f}, {1.5f, 6.5f}, {8.5f, 4.5f}},
       {{6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}, {6, 8}, {6, 9}},
       false,
       "0:[1] 1:[0] ",
       "0:{0>0,1>0} 1:{0>1,1>1} 2:{2>2} "},
      // A square whose diagonals cross a wall: both ways round are 8 long, the first found is kept.
      {"ties",
       {{1.5f, 1.5f}, {1.5f, 5.5f}, {5.5f, 1.5f}, {5.5f, 5.5f}},
       {{3, 3}},
       false,
       "0:[1,2] 1:[0,3] 2:[0,3] 3:[1,2] ",
       "0:{0>0,1>0,2>0,3>1} 1:{0>1,1>1,2>0,3>1} 2:{0>2,1>0,2>2,3>2} 3:{0>1,1>3,2>3,3>3} "},
      {"no grid yet",
       {{1.5f, 1.5f}, {1.5f, 2.5f}, {500.0f, 2.5f}},
       {},
       true,
       "0:[1,2] 1:[0,2] 2:[0,1] ",
       "0:{0>0,1>0,2>0} 1:{0>1,1>1,2>1} 2:{0>2,1>2,2>2} "},
      // Beyond 400 the trace stops at once, whatever the cells say.
      {"too long", {{1.5f, 1.5f}, {401.6f, 1.5f}}, {}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own grid and frees it at the end, since grid_ holds only one.
    const GuestAddr cell = c.no_grid ? NoGridYet() : Grid(c.walls);
    const GuestAddr table = Alloc(kGMapSize), graph = Alloc(kGMapSize), work = Alloc(kGMapSize);
    GMap_Init(table);
    GMap_Init(graph);
    GMap_Init(work);
    const GuestAddr points = Points(c.points);
    Routes_BuildGraph(graph, points, cell);
    EXPECT_EQ(Graph(graph), c.graph);
    Routes_BuildTable(table, graph, work, points);
    EXPECT_EQ(Table(table), c.table);
    // The table build leaves the work map empty again.
    EXPECT_EQ(GMap_Count(work), 0);
    // One search leaves its labels in the work map: the previous waypoints of the table's first entry.
    if (*c.table != 0) {
      Routes_ShortestPaths(graph, work, points, 0);
      std::string labels;
      for (GuestAddr n = GMap_Begin(work); n != GMap_End(work); n = GMap_Next(n))
        labels += (n != GMap_Begin(work) ? "," : "") + std::to_string(GMap_NodeKey(n)) + ">" +
                  std::to_string(Guest_ReadI32(GMap_NodeValue(n) + 4));
      // The labels must equal the first table entry: "0:{" and "} " add five characters to the
      // labels' length.
      EXPECT_EQ("0:{" + labels + "} ", Table(table).substr(0, labels.size() + 5)) << labels;
      GMap_Clear(work);
    }
    // The private build gives the same table and leaves nothing else behind.
    const auto before = qmr::test::WalkGuestHeap();
    const GuestAddr own = Alloc(kGMapSize);
    GMap_Init(own);
    Route_Build(own, points, cell);
    EXPECT_EQ(Table(own), c.table);
    Routes_ClearTable(own);
    Guest_Free(Guest_Ptr(own));
    // Route_Build's own graph and work map are freed by the time it returns, so after clearing the
    // table the heap walk matches.
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
    Routes_ClearGraph(graph);
    Routes_ClearTable(table);
    for (GuestAddr m : {table, graph, work}) Guest_Free(Guest_Ptr(m));
    grid_.Free();
  }
}

TEST_F(RoutesTest, PointSetsThatCannotBeReadHaveNoWaypoints) {
  const std::vector<Point> two = {{1.5f, 1.5f}, {2.5f, 1.5f}};
  EXPECT_EQ(PointSet_Count(Points(two)), 2);
  // A negative count, a null set, a count reaching far past guest memory and a data pointer near
  // the top of the address space all read as no points.
  EXPECT_EQ(PointSet_Count(Points(two, -5)), 0);
  EXPECT_EQ(PointSet_Count(0), 0);
  const GuestAddr set = Points(two, 0x10000000);  // far past guest memory
  EXPECT_EQ(PointSet_Count(set), 0);
  Guest_WriteI32(set + 4, 2);
  Guest_WriteU32(set + 8, 0xfffffff0u);
  EXPECT_EQ(PointSet_Count(set), 0);
  const GuestAddr table = Alloc(kGMapSize);
  GMap_Init(table);
  Route_Build(table, set, NoGridYet());
  EXPECT_EQ(GMap_Count(table), 0);
  Guest_Free(Guest_Ptr(table));
}

TEST_F(RoutesTest, AFullHeapLeavesEmptyMapsAndNothingLost) {
  const GuestAddr cell = NoGridYet();
  const GuestAddr points = Points({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  const GuestAddr graph = Alloc(kGMapSize), work = Alloc(kGMapSize), table = Alloc(kGMapSize);
  for (GuestAddr m : {graph, work, table}) GMap_Init(m);
  const auto before = qmr::test::WalkGuestHeap();
  // Room for a few nodes only: the graph fails part way.
  std::vector<GuestAddr> blocks = Squeeze(160);
  Routes_BuildGraph(graph, points, cell);
  // The failed graph is left empty rather than holding the nodes built before the failure.
  EXPECT_EQ(GMap_Count(graph), 0);
  Route_Build(table, points, cell);
  EXPECT_EQ(GMap_Count(table), 0);
  qmr::test::ReleaseGuestHeap(blocks);
  // Every block taken before the failures was released again.
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  // A graph made with room, then a table without: the table stays empty.
  Routes_BuildGraph(graph, points, cell);
  // Without a grid all six waypoints link, giving six nodes.
  ASSERT_EQ(GMap_Count(graph), 6);
  blocks = Squeeze(480);
  Routes_BuildTable(table, graph, work, points);
  EXPECT_EQ(GMap_Count(table), 0);
  // Both the table and the work map end empty when the table build runs out of room.
  EXPECT_EQ(GMap_Count(work), 0);
  qmr::test::ReleaseGuestHeap(blocks);
  Routes_ClearGraph(graph);
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  for (GuestAddr m : {graph, work, table}) Guest_Free(Guest_Ptr(m));
}

TEST_F(RoutesTest, AStageFreedAndRebuiltLeaksNoRoutes) {
  const auto before = qmr::test::WalkGuestHeap();
  const GuestAddr points = Points({{1, 1}, {2, 1}, {3, 1}});
  for (int round = 0; round < 2; ++round) {
    const GuestAddr s = Stage_Init(Alloc(kStageSize));
    for (std::uint32_t side : {0u, 16u}) {
      // Each stage holds two route blocks, 16 bytes apart, starting at stage::kRoutes.
      const GuestAddr r = s + stage::kRoutes + side;
      Routes_BuildGraph(r + routes::kGraphs, points, NoGridYet());
      Routes_BuildTable(r + routes::kTables, r + routes::kGraphs, r + routes::kWorks, points);
      ASSERT_EQ(GMap_Count(r + routes::kTables), 3);
    }
    // Freeing the stage must free both blocks' graphs and tables; the second round checks that a
    // rebuilt stage does the same.
    Stage_Free(s, 1);
    EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  }
}

}  // namespace
