/*
 * Builds and clears route networks kept in guest GMaps. Routes_BuildGraph maps each waypoint to a
 * GArray of the waypoints whose grid trace from it is clear. Routes_BuildTable then runs a
 * host-side shortest-path search from every waypoint and stores, per source, each reached
 * waypoint's predecessor. The table reads the graph's arrays, so the graph must be built first,
 * and a failed guest allocation in either step leaves that map empty. The area wrappers choose the
 * stage's maps for the current inside or outside side, and the area's point set from the game
 * data.
 */
#include "game/world/routes.h"

#include <cstring>
#include <map>
#include <vector>

#include "files/game_data.h"
#include "game/chara/move_routine.h"
#include "game/world/map_grid.h"
#include "game/world/stage.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "native/object_model.h"

namespace {

using namespace routes;


GuestAddr PointAt(GuestAddr points, std::int32_t i) { return PointSet{points}.point(static_cast<std::uint32_t>(i)); }

// A graph value: the waypoint indices a waypoint sees.
using Neighbours = GArray<GuestField<std::int32_t>>;

void FreeArrayData(GuestAddr array) {
  // Frees the element block and nulls the data pointer, so a later clear of the same array skips
  // the free.
  if (const GuestPtr<GuestField<std::int32_t>> data = Neighbours{array}.data()) Guest_Free(Guest_Ptr(data.addr()));
  Neighbours{array}.data() = nullptr;
}

// The side whose network is current: the inside map's while the word is 1.
std::uint32_t Side() { return Guest_ReadI32(kGuestInsideWord) == 1 ? 1u : 0u; }

GuestAddr AreaPointSet() {
  const GuestAddr state = Guest_ReadU32(kGuestGameStateWord);
  // Without a game state, or with its area word outside guest memory, area 0's point set is used.
  const bool known = state != 0 && Guest_InRange(GameState{state}.area().addr(), 1);
  const std::int32_t area = known ? GameState{state}.area().get() : 0;
  return GameData_GetPointSet(Guest_ReadU32(kGuestGameDataWord), area);
}

float Distance(GuestAddr points, std::int32_t n, std::int32_t u, std::int32_t v) {
  // An index outside the set gives a distance of 0 instead of reading past the points.
  if (u < 0 || u >= n || v < 0 || v >= n) return 0.0f;
  float a[3], b[3];
  std::memcpy(a, Guest_Ptr(PointAt(points, u)), sizeof a);
  std::memcpy(b, Guest_Ptr(PointAt(points, v)), sizeof b);
  return Vec3_Distance(a, b);
}

}  // namespace

std::int32_t PointSet_Count(GuestAddr points) {
  if (points == 0 || !Guest_InRange(points, PointSet::kSize)) return 0;
  const PointSet set{points};
  const std::int32_t n = set.count();
  if (n <= 0) return 0;
  const std::uint64_t bytes = std::uint64_t{SetPoint::kSize} * static_cast<std::uint64_t>(n);
  // The product is taken in 64 bits, so a large count cannot wrap the size that is checked against
  // guest memory.
  if (bytes > 0xffffffffu || !Guest_InRange(set.points().get().addr(), static_cast<std::uint32_t>(bytes))) {
    return 0;
  }
  return n;
}

void Routes_Init(GuestAddr route_data) {
  for (std::uint32_t k = 0; k < 6; ++k) GMap_Init(route_data + 16 * k);
}

void Routes_ClearGraph(GuestAddr graph) {
  for (GuestAddr node = GMap_Begin(graph); node != GMap_End(graph); node = GMap_Next(node)) {
    FreeArrayData(GMap_NodeValue(node));
  }
  GMap_Clear(graph);
}

void Routes_ClearTable(GuestAddr table) {
  for (GuestAddr node = GMap_Begin(table); node != GMap_End(table); node = GMap_Next(node)) {
    GMap_Clear(GMap_NodeValue(node));
  }
  GMap_Clear(table);
}

void Routes_Clear(GuestAddr route_data) {
  // side takes 0 then 16: the outside maps, then the inside maps that follow them.
  for (std::uint32_t side = 0; side < 32; side += 16) {
    Routes_ClearGraph(route_data + kGraphs + side);
    GMap_Clear(route_data + kWorks + side);
    Routes_ClearTable(route_data + kTables + side);
  }
}

void Routes_BuildGraph(GuestAddr graph, GuestAddr points, GuestAddr grid_cell) {
  Routes_ClearGraph(graph);
  // Without a point set or grid cell the graph stays empty.
  if (points == 0 || grid_cell == 0) return;
  const std::int32_t n = PointSet_Count(points);
  for (std::int32_t i = 0; i < n; ++i) {
    GuestAddr array = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      // Every ordered pair is traced, and a trace result of 0 means the line from i to j is clear.
      // A waypoint gets a node only when its first neighbour is found, so one that sees none has
      // no key in the graph.
      if (j == i || MapGrid_Trace(grid_cell, PointAt(points, i), PointAt(points, j), 0) != 0) continue;
      if (array == 0) {
        const std::uint8_t empty[kGArraySize] = {};
        const GuestAddr node = GMap_Insert(graph, i, empty, kGArraySize);
        array = node != 0 ? GMap_NodeValue(node) : 0;
      }
      // A full heap leaves no graph rather than half of one.
      if (array == 0 || GArray_PushInt(array, j) == 0) {
        Routes_ClearGraph(graph);
        return;
      }
    }
  }
}

