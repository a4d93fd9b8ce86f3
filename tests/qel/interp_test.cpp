/*
 * Runs hand-assembled byte code on a qel::Thread and checks what each opcode leaves on the value
 * stack, in the thread result and on standard error. Machine holds one VM, one thread and one
 * loaded script whose single frame gets the given receiver, argument list and a fresh locals
 * object. The thread handle starts at 0 and reads 1 once an error has aborted the run. Located
 * errors end in the script name and the offset just past the failing instruction and its operand,
 * as in "[t @3]"; result and plain stack underflows and illegal opcodes print bare and let the
 * code go on.
 */
#include <gtest/gtest.h>

#include "qel/opcodes.h"
#include "qel/vm.h"
#include "support/capture.h"
#include "support/qel_asm.h"

using qel::Ref;
using qmr::test::QelAsm;

namespace {

// Runs byte code on a thread of its own, outside the VM's thread list, so
// the value stack can be looked at after the code has ended.
struct Machine {
  qel::VM vm;
  qel::Thread thread{&vm};
  std::shared_ptr<qel::Code> code;

  explicit Machine(const QelAsm& a, Ref self = nullptr, std::vector<Ref> args = {}) {
    thread.handle = vm.NewInt(0);
    // Serialize adds one zero byte after the code, which the raw-buffer tests further down do
    // without.
    code = vm.LoadCompiled(qel::CodeBuffer::Serialize(a.code), "t");
    auto list = vm.NewList();
    list->elements = std::move(args);
    locals = vm.NewObject();
    // PushCall takes the receiver, the code, the argument list and the locals in that order.
    thread.PushCall(std::move(self), code, list, locals);
  }
  // Runs until the thread ends (or `steps` dispatches); true when it ended.
  bool Go(int steps = 10000) { return ended = thread.Run(steps); }
  // Runs as Go and returns what was written to standard error meanwhile.
  std::string GoErr(int steps = 10000) {
    qmr::test::CaptureOutput cap;
    Go(steps);
    return cap.err();
  }
  bool ended = false;
  // at() throws on a bad index, and the cast assumes the slot holds a qel::Int.
  int Int(size_t i) const { return static_cast<qel::Int&>(*thread.stack.at(i)).value; }
  std::string NoDataText() const {
    // Empty unless an error left a NoData in the result; its text is the message without the
    // location suffix.
    return qel::Is(thread.result, qel::Type::NoData) ? static_cast<qel::NoData&>(*thread.result).text : "";
  }
  Ref locals;
};

int IntOf(const Ref& r) { return static_cast<qel::Int&>(*r).value; }

}  // namespace

