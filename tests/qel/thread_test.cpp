/*
 * Checks how a VM runs script threads frame by frame, using Native callees made of an enter
 * function, run when a call is pushed, and a step function polled on later runs. An enter result
 * of 1 keeps a frame and 0 leaves none. A step result of 1 keeps the frame for the next turn and 2
 * pops it. 3 unwinds like a return, 4 like a break to the nearest loop frame, and 5, 6 or -1 end
 * the thread. A thread's handle is an Int: the tests write 2 to suspend, 0 to resume and 1 to
 * stop, and an abort sets it to 1.
 */
#include <gtest/gtest.h>

#include "qel/vm.h"
#include "support/capture.h"

using qel::Ref;

namespace {

// A native that stays on its thread; `step` decides each step's status.
Ref Waiting(std::function<int(qel::Frame&)> step, bool loop = false) {
  // The enter function returns 1, so PushCall keeps a frame and the step function is polled on
  // later runs.
  return std::make_shared<qel::Native>(
      [loop](qel::Frame& f) {
        // A set loop flag makes this frame the target that a break status unwinds to.
        f.loop = loop ? 1 : 0;
        return 1;
      },
      std::move(step));
}

}  // namespace

TEST(QelThread, RunWithZeroBudgetRunsNothing) {
  qel::VM vm;
  int steps = 0;
  auto h = vm.StartThread(nullptr, Waiting([&](qel::Frame&) { return ++steps, 0; }), nullptr, nullptr);
  qel::Thread& t = vm.threads.front();
  // A zero or negative budget runs no step, and an unfinished thread reports false.
  EXPECT_FALSE(t.Run(0));
  EXPECT_FALSE(t.Run(-3));
  EXPECT_EQ(steps, 0);
  t.Abort();
  // Once aborted, the thread reports finished even with no budget, and its handle reads 1.
  EXPECT_TRUE(t.Run(0));
  EXPECT_EQ(h->value, 1);
}

TEST(QelThread, OneShotNativeLeavesNoFrame) {
  qel::VM vm;
  qel::Thread t(&vm);
  t.handle = vm.NewInt(0);
  auto n = std::make_shared<qel::Native>([](qel::Frame& f) {
    f.thread->result = f.vm().NewInt(5);
    return 0;
  }, nullptr);
  // An enter result of 0 makes the call one-shot: PushCall returns false, pushes no frame, and the
  // result is already set.
  EXPECT_FALSE(t.PushCall(nullptr, n, nullptr, nullptr));
  EXPECT_TRUE(t.frames.empty());
  EXPECT_EQ(static_cast<qel::Int&>(*t.result).value, 5);
}

TEST(QelThread, YieldingNativeIsPolledOncePerRunThreads) {
  qel::VM vm;
  int polls = 0;
  // The step yields on its first two polls and reports done on the third.
  vm.StartThread(nullptr, Waiting([&](qel::Frame&) { return ++polls < 3 ? 1 : 2; }), nullptr, nullptr);
  // A step that returns 1 ends the thread's turn, so a budget of 100 still polls it only once per
  // RunThreads call.
  EXPECT_FALSE(vm.RunThreads(100));
  EXPECT_EQ(polls, 1);
  EXPECT_FALSE(vm.RunThreads(100));
  EXPECT_EQ(polls, 2);
  EXPECT_TRUE(vm.RunThreads(100));  // third poll is done, the frame pops
  EXPECT_EQ(polls, 3);
}

