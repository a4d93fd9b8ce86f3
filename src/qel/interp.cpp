// The byte-code interpreter: Code::Step runs exactly one instruction.
#include <cstring>

#include "qel/opcodes.h"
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

  bool Need(std::uint64_t n) {
    if (ok && size - pc >= n) return true;
    ok = false;
    return false;
  }
  std::int16_t I16() {
    if (!Need(2)) return 0;
    auto v = static_cast<std::int16_t>(code[pc] | (code[pc + 1] << 8));
    pc += 2;
    return v;
  }
  std::int32_t I32() {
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
  std::string Name() {
    std::int16_t v = I16();
    if (!ok) return {};
    if (v >= 0) {
      if (!Need(static_cast<std::uint64_t>(v))) return {};
      std::string n(reinterpret_cast<const char*>(code + pc), static_cast<std::size_t>(v));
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
    return std::string(reinterpret_cast<const char*>(code + s), static_cast<std::size_t>(len));
  }
};

constexpr int kRun = static_cast<int>(Status::Run);
constexpr int kDone = static_cast<int>(Status::Done);
constexpr int kAbort = static_cast<int>(Status::Abort);

// Lookup for op_getattr and op_sendmsg: a missing name (or a stored NoData)
// goes to the host's hook; null when it stays missing.
bool Lookup(VM& vm, const Ref& obj, const std::string& name, bool call, Ref& out) {
  out = VM::GetAttr(obj, name);
  if (Is(out, qel::Type::NoData) && vm.missingHook) {
    Ref hooked = vm.missingHook(obj, name, call);
    if (hooked) out = std::move(hooked);
  }
  return !Is(out, qel::Type::NoData);
}

}  // namespace

int Code::Step(Frame& frame) {
  if (!buffer) return kDone;
  const std::vector<std::uint8_t>& bytes = buffer->code;
  if (pc >= bytes.size()) return kDone;
  Thread& t = *frame.thread;
  VM& vm = *t.vm;

  const std::uint8_t op = bytes[pc];
  Operands in{bytes.data(), bytes.size(), pc + 1};
  // Decode every operand before acting, so failures leave them consumed.
  std::int32_t i32 = 0;
  std::int16_t i16 = 0;
  float f32 = 0.0f;
  std::u16string text;
  std::string name;
  switch (op) {
    case op_int: case op_def: case op_list: i32 = in.I32(); break;
    case op_float: f32 = in.F32(); break;
    case op_string: text = in.Text(); break;
    case op_getargv: case op_exit: i16 = in.I16(); break;
    case op_getattr: case op_setattr: case op_sendmsg: name = in.Name(); break;
    default: break;
  }
  if (!in.ok) {
    // An instruction cut short by the end of the code ends the frame.
    pc = bytes.size();
    return kDone;
  }
  pc = in.pc;

  const std::int64_t share =
      static_cast<std::int64_t>(t.stack.size()) - static_cast<std::int64_t>(frame.base);
  auto located = [&](const std::string& msg) {
    vm.ErrorAt(*this, msg);
    return kAbort;
  };

  switch (op) {
    case op_end:
    case op_exit: {
      const std::int32_t diff =
          static_cast<std::int32_t>(t.stack.size()) - static_cast<std::int32_t>(frame.base);
      if (diff != 0) vm.Error("op_end: stack error (" + std::to_string(diff) + " stacks)");
      return op == op_end ? kDone : i16;
    }
    case op_object: t.Push(vm.NewObject()); return kRun;
    case op_int: t.Push(vm.NewInt(i32)); return kRun;
    case op_string: t.Push(vm.NewString(std::move(text))); return kRun;
    case op_float: t.Push(vm.NewFloat(f32)); return kRun;
    case op_def: {
      // The body must lie inside the code; it is skipped here and run when
      // the new function is called.
      if (i32 < 0 || bytes.size() - pc < static_cast<std::uint64_t>(i32)) {
        pc = bytes.size();
        return kDone;
      }
      auto fn = std::make_shared<Code>();
      fn->buffer = buffer;
      fn->entry = pc;
      t.Push(std::move(fn));
      pc += static_cast<std::uint64_t>(i32);
      return kRun;
    }
    case op_list: {
      auto list = vm.NewList();
      if (i32 > 0) {
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(i32), t.stack.size());
        auto first = t.stack.end() - static_cast<std::ptrdiff_t>(take);
        list->elements.assign(std::make_move_iterator(first), std::make_move_iterator(t.stack.end()));
        t.stack.erase(first, t.stack.end());
      }
      t.Push(std::move(list));
      return kRun;
    }
    case op_root: t.Push(vm.root); return kRun;
    case op_this: t.Push(frame.self); return kRun;
    case op_local: t.Push(frame.locals); return kRun;
    case op_getargv:
      if (i16 < 0 || static_cast<std::uint64_t>(i16) >= frame.ArgCount()) {
        std::string msg = "op_getargv: range error " + std::to_string(i16);
        frame.SetError(msg);
        return located(msg);
      }
      t.Push(frame.args->elements[static_cast<std::size_t>(i16)]);
      return kRun;
    case op_getargs: t.Push(frame.args); return kRun;
    case op_pushresult: t.Push(t.result); return kRun;
    case op_popresult:
      if (share < 1) {
        vm.Error("op_popresult: stack under flow");
        return kRun;
      }
      t.result = t.Pop();
      return kRun;
    case op_popstack:
      if (share < 1) {
        vm.Error("op_popstack: stack under flow");
        return kRun;
      }
      t.Pop();
      return kRun;
    case op_getattr: {
      if (share < 1) {
        vm.Error("op_getattr: stack under flow");
        return kRun;
      }
      Ref obj = t.Pop();
      Ref value;
      if (!Lookup(vm, obj, name, false, value))
        return located("op_getattr: attribute not found: " + name);
      t.Push(std::move(value));
      return kRun;
    }
    case op_setattr: {
      if (share < 2) {
        vm.Error("op_setattr: stack under flow");
        return kRun;
      }
      Ref value = t.Pop();
      Ref obj = t.Pop();
      if (!SetAttr(obj, name, value)) {
        frame.SetError("op_setattr: recurse error");
        return located("op_setattr: recurse error");
      }
      t.Push(std::move(value));
      return kRun;
    }
    case op_sendmsg: {
      if (share < 3) return located("op_sendmsg: stack under flow");
      if (!Is(t.stack.back(), qel::Type::List)) return located("op_sendmsg: argument error");
      Ref args = t.Pop();
      Ref locals = t.Pop();
      Ref receiver = t.Pop();
      Ref callee;
      if (!Lookup(vm, receiver, name, true, callee))
        return located("op_sendmsg: attribute not found: " + name);
      t.PushCall(std::move(receiver), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_operate: {
      if (share < 4) return located("op_operate: stack under flow");
      if (!Is(t.stack.back(), qel::Type::List)) return located("op_operate: argument error");
      Ref args = t.Pop();
      Ref callee = t.Pop();
      Ref self = t.Pop();
      Ref locals = t.Pop();
      t.PushCall(std::move(self), std::move(callee), std::move(args), std::move(locals));
      return kRun;
    }
    case op_new: {
      if (share < 1) return located("op_new: stack under flow");
      Ref v = t.Pop();
      t.Push(v ? v->Clone() : nullptr);
      return kRun;
    }
    case op_nop: return kRun;
    default:
      vm.Error("Illegal op-code:" + std::to_string(op));
      return kRun;
  }
}

}  // namespace qel