// Operands are little-endian: an i32 for op_int, a u16 count of UTF-16 units for op_string, the
// IEEE bits for op_float, a u16 byte count before a name, and an i16 exit status.
TEST(QelInterp, OperandEncodings) {
  EXPECT_EQ(QelAsm().Int(-2).code, (std::vector<std::uint8_t>{33, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(QelAsm().Str(u"a\u00e9").code, (std::vector<std::uint8_t>{34, 2, 0, 'a', 0, 0xE9, 0}));
  EXPECT_EQ(QelAsm().Str(u"").code, (std::vector<std::uint8_t>{34, 0, 0}));
  EXPECT_EQ(QelAsm().Float(1.0f).code, (std::vector<std::uint8_t>{36, 0, 0, 0x80, 0x3F}));
  EXPECT_EQ(QelAsm().GetAttr("x").code, (std::vector<std::uint8_t>{56, 1, 0, 'x'}));
  EXPECT_EQ(QelAsm().Exit(3).code, (std::vector<std::uint8_t>{83, 3, 0}));
}

TEST(QelInterp, Literals) {
  QelAsm a;
  a.Op(qel::op_object).Int(-7).Str(u"hi").Float(2.5f);
  a.Op(qel::op_def).I32(2).Op(qel::op_nop).End();
  a.Op(qel::op_end);
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  auto& s = m.thread.stack;
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0]->Type(), qel::Type::Obj);
  EXPECT_TRUE(s[0]->attrs.count("SetValue"));
  EXPECT_EQ(m.Int(1), -7);
  EXPECT_TRUE(s[1]->attrs.count("Stop"));
  EXPECT_EQ(static_cast<qel::String&>(*s[2]).text, u"hi");
  EXPECT_EQ(static_cast<qel::Float&>(*s[3]).value, 2.5f);
  auto& fn = static_cast<qel::Code&>(*s[4]);
  EXPECT_EQ(fn.buffer, m.code->buffer);
  // The entry is the offset just past the def operand: op_object 1, op_int 5, op_string "hi" 1 + 2
  // + 4 = 7, op_float 5 and op_def with its i32 5, so 23.
  EXPECT_EQ(fn.entry, 1u + 5 + 7 + 5 + 5);
  EXPECT_EQ(fn.pc, 0u);
  EXPECT_TRUE(fn.attrs.empty());
  // The body (op_nop, op_end) was skipped: the frame ended at the last op_end.
  EXPECT_EQ(cap, "[script] ERROR : op_end: stack error (5 stacks)\n");
}

TEST(QelInterp, ListCollectsTopValues) {
  struct Case {
    int pushed, count;
    std::vector<int> want;
  };
  // A count above the number of values takes them all, zero or a negative count gives an empty
  // list, and the values keep their push order, so taking 2 of 1, 2, 3 gives {2, 3}.
  for (const Case& c : {Case{3, 3, {1, 2, 3}}, Case{3, 2, {2, 3}}, Case{2, 5, {1, 2}},
                        Case{2, 0, {}}, Case{2, -1, {}}}) {
    QelAsm a;
    for (int i = 1; i <= c.pushed; ++i) a.Int(i);
    a.List(c.count);
    Machine m(a);
    // One dispatch per push plus one for op_list, so nothing ends the frame and the list is still
    // on the stack.
    m.Go(c.pushed + 1);
    ASSERT_FALSE(m.thread.stack.empty());
    auto& l = static_cast<qel::List&>(*m.thread.stack.back());
    ASSERT_EQ(l.elements.size(), c.want.size()) << c.count;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(IntOf(l.elements[i]), c.want[i]);
    EXPECT_TRUE(l.attrs.count("push_back"));
  }
}

TEST(QelInterp, FrameValues) {
  qel::VM* vmp = nullptr;
  QelAsm a;
  a.Op(qel::op_root).Op(qel::op_this).Op(qel::op_local).Op(qel::op_getargs);
  a.Op(qel::op_getargv).I16(1).Op(qel::op_pushresult);
  Ref self = std::make_shared<qel::Obj>();
  Ref arg1 = std::make_shared<qel::Int>(5);
  Machine m(a, self, {nullptr, arg1});
  vmp = &m.vm;
  m.thread.result = arg1;
  // Six dispatches run exactly the six ops, leaving the frame live so its stack can be read.
  m.Go(6);
  auto& s = m.thread.stack;
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], vmp->root);
  EXPECT_EQ(s[1], self);
  EXPECT_EQ(s[2], m.locals);
  EXPECT_EQ(s[3], m.thread.frames.front().args);
  EXPECT_EQ(s[4], arg1);  // the very object, not a copy
  EXPECT_EQ(s[5], arg1);
}

TEST(QelInterp, GetargvRange) {
  for (int idx : {-1, 2}) {
    QelAsm a;
    // With two arguments only 0 and 1 are in range, so both -1 and 2 fail.
    a.Op(qel::op_getargv).I16(static_cast<std::int16_t>(idx)).End();
    Machine m(a, nullptr, {nullptr, nullptr});
    std::string cap = m.GoErr();
    EXPECT_TRUE(m.ended);
    std::string msg = "op_getargv: range error " + std::to_string(idx);
    EXPECT_EQ(m.NoDataText(), msg);
    // @3 is the offset after op_getargv and its i16.
    EXPECT_EQ(cap, "[script] ERROR : " + msg + "  [t @3]\n");
    EXPECT_EQ(m.thread.handle->value, 1);  // aborted
  }
}

