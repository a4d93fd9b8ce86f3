/*
 * Builds and owns the process's single script machine and binds the game's built-ins onto its
 * objects. EventPlayer_Reset replaces the machine, hangs the named objects and a Locator on the
 * root, runs every builder and then the "config" script, and sets the player's state by whether
 * config was found. Reg and RegWait wrap each body in a shared, unchanging binding. Every call
 * first traces, then checks its argument count, then runs the body, or goes through probe handling
 * while ProbeMapId is set. RegInt and RegFaction build Get/Set/Add triples over game-state fields,
 * and Missing answers names that a script asks for and nothing bound.
 */
#include "game/event/event_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "game/event/event_state.h"
#include "game/event/script_load.h"
#include "guest/host_services.h"

// EventPlayer_Reset replaces it wholesale, and EventPlayer_Destroy empties it.
std::unique_ptr<qel::VM> EventVm;
Player* CurrentPlayer = nullptr;
std::int32_t ProbeMapId = -1;
std::string ProbeScriptName;

namespace {

constexpr int kEnd = 0;  // enter: the call ends at once

// Both switches are read from the environment on first use and then cached; Event_ResetSwitches
// puts them back to -1 so the next call reads the environment again.
int events_switch = -1;  // -1 not read yet
int trace_switch = -1;

// The objects hung on the root, in the order they are made; Locator follows.
constexpr const char* kObjectNames[] = {"Map", "Camera", "Character", "Effect", "UI",
                                        "Sound", "EventFlag", "Battle", "Object"};
// The objects whose built-ins the dump lists, in its order.
constexpr const char* kDumpNames[] = {"Locator", "EventFlag", "Map", "Effect", "Character",
                                      "Camera", "Sound", "UI", "Battle", "Object"};

bool TraceCalls() {
  // Only the presence of QMR_TRACE_CALLS is tested, so any value, even an empty one, turns tracing
  // on.
  if (trace_switch < 0) trace_switch = std::getenv("QMR_TRACE_CALLS") ? 1 : 0;
  return trace_switch == 1;
}

void Reg_TraceCall(const std::string& name, const qel::Frame& f) {
  if (!TraceCalls()) return;
  // The prefix is the current player's frame count, or 0 before any player has been initialised.
  std::printf("[call %d] %s(", CurrentPlayer ? CurrentPlayer->frame : 0, name.c_str());
  const std::uint64_t n = f.ArgCount();
  for (std::uint64_t i = 0; i < n; ++i) {
    const char* sep = i == 0 ? "" : ", ";
    std::int32_t iv = 0;
    float fv = 0.0f;
    // Each argument is tried as an int, then as a float, and prints a fixed mark when it reads as
    // neither.
    if (f.GetInt(i, iv))
      std::printf("%s%d", sep, iv);
    else if (f.GetFloat(i, fv))
      std::printf("%s%g", sep, static_cast<double>(fv));
    else
      std::printf("%s\xE2\x80\xA6", sep);
  }
  std::printf(")\n");
  std::fflush(stdout);
}

// True only for a string of at least four units starting with "CTX/"; a null pointer, meaning the
// argument was not a string, gives false.
bool StartsWithCtx(const std::u16string* s) {
  return s && s->size() >= 4 && s->compare(0, 4, u"CTX/") == 0;
}

// The read-only built-ins a probe lets through to their real bodies. Require also runs normally
// unless its path starts with "CTX/"; a CTX/ Require is recorded the way StartScript is.
bool RunsNormallyInProbe(const std::string& name, const qel::Frame& f) {
  if (name == "GetPhase" || name == "GetDay" || name == "GetFlag" || name == "GetTrustPoint" ||
      name == "GetPowerPoint" || name == "GetStaminaPoint")
    return true;
  return name == "Require" && !StartsWithCtx(f.GetString(0));
}

// A Reg built-in called while a probe runs.
int ProbeCall(const BuiltinBinding& b, qel::Frame& f) {
  // GetMapID answers the map being probed instead of the live one, so StartUp2 picks the script it
  // would start for that map.
  if (b.name == "GetMapID") {
    Event_SetIntResult(f, ProbeMapId);
    return 1;
  }
  if (RunsNormallyInProbe(b.name, f)) return b.callback(CurrentPlayer, f);
  if (b.name == "StartScript" || b.name == "Require") {
    // Only the first name is kept. A non-string argument stores an empty name, which leaves the
    // slot open for a later StartScript or Require.
    if (ProbeScriptName.empty()) {
      const std::u16string* s = f.GetString(0);
      ProbeScriptName = s ? qel::Narrow(*s) : std::string();
    }
  }
  // Every other built-in, including the recording ones, answers Int 0 and costs no step, so a
  // probe runs no acting bodies.
  Event_SetIntResult(f, 0);
  return 0;
}

int Reg_Invoke(const BuiltinBinding& b, qel::Frame& f) {
  Reg_TraceCall(b.name, f);
  // With too few arguments the call ends at once, without running the body or setting a result.
  if (f.ArgCount() < static_cast<std::uint64_t>(b.argc)) return kEnd;
  // Outside a probe the body's return value alone decides whether the call costs a step.
  if (ProbeMapId < 0) return b.callback(CurrentPlayer, f);
  return ProbeCall(b, f);
}

int RegWait_Start(const BuiltinBinding& b, const WaitFn& start, qel::Frame& f) {
  Reg_TraceCall(b.name, f);
  if (f.ArgCount() < static_cast<std::uint64_t>(b.argc)) return kEnd;
  // A waiting built-in never waits during a probe: it answers Int 0 and returns 0, so no wait
  // begins.
  if (ProbeMapId >= 0) {
    Event_SetIntResult(f, 0);
    return kEnd;
  }
  // An empty start counts as 1, so the thread goes on to the poll function.
  return start ? start(f) : 1;
}

// Stores a Native whose functions keep nothing of their own between calls
// (the binding is never changed), so calls need not copy it.
void SetBound(const qel::Ref& obj, const char* name, qel::NativeFn enter, qel::NativeFn step) {
  // Nothing is bound before the first reset or onto a null object.
  if (!EventVm || !obj) return;
  EventVm->SetNative(obj, name, std::move(enter), std::move(step));
  // The lookup reads through a const view, and the flag is set only when the stored attribute
  // really is a Native.
  if (const qel::Ref* n = std::as_const(obj->attrs).Get(name); n && qel::Is(*n, qel::Type::Native))
    static_cast<qel::Native&>(**n).stateless = true;
}

// An i32 of the game state, or 0 when there is no game state.

bool IsRootOrRootValue(const qel::Ref& owner) {
  // Only the root and its direct attribute values, such as Map or UI, count; they are compared by
  // identity.
  if (!EventVm) return false;
  const qel::Obj& root = *EventVm->root;
  if (owner.get() == &root) return true;
  for (const auto& entry : root.attrs)
    if (entry.second.get() == owner.get()) return true;
  return false;
}

void PrintNames(const char* object, const qel::Obj& obj) {
  for (const auto& entry : obj.attrs) std::printf("[builtin] %s %s\n", object, entry.first.c_str());
}

// Prints the root's names under "." and then each object in kDumpNames order, skipping names that
// are absent or null.
void DumpBuiltins(const qel::VM& vm) {
  const qel::Obj& root = *vm.root;
  PrintNames(".", root);
  for (const char* name : kDumpNames)
    if (const qel::Ref* obj = root.attrs.Get(name); obj && *obj) PrintNames(name, **obj);
  std::fflush(stdout);
}

// Deletes whatever machine is left when the process exits.
void DeleteEventVm() { EventVm.reset(); }

// The exit hook is registered once per process, however many resets run, so whichever machine is
// left at exit gets deleted.
void InstallExitHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(DeleteEventVm);
}

}  // namespace

