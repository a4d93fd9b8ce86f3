#include "game/world/world_calls.h"

#include "game/chara/chara_list.h"
#include "game/chara/routines.h"

namespace {

WorldCalls Defaults() {
  return WorldCalls{
      .chara_list_get_body_flags = &CharaList_GetBodyFlags,
      .chara_list_step_loading = &CharaList_StepLoading,
      .chara_list_all_ready = &CharaList_AllReady,
      .chara_list_begin_frame = &CharaList_BeginFrame,
      .chara_list_try_parries = &CharaList_TryParries,
      .chara_list_step_flags = &CharaList_StepFlags,
      .chara_list_update = &CharaList_Update,
      .chara_list_update_player_actions = &CharaList_UpdatePlayerActions,
      .chara_list_update_busy = &CharaList_UpdateBusy,
      .chara_list_step_map = &CharaList_StepMap,
      .chara_list_arm_attacks = &CharaList_ArmAttacks,
      .chara_list_revert_blocked = &CharaList_RevertBlocked,
      .chara_list_drop_swords = &CharaList_DropSwords,
      .chara_list_cull = &CharaList_Cull,
      .routine_action = &Routine_CallAction,
  };
}

}  // namespace

WorldCalls& World_Calls() {
  static WorldCalls calls = Defaults();
  return calls;
}

void World_ResetCalls() { World_Calls() = Defaults(); }