TEST(QelInterp, ResultAndStackUnderflowsAreBareAndGoOn) {
  QelAsm a;
  a.Op(qel::op_popresult).Op(qel::op_popstack).GetAttr("x").SetAttr("y");
  a.Int(4).Op(qel::op_popresult).Int(9).Op(qel::op_popstack).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(cap,
            "[script] ERROR : op_popresult: stack under flow\n"
            "[script] ERROR : op_popstack: stack under flow\n"
            "[script] ERROR : op_getattr: stack under flow\n"
            "[script] ERROR : op_setattr: stack under flow\n");
  // These underflows do not abort: the code after them still runs, so the later op_popresult
  // stores 4.
  EXPECT_EQ(IntOf(m.thread.result), 4);
  EXPECT_TRUE(m.thread.stack.empty());
  EXPECT_EQ(m.thread.handle->value, 0);
}

TEST(QelInterp, AttributesAndTheMissingNameHook) {
  QelAsm a;
  a.Op(qel::op_root).Int(6).SetAttr("x").Op(qel::op_popstack);
  a.Op(qel::op_root).GetAttr("x");
  a.Op(qel::op_root).GetAttr("hooked");
  a.End();
  Machine m(a);
  std::vector<std::pair<std::string, bool>> asked;
  // The hook gets the target, the name and whether the lookup is for a call; op_getattr passes
  // false.
  m.vm.missingHook = [&](const Ref&, const std::string& n, bool call) -> Ref {
    asked.emplace_back(n, call);
    return n == "hooked" ? m.vm.NewInt(8) : nullptr;
  };
  std::string cap = m.GoErr();
  ASSERT_EQ(m.thread.stack.size(), 2u);
  EXPECT_EQ(m.Int(0), 6);
  EXPECT_EQ(m.thread.stack[0], m.vm.root->attrs.at("x"));
  EXPECT_EQ(m.Int(1), 8);
  // The hook is asked only for names the object lacks: "x" was found and never reached it.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"hooked", false}}));

  // A hook that answers nothing leaves the name missing.
  QelAsm b;
  b.Op(qel::op_root).GetAttr("nope").End();
  Machine m2(b);
  m2.vm.missingHook = [](const Ref&, const std::string&, bool) { return Ref(); };
  std::string cap2 = m2.GoErr();
  EXPECT_TRUE(m2.ended);
  // @8 counts op_root, op_getattr, the u16 length and the four name bytes.
  EXPECT_EQ(cap2, "[script] ERROR : op_getattr: attribute not found: nope  [t @8]\n");
  EXPECT_EQ(m2.thread.handle->value, 1);
}

TEST(QelInterp, EmptyAttributeValuesAreNeverDereferenced) {
  QelAsm a;
  // root.e = result (empty); push root.e; root.e() calls nothing.
  a.Op(qel::op_root).Op(qel::op_pushresult).SetAttr("e").Op(qel::op_popstack);
  a.Op(qel::op_root).GetAttr("e").Op(qel::op_popstack);
  a.Op(qel::op_root).Op(qel::op_local).List(0).SendMsg("e");
  a.Op(qel::op_pushresult).Op(qel::op_new).Op(qel::op_popstack).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  // Neither the read, the send nor op_new on the empty value reports anything or aborts.
  EXPECT_EQ(cap, "");
  EXPECT_EQ(m.thread.handle->value, 0);
}

