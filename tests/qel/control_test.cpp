/*
 * Drives the built-in statements __if, __while, __for and __switch directly on one Thread. Native
 * closures that log their names play the parts of conditions and bodies. Rig holds a VM, a thread
 * with an Int handle, shared locals and the log. Push builds the argument list with an empty list
 * first and pushes a call of the named root statement, and RunAll steps the thread to its end.
 * Each test then asserts the order in which conditions, branches and steps ran. The last test
 * assembles a while loop by hand and runs it through the VM's thread scheduler.
 */
#include <gtest/gtest.h>

#include "qel/opcodes.h"
#include "qel/vm.h"
#include "support/qel_asm.h"

using qel::Ref;
using qmr::test::QelAsm;

namespace {

struct Rig {
  qel::VM vm;
  qel::Thread t{&vm};
  Ref locals;
  std::vector<std::string> log;
  Rig() {
    t.handle = vm.NewInt(0);
    locals = vm.NewObject();
  }

  // A closure that logs its name and answers `value` (no answer when null).
  Ref Answer(std::string name, Ref value) {
    return std::make_shared<qel::Native>([this, name, value](qel::Frame& f) {
      log.push_back(name);
      // A null value leaves the thread's result as it was, which is why TruthIsANonzeroInt clears
      // t.result before each round.
      if (value) f.thread->result = value;
      return 0;
    }, nullptr);
  }
  // A condition closure answering from a script of truth values.
  Ref Cond(std::string name, std::vector<int> answers) {
    // The answers are kept in a shared vector so that each call consumes the next one. Once they
    // run out, the closure answers 0, which ends any loop.
    auto left = std::make_shared<std::vector<int>>(answers);
    return std::make_shared<qel::Native>([this, name, left](qel::Frame& f) {
      log.push_back(name);
      int v = 0;
      if (!left->empty()) {
        v = left->front();
        left->erase(left->begin());
      }
      f.thread->result = f.vm().NewInt(v);
      return 0;
    }, nullptr);
  }
  // A closure that stays on the thread and ends with `status` on its step.
  Ref Ending(std::string name, int status) {
    // The first function returns 1 so the frame stays on the thread, and the second returns
    // `status` on its step. The tests use 2 to end a function, 3 for return and 4 for break.
    return std::make_shared<qel::Native>([this, name](qel::Frame&) { return log.push_back(name), 1; },
                                         [status](qel::Frame&) { return status; });
  }
  // Pushes a call of root.<what> with the closures' List first, in `ownLocals`.
  bool Push(const char* what, std::vector<Ref> rest, Ref ownLocals = nullptr) {
    auto args = vm.NewList();
    args->elements.push_back(vm.NewList());
    for (auto& r : rest) args->elements.push_back(r);
    // PushCall returns false when the statement refuses its arguments, for example when __if gets
    // too few of them.
    return t.PushCall(nullptr, vm.root->attrs.at(what), args, ownLocals ? ownLocals : locals);
  }
  // A calling frame with locals of its own; counts the steps it gets once
  // the frames above it are gone.
  int& PushCaller() {
    // The first function returns 1 to stay on the thread. Each later step counts itself and
    // returns 2, so a count of 1 means exactly one statement after the inner frames ran.
    t.PushCall(nullptr, std::make_shared<qel::Native>([](qel::Frame&) { return 1; }, [this](qel::Frame&) {
      ++callerSteps;
      return 2;
    }), nullptr, vm.NewObject());
    return callerSteps;
  }
  int callerSteps = 0;
  // Run with a budget of 100000 steps must report that the thread has finished.
  void RunAll() { ASSERT_TRUE(t.Run(100000)); }
};

}  // namespace

TEST(QelControl, IfRunsTheFirstTrueBranchOnly) {
  Rig r;
  // The argument list holds only the empty list and one closure, so __if is refused and nothing
  // runs.
  EXPECT_FALSE(r.Push("__if", {r.Answer("c", r.vm.NewInt(1))}));  // 2 arguments: nothing
  EXPECT_TRUE(r.log.empty());

  // c1 answers 0 and c2 answers 1, so b2 runs. c3 and the rest are never asked.
  r.Push("__if", {r.Cond("c1", {0}), r.Answer("b1", nullptr), r.Cond("c2", {1}), r.Answer("b2", nullptr),
                  r.Cond("c3", {1}), r.Answer("b3", nullptr), r.Answer("else", nullptr)});
  r.RunAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"c1", "c2", "b2"}));

  // The else part ends the statement whatever it answers.
  r.log.clear();
  // The else closure answers 1, but it is run as a body, not tested as a condition.
  r.Push("__if", {r.Cond("c", {0}), r.Answer("b", nullptr), r.Answer("else", r.vm.NewInt(1))});
  r.RunAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"c", "else"}));
}

