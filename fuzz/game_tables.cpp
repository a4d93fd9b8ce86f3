// The game data tables' parsers and the parameter-file text parser over
// arbitrary bytes. The first byte picks the parser; the rest is the file.
// Every parse is followed by the lookups over what it built, a second parse
// (which frees the first) and the release, after which the heap must hold
// nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/game_data.h"
#include "files/param_file.h"
#include "guest/heap.h"
#include "guest/memory.h"

#include "guest_input.h"

namespace {

void Lookups(GuestAddr data) {
  for (std::int32_t id = -2; id < 8; ++id) {
    MapInfo_GetModelFile(data, id);
    MapInfo_GetLightColors(data, id);
    MapInfo_GetColor(data, id);
    MapInfo_GetFillColor(data, id);
    for (std::int32_t group = 0; group < 2; ++group) {
      GameData_AreaMap(data, id, group);
      GameData_AreaExitTarget(data, id, 0, group);
      GameData_AreaExitName(data, id, 1, group);
    }
    const GuestAddr set = GameData_GetPointSet(data, id);
    if (set != 0 && Guest_ReadI32(set + 4) > 0) Guest_ReadF32(Guest_ReadU32(set + 8));
    const GuestAddr targets = GameData_GetAreaTargets(data, id);
    if (targets != 0 && Guest_ReadI32(targets + 4) > 0) Guest_ReadF32(Guest_ReadU32(targets + 8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::StartOnce(false);
  if (size < 1 || size > 1 << 20) return 0;
  Guest_StartHeap();
  Guest_WriteU32(kGuestGameDataWord, 0);
  const std::uint8_t* table = data + 1;
  const auto n = static_cast<std::uint32_t>(size - 1);

  if (data[0] % 6 == 5) {
    // The text at the very end of main memory: a scan past it faults.
    const GuestAddr at = kGuestMainEnd - n;
    std::memcpy(Guest_Ptr(at), table, n);
    std::uint8_t obj[kParamFileSize];
    ParamFile_Ctor(obj);
    ParamFile_SetData(obj, at, static_cast<std::int32_t>(n));
    ParamFile_SetData(obj, at, static_cast<std::int32_t>(n));
    ParamFile_Dtor(obj, 0);
    return 0;
  }
  using Parse = void (*)(GuestAddr, const std::uint8_t*, std::uint32_t);
  static constexpr Parse kParsers[5] = {GameData_ParseMaps, GameData_ParseAreas, GameData_ParsePointSets,
                                         GameData_ParsePointGroups, GameData_ParseAreaTargets};
  const GuestAddr game_data = GameData_Get();
  if (game_data == 0) std::abort();
  const Parse parse = kParsers[data[0] % 6];
  parse(game_data, table, n);
  Lookups(game_data);
  parse(game_data, table, n);
  GameData_Release();
  // Everything made was freed: no block of the heap is in use.
  for (std::uint64_t h = kGuestHeapStart; h < kGuestHeapEnd; h += 16 + Guest_ReadU32(static_cast<GuestAddr>(h))) {
    if (Guest_ReadU32(static_cast<GuestAddr>(h) + 4) != 0) std::abort();
  }
  return 0;
}
