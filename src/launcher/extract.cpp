#include "launcher/extract.h"

#include <SDL.h>
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "launcher/process.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace launcher {

namespace {

namespace fs = std::filesystem;

constexpr char kBootFile[] = "VRKQ_990.17";
constexpr std::size_t kBootFileLength = sizeof(kBootFile) - 1;
constexpr std::size_t kChunk = 1048576;
constexpr std::int64_t kLargeEntry = 314572800;  // above this an entry may be an image, whatever its name
constexpr std::int64_t kSpaceMargin = 67108863;
constexpr char kNotInIt[] = "Quillmoor (VRKQ-990.17) is not in it";
constexpr char kCancelled[] = "cancelled";

constexpr std::int64_t kMaxSize = std::numeric_limits<std::int64_t>::max();

struct ReaderFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// Sizes come from the archive and are not trusted: both are >= 0 here.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) { return a > kMaxSize - b ? kMaxSize : a + b; }

std::int64_t DeclaredSize(archive_entry* entry) {
  if (!archive_entry_size_is_set(entry)) return 0;
  return std::max<std::int64_t>(archive_entry_size(entry), 0);
}

std::string LibraryText(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? text : fallback;
}

std::string SystemText(int err) { return std::strerror(err); }

void RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// Regular files, and hard links to them (which some readers report without a
// type of their own).
bool IsFileEntry(archive_entry* entry) {
  unsigned type = archive_entry_filetype(entry);
  return type == AE_IFREG || (type == 0 && archive_entry_hardlink(entry) != nullptr);
}

// Entries stored under an absolute path are never unpacked.
bool IsAbsolute(const char* raw) { return raw && raw[0] == '/'; }

bool EndsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Another disc's boot file: "SLUS_123.45" and the like.
bool IsOtherBootFileName(const std::string& name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name.size() == 11 && name[0] == 'S' && (name[1] == 'L' || name[1] == 'C') && name[4] == '_' &&
         digit(name[5]) && name[8] == '.' && digit(name[10]);
}

// What a scan saw besides the entries: the damage that stopped it early
// (empty when it read to the end).
struct ScanInfo {
  std::string damage;
};

// The regular-file entries of `source`, in archive order. False when the
// source cannot be opened, or when reading stopped on an error before any
// entry was found.
bool ScanEntries(const std::string& source, std::vector<EntryInfo>& entries, std::string& error, ScanInfo& info) {
  Reader reader(Launcher_OpenArchive(source, error));
  if (!reader) return false;
  std::unordered_map<std::string, std::int64_t> size_by_raw;
  archive_entry* entry = nullptr;
  int r;
  while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    if (!IsFileEntry(entry)) continue;
    const char* raw = archive_entry_pathname(entry);
    if (IsAbsolute(raw)) continue;
    EntryInfo info{raw ? raw : "", Launcher_NormalizeEntryPath(raw), DeclaredSize(entry)};
    // A hard link usually carries no data of its own: it costs its target's.
    if (const char* link = archive_entry_hardlink(entry); link && info.size == 0) {
      if (auto it = size_by_raw.find(link); it != size_by_raw.end()) info.size = it->second;
    }
    size_by_raw[info.raw_path] = info.size;
    entries.push_back(std::move(info));
  }
  if (r != ARCHIVE_EOF) {
    info.damage = LibraryText(reader.get(), "damaged file");
    error = "cannot read it: " + info.damage;
    if (entries.empty()) return false;
  }
  return true;
}

// An ISO image shorter than the volume size its primary volume descriptor
// states has lost its end; its reader may just see no files there. Empty
// when the file is whole, is no ISO image or says nothing readable about
// its size.
std::string IsoCutShort(const std::string& path) {
  constexpr std::uint64_t kDescriptor = 16 * 2048;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(platform::OpenRegularFile(path), std::fclose);
  std::uint8_t d[136];
  if (!f || fseeko(f.get(), static_cast<off_t>(kDescriptor), SEEK_SET) != 0 ||
      std::fread(d, 1, sizeof d, f.get()) != sizeof d || d[0] != 1 || std::memcmp(d + 1, "CD001", 5) != 0)
    return {};
  const std::uint64_t blocks = d[80] | (std::uint64_t{d[81]} << 8) | (std::uint64_t{d[82]} << 16) |
                               (std::uint64_t{d[83]} << 24);
  const std::uint64_t block_size = d[128] | (std::uint64_t{d[129]} << 8);
  const std::optional<std::uint64_t> size = platform::RegularFileSize(path);
  if (!size || block_size == 0 || blocks * block_size <= *size) return {};
  return "the image is cut short (" + std::to_string(*size) + " of " + std::to_string(blocks * block_size) +
         " bytes)";
}