bool EventScripts_Enabled() {
  // Unset or "1" turns events on; "0" or "abc" (whose Event_Atoi is 0) turns them off.
  if (events_switch < 0) {
    const char* v = std::getenv("QMR_EVENTS");
    events_switch = (!v || Event_Atoi(v) != 0) ? 1 : 0;
  }
  return events_switch == 1;
}

void Event_ResetSwitches() {
  events_switch = -1;
  trace_switch = -1;
}

void Reg(const qel::Ref& obj, const char* name, int argc, RegFn fn) {
  // Only this closure holds the binding, and nothing changes it afterwards, which is why SetBound
  // may mark the Native stateless.
  auto b = std::make_shared<const BuiltinBinding>(BuiltinBinding{argc, std::move(fn), name});
  SetBound(obj, name, [b](qel::Frame& f) { return Reg_Invoke(*b, f); }, nullptr);
}

void RegWait(const qel::Ref& obj, const char* name, int argc, WaitFn start, WaitFn poll) {
  // The start function sits behind its own shared pointer, so copying the enter closure does not
  // copy the function; the poll becomes the Native's step function.
  auto b = std::make_shared<const BuiltinBinding>(BuiltinBinding{argc, nullptr, name});
  auto s = std::make_shared<const WaitFn>(std::move(start));
  SetBound(obj, name, [b, s](qel::Frame& f) { return RegWait_Start(*b, *s, f); }, std::move(poll));
}