TEST(QelInterp, SetattrCycleIsRefused) {
  QelAsm a;
  a.Op(qel::op_root).Op(qel::op_root).SetAttr("me").End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(m.NoDataText(), "op_setattr: recurse error");
  // @7 counts two op_root, op_setattr, its u16 length and "me"; the stored value would have been
  // root itself.
  EXPECT_EQ(cap, "[script] ERROR : op_setattr: recurse error  [t @7]\n");
  EXPECT_EQ(m.thread.handle->value, 1);
  // Both operands were popped before the refusal.
  EXPECT_TRUE(m.thread.stack.empty());
}

TEST(QelInterp, SendmsgCallsWithReceiverArgumentsAndLocals) {
  QelAsm a;
  // op_sendmsg takes the receiver, the locals and the argument list from the stack, pushed in that
  // order, and the name as its operand.
  a.Op(qel::op_root).Op(qel::op_local).Int(1).Int(2).List(2).SendMsg("f");
  a.Op(qel::op_pushresult).Op(qel::op_popresult).End();
  Machine m(a);
  Ref seenSelf, seenLocals;
  size_t argc = 0;
  // The native answers through the thread result.
  m.vm.SetNative(m.vm.root, "f", [&](qel::Frame& f) {
    seenSelf = f.self;
    seenLocals = f.locals;
    argc = f.ArgCount();
    f.thread->result = f.vm().NewInt(77);
    return 0;
  }, nullptr);
  EXPECT_TRUE(m.Go());
  EXPECT_EQ(seenSelf, m.vm.root);
  EXPECT_EQ(seenLocals, m.locals);
  EXPECT_EQ(argc, 2u);
  EXPECT_EQ(IntOf(m.thread.result), 77);
}

TEST(QelInterp, CallFailures) {
  struct Case {
    QelAsm code;
    std::string err;
  };
  std::vector<Case> cases;
  {
    QelAsm a;
    a.Op(qel::op_root).Op(qel::op_local).SendMsg("f");
    // Only two of the three operands are there; @6 counts op_root, op_local, op_sendmsg, its
    // length and "f".
    cases.push_back({a, "op_sendmsg: stack under flow  [t @6]"});
  }
  {
    QelAsm a;
    a.Op(qel::op_root).Op(qel::op_local).Int(0).SendMsg("f");
    // The third operand is an Int, not a list; @11 adds the five bytes of op_int.
    cases.push_back({a, "op_sendmsg: argument error  [t @11]"});
  }
  {
    QelAsm a;
    a.Op(qel::op_root).Op(qel::op_local).List(0).SendMsg("f");
    // List(0) is five bytes as well, so @11 again; root has no "f" and no hook is set.
    cases.push_back({a, "op_sendmsg: attribute not found: f  [t @11]"});
  }
  {
    QelAsm a;
    a.Op(qel::op_local).Op(qel::op_root).List(0).Op(qel::op_operate);
    // op_operate wants four values, the locals, the receiver, the callee and the argument list;
    // three give an underflow at 1 + 1 + 5 + 1 = 8.
    cases.push_back({a, "op_operate: stack under flow  [t @8]"});
  }
  {
    QelAsm a;
    a.Op(qel::op_local).Op(qel::op_root).Op(qel::op_root).Int(0).Op(qel::op_operate);
    // Four values, but the last is not a list: an argument error after 1 + 1 + 1 + 5 + 1 = 9
    // bytes.
    cases.push_back({a, "op_operate: argument error  [t @9]"});
  }
  {
    QelAsm a;
    a.Op(qel::op_new);
    cases.push_back({a, "op_new: stack under flow  [t @1]"});
  }
  for (auto& c : cases) {
    c.code.End();
    Machine m(c.code);
    std::string cap = m.GoErr();
    // Unlike the bare underflows earlier, these carry a location and abort the thread.
    EXPECT_TRUE(m.ended);
    EXPECT_EQ(cap, "[script] ERROR : " + c.err + "\n");
    EXPECT_EQ(m.thread.handle->value, 1);
  }
}

