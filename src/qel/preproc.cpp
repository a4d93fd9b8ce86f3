#include "qel/preproc.h"

#include <vector>

#include "qel/lexer.h"

namespace qel {
namespace {

std::u16string WidenBytes(const std::string& s) {
  std::u16string w(s.size(), u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
  return w;
}

void SetError(Preprocessor& st, std::string text) {
  if (st.error.empty()) st.error = std::move(text);
}

void TooLarge(Preprocessor& st, const std::string& file) {
  SetError(st, file + ": preprocessed text too large");
}

// Pass 1: comments become the line feeds they crossed (or one blank), byte
// order marks vanish, a NUL ends the text. Literals are copied untouched.
std::u16string StripComments(const std::u16string& in) {
  std::u16string out;
  out.reserve(in.size());
  const char16_t* t = in.data();
  const std::uint64_t n = in.size();
  std::uint64_t p = 0;
  while (p < n) {
    char16_t c = t[p];
    if (c == 0) break;
    if (c == '"' || c == '\'') {
      // Same extent as the lexer's quoted token.
      std::uint64_t q = p + 1;
      char16_t prev = 0;
      for (; q < n; ++q) {
        if (t[q] == c && prev != '\\') break;
        prev = t[q];
      }
      std::uint64_t e = q < n ? q + 1 : n;
      out.append(t + p, e - p);
      p = e;
      continue;
    }
    int crossed = 0;
    std::uint64_t after = SkipComment(t, p, n, &crossed);
    if (after != p) {
      if (crossed == 0)
        out.push_back(u' ');
      else
        out.append(static_cast<std::size_t>(crossed), u'\n');
      p = after;
      continue;
    }
    if (c != 0xFEFF) out.push_back(c);
    ++p;
  }
  return out;
}

// Replaces defined names on one line. Text between tokens stays as written,
// so operators such as "<=" and fractions such as 1.5 survive a substitution
// elsewhere on the line. Returns false when the line would grow too large.
bool Substitute(Preprocessor& st, std::u16string& line) {
  Lexer lx(line.data(), line.size());
  std::u16string rebuilt;
  std::string key;
  std::uint64_t copied = 0;
  bool found = false;
  for (;;) {
    Token t = lx.Next();
    if (t.start == t.end) break;  // end of the line
    key.resize(t.end - t.start);
    for (std::uint64_t i = t.start; i < t.end; ++i)
      key[i - t.start] = line[i] >= 0xFF ? '?' : static_cast<char>(line[i]);
    auto it = st.defines.find(key);
    if (it == st.defines.end()) continue;
    found = true;
    rebuilt.append(line, copied, t.start - copied);
    rebuilt.append(it->second);
    copied = t.end;
    if (rebuilt.size() > st.limit) return false;
  }
  if (!found) return true;
  rebuilt.append(line, copied, std::u16string::npos);
  line = std::move(rebuilt);
  return line.size() <= st.limit;
}

}  // namespace

void Preprocessor::Directive(std::u16string& line) {
  Lexer lx(line.data(), line.size());
  Token hash = lx.Next();
  if (!hash.IsSymbol(u'#')) return;
  Token word = lx.Next();
  std::string what = NarrowRange(line, word.start, word.end);
  if (what == "define") {
    Token name = lx.Next();
    std::string key = NarrowRange(line, name.start, name.end);
    lx.SkipBlank();
    std::u16string value = line.substr(lx.pos < line.size() ? lx.pos : line.size());
    line.clear();
    std::u16string& slot = defines[key];
    if (defined_chars - slot.size() + value.size() > DefineLimit()) {
      overflow = true;
      return;
    }
    defined_chars = defined_chars - slot.size() + value.size();
    slot = std::move(value);
    return;
  }
  if (what != "include") {
    line.clear();  // other words after '#' are remarks
    return;
  }
  Token quoted = lx.Next();
  if (quoted.kind != TokenKind::Quoted) return;  // left for the compiler
  std::string name =
      quoted.end - quoted.start >= 2 ? NarrowRange(line, quoted.start + 1, quoted.end - 1) : "";
  line.clear();
  if (!error.empty()) return;  // the output is thrown away: expand nothing more
  std::vector<std::uint8_t> bytes;
  if (loader && *loader && (*loader)(name, &bytes) && depth <= kMaxIncludeDepth) {
    ++depth;
    std::u16string text = DecodeSource(bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    Preprocess(line, *this, text, name);
    --depth;
    return;
  }
  SetError(*this, name + ": cannot include");
}

void Preprocess(std::u16string& out, Preprocessor& st, const std::u16string& in,
                const std::string& file) {
  if (in.empty()) return;
  const std::u16string text = StripComments(in);
  std::u16string marker = u"\x1B" + WidenBytes(file) + u",";
  std::u16string line;
  std::size_t start = 0;
  std::int64_t number = 0;
  while (start < text.size() && st.error.empty()) {
    std::size_t lf = text.find(u'\n', start);
    std::size_t stop = lf == std::u16string::npos ? text.size() : lf;
    ++number;
    line.assign(text, start, stop - start);
    start = stop + 1;

    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.pop_back();
    if (!st.defines.empty() && !Substitute(st, line)) {
      TooLarge(st, file);
      break;
    }
    st.Directive(line);
    if (st.overflow) {
      TooLarge(st, file);
      break;
    }
    // An error in an included text ends this one too: the output is thrown
    // away, so nothing (least of all the included text) is copied into it.
    if (!st.error.empty()) break;
    if (!line.empty()) {
      out += marker;
      out += WidenBytes(std::to_string(number));
      out += u';';
      out += line;
    }
    out += u'\n';
    if (out.size() > st.limit) {
      TooLarge(st, file);
      break;
    }
  }
}

}  // namespace qel
