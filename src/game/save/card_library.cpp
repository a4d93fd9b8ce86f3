#include "game/save/card_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "game/save/save_image.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/replace_file.h"

namespace {

constexpr const char* kSaveFile = "/BAVRKQ-99017/BAVRKQ-99017";
constexpr const char* kSaveBackup = "/.BAVRKQ-99017.bak";
constexpr const char* kKeptNewer = "/.BAVRKQ-99017.newer";
constexpr const char* kKeptUnreadable = "/.BAVRKQ-99017.unreadable";
constexpr const char* kKeptDamaged = "/.BAVRKQ-99017.damaged";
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

// How long a change to the card waits while another game holds it.
std::chrono::milliseconds g_turn_wait{3000};

// Every sequence that judges the card and then changes it holds the card
// folder's lock from its first look to its last rename and flush, so that a
// second game window never acts between another's judgement and its rename.
// When another holder keeps it for the whole wait, nothing may be changed:
// `refused` says what is left undone. Where the folder cannot be locked the
// sequence goes on, as before there were turns, said once.
class CardTurn {
 public:
  explicit CardTurn(const char* refused) : lock_(CardFolder(), g_turn_wait) {
    using State = platform::FolderLock::State;
    if (lock_.state() == State::kBusy) {
      WriteFailed("[save] another game held the card folder " + CardFolder() + " for " +
                  std::to_string(g_turn_wait.count()) + " ms, so " + refused + "\n");
    } else if (lock_.state() == State::kNoLocks) {
      static std::set<std::string> said;  // the card folders
      if (said.insert(CardFolder()).second)
        std::fprintf(stderr, "[save] the card folder %s cannot be locked (%s), so two games at once do not take turns "
                     "on it\n", CardFolder().c_str(), std::strerror(lock_.error()));
    }
  }
  // False when the card is another's: nothing may be changed.
  bool ours() const { return lock_.state() != platform::FolderLock::State::kBusy; }

 private:
  platform::FolderLock lock_;
};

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

// What lies at a save's name, read no further than its judgement needs (one
// byte past a whole image tells a long file).
struct SaveLook {
  enum Kind {
    kMissing,
    kUnreadable,  // a file the player cannot read: it may hold a game
    kNotFile,     // a folder, a device, a link to nothing (or, at a name of the save code's own, any link)
    kDamaged,     // a file the load screen cannot take: empty, cut short, long, foreign, every slot broken
    kNoGame,      // a whole save with no played slot (broken slots in `marks`)
    kHoldsGame,   // a whole save with a played slot (broken slots in `marks`)
    kNewer,       // a later build's save
  } kind = kMissing;
  std::vector<std::uint8_t> bytes;
  SaveSlotMarks marks;  // of a whole save: its broken and played slots
  int error = 0;  // why an unreadable file could not be read
  dev_t dev = 0;  // the file judged
  ino_t ino = 0;
};

// `own_name`: a name only the save code writes (the backup, a kept name): a
// link there is no save, and is never followed.
SaveLook LookAtSave(const std::string& host, bool own_name = false) {
  SaveLook look;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) {
    look.kind = errno == ENOENT ? SaveLook::kMissing : SaveLook::kUnreadable;
    look.error = errno;
    return look;
  }
  if (S_ISDIR(st.st_mode) || (own_name && S_ISLNK(st.st_mode))) {
    look.kind = SaveLook::kNotFile;
    return look;
  }
  const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (own_name ? O_NOFOLLOW : 0));
  if (fd < 0) {
    // A link to nothing is no save; a file the player cannot read may be one.
    look.kind = errno == ENOENT || errno == ELOOP ? SaveLook::kNotFile : SaveLook::kUnreadable;
    look.error = errno;
    return look;
  }
  struct stat fst {};
  if (fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    close(fd);
    look.kind = SaveLook::kNotFile;
    return look;
  }
  look.dev = fst.st_dev;
  look.ino = fst.st_ino;
  look.bytes.resize(kSaveImageSize + 1);
  const ssize_t got = platform::ReadFull(fd, look.bytes.data(), look.bytes.size());
  if (got < 0) {
    look.kind = SaveLook::kUnreadable;
    look.error = errno;
    close(fd);
    look.bytes.clear();
    return look;
  }
  close(fd);
  look.bytes.resize(static_cast<std::size_t>(got));
  switch (SaveFile_Classify(look.bytes.data(), look.bytes.size(), &look.marks)) {
    case SaveFileKind::kHoldsGame:
      look.kind = SaveLook::kHoldsGame;
      break;
    case SaveFileKind::kNewer:
      look.kind = SaveLook::kNewer;
      break;
    case SaveFileKind::kNoGame:
      look.kind = SaveLook::kNoGame;
      break;
    default:
      look.kind = SaveLook::kDamaged;
      break;
  }
  return look;
}