// The failure for a source in which the disc was not found: when its reading
// stopped on damage, or an image lost its end, that is what went wrong.
std::string NotFoundIn(const std::string& source, const ScanInfo& info) {
  if (!info.damage.empty()) return "the file is damaged: " + info.damage;
  if (std::string cut = IsoCutShort(source); !cut.empty()) return "the file is damaged: " + cut;
  return kNotInIt;
}

// Creates the folders above `out`; false with "cannot create <folder>".
bool MakeParentFolders(const std::string& out, std::string& error) {
  std::size_t slash = out.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  std::string dir = out.substr(0, slash);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    error = "cannot create " + dir;
    return false;
  }
  return true;
}

// Everything one writing pass shares.
struct Pass {
  archive* reader;
  std::vector<char> buffer;  // hard links' copies only: made at the first one
  std::int64_t written = 0;
  std::int64_t total;
  const char* label;
  double base, span;
  const ProgressFn& progress;
  std::string& error;

  bool Report() {
    if (!progress) return true;
    double fraction = total > 0 ? base + span * (static_cast<double>(written) / static_cast<double>(total)) : base;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (progress(label, fraction)) return true;
    error = kCancelled;
    return false;
  }

  bool WriteFailed(const std::string& out) {
    error = "cannot write " + out + ": " + SystemText(errno);
    return false;
  }

  // The entry's data into `fd`, no more than its declared size. The blocks
  // are written straight from the reader's own buffer; a block further on
  // leaves a hole, so a sparse entry stays sparse.
  bool CopyData(archive_entry* entry, int fd, const std::string& out) {
    const bool bounded = archive_entry_size_is_set(entry);
    const std::int64_t declared = DeclaredSize(entry);
    std::int64_t pos = 0;
    bool holes = false;
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(reader, &block, &size, &offset);
      if (r == ARCHIVE_EOF) {
        // A sparse entry may end in a hole: the file still has its full size.
        if (bounded && pos < declared) {
          written = SaturatingAdd(written, declared - pos);
          pos = declared;
          holes = true;
        }
        if (holes && ftruncate(fd, static_cast<off_t>(pos)) != 0) return WriteFailed(out);
        return true;
      }
      if (r != ARCHIVE_OK) {
        error = "the file is damaged: " + LibraryText(reader, "read error");
        return false;
      }
      const std::int64_t end = SaturatingAdd(std::max<std::int64_t>(offset, 0), static_cast<std::int64_t>(size));
      if (offset < pos || (bounded && end > declared)) {
        const char* raw = archive_entry_pathname(entry);
        error = std::string("the file is damaged: ") + (raw ? raw : "") +
                (offset < pos ? " has overlapping data" : " holds more data than its size says");
        return false;
      }
      if (offset > pos) {
        if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return WriteFailed(out);
        holes = true;
      }
      if (size && !platform::WriteAll(fd, block, size)) return WriteFailed(out);
      written = SaturatingAdd(written, end - pos);
      pos = end;
      if (!Report()) return false;
    }
  }

  // A hard link whose target was not unpacked: the target entry's data,
  // read by a second reader over the same source.
  bool CopyLinkedEntry(const std::string& source, const std::string& target, int fd, const std::string& out) {
    Reader second(Launcher_OpenArchive(source, error));
    if (!second) return false;
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(second.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
      const char* raw = archive_entry_pathname(entry);
      if (archive_entry_filetype(entry) != AE_IFREG || !raw || target != raw || archive_entry_hardlink(entry))
        continue;
      archive* first = reader;
      reader = second.get();
      bool ok = CopyData(entry, fd, out);
      reader = first;
      return ok;
    }
    error = "the file is damaged: " + (r == ARCHIVE_EOF ? "no data for the link " + target
                                                         : LibraryText(second.get(), "read error"));
    return false;
  }

  // A hard link: the bytes of the file already written for its target.
  bool CopyFile(const std::string& from, int fd, const std::string& out) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::OpenRegularFile(from), std::fclose);
    if (!in) {
      error = "cannot read " + from + ": " + SystemText(errno);
      return false;
    }
    if (buffer.empty()) buffer.resize(kChunk);
    for (;;) {
      std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (n == 0) {
        if (!std::ferror(in.get())) return true;
        error = "cannot read " + from + ": " + SystemText(errno);
        return false;
      }
      if (!platform::WriteAll(fd, buffer.data(), n)) return WriteFailed(out);
      written = SaturatingAdd(written, static_cast<std::int64_t>(n));
      if (!Report()) return false;
    }
  }
};

}  // namespace

