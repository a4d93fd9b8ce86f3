#include "game/event/event_calls.h"

#include "game/chara/chara_list.h"
#include "game/flow/stub_log.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/field.h"
#include "game/world/lights.h"
#include "game/world/map_grid.h"
#include "hal/spu2/sound.h"
#include "native/chara_step.h"
#include "native/native_map.h"

namespace {

// Stand-ins for parts that are not in the program yet.

void RequestEffect(GuestAddr, std::uint32_t, std::uint32_t, std::uint32_t) {
  Stub_LogOnce("RenderEffect_Request: screen effects are not built");
}

// The attribute grid of the natively loaded map, 0 without one.
GuestAddr CurrentMapGrid() {
  const NativeMap* map = Map_Current();
  if (!map || map->grid_holder == 0 || !Guest_InRange(map->grid_holder, 4)) return 0;
  return Guest_ReadU32(map->grid_holder);
}

bool NoPlayerPosition(float*) {
  Stub_LogOnce("PlayerLastPosition: the native characters are not built");
  return false;
}

EventCalls Defaults() {
  return EventCalls{
      .render_effect_request = &RequestEffect,
      .chara_place_at_map_start = &Chara_PlaceAtMapStart,
      .native_map_grid = &CurrentMapGrid,
      .player_last_position = &NoPlayerPosition,
      .map_grid_find_attr = &MapGrid_FindAttr,
      .camera_set_pending_ease = &Camera_SetPendingEase,
      .camera_apply_ease = &Camera_ApplyEase,
      .lights_enable = &Lights_Enable,
      .field_remove_chara = &Field_RemoveChara,
      .actor_table_get = &ActorTable_Get,
      .chara_status_get = &CharaStatus_Get,
      .chara_list_get_status = &CharaList_GetStatus,
      .chara_list_resume_routine = &CharaList_ResumeRoutine,
      .chara_list_set_active = &CharaList_SetActive,
      .sound_stop_streams = &Sound_StopStreams,
      .sound_stop_effect_streams = &Sound_StopEffectStreams,
  };
}

}  // namespace

EventCalls& Event_Calls() {
  static EventCalls calls = Defaults();
  return calls;
}

void Event_ResetCalls() { Event_Calls() = Defaults(); }
