/*
 * Unit tests of a bare qel VM: its random hook, error formatting, dotted-path lookup from root,
 * value factories, Frame's typed argument getters and the root thread functions reached through
 * Thread::PushCall. Each test builds its own VM and captures output where it checks what gets
 * printed.
 */
#include <gtest/gtest.h>

#include "qel/vm.h"
#include "support/capture.h"

using qel::Ref;

TEST(QelVM, DefaultRandomGenerator) {
  qel::VM vm;
  // A fresh VM's first draw is fixed, and the test checks that the next thousand draws are not
  // negative.
  EXPECT_EQ(vm.randomHook(), 1481765933);
  for (int i = 0; i < 1000; ++i) {
    int v = vm.randomHook();
    EXPECT_GE(v, 0);
  }
  qel::VM other;  // each VM has its own state
  EXPECT_EQ(other.randomHook(), 1481765933);
}

TEST(QelVM, ErrorFormats) {
  qel::VM vm;
  qmr::test::CaptureOutput cap;
  vm.Error("boom");
  EXPECT_EQ(vm.lastError, "boom");
  qel::Code code;
  code.buffer = std::make_shared<qel::CodeBuffer>();
  code.buffer->name = "town";
  code.pc = 17;
  // ErrorAt appends two spaces and the buffer name with the pc in brackets, so "town" at pc 17
  // gives "...  [town @17]".
  vm.ErrorAt(code, "op_new: stack under flow");
  EXPECT_EQ(vm.lastError, "op_new: stack under flow  [town @17]");
  // Both messages also go to standard error behind the "[script] ERROR : " prefix, and nothing
  // goes to standard output.
  EXPECT_EQ(cap.err(), "[script] ERROR : boom\n[script] ERROR : op_new: stack under flow  [town @17]\n");
  EXPECT_EQ(cap.out(), "");
}

TEST(QelVM, FindPath) {
  qel::VM vm;
  Ref chara = vm.NewObject();
  Ref fn = vm.NewInt(1);
  chara->attrs["PathAllInit"] = fn;
  vm.root->attrs["Character"] = chara;
  Ref holder, value;
  // A dotted path walks from root: holder is the object that owns the last component, and value is
  // that component's attribute.
  EXPECT_TRUE(vm.FindPath("Character.PathAllInit", holder, value));
  EXPECT_EQ(holder, chara);
  EXPECT_EQ(value, fn);
  // On failure both outputs are reset to NoData rather than left holding the previous match.
  EXPECT_FALSE(vm.FindPath("Nobody.PathAllInit", holder, value));
  EXPECT_TRUE(qel::Is(holder, qel::Type::NoData));
  EXPECT_TRUE(qel::Is(value, qel::Type::NoData));
  // With a single component, the holder is root itself.
  EXPECT_TRUE(vm.FindPath("Character", holder, value));
  EXPECT_EQ(holder, vm.root);
  EXPECT_EQ(value, chara);
  // A trailing dot leaves an empty last component, which is not found.
  EXPECT_FALSE(vm.FindPath("Character.", holder, value));
}

TEST(QelVM, FactoriesMakeDistinctValues) {
  qel::VM vm;
  // Each factory call allocates a new value, so two Ints of 4 are distinct, and changing one
  // leaves the other at 4.
  auto a = vm.NewInt(4), b = vm.NewInt(4);
  EXPECT_NE(a, b);
  a->value = 9;
  EXPECT_EQ(b->value, 4);
  auto l1 = vm.NewList(), l2 = vm.NewList();
  EXPECT_NE(l1, l2);
  EXPECT_TRUE(l1->elements.empty());
  // Elements a script pushed onto the List prototype are not inherited.
  static_cast<qel::List&>(*vm.listProto).elements.push_back(a);
  EXPECT_TRUE(vm.NewList()->elements.empty());
  auto nd = vm.NewNoData("x");
  EXPECT_TRUE(nd->attrs.empty());
  EXPECT_EQ(vm.NewString(u"hi")->text, u"hi");
  EXPECT_EQ(vm.NewFloat(1.5f)->value, 1.5f);
}

