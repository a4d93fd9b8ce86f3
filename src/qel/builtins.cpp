#include "qel/builtins.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "qel/control.h"
#include "qel/vm.h"

namespace qel {

namespace {

// Text forms stop descending here (a List that holds itself) and stop
// growing at the size limit (lists that hold one list many times over).
constexpr int kMaxTextDepth = 64;
constexpr std::size_t kMaxTextUnits = std::size_t{1} << 20;

// Lists grown by resize beyond this report an argument error instead of
// exhausting memory.
constexpr std::int32_t kMaxResize = 1 << 24;

void AppendAscii(std::u16string& out, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

void AppendText(std::u16string& out, const Ref& v, int depth) {
  if (out.size() >= kMaxTextUnits || !v) return;
  switch (v->Type()) {
    case qel::Type::Int: {
      std::string s = std::to_string(static_cast<const Int&>(*v).value);
      AppendAscii(out, s.data(), s.size());
      return;
    }
    case qel::Type::Float: {
      // "%f" without the locale: FLT_MAX needs 39 digits and six decimals.
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(static_cast<const Float&>(*v).value),
                             std::chars_format::fixed, 6);
      AppendAscii(out, buf, static_cast<std::size_t>(r.ptr - buf));
      return;
    }
    case qel::Type::String:
      out += static_cast<const String&>(*v).text;
      return;
    case qel::Type::List: {
      if (depth >= kMaxTextDepth) {
        out += u"[...]";
        return;
      }
      out.push_back(u'[');
      bool first = true;
      for (const Ref& e : static_cast<const List&>(*v).elements) {
        if (out.size() >= kMaxTextUnits) return;
        if (!first) out += u", ";
        first = false;
        AppendText(out, e, depth + 1);
      }
      out.push_back(u']');
      return;
    }
    default:
      return;
  }
}

const char* const kTypeError = "api_opr_indirect: different type operation";
const char* const kUnaryError = "unary function: argument error";

// In-place operators: the receiver combined with each argument in turn.
template <class T, class Op>
NativeFn InPlace(qel::Type type, Op op) {
  return [type, op](Frame& f) {
    if (!Is(f.self, type)) {
      f.SetError(kTypeError);
      return 0;
    }
    T& r = static_cast<T&>(*f.self);
    // The operations change only the receiver's value, never the List.
    for (const Ref& a : f.args->elements) {
      if (!Is(a, type)) {
        f.SetError(kTypeError);
        return 0;
      }
      op(r, static_cast<const T&>(*a));
    }
    f.thread->result = f.self;
    return 0;
  };
}

template <class T, class Op>
NativeFn Unary(qel::Type type, Op op) {
  return [type, op](Frame& f) {
    if (f.ArgCount() != 0 || !Is(f.self, type)) {
      f.SetError(kUnaryError);
      return 0;
    }
    op(static_cast<T&>(*f.self));
    f.thread->result = f.self;
    return 0;
  };
}

template <class T, class Cmp>
NativeFn Compare(qel::Type type, Cmp cmp) {
  return [type, cmp](Frame& f) {
    if (f.ArgCount() != 1) {
      f.SetError("cmpr: no compare target");
      return 0;
    }
    const Ref& a = f.args->elements[0];
    if (!Is(f.self, type) || !Is(a, type)) {
      f.SetError("cmpr: compare different type");
      return 0;
    }
    const bool yes = cmp(static_cast<const T&>(*f.self), static_cast<const T&>(*a));
    f.thread->result = f.vm().NewInt(yes ? 1 : 0);
    return 0;
  };
}

// Two's-complement wrapping without signed overflow.
std::int32_t Wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

void AddIntMethods(VM& vm) {
  const auto T = qel::Type::Int;
  const Ref& p = vm.intProto;
  vm.SetNative(p, "Add", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = Wrap(U(r.value) + U(a.value)); }), nullptr);
  vm.SetNative(p, "Sub", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = Wrap(U(r.value) - U(a.value)); }), nullptr);
  vm.SetNative(p, "Mul", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = Wrap(U(r.value) * U(a.value)); }), nullptr);
  // By zero gives 0; the smallest value by -1 wraps to itself (remainder 0)
  // instead of trapping.
  vm.SetNative(p, "Div", InPlace<Int>(T, [](Int& r, const Int& a) {
    r.value = a.value == 0 ? 0 : a.value == -1 ? Wrap(0u - U(r.value)) : r.value / a.value;
  }), nullptr);
  vm.SetNative(p, "Mod", InPlace<Int>(T, [](Int& r, const Int& a) {
    r.value = (a.value == 0 || a.value == -1) ? 0 : r.value % a.value;
  }), nullptr);
  vm.SetNative(p, "And", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = r.value != 0 && a.value != 0; }), nullptr);
  vm.SetNative(p, "Or", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = r.value != 0 || a.value != 0; }), nullptr);
  vm.SetNative(p, "Set", InPlace<Int>(T, [](Int& r, const Int& a) { r.value = a.value; }), nullptr);
  vm.SetNative(p, "Inv", Unary<Int>(T, [](Int& r) { r.value = Wrap(0u - U(r.value)); }), nullptr);
  vm.SetNative(p, "Not", Unary<Int>(T, [](Int& r) { r.value = r.value == 0; }), nullptr);
  vm.SetNative(p, "eq", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value == b.value; }), nullptr);
  vm.SetNative(p, "ne", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value != b.value; }), nullptr);
  vm.SetNative(p, "lt", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value < b.value; }), nullptr);
  vm.SetNative(p, "le", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value <= b.value; }), nullptr);
  vm.SetNative(p, "gt", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value > b.value; }), nullptr);
  vm.SetNative(p, "ge", Compare<Int>(T, [](const Int& a, const Int& b) { return a.value >= b.value; }), nullptr);
}

