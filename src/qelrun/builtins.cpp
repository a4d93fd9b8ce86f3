#include "qelrun/builtins.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "qel/vm.h"
#include "qelrun/load.h"

namespace qelrun {

int steps_per_frame = kDefaultStepsPerFrame;
bool quiet_flag = false;

namespace {

constexpr int kEnd = 0;   // enter: the call ends at once
constexpr int kStay = 1;  // enter: the frame stays for its steps
constexpr int kRun = static_cast<int>(qel::Status::Run);
constexpr int kYield = static_cast<int>(qel::Status::Yield);
constexpr int kDone = static_cast<int>(qel::Status::Done);
constexpr int kAbort = static_cast<int>(qel::Status::Abort);

// WaitFor polls its condition again after this many counter values.
constexpr std::int32_t kPollAgain = 10;

// Names the hook has reported; each is reported once per process.
std::set<std::string> reported_names;

// The call counter every native call carries, private to the native.
std::int32_t Counter(const qel::Frame& f) { return static_cast<std::int32_t>(f.scratch0); }
void SetCounter(qel::Frame& f, std::int32_t v) { f.scratch0 = v; }

// Truncates toward zero; values beyond an int (and NaN) are held to its range
// so that a huge or broken seconds count cannot overflow the conversion.
std::int32_t TruncateToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

int WaitEnter(qel::Frame& f) {
  steps_per_frame = kDefaultStepsPerFrame;
  const qel::Ref a = f.FirstArg();
  if (qel::Is(a, qel::Type::Int)) {
    SetCounter(f, static_cast<qel::Int&>(*a).value);
  } else if (qel::Is(a, qel::Type::Float)) {
    SetCounter(f, TruncateToInt(30.0f * static_cast<qel::Float&>(*a).value));
  } else {
    return kEnd;
  }
  return kStay;
}

int WaitStep(qel::Frame& f) {
  const std::int32_t v = Counter(f);
  if (v <= 0) return kDone;
  SetCounter(f, v - 1);
  return kYield;
}

int WaitForEnter(qel::Frame& f) {
  if (f.ArgCount() == 0) return kEnd;
  SetCounter(f, 0);
  return kStay;
}

int WaitForStep(qel::VM& vm, qel::Frame& f) {
  const std::int32_t c = Counter(f);
  if (c == 0) {
    // Evaluate the condition on this thread; its value comes back as the
    // result. It gets an owner of its own: sharing WaitFor's, the `return`
    // that hands back its value would unwind WaitFor's frame with it.
    SetCounter(f, 1);
    f.thread->PushCall(f.self, f.FirstArg(), vm.NewList(), vm.NewObject());
    return kRun;
  }
  if (c == 1) {
    const qel::Ref& r = f.thread->result;
    if (!qel::Is(r, qel::Type::Int)) return kAbort;
    if (static_cast<qel::Int&>(*r).value != 0) return kDone;
    SetCounter(f, 2);
    return kRun;
  }
  if (c == kPollAgain) {
    SetCounter(f, 0);
    return kRun;
  }
  SetCounter(f, c + 1);
  return kYield;
}

int RapidEnter(qel::Frame& f) {
  std::int32_t n = 100;  // kept when the first argument is no Int
  f.GetInt(0, n);
  steps_per_frame = n;
  return kEnd;
}

// The script named by the first argument (a String), loaded afresh.
std::shared_ptr<qel::Code> LoadNamed(qel::VM& vm, const qel::Frame& f) {
  const std::u16string* name = f.GetString(0);
  if (!name) return nullptr;
  return load(vm, qel::ToUtf8(*name));
}

int RequireEnter(qel::VM& vm, qel::Frame& f) {
  std::shared_ptr<qel::Code> code = LoadNamed(vm, f);
  if (!code) return kEnd;
  // The required script runs above this frame, on this thread, to its end.
  f.thread->PushCall(vm.root, std::move(code), vm.NewList(), vm.NewObject());
  return kStay;
}

int StartScriptEnter(qel::VM& vm, qel::Frame& f) {
  std::shared_ptr<qel::Code> code = LoadNamed(vm, f);
  if (code) vm.StartThread(vm.root, std::move(code), vm.NewList(), vm.NewObject());
  return kEnd;
}

}  // namespace

int zero_call::operator()(qel::Frame& frame) const {
  frame.thread->result = vm->NewInt(0);
  return kEnd;
}

qel::Ref missing_name_hook::operator()(const qel::Ref& owner, const std::string& name, bool call) const {
  if (!quiet_flag && reported_names.insert(name).second)
    std::fprintf(stderr, "[qelrun] not supplied: %s%s\n", name.c_str(), call ? "()" : "");
  if (call) return std::make_shared<qel::Native>(zero_call{vm}, nullptr);
  qel::Ref placeholder = vm->NewObject();
  if (owner) owner->attrs.insert_or_assign(name, placeholder);
  return placeholder;
}

void builtins(qel::VM& vm) {
  qel::VM* v = &vm;
  vm.SetNative(vm.root, "Wait", WaitEnter, WaitStep);
  vm.SetNative(vm.root, "WaitFor", WaitForEnter, [v](qel::Frame& f) { return WaitForStep(*v, f); });
  vm.SetNative(vm.root, "Rapid", RapidEnter, nullptr);
  vm.SetNative(vm.root, "Require", [v](qel::Frame& f) { return RequireEnter(*v, f); },
               [](qel::Frame&) { return kDone; });
  vm.SetNative(vm.root, "StartScript", [v](qel::Frame& f) { return StartScriptEnter(*v, f); }, nullptr);
  vm.missingHook = missing_name_hook{v};
}

}  // namespace qelrun
