#include "game/save/card_library.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/replace_file.h"

namespace {

constexpr const char* kSaveFile = "/BAVRKQ-99017/BAVRKQ-99017";
constexpr const char* kSaveBackup = "/.BAVRKQ-99017.bak";
// A file staged for writing never grows past this (the card's files are a few
// dozen KB); a write that would is refused.
constexpr std::size_t kStageLimit = 16u << 20;

struct OpenFile {
  bool open = false;
  std::FILE* reader = nullptr;  // read-only files
  // Files opened for writing live here until closed.
  bool staged = false;
  bool discard = false;  // QMR_NEW_GAME: closed into nothing
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  std::string card_path;
};

struct Card {
  std::uint32_t flags = 0;
  std::int32_t result = 0;
  OpenFile file;
  std::vector<MemCardEntry> entries;
};

Card& TheCard() {
  static Card card;  // a file still staged at exit is dropped with it
  return card;
}

bool NewGame() { return std::getenv("QMR_NEW_GAME") != nullptr; }

std::string CardFolder() {
  const char* env = std::getenv("QMR_CARD");
  return env != nullptr && env[0] != '\0' ? env : "qmr_card";
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Drop(OpenFile& f) {
  if (f.reader != nullptr) std::fclose(f.reader);
  f = OpenFile{};
}

bool ReadWhole(const std::string& host, std::vector<std::uint8_t>& out) {
  std::FILE* in = platform::OpenRegularFile(host);
  if (in == nullptr) return false;
  out.clear();
  std::uint8_t chunk[16384];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
    if (out.size() + n > kStageLimit) ok = false;
    if (!ok) break;
    out.insert(out.end(), chunk, chunk + n);
    if (n < sizeof chunk) {
      ok = !std::ferror(in);
      break;
    }
  }
  std::fclose(in);
  return ok;
}

// The save file's previous content goes beside its folder, where neither the
// game's listing nor its deletion of the save folder sees it.
void KeepBackup(const std::string& host) {
  std::vector<std::uint8_t> old;
  if (!ReadWhole(host, old)) return;
  const std::string backup = MemCard_HostPath(kSaveBackup);
  if (!platform::ReplaceFile(backup, old.data(), old.size()))
    std::fprintf(stderr, "[save] could not keep the previous save as %s: %s\n", backup.c_str(), std::strerror(errno));
}

}  // namespace

std::string MemCard_HostPath(const std::string& card_path) { return CardFolder() + card_path; }

void MemCard_Reset(std::int32_t) {
  TheCard().flags = 0x2100;
  TheCard().result = 0;
}
std::uint32_t MemCard_GetFlags(std::int32_t) { return TheCard().flags; }
void MemCard_SetFlags(std::int32_t, std::uint32_t bits) { TheCard().flags |= bits; }
void MemCard_ClearFlags(std::int32_t, std::uint32_t bits) { TheCard().flags &= ~bits; }
std::int32_t MemCard_GetResult() { return TheCard().result; }
std::int32_t MemCard_GetFreeSpace(std::int32_t) { return kMemCardFreeSpace; }

std::int32_t MemCard_GetDir(std::int32_t, const std::string& pattern) {
  Card& card = TheCard();
  card.entries.clear();
  std::string path = pattern;
  const bool listing = path.size() >= 2 && path.compare(path.size() - 2, 2, "/*") == 0;
  if (listing) path.resize(path.size() - 2);
  card.result = listing ? kMemCardMissing : 0;
  if (NewGame()) return card.result;
  const std::string host = MemCard_HostPath(path);
  if (!IsFolder(host)) return card.result;

  if (!listing) {
    const std::size_t slash = path.rfind('/');
    card.entries.push_back({0, slash == std::string::npos ? path : path.substr(slash + 1)});
    card.result = 1;
    return card.result;
  }
  card.entries.push_back({0, "."});
  card.entries.push_back({0, ".."});
  if (DIR* dir = opendir(host.c_str())) {
    while (const dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.' || card.entries.size() >= kMemCardMaxEntries) continue;
      const auto size = platform::RegularFileSize(host + "/" + e->d_name);
      if (size) card.entries.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(*size)), e->d_name});
    }
    closedir(dir);
  }
  card.result = static_cast<std::int32_t>(card.entries.size());
  return card.result;
}

const MemCardEntry& MemCard_DirEntry(std::int32_t index) {
  static const MemCardEntry empty;
  const auto& entries = TheCard().entries;
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return empty;
  return entries[static_cast<std::size_t>(index)];
}