ErrorBoxFn g_show_error_box = [](const char* title, const char* text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
};

archive* Launcher_OpenArchive(const std::string& path, std::string& error) {
  archive* a = archive_read_new();
  if (!a) {
    error = "cannot read it: unknown format";
    return nullptr;
  }
  archive_read_support_filter_all(a);
  archive_read_support_format_all(a);
  // Blocks of 1 MiB for a disc image; a small file needs no block larger than
  // itself (rounded up to a page).
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  const std::size_t block = ec || size >= kChunk ? kChunk : static_cast<std::size_t>((size + 4095) / 4096 * 4096);
  if (archive_read_open_filename(a, path.c_str(), block != 0 ? block : 4096) != ARCHIVE_OK) {
    error = "cannot read it: " + LibraryText(a, "unknown format");
    archive_read_free(a);
    return nullptr;
  }
  return a;
}

std::string Launcher_NormalizeEntryPath(const char* raw_path) {
  std::string p = raw_path ? raw_path : "";
  std::size_t start = 0;
  while (p.compare(start, 2, "./") == 0) start += 2;
  while (start < p.size() && p[start] == '/') ++start;
  p.erase(0, start);
  while (!p.empty() && p.back() == '/') p.pop_back();
  if (std::size_t semi = p.rfind(';'); semi != std::string::npos && p.find('/', semi) == std::string::npos)
    p.resize(semi);
  for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return p;
}

std::string Launcher_SelectEntry(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return {};
  std::string rest = path.substr(root.size());
  if (rest.empty() || rest.find("..") != std::string::npos) return {};
  std::string first = rest.substr(0, rest.find('/'));
  static const char* const kGameFiles[] = {"BGM", "MOVIE", "MODULES", "VOLUME.DAT", "SYSTEM.CNF", kBootFile};
  for (const char* name : kGameFiles)
    if (first == name) return rest;
  return {};
}

bool Launcher_SpaceSuffices(std::int64_t needed, std::uint64_t available, std::string& error) {
  needed = std::max<std::int64_t>(needed, 0);
  const std::uint64_t wanted = static_cast<std::uint64_t>(SaturatingAdd(needed, kSpaceMargin));
  if (available > wanted) return true;
  char text[160];
  std::snprintf(text, sizeof text, "not enough disk space: %.1f GB needed, %.1f GB free",
                static_cast<double>(needed) / 1e9, static_cast<double>(available) / 1e9);
  error = text;
  return false;
}

bool Launcher_CheckSpace(std::int64_t needed, const std::string& where, std::string& error) {
  std::optional<std::uint64_t> available = platform::AvailableBytes(where);
  if (!available) return true;
  return Launcher_SpaceSuffices(needed, *available, error);
}

bool Launcher_WriteEntries(const std::string& source, const DestinationFn& destination, std::int64_t total,
                           const char* label, double base, double span, const ProgressFn& progress,
                           std::string& error) {
  Reader reader(Launcher_OpenArchive(source, error));
  if (!reader) return false;
  Pass pass{reader.get(), {}, 0, total, label, base, span, progress, error};
  // What each entry written so far became, for hard links to it.
  std::unordered_map<std::string, std::string> out_by_raw;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return true;
    // Only the end ends a pass: a header that cannot be read is damage.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      error = "the file is damaged: " + LibraryText(reader.get(), "read error");
      return false;
    }
    if (!IsFileEntry(entry)) continue;
    const char* raw = archive_entry_pathname(entry);
    if (IsAbsolute(raw)) continue;
    std::string out = destination(raw ? raw : "");
    if (out.empty()) continue;

    // A hard link without data of its own (ISO images present files that
    // share their data this way) gets its target's bytes: from the file
    // already written for it, else from the target's entry.
    const char* link = archive_entry_hardlink(entry);
    if (link && DeclaredSize(entry) != 0) link = nullptr;
    std::string link_from;
    if (link) {
      if (auto it = out_by_raw.find(link); it != out_by_raw.end()) link_from = it->second;
      if (link_from == out) {
        out_by_raw[raw ? raw : ""] = out;
        continue;
      }
    }

    if (!MakeParentFolders(out, error)) return false;
    int fd = platform::CreateFileForWriting(out, false);
    if (fd < 0) return pass.WriteFailed(out);
    bool ok = !link                ? pass.CopyData(entry, fd, out)
              : !link_from.empty() ? pass.CopyFile(link_from, fd, out)
                                   : pass.CopyLinkedEntry(source, link, fd, out);
    if (close(fd) != 0 && ok) ok = pass.WriteFailed(out);
    if (!ok) return false;
    out_by_raw[raw ? raw : ""] = out;
  }
}