void RegInt(const qel::Ref& obj, const char* name, GuestField<std::int32_t> (GameState::*field)() const) {
  const std::string n(name);
  // Get sets no result when Event_StateField yields nothing, but the call still costs a step.
  Reg(obj, ("Get" + n).c_str(), 0, [field](Player*, qel::Frame& f) {
    if (const auto a = Event_StateField(field)) Event_SetIntResult(f, *a);
    return 1;
  });
  Reg(obj, ("Set" + n).c_str(), 1, [field](Player*, qel::Frame& f) {
    std::int32_t v = 0;
    // v starts at 0 in case the argument does not read as an int.
    f.GetInt(0, v);
    if (auto a = Event_StateField(field)) *a = v;
    return 1;
  });
  // The sum is taken unsigned so that it wraps instead of overflowing: 2147483647 plus 1 stores
  // -2147483648.
  Reg(obj, ("Add" + n).c_str(), 1, [field](Player*, qel::Frame& f) {
    std::int32_t v = 0;
    f.GetInt(0, v);
    if (auto a = Event_StateField(field))  // wraps at 32 bits
      *a = static_cast<std::int32_t>(static_cast<std::uint32_t>(a->get()) + static_cast<std::uint32_t>(v));
    return 1;
  });
}

void RegFaction(const qel::Ref& obj, const char* name, GuestArray<std::int32_t, 3> (GameState::*points)() const) {
  // The faction's value, or nothing for a faction outside 0..2 or no game state.
  auto slot = [points](const qel::Frame& f) -> std::optional<GuestField<std::int32_t>> {
    std::int32_t faction = 0;
    f.GetInt(0, faction);
    const GameState state = Event_GameStateView();
    // The unsigned cast folds negatives into the range test: -1 becomes 4294967295 and is refused,
    // just like 3.
    if (static_cast<std::uint32_t>(faction) > 2 || !state) return std::nullopt;
    return Event_Reachable((state.*points)()[static_cast<std::uint32_t>(faction)]);
  };
  const std::string n(name);
  Reg(obj, ("Get" + n).c_str(), 1, [slot](Player*, qel::Frame& f) {
    if (const auto a = slot(f)) Event_SetIntResult(f, *a);
    return 1;
  });
  Reg(obj, ("Set" + n).c_str(), 2, [slot](Player*, qel::Frame& f) {
    std::int32_t v = 0;
    f.GetInt(1, v);
    // Set clamps to 0..100: 150 stores 100 and -5 stores 0.
    if (auto a = slot(f)) *a = std::clamp(v, 0, 100);
    return 1;
  });
  Reg(obj, ("Add" + n).c_str(), 2, [slot](Player*, qel::Frame& f) {
    std::int32_t v = 0;
    f.GetInt(1, v);
    // Add clamps the sum to 0..100: 90 plus 20 stores 100.
    if (auto a = slot(f)) *a = Event_AddClamped(*a, v, 0, 100);
    return 1;
  });
}

