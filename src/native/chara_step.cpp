/*
 * Holds the player's small native state: a one-shot request for the position line, set by a key
 * callback registered at start-up; the position recorded by the player's last step; and placing
 * the player at a map's start point. The player is the first character with id 0 in the native
 * table, which is ordered by guest address.
 */
#include "native/chara_step.h"

#include <cstring>

#include "game/chara/chara.h"
#include "game/chara/chara_body.h"
#include "game/chara/routines.h"
#include "game/world/field.h"
#include "guest/heap.h"
#include "hal/pad/pad.h"
#include "native/chara_model.h"
#include "native/world_hooks.h"

namespace {

bool where_requested = false;
bool has_position = false;
float last_position[3] = {};

// x, y and z of a point (w is left).
void PutPoint(GuestArray<float, 4> to, const float p[4]) {
  for (std::uint32_t k = 0; k < 3; ++k) to[k] = p[k];
}

// The first character of id 0 in the native table's order, 0 when none.
Chara FindPlayer() {
  // std::map order, so the lowest guest address with id 0 wins.
  for (const auto& [c, entry] : NativeCharaTable())
    if (Chara{c}.id() == 0) return Chara{c};
  return Chara{0};
}

}  // namespace

void Chara_RequestWherePrint() { where_requested = true; }

namespace {
// F4 on the keyboard asks for the line.
[[maybe_unused]] const bool g_where_key = (Pad_SetWhereKey(&Chara_RequestWherePrint), true);
}  // namespace

bool Chara_TakeWherePrintRequest() {
  // Reading and clearing together makes several requests before one take yield one line.
  const bool was = where_requested;
  where_requested = false;
  return was;
}

void Chara_PlaceAtMapStart() {
  float start[4], toward[4];
  // Body fields are set only when the body exists; the status is required.
  if (!World_GetStartPoints(start, toward)) return;
  const Chara c = FindPlayer();
  if (!c) return;
  const GuestPtr<CharaStatus> status = c.status();
  const GuestPtr<CharaBody> body = c.body();
  if (!status) return;
  PutPoint(status->position(), start);
  if (body) {
    PutPoint(body->wanted(), start);
    PutPoint(body->frame_start(), start);
  }
  // The turn reads the point from guest memory.
  if (const GuestAddr point = Guest_Addr(Guest_Alloc(16))) {
    std::memcpy(Guest_Ptr(point), toward, sizeof toward);
    Matrix_TurnToward(status->matrix().addr(), point);
    Guest_Free(Guest_Ptr(point));
  }
  // Replaces the routine with a fresh one and marks its holder running.
  Chara_SetRoutine(c.addr(), Routine_Create(0, 0, 0));
  if (const GuestPtr<RoutineHolder> holder = c.holder()) holder->running() = 1;
}

void Chara_RecordPlayerPosition(const float position[3]) {
  std::memcpy(last_position, position, sizeof last_position);
  has_position = true;
}

bool Chara_PlayerLastPosition(float out[3]) {
  if (has_position) std::memcpy(out, last_position, sizeof last_position);
  return has_position;
}

void CharaStep_ResetForTest() {
  where_requested = false;
  has_position = false;
}
