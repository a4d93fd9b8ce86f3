#include "qel/thread.h"

#include <typeinfo>

#include "qel/control.h"
#include "qel/vm.h"

namespace qel {

// ---- Frame ----

std::uint64_t Frame::ArgCount() const { return args ? args->elements.size() : 0; }

Ref Frame::GetArg(std::uint64_t index) const {
  if (!args || index >= args->elements.size()) return nullptr;
  return args->elements[index];
}

Ref Frame::FirstArg() const { return GetArg(0); }

bool Frame::GetInt(std::uint64_t index, std::int32_t& out) const {
  Ref a = GetArg(index);
  if (!Is(a, qel::Type::Int)) return false;
  out = static_cast<Int&>(*a).value;
  return true;
}

bool Frame::GetFloat(std::uint64_t index, float& out) const {
  Ref a = GetArg(index);
  if (Is(a, qel::Type::Int)) {
    out = static_cast<float>(static_cast<Int&>(*a).value);
    return true;
  }
  if (Is(a, qel::Type::Float)) {
    out = static_cast<Float&>(*a).value;
    return true;
  }
  return false;
}

const std::u16string* Frame::GetString(std::uint64_t index) const {
  if (!args || index >= args->elements.size()) return nullptr;
  const Ref& a = args->elements[index];
  if (!Is(a, qel::Type::String)) return nullptr;
  return &static_cast<String&>(*a).text;
}

void Frame::SetError(const std::string& message) { thread->result = VM::NewNoData(message); }

VM& Frame::vm() const { return *thread->vm; }

// ---- Thread ----

Thread::~Thread() { DropFrames(); }

namespace {

// Spare frame nodes a thread keeps; calls rarely nest deeper than this.
constexpr std::size_t kSpareFrames = 32;

// A shared callee runs on a copy, except a native that keeps no state and
// carries no attributes: a copy of it would behave the same.
bool RunsOnCopy(const Ref& callee) {
  if (callee.use_count() <= 1) return false;
  if (callee->Type() != qel::Type::Native) return true;
  return !static_cast<const Native&>(*callee).stateless || !callee->attrs.empty();
}

// Byte code of exactly class Code without attributes: a copy of it is its
// three fields.
bool IsPlainCode(const Obj& o) { return typeid(o) == typeid(Code) && o.attrs.empty(); }

// A built-in native runs on itself (see RunsOnCopy).
bool IsBuiltin(const Obj& callee) {
  return callee.Type() == qel::Type::Native && typeid(callee) == typeid(Native) &&
         static_cast<const Native&>(callee).stateless && callee.attrs.empty();
}

// A new frame's call: its callee and receiver, the value stack's height, its
// locals and its arguments (an empty List when they are not one).
void Begin(Frame& f, Thread* thread, VM* vm, std::uint64_t base, Ref self, Ref callee, Ref args, Ref locals) {
  f.callee = std::move(callee);
  f.thread = thread;
  f.self = std::move(self);
  f.base = base;
  f.locals = std::move(locals);
  if (Is(args, qel::Type::List))
    f.args = std::static_pointer_cast<List>(std::move(args));
  else
    f.args = vm->NewList();
}

}  // namespace

void Thread::RecycleFrame(std::list<Frame>::iterator frame) {
  if (spare_.size() >= kSpareFrames) {
    frames.erase(frame);
    return;
  }
  // Out of the list first, as erase would, then its references go.
  spare_.splice(spare_.begin(), frames, frame);
  Frame& f = spare_.front();
  f.thread = nullptr;
  f.self.reset();
  // A copy of byte code that nobody else holds stays with the node for the
  // next call to copy into.
  if (f.callee && (f.callee.use_count() != 1 || !IsPlainCode(*f.callee))) f.callee.reset();
  f.base = 0;
  f.loop = 0;
  f.status = 0;
  GiveBack(f);
  f.scratch0 = 0;
  f.scratch1 = 0.0;
  f.scratchObj.reset();
}

void Thread::GiveBack(Frame& f) {
  if (f.args && f.args.use_count() == 1) {
    Ref args = std::move(f.args);
    vm->Recycle(args);
  } else {
    f.args.reset();
  }
  vm->Recycle(f.locals);
  f.locals.reset();
}

bool Thread::CallBuiltin(Ref self, Ref callee, Ref args, Ref locals) {
  // The frame lives here unless the native asks to stay: a built-in keeps
  // no state and never looks for its frame on the list.
  Frame f;
  Begin(f, this, vm, stack.size(), std::move(self), std::move(callee), std::move(args), std::move(locals));
  const std::size_t below = frames.size();
  ++busy_;
  const bool stays = f.callee->Enter(f);
  --busy_;
  if (abortPending_) {
    if (busy_ == 0) Abort();
    return false;
  }
  if (!stays) {
    f.self.reset();
    f.callee.reset();
    GiveBack(f);
    return false;
  }
  // It stays: onto the list, below any frames its enter pushed.
  auto at = frames.begin();
  std::advance(at, static_cast<std::ptrdiff_t>(frames.size() - below));
  if (spare_.empty())
    at = frames.emplace(at);
  else
    frames.splice(at, spare_, spare_.begin()), --at;
  *at = std::move(f);
  return true;
}

void Thread::PopFrame() { RecycleFrame(frames.begin()); }

void Thread::DropFrames() {
  while (!frames.empty()) PopFrame();
}

bool Thread::PushCall(Ref self, Ref callee, Ref args, Ref locals) {
  if (frames.size() >= kMaxFrames) {
    std::string msg = "call depth limit exceeded (" + std::to_string(kMaxFrames) + " frames)";
    const Frame& top = frames.front();
    if (Is(top.callee, qel::Type::Code))
      vm->ErrorAt(static_cast<const Code&>(*top.callee), msg);
    else
      vm->Error(msg);
    Abort();
    return false;
  }
  if (callee && IsBuiltin(*callee)) return CallBuiltin(std::move(self), std::move(callee), std::move(args), std::move(locals));
  if (spare_.empty())
    frames.emplace_front();
  else
    frames.splice(frames.begin(), spare_, spare_.begin());
  auto it = frames.begin();
  Frame& f = *it;
  // A shared callee runs on a copy with its own program counter or phase;
  // a temporary nobody else holds runs as it is.
  if (callee && RunsOnCopy(callee)) {
    if (f.callee && IsPlainCode(*callee)) {
      // The node's kept Code becomes the copy.
      const auto& src = static_cast<const Code&>(*callee);
      auto& copy = static_cast<Code&>(*f.callee);
      copy.buffer = src.buffer;
      copy.entry = src.entry;
      copy.pc = src.pc;
      callee = std::move(f.callee);
    } else {
      callee = callee->Clone();
    }
  }
  Begin(f, this, vm, stack.size(), std::move(self), std::move(callee), std::move(args), std::move(locals));
  // As in Run, the frame keeps its callee alive while it is entered.
  bool stays = false;
  if (Obj* c = f.callee.get()) {
    ++busy_;
    stays = c->Enter(f);
    --busy_;
  }
  if (abortPending_) {
    if (busy_ == 0) Abort();
    return false;
  }
  if (stays) return true;
  // Enter may have pushed frames of its own: remove exactly ours.
  RecycleFrame(it);
  return false;
}

bool Thread::PushClosure(const Ref& self, const Ref& closure, const Ref& args, const Ref& locals) {
  // The common case: byte code held elsewhere too, so it runs on a copy, and
  // a spare node whose kept Code becomes that copy. Entering it only sets
  // the program counter to the entry.
  const Obj* c = closure.get();
  if (!c || abortPending_ || frames.size() >= kMaxFrames || spare_.empty() || !spare_.front().callee ||
      !IsPlainCode(*c) || !static_cast<const Code&>(*c).buffer)
    return PushCall(self, closure, args, locals);
  const auto& src = static_cast<const Code&>(*c);
  frames.splice(frames.begin(), spare_, spare_.begin());
  Frame& f = frames.front();
  auto& copy = static_cast<Code&>(*f.callee);
  if (copy.buffer != src.buffer) copy.buffer = src.buffer;
  copy.entry = src.entry;
  copy.pc = src.entry;
  f.thread = this;
  f.self = self;
  f.base = stack.size();
  f.locals = locals;
  if (Is(args, qel::Type::List))
    f.args = std::static_pointer_cast<List>(args);
  else
    f.args = vm->NewList();
  return true;
}

namespace {

// The next closure of a while or for loop; null when `o` is neither or
// the loop is over.
const Ref* LoopNext(Obj& o, const Ref& result, std::uint32_t& next, Ref*& argv, std::uint32_t*& phase) {
  if (typeid(o) == typeid(While)) {
    auto& w = static_cast<While&>(o);
    argv = &w.argv;
    phase = &w.phase;
    return w.Next(result, next);
  }
  if (typeid(o) == typeid(For)) {
    auto& w = static_cast<For&>(o);
    argv = &w.argv;
    phase = &w.phase;
    return w.Next(result, next);
  }
  return nullptr;
}

// A loop's closure frame has finished (status 2) and the loop frame right
// below it would, as the very next step, push its next closure with the same
// receiver, locals and argument List. Both steps happen here at once on the
// finished frame's node: it keeps those three references instead of letting
// go of them and taking them again. Nobody can tell: the loop frame holds
// each of them throughout, so no count reaches one and nothing is given back,
// and between the two steps no other code runs. Anything else (room for only
// one step, a handle that is not running, a closure that is not plain byte
// code, references that differ) leaves everything as it was: false.
bool PopIntoLoop(Thread& t, int& n, int budget) {
  auto& frames = t.frames;
  if (n + 1 >= budget || frames.size() < 2 || !t.handle || t.handle->value != 0) return false;
  Frame& top = frames.front();
  Frame& loop = *std::next(frames.begin());
  if (loop.status != 0 || !loop.callee || !top.callee || top.callee.use_count() != 1 || !IsPlainCode(*top.callee) ||
      top.self != loop.self || top.locals != loop.locals || top.loop != 0 || top.scratchObj)
    return false;
  std::uint32_t next = 0;
  Ref* argv = nullptr;
  std::uint32_t* phase = nullptr;
  const Ref* closure = LoopNext(*loop.callee, t.result, next, argv, phase);
  if (!closure || !*closure || !IsPlainCode(**closure) || !static_cast<const Code&>(**closure).buffer ||
      !Is(*argv, qel::Type::List) || top.args != *argv)
    return false;
  *phase = next;
  const auto& src = static_cast<const Code&>(**closure);
  auto& copy = static_cast<Code&>(*top.callee);
  if (copy.buffer != src.buffer) copy.buffer = src.buffer;
  copy.entry = src.entry;
  copy.pc = src.entry;
  top.base = t.stack.size();
  top.status = 0;
  top.scratch0 = 0;
  top.scratch1 = 0.0;
  ++n;
  return true;
}

}  // namespace

bool Thread::Run(int budget) {
  if (budget <= 0) return frames.empty();
  for (int n = 0; n < budget && !frames.empty(); ++n) {
    if (!handle || handle->value == 1) {
      Abort();
      return true;
    }
    if (handle->value != 0) return false;
    Frame& top = frames.front();
    switch (top.status) {
      case 0: {
        // The frame keeps its callee alive while it steps: frames are popped
        // only by this loop, and an abort from inside a step waits for it.
        int s = static_cast<int>(Status::Done);
        if (Obj* callee = top.callee.get()) {
          ++busy_;
          // Byte code runs on without a trip through this loop per instruction.
          if (callee->Type() == qel::Type::Code && typeid(*callee) == typeid(Code))
            s = RunCode(static_cast<Code&>(*callee), top, n, budget);
          else
            s = callee->Step(top);
          --busy_;
        }
        if (abortPending_) {
          if (busy_ == 0) Abort();
          return true;
        }
        if (s == static_cast<int>(Status::Yield)) {
          top.status = 0;
          return false;
        }
        top.status = static_cast<std::uint32_t>(s);
        break;
      }
      case 2:
        if (!PopIntoLoop(*this, n, budget)) PopFrame();
        break;
      case 3: {
        Ref locals = top.locals;
        PopFrame();
        while (!frames.empty() && frames.front().locals == locals) PopFrame();
        break;
      }
      case 4: {
        bool wasLoop = false;
        while (!frames.empty() && !wasLoop) {
          wasLoop = frames.front().loop != 0;
          PopFrame();
        }
        break;
      }
      case 5:
        Abort();
        return true;
      default:  // 1 never stays on a frame; anything above 5 ends the thread
        if (top.status > 5) return true;
        top.status = 0;
        break;
    }
  }
  return frames.empty();
}

void Thread::Abort() {
  stack.clear();
  if (handle) handle->value = 1;
  if (busy_ > 0) {
    // A callee is running on one of our frames; drop them once it returns.
    abortPending_ = true;
    return;
  }
  abortPending_ = false;
  DropFrames();
}

}  // namespace qel
