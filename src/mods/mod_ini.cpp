/*
 * Reads and rewrites mod.ini files. Ini_Read parses the file line by line into a map keyed
 * "section.key", with both parts lower-cased. ModIni_WriteSettings first resolves the path, then
 * loads the whole text and edits its lines in memory. It writes the result back through
 * platform::ReplaceFile and then restores the old permission bits. The small helpers trim and
 * lower-case text without depending on the locale.
 */
#include "mods/mod_ini.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "platform/replace_file.h"

namespace {

bool IsIniSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsIniSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsIniSpace(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII letters only, whatever the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only spaces and tabs are removed, so a line's other characters, such as a trailing '\r', are
// written back unchanged.
std::string_view TrimLeadingBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads in 4096-byte chunks. The result is false when the file cannot be opened or a read fails;
// on a failed read, `out` may already hold part of the text.
bool ReadText(const std::string& path, std::string& out) {
  std::FILE* f = platform::OpenRegularFile(path);
  if (f == nullptr) return false;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

bool Ini_Read(const char* path, std::map<std::string, std::string>& out) {
  // Only a regular file: a FIFO named mod.ini would hold start-up forever.
  std::FILE* f = platform::OpenRegularFile(path != nullptr ? path : "");
  if (f == nullptr) return false;
  std::map<std::string, std::string> read;
  std::string section;
  char buffer[1024];  // a longer line is taken as several pieces
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
    std::string_view line(buffer, std::strlen(buffer));
    // The comment starts at the first '#' or ';' anywhere on the line, even inside a value: "url =
    // a#b" gives the value "a".
    line = line.substr(0, line.find_first_of("#;"));
    line = Trim(line);
    if (line.empty()) continue;
    // "[ Settings ]" becomes the section "settings". Keys that come before any section header get
    // an empty section, as ".key".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Inside [Settings], the line "On = Yes" is stored as "settings.on" = "Yes".
    read[section + "." + Lower(Trim(line.substr(0, eq)))] = std::string(Trim(line.substr(eq + 1)));
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  // Entries are merged only after the whole file is read. Entries read before a read error are
  // still merged, but the result is then false.
  for (auto& [key, value] : read) out[key] = std::move(value);
  return ok;
}

bool ModIni_WriteSettings(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& pairs,
                          const char* section) {
  const std::string_view wanted = section != nullptr ? section : "";
  // A linked settings file is rewritten where it really lives, keeping its
  // mode; the link stays a link.
  char resolved[PATH_MAX];
  // realpath fails on a missing file, so that case returns false and no file is created.
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  const std::string target = resolved;
  std::string text;
  if (!ReadText(target, text)) return false;

  std::vector<std::string> lines;
  // "a\nb\n" splits into two lines and no empty third one. Since each line is written back with
  // '\n', a file without a final newline gains one.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, at, end - at);
    at = end + 1;
  }

  std::vector<bool> written(pairs.size(), false);
  std::string current;
  std::ptrdiff_t insert_after = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = TrimLeadingBlanks(lines[i]);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::string_view rest = line.substr(1);
      // Unlike Ini_Read, the section name is neither trimmed nor lower-cased, so "[Settings]" does
      // not match "settings".
      current = std::string(rest.substr(0, rest.find(']')));
      continue;
    }
    if (current != wanted || line.front() == ';' || line.front() == '#') continue;
    // Tracks the last line of the section that is not a comment, whether or not it has an '='.
    insert_after = static_cast<std::ptrdiff_t>(i);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(TrimTrailingBlanks(line.substr(0, eq)));
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (pairs[p].first != key) continue;
      // Every line holding the key is rewritten as "key = value", which drops any comment that was
      // on it.
      lines[i] = pairs[p].first + " = " + pairs[p].second;  // a later pair's value wins
      written[p] = true;
    }
  }

  std::vector<std::string> added;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (!written[p]) added.push_back(pairs[p].first + " = " + pairs[p].second);
  }
  if (!added.empty()) {
    if (insert_after < 0) {
      // Appended: g++ 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string.
      lines.push_back(std::string("[").append(wanted).append("]"));
      insert_after = static_cast<std::ptrdiff_t>(lines.size()) - 1;
    }
    // With the section's last entry at index 3, the added lines start at index 4.
    lines.insert(lines.begin() + insert_after + 1, added.begin(), added.end());
  }

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  struct stat st;
  // The mode is read before the file is replaced, because the replacement is a new file. Only the
  // permission bits are restored afterwards.
  const bool have_mode = ::stat(target.c_str(), &st) == 0;
  if (!platform::ReplaceFile(target, out.data(), out.size())) return false;
  if (have_mode) ::chmod(target.c_str(), st.st_mode & 07777);
  return true;
}
