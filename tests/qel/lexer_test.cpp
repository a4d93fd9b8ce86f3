#include "qel/lexer.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

struct Tok {
  TokenKind kind;
  int code;
  std::string text;
  int line;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << static_cast<int>(t.kind) << "," << t.code << ",'" << t.text << "'," << t.line
            << "}";
}

// Every token up to (not including) the end of the text.
std::vector<Tok> Lex(const std::u16string& s, Lexer* out = nullptr) {
  Lexer lx(s, "main");
  std::vector<Tok> toks;
  for (;;) {
    Token t = lx.Next();
    if (t.start == t.end && t.IsEnd()) break;
    toks.push_back({t.kind, t.code, NarrowRange(s, t.start, t.end), t.line});
  }
  if (out) *out = lx;
  return toks;
}

constexpr auto S = TokenKind::Symbol;
constexpr auto K = TokenKind::Keyword;
constexpr auto W = TokenKind::Word;
constexpr auto Q = TokenKind::Quoted;

TEST(QelLexer, BlankAndCommentOnlyTextsGiveTheEndAtOnceAfterCountingLines) {
  Lexer lx;
  EXPECT_TRUE(Lex(u"", &lx).empty());
  EXPECT_EQ(lx.line, 1);
  EXPECT_TRUE(Lex(u" \t\r\n// x\n/* a\n b */\n", &lx).empty());
  EXPECT_EQ(lx.line, 5);
  std::u16string s = u"  ";
  Lexer end(s);
  Token t = end.Next();
  EXPECT_EQ(t.kind, S);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.start, 2u);
  EXPECT_EQ(t.end, 2u);
}

TEST(QelLexer, CutsWordsSymbolsAndQuotedTokens) {
  EXPECT_EQ(Lex(u"a.b"), (std::vector<Tok>{{W, -1, "a", 1}, {S, '.', ".", 1}, {W, -1, "b", 1}}));
  EXPECT_EQ(Lex(u"x-1"), (std::vector<Tok>{{W, -1, "x", 1}, {S, '-', "-", 1}, {W, -1, "1", 1}}));
  // A quote inside a word is a word character.
  EXPECT_EQ(Lex(u"it's"), (std::vector<Tok>{{W, -1, "it's", 1}}));
  EXPECT_EQ(Lex(u"f(\"a b\",'c')"),
            (std::vector<Tok>{{W, -1, "f", 1},
                              {S, '(', "(", 1},
                              {Q, 0, "\"a b\"", 1},
                              {S, ',', ",", 1},
                              {Q, 0, "'c'", 1},
                              {S, ')', ")", 1}}));
  // Every delimiter that is not a blank is a one-character symbol.
  std::u16string delims = u":;()[]{}<>,.+-*/%=@!#$&~\\|";
  auto toks = Lex(delims);
  ASSERT_EQ(toks.size(), delims.size());
  for (std::size_t i = 0; i < delims.size(); ++i) {
    EXPECT_EQ(toks[i].kind, S);
    EXPECT_EQ(toks[i].code, delims[i]);
  }
  // '?', '^', '`' and characters above 0x7F belong to words.
  EXPECT_EQ(Lex(u"a?^`\u00e9\u3042b"), (std::vector<Tok>{{W, -1, "a?^`\xe9?b", 1}}));
}

TEST(QelLexer, QuotedLiteralsHonourBackslashQuoteAndRunToTheEndWhenOpen) {
  EXPECT_EQ(Lex(u"\"a\\\"b\" c"), (std::vector<Tok>{{Q, 0, "\"a\\\"b\"", 1}, {W, -1, "c", 1}}));
  // A body ending in a backslash is not closed by the quote after it.
  EXPECT_EQ(Lex(u"'a\\' b"), (std::vector<Tok>{{Q, 0, "'a\\' b", 1}}));
  // Left open: runs to the end, the line feeds inside are not counted.
  Lexer lx;
  EXPECT_EQ(Lex(u"\"a\nb\nc", &lx), (std::vector<Tok>{{Q, 0, "\"a\nb\nc", 1}}));
  EXPECT_EQ(lx.line, 1);
  // The other kind of quote does not close it.
  EXPECT_EQ(Lex(u"\"it's\""), (std::vector<Tok>{{Q, 0, "\"it's\"", 1}}));
}

