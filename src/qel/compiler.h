#pragma once
// The qel compiler state: the lexer over the preprocessed text, the byte code
// emitted so far and the first error, with the emission operations that the
// expression and statement compilers share. A single pass, no syntax tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qel/lexer.h"

namespace qel {

// The names declared as locals of the function being compiled.
using Scope = std::shared_ptr<std::set<std::string>>;

// Longest name written in a name operand.
inline constexpr std::size_t kMaxNameLength = 1000;
// How far back a name operand may refer to an earlier copy of its bytes.
inline constexpr std::size_t kNameWindow = 0x7F00;
// Brackets, blocks and function bodies nested deeper than this end the
// compilation with an error instead of exhausting the native stack.
inline constexpr int kMaxNesting = 256;

class Compiler {
 public:
  Lexer lex;
  std::vector<std::uint8_t> code;
  std::string error;

  // `text` must outlive the compiler.
  Compiler(const std::u16string& text, std::string file);

  // Records "file:line: message" (at most 255 bytes), replacing any earlier
  // text. Does not stop anything by itself.
  void Error(const char* message);
  // Appends a name operand, or a back reference to earlier equal bytes.
  void EmitName(const std::string& name);
  // Completes a call through op_operate: op_list argc, op_operate, op_pushresult.
  void EmitCall(std::int32_t argc);

  // Expressions.
  bool Expression(const Scope& scope);
  bool Tail(const Scope& scope);
  bool Operator(const Scope& scope, const char* method);
  bool ItemList(const Scope& scope, char open, char close);

  // Statements. `closing` is the character that ends the sequence, or 0 for
  // the whole text; `opening` likewise, 0 when the closure has none.
  bool Statements(const Scope& scope, char closing);
  bool Closure(const Scope& scope, char opening, char closing);

  // Plain appends (little-endian operands) and the one kind of patch.
  void Emit(std::uint8_t byte) { code.push_back(byte); }
  void EmitI16(std::int16_t v);
  void EmitI32(std::int32_t v);
  // op_def with a length to be patched; returns the offset after it.
  std::size_t EmitDefStart();
  void EndDef(std::size_t after_header);

 private:
  struct Suffix;
  class Nesting;

  // Reports `message` unless an error is already recorded; returns false.
  bool Fail(const char* message);
  // Reads the next token without consuming it.
  Token Peek();
  // Puts a token back so that the next read returns it again.
  void Unread(const Token& t);
  std::string TextOf(const Token& t) const { return NarrowRange(lex.text, t.start, t.end); }

  bool Chain(const Scope& scope, bool tail_first);
  bool Operand(const Scope& scope, std::vector<Suffix>& pending, bool* operand_follows);
  bool TailStep(const Scope& scope, std::vector<Suffix>& pending, bool* operand_follows);
  void EmitSuffix(const Suffix& s);
  bool StringLiteral();
  bool NumberLiteral();
  bool FunctionLiteral();
  bool OperateForm(const Scope& scope);

  bool ControlStatement(const Scope& scope, KeywordId which);
  bool ReturnStatement(const Scope& scope);
  bool VarStatement(const Scope& scope);

  void PatchI32(std::size_t at, std::int32_t v);
  // Earliest offset m in [from, to] where `needle` occurs in `code`, or -1.
  std::int64_t FindEarliest(const std::uint8_t* needle, std::size_t size, std::size_t from,
                            std::size_t to);
  void IndexUpTo(std::size_t limit);
  void IndexAt(std::size_t pos);

  int depth_ = 0;
  // The offsets below indexed_ of every 3-byte sequence of `code` that can
  // begin a name record, ascending, in slots by a hash of the sequence: a
  // name's earliest earlier copy is found without scanning the whole window.
  std::vector<std::vector<std::uint32_t>> index_;
  std::size_t indexed_ = 0;
};

// Counts one level of nesting for as long as it lives.
class Compiler::Nesting {
 public:
  explicit Nesting(Compiler& c) : c_(c) { ++c_.depth_; }
  ~Nesting() { --c_.depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool TooDeep() const { return c_.depth_ > kMaxNesting; }

 private:
  Compiler& c_;
};

}  // namespace qel
