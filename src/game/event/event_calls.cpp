#include "game/event/event_calls.h"

#include "game/chara/chara_list.h"
#include "game/chara/forge.h"
#include "game/flow/stub_log.h"
#include "game/world/actor_table.h"
#include "game/world/calendar.h"
#include "game/world/camera.h"
#include "game/world/drops.h"
#include "game/world/field.h"
#include "game/world/point_lights.h"
#include "game/world/map_grid.h"
#include "game/world/objects.h"
#include "hal/gs/render_effect.h"
#include "hal/spu2/sound.h"
#include "native/chara_step.h"
#include "native/native_map.h"

namespace {

// Stand-ins for parts that are not in the program yet.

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
      .render_effect_request = &hal::gs::RenderEffect_Request,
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
      .calendar_get = &Calendar_Get,
      .drops_clear = &Drops_Clear,
      .field_enter_map = &Field_EnterMap,
      .object_kinds_get_class = &ObjectKinds_GetClass,
      .object_kinds_get_take_check = &ObjectKinds_GetTakeCheck,
      .objects_action_by_kind = &Objects_ActionByKind,
      .objects_has = &Objects_Has,
      .forge_check_hardness = &Forge_CheckHardness,
      .forge_check_quality = &Forge_CheckQuality,
      .forge_check_success = &Forge_CheckSuccess,
      .forge_check_judge = &Forge_CheckJudge,
      .forge_get_koudo = &Forge_GetKoudo,
      .forge_get_up_param = &Forge_GetUpParam,
      .forge_set_weapon_secret = &Forge_SetWeaponSecret,
      .forge_penalty = &Forge_Penalty,
      .forge_hardness = &Forge_Hardness,
      .forge_judge_param = &Forge_JudgeParam,
      .forge_get_first_name = &Forge_GetFirstName,
      .forge_set_first_name = &Forge_SetFirstName,
      .forge_get_weapon_name = &Forge_GetWeaponName,
      .forge_quality = &Forge_Quality,
      .sword_choice_reset = &SwordChoice_Reset,
      .chara_list_get_status = &CharaList_GetStatus,
      .chara_list_resume_routine = &CharaList_ResumeRoutine,
      .chara_list_set_active = &CharaList_SetActive,
      .chara_list_set_held_object = &CharaList_SetHeldObject,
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
