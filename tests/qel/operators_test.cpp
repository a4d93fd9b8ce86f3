/*
 * Tests the built-in operator methods of Int, Float and String values through a QelCaller, which
 * calls a named method on a receiver with a list of arguments. Arithmetic and Set methods change
 * the receiver in place and return it. Comparisons return a new Int of 0 or 1 and leave the
 * receiver unchanged. Failures come back as error results whose text is read through QelError and
 * compared exactly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "qel/vm.h"
#include "support/qel_caller.h"

using qel::Ref;

namespace {

using Caller = qmr::test::QelCaller;
// Err turns an error result into its message text, so each failure check compares whole strings.
const auto Err = qmr::test::QelError;

// These casts do not check the type, so the caller must already know what the result is;
// Comparisons asserts the Int type before calling IntOf.
int IntOf(const Ref& r) { return static_cast<qel::Int&>(*r).value; }
float FloatOf(const Ref& r) { return static_cast<qel::Float&>(*r).value; }

}  // namespace

TEST(QelOperators, IntInPlace) {
  struct Case {
    const char* op;
    int r;
    std::vector<int> args;
    int want;
  };
  // Each case runs op on a fresh Int r with args applied left to right: Add 1 {2,3,4} is 1+2+3+4 =
  // 10, and Div 100 {5,0,3} goes 100/5 = 20, then 0 for the zero divisor, then 0/3 = 0. Results
  // wrap at 32 bits, division truncates toward zero (-7/2 = -3, -7%2 = -1), And and Or give 0 or
  // 1, and Set keeps only the last argument.
  const Case cases[] = {
      {"Add", INT_MAX, {1}, INT_MIN},  {"Sub", INT_MIN, {1}, INT_MAX}, {"Mul", 65536, {65536}, 0},
      {"Mul", -3, {7}, -21},           {"Div", 7, {0}, 0},             {"Mod", 7, {0}, 0},
      {"Div", -7, {2}, -3},            {"Mod", -7, {2}, -1},           {"Mod", 7, {-2}, 1},
      {"Div", INT_MIN, {-1}, INT_MIN}, {"Mod", INT_MIN, {-1}, 0},      {"Div", 9, {-1}, -9},
      {"And", 5, {3}, 1},              {"And", 5, {0}, 0},             {"Or", 0, {0}, 0},
      {"Or", 0, {-4}, 1},              {"Set", 1, {2, 3}, 3},          {"Add", 1, {2, 3, 4}, 10},
      {"Add", 5, {}, 5},               {"Sub", 10, {1, 2}, 7},         {"Div", 100, {5, 0, 3}, 0},
  };
  Caller call;
  for (const Case& c : cases) {
    auto self = call.vm.NewInt(c.r);
    std::vector<Ref> args;
    for (int a : c.args) args.push_back(call.I(a));
    Ref r = call(self, c.op, args);
    EXPECT_EQ(r, self) << c.op << " " << c.r;  // the receiver itself
    EXPECT_EQ(self->value, c.want) << c.op << " " << c.r;
  }
}

TEST(QelOperators, UnaryAndTypeFailures) {
  Caller call;
  auto m = call.vm.NewInt(INT_MIN);
  // Negating INT_MIN wraps back to INT_MIN, so the value is unchanged.
  EXPECT_EQ(call(m, "Inv", {}), m);
  EXPECT_EQ(m->value, INT_MIN);
  auto z = call.vm.NewInt(0);
  // Not flips the receiver in place, from 0 to 1 and back again.
  call(z, "Not", {});
  EXPECT_EQ(z->value, 1);
  call(z, "Not", {});
  EXPECT_EQ(z->value, 0);
  // A unary method given any argument fails instead of ignoring it.
  EXPECT_EQ(Err(call(z, "Inv", {call.I(1)})), "unary function: argument error");

  // Arguments before the bad one stay applied.
  auto one = call.vm.NewInt(1);
  // 1+2 is applied first, giving 3; the Float then fails the call, so the final I(3) is never
  // added.
  EXPECT_EQ(Err(call(one, "Add", {call.I(2), call.F(2.0f), call.I(3)})),
            "api_opr_indirect: different type operation");
  EXPECT_EQ(one->value, 3);
  // A null argument counts as a different type too.
  EXPECT_EQ(Err(call(one, "Add", {nullptr})), "api_opr_indirect: different type operation");
  // A method taken from an Int and run on a String.
  Ref add = qel::VM::GetAttr(one, "Add");
  auto s = call.S(u"x");
  // The call is pushed straight onto the caller's thread with a String receiver, so the Int
  // method's type check on its receiver is what fails; the error lands in call.t.result.
  call.t.PushCall(s, add, call.vm.NewList(), nullptr);
  EXPECT_EQ(Err(call.t.result), "api_opr_indirect: different type operation");

  auto f = call.vm.NewFloat(0.0f);
  call(f, "Inv", {});
  // Negating +0.0 gives -0.0, which compares equal to zero, so only the sign bit shows the change.
  EXPECT_TRUE(std::signbit(f->value));
}

TEST(QelOperators, Comparisons) {
  Caller call;
  struct Case {
    const char* op;
    int a, b, want;
  };
  for (const Case& c : {Case{"eq", 3, 3, 1}, Case{"ne", 3, 3, 0}, Case{"lt", -1, 0, 1}, Case{"le", 0, 0, 1},
                        Case{"gt", 0, 0, 0}, Case{"ge", INT_MIN, INT_MAX, 0}}) {
    auto a = call.vm.NewInt(c.a);
    Ref r = call(a, c.op, {call.I(c.b)});
    ASSERT_TRUE(qel::Is(r, qel::Type::Int)) << c.op;
    EXPECT_NE(r, a);
    EXPECT_EQ(IntOf(r), c.want) << c.op;
    EXPECT_EQ(a->value, c.a);
  }
  // A comparison needs exactly one argument: none and two both give the same error.
  EXPECT_EQ(Err(call(call.I(1), "eq", {})), "cmpr: no compare target");
  EXPECT_EQ(Err(call(call.I(1), "eq", {call.I(1), call.I(1)})), "cmpr: no compare target");
  EXPECT_EQ(Err(call(call.I(1), "lt", {call.F(1.0f)})), "cmpr: compare different type");
  EXPECT_EQ(Err(call(call.I(1), "eq", {nullptr})), "cmpr: compare different type");

  const float nan = std::nanf("");
  // With NaN on either side, every comparison is false except ne.
  const std::pair<const char*, int> nanCases[] = {{"eq", 0}, {"ne", 1}, {"lt", 0}, {"le", 0}, {"gt", 0}, {"ge", 0}};
  for (auto [op, want] : nanCases) {
    EXPECT_EQ(IntOf(call(call.F(nan), op, {call.F(1.0f)})), want) << op;
    EXPECT_EQ(IntOf(call(call.F(1.0f), op, {call.F(nan)})), want) << op;
  }
  // 0.0 and -0.0 compare equal.
  EXPECT_EQ(IntOf(call(call.F(0.0f), "eq", {call.F(-0.0f)})), 1);

  EXPECT_EQ(IntOf(call(call.S(u""), "eq", {call.S(u"")})), 1);
  EXPECT_EQ(IntOf(call(call.S(u"ab"), "eq", {call.S(u"ab")})), 1);
  EXPECT_EQ(IntOf(call(call.S(u"ab"), "eq", {call.S(u"abc")})), 0);
  EXPECT_EQ(call.S(u"a")->attrs.count("ne"), 0u);  // no String ne
}

TEST(QelOperators, FloatArithmeticAndTrig) {
  Caller call;
  auto f = call.vm.NewFloat(1.5f);
  call(f, "Add", {call.F(1.0f), call.F(0.5f)});
  EXPECT_EQ(f->value, 3.0f);
  // A Float divided by zero becomes infinite, unlike Int division, which gives 0.
  call(f, "Div", {call.F(0.0f)});
  EXPECT_TRUE(std::isinf(f->value));
  auto z = call.vm.NewFloat(0.0f);
  // 0.0/0.0 gives NaN.
  call(z, "Div", {call.F(0.0f)});
  EXPECT_TRUE(std::isnan(z->value));
  EXPECT_EQ(Err(call(f, "Add", {call.I(1)})), "api_opr_indirect: different type operation");

  // With an Int argument, Sin gives 0 and Cos gives 1 whatever the receiver. A single Float
  // argument is used as the angle, as in Sin of 0.0 with 1.0 giving sin(1.0). With two Float
  // arguments, Cos uses the receiver's own angle.
  EXPECT_EQ(FloatOf(call(call.F(9.0f), "Sin", {call.I(2)})), 0.0f);
  EXPECT_EQ(FloatOf(call(call.F(9.0f), "Cos", {call.I(2)})), 1.0f);
  EXPECT_EQ(FloatOf(call(call.F(0.5f), "Sin", {})), std::sin(0.5f));
  EXPECT_EQ(FloatOf(call(call.F(0.5f), "Cos", {call.F(0.25f), call.F(1.0f)})), std::cos(0.5f));
  EXPECT_EQ(FloatOf(call(call.F(0.0f), "Sin", {call.F(1.0f)})), std::sin(1.0f));
}

TEST(QelOperators, Strings) {
  Caller call;
  auto s = call.vm.NewString(u"ab");
  // The receiver passed as its own argument is appended to itself: "ab" becomes "abab".
  call(s, "Add", {s});
  EXPECT_EQ(s->text, u"abab");
  call(s, "Set", {s});
  EXPECT_EQ(s->text, u"abab");
  // Set keeps only the last argument, and Add appends each argument in order.
  call(s, "Set", {call.S(u"x"), call.S(u"yz")});
  EXPECT_EQ(s->text, u"yz");
  call(s, "Add", {call.S(u"1"), call.S(u"2")});
  EXPECT_EQ(s->text, u"yz12");
}