bool extract_level(const std::string& source, const std::string& dest, int level, double base, double span,
                   const ProgressFn& progress, std::string& error) {
  std::vector<EntryInfo> entries;
  ScanInfo scan;
  if (!ScanEntries(source, entries, error, scan)) return false;
  if (entries.empty()) {
    error = NotFoundIn(source, scan);
    return false;
  }

  // The disc: the boot file with the shortest path, the earliest of equals.
  const EntryInfo* boot = nullptr;
  for (const EntryInfo& e : entries)
    if (LastComponent(e.path) == kBootFile && (!boot || e.path.size() < boot->path.size())) boot = &e;

  if (boot) {
    const std::string root = boot->path.substr(0, boot->path.size() - kBootFileLength);
    std::int64_t total = 0;
    for (const EntryInfo& e : entries)
      if (!Launcher_SelectEntry(root, e.path).empty()) total = SaturatingAdd(total, e.size);
    if (!Launcher_CheckSpace(total, dest, error)) return false;
    DestinationFn to = [&](const char* raw) -> std::string {
      std::string rel = Launcher_SelectEntry(root, Launcher_NormalizeEntryPath(raw));
      return rel.empty() ? std::string() : dest + "/" + rel;
    };
    return Launcher_WriteEntries(source, to, total, "Extracting the game's files", base, span, progress, error);
  }

  for (const EntryInfo& e : entries) {
    std::string name = LastComponent(e.path);
    if (IsOtherBootFileName(name)) {
      error = "this is a different game or release (" + name + "); the North American disc, VRKQ-990.17, is needed";
      return false;
    }
  }
  if (level == 2) {
    error = NotFoundIn(source, scan);
    return false;
  }

  // A disc image inside: the largest candidate, the earliest of equals.
  const EntryInfo* image = nullptr;
  for (const EntryInfo& e : entries) {
    bool candidate = EndsWith(e.path, ".ISO") || EndsWith(e.path, ".IMG") || EndsWith(e.path, ".BIN") ||
                     EndsWith(e.path, ".MDF") || EndsWith(e.path, ".UDF") || e.size > kLargeEntry;
    if (candidate && (!image || e.size > image->size)) image = &e;
  }
  if (!image) {
    error = NotFoundIn(source, scan);
    return false;
  }
  if (!Launcher_CheckSpace(SaturatingAdd(image->size, image->size), dest, error)) return false;

  // One name per level: the copy made here is the next level's source, so
  // that level's own copy must not overwrite it.
  const std::string copy = dest + ".image" + (level == 0 ? "" : std::to_string(level));
  // Created afresh and exclusively: a name that may be a planted link is
  // never opened for writing.
  unlink(copy.c_str());
  int fd = platform::CreateFileForWriting(copy, true);
  if (fd < 0) {
    error = "cannot write " + copy + ": " + SystemText(errno);
    return false;
  }
  close(fd);
  const std::string image_raw = image->raw_path;
  DestinationFn to = [&](const char* raw) { return image_raw == raw ? copy : std::string(); };
  bool ok = Launcher_WriteEntries(source, to, image->size, "Unpacking the disc image", base, span * 0.5, progress,
                                  error);
  if (ok) ok = extract_level(copy, dest, level + 1, base + span * 0.5, span * 0.5, progress, error);
  unlink(copy.c_str());
  return ok;
}

