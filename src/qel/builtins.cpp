#include "qel/builtins.h"

#include "qel/vm.h"

namespace qel {

namespace {

// Thread-handle methods: they act on any Int receiver and leave the result.
void AddHandleMethods(VM& vm) {
  auto setter = [](std::int32_t v) {
    return [v](Frame& f) {
      if (Is(f.self, qel::Type::Int)) static_cast<Int&>(*f.self).value = v;
      return 0;
    };
  };
  vm.SetNative(vm.intProto, "Stop", setter(1), nullptr);
  vm.SetNative(vm.intProto, "Suspend", setter(2), nullptr);
  vm.SetNative(vm.intProto, "Resume", setter(0), nullptr);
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

}  // namespace

void InstallBuiltins(VM& vm) {
  vm.objProto = std::make_shared<Obj>();
  vm.intProto = std::make_shared<Int>(0);
  vm.floatProto = std::make_shared<Float>(0.0f);
  vm.stringProto = std::make_shared<String>();
  vm.listProto = std::make_shared<List>();
  vm.root = vm.objProto->Clone();
  vm.SetNative(vm.root, "StartThread", StartThreadFn, nullptr);
  vm.SetNative(vm.root, "GetThreadHandle", [](Frame& f) {
    f.thread->result = f.thread->handle;
    return 0;
  }, nullptr);
  vm.root->attrs["List"] = vm.listProto;
  AddHandleMethods(vm);
}

}  // namespace qel
