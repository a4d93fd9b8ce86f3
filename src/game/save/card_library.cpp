#include "game/save/card_library.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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
  std::set<std::string> said;  // write failures reported since the last write that went through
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

// A screen retries a failed write every few frames: each failure is said
// once, and again only after a write has gone through.
void WriteFailed(const std::string& line) {
  if (TheCard().said.insert(line).second) std::fputs(line.c_str(), stderr);
}

void CardFolderFailed(const std::string& reason) {
  WriteFailed("[save] cannot save to the card folder " + CardFolder() + ": " + reason + "\n");
}

// Makes a folder (an existing one is fine) and flushes the new name into its
// parent, so that a power cut cannot lose the folder with the save inside.
// False with errno set when there is no folder at `path`.
bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) {
    if (errno != EEXIST) return false;
    if (IsFolder(path)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::string parent = platform::ParentFolder(path);
  if (!platform::SyncFolder(parent))
    std::fprintf(stderr, "[save] warning: could not flush %s after making %s in it: %s\n", parent.c_str(), path.c_str(),
                 std::strerror(errno));
  return true;
}

// The save file's previous content goes beside its folder, where neither the
// game's listing nor its deletion of the save folder sees it.
void KeepBackup(const std::string& host) {
  std::vector<std::uint8_t> old;
  if (!ReadWhole(host, old)) return;
  const std::string backup = MemCard_HostPath(kSaveBackup);
  if (platform::ReplaceFileResult(backup, old.data(), old.size()) == platform::ReplaceResult::kFailed)
    WriteFailed("[save] could not keep the previous save as " + backup + ": " + std::strerror(errno) + "\n");
}

// Deleting the save file makes it the backup, so that a list that deletes
// and then writes leaves one copy on the disk until the new one is there.
// False (nothing deleted) when it cannot be kept.
bool DeleteSaveFile(const std::string& host) {
  const std::string backup = MemCard_HostPath(kSaveBackup);
  if (rename(host.c_str(), backup.c_str()) != 0) {
    std::fprintf(stderr, "[save] could not keep %s as %s, so it is not deleted: %s\n", host.c_str(), backup.c_str(),
                 std::strerror(errno));
    return false;
  }
  for (const std::string& folder : {platform::ParentFolder(host), platform::ParentFolder(backup)})
    if (!platform::SyncFolder(folder))
      std::fprintf(stderr, "[save] warning: could not flush %s: %s\n", folder.c_str(), std::strerror(errno));
  return true;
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
    struct stat st {};
    const bool occupied = lstat(host.c_str(), &st) == 0;
    // A missing folder was reported when it could not be made.
    if (!IsFolder(platform::ParentFolder(host))) return 0;
    if (occupied && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      CardFolderFailed(host + " is not a file");
      return 0;
    }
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
    const platform::ReplaceResult done = platform::ReplaceFileResult(host, f.bytes.data(), f.bytes.size());
    ok = done != platform::ReplaceResult::kFailed;
    if (!ok) {
      WriteFailed("[save] could not write " + host + ": " + std::strerror(errno) + "\n");
    } else {
      card.said.clear();
      // The file is in place; only a power cut right now could lose it.
      if (done == platform::ReplaceResult::kUnflushed)
        std::fprintf(stderr, "[save] warning: %s is written, but its folder could not be flushed: %s\n", host.c_str(),
                     std::strerror(errno));
    }
  }
  Drop(f);
  card.result = ok ? 0 : kMemCardFailed;
  return ok ? 0 : -1;
}

void MemCard_Drop() { Drop(TheCard().file); }

std::int32_t MemCard_MkDir(std::int32_t, const std::string& card_path) {
  TheCard().result = 0;
  if (NewGame()) return 0;
  // The game learns of a failure when it then creates a file inside; the
  // player's log learns why.
  if (!MakeFolder(CardFolder())) {
    CardFolderFailed(std::strerror(errno));
  } else if (!MakeFolder(MemCard_HostPath(card_path))) {
    CardFolderFailed(card_path + ": " + std::strerror(errno));
  }
  return 0;
}

std::int32_t MemCard_Delete(std::int32_t, const std::string& card_path) {
  Card& card = TheCard();
  card.result = kMemCardMissing;
  if (NewGame()) return 0;
  const std::string host = MemCard_HostPath(card_path);
  struct stat st {};
  if (card_path == kSaveFile && lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (DeleteSaveFile(host)) card.result = 0;
    return 0;
  }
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
