/*
 * Builds the built-in prototypes of a VM and their native methods: plain objects, Int, Float,
 * String, List and the root object. Arithmetic and comparison methods are named function-object
 * templates, so ApplyIntOperator can recognise an Int built-in by the type it holds and run it
 * directly. Text conversion walks values recursively, with caps on depth and size. InstallBuiltins
 * fills the prototypes first, clones root from objProto, then marks every installed Native as
 * stateless.
 */
#include "qel/builtins.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "qel/control.h"
#include "qel/vm.h"

namespace qel {

namespace {

// Text forms stop descending here (a List that holds itself) and stop
// growing at the size limit (lists that hold one list many times over).
constexpr int kMaxTextDepth = 64;
// 1 << 20 is 1,048,576 UTF-16 units.
constexpr std::size_t kMaxTextUnits = std::size_t{1} << 20;

// Lists grown by resize beyond this report an argument error instead of
// exhausting memory.
constexpr std::int32_t kMaxResize = 1 << 24;

// Widens each byte to one UTF-16 unit. The callers pass only to_string and to_chars output, which
// is ASCII.
void AppendAscii(std::u16string& out, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
}

// The cap is checked before each value and each list element, so the text can pass it by the last
// piece appended. A null reference, or a type not listed below, appends nothing.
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
      // Fixed notation with six decimals, so 1.5f becomes "1.500000". Unlike printf, to_chars
      // ignores the locale.
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(static_cast<const Float&>(*v).value),
                             std::chars_format::fixed, 6);
      AppendAscii(out, buf, static_cast<std::size_t>(r.ptr - buf));
      return;
    }
    case qel::Type::String:
      out += static_cast<const String&>(*v).text;
      return;
    case qel::Type::List: {
      // depth counts enclosing lists. A list holding itself prints 64 opening brackets, then
      // "[...]", then the closing brackets.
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

// The payload the operators work on.
std::int32_t& ValueOf(Int& v) { return v.value; }
float& ValueOf(Float& v) { return v.value; }
std::u16string& ValueOf(String& v) { return v.text; }
const std::int32_t& ValueOf(const Int& v) { return v.value; }
const float& ValueOf(const Float& v) { return v.value; }
const std::u16string& ValueOf(const String& v) { return v.text; }

// In-place operators: the receiver combined with each argument in turn.
// Named function objects, so the interpreter can tell a built-in apart.
template <class T, class Op>
struct InPlaceFn {
  // Both the receiver and every argument must have this type.
  qel::Type type;
  Op op;
  int operator()(Frame& f) const {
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
      // An ill-typed argument stops the loop with the earlier arguments already applied. Int 5
      // with Add(2, 3) becomes 10, and the result is the receiver itself, not a new value.
      op(ValueOf(r), ValueOf(static_cast<const T&>(*a)));
    }
    f.thread->result = f.self;
    return 0;
  }
};

template <class T, class Op>
NativeFn InPlace(qel::Type type, Op op) {
  return InPlaceFn<T, Op>{type, op};
}