std::int32_t MemCard_Open(std::int32_t, const std::string& card_path, std::uint32_t mode) {
  Card& card = TheCard();
  Drop(card.file);  // a file staged and never closed is not committed
  card.result = kMemCardMissing;
  const bool writing = (mode & (kMemCardCreate | kMemCardUpdate)) != 0;
  OpenFile& f = card.file;
  if (NewGame()) {
    if (!writing) return 0;
    f.open = f.staged = f.discard = true;
    card.result = 0;
    return 0;
  }
  const std::string host = MemCard_HostPath(card_path);
  if (!writing) {
    f.reader = platform::OpenRegularFile(host);
    if (f.reader == nullptr) return 0;
  } else if ((mode & kMemCardCreate) != 0) {
    // Created on commit; the folder must be there and the name free or a file.
    const std::size_t slash = host.rfind('/');
    struct stat st {};
    const bool occupied = lstat(host.c_str(), &st) == 0;
    if (!IsFolder(slash == std::string::npos ? "." : host.substr(0, slash)) ||
        (occupied && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)))
      return 0;
  } else if (!ReadWhole(host, f.bytes)) {
    f.bytes.clear();
    return 0;
  }
  f.open = true;
  f.staged = writing;
  f.card_path = card_path;
  card.result = 0;
  return 0;
}

bool MemCard_IsOpen() { return TheCard().file.open; }

std::int32_t MemCard_Read(GuestAddr buffer, std::int32_t count) {
  Card& card = TheCard();
  OpenFile& f = card.file;
  if (!f.open || count < 0 || !Guest_InRange(buffer, static_cast<std::uint32_t>(count))) return -1;
  std::size_t n = 0;
  if (f.reader != nullptr) {
    n = std::fread(Guest_Ptr(buffer), 1, static_cast<std::size_t>(count), f.reader);
  } else {
    if (f.pos < f.bytes.size()) n = std::min(static_cast<std::size_t>(count), f.bytes.size() - f.pos);
    if (n > 0) std::memcpy(Guest_Ptr(buffer), f.bytes.data() + f.pos, n);
    f.pos += n;
  }
  card.result = static_cast<std::int32_t>(n);
  return 0;
}

std::int32_t MemCard_Write(GuestAddr buffer, std::int32_t count) {
  Card& card = TheCard();
  OpenFile& f = card.file;
  if (!f.open || count < 0 || !Guest_InRange(buffer, static_cast<std::uint32_t>(count))) return -1;
  if (!f.staged) {
    card.result = 0;  // a file opened for reading takes no bytes
    return 0;
  }
  const std::size_t n = static_cast<std::size_t>(count);
  if (f.pos > kStageLimit || n > kStageLimit - f.pos) {
    card.result = kMemCardFailed;
    return 0;
  }
  if (f.bytes.size() < f.pos + n) f.bytes.resize(f.pos + n);
  if (n > 0) std::memcpy(f.bytes.data() + f.pos, Guest_Ptr(buffer), n);
  f.pos += n;
  card.result = count;
  return 0;
}

std::int32_t MemCard_Seek(std::int32_t offset) {
  Card& card = TheCard();
  OpenFile& f = card.file;
  if (!f.open) return -1;
  if (offset < 0 || (f.reader != nullptr && std::fseek(f.reader, offset, SEEK_SET) != 0)) {
    card.result = -1;
    return 0;
  }
  f.pos = static_cast<std::size_t>(offset);
  card.result = offset;
  return 0;
}

std::int32_t MemCard_Close() {
  Card& card = TheCard();
  OpenFile& f = card.file;
  if (!f.open) return -1;
  bool ok = true;
  if (f.staged && !f.discard) {
    const std::string host = MemCard_HostPath(f.card_path);
    if (f.card_path == kSaveFile) KeepBackup(host);
    ok = platform::ReplaceFile(host, f.bytes.data(), f.bytes.size());
    if (!ok) std::fprintf(stderr, "[save] could not write %s: %s\n", host.c_str(), std::strerror(errno));
  }
  Drop(f);
  card.result = ok ? 0 : kMemCardFailed;
  return ok ? 0 : -1;
}

void MemCard_Drop() { Drop(TheCard().file); }

std::int32_t MemCard_MkDir(std::int32_t, const std::string& card_path) {
  TheCard().result = 0;
  if (NewGame()) return 0;
  // Failures show up when a file is then created inside.
  mkdir(CardFolder().c_str(), 0755);
  mkdir(MemCard_HostPath(card_path).c_str(), 0755);
  return 0;
}

std::int32_t MemCard_Delete(std::int32_t, const std::string& card_path) {
  Card& card = TheCard();
  card.result = kMemCardMissing;
  if (NewGame()) return 0;
  const std::string host = MemCard_HostPath(card_path);
  if (unlink(host.c_str()) == 0 || rmdir(host.c_str()) == 0) card.result = 0;
  return 0;
}

std::int32_t MemCard_Nop1(std::int32_t) {
  TheCard().result = 0;
  return 0;
}

std::int32_t MemCard_Nop2(std::int32_t) {
  TheCard().result = 0;
  return 0;
}
