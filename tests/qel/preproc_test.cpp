#include "qel/preproc.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "qel/lexer.h"

namespace qel {
namespace {

std::u16string U(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

std::string N(const std::u16string& s) { return NarrowRange(s, 0, s.size()); }

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Joins by appending. Built as "text" + std::to_string(n) instead, numbered
// names make g++ 12 at -O3 warn falsely (-Wrestrict) inside libstdc++.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// Marker as the preprocessor writes it, shown with ESC as '@' for readability.
std::string M(const std::string& file, int line) {
  return "@" + file + "," + std::to_string(line) + ";";
}

std::string Show(const std::u16string& s) {
  std::string n = N(s);
  for (char& c : n)
    if (c == 0x1b) c = '@';
  return n;
}

// A loader over an in-memory set of files that counts its calls.
struct Files {
  std::map<std::string, std::string> files;
  int calls = 0;
  IncludeLoader loader = [this](const std::string& name, std::vector<std::uint8_t>* out) {
    ++calls;
    auto it = files.find(name);
    if (it == files.end()) return false;
    *out = Bytes(it->second);
    return true;
  };
};

std::string Pre(const std::string& text, Preprocessor& st, const std::string& file = "main") {
  std::u16string out;
  Preprocess(out, st, U(text), file);
  return Show(out);
}

std::string Pre(const std::string& text) {
  Preprocessor st;
  return Pre(text, st);
}

TEST(QelPreprocessor, MarksEveryNonEmptyLineAndTrimsTrailingBlanks) {
  EXPECT_EQ(Pre(""), "");
  EXPECT_EQ(Pre("a\n\n  b \t\r\n \t\nc"), M("main", 1) + "a\n\n" + M("main", 3) + "  b\n\n" +
                                             M("main", 5) + "c\n");
  // A lone carriage return is no line end.
  EXPECT_EQ(Pre("a\rb\r\n"), M("main", 1) + "a\rb\n");
}

TEST(QelPreprocessor, CommentsKeepTheirLineFeedsAndLiteralsStayUntouched) {
  EXPECT_EQ(Pre("a /* x\ny\nz */ b\nc // note\nd"),
            M("main", 1) + "a\n\n" + M("main", 3) + " b\n" + M("main", 4) + "c\n" +
                M("main", 5) + "d\n");
  EXPECT_EQ(Pre("a/*x*/b"), M("main", 1) + "a b\n");
  EXPECT_EQ(Pre("s = \"// no /* comment\" // yes"),
            M("main", 1) + "s = \"// no /* comment\"\n");
  EXPECT_EQ(Pre("'a\\'/*' x"), M("main", 1) + "'a\\'/*' x\n");
}

TEST(QelPreprocessor, DropsByteOrderMarksOutsideLiteralsAndTextAfterNul) {
  std::u16string in = u"\ufeffa\ufeff \"\ufeff\"";
  in.push_back(0);
  in += u"\nrest";
  Preprocessor st;
  std::u16string out;
  Preprocess(out, st, in, "f");
  EXPECT_EQ(out, u"\x1b" u"f,1;a \"\ufeff\"\n");
}

TEST(QelPreprocessor, DefinesAreSubstitutedButNotInsideLiterals) {
  EXPECT_EQ(Pre("#define MAX 10\nx = MAX; s = \"MAX\"; MAXI\n y<=MAX+1.5"),
            "\n" + M("main", 2) + "x = 10; s = \"MAX\"; MAXI\n" + M("main", 3) + " y<=10+1.5\n");
  // A quoted value keeps its quotes; an empty define line has an empty value.
  Preprocessor st;
  Pre("  #  define Q \"hi there\"\n#define E\n", st);
  EXPECT_EQ(N(st.defines.at("Q")), "\"hi there\"");
  EXPECT_EQ(N(st.defines.at("E")), "");
}

TEST(QelPreprocessor, RedefinitionGoesThroughSubstitution) {
  Preprocessor st;
  std::string out = Pre("#define A 1\n#define B A\n#define A 2\nA B 1", st);
  EXPECT_EQ(N(st.defines.at("A")), "1");
  EXPECT_EQ(N(st.defines.at("B")), "1");
  // The second define of A named 1, so later tokens 1 become 2.
  EXPECT_EQ(N(st.defines.at("1")), "2");
  // Each token is replaced once; a value is not examined again.
  EXPECT_EQ(out, "\n\n\n" + M("main", 4) + "1 1 2\n");
}

TEST(QelPreprocessor, OtherDirectivesVanishAndMisplacedHashesStay) {
  EXPECT_EQ(Pre("#!/bin/qel\n#\n# pragma x\na # define X 1\nX"),
            "\n\n\n" + M("main", 4) + "a # define X 1\n" + M("main", 5) + "X\n");
  // An include whose name is not quoted reaches the compiler.
  EXPECT_EQ(Pre("#include lib"), M("main", 1) + "#include lib\n");
}

TEST(QelPreprocessor, IncludesExpandWithTheirOwnMarkersAndShareDefines) {
  Files fs;
  fs.files["lib"] = "#define N 7\nx\n\ny";
  Preprocessor st;
  st.loader = &fs.loader;
  EXPECT_EQ(Pre("a\n#include \"lib\" trailing\nN", st),
            M("main", 1) + "a\n" + M("main", 2) + "\n" + M("lib", 2) + "x\n\n" + M("lib", 4) + "y\n\n" +
                M("main", 3) + "7\n");
  EXPECT_EQ(fs.calls, 1);
  EXPECT_EQ(st.depth, 0);
  EXPECT_TRUE(st.error.empty());
}

TEST(QelPreprocessor, IncludedTextIsDecodedFromItsOwnEncoding) {
  Files fs;
  fs.files["w"] = std::string("\xff\xfe" "b\0", 4);
  Preprocessor st;
  st.loader = &fs.loader;
  EXPECT_EQ(Pre("#include 'w'", st), M("main", 1) + M("w", 1) + "b\n\n");
}

TEST(QelPreprocessor, MissingIncludeOrLoaderReportsCannotIncludeOnce) {
  Files fs;
  Preprocessor st;
  st.loader = &fs.loader;
  Pre("#include \"nope\"\n#include \"other\"", st);
  EXPECT_EQ(st.error, "nope: cannot include");

  IncludeLoader empty;
  const IncludeLoader* none = nullptr;
  for (const IncludeLoader* l : {none, static_cast<const IncludeLoader*>(&empty)}) {
    Preprocessor s2;
    s2.loader = l;
    Pre("x\n#include \"lib\"", s2);
    EXPECT_EQ(s2.error, "lib: cannot include");
  }
}

// A file that includes itself: 17 nested levels succeed, the 18th fails.
TEST(QelPreprocessor, IncludeDepthIsSeventeenLevels) {
  Files fs;
  fs.files["self"] = "x\n#include \"self\"";
  Preprocessor st;
  st.loader = &fs.loader;
  std::string out = Pre("#include \"self\"", st);
  EXPECT_EQ(st.error, "self: cannot include");
  EXPECT_EQ(fs.calls, 18);  // the loader is asked before the depth is tested
  EXPECT_EQ(st.depth, 0);

  // A chain of exactly 17 levels is fine.
  Files chain;
  for (int i = 1; i < 17; ++i)
    chain.files[Cat({"f", std::to_string(i)})] = Cat({"#include \"f", std::to_string(i + 1), "\""});
  chain.files["f17"] = "end";
  Preprocessor ok;
  ok.loader = &chain.loader;
  out = Pre("#include \"f1\"", ok);
  EXPECT_TRUE(ok.error.empty()) << ok.error;
  EXPECT_NE(out.find(M("f17", 1) + "end"), std::string::npos);
  chain.files["f17"] = "#include \"f18\"";
  chain.files["f18"] = "end";
  Preprocessor deep;
  deep.loader = &chain.loader;
  Pre("#include \"f1\"", deep);
  EXPECT_EQ(deep.error, "f18: cannot include");
}

// Fault mended: after the first error nothing more is expanded, so a file
// that includes itself twice no longer expands 2^17 times.
TEST(QelPreprocessor, StopsExpandingIncludesAfterTheFirstError) {
  Files fs;
  fs.files["twice"] = "#include \"twice\"\n#include \"twice\"";
  Preprocessor st;
  st.loader = &fs.loader;
  Pre("#include \"twice\"", st);
  EXPECT_EQ(st.error, "twice: cannot include");
  EXPECT_EQ(fs.calls, 18);
}

// An error inside an included text ends the including one at that line: the
// output is thrown away, so the included text is not copied into it.
TEST(QelPreprocessor, AnErrorInAnIncludedTextEndsTheOutputThere) {
  Files fs;
  fs.files["lib"] = "inner\n#include \"nope\"\nafter";
  Preprocessor st;
  st.loader = &fs.loader;
  EXPECT_EQ(Pre("outer\n#include \"lib\"\nlast", st), M("main", 1) + "outer\n");
  EXPECT_EQ(st.error, "nope: cannot include");
  EXPECT_EQ(st.depth, 0);
}

// Fault mended: the preprocessed text is capped, against include trees that
// stay within the depth limit and defines that double at every line.
TEST(QelPreprocessor, CapsThePreprocessedSize) {
  Files fs;
  for (int i = 0; i < 16; ++i)
    fs.files[Cat({"t", std::to_string(i)})] =
        Cat({"#include \"t", std::to_string(i + 1), "\"\n#include \"t", std::to_string(i + 1), "\""});
  fs.files["t16"] = std::string(100, 'x');
  Preprocessor st;
  st.loader = &fs.loader;
  st.limit = 100000;
  Pre("#include \"t0\"", st);
  EXPECT_NE(st.error.find(": preprocessed text too large"), std::string::npos) << st.error;

  std::string doubling = "#define A0 xxxxxxxx\n";
  for (int i = 1; i < 40; ++i)
    doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                std::to_string(i - 1) + "\n";
  Preprocessor d;
  Pre(doubling, d, "big");
  EXPECT_EQ(d.error, "big: preprocessed text too large");

  // Many defines that are each within the limit but not together.
  std::string copies = "#define A0 " + std::string(600, 'x') + "\n";
  for (int i = 1; i < 200; ++i) copies += "#define B" + std::to_string(i) + " A0\n";
  Preprocessor m;
  m.limit = 100000;
  Pre(copies, m, "many");
  EXPECT_EQ(m.error, "many: preprocessed text too large");
  EXPECT_LE(m.defined_chars, m.limit);

  // The define values together are held to an eighth of the limit: 12,500
  // characters fit, one more does not, however small the output stays.
  for (const std::size_t total : {std::size_t{12500}, std::size_t{12501}}) {
    const std::string defines = "#define A " + std::string(10000, 'x') + "\n#define B " +
                                std::string(total - 10000, 'y') + "\nz";
    Preprocessor p;
    p.limit = 100000;
    Pre(defines, p, "defs");
    EXPECT_EQ(p.error.empty(), total == 12500) << p.error;
    EXPECT_LE(p.defined_chars, p.DefineLimit());
  }
}

}  // namespace
}  // namespace qel
