#include "game/world/world_calls.h"

#include "game/chara/accessories.h"
#include "game/chara/ai_table.h"
#include "game/chara/chara_list.h"
#include "game/chara/chara_swords.h"
#include "game/chara/item_db.h"
#include "game/chara/motion_cues.h"
#include "game/chara/motion_player.h"
#include "game/chara/move_routine.h"
#include "game/chara/routines.h"
#include "game/chara/sword_choice.h"
#include "game/chara/targets.h"
#include "game/flow/main_loop.h"
#include "game/ui/hud.h"
#include "game/ui/hud_objects.h"
#include "game/ui/talk.h"
#include "game/world/actor_table.h"
#include "game/world/camera.h"
#include "game/world/drops.h"
#include "game/world/effect_draw.h"
#include "game/world/effect_spawners.h"
#include "game/world/effects.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"
#include "game/world/routes.h"
#include "game/world/volumes.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "game/flow/system_init.h"
#include "hal/gs/gs_device.h"
#include "hal/spu2/sound.h"
#include "native/world_hooks.h"
#include "native/chara_model.h"
#include "native/object_model.h"

namespace {

void AddVolumeAndObjectCalls(WorldCalls& c) {
  c.volumes_update = &Volumes_Update;
  c.volumes_collide = &Volumes_Collide;
}

void AddTalkTargetAndAccessoryCalls(WorldCalls& c) {
  c.targets_update = &Targets_Update;
  c.targets_update_player = &Targets_UpdatePlayer;
  c.accessories_step = &Accessories_Step;
  c.accessories_draw = &Accessories_Draw;
  c.effects_draw_accessory_type3 = &Effects_DrawAccessoryType3;
  c.effects_draw_accessory_type1 = &Effects_DrawAccessoryType1;
  c.effects_draw_ribbon = &Effects_DrawRibbon;
}

void AddItemEffectAndDropCalls(WorldCalls& c) {
  c.item_db_poll_techniques = &ItemDb_PollTechniques;
  c.drops_update = &Drops_Update;
  c.drops_draw = &Drops_Draw;
}

void AddCharaListCalls(WorldCalls& c) {
  c.chara_list_get_status = &CharaList_GetStatus;
  c.chara_list_get_body_flags = &CharaList_GetBodyFlags;
  c.chara_list_is_alive = &CharaList_IsAlive;
  c.chara_list_step_loading = &CharaList_StepLoading;
  c.chara_list_all_ready = &CharaList_AllReady;
  c.chara_list_begin_frame = &CharaList_BeginFrame;
  c.chara_list_try_parries = &CharaList_TryParries;
  c.chara_list_step_flags = &CharaList_StepFlags;
  c.chara_list_update = &CharaList_Update;
  c.chara_list_update_player_actions = &CharaList_UpdatePlayerActions;
  c.chara_list_update_busy = &CharaList_UpdateBusy;
  c.chara_list_step_map = &CharaList_StepMap;
  c.chara_list_arm_attacks = &CharaList_ArmAttacks;
  c.chara_list_revert_blocked = &CharaList_RevertBlocked;
  c.chara_list_drop_swords = &CharaList_DropSwords;
  c.chara_list_cull = &CharaList_Cull;
}

// What the characters call: their native model's loading and drawing, the
// action controller's requests of the routines and the combat effects.
void AddCharaCalls(WorldCalls& c) {
  c.chara_load_model = &Chara_LoadModel;
  c.chara_draw_model = &Chara_DrawModel;
  c.chara_draw_shadow = &Chara_DrawShadow;
  c.routine_action = &Routine_CallAction;
  c.effects_add_combat = &Effects_AddCombat;
}

void AddBuiltCalls(WorldCalls& c) {
  c.hud_draw = &Hud_Draw;
  c.hud_show_gauges = &Hud_ShowGauges;
  c.hud_show_death = &Hud_ShowDeath;
  c.hud_close_death = &Hud_CloseDeath;
  c.hud_update_pickup_prompt = &Hud_UpdatePickupPrompt;
}

WorldCalls Defaults() {
  WorldCalls c{};
  AddVolumeAndObjectCalls(c);
  AddTalkTargetAndAccessoryCalls(c);
  AddItemEffectAndDropCalls(c);
  AddCharaListCalls(c);
  AddCharaCalls(c);
  AddBuiltCalls(c);
  return c;
}

}  // namespace

WorldCalls& World_Calls() {
  static WorldCalls calls = Defaults();
  return calls;
}

void World_ResetCalls() { World_Calls() = Defaults(); }
