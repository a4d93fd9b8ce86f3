// Expressions. Every operator is a message to its left operand, binary
// operators group to the right with no precedence, and a unary operator takes
// the whole rest of the expression. The code after a right operand (the send
// of a binary operator, a unary send, an assignment) is held in a list and
// emitted once the rest of the expression is done, so a long operator chain
// is compiled by a loop rather than by recursion, with the same bytes.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qel/compiler.h"
#include "qel/opcodes.h"

namespace qel {

struct Compiler::Suffix {
  enum Kind { Send, Unary, SetAttr } kind;
  const char* method;
  std::string name;
};

Token Compiler::Peek() {
  Token t = lex.Next();
  Unread(t);
  return t;
}

void Compiler::Unread(const Token& t) {
  lex.pos = t.start;
  lex.line = t.line;
}

bool Compiler::Expression(const Scope& scope) { return Chain(scope, false); }

bool Compiler::Tail(const Scope& scope) { return Chain(scope, true); }

bool Compiler::Operator(const Scope& scope, const char* method) {
  Emit(op_object);
  if (!Expression(scope)) return false;
  EmitSuffix({Suffix::Send, method, {}});
  return true;
}

void Compiler::EmitSuffix(const Suffix& s) {
  switch (s.kind) {
    case Suffix::Send:
      Emit(op_list);
      EmitI32(1);
      break;
    case Suffix::Unary:
      Emit(op_new);
      Emit(op_object);
      Emit(op_list);
      EmitI32(0);
      break;
    case Suffix::SetAttr:
      Emit(op_setattr);
      EmitName(s.name);
      return;
  }
  Emit(op_sendmsg);
  EmitName(s.method);
  Emit(op_pushresult);
}

bool Compiler::Chain(const Scope& scope, bool tail_first) {
  Nesting nesting(*this);
  if (nesting.TooDeep()) return Fail("nesting too deep");
  std::vector<Suffix> pending;
  bool need_operand = !tail_first;
  for (;;) {
    bool follows = false;
    if (need_operand) {
      if (!Operand(scope, pending, &follows)) return false;
      if (follows) continue;  // a unary operator: its operand comes next
    }
    if (!TailStep(scope, pending, &follows)) return false;
    if (!follows) break;
    need_operand = true;
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) EmitSuffix(*it);
  return true;
}

bool Compiler::Operand(const Scope& scope, std::vector<Suffix>& pending, bool* operand_follows) {
  lex.SkipBlank();
  const char16_t c = lex.Peek();
  if (c == '!' || c == '-') {
    ++lex.pos;
    pending.push_back({Suffix::Unary, c == '!' ? "Not" : "Inv", {}});
    *operand_follows = true;
    return true;
  }
  if (c == '"') {
    if (!StringLiteral()) return false;
  } else if (c == '(') {
    ++lex.pos;
    if (!Expression(scope)) return false;
    lex.SkipBlank();
    if (lex.Peek() != ')') return Fail("')' expected");
    ++lex.pos;
  } else if (c >= '0' && c <= '9') {
    if (!NumberLiteral()) return false;
  } else if (c == '[') {
    if (!ItemList(scope, '[', ']')) return false;
  } else {
    Token t = lex.Next();
    if (t.kind == TokenKind::Symbol) return Fail("an operand expected");
    bool name = t.kind != TokenKind::Keyword;
    if (!name) {
      switch (static_cast<KeywordId>(t.code)) {
        case KeywordId::Object: Emit(op_object); break;
        case KeywordId::Local: Emit(op_local); break;
        case KeywordId::Root: Emit(op_root); break;
        case KeywordId::This: Emit(op_this); break;
        case KeywordId::Args: Emit(op_getargs); break;
        case KeywordId::New:
          if (!Expression(scope)) return false;
          Emit(op_new);
          break;
        case KeywordId::Def:
          if (!FunctionLiteral()) return false;
          break;
        case KeywordId::Operate:
          if (!OperateForm(scope)) return false;
          break;
        default:
          name = true;  // the tail then rejects it
          break;
      }
    }
    if (name) {
      // A declared name lives in the locals object, any other in root; the
      // tail reads the name again as a member of that object.
      Emit(scope->count(TextOf(t)) ? op_local : op_root);
      Unread(t);
    }
  }
  lex.SkipBlank();
  if (lex.Peek() == '.') ++lex.pos;
  return true;
}

bool Compiler::TailStep(const Scope& scope, std::vector<Suffix>& pending, bool* operand_follows) {
  for (;;) {
    Token t = lex.Next();
    if (t.kind == TokenKind::Keyword || t.kind == TokenKind::Quoted) return Fail("a name expected");
    if (t.kind == TokenKind::Word) {
      std::string member = TextOf(t);
      Token u = Peek();
      if (u.IsSymbol('(') || u.IsSymbol('@')) {
        if (u.IsSymbol('@')) lex.Next();
        Emit(u.IsSymbol('@') ? op_local : op_object);  // shared or new locals for the callee
        if (!ItemList(scope, '(', ')')) return false;
        Emit(op_sendmsg);
        EmitName(member);
        Emit(op_pushresult);
      } else if (u.IsSymbol('=') && !(u.start + 1 < lex.end && lex.text[u.start + 1] == '=')) {
        lex.Next();
        pending.push_back({Suffix::SetAttr, nullptr, std::move(member)});
        *operand_follows = true;
        return true;
      } else {
        Emit(op_getattr);
        EmitName(member);
      }
      continue;
    }
    if (t.code == '.') continue;  // the dot between members is optional
    if (t.code == '[') {
      if (!Operator(scope, "at")) return false;
      if (!lex.Next().IsSymbol(']')) return Fail("']' expected");
      continue;
    }
    const bool eq = lex.pos < lex.end && lex.text[lex.pos] == '=';
    const char* method = nullptr;
    bool in_place = eq;  // compound operators change the left value itself
    switch (t.code) {
      case '+': method = "Add"; break;
      case '-': method = "Sub"; break;
      case '*': method = "Mul"; break;
      case '/': method = "Div"; break;
      case '%': method = "Mod"; break;
      case '&': method = "And"; break;
      case '|': method = "Or"; break;
      case '<': method = eq ? "le" : "lt"; in_place = true; break;
      case '>': method = eq ? "ge" : "gt"; in_place = true; break;
      case '=': method = eq ? "eq" : "Set"; in_place = true; break;
      case '!':
        if (!eq) return Fail("'=' expected");
        method = "ne";
        in_place = true;
        break;
      default:
        Unread(t);  // ends the expression; the caller reads it
        return true;
    }
    if (eq) ++lex.pos;
    if (!in_place) Emit(op_new);
    Emit(op_object);
    pending.push_back({Suffix::Send, method, {}});
    *operand_follows = true;
    return true;
  }
}

bool Compiler::ItemList(const Scope& scope, char open, char close) {
  if (!lex.Next().IsSymbol(static_cast<char16_t>(open))) return Fail("a list expected");
  std::int32_t count = 0;
  if (Peek().IsSymbol(static_cast<char16_t>(close))) {
    lex.Next();
  } else {
    for (;;) {
      if (!Expression(scope)) return false;
      ++count;
      if (!Peek().IsSymbol(',')) break;
      lex.Next();
    }
    if (!lex.Next().IsSymbol(static_cast<char16_t>(close)))
      return Fail(close == ')' ? "')' expected" : "']' expected");
  }
  Emit(op_list);
  EmitI32(count);
  return true;
}

bool Compiler::StringLiteral() {
  Token t = lex.Next();
  std::u16string s;
  if (t.end - t.start >= 2) {
    const std::uint64_t close = t.end - 1;  // taken to be the closing quote
    for (std::uint64_t i = t.start + 1; i < close; ++i) {
      char16_t c = lex.text[i];
      if (c == '\\') {
        if (i + 1 >= close) break;  // a backslash right before the quote is dropped
        c = lex.text[++i];
        if (c == 't') c = 9;
        else if (c == 'n') c = 10;
      }
      s.push_back(c);
    }
  }
  // The count operand is read as signed: longer texts cannot be represented.
  if (s.size() > 0x7FFF) return Fail("string literal too long");
  Emit(op_string);
  EmitI16(static_cast<std::int16_t>(s.size()));
  for (char16_t c : s) EmitI16(static_cast<std::int16_t>(c));
  return true;
}

bool Compiler::NumberLiteral() {
  Token word = lex.Next();
  std::string text = TextOf(word);
  const bool fraction = lex.pos < lex.end && lex.text[lex.pos] == '.';
  if (fraction) {
    ++lex.pos;
    Token rest = lex.Next();
    text += '.';
    text += TextOf(rest);
  }
  char* stop = nullptr;
  const char* begin = text.c_str();
  if (fraction) {
    double d = std::strtod(begin, &stop);
    if (stop != begin + text.size()) return Fail("bad number");
    // Out of single-precision range gives infinity, as IEEE rounding would.
    float f = std::isfinite(d) && std::fabs(d) > FLT_MAX
                  ? (d > 0 ? HUGE_VALF : -HUGE_VALF)
                  : static_cast<float>(d);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Emit(op_float);
    EmitI32(static_cast<std::int32_t>(bits));
    return true;
  }
  errno = 0;
  long long v = std::strtoll(begin, &stop, 0);
  if (stop != begin + text.size()) return Fail("bad number");
  if (v > INT32_MAX) v = INT32_MAX;
  Emit(op_int);
  EmitI32(static_cast<std::int32_t>(v));
  return true;
}

bool Compiler::FunctionLiteral() {
  Scope body = std::make_shared<std::set<std::string>>();
  const std::size_t after = EmitDefStart();
  if (Peek().IsSymbol('(')) {
    lex.Next();
    std::int32_t k = 0;
    for (;;) {
      Token t = lex.Next();
      if (t.IsSymbol(')')) break;
      if (t.IsSymbol(',')) continue;  // commas are optional separators
      if (t.IsEnd()) return Fail("')' expected");
      if (k > INT16_MAX) return Fail("too many parameters");
      std::string name = TextOf(t);
      body->insert(name);
      Emit(op_local);
      Emit(op_getargv);
      EmitI16(static_cast<std::int16_t>(k));
      Emit(op_setattr);
      EmitName(name);
      Emit(op_popstack);
      ++k;
    }
  }
  if (!lex.Next().IsSymbol('{')) return Fail("'{' expected after def");
  if (!Statements(body, '}')) return false;
  EndDef(after);
  return true;
}

bool Compiler::OperateForm(const Scope& scope) {
  Token t = lex.Next();
  Scope parts;
  if (t.IsSymbol('@')) {
    Emit(op_local);  // the callee shares the caller's locals
    parts = scope;
    t = lex.Next();
  } else {
    Emit(op_object);
    parts = std::make_shared<std::set<std::string>>();
  }
  if (!t.IsSymbol('(')) return Fail("'(' expected after operate");
  if (!Expression(parts)) return false;
  if (!lex.Next().IsSymbol(';')) return Fail("';' expected");
  if (!Expression(parts)) return false;
  if (!lex.Next().IsSymbol(';')) return Fail("';' expected");
  if (Peek().IsSymbol(')')) {
    lex.Next();
    Emit(op_list);
    EmitI32(0);
  } else {
    if (!Expression(scope)) return false;
    if (!lex.Next().IsSymbol(')')) return Fail("')' expected");
  }
  Emit(op_operate);
  Emit(op_pushresult);
  return true;
}

}  // namespace qel