bool Launcher_ExtractInto(const std::string& source, const std::string& dest_given, const ProgressFn& progress,
                          std::string* error_out) {
  std::string local_error;
  std::string& error = error_out ? *error_out : local_error;
  if (!platform::IsRegularFile(source)) {
    error = "there is no such file";
    return false;
  }
  // "extracted/" would put the staging folder inside the destination.
  std::string dest = dest_given;
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();

  const std::string staging = dest + ".partial";
  RemoveTree(staging);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec || !fs::is_directory(fs::symlink_status(staging, ec))) {
    error = "cannot create " + staging + ": " + (ec ? ec.message() : SystemText(errno));
    RemoveTree(staging);
    return false;
  }
  if (!extract_level(source, staging, 0, 0.0, 1.0, progress, error)) {
    RemoveTree(staging);
    return false;
  }
  if (!Launcher_HoldsGameFiles(staging)) {
    error = "the disc's files are incomplete (no VOLUME.DAT)";
    RemoveTree(staging);
    return false;
  }
  if (fs::is_directory(dest, ec) && !Launcher_HoldsGameFiles(dest)) rmdir(dest.c_str());
  if (std::rename(staging.c_str(), dest.c_str()) != 0) {
    error = "cannot move the files to " + dest + ": " + SystemText(errno);
    RemoveTree(staging);
    return false;
  }
  return true;
}

// --- What the user sees ------------------------------------------------

namespace {

struct ProgressState {
  bool shown = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  Uint32 last_redraw = 0;
  bool cancelled = false;
  int last_percent = -1;
};

ProgressState& Progress() {
  static ProgressState state;
  return state;
}

void Redraw(ProgressState& s, const char* label, double fraction, int percent) {
  char title[160];
  std::snprintf(title, sizeof title, "%s\xE2\x80\xA6 %d%%", label, percent);
  SDL_SetWindowTitle(s.window, title);
  if (!s.renderer) return;
  SDL_SetRenderDrawColor(s.renderer, 23, 20, 18, 255);
  SDL_RenderClear(s.renderer);
  SDL_Rect frame{40, 60, 480, 30};
  SDL_SetRenderDrawColor(s.renderer, 176, 160, 128, 255);
  SDL_RenderDrawRect(s.renderer, &frame);
  if (fraction > 0) {
    SDL_Rect bar{43, 63, static_cast<int>(std::min(fraction, 1.0) * 474), 24};
    SDL_SetRenderDrawColor(s.renderer, 162, 35, 35, 255);
    SDL_RenderFillRect(s.renderer, &bar);
  }
  SDL_RenderPresent(s.renderer);
}

}  // namespace

bool Launcher_ShowProgress(const char* label, double fraction) {
  ProgressState& s = Progress();
  if (!(fraction >= 0)) fraction = 0;  // also NaN
  fraction = std::min(fraction, 1.0);
  const int percent = static_cast<int>(fraction * 100);
  if (s.shown) {
    Uint32 now = SDL_GetTicks();
    if (!(now - s.last_redraw <= 32 && percent == s.last_percent)) {
      s.last_redraw = now;
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) ||
            (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
          s.cancelled = true;
      }
      if (percent != s.last_percent) Redraw(s, label, fraction, percent);
    }
  }
  if (percent != s.last_percent && (percent % 10 == 0 || !s.shown)) {
    std::fprintf(stderr, "\r[launcher] %s\xE2\x80\xA6 %d%%", label, percent);
    std::fflush(stderr);
  }
  s.last_percent = percent;
  return !s.cancelled;
}

bool extract_shown(const std::string& source, const std::string& dest, bool error_boxes) {
  ProgressState& s = Progress();
  s = ProgressState{};
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    s.window = SDL_CreateWindow("Quillmoor: extracting\xE2\x80\xA6", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                560, 150, 0);
    if (s.window) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  }
  s.shown = s.window != nullptr;

  std::string error;
  bool ok = Launcher_ExtractInto(source, dest, Launcher_ShowProgress, &error);

  std::fputs("\n", stderr);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  s.renderer = nullptr;
  s.window = nullptr;
  s.shown = false;

  if (ok) {
    std::fprintf(stderr, "[launcher] the game's files are in %s\n", dest.c_str());
    return true;
  }
  std::fprintf(stderr, "[launcher] %s: %s\n", source.c_str(), error.c_str());
  if (error_boxes && error != kCancelled && g_show_error_box)
    g_show_error_box("Quillmoor", ("That file could not be used:\n\n" + error).c_str());
  return false;
}

}  // namespace launcher
