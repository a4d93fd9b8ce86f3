/*
 * Finds scripts on disk, matching path components without regard to ASCII case, reads them and
 * turns them into loaded code. load first looks for "<name>.qel" through find_script_file and
 * compiles it with a load_include rooted at that file's folder, so includes resolve there before
 * include_dirs. When no source is found, a precompiled ".sx" image is handed to the VM as it is.
 * include_dirs is shared state that must be filled before load runs.
 */
#include "qelrun/load.h"

#include <cstdio>
#include <system_error>

#include "qel/compile.h"
#include "qel/vm.h"

namespace qelrun {

namespace fs = std::filesystem;

// Walked front to back by find_script_file and load_include, so the first folder holding a match
// wins.
std::vector<fs::path> include_dirs;

namespace {

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Example: for base "s" and rel "Lib/A.qel", "s/Lib" is taken when it exists as spelled; otherwise
// the entries of "s" are scanned for one whose lowercased name is "lib", and the same is done for
// the next component.
fs::path resolve_no_case(const fs::path& base, const fs::path& rel) {
  fs::path current = base;
  for (const fs::path& part : rel) {
    fs::path exact = current / part;
    if (Exists(exact)) {
      current = std::move(exact);
      continue;
    }
    const std::string want = LowerAscii(part.string());
    bool found = false;
    std::error_code ec;
    // A folder that cannot be listed counts as empty.
    const fs::path listed = current.empty() ? fs::path(".") : current;
    // Listing stops on the first error; when several entries differ only in case, the first one in
    // listing order is taken.
    for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path entry = it->path().filename();
      if (LowerAscii(entry.string()) == want) {
        current /= entry;
        found = true;
        break;
      }
    }
    // The plain join makes the caller's Exists check fail in the usual way.
    if (!found) return base / rel;
  }
  return current;
}

bool find_script_file(const std::string& name, const std::string& ext, fs::path& out) {
  const fs::path given(name);
  // A name typed with its extension is tried as given, relative to the working directory, before
  // any include folder.
  if (given.extension().string() == ext && Exists(given)) {
    out = given;
    return true;
  }
  // The extension is appended even to a name that already carries it.
  const fs::path rel(name + ext);
  for (const fs::path& dir : include_dirs) {
    fs::path candidate = resolve_no_case(dir, rel);
    if (Exists(candidate)) {
      out = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool read_whole_file(const fs::path& path, std::vector<std::uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16384];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // A folder opens but cannot be read: that is a failed read, not an empty file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) out = std::move(bytes);
  return ok;
}

bool load_include::operator()(const std::string& name, std::vector<std::uint8_t>* out) const {
  if (!out) return false;
  // The including file's own folder comes before every include_dirs entry.
  if (read_whole_file(resolve_no_case(folder, name), *out)) return true;
  for (const fs::path& dir : include_dirs)
    if (read_whole_file(resolve_no_case(dir, name), *out)) return true;
  return false;
}

std::shared_ptr<qel::Code> load(qel::VM& vm, const std::string& name) {
  fs::path path;
  if (find_script_file(name, ".qel", path)) {
    std::vector<std::uint8_t> source;
    read_whole_file(path, source);  // an unreadable file compiles as empty text
    const qel::IncludeLoader loader = load_include{path.parent_path()};
    qel::CompileResult r = qel::Compile(source, path.filename().string(), &loader);
    if (!r.ok) {
      std::fprintf(stderr, "qelrun: %s\n", r.error.c_str());
      return nullptr;
    }
    // Compiled source goes through the serialized image, so .qel and .sx scripts reach the VM
    // through the same LoadCompiled call.
    return vm.LoadCompiled(qel::CodeBuffer::Serialize(r.code), name);
  }
  if (find_script_file(name, ".sx", path)) {
    std::vector<std::uint8_t> image;
    // A failed read leaves the image empty, and it is passed on as it is.
    read_whole_file(path, image);
    return vm.LoadCompiled(image, name);
  }
  std::fprintf(stderr, "qelrun: no script %s\n", name.c_str());
  return nullptr;
}

}  // namespace qelrun