NativeFn Trig(float (*fn)(float)) {
  return [fn](Frame& f) {
    Ref src = f.ArgCount() == 1 ? f.FirstArg() : f.self;
    const float x = Is(src, qel::Type::Float) ? static_cast<const Float&>(*src).value : 0.0f;
    f.thread->result = f.vm().NewFloat(fn(x));
    return 0;
  };
}

void AddFloatMethods(VM& vm) {
  const auto T = qel::Type::Float;
  const Ref& p = vm.floatProto;
  vm.SetNative(p, "Add", InPlace<Float>(T, [](Float& r, const Float& a) { r.value += a.value; }), nullptr);
  vm.SetNative(p, "Sub", InPlace<Float>(T, [](Float& r, const Float& a) { r.value -= a.value; }), nullptr);
  vm.SetNative(p, "Mul", InPlace<Float>(T, [](Float& r, const Float& a) { r.value *= a.value; }), nullptr);
  vm.SetNative(p, "Div", InPlace<Float>(T, [](Float& r, const Float& a) { r.value /= a.value; }), nullptr);
  vm.SetNative(p, "Set", InPlace<Float>(T, [](Float& r, const Float& a) { r.value = a.value; }), nullptr);
  vm.SetNative(p, "Inv", Unary<Float>(T, [](Float& r) {
    std::uint32_t bits;
    std::memcpy(&bits, &r.value, 4);
    bits ^= 0x80000000u;
    std::memcpy(&r.value, &bits, 4);
  }), nullptr);
  vm.SetNative(p, "eq", Compare<Float>(T, [](const Float& a, const Float& b) { return a.value == b.value; }), nullptr);
  vm.SetNative(p, "ne", Compare<Float>(T, [](const Float& a, const Float& b) { return !(a.value == b.value); }), nullptr);
  vm.SetNative(p, "lt", Compare<Float>(T, [](const Float& a, const Float& b) { return a.value < b.value; }), nullptr);
  vm.SetNative(p, "le", Compare<Float>(T, [](const Float& a, const Float& b) { return a.value <= b.value; }), nullptr);
  vm.SetNative(p, "gt", Compare<Float>(T, [](const Float& a, const Float& b) { return a.value > b.value; }), nullptr);
  vm.SetNative(p, "ge", Compare<Float>(T, [](const Float& a, const Float& b) { return a.value >= b.value; }), nullptr);
  vm.SetNative(p, "Sin", Trig(std::sin), nullptr);
  vm.SetNative(p, "Cos", Trig(std::cos), nullptr);
}

