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

// The state a program has reached after each RunThreads(budget): its locals
// n, s, t and root's o.v, one line per call.
std::vector<std::string> Slices(const std::string& src, int budget, std::vector<std::string>* printed) {
  VM vm;
  vm.printHook = [&](const std::string& s) { printed->push_back(s); };
  CompileResult r = Compile({src.begin(), src.end()}, "prog", nullptr);
  EXPECT_TRUE(r.ok) << r.error;
  auto code = vm.LoadCompiled(CodeBuffer::Serialize(r.code), "prog");
  Ref locals = vm.NewObject();
  vm.StartThread(vm.root, code, vm.NewList(), locals);
  auto text = [](const Ref* v) { return v && Is(*v, Type::Int) ? std::to_string(static_cast<Int&>(**v).value) : "-"; };
  std::vector<std::string> states;
  for (bool done = false; !done;) {
    done = vm.RunThreads(budget);
    const Ref* o = vm.root->attrs.Get("o");
    states.push_back(text(locals->attrs.Get("n")) + " " + text(locals->attrs.Get("s")) + " " +
                     text(locals->attrs.Get("t")) + " " + text(o && *o ? (*o)->attrs.Get("v") : nullptr));
  }
  return states;
}

// Runs `src` with budgets of one step and of several: whatever the budget,
// every slice must end in the state that single steps reach after as many
// steps, and the program must print `line`.
void ExpectSlicesAsSingleSteps(const std::string& src, const std::string& line) {
  std::vector<std::string> printed;
  const std::vector<std::string> single = Slices(src, 1, &printed);
  ASSERT_EQ(printed, (Lines{line}));
  for (int budget : {2, 3, 4, 5, 6, 7, 11, 1000}) {
    printed.clear();
    const std::vector<std::string> states = Slices(src, budget, &printed);
    EXPECT_EQ(printed, (Lines{line})) << budget;
    // Steps run up to the call that finishes, which may use fewer.
    ASSERT_EQ(states.size(), (single.size() + budget - 1) / budget) << budget;
    for (std::size_t i = 0; i + 1 < states.size(); ++i)
      EXPECT_EQ(states[i], single[(i + 1) * budget - 1]) << "budget " << budget << " slice " << i;
  }
}

// Operator sends on numbers run several instructions at once where the
// budget allows.
TEST(CompileRunSlices, OperatorSendsEndEverySliceAsSingleStepsDo) {
  ExpectSlicesAsSingleSteps(
      "var n = 0, s = 0, t = 0; o = new object; o.v = 5; inc = def (a) { return a + 1; };\n"
      "while (n < 12) { n += 1; s = s + n; o.v -= 2; t = (n < 6); s += t; s = inc(s); }\n"
      "print(n, \" \", s, \" \", t, \" \", o.v);",
      "12 95 0 -19");
}

// A loop's finished closure and the loop's next step run at once where the
// budget allows; for loops, breaks and loops inside loops as well.
TEST(CompileRunSlices, LoopStepsEndEverySliceAsSingleStepsDo) {
  ExpectSlicesAsSingleSteps(
      "var n = 0, s = 0, t = 0;\n"
      "for (var k = 0; k < 7; k += 1) { s += k; if (k == 5) { break } n += 1; }\n"
      "while (1) { t += 1; var j = 0; while (j < t) { j += 1; s += 1; } if (t == 4) { break } }\n"
      "print(n, \" \", s, \" \", t);",
      "5 25 4");
}

TEST_F(CompileRun, OperatorSendsKeepTheirMeaning) {
  Run(
      // An Int with an Add of its own is sent that, not the built-in.
      "var n = 5; n.Add = def (x) { print(\"own add \", x); }; n += 1; print(n); var m = 5; m += 1; print(m);\n"
      // Comparison results and list elements are objects of their own, even
      // when made in a loop whose temporaries are reused.
      "r = []; var i = 0; while (i < 40) { r.push_back(i < 100); i += 1; }\n"
      "var x = r.at(0); x += 5; print(r.at(0), r.at(1), r.at(39), \" \", r.size());\n"
      "var a = [1, 2]; var b = [1, 2]; a.push_back(3); print(a, b);\n"
      "var p = 1 < 2; var q = 3 < 2; var z = p; z += 7; print(p, q, z);\n"
      // Mixed kinds go the long way and fail as before.
      "var f = 1; f += 2.5; print(f); var u = 2; u -= 3; u *= -4; u /= 0; print(u, 7 % 3, 1 & 0, 1 | 0);");
  EXPECT_EQ(printed, (Lines{"own add 1", "5", "6", "611 40", "[1, 2, 3][1, 2]", "808", "1", "0101"}));
}

