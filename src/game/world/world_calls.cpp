#include "game/world/world_calls.h"

#include "game/chara/motion_player.h"
#include "game/flow/stub_log.h"
#include "game/world/actor_table.h"
#include "guest/containers.h"

namespace {

void FightersBegin() { Stub_LogOnce("Fighters_Begin: targets are not built"); }
GuestAddr ItemDbGet() {
  Stub_LogOnce("ItemDb_Get: the item database is not built");
  return 0;
}
std::int32_t ItemDbGetSword(GuestAddr, std::int32_t, GuestAddr) {
  Stub_LogOnce("ItemDb_GetSword: the item database is not built");
  return 0;
}
// No camera: it looks along z.
void CameraFlatForward(float out[16]) {
  Stub_LogOnce("Camera_FlatForward: the camera manager is not built");
  for (int i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// Makes the six route maps empty, which is all the routes' own start does.
void RoutesInit(GuestAddr route_data) {
  for (GuestAddr k = 0; k < 6; ++k) GMap_Init(route_data + 16 * k);
}
void RoutesClear(GuestAddr) {}  // no routes exist to free
void RoutesBuildGraph(GuestAddr) { Stub_LogOnce("Routes_BuildAreaGraph: routes are not built"); }
void RoutesBuildTable(GuestAddr) { Stub_LogOnce("Routes_BuildAreaTable: routes are not built"); }
void AiTableLoad(const std::uint8_t*, std::uint32_t) { Stub_LogOnce("AiTable_Load: the fight routines are not built"); }

WorldCalls Defaults() {
  return WorldCalls{
      .fighters_begin = &FightersBegin,
      .item_db_get = &ItemDbGet,
      .item_db_get_sword = &ItemDbGetSword,
      .camera_flat_forward = &CameraFlatForward,
      .chara_status_find = &CharaStatus_Find,
      .routes_init = &RoutesInit,
      .routes_clear = &RoutesClear,
      .routes_build_area_graph = &RoutesBuildGraph,
      .routes_build_area_table = &RoutesBuildTable,
      .motion_relocate = &Motion_Relocate,
      .ai_table_load = &AiTableLoad,
  };
}

}  // namespace

WorldCalls& World_Calls() {
  static WorldCalls calls = Defaults();
  return calls;
}

void World_ResetCalls() { World_Calls() = Defaults(); }
