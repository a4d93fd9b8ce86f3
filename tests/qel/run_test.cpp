// Whole scripts: compiled from source, loaded as an image and run as a
// script thread, checked by what they print.
#include <gtest/gtest.h>

#include "qel/compile.h"
#include "qel/vm.h"

namespace {

// Returns everything the script printed, one line per print call through printHook. A failed
// compile returns the compiler's error with a "compile error: " prefix instead. Anything written
// to stderr during the run is stored in err when err is given.
std::string RunScript(const std::string& src, std::string* err = nullptr) {
  auto r = qel::Compile(std::vector<std::uint8_t>(src.begin(), src.end()), "s", nullptr);
  if (!r.ok) return "compile error: " + r.error;
  qel::VM vm;
  std::string out;
  vm.printHook = [&](const std::string& s) { out += s + "\n"; };
  auto code = vm.LoadCompiled(qel::CodeBuffer::Serialize(r.code), "s");
  testing::internal::CaptureStderr();
  vm.StartThread(vm.root, code, vm.NewList(), vm.NewObject());
  // The loop ends as soon as RunThreads reports every thread finished, or after 1000 calls, so a
  // script that never ends returns instead of hanging the test.
  for (int frame = 0; frame < 1000 && !vm.RunThreads(1000); ++frame) {
  }
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return out;
}

}  // namespace

TEST(QelRun, Scripts) {
  struct Case {
    const char* src;
    const char* out;
  };
  // print joins its arguments with no separator. A Float prints with six decimals, Int overflow
  // wraps, and 7 / 0 gives 0. A started thread runs only after the starting script has printed its
  // handle, 0.
  const Case cases[] = {
      {"var n = 0; while (n < 3) { n += 1; } print(n);", "3\n"},
      {"var i = 0; for (var j = 0; j < 10; j += 1) { if (j == 4) { break; } i += j; } print(i, \" \", j);",
       "6 4\n"},
      {"var n = 0; while (1) { n += 1; switch (n) case 4 { break; } } print(n);", "4\n"},
      {"var f = def (x) { switch (x) case 1 { return \"one\"; } case 2 { return \"two\"; } "
       "else { return \"many\"; } }; print(f(1), f(2), f(7));",
       "onetwomany\n"},
      {"fact = def (n) { if (n < 2) { return 1; } return n * fact(n - 1); }; print(fact(10));", "3628800\n"},
      {"var g = def (n) { for (var k = 0; k < 100; k += 1) { if (k == n) { return k * 2; } } }; print(g(5));",
       "10\n"},
      {"var l = [1, 2.5, \"a\"]; l.push_back(4); print(l, \" \", l.size());", "[1, 2.500000, a, 4] 4\n"},
      {"print(7 / 0, \" \", 2147483647 + 1, \" \", -7 % 2, \" \", -7 / 2);", "0 -2147483648 -1 -3\n"},
      {"var h = StartThread(this, def () { print(\"in thread\"); }, []); print(\"started \", h);",
       "started 0\nin thread\n"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunScript(c.src, &err), c.out) << c.src;
    // A passing script must also leave stderr empty.
    EXPECT_EQ(err, "") << c.src;
  }
}

TEST(QelRun, RunawayRecursionEndsTheThread) {
  std::string err;
  // The script prints nothing, and the run ends with the depth error on stderr.
  EXPECT_EQ(RunScript("f = def () { f(); }; f(); print(\"not reached\");", &err), "");
  EXPECT_NE(err.find("call depth limit exceeded"), std::string::npos);
}
