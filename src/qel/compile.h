#pragma once
// The entry of the qel compiler: source bytes in, byte code or one line of
// error text out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel {

// Fills `out` with the bytes of the named include file and returns true, or
// returns false when it cannot supply it. The name is passed as written
// between the quotes; the loader alone decides where it looks.
using IncludeLoader = std::function<bool(const std::string& name, std::vector<std::uint8_t>* out)>;

struct CompileResult {
  bool ok = false;
  std::vector<std::uint8_t> code;  // complete byte code, ending in op_end, when ok
  std::string error;               // one line of text when not ok
};

// Decodes source bytes into 16-bit text: UTF-16 by byte order mark, else a
// lenient UTF-8 that never fails.
std::u16string DecodeSource(const std::vector<std::uint8_t>& bytes);
std::u16string DecodeSource(const std::uint8_t* data, std::size_t size);

// Compiles a source text. `name` only appears in line markers and messages.
// `loader` may be null: every include then fails.
CompileResult CompileText(const std::u16string& text, const std::string& name,
                          const IncludeLoader* loader);
CompileResult Compile(const std::vector<std::uint8_t>& source, const std::string& name,
                      const IncludeLoader* loader);

}  // namespace qel
