#pragma once
// The qel preprocessor: removes comments, substitutes defined names, carries
// out "# define" and "# include", and puts a line marker (ESC file , line ;)
// in front of every non-empty line so the lexer can report where text came
// from.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "qel/compile.h"

namespace qel {

// Preprocessed text larger than this (in 16-bit characters, some eight
// times the largest script one would write) is refused: nested includes and
// defines built from defines can otherwise grow a small script without bound.
inline constexpr std::size_t kMaxPreprocessedText = std::size_t{4} << 20;

// Nesting limit: the main text and up to 17 levels of included files.
inline constexpr std::int32_t kMaxIncludeDepth = 16;

struct Preprocessor {
  std::map<std::string, std::u16string> defines;
  const IncludeLoader* loader = nullptr;
  std::string error;  // the first error; empty while there is none
  std::int32_t depth = 0;
  // Caps the output of each file and every line; the define values together
  // are held to an eighth of it, the largest script one would write (values
  // built from values otherwise grow at every level of a self-include, and
  // every line that names them with them). `overflow` is set when a define
  // would pass that.
  std::size_t limit = kMaxPreprocessedText;
  std::size_t defined_chars = 0;
  bool overflow = false;
  std::size_t DefineLimit() const { return limit / 8; }

  // Recognises and carries out a directive line, changing it in place.
  void Directive(std::u16string& line);
};

// Preprocesses `in`, read as the file `file`, and appends the result to `out`.
// Runs again for every included file with the same state.
void Preprocess(std::u16string& out, Preprocessor& state, const std::u16string& in,
                const std::string& file);

}  // namespace qel
