#include "native/world_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/game_data.h"
#include "game/chara/item_db.h"
#include "game/chara/targets.h"
#include "game/flow/render_effect.h"
#include "game/world/camera.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "guest/containers.h"
#include "guest/game_state.h"
#include "guest/heap.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/pad/pad.h"
#include "native/light.h"
#include "native/native_map.h"

namespace {

// One QMR_WARP entry: `frame` is the exact frame it fires on, or its period when `repeat` is set.
struct WarpEntry {
  std::int32_t frame;
  bool repeat;
  float x, z;
  bool has_target;
  float target_x, target_z;
};

// `area` -1 accepts any area; `free_play` and `area_frames` count consecutive frames, and
// `walk_timer` counts the frames left to steer.
struct WarpState {
  bool read = false;
  std::vector<WarpEntry> entries;
  std::int32_t area = -1;
  std::int32_t free_play = 0, area_frames = 0;
  std::int32_t walk_timer = 0;
  float walk_x = 0, walk_z = 0;
};
WarpState warp;

// Entries are separated by ';', each "frame:x,z" or "frame:x,z>tx,tz", optionally prefixed by
// "every ". For example, "every 300:1,2>4,5;60:0,0" gives a repeating entry with period 300 and
// target (4,5), plus a one-shot entry at frame 60.
void ReadWarp() {
  warp.read = true;
  if (const char* v = std::getenv("QMR_WARP")) {
    std::string list = v;
    std::size_t start = 0;
    // Using <= parses the empty piece after a trailing ';', which sscanf then rejects.
    while (start <= list.size()) {
      // find gives npos when there is no further ';', so min clamps the end to the string's size.
      const std::size_t end = std::min(list.find(';', start), list.size());
      std::string entry = list.substr(start, end - start);
      start = end + 1;
      WarpEntry e{};
      if (entry.rfind("every ", 0) == 0) {
        e.repeat = true;
        entry.erase(0, 6);
      }
      // n counts the fields filled: 3 for a plain warp, 5 with a target.
      const int n = std::sscanf(entry.c_str(), "%d:%f,%f>%f,%f", &e.frame, &e.x, &e.z, &e.target_x, &e.target_z);
      e.has_target = n == 5;
      // A frame above zero is required because repeating entries use it as the divisor in f %
      // e.frame.
      if (n >= 3 && e.frame > 0) warp.entries.push_back(e);
    }
  }
  if (const char* a = std::getenv("QMR_WARP_AREA")) warp.area = std::atoi(a);
}

// 128 - int(127 x v), kept inside a stick byte.
std::uint8_t StickByte(float v) {
  // Examples: v=1 gives 1, v=0 gives 128, and v=-1 gives 255; the clamp only matters for v outside
  // [-1, 1].
  const float b = 128.0f - std::trunc(127.0f * v);
  return static_cast<std::uint8_t>(b < 0.0f ? 0.0f : (b > 255.0f ? 255.0f : b));
}

}  // namespace

void World_ResetLight(GuestAddr /*object*/) { Light_ResetDefaults(); }

void Wind_SetVector(GuestAddr manager, GuestAddr vector) {
  // Copies the 16-byte vector into the effect manager's wind field.
  std::memmove(Guest_Ptr(EffectManager{manager}.wind().addr()), Guest_Ptr(vector), 16);
}

bool World_ShadowsActive() { return hal::gs::Renderer_ShadowsActive(); }
void World_MarkDustPass() { hal::gs::Renderer_MarkDustPass(); }
void World_BeginFighters() { Fighters_Begin(); }

void World_SetLineTestContext(GuestAddr chara_list, GuestAddr stage, GuestAddr /*unused*/) {
  // Fighters_Begin runs before the two line-test words are written.
  Fighters_Begin();
  Guest_WriteU32(kGuestLineTestCharaList, chara_list);
  Guest_WriteU32(kGuestLineTestStage, stage);
}

std::int32_t Guest_FreeReturnZero(GuestAddr block) {
  Guest_Free(Guest_Ptr(block));
  return 0;
}

void World_SetObjectWord(GuestAddr value) { Guest_WriteU32(kGuestObjectWord, value); }
bool World_HasMap() { return Map_Current() != nullptr; }

std::int32_t World_CellFlags(GuestAddr holder, GuestAddr position, std::int32_t* out) {
  *out = 0;
  // A zero holder counts as having no grid and is never read.
  const GuestPtr<MapGrid> grid = holder == 0 ? GuestPtr<MapGrid>() : MapGridCell{holder}.get();
  if (!grid) return 0;
  const MapAttrRecord record{MapGrid_FindAttr(grid.addr(), position)};
  if (!record) return 0;
  *out = record.value();
  return record.flags();
}