void AddStringMethods(VM& vm) {
  const auto T = qel::Type::String;
  const Ref& p = vm.stringProto;
  vm.SetNative(p, "Add", InPlace<String>(T, [](String& r, const String& a) {
    std::u16string tail = a.text;  // the argument may be the receiver itself
    r.text += tail;
  }), nullptr);
  vm.SetNative(p, "Set", InPlace<String>(T, [](String& r, const String& a) {
    if (&r != &a) r.text = a.text;
  }), nullptr);
  vm.SetNative(p, "eq", Compare<String>(T, [](const String& a, const String& b) { return a.text == b.text; }), nullptr);
}

// ---- plain objects ----

int SetValueFn(Frame& f) {
  if (f.ArgCount() != 2) {
    f.SetError("prim_value_SetVal: argument error");
    return 0;
  }
  const std::u16string* name = f.GetString(0);
  if (!name) return 0;
  Ref value = f.GetArg(1);
  if (!SetAttr(f.self, Narrow(*name), value)) {
    f.SetError("prim_value_SetVal: set error");
    return 0;
  }
  f.thread->result = std::move(value);
  return 0;
}

int ObjectAtFn(Frame& f) {
  if (f.ArgCount() != 1) {
    f.SetError("prim_value_SetVal: argument error");
    return 0;
  }
  const std::u16string* name = f.GetString(0);
  if (!name) return 0;
  f.thread->result = VM::GetAttr(f.self, Narrow(*name));
  return 0;
}

// ---- lists ----

List* ListSelf(Frame& f) { return Is(f.self, qel::Type::List) ? static_cast<List*>(f.self.get()) : nullptr; }

int SizeFn(Frame& f) {
  if (List* l = ListSelf(f))
    f.thread->result = f.vm().NewInt(static_cast<std::int32_t>(l->elements.size()));
  return 0;
}

int PushBackFn(Frame& f) {
  List* l = ListSelf(f);
  if (!l) return 0;
  const std::vector<Ref> items = f.args->elements;
  l->elements.insert(l->elements.end(), items.begin(), items.end());
  f.thread->result = f.self;
  return 0;
}

int PushFrontFn(Frame& f) {
  List* l = ListSelf(f);
  if (!l) return 0;
  // Each argument in turn goes to the front: the last one ends up first.
  const std::vector<Ref> items = f.args->elements;
  l->elements.insert(l->elements.begin(), items.rbegin(), items.rend());
  f.thread->result = f.self;
  return 0;
}

int ResizeFn(Frame& f) {
  List* l = ListSelf(f);
  std::int32_t n = 0;
  if (!l || f.ArgCount() != 1 || !f.GetInt(0, n) || n < 0 || n > kMaxResize) {
    f.SetError("resize: argument error");
    return 0;
  }
  const auto size = static_cast<std::size_t>(n);
  VM& vm = f.vm();
  if (l->elements.size() > size) l->elements.resize(size);
  while (l->elements.size() < size) l->elements.push_back(vm.NewObject());
  f.thread->result = f.self;
  return 0;
}

int ListAtFn(Frame& f) {
  List* l = ListSelf(f);
  std::int32_t i = 0;
  if (!l || f.ArgCount() != 1 || !f.GetInt(0, i)) {
    f.SetError("at: argument error");
    return 0;
  }
  if (i < 0 || static_cast<std::size_t>(i) >= l->elements.size()) {
    f.SetError("at: out of range");
    return 0;
  }
  f.thread->result = l->elements[static_cast<std::size_t>(i)];
  return 0;
}

// ---- root ----

int PrintFn(Frame& f) {
  std::u16string text;
  for (const Ref& a : f.args->elements) text += TextOf(a);
  const std::string utf8 = ToUtf8(text);
  VM& vm = f.vm();
  if (vm.printHook) {
    vm.printHook(utf8);
  } else {
    std::printf("%s\n", utf8.c_str());
    std::fflush(stdout);
  }
  return 0;
}

