#pragma once
// Unpacking the user's disc image or archive into the data directory: any
// format and filter libarchive reads, a disc image inside an archive (two
// levels at most), the release check, only the game's files, written into
// D + ".partial" and moved to D in one step.
#include <cstdint>
#include <functional>
#include <string>

struct archive;

namespace launcher {

// Reports progress (label, fraction 0..1); false asks to stop.
using ProgressFn = std::function<bool(const char* label, double fraction)>;
// Where an entry (by its path as the archive stores it) is written; empty
// when it is not written.
using DestinationFn = std::function<std::string(const char* raw_path)>;

// A regular-file entry found by a scan, in archive order.
struct EntryInfo {
  std::string raw_path;   // as the archive stores it
  std::string path;       // Launcher_NormalizeEntryPath of it
  std::int64_t size = 0;  // never negative
};

// The unpacking as the user sees it: a progress window when there is a
// display, the console line, the result message and, with `error_boxes`,
// an error box for every failure but "cancelled". True when D now holds the
// game's files.
bool extract_shown(const std::string& source, const std::string& dest, bool error_boxes);

// The progress function extract_shown hands down.
bool Launcher_ShowProgress(const char* label, double fraction);

// Stages, checks and moves: true when `dest` now holds the game's files.
// `error` (may be null) receives the reason of a failure.
bool Launcher_ExtractInto(const std::string& source, const std::string& dest, const ProgressFn& progress,
                          std::string* error);

// One level of nesting (0 for the source itself); its progress runs from
// base to base + span.
bool extract_level(const std::string& source, const std::string& dest, int level, double base, double span,
                   const ProgressFn& progress, std::string& error);

// One writing pass over the archive.
bool Launcher_WriteEntries(const std::string& source, const DestinationFn& destination, std::int64_t total,
                           const char* label, double base, double span, const ProgressFn& progress,
                           std::string& error);

// A reader over `path` with every format and filter, or null with `error` set.
struct archive* Launcher_OpenArchive(const std::string& path, std::string& error);

// True when the volume holding `where` has room for `needed` bytes and 64 MiB
// more (or cannot be asked).
bool Launcher_CheckSpace(std::int64_t needed, const std::string& where, std::string& error);
// The decision and its message, given what the volume has free.
bool Launcher_SpaceSuffices(std::int64_t needed, std::uint64_t available, std::string& error);

// "./", leading and trailing '/' and an ISO 9660 version suffix go; upper case.
std::string Launcher_NormalizeEntryPath(const char* raw_path);

// The path relative to `root` when it is one of the game's files, else empty.
std::string Launcher_SelectEntry(const std::string& root, const std::string& path);

// How extract_shown shows its error box (title, text); tests replace it.
using ErrorBoxFn = void (*)(const char* title, const char* text);
extern ErrorBoxFn g_show_error_box;

}  // namespace launcher