template <class T, class Op>
NativeFn Unary(qel::Type type, Op op) {
  // Takes no arguments, changes the receiver in place, and returns it.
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
struct CompareFn {
  qel::Type type;
  Cmp cmp;
  int operator()(Frame& f) const {
    if (f.ArgCount() != 1) {
      f.SetError("cmpr: no compare target");
      return 0;
    }
    const Ref& a = f.args->elements[0];
    if (!Is(f.self, type) || !Is(a, type)) {
      f.SetError("cmpr: compare different type");
      return 0;
    }
    const bool yes = cmp(ValueOf(static_cast<const T&>(*f.self)), ValueOf(static_cast<const T&>(*a)));
    // The result is always a fresh Int, 1 or 0, and the receiver is left unchanged.
    f.thread->result = f.vm().NewInt(yes ? 1 : 0);
    return 0;
  }
};

template <class T, class Cmp>
NativeFn Compare(qel::Type type, Cmp cmp) {
  return CompareFn<T, Cmp>{type, cmp};
}

// Two's-complement wrapping without signed overflow.
std::int32_t Wrap(std::uint32_t u) { return static_cast<std::int32_t>(u); }
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

using I32 = std::int32_t;

// Arithmetic is done in uint32 and converted back modulo 2^32, so 2147483647 Add 1 gives
// -2147483648.
struct IntAdd { void operator()(I32& r, I32 a) const { r = Wrap(U(r) + U(a)); } };
struct IntSub { void operator()(I32& r, I32 a) const { r = Wrap(U(r) - U(a)); } };
struct IntMul { void operator()(I32& r, I32 a) const { r = Wrap(U(r) * U(a)); } };
// By zero gives 0; the smallest value by -1 wraps to itself (remainder 0)
// instead of trapping.
struct IntDiv { void operator()(I32& r, I32 a) const { r = a == 0 ? 0 : a == -1 ? Wrap(0u - U(r)) : r / a; } };
// Division truncates toward zero, so -7 Div 2 is -3 and -7 Mod 2 is -1.
struct IntMod { void operator()(I32& r, I32 a) const { r = (a == 0 || a == -1) ? 0 : r % a; } };
// Logical, not bitwise: 6 And 3 is 1, and 6 Or 0 is 1.
struct IntAnd { void operator()(I32& r, I32 a) const { r = r != 0 && a != 0; } };
struct IntOr { void operator()(I32& r, I32 a) const { r = r != 0 || a != 0; } };
struct IntSet { void operator()(I32& r, I32 a) const { r = a; } };
struct IntEq { bool operator()(I32 a, I32 b) const { return a == b; } };
struct IntNe { bool operator()(I32 a, I32 b) const { return a != b; } };
struct IntLt { bool operator()(I32 a, I32 b) const { return a < b; } };
struct IntLe { bool operator()(I32 a, I32 b) const { return a <= b; } };
struct IntGt { bool operator()(I32 a, I32 b) const { return a > b; } };
struct IntGe { bool operator()(I32 a, I32 b) const { return a >= b; } };

// ApplyIntOperator recognises these functor types. Inv and Not are lambdas, so they always go
// through the ordinary call.
void AddIntMethods(VM& vm) {
  const auto T = qel::Type::Int;
  const Ref& p = vm.intProto;
  vm.SetNative(p, "Add", InPlace<Int>(T, IntAdd{}), nullptr);
  vm.SetNative(p, "Sub", InPlace<Int>(T, IntSub{}), nullptr);
  vm.SetNative(p, "Mul", InPlace<Int>(T, IntMul{}), nullptr);
  vm.SetNative(p, "Div", InPlace<Int>(T, IntDiv{}), nullptr);
  vm.SetNative(p, "Mod", InPlace<Int>(T, IntMod{}), nullptr);
  vm.SetNative(p, "And", InPlace<Int>(T, IntAnd{}), nullptr);
  vm.SetNative(p, "Or", InPlace<Int>(T, IntOr{}), nullptr);
  vm.SetNative(p, "Set", InPlace<Int>(T, IntSet{}), nullptr);
  vm.SetNative(p, "Inv", Unary<Int>(T, [](Int& r) { r.value = Wrap(0u - U(r.value)); }), nullptr);
  vm.SetNative(p, "Not", Unary<Int>(T, [](Int& r) { r.value = r.value == 0; }), nullptr);
  vm.SetNative(p, "eq", Compare<Int>(T, IntEq{}), nullptr);
  vm.SetNative(p, "ne", Compare<Int>(T, IntNe{}), nullptr);
  vm.SetNative(p, "lt", Compare<Int>(T, IntLt{}), nullptr);
  vm.SetNative(p, "le", Compare<Int>(T, IntLe{}), nullptr);
  vm.SetNative(p, "gt", Compare<Int>(T, IntGt{}), nullptr);
  vm.SetNative(p, "ge", Compare<Int>(T, IntGe{}), nullptr);
}

// Applies `Op` when `fn` holds exactly that built-in.
template <class Op>
bool TryInPlace(const std::type_info& held, I32& receiver, I32 arg, int& outcome) {
  // Matches only the exact InPlaceFn<Int, Op> instantiation. kIntReceiver tells the caller that
  // `receiver` now holds the result.
  if (&held != &typeid(InPlaceFn<Int, Op>)) return false;
  Op{}(receiver, arg);
  outcome = kIntReceiver;
  return true;
}

template <class Cmp>
bool TryCompare(const std::type_info& held, I32 receiver, I32 arg, int& outcome) {
  if (&held != &typeid(CompareFn<Int, Cmp>)) return false;
  outcome = Cmp{}(receiver, arg) ? kIntTrue : kIntFalse;
  return true;
}

NativeFn Trig(float (*fn)(float)) {
  return [fn](Frame& f) {
    // With one argument it uses that argument, otherwise the receiver. A non-Float source counts
    // as 0, so Sin gives 0 and Cos gives 1.
    Ref src = f.ArgCount() == 1 ? f.FirstArg() : f.self;
    const float x = Is(src, qel::Type::Float) ? static_cast<const Float&>(*src).value : 0.0f;
    f.thread->result = f.vm().NewFloat(fn(x));
    return 0;
  };
}

void AddFloatMethods(VM& vm) {
  const auto T = qel::Type::Float;
  const Ref& p = vm.floatProto;
  vm.SetNative(p, "Add", InPlace<Float>(T, [](float& r, float a) { r += a; }), nullptr);
  vm.SetNative(p, "Sub", InPlace<Float>(T, [](float& r, float a) { r -= a; }), nullptr);
  vm.SetNative(p, "Mul", InPlace<Float>(T, [](float& r, float a) { r *= a; }), nullptr);
  vm.SetNative(p, "Div", InPlace<Float>(T, [](float& r, float a) { r /= a; }), nullptr);
  vm.SetNative(p, "Set", InPlace<Float>(T, [](float& r, float a) { r = a; }), nullptr);
  vm.SetNative(p, "Inv", Unary<Float>(T, [](Float& r) {
    // Negates by flipping bit 31, the IEEE sign bit, copying through memcpy instead of a pointer
    // cast. 2.5 becomes -2.5 and 0 becomes -0.
    std::uint32_t bits;
    std::memcpy(&bits, &r.value, 4);
    bits ^= 0x80000000u;
    std::memcpy(&r.value, &bits, 4);
  }), nullptr);
  vm.SetNative(p, "eq", Compare<Float>(T, [](float a, float b) { return a == b; }), nullptr);
  // Written as !(a == b), so a NaN operand makes ne 1 while every other comparison gives 0.
  vm.SetNative(p, "ne", Compare<Float>(T, [](float a, float b) { return !(a == b); }), nullptr);
  vm.SetNative(p, "lt", Compare<Float>(T, [](float a, float b) { return a < b; }), nullptr);
  vm.SetNative(p, "le", Compare<Float>(T, [](float a, float b) { return a <= b; }), nullptr);
  vm.SetNative(p, "gt", Compare<Float>(T, [](float a, float b) { return a > b; }), nullptr);
  vm.SetNative(p, "ge", Compare<Float>(T, [](float a, float b) { return a >= b; }), nullptr);
  vm.SetNative(p, "Sin", Trig(std::sin), nullptr);
  vm.SetNative(p, "Cos", Trig(std::cos), nullptr);
}

void AddStringMethods(VM& vm) {
  const auto T = qel::Type::String;
  const Ref& p = vm.stringProto;
  vm.SetNative(p, "Add", InPlace<String>(T, [](std::u16string& r, const std::u16string& a) {
    std::u16string tail = a;  // the argument may be the receiver itself
    r += tail;
  }), nullptr);
  vm.SetNative(p, "Set", InPlace<String>(T, [](std::u16string& r, const std::u16string& a) {
    // When the argument is the receiver itself, both names refer to one string and nothing needs
    // doing.
    if (&r != &a) r = a;
  }), nullptr);
  vm.SetNative(p, "eq", Compare<String>(T, [](const std::u16string& a, const std::u16string& b) { return a == b; }), nullptr);
}

// ---- plain objects ----

int SetValueFn(Frame& f) {
  // SetValue(name, value) stores an attribute on the receiver and returns the value. A name that
  // is not a String ends the call with no result set here.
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
  // A receiver that is not a List gets no result and no error.
  if (List* l = ListSelf(f))
    f.thread->result = f.vm().NewInt(static_cast<std::int32_t>(l->elements.size()));
  return 0;
}

int PushBackFn(Frame& f) {
  List* l = ListSelf(f);
  if (!l) return 0;
  // The arguments are copied first: if the argument list and the receiver were one List, inserting
  // from its own iterators would be invalid.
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
  // Reverse iteration gives the same order as one-at-a-time pushes: push_front(a, b) on [x] gives
  // [b, a, x].
  l->elements.insert(l->elements.begin(), items.rbegin(), items.rend());
  f.thread->result = f.self;
  return 0;
}

int ResizeFn(Frame& f) {
  List* l = ListSelf(f);
  std::int32_t n = 0;
  // The size must be 0 to 16,777,216. Shrinking drops trailing elements, and growing appends a
  // distinct fresh object for each new slot.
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
  // A negative index is rejected before the size_t cast could turn it into a huge value.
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
  // Arguments are joined without separators, so print("a", 1) prints "a1", and values with no text
  // form add nothing.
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
  // A bound below 1 becomes 1, which makes every result 0. With a draw of 12345 and bound 100 the
  // result is 45.
  if (f.ArgCount() == 1 && f.GetInt(0, v)) bound = v < 1 ? 1 : v;
  VM& vm = f.vm();
  // Without a generator every draw is 0.
  const int r = vm.randomHook ? vm.randomHook() : 0;
  f.thread->result = vm.NewInt(r % bound);
  return 0;
}

int StartThreadFn(Frame& f) {
  // At least three arguments are required, and the third must be a List. The first three go to
  // StartThread together with a fresh object.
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
  // Stop writes 1, Suspend 2 and Resume 0 into the Int handle. A receiver of any other type is
  // left as is.
  return [v](Frame& f) {
    if (Is(f.self, qel::Type::Int)) static_cast<Int&>(*f.self).value = v;
    return 0;
  };
}

}  // namespace

