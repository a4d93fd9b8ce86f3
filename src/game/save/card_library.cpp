#include "game/save/card_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "game/save/save_image.h"
#include "platform/files.h"
#include "platform/replace_file.h"

namespace {

constexpr const char* kSaveFile = "/BAVRKQ-99017/BAVRKQ-99017";
constexpr const char* kSaveBackup = "/.BAVRKQ-99017.bak";
constexpr const char* kKeptNewer = "/.BAVRKQ-99017.newer";
constexpr const char* kKeptUnreadable = "/.BAVRKQ-99017.unreadable";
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

// What lies in the save file's place, read no further than its judgement
// needs (one byte past a whole image tells a long file).
struct SaveLook {
  enum Kind { kMissing, kUnreadable, kUnusable, kHoldsGame, kNewer } kind = kMissing;
  std::vector<std::uint8_t> bytes;
  int error = 0;  // why an unreadable file could not be read
};

SaveLook LookAtSave(const std::string& host) {
  SaveLook look;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) {
    look.kind = errno == ENOENT ? SaveLook::kMissing : SaveLook::kUnreadable;
    look.error = errno;
    return look;
  }
  if (S_ISDIR(st.st_mode)) {
    look.kind = SaveLook::kUnusable;
    return look;
  }
  const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A link to nothing is no save; a file the player cannot read may be one.
    look.kind = errno == ENOENT ? SaveLook::kUnusable : SaveLook::kUnreadable;
    look.error = errno;
    return look;
  }
  struct stat fst {};
  if (fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    close(fd);
    look.kind = SaveLook::kUnusable;
    return look;
  }
  look.bytes.resize(kSaveImageSize + 1);
  std::size_t got = 0;
  while (got < look.bytes.size()) {
    const ssize_t n = read(fd, look.bytes.data() + got, look.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      look.kind = SaveLook::kUnreadable;
      look.error = errno;
      close(fd);
      look.bytes.clear();
      return look;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  look.bytes.resize(got);
  switch (SaveFile_Classify(look.bytes.data(), look.bytes.size())) {
    case SaveFileKind::kHoldsGame:
      look.kind = SaveLook::kHoldsGame;
      break;
    case SaveFileKind::kNewer:
      look.kind = SaveLook::kNewer;
      break;
    default:
      look.kind = SaveLook::kUnusable;
      break;
  }
  return look;
}

// A save this build cannot take but must not destroy (a later build's, or
// one it cannot read) gets a name of its own beside the backup before its
// place is taken: ".BAVRKQ-99017.newer" or ".BAVRKQ-99017.unreadable", with
// a number behind when that is taken. False (nothing may replace it) when it
// cannot be kept; `moved` tells that it left the save file's place.
bool KeepAside(const std::string& host, const SaveLook& look, bool& moved) {
  moved = false;
  const bool newer = look.kind == SaveLook::kNewer;
  const std::string base = MemCard_HostPath(newer ? kKeptNewer : kKeptUnreadable);
  const void* copy = look.bytes.empty() ? nullptr : look.bytes.data();
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? base : base + "." + std::to_string(n);
    const platform::KeepResult done = platform::KeepUnderNewName(host, kept, copy, look.bytes.size());
    if (done == platform::KeepResult::kFailed) {
      if (errno == EEXIST) continue;
      break;
    }
    moved = done == platform::KeepResult::kMoved;
    if (newer) {
      std::uint32_t format = 0;
      std::memcpy(&format, look.bytes.data(), sizeof format);
      std::printf("[save] the save file of format %u, newer than this build's, is kept as %s\n", format, kept.c_str());
    } else {
      std::printf("[save] the save file could not be read (%s), so it is kept as %s\n", std::strerror(look.error),
                  kept.c_str());
    }
    return true;
  }
  WriteFailed("[save] " + host + (newer ? " is a later build's save" : " cannot be read") +
              " and could not be kept beside it, so it is not replaced: " + std::strerror(errno) + "\n");
  return false;
}

// Before the save file is replaced: a save that cannot be taken but must
// not be lost is kept aside (false when it cannot be: nothing may replace
// it). `look` tells whether it holds a game, for KeepAsBackup.
bool MakeWayForSave(const std::string& host, SaveLook& look) {
  look = LookAtSave(host);
  if (look.kind != SaveLook::kNewer && look.kind != SaveLook::kUnreadable) return true;
  bool moved = false;
  return KeepAside(host, look, moved);
}

