#pragma once
// The qel lexer: cuts 16-bit script text into four kinds of token and keeps
// the file name and line number that line markers and line feeds steer.
#include <cstdint>
#include <string>

namespace qel {

enum class TokenKind : std::int32_t { Symbol = 0, Keyword = 1, Word = 2, Quoted = 3 };

enum class KeywordId : std::int32_t {
  Object = 0,
  Local = 1,
  Root = 2,
  This = 3,
  Def = 4,
  New = 5,
  Argv = 6,
  Args = 7,
  Operate = 8,
  Break = 9,
  Return = 10,
  If = 11,
  Else = 12,
  While = 13,
  For = 14,
  Switch = 15,
  Case = 16,
  Var = 17,
};

// Starts the line marker that the preprocessor writes: ESC file , line ;
inline constexpr char16_t kMarkerChar = 0x1B;

struct Token {
  TokenKind kind = TokenKind::Symbol;
  // Symbol: the character (0 for the end of the text and for NUL);
  // Keyword: the KeywordId; Word: -1; Quoted: 0.
  std::int32_t code = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::int32_t line = 0;

  bool IsSymbol(char16_t c) const { return kind == TokenKind::Symbol && code == c; }
  bool IsKeyword(KeywordId id) const {
    return kind == TokenKind::Keyword && code == static_cast<std::int32_t>(id);
  }
  // The end of the text, or a NUL character.
  bool IsEnd() const { return kind == TokenKind::Symbol && code == 0; }
};

struct Lexer {
  const char16_t* text = nullptr;  // not owned; must outlive the lexer
  std::uint64_t pos = 0;
  std::uint64_t end = 0;
  std::int32_t line = 1;
  std::string file;

  Lexer() = default;
  Lexer(const std::u16string& t, std::string file_name = {})
      : text(t.data()), pos(0), end(t.size()), line(1), file(std::move(file_name)) {}
  Lexer(const char16_t* t, std::uint64_t length) : text(t), pos(0), end(length) {}

  // Skips blanks, comments and line markers, counting lines.
  void SkipBlank();
  // Reads the next token and moves past it.
  Token Next();
  // The character at pos, or 0 at the end.
  char16_t Peek() const { return pos < end ? text[pos] : char16_t{0}; }
};

// Returns the position after a comment starting at `pos`, or `pos` when none
// starts there; `*lines` gets the number of line feeds the comment crossed.
std::uint64_t SkipComment(const char16_t* text, std::uint64_t pos, std::uint64_t end, int* lines);

// One byte per character: 0x00..0xFE stay, 0xFF and above become '?'.
std::string NarrowRange(const char16_t* text, std::uint64_t start, std::uint64_t end);
inline std::string NarrowRange(const std::u16string& text, std::uint64_t start, std::uint64_t end) {
  return NarrowRange(text.data(), start, end);
}

// Character classes of the lexer.
bool IsDelimiter(char16_t c);
bool IsBlank(char16_t c);

// Adds to a line count without overflowing (markers may set any number).
inline void AddLines(std::int32_t& line, std::int64_t n) {
  std::int64_t v = static_cast<std::int64_t>(line) + n;
  line = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

}  // namespace qel
