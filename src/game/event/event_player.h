#pragma once
// The hooks through which the gameplay scene drives the event scripts of one
// scene, the stand-ins that run instead while event scripts are off
// (QMR_EVENTS=0: a started event becomes a skip state that ends when the
// player walks onto an exit), and the stub guest object the field keeps in
// place of the game's own event-script object.
#include <cstdint>

#include "game/event/event_host.h"
#include "guest/memory.h"

Player* EventPlayer_Init(Player* player);
// Clears the exit status, applies the one-shot QMR_MONEY, QMR_AREA,
// QMR_PERIOD and QMR_DAY, then starts QMR_START_SCRIPT or runs "StartUp2".
void EventPlayer_Start(Player* player);
// Once per frame: runs the script threads; 1 while an event runs.
std::int32_t EventPlayer_Step(Player* player);
// Starts event script `name` through the root's StartScript; `second` may
// be null.
void EventPlayer_StartScript(Player* player, const char* name, const char* second);
bool EventPlayer_HasCancelHandler(Player* player);
void EventPlayer_RunCancelHandler();
// Cleans up after an event; rebuilds the machine when no thread is left.
void EventPlayer_Cancel();
// The script "StartUp2" would start for the map, or null; valid until the
// next probe.
const char* EventPlayer_ProbeStartScript(std::int32_t mapId);
Player* EventPlayer_Destroy(Player* player, std::int32_t flag);

// Makes the 8-byte guest block the stub event-script object and returns it.
std::uint32_t EventScript_NativeObject(std::uint32_t object);
// The stub object's deleting destructor (registered as "native").
void* NativeObject_Dtor(void* object, std::int32_t flag);

// The stand-ins while event scripts are off.
void EventScript_ResetHandle(Player* player);
void EventScript_SkipNote();
void EventScript_RunStub(const char* name);
std::int32_t EventScript_SkipStep();

// Forgets the one-shot overrides and the skip state (for tests).
void Event_ResetPlayerSwitches();

// The skip state, for tests.
struct SkipState {
  bool active = false;
  bool leftExit = false;
  std::int32_t frames = 0;
};
SkipState& EventScript_SkipState();
