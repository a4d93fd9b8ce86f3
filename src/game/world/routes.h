#pragma once
// Route networks over a set of waypoints: a graph joining two waypoints when
// the straight line between them is clear on the map grid, and a next-hop
// table giving, for every target waypoint, the waypoint to take next. All of
// it lives in guest memory as the game's GMaps and GArrays, so that the
// movement routines and the event scripts share it.
#include <cstdint>

#include "guest/memory.h"

namespace routes {
// Search work map value: {f32 distance; i32 previous}.
inline constexpr std::uint32_t kWorkValueSize = 8;
// Route data: graph, work map and table of each side, 16 bytes apart.
inline constexpr std::uint32_t kGraphs = 0;
inline constexpr std::uint32_t kWorks = 32;
inline constexpr std::uint32_t kTables = 64;
// The inside side's maps each follow the outside side's.
inline constexpr std::uint32_t kSideSize = 16;
}  // namespace routes

// The number of waypoints of a point set whose points can be read: 0 without
// a set, for a negative count, or when the points do not lie in guest memory.
std::int32_t PointSet_Count(GuestAddr points);

// Route data: the six maps at Stage +32.
void Routes_Init(GuestAddr route_data);
// Frees every graph's arrays and every table's inner maps and empties all
// six maps (the stage's teardown).
void Routes_Clear(GuestAddr route_data);

void Routes_ClearGraph(GuestAddr graph);
void Routes_ClearTable(GuestAddr table);
void Routes_BuildGraph(GuestAddr graph, GuestAddr points, GuestAddr grid_cell);
void Routes_ShortestPaths(GuestAddr graph, GuestAddr work, GuestAddr points, std::int32_t source);
void Routes_BuildTable(GuestAddr table, GuestAddr graph, GuestAddr work, GuestAddr points);
// The current side's network of the stage from the area's point set.
void Routes_BuildAreaGraph(GuestAddr stage);
void Routes_BuildAreaTable(GuestAddr stage);
// The first three words of a walking routine's parameters: the area's point
// set, then the current side's graph and next-hop table of the stage.
void Routes_FillAreaParams(GuestAddr block, GuestAddr stage);
// A private network's next-hop table (the caller owns it) over the grid cell.
void Route_Build(GuestAddr table, GuestAddr points, GuestAddr grid_cell);
