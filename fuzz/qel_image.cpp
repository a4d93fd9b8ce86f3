// Loads a fuzzed ".sx" image into a fresh VM and runs its top level as a
// script thread for a bounded number of steps.
#include <cstdint>
#include <vector>

#include "qel/vm.h"

// Scripts may build reference cycles (a list pushed into itself), which are
// never freed by design; the leak checker is told not to count them.
extern "C" __attribute__((weak)) void __lsan_disable();
extern "C" __attribute__((weak)) void __lsan_enable();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (__lsan_disable) __lsan_disable();
  {
    qel::VM vm;
    vm.printHook = [](const std::string&) {};
    std::vector<std::uint8_t> image(data, data + size);
    if (auto code = vm.LoadCompiled(image, "fuzz")) {
      vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
      for (int frame = 0; frame < 20 && !vm.RunThreads(500); ++frame) {
      }
    }
  }
  if (__lsan_enable) __lsan_enable();
  return 0;
}
