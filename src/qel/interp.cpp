// The byte-code interpreter: Code::Step runs exactly one instruction.
#include <algorithm>
#include <cstring>
#include <string>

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

bool Lookup(VM& vm, const Ref& obj, std::string_view name, bool call, Ref& out, const char* what,
            std::string& failure) {
  const Ref* found = obj ? obj->attrs.Get(name) : nullptr;
  if (found && !Is(*found, qel::Type::NoData)) {
    out = *found;
    return true;
  }
  return LookupMissing(vm, obj, name, call, out, what, failure);
}

Ref PopRef(std::vector<Ref>& stack) {
  Ref v = std::move(stack.back());
  stack.pop_back();
  return v;
}

}  // namespace

int Code::Step(Frame& frame) {
  if (!buffer) return kDone;
  const std::vector<std::uint8_t>& bytes = buffer->code;
  const std::uint64_t size = bytes.size();
  if (pc >= size) return kDone;
  Thread& t = *frame.thread;
  VM& vm = *t.vm;
  std::vector<Ref>& stack = t.stack;
  const std::int64_t share =
      static_cast<std::int64_t>(stack.size()) - static_cast<std::int64_t>(frame.base);

  const std::uint8_t op = bytes[pc];
  // Every operand is decoded before the instruction acts, so a failure leaves
  // them consumed. An instruction cut short by the end of the code ends the
  // frame.
  Operands in{bytes.data(), size, pc + 1};
#define QEL_DECODED()   \
  do {                  \
    if (!in.ok) {       \
      pc = size;        \
      return kDone;     \
    }                   \
    pc = in.pc;         \
  } while (false)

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
      fn->buffer = buffer;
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
      stack.push_back(vm.root);
      return kRun;
    case op_this:
      QEL_DECODED();
      stack.push_back(frame.self);
      return kRun;
    case op_local:
      QEL_DECODED();
      stack.push_back(frame.locals);
      return kRun;
    case op_getargv: {
      const std::int16_t index = in.I16();
      QEL_DECODED();
      if (index < 0 || static_cast<std::uint64_t>(index) >= frame.ArgCount())
        return RangeError(frame, *this, index);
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
      t.result = PopRef(stack);
      return kRun;
    case op_popstack:
      QEL_DECODED();
      if (share < 1) return Bare(vm, "op_popstack: stack under flow");
      PopRef(stack);
      return kRun;
    case op_getattr: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (share < 1) return Bare(vm, "op_getattr: stack under flow");
      Ref obj = PopRef(stack);
      Ref value;
      std::string failure;
      if (!Lookup(vm, obj, name, false, value, "op_getattr: attribute not found: ", failure))
        return Located(vm, *this, failure);
      stack.push_back(std::move(value));
      return kRun;
    }
    case op_setattr: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (share < 2) return Bare(vm, "op_setattr: stack under flow");
      Ref value = PopRef(stack);
      Ref obj = PopRef(stack);
      if (!StoreAttr(obj, name, value)) {
        frame.SetError("op_setattr: recurse error");
        return Located(vm, *this, "op_setattr: recurse error");
      }
      stack.push_back(std::move(value));
      return kRun;
    }
    case op_sendmsg: {
      const std::string_view name = in.Name();
      QEL_DECODED();
      if (share < 3) return Located(vm, *this, "op_sendmsg: stack under flow");
      if (!Is(stack.back(), qel::Type::List)) return Located(vm, *this, "op_sendmsg: argument error");
      Ref args = PopRef(stack);
      Ref locals = PopRef(stack);
      Ref receiver = PopRef(stack);
      Ref callee;
      std::string failure;
      if (!Lookup(vm, receiver, name, true, callee, "op_sendmsg: attribute not found: ", failure))
        return Located(vm, *this, failure);
      t.PushCall(std::move(receiver), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_operate: {
      QEL_DECODED();
      if (share < 4) return Located(vm, *this, "op_operate: stack under flow");
      if (!Is(stack.back(), qel::Type::List)) return Located(vm, *this, "op_operate: argument error");
      Ref args = PopRef(stack);
      Ref callee = PopRef(stack);
      Ref self = PopRef(stack);
      Ref locals = PopRef(stack);
      t.PushCall(std::move(self), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_new: {
      QEL_DECODED();
      if (share < 1) return Located(vm, *this, "op_new: stack under flow");
      // The value is replaced where it stands.
      Ref& top = stack.back();
      if (top) top = top->Clone();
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

}  // namespace qel
