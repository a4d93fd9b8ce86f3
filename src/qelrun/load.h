#pragma once
// Finding, reading, compiling and loading scripts from disk for qelrun.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qel/value.h"

namespace qel {
class VM;
}

namespace qelrun {

// Folders searched for scripts and includes, in order: the running script's
// own folder first, then the -I folders in command-line order.
extern std::vector<std::filesystem::path> include_dirs;

// The script `name` as code named `name`: "<name>.qel" compiled (preferred)
// or "<name>.sx" loaded. Empty when neither is found ("qelrun: no script"),
// the source does not compile (the compiler's line), or the compiled image
// is malformed (silently).
std::shared_ptr<qel::Code> load(qel::VM& vm, const std::string& name);

// `name` itself when it ends in `ext` and exists, else the first
// <dir>/<name><ext> over `include_dirs`, matched without ASCII case.
bool find_script_file(const std::string& name, const std::string& ext, std::filesystem::path& out);

// base/rel with each component of rel matched without regard to the case of
// ASCII letters; the plain join when some component matches nothing.
std::filesystem::path resolve_no_case(const std::filesystem::path& base, const std::filesystem::path& rel);

// All bytes of the file at `path`; false when it cannot be opened or read.
bool read_whole_file(const std::filesystem::path& path, std::vector<std::uint8_t>& out);

// The compiler's include loader for a file in `folder`: the include name is
// looked up (without ASCII case) in that folder, then in `include_dirs`.
struct load_include {
  std::filesystem::path folder;
  bool operator()(const std::string& name, std::vector<std::uint8_t>* out) const;
};

}  // namespace qelrun