TEST_F(CompileRun, CallLocalsStartEmptyEvenWhenReused) {
  // A call's locals that nobody keeps are reused for the next call; one that
  // was returned stays as it was, and a new call's locals never show the
  // names an earlier call wrote.
  Run("keep = def (a) { var b = a; return local; }; var k1 = keep(1); var k2 = keep(2);\n"
      "drop = def (a) { var b = a; }; drop(3); drop(4);\n"
      "probe = def { var c = 9; return local; }; var p = probe(); print(k1.b, k2.b, p.c); print(p.b);");
  EXPECT_EQ(printed, (Lines{"129"}));
  EXPECT_EQ(vm.lastError.rfind("op_getattr: attribute not found: b", 0), 0u) << vm.lastError;
}

TEST_F(CompileRun, ReplacedValuesStillHeldElsewhereStayAsTheyWere) {
  // Numbers an assignment replaces are reused for new ones only when nothing
  // else holds them.
  Run("var a = 5; var b = a; a = 7; l = [a]; a = 8; var i = 0;\n"
      "while (i < 5) { a = i + 100; i += 1; } print(b, \" \", l.at(0), \" \", a);");
  EXPECT_EQ(printed, (Lines{"5 7 104"}));
}

TEST_F(CompileRun, StoresIntoCallLocalsStillRefuseCycles) {
  // A call's locals are mostly held by frames alone, and a store into them
  // skips the cycle search then; a store that closes a cycle is still
  // refused: the locals into themselves, a value that holds the locals, and
  // a target that the locals hold.
  for (const char* src : {"f = def { local.me = local; }; f(); print(1);",
                          "f = def { o = new object; o.l = local; local.o = o; }; f(); print(2);",
                          "f = def { var o = new object; local.o = o; o.back = local; }; f(); print(3);"}) {
    vm.lastError.clear();
    Run(src);
    EXPECT_EQ(vm.lastError.rfind("op_setattr: recurse error", 0), 0u) << src << ": " << vm.lastError;
  }
  EXPECT_TRUE(printed.empty());
}

// A call that leaves no result gives an empty value, which a script may
// store anywhere: in a variable, an attribute, a list, an argument, or over
// one of the root's own names. Nothing may take it for an object. Each
// script either runs to its end or stops its thread with an error.
TEST(CompileRunEmpty, EmptyValuesGoAnywhereWithoutBeingTakenForObjects) {
  const char* const cases[] = {
      "e.Foo();", "x = e.a;", "e();", "x = e + 1;", "x = 1 + e;", "x = -e;", "x = !e;", "x = e == 1;",
      "x = e < e;", "x = e; x += 1;", "n = new e;", "t = e.ToString();", "e.Stop();", "e.a = 1;",
      "if (e) { print(1); } while (e) { break; } switch (e) case 1 { print(1); } else { }",
      "for (i = e; i < 2; i = i + 1) { }",
      "__if = e; if (1) { print(1); }", "__while = e; while (1) { break; }", "__switch = e; switch (1) case 1 { }",
      "__for = e; for (i = 0; i < 2; i += 1) { }", "List = e; l = [1, 2];", "Rand = e; r = Rand(3);",
      "l = [e, 1]; l.push_back(e); l.push_front(e); l.resize(5); print(l.size(), l); x = l.at(0);",
      "l = [e]; l.at(0).Foo();",
      "o = new object; o.a = e; o.SetValue(\"b\", e); y = o.at(\"b\"); o.a();", "o = new object; o.a = e; o.a += 1;",
      "o = new object; o.a = e; o.a.b = 1;",
      "f = def (a, b) { return a; }; x = f(e, e);", "g = def { return e; }; g().h();",
      "StartThread(e, e, [e]); StartThread(root, def { this.x = 1; }, [e]);",
      "i = 1; i.Add(e); f = 1.5; f.Add(e); s = \"a\"; s.Add(e); s.eq(e);", "h = GetThreadHandle(); h.Stop = e;",
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    VM vm;
    std::vector<std::string> printed;
    vm.printHook = [&printed](const std::string& s) { printed.push_back(s); };
    const std::string src = std::string("e = operate(root; def () {}; );\n") + c + "\nprint(\"end\");";
    CompileResult r = Compile({src.begin(), src.end()}, "prog", nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    vm.StartThread(vm.root, vm.LoadCompiled(CodeBuffer::Serialize(r.code), "prog"), vm.NewList(), vm.NewObject());
    testing::internal::CaptureStderr();
    for (int round = 0; round < 1000 && !vm.RunThreads(1000); ++round) {
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(vm.threads.empty());
    const bool ended = !printed.empty() && printed.back() == "end";
    EXPECT_NE(ended, !vm.lastError.empty()) << vm.lastError;
    if (!ended) {
      EXPECT_NE(err.find("[script] ERROR : "), std::string::npos) << err;
    }
  }
}

TEST(CompileRunLimits, RecursionThroughOperatorsStillMeetsTheFrameLimit) {
  std::vector<std::string> printed;
  testing::internal::CaptureStderr();
  Slices("f = def (n) { f(n + 1); }; f(0); print(\"not reached\");", 100000, &printed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(printed.empty());
  EXPECT_NE(err.find("[script] ERROR : call depth limit exceeded (100000 frames)  [prog @"), std::string::npos) << err;
}

}  // namespace
}  // namespace qel