TEST(QelLexer, KeywordTableIsExactAndCaseSensitive) {
  struct Case {
    const char16_t* word;
    int id;
  } cases[] = {
      {u"object", 0}, {u"local", 1},  {u"lc", 1},    {u"root", 2},    {u"this", 3},
      {u"def", 4},    {u"new", 5},    {u"argv", 6},  {u"args", 7},    {u"argument", 7},
      {u"operate", 8}, {u"break", 9}, {u"return", 10}, {u"if", 11},   {u"else", 12},
      {u"while", 13}, {u"for", 14},   {u"switch", 15}, {u"case", 16}, {u"var", 17},
  };
  for (const Case& c : cases) {
    auto toks = Lex(c.word);
    ASSERT_EQ(toks.size(), 1u);
    EXPECT_EQ(toks[0].kind, K) << toks[0].text;
    EXPECT_EQ(toks[0].code, c.id) << toks[0].text;
  }
  for (const char16_t* w : {u"If", u"iff", u"locals", u"Var", u"arg", u"lcl"}) {
    auto toks = Lex(w);
    ASSERT_EQ(toks.size(), 1u);
    EXPECT_EQ(toks[0].kind, W) << toks[0].text;
    EXPECT_EQ(toks[0].code, -1);
  }
}

TEST(QelLexer, LineMarkersSetFileAndLine) {
  std::u16string s = u"\x1b" u"lib,12;a\nb \x1b" u"main,3;c";
  Lexer lx(s, "main");
  Token a = lx.Next();
  EXPECT_EQ(lx.file, "lib");
  EXPECT_EQ(a.line, 12);
  Token b = lx.Next();
  EXPECT_EQ(b.line, 13);
  EXPECT_EQ(lx.file, "lib");
  Token c = lx.Next();
  EXPECT_EQ(lx.file, "main");
  EXPECT_EQ(c.line, 3);
  EXPECT_EQ(NarrowRange(s, c.start, c.end), "c");
  EXPECT_TRUE(lx.Next().IsEnd());
}

TEST(QelLexer, MalformedMarkersAreSkippedSafely) {
  // No semicolon before the end: only the ESC is skipped.
  Lexer lx;
  EXPECT_EQ(Lex(u"\x1b" u"lib,2 x", &lx), (std::vector<Tok>{{W, -1, "lib", 1}, {S, ',', ",", 1},
                                                          {W, -1, "2", 1}, {W, -1, "x", 1}}));
  EXPECT_EQ(lx.file, "main");
  // A NUL stops the search for the semicolon.
  EXPECT_EQ(Lex(u"\x1b" u"a" + std::u16string(1, u'\0') + u";b"),
            (std::vector<Tok>{{W, -1, "a", 1}, {S, 0, std::string(1, '\0'), 1}, {S, ';', ";", 1},
                              {W, -1, "b", 1}}));
  // Without a comma the marker is skipped with no effect.
  EXPECT_EQ(Lex(u"\x1b" u"lib;x", &lx), (std::vector<Tok>{{W, -1, "x", 1}}));
  EXPECT_EQ(lx.file, "main");
  // A file name ends at the first comma (the rest reads as the number).
  EXPECT_EQ(Lex(u"\x1b" u"a,b,7;x", &lx), (std::vector<Tok>{{W, -1, "x", 0}}));
  EXPECT_EQ(lx.file, "a");
  // A huge line number saturates instead of overflowing.
  EXPECT_EQ(Lex(u"\x1b" u"a,99999999999999;\nx"), (std::vector<Tok>{{W, -1, "x", INT32_MAX}}));
}

TEST(QelLexer, CommentsCountTheirLineFeeds) {
  std::u16string s = u"a /* 1\n2\n */ b // c\nd // end";
  Lexer lx(s);
  EXPECT_EQ(lx.Next().line, 1);
  EXPECT_EQ(lx.Next().line, 3);
  Token d = lx.Next();
  EXPECT_EQ(d.line, 4);
  Token e = lx.Next();
  EXPECT_TRUE(e.IsEnd());
  EXPECT_EQ(lx.line, 4);  // the last comment has no line feed to count

  int crossed = -1;
  std::u16string c = u"/* x\ny";
  EXPECT_EQ(SkipComment(c.data(), 0, c.size(), &crossed), c.size());
  EXPECT_EQ(crossed, 1);
  EXPECT_EQ(SkipComment(c.data(), 1, c.size(), &crossed), 1u);
  EXPECT_EQ(crossed, 0);
}

TEST(QelLexer, NulReadsAsSymbolZeroLikeTheEnd) {
  std::u16string s = u"a";
  s.push_back(0);
  s += u"b";
  Lexer lx(s);
  lx.Next();
  Token nul = lx.Next();
  EXPECT_EQ(nul.kind, S);
  EXPECT_EQ(nul.code, 0);
  EXPECT_EQ(nul.end - nul.start, 1u);
  EXPECT_EQ(lx.Next().kind, W);
}

TEST(QelLexer, NarrowRangeKeepsBytesBelow0xFF) {
  std::u16string s = u"a\u00fe\u00ff\u0100\u3042";
  EXPECT_EQ(NarrowRange(s, 0, s.size()), "a\xfe???");
  EXPECT_EQ(NarrowRange(s, 3, 2), "");
}

}  // namespace
}  // namespace qel
