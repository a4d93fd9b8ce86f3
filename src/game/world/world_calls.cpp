/*
 * Keeps one process-wide call table, filled with the defaults on first use; World_ResetCalls
 * overwrites any test fakes with fresh defaults.
 */
#include "game/world/world_calls.h"

#include "game/chara/chara_list.h"

namespace {

WorldCalls Defaults() {
  return WorldCalls{
      .chara_list_step_loading = &CharaList_StepLoading,
  };
}

}  // namespace

WorldCalls& World_Calls() {
  static WorldCalls calls = Defaults();
  return calls;
}

void World_ResetCalls() { World_Calls() = Defaults(); }