TEST(QelControl, TruthIsANonzeroInt) {
  Rig r;
  // A Float 1.0, a String "1", an Int 0 and no answer at all are all false, so b never runs.
  for (Ref answer : {Ref(r.vm.NewFloat(1.0f)), Ref(r.vm.NewString(u"1")), Ref(r.vm.NewInt(0)), Ref()}) {
    r.log.clear();
    r.t.result = nullptr;
    r.Push("__if", {r.Answer("c", answer), r.Answer("b", nullptr)});
    r.RunAll();
    EXPECT_EQ(r.log, std::vector<std::string>{"c"});
  }
}

TEST(QelControl, WhileAndForOrder) {
  Rig r;
  r.Push("__while", {r.Cond("c", {0}), r.Answer("body", nullptr)});
  r.RunAll();
  EXPECT_EQ(r.log, std::vector<std::string>{"c"});
  // A __while with a condition and no body is refused.
  EXPECT_FALSE(r.Push("__while", {r.Cond("c", {1})}));

  r.log.clear();
  // init runs once, then c, body and step repeat until c answers 0. Three trips give eleven log
  // entries.
  r.Push("__for", {r.Answer("init", nullptr), r.Cond("c", {1, 1, 1, 0}), r.Answer("step", nullptr),
                   r.Answer("body", nullptr)});
  r.RunAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"init", "c", "body", "step", "c", "body", "step", "c", "body",
                                             "step", "c"}));
}

TEST(QelControl, BreakInsideIfLeavesTheLoop) {
  Rig r;
  // Caller frame with its own locals, then the while in the function's.
  int& callerSteps = r.PushCaller();
  // body: if (true) { break }
  auto body = std::make_shared<qel::Native>([&](qel::Frame& f) {
    r.log.push_back("body");
    auto args = r.vm.NewList();
    args->elements = {r.vm.NewList(), r.Cond("ic", {1}), r.Ending("brk", 4)};
    // The if is pushed in the body frame's own locals. brk's status 4 leaves both the if and the
    // enclosing while, so c's remaining answers are never asked.
    f.thread->PushCall(nullptr, r.vm.root->attrs.at("__if"), args, f.locals);
    return 0;
  }, nullptr);
  r.Push("__while", {r.Cond("c", {1, 1, 1}), body});
  r.RunAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"c", "body", "ic", "brk"}));
  EXPECT_EQ(callerSteps, 1);  // the statement after the loop ran
}

TEST(QelControl, ReturnInsideForEndsTheFunction) {
  Rig r;
  int& callerSteps = r.PushCaller();
  Ref fnLocals = r.vm.NewObject();
  // The function frame stays on the thread. The for runs in its locals, and ret's status 3 unwinds
  // the for and the function together, so step never runs and c's second answer is unused.
  r.t.PushCall(nullptr, r.Ending("function", 2), nullptr, fnLocals);
  r.Push("__for", {r.Answer("init", nullptr), r.Cond("c", {1, 1}), r.Answer("step", nullptr),
                   r.Ending("ret", 3)}, fnLocals);
  r.RunAll();
  EXPECT_EQ(r.log, (std::vector<std::string>{"function", "init", "c", "ret"}));
  EXPECT_EQ(callerSteps, 1);
}

