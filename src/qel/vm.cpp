#include "qel/vm.h"

#include <cstdio>
#include <typeinfo>

#include "qel/builtins.h"
#include "qel/pool.h"

namespace qel {

VM::VM() {
  randomHook = [state = std::uint64_t{1}]() mutable {
    state = state * 6364136223846793005ULL + 1;
    return static_cast<int>((state >> 32) & 0x7FFFFFFF);
  };
  InstallBuiltins(*this);
}

VM::~VM() {
  // Frames give their values back as they go; nothing is kept once the
  // threads have gone.
  threads.clear();
  dying_ = true;
}

namespace {

constexpr std::size_t kSpares = kSpareValues;
// Element arrays above this capacity are not kept with a spare List.
constexpr std::size_t kSpareListCapacity = 64;

// The exact class, not one derived from it.
template <class T>
bool Exactly(const Obj& o) {
  return typeid(o) == typeid(T);
}

}  // namespace

void VM::Keep(Ref& value) {
  if (dying_) return;
  Obj& o = *value;
  std::vector<Ref>* spares = nullptr;
  switch (o.Type()) {
    case qel::Type::Obj:
      if (!Exactly<Obj>(o) || spareObjects_.size() >= kSpares) break;
      // An object that was written (a call's locals) becomes a fresh one
      // again by letting its entries go.
      if (o.attrs.SharesEntriesWith(objProto->attrs) || o.attrs.ShareFrom(objProto->attrs)) spares = &spareObjects_;
      break;
    case qel::Type::Int:
      if (Exactly<Int>(o) && o.attrs.SharesEntriesWith(intProto->attrs)) spares = &spareInts_;
      break;
    case qel::Type::List: {
      if (!Exactly<List>(o) || !o.attrs.SharesEntriesWith(listProto->attrs)) break;
      auto& elements = static_cast<List&>(o).elements;
      if (elements.capacity() > kSpareListCapacity || spareLists_.size() >= kSpares) break;
      // The elements go as the List's own destructor would let them go; plain
      // numbers among them are kept too.
      for (Ref& e : elements) {
        if (e && e.use_count() == 1 && e->Type() == qel::Type::Int && spareInts_.size() < kSpares &&
            Exactly<Int>(*e) && e->attrs.SharesEntriesWith(intProto->attrs))
          spareInts_.push_back(std::move(e));
        else
          Release(e);
      }
      elements.clear();
      spares = &spareLists_;
      break;
    }
    default:
      break;
  }
  if (spares && spares->size() < kSpares) spares->push_back(std::move(value));
}

Ref VM::TakeSpare(std::vector<Ref>& spares, const Ref& proto) {
  while (!spares.empty()) {
    Ref v = std::move(spares.back());
    spares.pop_back();
    // A prototype changed since then no longer matches what it gave back.
    if (v->attrs.SharesEntriesWith(proto->attrs)) return v;
    Release(v);
  }
  return nullptr;
}

Ref VM::NewObject() {
  if (Ref v = TakeSpare(spareObjects_, objProto)) return v;
  return objProto->Clone();
}

std::shared_ptr<Int> VM::NewIntSlow(std::int32_t value) {
  Ref spare = TakeSpare(spareInts_, intProto);
  auto v = std::static_pointer_cast<Int>(spare ? std::move(spare) : intProto->Clone());
  v->value = value;
  return v;
}

std::shared_ptr<Float> VM::NewFloat(float value) {
  auto v = std::static_pointer_cast<Float>(floatProto->Clone());
  v->value = value;
  return v;
}

std::shared_ptr<String> VM::NewString(std::u16string text) {
  auto v = std::static_pointer_cast<String>(stringProto->Clone());
  v->text = std::move(text);
  return v;
}

std::shared_ptr<List> VM::NewList() {
  if (Ref spare = TakeSpare(spareLists_, listProto)) return std::static_pointer_cast<List>(std::move(spare));
  auto v = std::static_pointer_cast<List>(listProto->Clone());
  v->elements.clear();
  return v;
}

std::shared_ptr<NoData> VM::NewNoData(std::string text) {
  return MakePooled<NoData>(std::move(text));
}

Ref VM::GetAttr(const Ref& obj, const std::string& name) {
  if (obj) {
    if (const Ref* r = obj->attrs.Get(name)) return *r;
  }
  return NewNoData("attribute not found: '" + name + "'");
}

bool VM::FindPath(const std::string& path, Ref& holder, Ref& value) {
  Ref h = root;
  std::size_t start = 0;
  for (std::size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
    h = GetAttr(h, path.substr(start, dot - start));
  value = GetAttr(h, path.substr(start));
  holder = std::move(h);
  return !Is(value, qel::Type::NoData);
}

void VM::SetNative(const Ref& target, const char* name, NativeFn enter, NativeFn step) {
  if (!target) return;
  target->attrs.Set(name, MakePooled<Native>(std::move(enter), std::move(step)));
}

std::shared_ptr<Int> VM::StartThread(Ref self, Ref function, Ref args, Ref locals) {
  threads.emplace_front(this);
  Thread& t = threads.front();
  t.handle = NewInt(0);
  std::shared_ptr<Int> handle = t.handle;
  t.PushCall(std::move(self), std::move(function), std::move(args), std::move(locals));
  return handle;
}

bool VM::RunThreads(int budget) {
  // A native that runs the scheduler again from inside a thread would pull
  // the thread out from under the walk; that inner call does nothing.
  if (walking_) return threads.empty();
  walking_ = true;
  for (auto it = threads.begin(); it != threads.end();) {
    const bool finished = it->Run(budget);
    auto next = std::next(it);  // threads started meanwhile sit in front of us
    if (finished) threads.erase(it);
    it = next;
  }
  walking_ = false;
  return threads.empty();
}

Ref VM::Call(Ref self, Ref function, Ref args, Ref locals) {
  if (callDepth_ >= kMaxCallNesting) {
    Error("call nesting too deep (" + std::to_string(kMaxCallNesting) + " levels)");
    return nullptr;
  }
  // Nested calls draw on the budget of the outermost one, so a call that
  // nests others still ends after a million steps in all.
  if (callDepth_ == 0) callBudget_ = kCallSteps;
  ++callDepth_;
  Ref result;
  {
    Thread t(this);
    t.handle = NewInt(0);
    t.PushCall(std::move(self), std::move(function), std::move(args), std::move(locals));
    while (callBudget_ > 0) {
      --callBudget_;
      if (t.Run(1)) break;
    }
    result = t.result;
  }
  --callDepth_;
  return result;
}

void VM::Error(const std::string& message) {
  lastError = message;
  std::fprintf(stderr, "[script] ERROR : %s\n", message.c_str());
  std::fflush(stderr);
}

void VM::ErrorAt(const Code& code, const std::string& message) {
  const std::string name = code.buffer ? code.buffer->name : std::string();
  Error(message + "  [" + name + " @" + std::to_string(code.pc) + "]");
}

}  // namespace qel
