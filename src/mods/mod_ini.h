#pragma once
// "mod.ini", the settings file of every mod: [section] lines and key = value
// lines, comments from "#" or ";" to the end of a line.
#include <map>
#include <string>
#include <utility>
#include <vector>

// Adds the file's entries to `out` as "section.key" (both lower-cased) =
// value (trimmed, case kept); a later line replaces an earlier one. False,
// with `out` untouched, when the path is not a regular file that can be read.
bool Ini_Read(const char* path, std::map<std::string, std::string>& out);

// Rewrites an existing settings file so that each key of `pairs` has its value
// in `section`: lines of the section with the key are replaced, missing keys
// are added after the section's last entry (the section is appended when it
// has none). Everything else stays as it was. The file is replaced whole, so
// on any failure (false) the old file is intact; a missing file stays missing.
bool ModIni_WriteSettings(const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& pairs,
                          const char* section);