// Before the new save is written, the backup becomes another name of the
// save file that holds a game: nothing is copied and nothing read beyond the
// check (a copy of the checked bytes only where the file system has no
// links), and the older backup's room is free for the new save. Failing, it
// says so and the save goes on: the new save is written whole or not at all.
void KeepAsBackup(const std::string& host, const SaveLook& look) {
  const std::string backup = MemCard_HostPath(kSaveBackup);
  const int saved = errno;
  if (platform::ReplaceWithLink(host, backup, look.bytes.data(), look.bytes.size()) == platform::LinkResult::kFailed)
    WriteFailed("[save] could not keep the previous save as " + backup + ": " + std::strerror(errno) + "\n");
  errno = saved;
}

// Deleting a save file that holds a game makes it the backup, so that a
// list that deletes and then writes leaves one copy on the disk until the
// new one is there; a later build's or an unreadable save is kept aside.
// False (nothing deleted) when it cannot be kept.
bool DeleteSaveFile(const std::string& host) {
  const SaveLook look = LookAtSave(host);
  if (look.kind == SaveLook::kNewer || look.kind == SaveLook::kUnreadable) {
    bool moved = false;
    if (!KeepAside(host, look, moved)) return false;
    if (!moved && unlink(host.c_str()) != 0) return false;
    platform::SyncFolder(platform::ParentFolder(host));
    return true;
  }
  if (look.kind != SaveLook::kHoldsGame) {
    if (unlink(host.c_str()) != 0) return false;
    platform::SyncFolder(platform::ParentFolder(host));
    return true;
  }
  const std::string backup = MemCard_HostPath(kSaveBackup);
  // Put back from the backup, the save is already that file: only its name
  // in the save folder goes (a rename between two names of one file would
  // leave both).
  if (platform::SameFile(host, backup)) {
    if (unlink(host.c_str()) != 0) return false;
    platform::SyncFolder(platform::ParentFolder(host));
    return true;
  }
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
    const bool save = f.card_path == kSaveFile;
    SaveLook look;
    // A save that must not be replaced was said so by MakeWayForSave.
    if (save && !MakeWayForSave(host, look)) {
      Drop(f);
      card.result = kMemCardFailed;
      return -1;
    }
    if (save && look.kind == SaveLook::kHoldsGame) KeepAsBackup(host, look);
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
  if (card_path == kSaveFile && lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (DeleteSaveFile(host)) card.result = 0;
    return 0;
  }
  if (unlink(host.c_str()) == 0 || rmdir(host.c_str()) == 0) card.result = 0;
  return 0;
}

bool MemCard_RestoreSave() {
  if (NewGame()) return false;
  const std::string host = MemCard_HostPath(kSaveFile);
  struct stat st {};
  if (lstat(host.c_str(), &st) == 0 || errno != ENOENT) return false;
  const std::string backup = MemCard_HostPath(kSaveBackup);
  const SaveLook kept = LookAtSave(backup);
  if (kept.kind != SaveLook::kHoldsGame) return false;
  if (!MakeFolder(CardFolder()) || !MakeFolder(platform::ParentFolder(host))) return false;
  // Never over a save another writer has put there meanwhile.
  if (platform::KeepUnderNewName(backup, host, kept.bytes.data(), kept.bytes.size()) == platform::KeepResult::kFailed) {
    if (errno != EEXIST)
      std::fprintf(stderr, "[save] could not put the kept save %s back as %s: %s\n", backup.c_str(), host.c_str(),
                   std::strerror(errno));
    return false;
  }
  std::printf("[save] the save file was missing; the kept save %s is put back in its place\n", backup.c_str());
  return true;
}

bool MemCard_SaveHoldsGame() {
  if (NewGame()) return false;
  return LookAtSave(MemCard_HostPath(kSaveFile)).kind == SaveLook::kHoldsGame;
}

std::int32_t MemCard_Nop1(std::int32_t) {
  TheCard().result = 0;
  return 0;
}

std::int32_t MemCard_Nop2(std::int32_t) {
  TheCard().result = 0;
  return 0;
}