bool World_GetStartPoints(float out1[4], float out2[4]) {
  const NativeMap* m = Map_Current();
  if (m == nullptr) return false;
  // The point list is a shared result: the first is copied before the second query.
  GuestAddr list = MapGrid_FindPoints(m->grid_holder, 1);
  if (GList_First(list) == GList_End(list)) return false;
  std::memcpy(out1, Guest_Ptr(GList_NodeValue(GList_First(list))), 16);
  list = MapGrid_FindPoints(m->grid_holder, 2);
  if (GList_First(list) == GList_End(list)) return false;
  std::memcpy(out2, Guest_Ptr(GList_NodeValue(GList_First(list))), 16);
  return true;
}

bool World_MakeSword(std::int32_t number, GuestAddr record) {
  return ItemDb_GetSword(ItemDb_Get(), number, record) != 0;
}

std::int32_t World_AddCarriedSword(GuestAddr record) {
  return CarriedSwords_Add(Guest_ReadU32(kGuestGameStateWord), record);
}

std::int32_t World_FreePlayFrames() { return warp.free_play; }

float World_Warp(GuestAddr position) {
  if (!warp.read) ReadWarp();
  // The matrix's last row holds the position.
  const GuestArray<float, 16> matrix{position};
  // These are live guest fields, so the assignments below move the player in guest memory.
  GuestField<float> x = matrix[12], z = matrix[14];
  const GuestAddr manager = Guest_ReadU32(kGuestEffectManagerWord);
  // An active effect state 8 or 11, or a nonzero inside word, ends free play and restarts both
  // counters.
  if (RenderEffect_GetState(manager, 8) != 0 || RenderEffect_GetState(manager, 11) != 0 || Guest_ReadU32(kGuestInsideWord) != 0) {
    warp.free_play = 0;
    warp.area_frames = 0;
  } else {
    ++warp.free_play;
    const GameState game{Guest_ReadU32(kGuestGameStateWord)};
    // The area byte is read as signed, and -1 is used when there is no game state.
    const std::int32_t area = game ? static_cast<std::int8_t>(game.area().get()) : -1;
    warp.area_frames = (warp.area < 0 || warp.area == area) ? warp.area_frames + 1 : 0;
  }
  const std::int32_t f = hal::gs::Renderer_FrameNumber();
  for (const WarpEntry& e : warp.entries) {
    // A repeating entry fires on multiples of its period, but only after 90 frames in the wanted
    // area. When several entries fire on the same frame, the last one's position stays.
    const bool fire = e.repeat ? (f % e.frame == 0 && warp.area_frames > 89) : f == e.frame;
    if (!fire) continue;
    x = e.x;
    z = e.z;
    if (e.has_target) {
      warp.walk_timer = 45;
      warp.walk_x = e.target_x;
      warp.walk_z = e.target_z;
    }
  }
  if (warp.walk_timer > 0) {
    --warp.walk_timer;
    const float dx = warp.walk_x - x;
    const float dz = warp.walk_z - z;
    const float h = std::sqrt(dx * dx + dz * dz);
    std::uint8_t x = 128, y = 128;
    // The distance uses the position after any warp this frame. The timer starts at 45 and drops
    // to 44 on the warp frame, so steering runs only on values 34 to 0: 35 frames, starting ten
    // frames after the warp.
    if (h > 0.2f && h < 6.0f && warp.walk_timer <= 34 && Camera_ManagerWord() &&
        World_StickToward(dx / h, dz / h, x, y))
      Pad_PushLeftStick(x, y);
  }
  // Returns z as it stands after any warp.
  return z;
}

bool World_StickToward(float dx, float dz, std::uint8_t& x, std::uint8_t& y) {
  float m[16];
  Camera_FlatForward(m);
  // The ground direction is projected onto the x and z parts of the camera's first and third rows,
  // then divided by the larger magnitude so the main axis gets full deflection. For example, l=0.5
  // and n=-1 give bytes 65 and 255.
  const float l = dx * m[0] + dz * m[2];
  const float n = dx * m[8] + dz * m[10];
  const float o = std::max(std::fabs(l), std::fabs(n));
  // The negated test also rejects a NaN.
  if (!(o > 0.0f)) return false;
  x = StickByte(l / o);
  y = StickByte(n / o);
  return true;
}

// Clearing `read` makes the next World_Warp parse the environment again.
void World_ResetWarp() { warp = WarpState{}; }

// These hooks do nothing.
void World_LightHook(GuestAddr, GuestAddr) {}
void World_MapDrawHook(GuestAddr, GuestAddr) {}
void World_DisplayHook(GuestAddr) {}
void World_FieldEndHook(GuestAddr) {}
void World_ItemDbHook(GuestAddr) {}
void World_ActorTableHook(GuestAddr) {}
void World_SceneEndHook() {}
void World_SceneHook() {}
