/*
 * Checks the compiler's bytes and error texts against code assembled by hand. U widens a string to
 * UTF-16, C compiles a whole script through CompileText under the file name "t", Err expects a
 * failure and returns its message, and Expr compiles a single expression through
 * Compiler::Expression in a scope of declared names. Expected code is chained together with RefAsm
 * and compared byte for byte. The driver tests feed Compile raw bytes in several encodings and an
 * IncludeLoader backed by a map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "qel/compile.h"
#include "qel/compiler.h"
#include "qel/opcodes.h"
#include "qel_ref_asm.h"

namespace qel {
namespace {

using testing::RefAsm;
using Bytes = std::vector<std::uint8_t>;

// Each byte becomes one UTF-16 unit as an unsigned char, so ASCII maps to itself and bytes 0x80 to
// 0xFF become U+0080 to U+00FF. There is no UTF-8 decoding here.
std::u16string U(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

// Copies the characters as raw bytes for the byte-based Compile driver, which does its own
// encoding detection.
Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

// The name "t" is why every expected error text below begins with "t:" and a line number.
CompileResult C(const std::string& src, const IncludeLoader* loader = nullptr) {
  return CompileText(U(src), "t", loader);
}

// Besides returning the message, checks that a failed compile hands back no code at all.
std::string Err(const std::string& src) {
  CompileResult r = C(src);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.code.empty());
  return r.error;
}

// Compiles one expression (no preprocessing) in a scope holding `declared`.
Bytes Expr(const std::string& src, std::set<std::string> declared = {}) {
  std::u16string text = U(src);
  Compiler c(text, "e");
  // Names in this set compile as op_local lookups and all others as op_root lookups. In
  // WorkedExpression, declared b becomes op_local and a becomes op_root.
  Scope scope = std::make_shared<std::set<std::string>>(std::move(declared));
  EXPECT_TRUE(c.Expression(scope)) << c.error;
  return c.code;
}

TEST(QelCompiler, WorkedExpression) {
  RefAsm a;
  // The call builds its arguments into a two-item list whose receiver is op_object, and pushes the
  // result. op_new then clones it before Add with 2, so the + leaves a's value untouched.
  a.Op(op_root).GetAttr("a").Op(op_object).Int(1).Op(op_local).GetAttr("b").List(2).Send("f");
  a.Op(op_pushresult).Op(op_new).Op(op_object).Int(2).Binary("Add");
  EXPECT_EQ(Expr("a.f(1, b) + 2", {"b"}), a.code);
}

TEST(QelCompiler, WorkedWhileScript) {
  RefAsm a;
  // var n = 0 stores into locals and pops the stack, then an op_root and op_popstack follow, as
  // they do for the var statement in StatementForms.
  a.Op(op_local).Int(0).SetAttr("n").Op(op_popstack).Op(op_root).Op(op_popstack);
  a.Op(op_nop);
  // The loop is an operate call of root.__while, with local, this and the current arguments on the
  // stack. The final list has three items: the arguments, then the condition and body closures,
  // each opened by Def and closed by EndDef.
  a.Op(op_local).Op(op_this).Op(op_root).GetAttr("__while").Op(op_getargs);
  std::size_t cond = a.Def();
  // n < 3 has no op_new because comparisons never clone. Its answer is left by op_popresult for
  // __while to test.
  a.Op(op_local).GetAttr("n").Op(op_object).Int(3).Binary("lt").Op(op_popresult).End();
  a.EndDef(cond);
  std::size_t body = a.Def();
  // The compound n += 1 works in place without op_new, and the statement's ';' adds the op_nop
  // before End.
  a.Op(op_local).GetAttr("n").Op(op_object).Int(1).Binary("Add").Op(op_popresult).Op(op_nop).End();
  a.EndDef(body);
  a.List(3).Op(op_operate).Op(op_pushresult).Op(op_popstack).End();
  CompileResult r = C("var n = 0; while (n < 3) { n += 1; }");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.code, a.code);
}

TEST(QelCompiler, OperatorsGroupToTheRightWithoutPrecedence) {
  // 10 - 4 - 3 is 10 - (4 - 3).
  RefAsm a;
  // Only the left operand of each step is cloned, and the operators nest to the right. 4 - 3 gives
  // 1 first, then 10 - 1 gives 9, which is what the run test prints.
  a.Int(10).Op(op_new).Op(op_object).Int(4).Op(op_new).Op(op_object).Int(3).Binary("Sub").Binary("Sub");
  EXPECT_EQ(Expr("10 - 4 - 3"), a.code);
  // Unary minus takes the whole rest: -2 + 3 is -(2 + 3).
  RefAsm u;
  // The Add is built first, and Inv is sent with an empty list to the clone of its result, so -2 +
  // 3 yields -(5) = -5.
  u.Int(2).Op(op_new).Op(op_object).Int(3).Binary("Add");
  u.Op(op_new).Op(op_object).List(0).Send("Inv").Op(op_pushresult);
  EXPECT_EQ(Expr("-2 + 3"), u.code);
  // Compound forms do not clone; comparisons never do.
  struct Case {
    const char* src;
    bool clone;
    const char* method;
  } cases[] = {
      {"x + 1", true, "Add"},  {"x += 1", false, "Add"}, {"x - 1", true, "Sub"}, {"x -= 1", false, "Sub"},
      {"x * 1", true, "Mul"},  {"x *= 1", false, "Mul"}, {"x / 1", true, "Div"}, {"x /= 1", false, "Div"},
      {"x % 1", true, "Mod"},  {"x %= 1", false, "Mod"}, {"x & 1", true, "And"}, {"x &= 1", false, "And"},
      {"x | 1", true, "Or"},   {"x |= 1", false, "Or"},  {"x < 1", false, "lt"}, {"x <= 1", false, "le"},
      {"x > 1", false, "gt"},  {"x >= 1", false, "ge"},  {"x == 1", false, "eq"}, {"x != 1", false, "ne"},
      {"x() = 1", false, "Set"},
  };
  for (const Case& k : cases) {
    RefAsm e;
    e.Op(op_root);
    // For x() the receiver is the call's pushed result rather than an attribute, and assigning to
    // it sends Set.
    if (std::string(k.src).substr(0, 3) == "x()")
      e.Op(op_object).List(0).Send("x").Op(op_pushresult);
    else
      e.GetAttr("x");
    // Only plain arithmetic operators clone their left operand. Compound forms, comparisons and
    // Set act on the object itself.
    if (k.clone) e.Op(op_new);
    e.Op(op_object).Int(1).Binary(k.method);
    EXPECT_EQ(Expr(k.src), e.code) << k.src;
  }
}

TEST(QelCompiler, AssignmentIndexAndCallForms) {
  RefAsm set;
  // The undeclared target x is set on root, while the declared y is read from locals.
  set.Op(op_root).Op(op_local).GetAttr("y").SetAttr("x");
  EXPECT_EQ(Expr("x = y", {"y"}), set.code);
  // x[0] = 5 sends Set to the element.
  RefAsm idx;
  // Indexing sends at with the index, and the assignment then sends Set with 5 to the element that
  // at returns.
  idx.Op(op_root).GetAttr("x").Op(op_object).Int(0).Binary("at").Op(op_object).Int(5).Binary("Set");
  EXPECT_EQ(Expr("x[0] = 5"), idx.code);
  // f@(1) shares the caller's locals; "a b" is "a.b".
  RefAsm at;
  // With @ the receiver of the call is op_local in place of the op_object that a plain call uses,
  // as in the f (1) code below.
  at.Op(op_root).Op(op_local).Int(1).List(1).Send("f").Op(op_pushresult);
  EXPECT_EQ(Expr("f@(1)"), at.code);
  RefAsm dot;
  dot.Op(op_root).GetAttr("a").GetAttr("b");
  EXPECT_EQ(Expr("a b"), dot.code);
  EXPECT_EQ(Expr("a . b"), dot.code);
  // f (1) with a blank is a call; f(1)(2) stops after the call.
  RefAsm call;
  call.Op(op_root).Op(op_object).Int(1).List(1).Send("f").Op(op_pushresult);
  EXPECT_EQ(Expr("f (1)"), call.code);
  // Expression stops after the first call, so the trailing (2) adds no code.
  EXPECT_EQ(Expr("f(1)(2)"), call.code);
  // Keywords as operands.
  EXPECT_EQ(Expr("object"), Bytes{op_object});
  EXPECT_EQ(Expr("lc"), Bytes{op_local});
  EXPECT_EQ(Expr("this.x"), (RefAsm().Op(op_this).GetAttr("x").code));
  EXPECT_EQ(Expr("argument"), Bytes{op_getargs});
  EXPECT_EQ(Expr("new root"), (Bytes{op_root, op_new}));
  EXPECT_EQ(Expr("[]"), (RefAsm().List(0).code));
  EXPECT_EQ(Expr("[1, 2]"), (RefAsm().Int(1).Int(2).List(2).code));
}

TEST(QelCompiler, NumberAndStringLiterals) {
  struct Case {
    const char* src;
    Bytes code;
  } cases[] = {
      {"1.5", RefAsm().Float(1.5f).code},       {"1. 5", RefAsm().Float(1.5f).code},
      {"1.0e3", RefAsm().Float(1000.0f).code},  {"0x1F", RefAsm().Int(31).code},
      {"010", RefAsm().Int(8).code},            {"4294967295", RefAsm().Int(2147483647).code},
      {"1.", RefAsm().Float(1.0f).code},        {"1.0e99", RefAsm().Float(HUGE_VALF).code},
      {"\"a\\tb\\n\"", RefAsm().Str(u"a\tb\n").code},
      {"\"\\q\"", RefAsm().Str(u"q").code},     {"\"\"", RefAsm().Str(u"").code},
      {"\"x\\\\\"", RefAsm().Str(u"x\\").code}, {"\"open", RefAsm().Str(u"ope").code},
  };
  // 0x1F gives 31, the leading-zero form 010 gives 8, and 4294967295 is held at 2147483647. 1.0e99
  // overflows the float to HUGE_VALF, and an unknown escape such as \q keeps just its letter.
  for (const Case& k : cases) EXPECT_EQ(Expr(k.src), k.code) << k.src;
  // Rejected forms: an exponent without a fraction, digit 8 after a leading zero, a bare 0x, and
  // letters after digits or after the point.
  for (const char* bad : {"1.x", "1.;", "1e3", "08", "0x", "12ab"})
    EXPECT_EQ(Err(bad), "t:1: bad number") << bad;
  // A count with the top bit set cannot be written.
  EXPECT_EQ(Err("\"" + std::string(40000, 'a') + "\""), "t:1: string literal too long");
  // A literal of 32767 characters still compiles, while the 40000 above is refused.
  EXPECT_TRUE(C("\"" + std::string(32767, 'a') + "\"").ok);
}

TEST(QelCompiler, FunctionLiteralsBindParameters) {
  RefAsm a;
  std::size_t def = a.Def();
  // Each parameter is read with op_getargv and a 16-bit index (0 for a, 1 for b), stored in locals
  // and popped. That makes a and b local names inside the body.
  a.Op(op_local).Op(op_getargv).I16(0).SetAttr("a").Op(op_popstack);
  a.Op(op_local).Op(op_getargv).I16(1).SetAttr("b").Op(op_popstack);
  a.Op(op_local).GetAttr("a").Op(op_new).Op(op_object).Op(op_local).GetAttr("b").Binary("Add");
  a.Op(op_popresult).Op(op_nop).Op(op_root).GetAttr("n").Op(op_popresult).End();
  a.EndDef(def);
  EXPECT_EQ(Expr("def (a, b) { a + b; n }", {"n"}), a.code);  // n of the outer function is root's
  // Parameters separated by a blank instead of a comma give identical code.
  EXPECT_EQ(Expr("def (a b) { a + b; n }", {"n"}), a.code);
  RefAsm empty;
  std::size_t d2 = empty.Def();
  empty.End().EndDef(d2);
  // An empty body is a closure holding only op_end.
  EXPECT_EQ(Expr("def {}"), empty.code);
}

TEST(QelCompiler, OperateForms) {
  RefAsm a;
  a.Op(op_object).Op(op_root).GetAttr("o").Op(op_root).GetAttr("f").List(0).Op(op_operate);
  a.Op(op_pushresult);
  EXPECT_EQ(Expr("operate(o; f; )", {"o", "f"}), a.code);  // fresh scope for the first two parts
  RefAsm b;
  // With @ the first item is op_local instead of op_object, and the declared o is read from
  // locals. f was not declared, so it still comes from root.
  b.Op(op_local).Op(op_local).GetAttr("o").Op(op_root).GetAttr("f").Int(1).Int(2).List(2);
  b.Op(op_operate).Op(op_pushresult);
  EXPECT_EQ(Expr("operate @ (o; f; [1, 2])", {"o"}), b.code);
}

TEST(QelCompiler, StatementForms) {
  // An empty script is a lone op_end, and each empty statement adds one op_nop.
  EXPECT_EQ(C("").code, Bytes{op_end});
  EXPECT_EQ(C(";;").code, (Bytes{op_nop, op_nop, op_end}));
  // for (;;) {} is four closures of op_end alone.
  RefAsm f;
  f.Op(op_local).Op(op_this).Op(op_root).GetAttr("__for").Op(op_getargs);
  for (int i = 0; i < 4; ++i) {
    std::size_t d = f.Def();
    f.End().EndDef(d);
  }
  f.List(5).Op(op_operate).Op(op_pushresult).Op(op_popstack).End();
  EXPECT_EQ(C("for (;;) {}").code, f.code);
  // var a, b = 2, c;
  RefAsm v;
  // Only b, which has an initializer, produces a store. a and c emit no code of their own.
  v.Op(op_local).Int(2).SetAttr("b").Op(op_popstack).Op(op_root).Op(op_popstack).Op(op_nop).End();
  EXPECT_EQ(C("var a, b = 2, c;").code, v.code);
  // return and break
  EXPECT_EQ(C("return;").code, (RefAsm().Exit(3).End().code));
  EXPECT_EQ(C("return 1;").code, (RefAsm().Int(1).Op(op_popresult).Exit(3).End().code));
  EXPECT_EQ(C("break").code, (RefAsm().Exit(4).End().code));
}

// One "__if" call with six items for if / else if / else; a switch evaluates
// its values inline and closes its bodies.
TEST(QelCompiler, IfAndSwitchItemCounts) {
  RefAsm i;
  // The five closures alternate condition and body for if and else if, then end with the else
  // body. Together with the arguments this makes List(6).
  i.Op(op_local).Op(op_this).Op(op_root).GetAttr("__if").Op(op_getargs);
  auto closure = [&](const char* var) {
    std::size_t d = i.Def();
    i.Op(op_root).GetAttr(var).Op(op_popresult).End();
    i.EndDef(d);
  };
  for (const char* v : {"a", "x", "b", "y", "z"}) closure(v);
  i.List(6).Op(op_operate).Op(op_pushresult).Op(op_popstack).End();
  CompileResult r = C("if (a) {x} else if (b) {y} else {z}");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.code, i.code);

  RefAsm s;
  s.Op(op_local).Op(op_this).Op(op_root).GetAttr("__switch").Op(op_getargs);
  // The switch value and each case value are compiled inline rather than as closures. Only case
  // bodies and else become closures, so args, v, 1, body and else make List(5).
  s.Op(op_root).GetAttr("v").Int(1);
  std::size_t d1 = s.Def();
  s.Op(op_root).GetAttr("x").Op(op_popresult).End().EndDef(d1);
  std::size_t d2 = s.Def();
  s.End().EndDef(d2);
  s.List(5).Op(op_operate).Op(op_pushresult).Op(op_popstack).End();
  r = C("switch (v) case 1 { x } else { }");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.code, s.code);
}

TEST(QelCompiler, ErrorTextsAtFileAndLine) {
  struct Case {
    const char* src;
    const char* error;
  } cases[] = {
      {"x = ;", "t:1: an operand expected"},
      {"\n\n}", "t:3: an operand expected"},
      {"+1", "t:1: an operand expected"},
      {"a && b", "t:1: an operand expected"},
      {"[1,]", "t:1: an operand expected"},
      {"a.if", "t:1: a name expected"},
      {"argv", "t:1: a name expected"},
      {"else { }", "t:1: a name expected"},
      {"case 1 { }", "t:1: a name expected"},
      {"x 'y'", "t:1: a name expected"},
      {"switch (1) else { } case 2 { }", "t:1: a name expected"},
      {"(1;", "t:1: ')' expected"},
      {"f(1;", "t:1: ')' expected"},
      {"def (a", "t:2: ')' expected"},
      {"x[1;", "t:1: ']' expected"},
      {"[1;", "t:1: ']' expected"},
      {"f@ 1", "t:1: a list expected"},
      {"def x", "t:1: '{' expected after def"},
      {"operate o", "t:1: '(' expected after operate"},
      {"operate(o f)", "t:1: ';' expected"},
      {"operate(o; f)", "t:1: ';' expected"},
      {"operate(o; f; 1;", "t:1: ')' expected"},
      {"a ! b", "t:1: '=' expected"},
      // The text's last line feed is counted before the end is reached.
      {"if (a) {", "t:2: unexpected end of the script"},
      {"x = def {\n", "t:2: unexpected end of the script"},
      {"def () { return x }", "t:1: ';' expected after return"},
      {"return 1 }", "t:1: ';' expected after return"},
      {"switch x case 1 {}", "t:1: '(' expected after switch"},
      {"switch (x ]", "t:1: ')' expected"},
      {"var (", "t:1: a name expected after var"},
      {"var a, ;", "t:1: a name expected after var"},
      {"var a; var a;", "t:1: variable declared twice"},
      {"for (var i = 0; i < 3; i += 1) {} var i;", "t:1: variable declared twice"},
      {"x = def (p) { var p; }", "t:1: variable declared twice"},
      {"if a {}", "t:1: '(' expected"},
      {"while (a) x = 1;", "t:1: '{' expected"},
      {"if (a) x = 1;", "t:1: '{' expected"},
      {"if (a) {} else x;", "t:1: '{' expected"},
  };
  // Each case must fail with exactly this text: the file name, the 1-based line, then the message.
  for (const Case& k : cases) EXPECT_EQ(Err(k.src), k.error) << k.src;
  // A var name in one def body does not clash with another's.
  EXPECT_TRUE(C("var i; f = def { var i; }; g = def { var i; }").ok);
  // Errors are reported at the line where they happen, also after a token
  // was looked at ahead across a line feed and put back.
  EXPECT_EQ(Err("a = 1;\nb = 2;\n\nc = (3;\n"), "t:4: ')' expected");
  EXPECT_EQ(Err("f\n(1;"), "t:2: ')' expected");
  EXPECT_EQ(Err("if (a) {}\n\nelse x"), "t:3: '{' expected");
}

TEST(QelCompiler, NestingIsBoundedAndLongChainsAreNot) {
  // 100000 open parentheses pass the nesting bound. The 100 tried at the end of this test stay
  // within it.
  std::string deep(100000, '(');
  EXPECT_EQ(Err(deep), "t:1: nesting too deep");
  std::string blocks;
  for (int i = 0; i < 5000; ++i) blocks += "if (1) {";
  EXPECT_EQ(Err(blocks), "t:1: nesting too deep");
  std::string defs;
  for (int i = 0; i < 5000; ++i) defs += "x = def {";
  EXPECT_EQ(Err(defs), "t:1: nesting too deep");
  // Operator chains, unary chains and chained assignments are loops.
  std::string chain = "x = 1";
  // A chain of 100000 "+ 1" operators compiles, because chains are handled by loops with no
  // nesting cost.
  for (int i = 0; i < 100000; ++i) chain += " + 1";
  EXPECT_TRUE(C(chain).ok);
  EXPECT_TRUE(C(std::string(100000, '-') + "1").ok);
  std::string assign = "a";
  for (int i = 0; i < 50000; ++i) assign += " = a";
  EXPECT_TRUE(C(assign).ok);
  // Within the bound, nesting compiles.
  EXPECT_TRUE(C(std::string(100, '(') + "1" + std::string(100, ')')).ok);
}

TEST(QelCompileDriver, EncodingsCompileToTheSameCode) {
  std::string src = "print(\"h\u00e9\")";
  CompileResult plain = Compile(B(src), "t", nullptr);
  ASSERT_TRUE(plain.ok) << plain.error;
  // A leading UTF-8 byte-order mark is skipped, so the same script gives the same code.
  CompileResult bom8 = Compile(B("\xEF\xBB\xBF" + src), "t", nullptr);
  std::u16string w = U("print(\"h") + u"\u00e9" + U("\")");
  Bytes le{0xFF, 0xFE}, be{0xFE, 0xFF};
  // Builds the UTF-16 copies behind their byte-order marks: the low byte first for little-endian,
  // the high byte first for big-endian.
  for (char16_t c : w) {
    le.push_back(static_cast<std::uint8_t>(c));
    le.push_back(static_cast<std::uint8_t>(c >> 8));
    be.push_back(static_cast<std::uint8_t>(c >> 8));
    be.push_back(static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(bom8.code, plain.code);
  EXPECT_EQ(Compile(le, "t", nullptr).code, plain.code);
  EXPECT_EQ(Compile(be, "t", nullptr).code, plain.code);
  // A byte-order mark with nothing after it compiles as an empty script.
  EXPECT_EQ(Compile(B("\xEF\xBB\xBF"), "t", nullptr).code, Bytes{op_end});
  EXPECT_EQ(Compile(B("\xFF\xFE"), "t", nullptr).code, Bytes{op_end});
  // A character beyond U+FFFF becomes '?'.
  EXPECT_EQ(Compile(B("\"\xF0\x9F\x98\x80\""), "t", nullptr).code,
            (RefAsm().Str(u"?").Op(op_popresult).End().code));
}

TEST(QelCompileDriver, IncludeFailuresComeFirstAndIncludedErrorsNameTheirFile) {
  std::map<std::string, std::string> files{{"lib", "\n\nx = (1;"}, {"ok", "y = 2"}};
  int calls = 0;
  // Counts every call and answers false for any name that is not in the map, which makes the
  // include fail.
  IncludeLoader loader = [&](const std::string& name, std::vector<std::uint8_t>* out) {
    ++calls;
    auto it = files.find(name);
    if (it == files.end()) return false;
    *out = B(it->second);
    return true;
  };
  EXPECT_EQ(C("}}} syntax error\n#include \"missing\"", &loader).error, "missing: cannot include");
  EXPECT_EQ(C("a = 1\n#include \"lib\"\n", &loader).error, "lib:3: ')' expected");
  // Back in the including file, reports name it again.
  EXPECT_EQ(C("#include \"ok\"\n\n(;", &loader).error, "t:3: an operand expected");
  CompileResult r = C("#define V 5\n#include \"ok\"\nz = V", &loader);
  EXPECT_TRUE(r.ok) << r.error;
  // With no loader given, every include fails.
  EXPECT_EQ(C("#include \"x\"").error, "x: cannot include");  // no loader
}

TEST(QelCompileDriver, SyntaxErrorWithoutMessageNamesTheScript) {
  // Every failure path reports a message; the driver still never returns
  // partial code.
  CompileResult r = C("a = (;");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.code.empty());
  EXPECT_EQ(r.error, "t:1: an operand expected");
}

}  // namespace
}  // namespace qel
