#pragma once
// The calls the native world, the world simulation and the characters make
// into parts of the program that are not built yet (or that tests must
// record). Each entry starts as the real function or, while its part is
// missing, a stand-in that says so once ("[stub] ...") and answers as an
// empty world would; tests put recording fakes in. One table serves
// src/native, src/game/world and src/game/chara.
#include <cstdint>

#include "guest/memory.h"

struct WorldCalls {
  // Targets: makes the fighters map on first use and empties it.
  void (*fighters_begin)();
  // The item and sword database (0 while none), and a sword record filled
  // from a template (non-zero on success).
  GuestAddr (*item_db_get)();
  std::int32_t (*item_db_get_sword)(GuestAddr db, std::int32_t number, GuestAddr record);
  // The camera's horizontal viewing direction as a 4x4 matrix.
  void (*camera_flat_forward)(float out[16]);
  // The CharaStatus of a character id when it exists (never made here), else 0.
  GuestAddr (*chara_status_find)(std::int32_t id);
  // Routes of the waypoints (route data: the stage's six maps at +32).
  void (*routes_init)(GuestAddr route_data);
  void (*routes_clear)(GuestAddr route_data);  // frees graphs and tables, maps left empty
  void (*routes_build_area_graph)(GuestAddr stage);
  void (*routes_build_area_table)(GuestAddr stage);

  // Actor table (game/world/actor_table).
  // Motion_Relocate of the motion player (game/chara/motion_player): turns
  // the offsets of a motion's `size` bytes at `data` into addresses.
  void (*motion_relocate)(GuestAddr data, std::uint32_t size);
  // AiTable_Load of the fight routines: the fight rules from asset 133's
  // bytes (sixteen zero bytes appended).
  void (*ai_table_load)(const std::uint8_t* data, std::uint32_t size);
};

WorldCalls& World_Calls();
// Puts every entry back to its default (for tests).
void World_ResetCalls();