TEST(QelInterp, OperateRunsADefinedFunctionThatReturns) {
  // def(x) { result = args[0]; return } called with 5, then a value after.
  QelAsm body;
  body.Op(qel::op_getargv).I16(0).Op(qel::op_popresult).Exit(3).End();
  QelAsm a;
  a.Op(qel::op_local).Op(qel::op_this);
  // The def operand is the body's byte length; the body bytes follow it directly and op_def steps
  // over them.
  a.Op(qel::op_def).I32(static_cast<std::int32_t>(body.code.size()));
  a.code.insert(a.code.end(), body.code.begin(), body.code.end());
  // op_operate pops its four operands and pushes nothing, so op_end finds an empty stack; exit
  // status 3 returns from the callee, whose result 5 survives the push and pop after it.
  a.Int(5).List(1).Op(qel::op_operate).Op(qel::op_pushresult).Op(qel::op_popresult).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(IntOf(m.thread.result), 5);
  EXPECT_EQ(cap, "");
}

TEST(QelInterp, NewClonesAndExitStatuses) {
  QelAsm a;
  // op_new replaces the top value with a clone, here of 1; on the empty result it leaves an empty
  // slot.
  a.Int(1).Op(qel::op_new).Op(qel::op_pushresult).Op(qel::op_new);
  Machine m(a);
  m.Go(4);
  auto& s = m.thread.stack;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(m.Int(0), 1);
  EXPECT_EQ(s[1], nullptr);

  // op_exit returns its operand; 2 behaves as op_end.
  for (int st : {2, 3, 4, 7}) {
    QelAsm e;
    e.Exit(static_cast<std::int16_t>(st)).Int(1);
    Machine me(e);
    // One dispatch runs only the op_exit, so the status is read before the Int after it runs.
    me.Go(1);
    EXPECT_EQ(me.thread.frames.front().status, static_cast<std::uint32_t>(st));
  }
}

TEST(QelInterp, EndChecksTheStack) {
  QelAsm a;
  a.Int(1).Int(2).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(cap, "[script] ERROR : op_end: stack error (2 stacks)\n");

  // A callee that pops below its base: the difference is negative.
  QelAsm b;
  // Outer stack before the call: 9 and 8, then the four operands op_operate takes.
  b.Int(9).Int(8).Op(qel::op_local).Op(qel::op_this);
  QelAsm body;
  // op_list reaches below the callee's base: with only 9 and 8 left it takes those two and pushes
  // one list, a net change of -1 that op_exit 2 reports as op_end does.
  body.List(5).Exit(2);
  b.Op(qel::op_def).I32(static_cast<std::int32_t>(body.code.size()));
  b.code.insert(b.code.end(), body.code.begin(), body.code.end());
  b.List(0).Op(qel::op_operate).End();
  Machine m2(b);
  std::string cap2 = m2.GoErr();
  EXPECT_NE(cap2.find("op_end: stack error (-1 stacks)"), std::string::npos) << cap2;
}

TEST(QelInterp, IllegalOpcodesAreSkipped) {
  QelAsm a;
  // Opcodes 1, 85 and 255 are not defined; each is reported and skipped, so the Int 3 still lands
  // in the result.
  a.Op(1).Int(3).Op(85).Op(255).Op(qel::op_popresult).Op(qel::op_nop).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(cap,
            "[script] ERROR : Illegal op-code:1\n"
            "[script] ERROR : Illegal op-code:85\n"
            "[script] ERROR : Illegal op-code:255\n");
  EXPECT_EQ(IntOf(m.thread.result), 3);
}

TEST(QelInterp, BackReferenceNames) {
  QelAsm a;
  a.Op(qel::op_root).Int(4).SetAttr("val").Op(qel::op_popstack);
  // op_root 1 + op_int 5 + op_setattr 1 + its u16 length 2: the characters of "val" start at
  // offset 9.
  const std::int64_t recordChars = 1 + 5 + 1 + 2;  // "val" starts here
  a.Op(qel::op_root).Op(qel::op_getattr);
  const std::int64_t after = static_cast<std::int64_t>(a.Here()) + 2;
  // A back reference is measured from the byte just past its own i16 operand to the first
  // character of the earlier name.
  a.I16(static_cast<std::int16_t>(recordChars - after));
  a.Op(qel::op_popresult).End();
  Machine m(a);
  std::string cap = m.GoErr();
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(cap, "");
  EXPECT_EQ(IntOf(m.thread.result), 4);
}

