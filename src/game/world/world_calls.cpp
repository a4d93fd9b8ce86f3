#include "game/world/world_calls.h"

#include "game/flow/stub_log.h"

namespace {

WorldCalls Defaults() { return WorldCalls{}; }

}  // namespace

WorldCalls& World_Calls() {
  static WorldCalls calls = Defaults();
  return calls;
}

void World_ResetCalls() { World_Calls() = Defaults(); }
