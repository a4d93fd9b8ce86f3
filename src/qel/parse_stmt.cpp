// Statements. The byte code has no jumps: if, while, for and switch become
// calls of root's "__if", "__while", "__for" and "__switch" with closures for
// their conditions, loop parts and bodies; break and return are op_exit with
// a frame status.
#include "qel/compiler.h"
#include "qel/opcodes.h"

namespace qel {
namespace {
// Frame statuses that unwind the thread's frames.
constexpr std::int16_t kStatusReturn = 3;
// When Run meets this status it pops frames up to and including the first one marked as a loop;
// for status 3 it pops the frame and every frame below it that shares its locals.
constexpr std::int16_t kStatusBreak = 4;
}  // namespace

// Reads statements until the `closing` symbol or the end of the text; a `closing` of 0 means top
// level, where the end of the script is a normal stop and emits op_end like a closing symbol does.
bool Compiler::Statements(const Scope& scope, char closing) {
  Nesting nesting(*this);
  if (nesting.TooDeep()) return Fail("nesting too deep");
  for (;;) {
    Token t = lex.Next();
    // The closing check comes before the ';' case, so a closure that ends at ';' stops there
    // instead of emitting op_nop.
    if (closing && t.IsSymbol(static_cast<char16_t>(closing))) {
      Emit(op_end);
      return true;
    }
    if (t.IsEnd()) {
      if (closing) return Fail("unexpected end of the script");
      Emit(op_end);
      return true;
    }
    if (t.IsSymbol(';')) {
      Emit(op_nop);
      continue;
    }
    if (t.kind == TokenKind::Keyword) {
      const auto id = static_cast<KeywordId>(t.code);
      bool handled = true, ok = true;
      switch (id) {
        case KeywordId::Break:
          Emit(op_exit);
          EmitI16(kStatusBreak);
          break;
        case KeywordId::Return: ok = ReturnStatement(scope); break;
        case KeywordId::If:
        case KeywordId::While:
        case KeywordId::For:
        case KeywordId::Switch: ok = ControlStatement(scope, id); break;
        case KeywordId::Var: ok = VarStatement(scope); break;
        // Keywords not listed here fall through to the expression parser with the token unread.
        default: handled = false; break;  // else and case read as expressions
      }
      if (!ok) return false;
      if (handled) continue;
    }
    Unread(t);
    if (!Expression(scope)) return Fail("bad expression");
    // Each expression statement's value replaces the result, so the last one evaluated is what the
    // thread holds.
    Emit(op_popresult);  // the value becomes the thread's result
  }
}

// An `opening` of 0 skips the opening check. The for loop passes it because the previous closure's
// Statements already consumed the ';' between the parts.
bool Compiler::Closure(const Scope& scope, char opening, char closing) {
  if (opening && !lex.Next().IsSymbol(static_cast<char16_t>(opening)))
    return Fail(opening == '(' ? "'(' expected" : "'{' expected");
  const std::size_t after = EmitDefStart();
  if (!Statements(scope, closing)) return false;
  EndDef(after);
  return true;
}

bool Compiler::ReturnStatement(const Scope& scope) {
  lex.SkipBlank();
  // A bare `return;` skips op_popresult.
  if (lex.Peek() == ';') {
    ++lex.pos;  // no value: the thread's result stays as it is
  } else {
    if (!Expression(scope)) return false;
    Emit(op_popresult);
    lex.SkipBlank();
    if (lex.Peek() != ';') return Fail("';' expected after return");
    ++lex.pos;
  }
  Emit(op_exit);
  EmitI16(kStatusReturn);
  return true;
}

bool Compiler::ControlStatement(const Scope& scope, KeywordId which) {
  const char* builtin = which == KeywordId::If      ? "__if"
                        : which == KeywordId::While ? "__while"
                        : which == KeywordId::For   ? "__for"
                                                    : "__switch";
  // locals, self and callee, then the first item: the current argument List.
  Emit(op_local);
  Emit(op_this);
  Emit(op_root);
  Emit(op_getattr);
  EmitName(builtin);
  Emit(op_getargs);
  // One for the List pushed by op_getargs; each closure or switch value adds one more.
  std::int32_t count = 1;
  auto condition_and_body = [&] {
    count += 2;
    return Closure(scope, '(', ')') && Closure(scope, '{', '}');
  };
  auto body = [&] {
    count += 1;
    return Closure(scope, '{', '}');
  };
  switch (which) {
    case KeywordId::If:
      if (!condition_and_body()) return false;
      // Each `else if` adds a condition and body pair, and a final `else` adds one body. For
      // example, if (a) {} else if (b) {} else {} gives 1+2+2+1 = 6.
      while (Peek().IsKeyword(KeywordId::Else)) {
        lex.Next();
        if (Peek().IsKeyword(KeywordId::If)) {
          lex.Next();
          if (!condition_and_body()) return false;
          continue;
        }
        if (!body()) return false;
        break;
      }
      break;
    case KeywordId::While:
      if (!condition_and_body()) return false;
      break;
    case KeywordId::For:
      // Init, condition, step and body closures. The init closure opens at '(' and ends at ';',
      // the condition ends at ';', and the step ends at ')'.
      count += 4;
      if (!Closure(scope, '(', ';') || !Closure(scope, 0, ';') || !Closure(scope, 0, ')') ||
          !Closure(scope, '{', '}'))
        return false;
      break;
    default:  // switch: the values are plain expressions, only the bodies are closures
      if (!lex.Next().IsSymbol('(')) return Fail("'(' expected after switch");
      if (!Expression(scope)) return false;
      if (!lex.Next().IsSymbol(')')) return Fail("')' expected");
      count += 1;
      for (;;) {
        Token k = Peek();
        if (k.IsKeyword(KeywordId::Case)) {
          lex.Next();
          // One for the case value, plus one inside body(). For example, switch (x) case 1 {} case
          // 2 {} else {} gives 1+1+2+2+1 = 7.
          count += 1;
          if (!Expression(scope) || !body()) return false;
        } else if (k.IsKeyword(KeywordId::Else)) {
          lex.Next();
          if (!body()) return false;
          break;
        } else {
          break;
        }
      }
      break;
  }
  EmitCall(count);
  // The value the builtin call returns is discarded.
  Emit(op_popstack);
  return true;
}

bool Compiler::VarStatement(const Scope& scope) {
  for (;;) {
    Token t = lex.Next();
    if (t.kind != TokenKind::Word) return Fail("a name expected after var");
    std::string name = TextOf(t);
    // insert returns false in .second when the name is already in this scope.
    if (!scope->insert(name).second) return Fail("variable declared twice");
    t = lex.Next();
    if (t.IsSymbol('=')) {
      // Assigns through op_setattr on the locals object, then discards the value.
      Emit(op_local);
      if (!Expression(scope)) return false;
      Emit(op_setattr);
      EmitName(name);
      Emit(op_popstack);
      t = lex.Next();
    }
    if (!t.IsSymbol(',')) {
      // The token after a declaration, usually ';', is left for Statements, which turns it into
      // op_nop.
      Unread(t);
      Emit(op_root);
      Emit(op_popstack);
      return true;
    }
  }
}

}  // namespace qel
