// A warm counting loop must not allocate per instruction: the number of
// allocations of a run may not grow with the number of rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/compile.h"
#include "qel/vm.h"
#include "support/counting_new.h"

namespace {

int AllocationsOfCountingTo(int rounds) {
  const std::string src = "var n = 0; while (n < " + std::to_string(rounds) + ") { n += 1; }";
  qel::CompileResult r = qel::Compile({src.begin(), src.end()}, "count", nullptr);
  EXPECT_TRUE(r.ok) << r.error;
  const std::vector<std::uint8_t> image = qel::CodeBuffer::Serialize(r.code);
  qel::VM vm;
  auto code = vm.LoadCompiled(image, "count");
  qmr::test::alloc::allocations = 0;
  qmr::test::alloc::counting = true;
  vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
  while (!vm.RunThreads(1 << 20)) {
  }
  qmr::test::alloc::counting = false;
  return qmr::test::alloc::allocations;
}

TEST(QelNoAlloc, ACountingLoopAllocatesNoMoreForMoreRounds) {
  const int few = AllocationsOfCountingTo(10);
  EXPECT_LE(AllocationsOfCountingTo(100000), few);
}

}  // namespace