TEST(QelInterp, TruncatedAndOutOfRangeOperandsEndTheFrame) {
  // Each program has a malformed operand; the frame ends quietly, with nothing on standard error
  // and the handle left at 0.
  std::vector<std::vector<std::uint8_t>> bad = {
      {qel::op_int, 1, 2},                         // i32 cut short
      {qel::op_float, 0},                          // f32 cut short
      {qel::op_string, 5, 0, 'a', 0},              // fewer units than counted
      {qel::op_getargv, 0},                        // i16 cut short
      {qel::op_getattr, 9, 0, 'x'},                // name past the end
      {qel::op_root, qel::op_getattr, 0xFE, 0xFF}, // back ref to the operand itself
      {qel::op_root, qel::op_getattr, 0x00, 0x80}, // back ref before the code
      {qel::op_def, 0xFF, 0xFF, 0xFF, 0xFF},       // negative body length
      {qel::op_def, 100, 0, 0, 0, qel::op_nop},    // body past the end
      {qel::op_exit},                              // status missing
  };
  for (const auto& code : bad) {
    qel::VM vm;
    qel::Thread t(&vm);
    t.handle = vm.NewInt(0);
    auto c = std::make_shared<qel::Code>();
    c->buffer = std::make_shared<qel::CodeBuffer>();
    c->buffer->code = code;  // raw: no op_end appended
    t.PushCall(nullptr, c, nullptr, nullptr);
    bool ended;
    std::string err;
    {
      qmr::test::CaptureOutput cap;
      ended = t.Run(100);
      err = cap.err();
    }
    EXPECT_TRUE(ended) << int(code[0]);
    EXPECT_EQ(err, "") << int(code[0]);
    EXPECT_EQ(t.handle->value, 0);
  }
}

TEST(QelInterp, EndOfCodeWithoutEnd) {
  qel::VM vm;
  qel::Thread t(&vm);
  t.handle = vm.NewInt(0);
  auto c = std::make_shared<qel::Code>();
  c->buffer = std::make_shared<qel::CodeBuffer>();
  c->buffer->code = {qel::op_nop};
  c->entry = 0;
  t.PushCall(nullptr, c, nullptr, nullptr);
  // One dispatch runs the op_nop and the thread is still live; the next run finds no code left and
  // ends.
  EXPECT_FALSE(t.Run(1));
  EXPECT_TRUE(t.Run(2));
}

TEST(QelInterp, RecursionStopsAtTheFrameLimit) {
  // root.f = def() { root.f() }; root.f()
  QelAsm body;
  // The body sends "f" to root again, so each call pushes another frame until the limit stops it.
  body.Op(qel::op_root).Op(qel::op_local).List(0).SendMsg("f").End();
  QelAsm a;
  a.Op(qel::op_root).Op(qel::op_def).I32(static_cast<std::int32_t>(body.code.size()));
  a.code.insert(a.code.end(), body.code.begin(), body.code.end());
  a.SetAttr("f").Op(qel::op_popstack);
  a.Op(qel::op_root).Op(qel::op_local).List(0).SendMsg("f").End();
  Machine m(a);
  // A step count large enough for the frame limit to be reached first.
  std::string cap = m.GoErr(100000000);
  EXPECT_TRUE(m.ended);
  EXPECT_EQ(m.thread.handle->value, 1);
  EXPECT_NE(cap.find("[script] ERROR : call depth limit exceeded (100000 frames)  [t @"),
            std::string::npos);
  // Removes root.f so the root object no longer holds the recursive function.
  m.vm.root->attrs.erase("f");
}