// Whether a save must be kept aside before its name is taken: a later
// build's, or one this build cannot read.
bool MustKeep(const SaveLook& look) { return look.kind == SaveLook::kNewer || look.kind == SaveLook::kUnreadable; }

// A save the card test takes, with a game in it or fresh slots only.
bool IsWhole(const SaveLook& look) { return look.kind == SaveLook::kHoldsGame || look.kind == SaveLook::kNoGame; }

// A whole save with a slot that is not valid.
bool HasBrokenSlot(const SaveLook& look) { return IsWhole(look) && look.marks.broken != 0; }

// The save file judged beside the backup (judged as `backup`). A slot of a
// file whose checksum word says it changed, passing only because its sum
// word is 0, counts as broken where the backup holds that slot played and
// verified by a sum of its own: this build writes every slot with its sum,
// and a block of zeros over the sum word passes the sign tests all the same.
SaveLook LookAtSaveBeside(const std::string& host, const SaveLook& backup) {
  SaveLook look = LookAtSave(host);
  if (!IsWhole(look) || backup.kind != SaveLook::kHoldsGame) return look;
  const std::uint32_t doubted = look.marks.unsummed & backup.marks.summed & backup.marks.played;
  if (doubted == 0) return look;
  look.marks.broken |= doubted;
  look.marks.played &= ~doubted;
  if (look.marks.broken == (1u << kSaveSlotCount) - 1)
    look.kind = SaveLook::kDamaged;
  else if (look.marks.played == 0)
    look.kind = SaveLook::kNoGame;
  return look;
}

// A file this build cannot load whole: damaged, foreign, or with a broken
// slot. It is kept aside before anything takes its place.
bool CannotLoadWhole(const SaveLook& look) { return look.kind == SaveLook::kDamaged || HasBrokenSlot(look); }

// The slots the save file has broken that the backup holds whole (a bit
// each): the backup's copy of them is the only one.
std::uint32_t OnlyInBackup(const SaveLook& save, const SaveLook& backup) {
  if (!HasBrokenSlot(save) || backup.kind != SaveLook::kHoldsGame) return 0;
  return save.marks.broken & backup.marks.played;
}

