#pragma once
// Calls qel methods the way op_sendmsg does, on a thread of its own, and
// hands back the thread's result.
#include <string>
#include <vector>

#include "qel/vm.h"

namespace qmr::test {

struct QelCaller {
  qel::VM vm;
  qel::Thread t{&vm};
  QelCaller() { t.handle = vm.NewInt(0); }

  // Method `name` of `self` with `args`; `before` is the result beforehand.
  qel::Ref operator()(const qel::Ref& self, const std::string& name, std::vector<qel::Ref> args,
                      qel::Ref before = nullptr) {
    t.result = std::move(before);
    t.PushCall(self, qel::VM::GetAttr(self, name), L(std::move(args)), vm.NewObject());
    return t.result;
  }
  qel::Ref I(int v) { return vm.NewInt(v); }
  qel::Ref F(float v) { return vm.NewFloat(v); }
  qel::Ref S(const std::u16string& s) { return vm.NewString(s); }
  std::shared_ptr<qel::List> L(std::vector<qel::Ref> e) {
    auto l = vm.NewList();
    l->elements = std::move(e);
    return l;
  }
};

// The message of a NoData result, or "<no error>".
inline std::string QelError(const qel::Ref& r) {
  return qel::Is(r, qel::Type::NoData) ? static_cast<qel::NoData&>(*r).text : "<no error>";
}

}  // namespace qmr::test
