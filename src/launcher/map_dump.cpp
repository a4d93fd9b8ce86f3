#include "launcher/map_dump.h"

#include <vector>

#include "files/game_data.h"
#include "guest/containers.h"

using namespace game_data;

namespace {

const char* Name(GuestAddr p) { return p == 0 ? "" : static_cast<const char*>(Guest_Ptr(p)); }

}  // namespace

void MapDump_Write(GuestAddr data, std::FILE* out) {
  std::vector<GuestAddr> maps;
  const GuestAddr list = data + kMaps;
  for (GuestAddr n = GList_First(list); n != GList_End(list); n = GList_NodeNext(n)) maps.push_back(GList_NodeValue(n));

  std::fprintf(out, "%zu maps, %u + %u areas, %d point sets (+%d)\n", maps.size(), Guest_ReadU32(data + kAreas0),
               Guest_ReadU32(data + kAreas1), GameData_PointSetCount(data), Guest_ReadI32(data + kMapSetCount));
  int misplaced = 0;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (Guest_ReadI32(maps[i] + kMapId) != static_cast<std::int32_t>(i)) ++misplaced;
  }
  std::fprintf(out, "%d maps whose id differs from their position in the list\n", misplaced);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const GuestAddr water = Guest_ReadU32(maps[i] + kWaterFile);
    if (water == 0) continue;
    std::fprintf(out, "  map %2zu %-40s water %s at %.2f\n", i, Name(Guest_ReadU32(maps[i] + kModelFile)), Name(water),
                 static_cast<double>(Guest_ReadF32(maps[i] + kWaterHeight)));
  }
  for (int group = 0; group < 2; ++group) {
    const GuestAddr areas = data + (group == 0 ? kAreas0 : kAreas1);
    int count = 0;
    for (GuestAddr n = GList_First(areas); n != GList_End(areas); n = GList_NodeNext(n), ++count) {
      const GuestAddr area = GList_NodeValue(n);
      // The area's map is taken as a position in the list, not as an id.
      const std::int32_t position = Guest_ReadI32(area);
      const bool known = position >= 0 && static_cast<std::size_t>(position) < maps.size();
      const char* model = known ? Name(Guest_ReadU32(maps[position] + kModelFile)) : "-";
      const char* attr = known ? Name(Guest_ReadU32(maps[position] + kAttrFile)) : "-";
      std::fprintf(out, "  [%d] area %2d: map %2d %-40s (%s) exits:", group, count, position, model, attr);
      const GuestAddr exits = area + kAreaExits;
      for (GuestAddr e = GMap_Begin(exits); e != GMap_End(exits); e = GMap_Next(e)) {
        const GuestAddr exit = Guest_ReadU32(GMap_NodeValue(e));
        std::fprintf(out, " %d\xE2\x86\x92%d(%s)", GMap_NodeKey(e), Guest_ReadI32(exit), Name(Guest_ReadU32(exit + 4)));
      }
      std::fputc('\n', out);
    }
  }
}

int MapDump_Run() {
  const GuestAddr data = GameData_Get();
  if (data == 0) return 1;
  GameData_Load(data, 0);
  MapDump_Write(data, stdout);
  return 0;
}