int RandFn(Frame& f) {
  std::int32_t bound = 32767;
  std::int32_t v = 0;
  if (f.ArgCount() == 1 && f.GetInt(0, v)) bound = v < 1 ? 1 : v;
  VM& vm = f.vm();
  // Without a generator every draw is 0.
  const int r = vm.randomHook ? vm.randomHook() : 0;
  f.thread->result = vm.NewInt(r % bound);
  return 0;
}

int StartThreadFn(Frame& f) {
  if (f.ArgCount() < 3 || !Is(f.GetArg(2), qel::Type::List)) {
    f.SetError("api_StartThread: argument error");
    return 0;
  }
  VM& vm = f.vm();
  f.thread->result = vm.StartThread(f.GetArg(0), f.GetArg(1), f.GetArg(2), vm.NewObject());
  return 0;
}

int GetThreadHandleFn(Frame& f) {
  f.thread->result = f.thread->handle;
  return 0;
}

// Thread-handle methods: they act on any Int receiver and leave the result.
NativeFn SetHandle(std::int32_t v) {
  return [v](Frame& f) {
    if (Is(f.self, qel::Type::Int)) static_cast<Int&>(*f.self).value = v;
    return 0;
  };
}

}  // namespace

std::u16string TextOf(const Ref& value) {
  std::u16string out;
  AppendText(out, value, 0);
  return out;
}

void InstallBuiltins(VM& vm) {
  vm.objProto = std::make_shared<Obj>();
  vm.SetNative(vm.objProto, "SetValue", SetValueFn, nullptr);
  vm.SetNative(vm.objProto, "at", ObjectAtFn, nullptr);

  vm.intProto = std::make_shared<Int>(0);
  AddIntMethods(vm);
  vm.floatProto = std::make_shared<Float>(0.0f);
  AddFloatMethods(vm);
  vm.stringProto = std::make_shared<String>();
  AddStringMethods(vm);

  vm.listProto = std::make_shared<List>();
  vm.SetNative(vm.listProto, "size", SizeFn, nullptr);
  vm.SetNative(vm.listProto, "push_back", PushBackFn, nullptr);
  vm.SetNative(vm.listProto, "push_front", PushFrontFn, nullptr);
  vm.SetNative(vm.listProto, "resize", ResizeFn, nullptr);
  vm.SetNative(vm.listProto, "at", ListAtFn, nullptr);

  // One ToString shared by Int, Float and List; String answers itself.
  auto toString = std::make_shared<Native>(
      [](Frame& f) {
        f.thread->result = f.vm().NewString(TextOf(f.self));
        return 0;
      },
      nullptr);
  for (const Ref* p : {&vm.intProto, &vm.floatProto, &vm.listProto}) (*p)->attrs.Set("ToString", toString);
  vm.SetNative(vm.stringProto, "ToString", [](Frame& f) {
    f.thread->result = f.self;
    return 0;
  }, nullptr);

  vm.root = vm.objProto->Clone();
  vm.SetNative(vm.root, "print", PrintFn, nullptr);
  vm.root->attrs.Set("__if", std::make_shared<If>());
  vm.root->attrs.Set("__switch", std::make_shared<Switch>());
  vm.root->attrs.Set("__while", std::make_shared<While>());
  vm.root->attrs.Set("__for", std::make_shared<For>());
  vm.SetNative(vm.root, "Rand", RandFn, nullptr);
  vm.SetNative(vm.root, "StartThread", StartThreadFn, nullptr);
  vm.SetNative(vm.root, "GetThreadHandle", GetThreadHandleFn, nullptr);
  vm.root->attrs.Set("List", vm.listProto);

  vm.SetNative(vm.intProto, "Stop", SetHandle(1), nullptr);
  vm.SetNative(vm.intProto, "Suspend", SetHandle(2), nullptr);
  vm.SetNative(vm.intProto, "Resume", SetHandle(0), nullptr);

  // None of the functions above keeps state between calls.
  for (const Ref* p : {&vm.objProto, &vm.intProto, &vm.floatProto, &vm.stringProto, &vm.listProto, &vm.root})
    for (const auto& entry : std::as_const((*p)->attrs))
      if (Is(entry.second, qel::Type::Native)) static_cast<Native&>(*entry.second).stateless = true;
}

}  // namespace qel
