/*
 * Prints a text report of the loaded game data's map and area tables. The map list is first copied
 * into a vector, so areas can look maps up by position. The report has a summary line, a count of
 * maps whose id differs from their position, one line for each map that has a water file, and one
 * line for each area in both groups with its map's files and its exits. MapDump_Run gets the game
 * data and loads it first; MapDump_Write only reads guest memory.
 */
#include "launcher/map_dump.h"

#include <vector>

#include "files/game_data.h"
#include "guest/containers.h"

namespace {

// A null guest pointer prints as an empty string, so printf is never handed null; any other
// pointer is mapped from its guest address to host memory.
const char* Name(GuestPtr<GuestField<char>> p) { return !p ? "" : static_cast<const char*>(Guest_Ptr(p.addr())); }

}  // namespace

void MapDump_Write(GuestAddr data, std::FILE* out) {
  const GameData gd{data};
  std::vector<MapInfo> maps;
  const GuestAddr list = gd.maps();
  // Walks the guest list from its first node to its end sentinel, wrapping each node's value as a
  // MapInfo.
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) maps.emplace_back(GList_NodeValue(n));

  std::fprintf(out, "%zu maps, %u + %u areas, %d point sets (+%d)\n", maps.size(), Guest_ReadU32(gd.areas(0)),
               Guest_ReadU32(gd.areas(1)), GameData_PointSetCount(data), gd.map_set_count().get());
  int misplaced = 0;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    // For example, the map at position 3 with map_id 5 adds one to the count.
    if (maps[i].map_id() != static_cast<std::int32_t>(i)) ++misplaced;
  }
  std::fprintf(out, "%d maps whose id differs from their position in the list\n", misplaced);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const GuestPtr<GuestField<char>> water = maps[i].water_file();
    if (!water) continue;
    std::fprintf(out, "  map %2zu %-40s water %s at %.2f\n", i, Name(maps[i].model_file()), Name(water),
                 static_cast<double>(maps[i].water_height().get()));
  }
  for (int group = 0; group < 2; ++group) {
    const GuestAddr areas = gd.areas(group);
    int count = 0;
    for (GuestAddr n = GList_First(areas); n != GList_End(areas); n = GList_NodeNext(n), ++count) {
      const AreaInfo area{GList_NodeValue(n)};
      // The area's map is taken as a position in the list, not as an id.
      const std::int32_t position = area.map_id();
      // A negative or too-large position prints "-" for both files instead of indexing past the
      // vector.
      const bool known = position >= 0 && static_cast<std::size_t>(position) < maps.size();
      const char* model = known ? Name(maps[position].model_file()) : "-";
      const char* attr = known ? Name(maps[position].attr_file()) : "-";
      std::fprintf(out, "  [%d] area %2d: map %2d %-40s (%s) exits:", group, count, position, model, attr);
      const GuestAddr exits = area.exits();
      for (GuestAddr e = GMap_Begin(exits); e != GMap_End(exits); e = GMap_Next(e)) {
        // Each exit-map value is read as a 32-bit guest address and wrapped as an ExitInfo; the
        // node key is printed before the exit's target.
        const ExitInfo exit{Guest_ReadU32(GMap_NodeValue(e))};
        std::fprintf(out, " %d\xE2\x86\x92%d(%s)", GMap_NodeKey(e), exit.target().get(), Name(exit.text()));
      }
      std::fputc('\n', out);
    }
  }
}

int MapDump_Run() {
  const GuestAddr data = GameData_Get();
  // Zero means no game data could be had; the run ends with status 1 and prints nothing.
  if (data == 0) return 1;
  GameData_Load(data, 0);
  MapDump_Write(data, stdout);
  return 0;
}
