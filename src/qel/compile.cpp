/*
 * Decodes, preprocesses and compiles a source in one pass. A preprocessor error ends the work
 * before any compiler exists. A compiler failure that recorded no text of its own is reported as
 * "name: syntax error", so a failed result always carries some error text.
 */
#include "qel/compile.h"

#include "qel/compiler.h"
#include "qel/preproc.h"

namespace qel {

CompileResult CompileText(const std::u16string& text, const std::string& name,
                          const IncludeLoader* loader) {
  CompileResult result;
  std::u16string source;
  {
    Preprocessor pre;
    pre.loader = loader;
    // A leading U+FEFF left in the decoded text is dropped before preprocessing.
    if (!text.empty() && text[0] == 0xFEFF)
      Preprocess(source, pre, text.substr(1), name);
    else
      Preprocess(source, pre, text, name);
    if (!pre.error.empty()) {
      result.error = std::move(pre.error);
      return result;
    }
  }
  Compiler compiler(source, name);
  Scope scope = std::make_shared<std::set<std::string>>();
  // Compilation starts from an empty top-level scope, and closing 0 runs the statements to the end
  // of the text.
  result.ok = compiler.Statements(scope, 0);
  if (result.ok) {
    result.code = std::move(compiler.code);
  } else {
    result.error = compiler.error.empty() ? name + ": syntax error" : std::move(compiler.error);
  }
  return result;
}

CompileResult Compile(const std::vector<std::uint8_t>& source, const std::string& name,
                      const IncludeLoader* loader) {
  return CompileText(DecodeSource(source), name, loader);
}

}  // namespace qel
