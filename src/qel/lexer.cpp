/*
 * Cuts 16-bit script text into tokens. Next first calls SkipBlank, which consumes blanks, comments
 * and ESC line markers while updating line and file. It then reads a quoted run, a
 * single-character symbol, or a run of characters up to the next delimiter, which it checks
 * against the keyword table. The helpers are free functions over a raw text pointer and a [pos,
 * end) range. The lexer's pos, line and file are the only state they change.
 */
#include "qel/lexer.h"

#include <cstring>

namespace qel {
namespace {

struct Keyword {
  const char* text;
  std::uint64_t length;
  KeywordId id;
};

// sizeof on a string literal counts its terminator, hence the -1: "lc" gets length 2.
#define QEL_KEYWORD(t, id) {t, sizeof(t) - 1, KeywordId::id}
// First match wins; "lc" and "argument" are second spellings.
constexpr Keyword kKeywords[] = {
    QEL_KEYWORD("local", Local),   QEL_KEYWORD("lc", Local),         QEL_KEYWORD("root", Root),
    QEL_KEYWORD("this", This),     QEL_KEYWORD("def", Def),          QEL_KEYWORD("new", New),
    QEL_KEYWORD("argv", Argv),     QEL_KEYWORD("args", Args),        QEL_KEYWORD("argument", Args),
    QEL_KEYWORD("object", Object), QEL_KEYWORD("operate", Operate),  QEL_KEYWORD("break", Break),
    QEL_KEYWORD("return", Return), QEL_KEYWORD("if", If),            QEL_KEYWORD("else", Else),
    QEL_KEYWORD("while", While),   QEL_KEYWORD("for", For),          QEL_KEYWORD("switch", Switch),
    QEL_KEYWORD("case", Case),     QEL_KEYWORD("var", Var),
};
#undef QEL_KEYWORD

struct Comment {
  const char* open;
  const char* close;
};
constexpr Comment kComments[] = {{"//", "\n"}, {"/*", "*/"}};

// Whether the text at `pos` begins with the ASCII string `s`.
bool StartsWith(const char16_t* text, std::uint64_t pos, std::uint64_t end, const char* s) {
  for (; *s; ++s, ++pos)
    if (pos >= end || text[pos] != static_cast<unsigned char>(*s)) return false;
  return true;
}

// Keywords are ASCII, so comparing characters directly equals comparing the
// narrowed word, without making a copy of it.
int FindKeyword(const char16_t* text, std::uint64_t start, std::uint64_t end) {
  std::uint64_t n = end - start;
  // A cheap reject before the table scan: keywords run from 2 ("lc", "if") to 8 ("argument")
  // characters and begin with 'a' through 'w'.
  if (n < 2 || n > 8 || text[start] < 'a' || text[start] > 'w') return -1;
  for (const Keyword& k : kKeywords) {
    if (k.length == n && StartsWith(text, start, end, k.text))
      return static_cast<int>(k.id);
  }
  return -1;
}

// C atoi on the marker's digits, saturating instead of overflowing.
std::int32_t MarkerLine(const char16_t* text, std::uint64_t b, std::uint64_t e) {
  while (b < e && (text[b] == ' ' || (text[b] >= 9 && text[b] <= 13))) ++b;
  bool neg = false;
  if (b < e && (text[b] == '+' || text[b] == '-')) neg = text[b++] == '-';
  std::int64_t v = 0;
  for (; b < e && text[b] >= '0' && text[b] <= '9'; ++b) {
    v = v * 10 + (text[b] - '0');
    // Capping at INT32_MAX+1 keeps v from overflowing on long digit runs and still lets a leading
    // '-' yield exactly INT32_MIN. For example, "99999999999" stays at 2147483648 and returns
    // INT32_MAX, or INT32_MIN with a '-'.
    if (v > INT32_MAX) v = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

namespace {
struct DelimiterTable {
  // Covers ASCII only; IsDelimiter treats every code of 128 or above as part of a word.
  bool is[128] = {};
  constexpr DelimiterTable() {
    for (const char* p = " \t\n\r:;()[]{}<>,.+-*/%=@!#$&~\\|"; *p; ++p)
      is[static_cast<unsigned char>(*p)] = true;
  }
};
constexpr DelimiterTable kDelimiters;
}  // namespace

bool IsDelimiter(char16_t c) { return c < 128 && kDelimiters.is[c]; }

std::string NarrowRange(const char16_t* text, std::uint64_t start, std::uint64_t end) {
  std::string out;
  if (end <= start) return out;
  out.resize(end - start);
  for (std::uint64_t i = start; i < end; ++i)
    out[i - start] = text[i] >= 0xFF ? '?' : static_cast<char>(text[i]);
  return out;
}

std::uint64_t SkipComment(const char16_t* text, std::uint64_t pos, std::uint64_t end, int* lines) {
  *lines = 0;
  if (pos >= end || text[pos] != '/') return pos;  // both openers start so
  for (const Comment& c : kComments) {
    if (!StartsWith(text, pos, end, c.open)) continue;
    std::uint64_t p = pos + std::strlen(c.open);
    int n = 0;
    while (p < end) {
      if (StartsWith(text, p, end, c.close)) {
        // A "//" comment also consumes its closing line feed and counts it, so "// x\n" reports 1
        // line. An unterminated comment runs to end, counting the line feeds it crossed.
        if (c.close[0] == '\n') ++n;
        *lines = n;
        return p + std::strlen(c.close);
      }
      if (text[p] == '\n') ++n;
      ++p;
    }
    *lines = n;
    return end;
  }
  return pos;
}

void Lexer::SkipBlank() {
  while (pos < end) {
    char16_t c = text[pos];
    if (IsBlank(c)) {
      if (c == '\n') AddLines(line, 1);
      ++pos;
      continue;
    }
    if (c == kMarkerChar) {
      std::uint64_t semi = pos + 1;
      while (semi < end && text[semi] != 0 && text[semi] != ';') ++semi;
      if (semi >= end || text[semi] != ';') {
        ++pos;  // no marker after all: skip the ESC alone
        continue;
      }
      // With no comma before the ';', the marker is consumed but file and line stay unchanged. For
      // example, ESC "a.q,12;" sets file to "a.q" and line to 12.
      for (std::uint64_t comma = pos + 1; comma < semi; ++comma) {
        if (text[comma] == ',') {
          file = NarrowRange(text, pos + 1, comma);
          line = MarkerLine(text, comma + 1, semi);
          break;
        }
      }
      pos = semi + 1;
      continue;
    }
    int crossed = 0;
    std::uint64_t after = SkipComment(text, pos, end, &crossed);
    // SkipComment returns pos unchanged when no comment starts there, so a lone '/' stops the
    // skipping and Next returns it as a symbol.
    if (after == pos) return;
    pos = after;
    AddLines(line, crossed);
  }
}

Token Lexer::Next() {
  SkipBlank();
  Token t;
  t.line = line;
  std::uint64_t b = pos;
  if (b >= end) {
    t.kind = TokenKind::Symbol;
    t.code = 0;
    // The end of text gives Symbol code 0 over an empty range, like NUL, so IsEnd covers both.
    // Further calls keep returning it.
    t.start = t.end = end;
    return t;
  }
  char16_t c = text[b];
  t.start = b;
  if (c == '"' || c == '\'') {
    char16_t prev = 0;
    std::uint64_t p = b + 1;
    for (; p < end; ++p) {
      // A quote right after a backslash does not close the text. With no closing quote, the token
      // runs to end.
      if (text[p] == c && prev != '\\') break;
      prev = text[p];
    }
    t.kind = TokenKind::Quoted;
    t.code = 0;
    t.end = p < end ? p + 1 : end;
  } else if (c == 0 || IsDelimiter(c)) {
    t.kind = TokenKind::Symbol;
    t.code = c;
    t.end = b + 1;
  } else {
    std::uint64_t p = b + 1;
    while (p < end && text[p] != 0 && !IsDelimiter(text[p])) ++p;
    t.end = p;
    int id = FindKeyword(text, b, p);
    t.kind = id >= 0 ? TokenKind::Keyword : TokenKind::Word;
    // FindKeyword returns -1 for a plain word, so Word tokens get code -1.
    t.code = id;
  }
  pos = t.end;
  return t;
}

}  // namespace qel
