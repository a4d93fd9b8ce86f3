/*
 * Exercises the built-in methods that a qel::VM installs on its root object and prototypes. Most
 * calls go through the QelCaller helper, and one goes through hand-assembled bytecode run by
 * VM::Call. Each test checks results, error texts read with QelError, or captured output. The
 * areas covered are the method sets per prototype, SetValue and at, text forms, print, Rand with
 * its random hook, and the List methods. Several calls pass a prior result and expect it back,
 * which shows which methods leave the caller's result as it was.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>

#include "qel/builtins.h"
#include "qel/opcodes.h"
#include "qel/vm.h"
#include "support/qel_caller.h"
#include "support/capture.h"
#include "support/qel_asm.h"

using qel::Ref;

namespace {

using Caller = qmr::test::QelCaller;
const auto Err = qmr::test::QelError;

// Both helpers use static_cast without checking the type, so callers must pass an Int or a String
// respectively.
int IntOf(const Ref& r) { return static_cast<qel::Int&>(*r).value; }
std::string Utf8(const Ref& r) { return qel::ToUtf8(static_cast<qel::String&>(*r).text); }

// Names come out in the attribute map's byte order, so every expected list below is sorted that
// way: capitals first, then the "__" names, then lower case.
std::vector<std::string> Names(const Ref& o) {
  std::vector<std::string> n;
  for (auto& [k, v] : o->attrs) n.push_back(k);
  return n;
}

}  // namespace

TEST(QelBuiltins, WhatEachPrototypeCarries) {
  qel::VM vm;
  EXPECT_EQ(Names(vm.root), (std::vector<std::string>{"GetThreadHandle", "List", "Rand", "SetValue",
                                                      "StartThread", "__for", "__if", "__switch", "__while",
                                                      "at", "print"}));
  EXPECT_EQ(vm.root->attrs.at("List"), vm.listProto);
  EXPECT_EQ(vm.root->attrs.at("__if")->Type(), qel::Type::Syntax);
  // A plain object carries only SetValue and at, and root has those too, plus the global functions
  // and the __-prefixed syntax entries.
  EXPECT_EQ(Names(vm.NewObject()), (std::vector<std::string>{"SetValue", "at"}));
  EXPECT_EQ(Names(vm.NewInt(0)),
            (std::vector<std::string>{"Add", "And", "Div", "Inv", "Mod", "Mul", "Not", "Or", "Resume", "Set",
                                      "Stop", "Sub", "Suspend", "ToString", "eq", "ge", "gt", "le", "lt", "ne"}));
  EXPECT_EQ(Names(vm.NewFloat(0)), (std::vector<std::string>{"Add", "Cos", "Div", "Inv", "Mul", "Set", "Sin", "Sub",
                                                             "ToString", "eq", "ge", "gt", "le", "lt", "ne"}));
  EXPECT_EQ(Names(vm.NewString(u"")), (std::vector<std::string>{"Add", "Set", "ToString", "eq"}));
  EXPECT_EQ(Names(vm.NewList()),
            (std::vector<std::string>{"ToString", "at", "push_back", "push_front", "resize", "size"}));
  // One ToString shared by Int, Float and List.
  EXPECT_EQ(vm.intProto->attrs.at("ToString"), vm.listProto->attrs.at("ToString"));
  EXPECT_NE(vm.stringProto->attrs.at("ToString"), vm.listProto->attrs.at("ToString"));
}

TEST(QelBuiltins, PrintOnAPlainObjectIsMissing) {
  qmr::test::QelAsm a;
  // The assembled code sends print to a plain object, which lacks that method (see the names
  // above), so the VM reports a missing attribute on stderr instead of printing.
  a.Op(qel::op_object).Op(qel::op_local).List(0).SendMsg("print").End();
  qel::VM vm;
  auto code = vm.LoadCompiled(qel::CodeBuffer::Serialize(a.code), "p");
  std::string err;
  {
    qmr::test::CaptureOutput cap;
    vm.Call(vm.root, code, nullptr, vm.NewObject());
    err = cap.err();
  }
  EXPECT_EQ(err, "[script] ERROR : op_sendmsg: attribute not found: print  [p @15]\n");
}

TEST(QelBuiltins, SetValueAndAt) {
  Caller call;
  Ref o = call.vm.NewObject();
  Ref v = call.I(5);
  EXPECT_EQ(call(o, "SetValue", {call.S(u"x"), v}), v);
  EXPECT_EQ(call(o, "at", {call.S(u"x")}), v);
  EXPECT_EQ(Err(call(o, "at", {call.S(u"y")})), "attribute not found: 'y'");
  EXPECT_EQ(call(o, "SetValue", {call.S(u"\u00e9"), v}), v);
  EXPECT_EQ(o->attrs.at("?"), v);  // names are narrowed

  Ref before = call.I(0);
  // A name that is not a String neither stores nor returns the value: the prior result is left in
  // place.
  EXPECT_EQ(call(o, "SetValue", {call.I(1), v}, before), before);
  EXPECT_EQ(call(o, "at", {call.I(1)}, before), before);
  // SetValue needs two arguments and at needs one, and a wrong count is reported under the same
  // name, prim_value_SetVal, for both.
  EXPECT_EQ(Err(call(o, "SetValue", {call.S(u"x")})), "prim_value_SetVal: argument error");
  EXPECT_EQ(Err(call(o, "at", {})), "prim_value_SetVal: argument error");
  // Storing an object as its own attribute is refused, and this is reported as a set error.
  EXPECT_EQ(Err(call(o, "SetValue", {call.S(u"me"), o})), "prim_value_SetVal: set error");
}

TEST(QelBuiltins, TextForms) {
  Caller call;
  auto l = call.L({call.I(1), call.vm.NewFloat(2.5f), call.S(u"a"), call.L({})});
  // Floats print with six decimals, objects that have no text form add an empty string, and nested
  // lists are printed recursively.
  EXPECT_EQ(Utf8(call(l, "ToString", {})), "[1, 2.500000, a, []]");
  EXPECT_EQ(Utf8(call(call.L({call.vm.NewObject(), call.vm.NewObject()}), "ToString", {})), "[, ]");
  EXPECT_EQ(Utf8(call(call.I(-12), "ToString", {})), "-12");
  Ref s = call.S(u"same");
  // A String's ToString returns the very same object, not a copy.
  EXPECT_EQ(call(s, "ToString", {}), s);

  // FLT_MAX comes out in full fixed notation, 39 integer digits with six decimals, never in
  // exponent form.
  EXPECT_EQ(qel::ToUtf8(qel::TextOf(call.vm.NewFloat(FLT_MAX))),
            "340282346638528859811704183484516925440.000000");
  EXPECT_EQ(qel::ToUtf8(qel::TextOf(call.vm.NewFloat(-FLT_MAX))),
            "-340282346638528859811704183484516925440.000000");
  EXPECT_EQ(qel::ToUtf8(qel::TextOf(call.vm.NewFloat(0.1f))), "0.100000");
  // Numbers do not follow the locale's decimal separator.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_EQ(qel::ToUtf8(qel::TextOf(call.vm.NewFloat(1.5f))), "1.500000");
    std::setlocale(LC_NUMERIC, "C");
  }
}

// A list that contains itself prints its first levels and then [...] instead of recursing without
// end.
TEST(QelBuiltins, TextOfSelfContainingListsIsBounded) {
  Caller call;
  auto l = call.L({call.I(1)});
  call(l, "push_back", {l});
  std::string t = qel::ToUtf8(qel::TextOf(l));
  EXPECT_EQ(t.substr(0, 8), "[1, [1, ");
  EXPECT_NE(t.find("[...]"), std::string::npos);
  // Twice itself: the text would double at every level.
  call(l, "push_back", {l});
  // The bound allows 1 MiB plus a small margin.
  EXPECT_LE(qel::TextOf(l).size(), (std::size_t{1} << 20) + 64);
  // Clearing the elements breaks the self-reference, so the shared pointers no longer keep the
  // list alive after l goes away.
  l->elements.clear();
}

TEST(QelBuiltins, Print) {
  Caller call;
  std::string out;
  {
    qmr::test::CaptureOutput cap;
    call(call.vm.root, "print", {call.I(1), call.S(u"a\u00e9"), call.I(2)});
    out = cap.out();
  }
  // print joins its arguments with no separator, ends the line with a newline and writes UTF-8, so
  // é becomes the two bytes C3 A9.
  EXPECT_EQ(out, "1a\xc3\xa9" "2\n");
  std::vector<std::string> got;
  // Once printHook is set, print passes the joined text to the hook without the newline and leaves
  // the prior result unchanged.
  call.vm.printHook = [&](const std::string& s) { got.push_back(s); };
  Ref before = call.I(0);
  EXPECT_EQ(call(call.vm.root, "print", {call.vm.NewFloat(1.5f), call.L({})}, before), before);
  EXPECT_EQ(got, std::vector<std::string>{"1.500000[]"});
}

TEST(QelBuiltins, Rand) {
  Caller call;
  EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {})), 9426);  // 1481765933 % 32767
  for (int i = 0; i < 200; ++i) {
    int v = IntOf(call(call.vm.root, "Rand", {}));
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 32767);
    // A bound of zero or below gives 0.
    EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {call.I(0)})), 0);
    EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {call.I(-5)})), 0);
    int d = IntOf(call(call.vm.root, "Rand", {call.I(6)}));
    EXPECT_GE(d, 0);
    EXPECT_LT(d, 6);
  }
  call.vm.randomHook = [] { return 40000; };
  // Neither a Float bound nor a call with two arguments counts as a bound, so the raw value modulo
  // 32767 comes back.
  EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {call.vm.NewFloat(3.0f)})), 40000 % 32767);
  EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {call.I(6), call.I(6)})), 40000 % 32767);
  call.vm.randomHook = [] { return -7; };
  // C++ % truncates toward zero, so -7 % 5 is -2 and a negative raw value can give a negative
  // result.
  EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {call.I(5)})), -2);
  call.vm.randomHook = nullptr;
  // With no hook set at all, Rand yields 0.
  EXPECT_EQ(IntOf(call(call.vm.root, "Rand", {})), 0);
}

TEST(QelBuiltins, ListMethods) {
  Caller call;
  auto l = call.L({call.I(9)});
  // push_front adds its arguments one at a time at the front, so 1, 2, 3 ends up as 3, 2, 1 before
  // the 9, while push_back keeps their order.
  EXPECT_EQ(call(l, "push_front", {call.I(1), call.I(2), call.I(3)}), l);
  EXPECT_EQ(qel::ToUtf8(qel::TextOf(l)), "[3, 2, 1, 9]");
  auto b = call.L({call.I(9)});
  call(b, "push_back", {call.I(1), call.I(2)});
  EXPECT_EQ(qel::ToUtf8(qel::TextOf(b)), "[9, 1, 2]");
  EXPECT_EQ(IntOf(call(b, "size", {})), 3);

  auto r = call.L({});
  EXPECT_EQ(call(r, "resize", {call.I(3)}), r);
  ASSERT_EQ(r->elements.size(), 3u);
  // resize fills the new slots with distinct fresh plain objects, not with one shared object.
  EXPECT_NE(r->elements[0], r->elements[1]);
  EXPECT_NE(r->elements[1], r->elements[2]);
  EXPECT_EQ(Names(r->elements[0]), (std::vector<std::string>{"SetValue", "at"}));
  call(r, "resize", {call.I(1)});
  EXPECT_EQ(r->elements.size(), 1u);
  call(r, "resize", {call.I(0)});
  EXPECT_TRUE(r->elements.empty());
  // Negative sizes, non-Int sizes and sizes that are too large are all rejected with the same
  // error.
  for (Ref bad : {call.I(-1), Ref(call.vm.NewFloat(2.0f)), call.I(2000000000)})
    EXPECT_EQ(Err(call(r, "resize", {bad})), "resize: argument error");
  EXPECT_EQ(Err(call(r, "resize", {})), "resize: argument error");

  Ref e0 = call.I(4);
  auto two = call.L({e0, call.I(5)});
  EXPECT_EQ(call(two, "at", {call.I(0)}), e0);  // shared, not copied
  // The index is checked on both sides, against 0 and against size - 1.
  EXPECT_EQ(Err(call(two, "at", {call.I(2)})), "at: out of range");
  EXPECT_EQ(Err(call(two, "at", {call.I(-1)})), "at: out of range");
  EXPECT_EQ(Err(call(two, "at", {call.vm.NewFloat(0)})), "at: argument error");
  EXPECT_EQ(Err(call(two, "at", {call.I(0), call.I(1)})), "at: argument error");

  // Taken from a List and run on something else: nothing happens.
  Ref before = call.I(0);
  Ref notList = call.vm.NewObject();
  for (const char* m : {"size", "push_back", "push_front"}) {
    // The result is reset before each call so that a value left by an earlier call cannot hide a
    // change.
    call.t.result = before;
    call.t.PushCall(notList, call.vm.listProto->attrs.at(m), call.L({call.I(1)}), nullptr);
    EXPECT_EQ(call.t.result, before) << m;
  }
}