TEST(QelThread, ReturnAndBreakUnwind) {
  struct Case {
    const char* what;
    int status;
    size_t framesLeft;
  };
  // Frames, bottom first: caller (own locals), function, loop, if, body
  // (the last four share the function's locals).
  for (const Case& c : {Case{"return", 3, 1}, Case{"break", 4, 2}, Case{"done", 2, 4}}) {
    SCOPED_TRACE(c.what);
    qel::VM vm;
    qel::Thread t(&vm);
    t.handle = vm.NewInt(0);
    Ref callerLocals = vm.NewObject(), fnLocals = vm.NewObject();
    ASSERT_TRUE(t.PushCall(nullptr, Waiting([](qel::Frame&) { return 1; }), nullptr, callerLocals));
    ASSERT_TRUE(t.PushCall(nullptr, Waiting([](qel::Frame&) { return 1; }), nullptr, fnLocals));
    ASSERT_TRUE(t.PushCall(nullptr, Waiting([](qel::Frame&) { return 1; }, true), nullptr, fnLocals));
    ASSERT_TRUE(t.PushCall(nullptr, Waiting([](qel::Frame&) { return 1; }), nullptr, fnLocals));
    int s = c.status;
    ASSERT_TRUE(t.PushCall(nullptr, Waiting([s](qel::Frame&) { return s; }), nullptr, fnLocals));
    t.Push(vm.NewInt(1));
    // Run returns false because frames remain.
    EXPECT_FALSE(t.Run(2));  // the body's step, then the unwind
    EXPECT_EQ(t.frames.size(), c.framesLeft);
    EXPECT_EQ(t.stack.size(), 1u);  // unwinding leaves the value stack alone
  }
}

TEST(QelThread, BreakWithoutLoopAndOddStatusesEndTheThread) {
  // Status 4 finds no loop frame and 3 unwinds the only frame; all five statuses finish the thread
  // in one call.
  for (int s : {4, 3, 5, 6, -1}) {
    SCOPED_TRACE(s);
    qel::VM vm;
    auto h = vm.StartThread(nullptr, Waiting([s](qel::Frame&) { return s; }), nullptr, nullptr);
    vm.threads.front().Push(vm.NewInt(1));
    EXPECT_TRUE(vm.RunThreads(10));
    EXPECT_EQ(h->value, s == 5 ? 1 : 0);  // only an abort marks the handle
  }
}

TEST(QelThread, SuspendAndResumeKeepFramesAndStack) {
  qel::VM vm;
  int steps = 0;
  auto h = vm.StartThread(nullptr, Waiting([&](qel::Frame&) { return ++steps, 1; }), nullptr, nullptr);
  qel::Thread& t = vm.threads.front();
  t.Push(vm.NewInt(42));
  vm.RunThreads(5);
  EXPECT_EQ(steps, 1);
  // A handle of 2 suspends the thread: the next four calls run no step, and frames and stack stay
  // as they were.
  h->value = 2;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(vm.RunThreads(5));
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(t.frames.size(), 1u);
  ASSERT_EQ(t.stack.size(), 1u);
  EXPECT_EQ(static_cast<qel::Int&>(*t.stack[0]).value, 42);
  h->value = 0;
  vm.RunThreads(5);
  EXPECT_EQ(steps, 2);
  h->value = 1;  // stop
  EXPECT_TRUE(vm.RunThreads(5));
  EXPECT_EQ(steps, 2);
}

TEST(QelThread, ThreadStartedDuringWalkRunsOnNextCall) {
  qel::VM vm;
  int childSteps = 0;
  bool started = false;
  vm.StartThread(nullptr, Waiting([&](qel::Frame& f) {
    if (!started) {
      started = true;
      // The child is added to vm.threads during this walk but is not stepped until the next
      // RunThreads call.
      f.vm().StartThread(nullptr, Waiting([&](qel::Frame&) { return ++childSteps, 1; }), nullptr, nullptr);
    }
    return 1;
  }), nullptr, nullptr);
  vm.RunThreads(10);
  EXPECT_TRUE(started);
  EXPECT_EQ(vm.threads.size(), 2u);
  EXPECT_EQ(childSteps, 0);
  vm.RunThreads(10);
  EXPECT_EQ(childSteps, 1);
}

TEST(QelThread, EnterFalseRemovesOnlyItsOwnFrame) {
  qel::VM vm;
  qel::Thread t(&vm);
  t.handle = vm.NewInt(0);
  Ref inner = Waiting([](qel::Frame&) { return 1; });
  auto outer = std::make_shared<qel::Native>([&](qel::Frame& f) {
    // The inner call's enter returns 1, so its frame stays. The outer enter then returns 0, which
    // drops only the outer call's frame, leaving the one frame checked below.
    f.thread->PushCall(nullptr, inner, nullptr, nullptr);
    return 0;
  }, nullptr);
  EXPECT_FALSE(t.PushCall(nullptr, outer, nullptr, nullptr));
  ASSERT_EQ(t.frames.size(), 1u);
  // The inner frame runs a clone: `inner` is still held here.
  EXPECT_NE(t.frames.front().callee, inner);
  EXPECT_EQ(t.frames.front().callee->Type(), qel::Type::Native);
}