std::set<std::string>& ReportedNames() {
  // Kept to the process's end: every machine shares it.
  static auto* names = new std::set<std::string>();
  return *names;
}

qel::Ref Missing(const qel::Ref& owner, const std::string& name, bool call) {
  // The report is printed only the first time a name is asked for, across every machine. The owner
  // decides the wording: no owner, the root or one of the root's direct objects means an unbound
  // built-in; any other owner means a value its object lacks.
  if (ReportedNames().insert(name).second) {
    if (!owner || IsRootOrRootValue(owner))
      std::printf("[event] built-in not decompiled yet: %s%s\n", name.c_str(), call ? "()" : "");
    else
      std::printf("[event] a script asked a value for '%s', which it does not have\n", name.c_str());
    std::fflush(stdout);
  }
  // A missing call gets a new stateless Native that answers Int 0 and costs no step; this function
  // does not store it on the owner.
  if (call) {
    auto n = std::make_shared<qel::Native>(
        [](qel::Frame& f) {
          Event_SetIntResult(f, 0);
          return kEnd;
        },
        nullptr);
    n->stateless = true;
    return n;
  }
  // A missing value becomes an empty object stored on the owner, so later reads of that name find
  // the object.
  qel::Ref value = EventVm ? EventVm->NewObject() : std::make_shared<qel::Obj>();
  if (owner) owner->attrs.Set(name, value);
  return value;
}

void EventPlayer_Reset(Player* player, GuestAddr field) {
  if (!EventScripts_Enabled()) return;
  // Only the field is stored on the player here; CurrentPlayer is set by EventPlayer_Init.
  if (player) player->field = field;
  {
    // The new machine is installed before the old one is destroyed at the end of this block, so
    // EventVm is never null while the old objects are torn down.
    std::unique_ptr<qel::VM> previous = std::exchange(EventVm, std::make_unique<qel::VM>());
  }
  InstallExitHook();
  qel::VM& vm = *EventVm;
  vm.missingHook = Missing;
  vm.randomHook = [] { return Host_Rand(); };
  vm.printHook = [](const std::string& text) {
    std::printf("[script] %s\n", text.c_str());
    std::fflush(stdout);
  };

  const qel::Ref& root = vm.root;
  // All root objects exist, in kObjectNames order, before any builder runs. Locator is a real
  // Locator carrying a copy of the plain-object prototype's attributes.
  for (const char* name : kObjectNames) root->attrs.Set(name, vm.NewObject());
  auto locator = std::make_shared<Locator>();
  locator->CopyAttrs(*vm.objProto);
  root->attrs.Set("Locator", locator);
  auto object = [&root](const char* name) {
    const qel::Ref* o = std::as_const(root->attrs).Get(name);
    return o ? *o : qel::Ref();
  };

  // object() gives a null Ref for an absent name, and SetBound ignores a null object.
  BuildLocator(object("Locator"));
  Event_BindL(root);
  BuildEventFlag(object("EventFlag"));
  BuildMap(object("Map"));
  BuildEffect(object("Effect"));
  BuildCharacter(object("Character"));
  BuildCamera(object("Camera"));
  BuildSound(object("Sound"));
  BuildUI(object("UI"));
  BuildBattle(object("Battle"));
  BuildObject(object("Object"));
  BuildNumbers(root, object("EventFlag"));
  BuildRoot(root);

  if (std::getenv("QMR_DUMP_BUILTINS")) DumpBuiltins(vm);

  // With config, its threads run before the player goes idle, and ViewerMode is set to 0
  // afterwards, replacing any value config gave it. Without config the player gets state 3 and
  // ViewerMode is not set.
  if (std::shared_ptr<qel::Code> config = Event_LoadScript("config")) {
    vm.Call(root, std::move(config), vm.NewList(), root);
    vm.RunThreads(0);
    if (player) player->state = kPlayerIdle;
    root->attrs.Set("ViewerMode", vm.NewInt(0));
  } else if (player) {
    player->state = kPlayerNoConfig;
  }
}