TEST(QelVM, FrameArgumentAccess) {
  qel::VM vm;
  qel::Thread t(&vm);
  qel::Frame f;
  f.thread = &t;
  f.args = vm.NewList();
  // The nullptr element counts toward ArgCount but reads back as no argument.
  f.args->elements = {vm.NewInt(3), vm.NewFloat(2.5f), vm.NewString(u"s"), nullptr};
  std::int32_t i = -1;
  float x = -1;
  EXPECT_EQ(f.ArgCount(), 4u);
  EXPECT_TRUE(f.GetInt(0, i));
  EXPECT_EQ(i, 3);
  // A failed getter leaves its output untouched, so i keeps 3.
  EXPECT_FALSE(f.GetInt(1, i));
  EXPECT_EQ(i, 3);
  // GetFloat converts an Int argument, but it does not convert a String.
  EXPECT_TRUE(f.GetFloat(0, x));
  EXPECT_EQ(x, 3.0f);
  EXPECT_TRUE(f.GetFloat(1, x));
  EXPECT_EQ(x, 2.5f);
  EXPECT_FALSE(f.GetFloat(2, x));
  ASSERT_NE(f.GetString(2), nullptr);
  EXPECT_EQ(*f.GetString(2), u"s");
  // GetString gives null for a non-string argument instead of converting it.
  EXPECT_EQ(f.GetString(0), nullptr);
  EXPECT_EQ(f.GetArg(3), nullptr);
  EXPECT_EQ(f.GetArg(99), nullptr);
  EXPECT_FALSE(f.GetInt(99, i));
  EXPECT_EQ(f.FirstArg(), f.args->elements[0]);
  // SetError stores a NoData carrying the message as the thread's result.
  f.SetError("bad");
  ASSERT_TRUE(qel::Is(t.result, qel::Type::NoData));
  EXPECT_EQ(static_cast<qel::NoData&>(*t.result).text, "bad");
}

TEST(QelVM, ScriptThreadFunctions) {
  qel::VM vm;
  qel::Thread t(&vm);
  t.handle = vm.NewInt(0);
  // Calls root attribute `name` through PushCall with a fresh object as receiver and returns what
  // the call left in t.result.
  auto call = [&](const char* name, std::vector<Ref> args) {
    auto l = vm.NewList();
    l->elements = std::move(args);
    t.PushCall(vm.root, vm.root->attrs.at(name), l, vm.NewObject());
    return t.result;
  };
  // Two null arguments are refused with an argument-error NoData.
  Ref r = call("StartThread", {nullptr, nullptr});
  ASSERT_TRUE(qel::Is(r, qel::Type::NoData));
  EXPECT_EQ(static_cast<qel::NoData&>(*r).text, "api_StartThread: argument error");

  Ref seen;
  // The body asks for its own thread's handle and records the answer in `seen`.
  auto body = std::make_shared<qel::Native>([&](qel::Frame& f) {
    f.thread->PushCall(vm.root, vm.root->attrs.at("GetThreadHandle"), nullptr, nullptr);
    seen = f.thread->result;
    return 0;
  }, nullptr);
  // StartThread returns the new thread's handle, Int 0 here, and the body has already seen that
  // same handle.
  r = call("StartThread", {nullptr, body, vm.NewList()});
  ASSERT_TRUE(qel::Is(r, qel::Type::Int));
  EXPECT_EQ(static_cast<qel::Int&>(*r).value, 0);
  EXPECT_EQ(seen, r);  // the new thread ran its first call at once

  // Stop, Suspend and Resume set the receiver's value and leave the result.
  auto h = vm.NewInt(0);
  Ref before = t.result;
  for (auto [name, v] : {std::pair{"Suspend", 2}, {"Resume", 0}, {"Stop", 1}}) {
    t.PushCall(h, h->attrs.at(name), nullptr, nullptr);
    EXPECT_EQ(h->value, v) << name;
  }
  EXPECT_EQ(t.result, before);
}
