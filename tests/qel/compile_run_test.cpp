// Compiled programs run in the virtual machine with its built-in library.
#include <gtest/gtest.h>

#include "qel/compile.h"
#include "qel/vm.h"

namespace qel {
namespace {

class CompileRun : public ::testing::Test {
 protected:
  CompileRun() {
    vm.printHook = [this](const std::string& s) { printed.push_back(s); };
  }
  // Compiles `src`, starts it as a thread of root and runs every thread to
  // the end with `budget` steps per round.
  void Run(const std::string& src, int budget = 1000) {
    CompileResult r = Compile({src.begin(), src.end()}, "prog", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    auto code = vm.LoadCompiled(CodeBuffer::Serialize(r.code), "prog");
    ASSERT_TRUE(code);
    vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
    for (int round = 0; round < 100000; ++round)
      if (vm.RunThreads(budget)) return;
    FAIL() << "threads still running";
  }
  VM vm;
  std::vector<std::string> printed;
};

using Lines = std::vector<std::string>;

TEST_F(CompileRun, ArithmeticGroupsToTheRight) {
  Run("print(2 * 3 + 1); print(10 - 4 - 3); print(-2 + 3); print((2 * 3) + 1);"
      "print(7 % 4, 0x10 / 4); print(1 < 2, 2 <= 1, 3 == 3, 3 != 3)");
  EXPECT_EQ(printed, (Lines{"8", "9", "-5", "7", "34", "1010"}));
}

TEST_F(CompileRun, FunctionsRecurseAndLoopsBreak) {
  Run("fact = def (x) { if (x > 1) { return x * fact(x - 1); } return 1; };\n"
      "print(fact(5));\n"
      "var n = 0; while (n < 3) { n += 1; } print(n);\n"
      "var i = 0; while (1) { i += 1; if (i == 4) { break } } print(i);\n"
      "var s = 0; for (var k = 0; k < 5; k += 1) { s += k; } print(s);\n"
      "twice = def (f, v) { return f(f(v)); }; inc = def (v) { return v + 1; };\n"
      "print(twice(inc, 40))");
  EXPECT_EQ(printed, (Lines{"120", "3", "4", "10", "42"}));
}

TEST_F(CompileRun, AttributeObjectsAndSharing) {
  Run("o = new object; o.count = 0; o.Inc = def { this.count += 1; };\n"
      "o.Inc(); o.Inc(); print(o.count);\n"
      "a = 1; b = a; b += 1; print(a);\n"       // in place: a sees it
      "c = 1; d = c; d = d + 1; print(c, d);\n"  // a new object: c does not
      "l = [1, 2, 3]; l[0] = 5; print(l[0], l.size());\n"
      "p = new o; p.Inc(); print(o.count, p.count)");
  EXPECT_EQ(printed, (Lines{"2", "2", "12", "53", "23"}));
}

TEST_F(CompileRun, SwitchPicksItsCaseAndSharedLocalsReturn) {
  Run("pick = def (v) { switch (v) case 1 { return \"one\"; } case 2 { return \"two\"; }"
      " else { return \"other\"; } };\n"
      "print(pick(1), pick(2), pick(3));\n"
      "get = def { var x = 7; return operate @ (this; def { return local.x; }; ); };\n"
      "print(get())");
  EXPECT_EQ(printed, (Lines{"onetwoother", "7"}));
}

TEST_F(CompileRun, ThreadsInterleave) {
  Run("worker = def (name, n) { var i = 0; while (i < n) { print(name, i); i += 1; } };\n"
      "StartThread(this, worker, [\"a\", 2]); StartThread(this, worker, [\"b\", 2]);",
      5);
  std::vector<std::string> sorted = printed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Lines{"a0", "a1", "b0", "b1"}));
  // With a small budget neither thread runs to its end in one round.
  EXPECT_NE(printed, (Lines{"b0", "b1", "a0", "a1"}));
  EXPECT_NE(printed, (Lines{"a0", "a1", "b0", "b1"}));
}

}  // namespace
}  // namespace qel
