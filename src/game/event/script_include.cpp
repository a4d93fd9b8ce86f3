/*
 * Maps an include name to an archive read of "script/" + name, refusing names that could leave the
 * script folder before the archive is touched.
 */
#include "game/event/script_include.h"

#include <cctype>

#include "files/archive.h"

namespace {

bool SafeIncludeName(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return false;  // a drive prefix
  std::size_t start = 0;
  // Runs until start passes the size, so the last component is checked too; "a/../b" fails, while
  // "a..b" and "..x" pass.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool Event_ReadInclude(const std::string& include, std::vector<std::uint8_t>* out) {
  // Cleared first, so a refused name leaves out empty.
  out->clear();
  if (!SafeIncludeName(include)) return false;
  return Archive_Read("script/" + include, *out);
}