// "slot 2", "slots 1 and 3", "slots 1, 2 and 3": the slots of a mask as the
// player counts them.
std::string SlotNames(std::uint32_t slots) {
  std::vector<std::string> names;
  for (std::uint32_t slot = 0; slot < kSaveSlotCount; ++slot)
    if ((slots & (1u << slot)) != 0) names.push_back(std::to_string(slot + 1));
  std::string text = names.size() == 1 ? "slot " : "slots ";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// Why a file cannot be loaded whole, for the log.
std::string Damage(const SaveLook& look) {
  if (!HasBrokenSlot(look)) return "it is damaged";
  const std::uint32_t broken = look.marks.broken;
  return SlotNames(broken) + ((broken & (broken - 1)) == 0 ? " is broken" : " are broken");
}

// A save this build cannot take but must not destroy (a later build's, one
// it cannot read, one it cannot load whole) gets a name of its own beside
// the backup before its place is taken: ".BAVRKQ-99017.newer", ".unreadable"
// or ".damaged", with a number behind when that is taken. A file kept once
// (a save that failed after keeping it is tried again) is not kept again.
// False (nothing may replace it) when it cannot be kept; `moved` tells that
// it left its place; `kept_as` gets its name. `say`: a "[save]" line tells
// where it went (a caller with more to say says it itself).
bool KeepAside(const std::string& host, const SaveLook& look, const char* what, bool& moved,
               std::string* kept_as = nullptr, bool say = true) {
  moved = false;
  const char* suffix = look.kind == SaveLook::kNewer        ? kKeptNewer
                       : look.kind == SaveLook::kUnreadable ? kKeptUnreadable
                                                            : kKeptDamaged;
  const std::string base = MemCard_HostPath(suffix);
  constexpr int kNames = 99;
  std::string why = "every name up to " + base + "." + std::to_string(kNames) + " is taken";
  for (int n = 1; n <= kNames; ++n) {
    const std::string kept = n == 1 ? base : base + "." + std::to_string(n);
    struct stat st {};
    if (lstat(kept.c_str(), &st) == 0) {
      if (platform::SameFile(host, kept) || platform::SameContents(host, kept)) {
        if (kept_as != nullptr) *kept_as = kept;
        return true;
      }
      continue;
    }
    const platform::KeepResult done = platform::KeepUnderNewName(host, kept);
    if (done == platform::KeepResult::kFailed) {
      if (errno == EEXIST) continue;
      why = std::strerror(errno);
      break;
    }
    moved = done == platform::KeepResult::kMoved;
    if (kept_as != nullptr) *kept_as = kept;
    if (!say) return true;
    if (look.kind == SaveLook::kNewer) {
      std::uint32_t format = 0;
      std::memcpy(&format, look.bytes.data(), sizeof format);
      std::printf("[save] %s of format %u, newer than this build's, is kept as %s\n", what, format, kept.c_str());
    } else if (look.kind == SaveLook::kUnreadable) {
      std::printf("[save] %s could not be read (%s), so it is kept as %s\n", what, std::strerror(look.error),
                  kept.c_str());
    } else {
      std::printf("[save] %s could not be loaded whole (%s), so it is kept as %s\n", what, Damage(look).c_str(),
                  kept.c_str());
    }
    return true;
  }
  WriteFailed("[save] " + host +
              (look.kind == SaveLook::kNewer        ? " is a later build's save"
               : look.kind == SaveLook::kUnreadable ? " cannot be read"
                                                    : " cannot be loaded whole") +
              " and could not be kept beside it, so it is not replaced: " + why + "\n");
  return false;
}

// Before the save file is replaced: a save that cannot be taken, or not
// whole, but must not be lost is kept aside (false when it cannot be:
// nothing may replace it). `look` tells whether it holds a game, for
// KeepAsBackup; `backup` is the backup as judged.
bool MakeWayForSave(const std::string& host, const SaveLook& backup, SaveLook& look) {
  look = LookAtSaveBeside(host, backup);
  if (!MustKeep(look) && !CannotLoadWhole(look)) return true;
  bool moved = false;
  return KeepAside(host, look, "the save file", moved);
}

// Before the backup (judged as `old`) is replaced: what it holds is kept
// aside first when this build cannot take it (a later build's save, or one
// it cannot read). False when it must stay and cannot be kept.
bool MakeWayForBackup(const std::string& backup, const SaveLook& old) {
  if (!MustKeep(old)) return true;
  bool moved = false;
  return KeepAside(backup, old, "the kept save", moved);
}

// Before the new save is written, the backup becomes another name of the
// save file that holds a game: nothing is copied and nothing read beyond the
// check (a copy of the checked bytes only where the file system has no
// links), and the older backup's room is free for the new save. A backup
// that holds whole a slot the save file has broken stays: its copy is the
// only one. Failing, it says so and the save goes on: the new save is
// written whole or not at all. True when it made a backup where there was
// none (room the save may need). `old` is the backup as judged.
bool KeepAsBackup(const std::string& host, const SaveLook& look, const SaveLook& old) {
  const std::string backup = MemCard_HostPath(kSaveBackup);
  const int saved = errno;
  bool made = false;
  if (const std::uint32_t only = OnlyInBackup(look, old)) {
    std::printf("[save] %s stays the kept save: it holds %s whole, which the save file has broken\n", backup.c_str(),
                SlotNames(only).c_str());
  } else if (!MakeWayForBackup(backup, old)) {
    WriteFailed("[save] the previous save is not kept as " + backup + ", which holds a save that could not be kept\n");
  } else if (platform::ReplaceWithLink(host, backup, look.bytes.data(), look.bytes.size()) ==
             platform::LinkResult::kFailed) {
    WriteFailed("[save] could not keep the previous save as " + backup + ": " + std::strerror(errno) + "\n");
  } else {
    made = old.kind == SaveLook::kMissing;
  }
  errno = saved;
  return made;
}

// A backup just made of the save file (a name of it, or a copy) goes again:
// it took the room the new save needs, and the save comes first.
bool DropNewBackup(const std::string& host) {
  const std::string backup = MemCard_HostPath(kSaveBackup);
  if (!platform::SameFile(host, backup) && !platform::SameContents(host, backup)) return false;
  if (unlink(backup.c_str()) != 0) return false;
  platform::SyncFolder(platform::ParentFolder(backup));
  return true;
}

// Removes the save file's name, flushing its folder.
bool UnlinkSave(const std::string& host) {
  if (unlink(host.c_str()) != 0) return false;
  platform::SyncFolder(platform::ParentFolder(host));
  return true;
}

// Deleting a save file that holds a game makes it the backup, so that a
// list that deletes and then writes leaves one copy on the disk until the
// new one is there; a later build's, an unreadable one or one that cannot
// be loaded whole is kept aside (and still becomes the backup when it holds
// a game the backup has no better copy of). False (nothing deleted) when it
// cannot be kept.
bool DeleteSaveFile(const std::string& host) {
  const std::string backup = MemCard_HostPath(kSaveBackup);
  const SaveLook old = LookAtSave(backup, true);
  const SaveLook look = LookAtSaveBeside(host, old);
  if (MustKeep(look) || CannotLoadWhole(look)) {
    bool moved = false;
    if (!KeepAside(host, look, "the save file", moved)) return false;
    if (moved) {
      platform::SyncFolder(platform::ParentFolder(host));
      return true;
    }
    if (look.kind != SaveLook::kHoldsGame || OnlyInBackup(look, old) != 0) return UnlinkSave(host);
  } else if (look.kind != SaveLook::kHoldsGame) {
    return UnlinkSave(host);
  }
  // Put back from the backup by an earlier build, the save may be that very
  // file: only its name in the save folder goes (a rename between two names
  // of one file would leave both).
  if (platform::SameFile(host, backup)) return UnlinkSave(host);
  if (!MakeWayForBackup(backup, old)) {
    std::fprintf(stderr, "[save] %s holds a save that could not be kept, so %s is not deleted\n", backup.c_str(),
                 host.c_str());
    return false;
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

// Whether `host` is a regular file (not a link) holding exactly `bytes`.
bool HoldsBytes(const std::string& host, const std::vector<std::uint8_t>& bytes) {
  const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes.size();
  if (same) {
    std::vector<std::uint8_t> have(bytes.size());
    same = platform::ReadFull(fd, have.data(), have.size()) == static_cast<ssize_t>(have.size()) && have == bytes;
  }
  close(fd);
  return same;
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
    const CardTurn turn("nothing is written");
    if (!turn.ours()) {
      Drop(f);
      card.result = kMemCardFailed;
      return -1;
    }
    const std::string host = MemCard_HostPath(f.card_path);
    const bool save = f.card_path == kSaveFile;
    SaveLook look, kept;
    if (save) kept = LookAtSave(MemCard_HostPath(kSaveBackup), true);
    // A save that must not be replaced was said so by MakeWayForSave.
    if (save && !MakeWayForSave(host, kept, look)) {
      Drop(f);
      card.result = kMemCardFailed;
      return -1;
    }
    // An icon file that already holds these bytes is left as it is: a save
    // whose icon files were written first needs no room for them again.
    if (!save && HoldsBytes(host, f.bytes)) {
      Drop(f);
      card.said.clear();
      card.result = 0;
      return 0;
    }
    const bool new_backup = save && look.kind == SaveLook::kHoldsGame && KeepAsBackup(host, look, kept);
    platform::ReplaceResult done = platform::ReplaceFileResult(host, f.bytes.data(), f.bytes.size());
    if (done == platform::ReplaceResult::kFailed && new_backup && (errno == ENOSPC || errno == EDQUOT) &&
        DropNewBackup(host)) {
      // The backup took the room (a file's, or the last inode) the save
      // needed: the save goes ahead without one.
      done = platform::ReplaceFileResult(host, f.bytes.data(), f.bytes.size());
      if (done != platform::ReplaceResult::kFailed)
        std::fprintf(stderr, "[save] no room to keep the previous save beside the new one; saved without a backup\n");
    }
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
  const CardTurn turn("nothing is deleted");
  if (!turn.ours()) return 0;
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
  const CardTurn turn("the save file is not mended now");
  if (!turn.ours()) return false;
  const std::string host = MemCard_HostPath(kSaveFile);
  struct stat st {};
  const bool missing = lstat(host.c_str(), &st) != 0;
  if (missing && errno != ENOENT) return false;
  // Only a file this build cannot load whole is mended; a link or a folder
  // there is the player's, and a later build's save stays.
  if (!missing && !S_ISREG(st.st_mode)) return false;
  const std::string backup = MemCard_HostPath(kSaveBackup);
  const SaveLook kept = LookAtSave(backup, true);
  if (kept.kind != SaveLook::kHoldsGame) return false;
  SaveLook save;
  if (!missing) {
    save = LookAtSaveBeside(host, kept);
    if (!CannotLoadWhole(save)) return false;
  }
  if (missing) {
    if (!MakeFolder(CardFolder()) || !MakeFolder(platform::ParentFolder(host))) return false;
    // A copy: the save file and the backup stay two files. Never over a
    // save another writer has put there meanwhile.
    if (!platform::CopyUnderNewName(backup, host)) {
      if (errno != EEXIST)
        std::fprintf(stderr, "[save] could not put the kept save %s back as %s: %s\n", backup.c_str(), host.c_str(),
                     std::strerror(errno));
      return false;
    }
    std::printf("[save] the save file was missing; the kept save %s is put back in its place\n", backup.c_str());
    return true;
  }
  // A broken slot comes back from the backup where the backup holds it
  // whole; where no slot of the file holds a game, the whole backup comes
  // back.
  const std::uint32_t slots = OnlyInBackup(save, kept);
  if (save.kind != SaveLook::kDamaged && slots == 0) return false;
  const bool whole = save.kind == SaveLook::kDamaged || save.marks.played == 0;
  std::vector<std::uint8_t> mended = whole ? kept.bytes : save.bytes;
  if (!whole) SaveFile_TakeSlots(mended.data(), kept.bytes.data(), slots);

  // The file as it was keeps a name of its own first; then the mended one
  // takes its place while it is still the file judged (this turn on the
  // card keeps our other windows out until then), never over a save
  // another writer has put there meanwhile.
  std::string aside;
  bool moved = false;
  if (!KeepAside(host, save, "the save file", moved, &aside, false)) return false;
  bool placed = false;
  if (moved) {
    placed = platform::WriteUnderNewName(host, mended.data(), mended.size());
  } else {
    const platform::SwapResult done =
        platform::ReplaceJudgedFile(host, mended.data(), mended.size(), save.dev, save.ino);
    placed = done == platform::SwapResult::kDone;
    if (done == platform::SwapResult::kNotThatFile) errno = EEXIST;
  }
  if (!placed) {
    if (errno != EEXIST)
      std::fprintf(stderr, "[save] could not mend %s from the kept save %s: %s\n", host.c_str(), backup.c_str(),
                   std::strerror(errno));
    return false;
  }
  const bool one = (slots & (slots - 1)) == 0;
  if (save.kind == SaveLook::kDamaged)
    std::printf("[save] the save file was damaged, so it is kept as %s; the kept save %s is put back in its place\n",
                aside.c_str(), backup.c_str());
  else if (whole)
    std::printf("[save] %s of the save file %s broken and no other slot held a game, so the file is kept as %s; the "
                "kept save %s is put back in its place\n",
                SlotNames(slots).c_str(), one ? "was" : "were", aside.c_str(), backup.c_str());
  else
    std::printf("[save] %s of the save file %s broken, so %s put back from the kept save %s; the file as it was is "
                "kept as %s\n",
                SlotNames(slots).c_str(), one ? "was" : "were", one ? "it is" : "they are", backup.c_str(), aside.c_str());
  return true;
}

bool MemCard_SaveHoldsGame() {
  if (NewGame()) return false;
  return LookAtSave(MemCard_HostPath(kSaveFile)).kind == SaveLook::kHoldsGame;
}

bool MemCard_SaveIsWhole() {
  if (NewGame()) return false;
  const SaveLook look = LookAtSave(MemCard_HostPath(kSaveFile));
  return look.kind == SaveLook::kHoldsGame || look.kind == SaveLook::kNoGame;
}

bool MemCard_ClearCutSaveFolder() {
  if (NewGame()) return false;
  const std::string host = MemCard_HostPath(kSaveFile);
  const std::string folder = platform::ParentFolder(host);
  struct stat st {};
  if (lstat(host.c_str(), &st) == 0 || errno != ENOENT) return false;
  // Looked at again in turn: another game may be saving.
  const CardTurn turn("what a save cut short left is not cleared now");
  if (!turn.ours()) return false;
  if (lstat(host.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  platform::ClearStaleTemporariesOf(host);
  // Only the icon files the game writes for every save, and nothing else.
  std::vector<std::string> icons;
  bool other = false;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "/" + name;
      struct stat est {};
      if ((name == "icon.sys" || name == "quill2.ico") && lstat(path.c_str(), &est) == 0 && S_ISREG(est.st_mode))
        icons.push_back(path);
      else
        other = true;
    }
    closedir(dir);
  } else {
    return false;
  }
  if (other) return false;
  for (const std::string& icon : icons)
    if (unlink(icon.c_str()) != 0) return false;
  if (rmdir(folder.c_str()) != 0) return false;
  platform::SyncFolder(platform::ParentFolder(folder));
  std::printf("[save] %s held no save file, only what a save cut short left; it is removed, so the card asks for "
              "the save again\n",
              folder.c_str());
  return true;
}

void MemCard_SetTurnWait(int milliseconds) { g_turn_wait = std::chrono::milliseconds(milliseconds); }

std::int32_t MemCard_Nop1(std::int32_t) {
  TheCard().result = 0;
  return 0;
}

std::int32_t MemCard_Nop2(std::int32_t) {
  TheCard().result = 0;
  return 0;
}
