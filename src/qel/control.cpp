#include "qel/control.h"

#include "qel/pool.h"
#include "qel/vm.h"

namespace qel {

namespace {

constexpr int kRun = static_cast<int>(Status::Run);
constexpr int kDone = static_cast<int>(Status::Done);

// Closures run with the control frame's receiver and locals and the
// argument List the statement was given.
void PushClosure(Frame& f, const Ref& argv, const Ref& closure) {
  f.thread->PushClosure(f.self, closure, argv, f.locals);
}

// A loop's step: the closure its Next picks for the thread's result is
// pushed and its phase moves on; done when Next ends the loop.
template <typename Loop>
int StepLoop(Loop& loop, Frame& f) {
  std::uint32_t next = loop.phase;
  const Ref* closure = loop.Next(f.thread->result, next);
  if (!closure) return kDone;
  loop.phase = next;
  PushClosure(f, loop.argv, *closure);
  return kRun;
}

}  // namespace

bool Truthy(const Ref& result) {
  return Is(result, qel::Type::Int) && static_cast<const Int&>(*result).value != 0;
}

// ---- if: argv, then (condition, body) pairs, then an optional else ----

Ref If::Clone() const {
  auto c = MakePooled<If>();
  c->argc = argc;
  c->index = index;
  c->phase = phase;
  c->argv = argv;
  c->CopyAttrs(*this);
  return c;
}

bool If::Enter(Frame& f) {
  argc = f.ArgCount();
  if (argc <= 2) return false;
  argv = f.GetArg(0);
  index = 1;
  phase = 0;
  return true;
}

int If::Step(Frame& f) {
  if (index >= argc) return kDone;
  switch (phase) {
    case 0:
      phase = 1;
      PushClosure(f, argv, f.GetArg(index++));
      return kRun;
    case 1:
      if (Truthy(f.thread->result)) {
        phase = 2;
        PushClosure(f, argv, f.GetArg(index));
      } else {
        ++index;
        phase = 0;
      }
      return kRun;
    default:
      return kDone;
  }
}

// ---- while: argv, condition, body ----

Ref While::Clone() const {
  auto c = MakePooled<While>();
  c->phase = phase;
  c->argv = argv;
  c->cond = cond;
  c->body = body;
  c->CopyAttrs(*this);
  return c;
}

bool While::Enter(Frame& f) {
  if (f.ArgCount() != 3) return false;
  phase = 0;
  argv = f.GetArg(0);
  cond = f.GetArg(1);
  body = f.GetArg(2);
  f.loop = 1;
  return true;
}

const Ref* While::Next(const Ref& result, std::uint32_t& next) const {
  switch (phase) {
    case 0:
      next = 1;
      return &cond;
    case 1:
      if (!Truthy(result)) return nullptr;
      next = 0;
      return &body;
    default:
      return nullptr;
  }
}

int While::Step(Frame& f) { return StepLoop(*this, f); }

// ---- for: argv, init, condition, step, body ----

Ref For::Clone() const {
  auto c = MakePooled<For>();
  c->phase = phase;
  c->argv = argv;
  c->init = init;
  c->cond = cond;
  c->step = step;
  c->body = body;
  c->CopyAttrs(*this);
  return c;
}

bool For::Enter(Frame& f) {
  if (f.ArgCount() != 5) return false;
  phase = 0;
  argv = f.GetArg(0);
  init = f.GetArg(1);
  cond = f.GetArg(2);
  step = f.GetArg(3);
  body = f.GetArg(4);
  f.loop = 1;
  return true;
}

const Ref* For::Next(const Ref& result, std::uint32_t& next) const {
  switch (phase) {
    case 0:
      next = 1;
      return &init;
    case 1:
      next = 2;
      return &cond;
    case 2:
      if (!Truthy(result)) return nullptr;
      next = 3;
      return &body;
    case 3:
      next = 1;
      return &step;
    default:
      return nullptr;
  }
}

int For::Step(Frame& f) { return StepLoop(*this, f); }

// ---- switch: argv, value, then (case value, body) pairs, optional else ----

Ref Switch::Clone() const {
  auto c = MakePooled<Switch>();
  c->CopyAttrs(*this);
  return c;
}

bool Switch::Enter(Frame& f) { return f.ArgCount() > 2; }

int Switch::Step(Frame& f) {
  VM& vm = f.vm();
  const Ref argv = f.GetArg(0);
  const Ref value = f.GetArg(1);
  std::uint64_t i = 2;
  for (std::uint64_t remaining = f.ArgCount() - 2; remaining > 0; remaining -= 2, i += 2) {
    if (remaining == 1) {
      PushClosure(f, argv, f.GetArg(i));
      break;
    }
    // Each case is compared through the value's own "eq", run to completion.
    auto caseArgs = vm.NewList();
    caseArgs->elements.push_back(f.GetArg(i));
    if (Truthy(vm.Call(value, VM::GetAttr(value, "eq"), caseArgs, vm.NewObject()))) {
      PushClosure(f, argv, f.GetArg(i + 1));
      break;
    }
  }
  // Done even when a body was pushed: it runs first, then this frame pops.
  return kDone;
}

}  // namespace qel