namespace {

struct Label {
  float distance;
  std::int32_t previous;
};
static_assert(sizeof(Label) == kWorkValueSize);

// The graph's arrays as host lists, read once for a whole table.
using Adjacency = std::map<std::int32_t, std::vector<std::int32_t>>;
Adjacency ReadGraph(GuestAddr graph) {
  Adjacency out;
  for (GuestAddr node = GMap_Begin(graph); node != GMap_End(graph); node = GMap_Next(node)) {
    const GuestAddr array = GMap_NodeValue(node);
    const Neighbours neighbours{array};
    const std::uint32_t count = neighbours.count();
    std::vector<std::int32_t>& to = out[GMap_NodeKey(node)];
    for (std::uint32_t k = 0; k < count; ++k) to.push_back(neighbours.at(k));
  }
  return out;
}

// The search in waves, on the host: the work map's content, in key order.
std::map<std::int32_t, Label> Search(const Adjacency& graph, GuestAddr points, std::int32_t source) {
  const std::int32_t n = PointSet_Count(points);
  std::map<std::int32_t, Label> work{{source, {0.0f, source}}};
  std::vector<std::int32_t> frontier{source}, next;
  // Waves go on while any label improves, and a waypoint rejoins the next wave each time its
  // distance shrinks. Take source 0 with edges 0-1 of 5, 0-2 of 2 and 2-1 of 2: the first wave
  // labels 1 as {5, 0} and 2 as {2, 0}, and the second relabels 1 as {4, 2}. Only waypoints
  // reached from the source get labels.
  while (!frontier.empty()) {
    next.clear();
    for (const std::int32_t u : frontier) {
      const auto edges = graph.find(u);
      if (edges == graph.end()) continue;
      const float base = work.at(u).distance;
      for (const std::int32_t v : edges->second) {
        const float x = base + Distance(points, n, u, v);
        const auto [at, fresh] = work.try_emplace(v, Label{x, u});
        // Only a strictly shorter way replaces a label: ties keep the first.
        if (!fresh) {
          if (!(x < at->second.distance)) continue;
          at->second = {x, u};
        }
        next.push_back(v);
      }
    }
    frontier.swap(next);
  }
  return work;
}

}  // namespace

// The labels are written in key order; the source's own label is {0, source}.
void Routes_ShortestPaths(GuestAddr graph, GuestAddr work, GuestAddr points, std::int32_t source) {
  GMap_Clear(work);
  for (const auto& [v, label] : Search(ReadGraph(graph), points, source)) {
    const GuestAddr node = GMap_Insert(work, v, &label, kWorkValueSize);
    if (node == 0) {
      GMap_Clear(work);  // a full heap: no half search
      return;
    }
  }
}

// The searches run on the host; the work map, which only they use, is left
// empty as at the end of a build.
void Routes_BuildTable(GuestAddr table, GuestAddr graph, GuestAddr work, GuestAddr points) {
  Routes_ClearTable(table);
  GMap_Clear(work);
  // No points or an empty graph leave the table empty.
  if (points == 0 || GMap_Count(graph) == 0) return;
  const std::int32_t n = PointSet_Count(points);
  const Adjacency edges = ReadGraph(graph);
  // One inner map per source, holding for each reached waypoint the one before it on the shortest
  // way from that source. A source with no edges maps only itself to itself.
  for (std::int32_t s = 0; s < n; ++s) {
    const std::uint8_t empty[kGMapSize] = {};
    const GuestAddr entry = GMap_Insert(table, s, empty, kGMapSize);
    bool full = entry == 0;
    if (!full) {
      // The inner map points at itself: it is made in place.
      const GuestAddr inner = GMap_NodeValue(entry);
      GMap_Init(inner);
      for (const auto& [v, label] : Search(edges, points, s)) {
        if (GMap_InsertInt(inner, v, label.previous) == 0) {
          full = true;
          break;
        }
      }
    }
    // A full heap leaves an empty table rather than one that misleads.
    if (full) {
      Routes_ClearTable(table);
      return;
    }
  }
}

void Routes_BuildAreaGraph(GuestAddr stage) {
  Routes_BuildGraph(Stage{stage}.route_graph(Side()), AreaPointSet(), Stage_CurrentGrid(stage));
}

void Routes_BuildAreaTable(GuestAddr stage) {
  const Stage st{stage};
  const std::uint32_t side = Side();
  Routes_BuildTable(st.next_hops(side), st.route_graph(side), st.route_work(side), AreaPointSet());
}

void Route_Build(GuestAddr table, GuestAddr points, GuestAddr grid_cell) {
  // The graph and work map are temporary guest maps: both are emptied and freed here, and only the
  // table outlives the call.
  GuestAddr graph = Guest_Addr(Guest_Alloc(kGMapSize));
  GuestAddr work = Guest_Addr(Guest_Alloc(kGMapSize));
  if (graph != 0 && work != 0) {
    GMap_Init(graph);
    GMap_Init(work);
    Routes_BuildGraph(graph, points, grid_cell);
    Routes_BuildTable(table, graph, work, points);
    Routes_ClearGraph(graph);
    GMap_Clear(work);
  } else {
    // Even without the temporary maps, the caller's table is emptied.
    Routes_ClearTable(table);
  }
  if (graph != 0) Guest_Free(Guest_Ptr(graph));
  if (work != 0) Guest_Free(Guest_Ptr(work));
}

void Routes_FillAreaParams(GuestAddr block, GuestAddr stage) {
  const Stage st{stage};
  using Word = GuestField<std::uint32_t>;
  const MoveParams p{block};
  p.network() = GuestPtr<PointSet>(AreaPointSet());
  p.word_a() = GuestPtr<Word>(st.route_graph(Side()));
  p.hops() = GuestPtr<Word>(st.next_hops(Side()));
}
