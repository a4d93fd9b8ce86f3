#include "game/event/event_calls.h"

#include "game/chara/chara_list.h"
#include "game/chara/sword_choice.h"
#include "game/world/actor_table.h"
#include "game/world/field.h"
#include "game/world/routes.h"
#include "game/world/object_manager.h"
#include "game/world/objects.h"

namespace {

EventCalls Defaults() {
  return EventCalls{
      .field_remove_chara = &Field_RemoveChara,
      .field_enter_map = &Field_EnterMap,
      .field_add_chara = &Field_AddChara,
      .actor_table_find_params = &ActorTable_FindParams,
      .sword_choice_pick = &SwordChoice_Pick,
      .sword_choice_add_in_use = &SwordChoice_AddInUse,
      .objects_spawn = &Objects_Spawn,
      .route_build = &Route_Build,
      .chara_list_set_routine = &CharaList_SetRoutine,
      .chara_list_drop_held = [](GuestAddr l, std::int32_t id) { CharaList_DropHeld(l, id); },
      .chara_list_erase_sword = [](GuestAddr l, std::int32_t id) { CharaList_EraseSword(l, id); },
      .objects_delete = [](GuestAddr m, GuestAddr object) { Objects_Delete(m, object); },
  };
}

}  // namespace

EventCalls& Event_Calls() {
  static EventCalls calls = Defaults();
  return calls;
}

void Event_ResetCalls() { Event_Calls() = Defaults(); }