TEST(QelControl, SwitchComparesThroughEq) {
  for (int v : {2, 5}) {
    for (bool withElse : {true, false}) {
      Rig r;
      std::vector<Ref> args = {r.vm.NewInt(v), r.vm.NewInt(1), r.Answer("one", nullptr), r.vm.NewInt(2),
                               r.Answer("two", nullptr), r.vm.NewInt(3), r.Answer("three", nullptr)};
      // v = 5 matches no case, so only the else body runs, or nothing runs when there is no else.
      if (withElse) args.push_back(r.Answer("else", nullptr));
      r.Push("__switch", args);
      r.RunAll();
      std::vector<std::string> want;
      if (v == 2) want = {"two"};
      else if (withElse) want = {"else"};
      EXPECT_EQ(r.log, want) << v << withElse;
    }
  }

  // A value's own eq decides; a value without eq matches nothing.
  Rig r;
  Ref odd = r.vm.NewObject();
  std::vector<int> asked;
  r.vm.SetNative(odd, "eq", [&](qel::Frame& f) {
    std::int32_t c = 0;
    f.GetInt(0, c);
    asked.push_back(c);
    // The native reads argument 0 as an int and answers it modulo 2. 4 gives 0 and 7 gives 1, so
    // only seven runs, after both values were asked.
    f.thread->result = f.vm().NewInt(c % 2);
    return 0;
  }, nullptr);
  r.Push("__switch", {odd, r.vm.NewInt(4), r.Answer("four", nullptr), r.vm.NewInt(7), r.Answer("seven", nullptr)});
  r.RunAll();
  EXPECT_EQ(asked, (std::vector<int>{4, 7}));
  EXPECT_EQ(r.log, std::vector<std::string>{"seven"});

  r.log.clear();
  // A plain object has no eq of its own, so case 1 does not match and else runs.
  r.Push("__switch", {r.vm.NewObject(), r.vm.NewInt(1), r.Answer("one", nullptr), r.Answer("else", nullptr)});
  r.RunAll();
  EXPECT_EQ(r.log, std::vector<std::string>{"else"});
}

TEST(QelControl, SwitchOnItselfThroughEqIsBounded) {
  // eq runs a switch on its own receiver: every comparison nests a call.
  Rig r;
  Ref self = r.vm.NewObject();
  int depth = 0;
  r.vm.SetNative(self, "eq", [&](qel::Frame& f) {
    ++depth;
    auto args = r.vm.NewList();
    args->elements = {r.vm.NewList(), f.self, r.vm.NewInt(1), r.Answer("x", nullptr)};
    // Each comparison pushes another __switch on the same receiver, which calls eq again. The
    // nesting grows until kMaxCallNesting stops it with an error on stderr, so depth ends exactly
    // at that limit.
    f.thread->PushCall(nullptr, r.vm.root->attrs.at("__switch"), args, f.locals);
    return 0;
  }, nullptr);
  r.Push("__switch", {self, r.vm.NewInt(1), r.Answer("body", nullptr)});
  testing::internal::CaptureStderr();
  r.RunAll();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(depth, qel::kMaxCallNesting);
  EXPECT_NE(err.find("call nesting too deep"), std::string::npos);
  self->attrs.clear();
}

TEST(QelControl, CompiledWhileLoop) {
  // locals.i = 0; while (locals.i.lt(3)) { locals.i.Add(1) }
  auto call = [](QelAsm& a, const char* method, std::function<void(QelAsm&)> args, int n) {
    // The call is made on op_local, then the argument list of n items is built, the message is
    // sent, and its result is pushed.
    a.Op(qel::op_local);
    args(a);
    a.List(n).SendMsg(method).Op(qel::op_pushresult);
  };
  QelAsm cond;
  cond.Op(qel::op_local).GetAttr("i");
  call(cond, "lt", [](QelAsm& a) { a.Int(3); }, 1);
  cond.Op(qel::op_popresult).End();
  QelAsm body;
  body.Op(qel::op_local).GetAttr("i");
  call(body, "Add", [](QelAsm& a) { a.Int(1); }, 1);
  body.Op(qel::op_popstack).End();
  auto def = [](QelAsm& a, const QelAsm& b) {
    // Emits op_def with the body's byte length as a 32-bit operand, followed by the body bytes
    // themselves.
    a.Op(qel::op_def).I32(static_cast<std::int32_t>(b.code.size()));
    a.code.insert(a.code.end(), b.code.begin(), b.code.end());
  };
  QelAsm top;
  // Stores i = 0 in locals, then calls __while with three items: the arguments, the condition
  // closure and the body closure.
  top.Op(qel::op_local).Int(0).SetAttr("i").Op(qel::op_popstack);
  top.Op(qel::op_root);
  call(top, "__while", [&](QelAsm& a) {
    a.Op(qel::op_getargs);
    def(a, cond);
    def(a, body);
  }, 3);
  top.Op(qel::op_popstack).End();

  qel::VM vm;
  auto code = vm.LoadCompiled(qel::CodeBuffer::Serialize(top.code), "loop");
  Ref locals = vm.NewObject();
  testing::internal::CaptureStderr();
  vm.StartThread(vm.root, code, vm.NewList(), locals);
  // RunThreads(10) is called with small budgets until it reports that no thread is left running.
  while (!vm.RunThreads(10)) {
  }
  // The loop must finish without writing anything to stderr, leaving i at 3.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(static_cast<qel::Int&>(*locals->attrs.at("i")).value, 3);
}