// Returns kNotIntOperator for an empty function or one not recognised, and otherwise the outcome
// of the matching operator. The || chain stops at the first match, so only the checks before it
// run.
int ApplyIntOperator(const Native& fn, std::int32_t& receiver, std::int32_t arg) {
  if (!fn.enter) return kNotIntOperator;
  const std::type_info& held = fn.enter.target_type();
  int outcome = kNotIntOperator;
  (void)(TryInPlace<IntAdd>(held, receiver, arg, outcome) || TryInPlace<IntSub>(held, receiver, arg, outcome) ||
         TryCompare<IntLt>(held, receiver, arg, outcome) || TryCompare<IntLe>(held, receiver, arg, outcome) ||
         TryCompare<IntGt>(held, receiver, arg, outcome) || TryCompare<IntGe>(held, receiver, arg, outcome) ||
         TryCompare<IntEq>(held, receiver, arg, outcome) || TryCompare<IntNe>(held, receiver, arg, outcome) ||
         TryInPlace<IntMul>(held, receiver, arg, outcome) || TryInPlace<IntDiv>(held, receiver, arg, outcome) ||
         TryInPlace<IntMod>(held, receiver, arg, outcome) || TryInPlace<IntAnd>(held, receiver, arg, outcome) ||
         TryInPlace<IntOr>(held, receiver, arg, outcome) || TryInPlace<IntSet>(held, receiver, arg, outcome));
  return outcome;
}

std::u16string TextOf(const Ref& value) {
  std::u16string out;
  AppendText(out, value, 0);
  return out;
}

// The final loop walks each map with std::as_const, so the const begin and end are used and no map
// is marked leaked. Their entries stay shareable with clones.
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
  // One Native object is shared by three prototypes. Set does not leak the maps.
  for (const Ref* p : {&vm.intProto, &vm.floatProto, &vm.listProto}) (*p)->attrs.Set("ToString", toString);
  vm.SetNative(vm.stringProto, "ToString", [](Frame& f) {
    f.thread->result = f.self;
    return 0;
  }, nullptr);

  // Root is cloned only after objProto has SetValue and at, so it carries both.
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
