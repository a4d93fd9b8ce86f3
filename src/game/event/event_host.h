#pragma once
// The event host: the one script machine of the process, whose objects are
// bound to the game, the gameplay scene's Player record, and the helpers that
// bind host built-ins onto script objects with their calling conventions
// (argument count, call trace, probe mode, waiting).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "guest/game_state.h"
#include "guest/guest_field.h"
#include "guest/memory.h"
#include "qel/vm.h"

// The gameplay scene's event state: a 24-byte guest block the scene keeps.
struct Player {
  GuestAddr field;            // the scene's field controller, 0 until it exists
  std::int32_t reserved;      // 0
  std::int32_t frame;         // +1 on every step
  std::int32_t state;         // 0 new, 1 idle, 2 an event runs, 3 no "config"
  std::int32_t exitStatus;    // left by the scripts for the scene
  std::int32_t stepsPerFrame; // steps each script thread may run per frame
};
static_assert(sizeof(Player) == 24);

struct Field;

// The same block as the gameplay scene reaches it through its guest address.
struct EventPlayer : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = sizeof(Player);
  GuestPtrField<Field> field() const { return PtrAt<Field>(offsetof(Player, field)); }
  GuestField<std::int32_t> state() const { return At<std::int32_t>(offsetof(Player, state)); }
  GuestField<std::int32_t> exit_status() const { return At<std::int32_t>(offsetof(Player, exitStatus)); }
};

inline constexpr std::int32_t kPlayerNew = 0;
inline constexpr std::int32_t kPlayerIdle = 1;
inline constexpr std::int32_t kPlayerRunning = 2;
inline constexpr std::int32_t kPlayerNoConfig = 3;

// The current script machine (null before the first reset and after the
// scene's destruction), the player most recently initialised, and probe mode
// (ProbeMapId >= 0 while a probe runs).
extern std::unique_ptr<qel::VM> EventVm;
extern Player* CurrentPlayer;
extern std::int32_t ProbeMapId;
extern std::string ProbeScriptName;

// The events switch: on unless QMR_EVENTS is set to something whose atoi is
// 0. Read once per process.
bool EventScripts_Enabled();
// Forgets every once-read switch of the event host (for tests).
void Event_ResetSwitches();

// Builds a new machine with all its objects and built-ins and runs "config":
// player state 1 after it, 3 without it.
void EventPlayer_Reset(Player* player, GuestAddr field);

// What a bound built-in keeps: its fewest arguments, its body and its name.
struct BuiltinBinding {
  std::int32_t argc;
  std::function<int(Player*, qel::Frame&)> callback;
  std::string name;
};

using RegFn = std::function<int(Player*, qel::Frame&)>;
using WaitFn = std::function<int(qel::Frame&)>;

// Binds `name` on `obj` (replacing an attribute of that name). A call with
// fewer than argc arguments does nothing; otherwise the body runs, and its
// return value decides whether the call costs a step (non-zero) or not.
void Reg(const qel::Ref& obj, const char* name, int argc, RegFn fn);
// A body that acts and returns nothing, as a RegFn whose call costs a step:
// Reg(obj, "Name", n, Acting<Body>).
template <void (*Body)(Player*, qel::Frame&)>
int Acting(Player* player, qel::Frame& f) {
  Body(player, f);
  return 1;
}
// Binds a built-in that can keep its thread waiting: `start` (may be empty,
// counting as 1) returns 0 for no wait; `poll` then returns a frame status:
// 0 poll again now, 1 wait for the next game frame, 2 done, 5 abort.
void RegWait(const qel::Ref& obj, const char* name, int argc, WaitFn start, WaitFn poll);
// Get<name>, Set<name>, Add<name> over one i32 of the game state.
void RegInt(const qel::Ref& obj, const char* name, GuestField<std::int32_t> (GameState::*field)() const);
// The same over the game state's three i32 of the factions 0..2, values 0..100.
void RegFaction(const qel::Ref& obj, const char* name, GuestArray<std::int32_t, 3> (GameState::*points)() const);

// The missing-name hook: reports a name once per process; a call answers
// Int 0, a value is an empty object kept on its owner.
qel::Ref Missing(const qel::Ref& owner, const std::string& name, bool call);
std::set<std::string>& ReportedNames();

// The builders, each binding its object's built-ins.
void BuildLocator(const qel::Ref& obj);
void BuildMap(const qel::Ref& obj);
void BuildEventFlag(const qel::Ref& obj);
void BuildEffect(const qel::Ref& obj);
void BuildCharacter(const qel::Ref& obj);
void BuildCamera(const qel::Ref& obj);
void BuildSound(const qel::Ref& obj);
void BuildUI(const qel::Ref& obj);
void BuildBattle(const qel::Ref& obj);
void BuildObject(const qel::Ref& obj);
void BuildRoot(const qel::Ref& obj);
void BuildNumbers(const qel::Ref& root, const qel::Ref& eventFlag);
// Binds the root's L, which makes new Locators.
void Event_BindL(const qel::Ref& root);
