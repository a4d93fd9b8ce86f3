// The byte-code interpreter: Code::Step runs exactly one instruction.
#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

#include "qel/builtins.h"
#include "qel/opcodes.h"
#include "qel/pool.h"
#include "qel/vm.h"

namespace qel {

namespace {

// Operand reader over untrusted code: every read is checked against the end
// of the code, and a failed read marks the instruction as cut short.
struct Operands {
  const std::uint8_t* code;
  std::uint64_t size;
  std::uint64_t pc;  // never above size
  bool ok = true;

  [[gnu::always_inline]] bool Need(std::uint64_t n) {
    if (ok && size - pc >= n) return true;
    ok = false;
    return false;
  }
  [[gnu::always_inline]] std::int16_t I16() {
    if (!Need(2)) return 0;
    auto v = static_cast<std::int16_t>(code[pc] | (code[pc + 1] << 8));
    pc += 2;
    return v;
  }
  [[gnu::always_inline]] std::int32_t I32() {
    if (!Need(4)) return 0;
    std::uint32_t u = code[pc] | (code[pc + 1] << 8) | (code[pc + 2] << 16) |
                      (static_cast<std::uint32_t>(code[pc + 3]) << 24);
    pc += 4;
    return static_cast<std::int32_t>(u);
  }
  float F32() {
    std::uint32_t u = static_cast<std::uint32_t>(I32());
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }
  std::u16string Text() {
    std::int16_t n = I16();
    if (n <= 0 || !Need(2 * static_cast<std::uint64_t>(n))) return {};
    std::u16string t(static_cast<std::size_t>(n), u'\0');
    for (std::int16_t i = 0; i < n; ++i, pc += 2)
      t[static_cast<std::size_t>(i)] = static_cast<char16_t>(code[pc] | (code[pc + 1] << 8));
    return t;
  }
  // The name's bytes inside the code, which the running Code holds.
  [[gnu::always_inline]] std::string_view Name() {
    std::int16_t v = I16();
    if (!ok) return {};
    if (v >= 0) {
      if (!Need(static_cast<std::uint64_t>(v))) return {};
      std::string_view n(reinterpret_cast<const char*>(code + pc), static_cast<std::size_t>(v));
      pc += static_cast<std::uint64_t>(v);
      return n;
    }
    // Back reference to an earlier name: its length sits in the two bytes
    // before `start`. It must lie wholly inside the code.
    const std::int64_t start = static_cast<std::int64_t>(pc) + v;
    if (start < 2) {
      ok = false;
      return {};
    }
    const auto s = static_cast<std::uint64_t>(start);
    const auto len = static_cast<std::int16_t>(code[s - 2] | (code[s - 1] << 8));
    if (len < 0 || size - s < static_cast<std::uint64_t>(len)) {
      ok = false;
      return {};
    }
    return std::string_view(reinterpret_cast<const char*>(code + s), static_cast<std::size_t>(len));
  }
};

constexpr int kRun = static_cast<int>(Status::Run);
constexpr int kDone = static_cast<int>(Status::Done);
constexpr int kAbort = static_cast<int>(Status::Abort);

// The reports stay out of line, so the common paths of a step stay small.
[[gnu::cold, gnu::noinline]] int Located(VM& vm, const Code& code, const std::string& msg) {
  vm.ErrorAt(code, msg);
  return kAbort;
}

[[gnu::cold, gnu::noinline]] int Bare(VM& vm, const std::string& msg) {
  vm.Error(msg);
  return kRun;
}

// op_end and op_exit: the frame's share of the stack must be empty.
void CheckBalance(const Thread& t, const Frame& frame) {
  const std::int32_t diff =
      static_cast<std::int32_t>(t.stack.size()) - static_cast<std::int32_t>(frame.base);
  if (diff != 0) Bare(*t.vm, "op_end: stack error (" + std::to_string(diff) + " stacks)");
}

[[gnu::cold, gnu::noinline]] int RangeError(Frame& frame, const Code& code, std::int16_t index) {
  std::string msg = "op_getargv: range error " + std::to_string(index);
  frame.SetError(msg);
  return Located(frame.vm(), code, msg);
}

// Lookup for op_getattr and op_sendmsg: a missing name (or a stored NoData)
// goes to the host's hook; false when it stays missing, and then `failure`
// is the error text made of `what` and the name.
[[gnu::noinline]] bool LookupMissing(VM& vm, const Ref& obj, std::string_view name, bool call, Ref& out,
                                     const char* what, std::string& failure) {
  // The name is copied before the host runs: the hook may do anything.
  std::string owned(name);
  if (vm.missingHook) {
    Ref hooked = vm.missingHook(obj, owned, call);
    if (hooked && !Is(hooked, qel::Type::NoData)) {
      out = std::move(hooked);
      return true;
    }
  }
  failure = what + owned;
  return false;
}

// Where each name operand was last found in the map searched for it, by the
// address of the name's bytes in the code: a loop that reads the same names
// of the same objects finds them without a search. A hint only says where to
// look first, so a stale or shared one costs a search, never a wrong entry.
constexpr unsigned kHintBits = 10;
constinit thread_local std::uint32_t t_hints[1u << kHintBits] = {};

std::uint32_t& HintFor(std::string_view name) {
  const auto key = reinterpret_cast<std::uintptr_t>(name.data());
  return t_hints[(key * 0x9E3779B97F4A7C15ull) >> (64 - kHintBits)];
}

const Ref* Find(const Obj& obj, std::string_view name) { return obj.attrs.Get(name, HintFor(name)); }

bool Lookup(VM& vm, const Ref& obj, std::string_view name, bool call, Ref& out, const char* what,
            std::string& failure) {
  const Ref* found = obj ? Find(*obj, name) : nullptr;
  if (found && !Is(*found, qel::Type::NoData)) {
    out = *found;
    return true;
  }
  return LookupMissing(vm, obj, name, call, out, what, failure);
}

// True when every owner of `obj` is accounted for without an attribute map:
// the caller's own reference and the locals of the top few frames. Then no
// attribute map holds it, no value can reach it, and a store into it cannot
// make a cycle. Any owner not counted (a map, the stack, another thread)
// leaves the use count above the tally, and the full test runs.
bool HeldByFramesOnly(const Thread& t, const Ref& obj) {
  constexpr int kFramesLooked = 8;
  long known = 1;
  int looked = 0;
  for (const Frame& f : t.frames) {
    if (++looked > kFramesLooked) return false;
    if (f.locals.get() == obj.get()) ++known;
    if (obj.use_count() == known) return true;
  }
  return obj.use_count() == known;
}

[[gnu::always_inline]] inline Ref PopRef(std::vector<Ref>& stack) {
  Ref v = std::move(stack.back());
  stack.pop_back();
  return v;
}

// An Int operator sent with one argument, as the compiler writes `a += 1`,
// `a < b` and the like:
//   op_object, ARG, op_list 1, op_sendmsg NAME, op_pushresult [, op_popresult [, op_nop]]
// with ARG either op_int or one of op_local, op_this, op_root followed by
// op_getattr. When the receiver below is an Int whose NAME is the built-in
// operator, and every step would go the plain way (the argument found and an
// Int, room for a frame, `room` steps left), the sequence runs here at once
// with the same outcome as step by step: the locals object, the argument
// List and the frame it would build are seen by nobody but that operator.
// Returns the number of instructions it stands for, 0 when it did not run.
int FusedIntSend(Code& code, Frame& frame, Thread& t, int room, const std::uint8_t* bytes, std::uint64_t size) {
  const std::uint64_t pc = code.pc;
  if (pc >= size || bytes[pc] != op_object || room < 5) return 0;
  std::vector<Ref>& stack = t.stack;
  if (stack.size() <= frame.base) return 0;
  Obj* receiver = stack.back().get();
  if (!receiver || receiver->Type() != qel::Type::Int) return 0;

  Operands in{bytes, size, pc + 1};
  int count = 5;
  std::int32_t arg = 0;
  if (!in.Need(1)) return 0;
  const std::uint8_t first = bytes[in.pc++];
  if (first == op_int) {
    arg = in.I32();
    if (!in.ok) return 0;
  } else {
    const Obj* holder = first == op_local  ? frame.locals.get()
                        : first == op_this ? frame.self.get()
                        : first == op_root ? t.vm->root.get()
                                           : nullptr;
    if (!holder || !in.Need(1) || bytes[in.pc++] != op_getattr) return 0;
    const std::string_view name = in.Name();
    if (!in.ok) return 0;
    const Ref* found = Find(*holder, name);
    if (!found || !Is(*found, qel::Type::Int)) return 0;
    arg = static_cast<const Int&>(**found).value;
    count = 6;
    if (room < count) return 0;
  }
  if (!in.Need(5) || bytes[in.pc] != op_list) return 0;
  ++in.pc;
  if (in.I32() != 1 || !in.Need(1) || bytes[in.pc++] != op_sendmsg) return 0;
  const std::string_view name = in.Name();
  if (!in.ok || !in.Need(1) || bytes[in.pc++] != op_pushresult) return 0;
  // The `op_popresult` that usually follows only puts the pushed result back
  // where it came from, and a statement's `op_nop` after that does nothing;
  // they go along when the slice has room for them too.
  const bool pops = room > count && in.pc < size && bytes[in.pc] == op_popresult;
  if (pops) ++count;
  const bool nop = pops && room > count && in.pc + 1 < size && bytes[in.pc + 1] == op_nop;
  if (nop) ++count;
  const Ref* callee = Find(*receiver, name);
  const Obj* fn = callee ? callee->get() : nullptr;
  if (!fn || typeid(*fn) != typeid(Native) || t.frames.size() >= kMaxFrames) return 0;
  auto& value = static_cast<Int&>(*receiver).value;
  const int outcome = ApplyIntOperator(static_cast<const Native&>(*fn), value, arg);
  if (outcome == kNotIntOperator) return 0;
  code.pc = in.pc + (pops ? 1 : 0) + (nop ? 1 : 0);
  Ref old;
  if (outcome == kIntReceiver) {
    if (pops) {
      old = std::exchange(t.result, std::move(stack.back()));
      stack.pop_back();
    } else {
      old = std::exchange(t.result, stack.back());
    }
  } else {
    stack.pop_back();
    const std::int32_t truth = outcome == kIntTrue ? 1 : 0;
    if (t.vm->IsLoneInt(t.result)) {
      // The old result is a plain number only the thread holds, which would
      // go to the spares as the new one comes: it becomes the new one where
      // it is.
      static_cast<Int&>(*t.result).value = truth;
    } else {
      old = std::exchange(t.result, t.vm->NewInt(truth));
    }
    if (!pops) stack.push_back(t.result);
  }
  t.vm->Recycle(old);
  return count;
}

// `op_local`, `op_this` or `op_root` followed by `op_getattr NAME` of an
// attribute the holder has: both at once, pushing the attribute, when the
// slice has room for two steps. Returns false when that does not apply; then
// nothing has changed.
[[gnu::always_inline]] inline bool FusedGetAttr(Code& code, const Obj* holder, std::vector<Ref>& stack,
                                                const std::uint8_t* bytes, std::uint64_t size) {
  const std::uint64_t pc = code.pc;
  if (!holder || pc >= size || bytes[pc] != op_getattr) return false;
  Operands in{bytes, size, pc + 1};
  const std::string_view name = in.Name();
  if (!in.ok) return false;
  const Ref* found = Find(*holder, name);
  if (!found || Is(*found, qel::Type::NoData)) return false;
  code.pc = in.pc;
  stack.push_back(*found);
  return true;
}

// What a run of a slice tells the instruction it runs, and learns from it.
struct Slice {
  int room;           // steps left, this one included
  int extra = 0;      // further steps an instruction stood for
  bool calls = false;  // the instruction ran code of others (a callee, a hook)
};

// What every instruction of a frame reads, loaded once for a run of them:
// only code run by others could change it.
struct Ctx {
  const std::uint8_t* bytes;
  std::uint64_t size;
  Thread* t;
  VM* vm;
};

// False when the Code has no byte code (the frame is done).
[[gnu::always_inline]] inline bool Load(const Code& code, const Frame& frame, Ctx& c) {
  const CodeBuffer* buffer = code.buffer.get();
  if (!buffer) return false;
  c.bytes = buffer->code.data();
  c.size = buffer->code.size();
  c.t = frame.thread;
  c.vm = c.t->vm;
  return true;
}

// One instruction of `code`; Code::Step and the run of a slice (`slice` set)
// share it.
[[gnu::always_inline]] inline int Exec(Code& code, Frame& frame, Slice* slice, const Ctx& c) {
  std::uint64_t& pc = code.pc;
  const std::uint8_t* const bytes = c.bytes;
  const std::uint64_t size = c.size;
  if (pc >= size) return kDone;
  Thread& t = *c.t;
  VM& vm = *c.vm;
  std::vector<Ref>& stack = t.stack;
  const std::int64_t share =
      static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(frame.base);

  const std::uint8_t op = bytes[pc];
  // Every operand is decoded before the instruction acts, so a failure leaves
  // them consumed. An instruction cut short by the end of the code ends the
  // frame.
  Operands in{bytes, size, pc + 1};
#define QEL_DECODED()   \
  do {                  \
    if (!in.ok) {       \
      pc = size;        \
      return kDone;     \
    }                   \
    pc = in.pc;         \
  } while (false)

  Code* const self = &code;
  switch (op) {
    case op_end:
      QEL_DECODED();
      CheckBalance(t, frame);
      return kDone;
    case op_exit: {
      const std::int16_t status = in.I16();
      QEL_DECODED();
      CheckBalance(t, frame);
      return status;
    }
    case op_object:
      if (slice) {
        if (const int n = FusedIntSend(code, frame, t, slice->room, bytes, size)) {
          slice->extra = n - 1;
          return kRun;
        }
      }
      QEL_DECODED();
      stack.push_back(vm.NewObject());
      return kRun;
    case op_int: {
      const std::int32_t value = in.I32();
      QEL_DECODED();
      stack.push_back(vm.NewInt(value));
      return kRun;
    }
    case op_string: {
      std::u16string text = in.Text();
      QEL_DECODED();
      stack.push_back(vm.NewString(std::move(text)));
      return kRun;
    }
    case op_float: {
      const float value = in.F32();
      QEL_DECODED();
      stack.push_back(vm.NewFloat(value));
      return kRun;
    }
    case op_def: {
      const std::int32_t length = in.I32();
      QEL_DECODED();
      // The body must lie inside the code; it is skipped here and run when
      // the new function is called.
      if (length < 0 || size - pc < static_cast<std::uint64_t>(length)) {
        pc = size;
        return kDone;
      }
      auto fn = MakePooled<Code>();
      fn->buffer = code.buffer;
      fn->entry = pc;
      stack.push_back(std::move(fn));
      pc += static_cast<std::uint64_t>(length);
      return kRun;
    }
    case op_list: {
      const std::int32_t count = in.I32();
      QEL_DECODED();
      auto list = vm.NewList();
      if (count > 0) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), stack.size());
        auto first = stack.end() - static_cast<std::ptrdiff_t>(take);
        ReuseElements(list->elements);
        list->elements.assign(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
        stack.erase(first, stack.end());
      }
      stack.push_back(std::move(list));
      return kRun;
    }
    case op_root:
      QEL_DECODED();
      if (slice && slice->room >= 2 && FusedGetAttr(code, vm.root.get(), stack, bytes, size)) {
        slice->extra = 1;
        return kRun;
      }
      stack.push_back(vm.root);
      return kRun;
    case op_this:
      QEL_DECODED();
      if (slice && slice->room >= 2 && FusedGetAttr(code, frame.self.get(), stack, bytes, size)) {
        slice->extra = 1;
        return kRun;
      }
      stack.push_back(frame.self);
      return kRun;
    case op_local:
      QEL_DECODED();
      if (slice && slice->room >= 2 && FusedGetAttr(code, frame.locals.get(), stack, bytes, size)) {
        slice->extra = 1;
        return kRun;
      }
      stack.push_back(frame.locals);
      return kRun;
    case op_getargv: {
      const std::int16_t index = in.I16();
      QEL_DECODED();
      if (index < 0 || static_cast<std::uint64_t>(index) >= frame.ArgCount())
        return RangeError(frame, *self, index);
      stack.push_back(frame.args->elements[static_cast<std::size_t>(index)]);
      return kRun;
    }
    case op_getargs:
      QEL_DECODED();
      stack.push_back(frame.args);
      return kRun;
    case op_pushresult:
      QEL_DECODED();
      stack.push_back(t.result);
      return kRun;
    case op_popresult:
      QEL_DECODED();
      if (share < 1) return Bare(vm, "op_popresult: stack under flow");
      {
        Ref old = std::exchange(t.result, PopRef(stack));
        vm.Recycle(old);
      }
      return kRun;
    case op_popstack:
      QEL_DECODED();
      if (share < 1) return Bare(vm, "op_popstack: stack under flow");
      stack.pop_back();
      return kRun;
    case op_getattr: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (share < 1) return Bare(vm, "op_getattr: stack under flow");
      Ref obj = PopRef(stack);
      if (const Ref* found = obj ? Find(*obj, name) : nullptr; found && !Is(*found, qel::Type::NoData)) {
        stack.push_back(*found);
        return kRun;
      }
      if (slice) slice->calls = true;  // the host's hook may run
      Ref value;
      std::string failure;
      if (!LookupMissing(vm, obj, name, false, value, "op_getattr: attribute not found: ", failure))
        return Located(vm, *self, failure);
      stack.push_back(std::move(value));
      return kRun;
    }
    case op_setattr: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (share < 2) return Bare(vm, "op_setattr: stack under flow");
      Ref value = PopRef(stack);
      Ref obj = PopRef(stack);
      Ref replaced;
      if (!StoreAttr(obj, name, value, replaced, HeldByFramesOnly(t, obj))) {
        frame.SetError("op_setattr: recurse error");
        return Located(vm, *self, "op_setattr: recurse error");
      }
      // A plain number that the entry alone held serves the next one made.
      vm.Recycle(replaced);
      stack.push_back(std::move(value));
      return kRun;
    }
    case op_sendmsg: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (slice) slice->calls = true;
      if (share < 3) return Located(vm, *self, "op_sendmsg: stack under flow");
      if (!Is(stack.back(), qel::Type::List)) return Located(vm, *self, "op_sendmsg: argument error");
      Ref args = PopRef(stack);
      Ref locals = PopRef(stack);
      Ref receiver = PopRef(stack);
      Ref callee;
      std::string failure;
      if (!Lookup(vm, receiver, name, true, callee, "op_sendmsg: attribute not found: ", failure))
        return Located(vm, *self, failure);
      t.PushCall(std::move(receiver), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_operate: {
      QEL_DECODED();
      if (slice) slice->calls = true;
      if (share < 4) return Located(vm, *self, "op_operate: stack under flow");
      if (!Is(stack.back(), qel::Type::List)) return Located(vm, *self, "op_operate: argument error");
      Ref args = PopRef(stack);
      Ref callee = PopRef(stack);
      Ref self = PopRef(stack);
      Ref locals = PopRef(stack);
      t.PushCall(std::move(self), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_new: {
      QEL_DECODED();
      if (share < 1) return Located(vm, *self, "op_new: stack under flow");
      // The value is replaced where it stands.
      Ref& top = stack.back();
      if (!top) return kRun;
      // A plain number is copied into a spare one (what Clone would give).
      if (const Obj& v = *top; v.Type() == qel::Type::Int && typeid(v) == typeid(Int) &&
                               v.attrs.SharesEntriesWith(vm.intProto->attrs))
        top = vm.NewInt(static_cast<const Int&>(*top).value);
      else
        top = top->Clone();
      return kRun;
    }
    case op_nop:
      QEL_DECODED();
      return kRun;
    default:
      QEL_DECODED();
      return Bare(vm, "Illegal op-code:" + std::to_string(op));
  }
#undef QEL_DECODED
}

}  // namespace

int Code::Step(Frame& frame) {
  Ctx c;
  if (!Load(*this, frame, c)) return kDone;
  return Exec(*this, frame, nullptr, c);
}

int RunCode(Code& code, Frame& frame, int& steps, int budget) {
  Thread& t = *frame.thread;
  Ctx c;
  if (!Load(code, frame, c)) return kDone;
  // The count stays in a local for the run and goes back to the caller once.
  int n = steps;
  for (;;) {
    Slice slice{budget - n};
    const int s = Exec(code, frame, &slice, c);
    n += slice.extra;
    // Another instruction follows at once only where the scheduler would
    // step this same frame again next. Only code run by others can change
    // the frames, the handle or an abort.
    if (s != kRun || n + 1 >= budget) {
      steps = n;
      return s;
    }
    if (slice.calls) {
      if (t.frames.empty() || &t.frames.front() != &frame || !t.handle || t.handle->value != 0 ||
          t.abortPending_) {
        steps = n;
        return s;
      }
      if (!Load(code, frame, c)) {
        steps = n + 1;  // the step that finds no byte code ends the frame
        return kDone;
      }
    }
    ++n;
  }
}

}  // namespace qel