TEST(QelThread, SharedCalleeRunsOnClone) {
  qel::VM vm;
  qel::Thread t(&vm);
  t.handle = vm.NewInt(0);
  Ref held = Waiting([](qel::Frame&) { return 1; });
  // A callee still held here is not run itself; its frame gets a different object.
  ASSERT_TRUE(t.PushCall(nullptr, held, nullptr, nullptr));
  EXPECT_NE(t.frames.front().callee, held);
  ASSERT_TRUE(t.PushCall(nullptr, Waiting([](qel::Frame&) { return 1; }), nullptr, nullptr));
  // The temporary callee has no other owner, so the frame's callee is held only by the frame.
  EXPECT_EQ(t.frames.front().callee.use_count(), 1);
  EXPECT_EQ(t.frames.front().args->elements.size(), 0u);  // a List is always there
}

TEST(QelThread, AbortFromInsideAStepIsSafe) {
  qel::VM vm;
  // Aborting from inside a running step, then returning, finishes the thread cleanly with its
  // handle set to 1.
  auto h = vm.StartThread(nullptr, Waiting([](qel::Frame& f) {
    f.thread->Abort();
    return 0;
  }), nullptr, nullptr);
  EXPECT_TRUE(vm.RunThreads(10));
  EXPECT_EQ(h->value, 1);
}

Ref Recursing() {
  return Waiting([](qel::Frame& f) {
    // Each step pushes another Recursing call onto the same thread, so frames pile up until the
    // thread's frame limit stops them.
    f.thread->PushCall(nullptr, Recursing(), nullptr, nullptr);
    return 0;
  });
}

TEST(QelThread, RunawayRecursionIsStoppedAtTheFrameLimit) {
  qel::VM vm;
  qmr::test::CaptureOutput cap;
  auto h = vm.StartThread(nullptr, Recursing(), nullptr, nullptr);
  EXPECT_TRUE(vm.RunThreads(1000000));
  EXPECT_EQ(h->value, 1);
  // Hitting the frame limit ends the thread as an abort (handle 1) and writes this one error line.
  EXPECT_EQ(cap.err(), "[script] ERROR : call depth limit exceeded (100000 frames)\n");
}

TEST(QelVM, CallNestingIsBounded) {
  qel::VM vm;
  int depth = 0, maxDepth = 0;
  Ref self;
  std::shared_ptr<qel::Native> rec = std::make_shared<qel::Native>();
  // The lambda holds only a weak pointer, so rec does not own itself through its own enter
  // function.
  std::weak_ptr<qel::Native> weak = rec;
  rec->enter = [&, weak](qel::Frame& f) {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    // Each enter calls Call again, one level deeper. At kMaxCallNesting the innermost Call returns
    // null, so that level stores NewInt(depth), which equals kMaxCallNesting. Every outer level
    // passes that result back up unchanged.
    Ref r = f.vm().Call(nullptr, weak.lock(), nullptr, nullptr);
    f.thread->result = r ? r : f.vm().NewInt(depth);
    --depth;
    return 0;
  };
  qmr::test::CaptureOutput cap;
  Ref r = vm.Call(nullptr, rec, nullptr, nullptr);
  EXPECT_EQ(maxDepth, qel::kMaxCallNesting);
  ASSERT_TRUE(qel::Is(r, qel::Type::Int));
  EXPECT_EQ(static_cast<qel::Int&>(*r).value, qel::kMaxCallNesting);
  EXPECT_NE(cap.err().find("[script] ERROR : call nesting too deep"), std::string::npos);
}

TEST(QelVM, CallOfAWaitingFunctionGivesUp) {
  qel::VM vm;
  long polls = 0;
  auto r0 = vm.NewInt(3);
  auto waiting = Waiting([&](qel::Frame& f) {
    if (++polls == 1) f.thread->result = r0;
    return 1;
  });
  // The step never reports done, so Call gives up after 1000000 polls and returns the result
  // stored on the first poll.
  Ref r = vm.Call(nullptr, waiting, nullptr, nullptr);
  EXPECT_EQ(polls, 1000000);
  EXPECT_EQ(r, r0);
}
