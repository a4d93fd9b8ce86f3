#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/disk.h"
#include "platform/files.h"

namespace platform {

namespace {

ReplaceStepHook& Hook() {
  static ReplaceStepHook hook;
  return hook;
}

FolderSyncHook& SyncHook() {
  static FolderSyncHook hook;
  return hook;
}

std::atomic<bool> g_no_links{false};
std::atomic<bool> g_no_exchange{false};

BeforeSwapHook& SwapHook() {
  static BeforeSwapHook hook;
  return hook;
}

int Link(const std::string& from, const std::string& to) {
  if (g_no_links) {
    errno = EPERM;  // what a FAT folder answers
    return -1;
  }
  return link(from.c_str(), to.c_str());
}

// Runs the test hook after a step; false when it makes the step fail.
bool Passed(ReplaceStep step) {
  const ReplaceStepHook& hook = Hook();
  if (hook && !hook(step)) {
    errno = EIO;
    return false;
  }
  return true;
}

// The temporary files this process is writing now: a name of this process's
// id that is not among them was left by an earlier process of the same id.
struct LiveTemporaries {
  std::mutex lock;
  std::set<std::string> names;
};

LiveTemporaries& Live() {
  static LiveTemporaries live;
  return live;
}

// Holds a temporary name as live while its writer works on it.
class LiveName {
 public:
  explicit LiveName(std::string name) : name_(std::move(name)) {
    std::lock_guard<std::mutex> hold(Live().lock);
    Live().names.insert(name_);
  }
  ~LiveName() {
    std::lock_guard<std::mutex> hold(Live().lock);
    Live().names.erase(name_);
  }
  LiveName(const LiveName&) = delete;
  LiveName& operator=(const LiveName&) = delete;

 private:
  std::string name_;
};

bool IsLive(const std::string& name) {
  std::lock_guard<std::mutex> hold(Live().lock);
  return Live().names.count(name) != 0;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The earlier builds' one temporary name: a writer holds it for a moment,
// so one older than this was left behind.
constexpr time_t kLegacyStaleSeconds = 60;

// Whether the entry `entry` of the folder is named as a temporary file of a
// replacement of `name` whose writer may be gone: "." name "." pid "." n
// ".tmp" with no process of that id here (or one of this process no longer
// written), or the old fixed name "." name ".tmp" when it is old. The name
// alone proves nothing: a writer in another pid namespace (a container, a
// second machine on a shared folder) has an id that means nothing here, so a
// file is removed only when its writer's lock is free too (RemoveIfUnlocked).
bool NamedAsStale(const std::string& folder_prefix, const std::string& name, const std::string& entry) {
  const std::string head = "." + name + ".";
  const std::string tail = ".tmp";
  if (entry == "." + name + tail) {
    struct stat st {};
    if (lstat((folder_prefix + entry).c_str(), &st) != 0) return false;
    return time(nullptr) - st.st_mtime > kLegacyStaleSeconds;
  }
  if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string middle = entry.substr(head.size(), entry.size() - head.size() - tail.size());
  const std::size_t dot = middle.find('.');
  if (dot == std::string::npos || !AllDigits(middle.substr(0, dot)) || !AllDigits(middle.substr(dot + 1)) ||
      dot > 9)
    return false;
  const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
  if (pid <= 0) return false;
  if (pid == static_cast<long>(getpid())) return !IsLive(folder_prefix + entry);
  // A process that exists, whoever owns it, may be writing it now.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Takes the lock a writer holds on its temporary file for as long as it
// works on it; false when a live writer holds it. A file system without
// locks cannot tell: the lock counts as free there.
bool TakeLock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Removes `path` (an empty folder too) unless a writer holds its lock. A
// link is removed itself, never what it points to; no writer locks one.
void RemoveIfUnlocked(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;  // cannot be judged: stepped around
  struct stat held {};
  // Still the entry looked at (not one a new writer made meanwhile).
  if (TakeLock(fd) && fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) {
    if (S_ISDIR(st.st_mode))
      rmdir(path.c_str());
    else
      unlink(path.c_str());
  }
  close(fd);
}

// Removes what stopped writers of `name` left in the folder. A folder at such
// a name goes when it is empty; anything that cannot go is stepped around,
// since every writer takes a name of its own.
void ClearStaleTemporaries(const std::string& folder, const std::string& folder_prefix, const std::string& name) {
  const int saved = errno;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string entry = e->d_name;
      if (entry.empty() || entry[0] != '.' || !NamedAsStale(folder_prefix, name, entry)) continue;
      RemoveIfUnlocked(folder_prefix + entry);
    }
    closedir(dir);
  }
  errno = saved;
}

std::atomic<unsigned long> g_counter{0};

std::string TemporaryName(const std::string& folder_prefix, const std::string& name) {
  return folder_prefix + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(g_counter++) + ".tmp";
}

// Creates a temporary file of this writer beside the target, exclusively and
// never through a link, and holds its lock until the descriptor is closed. A
// name taken by anything else, or one another writer's clearing took between
// the create and the lock (it removes the name), is stepped around.
int CreateTemporary(const std::string& folder_prefix, const std::string& name, std::string& temp) {
  for (int tries = 0; tries < 1000; ++tries) {
    temp = TemporaryName(folder_prefix, name);
    const int fd = CreateFileForWriting(temp, true);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    struct stat st {};
    if (TakeLock(fd) && fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes a temporary file whose replacement failed, keeping errno.
void Discard(int fd, const std::string& temp) {
  const int saved = errno;
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  errno = saved;
}

// A temporary file written whole beside its target, flushed and closed, its
// name held as live while it exists.
struct Temporary {
  std::string path;
  std::optional<LiveName> live;
};

// Writes a temporary file beside the target (folder part `prefix`, name
// `name`), `fill` putting the bytes in, then flushes and closes it, running
// the step hook after each step. False with errno set and nothing left
// behind when a step failed.
bool WriteTemporary(const std::string& prefix, const std::string& name, const std::function<bool(int)>& fill,
                    Temporary& temp) {
  int fd = CreateTemporary(prefix, name, temp.path);
  if (fd < 0) return false;
  temp.live.emplace(temp.path);
  if (!Passed(ReplaceStep::kCreated) || !fill(fd) || !Passed(ReplaceStep::kWritten) || fsync(fd) != 0 ||
      !Passed(ReplaceStep::kSynced)) {
    Discard(fd, temp.path);
    return false;
  }
  const int closed = close(fd);
  fd = -1;
  if (closed != 0 || !Passed(ReplaceStep::kClosed)) {
    Discard(fd, temp.path);
    return false;
  }
  return true;
}

// The folder part of `path` with its slash ("" for a bare name) and the name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A link() failure that means the file system has no hard links (or no more
// for this file), rather than a problem with the names.
bool NoLinks(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void SetReplaceStepHook(ReplaceStepHook hook) { Hook() = std::move(hook); }
void SetFolderSyncHook(FolderSyncHook hook) { SyncHook() = std::move(hook); }

std::string ParentFolder(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Some file systems cannot flush a folder at all; that is no failure.
  const bool synced = fsync(dir) == 0 || errno == EINVAL;
  const int saved = errno;
  close(dir);
  errno = saved;
  if (!synced) return false;
  const FolderSyncHook& hook = SyncHook();
  if (hook && !hook(folder)) {
    errno = EIO;
    return false;
  }
  return true;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
  return ReplaceFileResult(path, data, size) == ReplaceResult::kDone;
}

ReplaceResult ReplaceFileResult(const std::string& path, const void* data, std::size_t size) {
  constexpr ReplaceResult kFailed = ReplaceResult::kFailed;
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return kFailed;
  }
  const std::string folder = ParentFolder(path);
  const auto [prefix, name] = SplitPath(path);
  ClearStaleTemporaries(folder, prefix, name);

  Temporary temp;
  if (!WriteTemporary(prefix, name, [data, size](int fd) { return WriteAll(fd, data, size); }, temp)) return kFailed;
  if (rename(temp.path.c_str(), path.c_str()) != 0) {
    Discard(-1, temp.path);
    return kFailed;
  }
  if (!Passed(ReplaceStep::kRenamed)) return kFailed;
  // From here on the new file is in place.
  if (!SyncFolder(folder) || !Passed(ReplaceStep::kFolderSynced)) return ReplaceResult::kUnflushed;
  return ReplaceResult::kDone;
}

LinkResult ReplaceWithLink(const std::string& from, const std::string& to, const void* copy, std::size_t size) {
  if (from.empty() || to.empty() || to.back() == '/') {
    errno = EINVAL;
    return LinkResult::kFailed;
  }
  if (SameFile(from, to)) return LinkResult::kLinked;  // already a name of it
  const auto [prefix, name] = SplitPath(to);
  ClearStaleTemporaries(ParentFolder(to), prefix, name);
  // The temporary name is a second name of `from`: holding the file's lock
  // while it exists tells another writer's clearing that it is live.
  const int held = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (held >= 0) flock(held, LOCK_EX | LOCK_NB);
  const auto release = [held] {
    if (held >= 0) close(held);
  };
  std::string temp;
  int made = -1;
  for (int tries = 0; tries < 1000; ++tries) {
    temp = TemporaryName(prefix, name);
    made = Link(from, temp);
    if (made == 0 || errno != EEXIST) break;
  }
  if (made != 0) {
    const int err = errno;
    release();
    errno = err;
    if (!NoLinks(errno) || copy == nullptr) return LinkResult::kFailed;
    return ReplaceFileResult(to, copy, size) == ReplaceResult::kFailed ? LinkResult::kFailed : LinkResult::kCopied;
  }
  const LiveName live(temp);
  const bool renamed = rename(temp.c_str(), to.c_str()) == 0;
  const int saved = errno;
  // Gone after the rename, unless `to` had become a name of the same file
  // meanwhile (another writer's backup of the same save), when the rename
  // leaves both names.
  unlink(temp.c_str());
  release();
  errno = saved;
  if (!renamed) return LinkResult::kFailed;
  // The link is in place whether or not the flush goes through.
  SyncFolder(ParentFolder(to));
  return LinkResult::kLinked;
}

namespace {

// Gives `temp` the name `to` only while nothing is there (EEXIST when
// something is). Where the file system cannot rename so, a look comes first.
int RenameNoReplace(const std::string& temp, const std::string& to) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return rename(temp.c_str(), to.c_str());
}

// The largest file KeepUnderNewName copies; a larger one is moved instead.
constexpr std::uint64_t kCopyLimit = 64u << 20;

// The steps after a new file took its name in `folder`: it is in place
// whatever the hooks or the flush say.
void Placed(const std::string& folder) {
  Passed(ReplaceStep::kRenamed);
  SyncFolder(folder);
  Passed(ReplaceStep::kFolderSynced);
}

// Writes a new file at the free name `to` through a temporary file that
// `fill` fills and that is flushed before it takes the name, so that a stop
// at any moment leaves no part of a file at `to`. False with errno set
// (EEXIST when `to` is taken).
bool FillNewName(const std::string& to, const std::function<bool(int)>& fill) {
  const auto [prefix, name] = SplitPath(to);
  ClearStaleTemporaries(ParentFolder(to), prefix, name);
  Temporary temp;
  if (!WriteTemporary(prefix, name, fill, temp)) return false;
  if (RenameNoReplace(temp.path, to) != 0) {
    Discard(-1, temp.path);
    return false;
  }
  Placed(ParentFolder(to));
  return true;
}

// Copies `from` (a regular file, not through a link) to the new name `to`
// (FillNewName). kMoved stands for "cannot be read": the caller moves the
// file instead.
KeepResult CopyToNewName(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kCopyLimit) {
    if (in >= 0) close(in);
    return KeepResult::kMoved;
  }
  const auto fill = [in](int fd) {
    std::uint8_t chunk[65536];
    std::uint64_t total = 0;
    for (;;) {
      const ssize_t n = read(in, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      total += static_cast<std::uint64_t>(n);
      if (total > kCopyLimit) {
        errno = EFBIG;  // grew while being copied
        return false;
      }
      if (!WriteAll(fd, chunk, static_cast<std::size_t>(n))) return false;
    }
  };
  const bool written = FillNewName(to, fill);
  const int err = errno;
  close(in);
  errno = err;
  return written ? KeepResult::kCopied : KeepResult::kFailed;
}

}  // namespace

bool WriteUnderNewName(const std::string& path, const void* data, std::size_t size) {
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return false;
  }
  return FillNewName(path, [data, size](int fd) { return WriteAll(fd, data, size); });
}

bool CopyUnderNewName(const std::string& from, const std::string& to) {
  const KeepResult copied = CopyToNewName(from, to);
  if (copied == KeepResult::kCopied) return true;
  if (copied == KeepResult::kMoved) {
    // Nothing that can be copied is there.
    struct stat st {};
    errno = lstat(from.c_str(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? EFBIG : EINVAL;
  }
  return false;
}

namespace {

bool Names(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool NoExchange(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// A file that could not go back to its place (a third writer took it) gets
// a name no clearing of temporary files removes.
void Displace(const std::string& from, const std::string& prefix, const std::string& name) {
  for (int n = 1; n < 1000; ++n) {
    const std::string to = prefix + "." + name + ".displaced" + (n == 1 ? "" : "." + std::to_string(n));
    if (RenameNoReplace(from, to) == 0 || errno != EEXIST) return;
  }
}

}  // namespace

SwapResult ReplaceJudgedFile(const std::string& path, const void* data, std::size_t size, dev_t dev, ino_t ino) {
  if (path.empty() || path.back() == '/') {
    errno = EINVAL;
    return SwapResult::kFailed;
  }
  const std::string folder = ParentFolder(path);
  const auto [prefix, name] = SplitPath(path);
  ClearStaleTemporaries(folder, prefix, name);
  Temporary temp;
  if (!WriteTemporary(prefix, name, [data, size](int fd) { return WriteAll(fd, data, size); }, temp))
    return SwapResult::kFailed;
  if (const BeforeSwapHook& hook = SwapHook()) hook(path);

  if (!g_no_exchange &&
      renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    Passed(ReplaceStep::kRenamed);
    // The temporary name now holds what stood in the place.
    if (!Names(temp.path, dev, ino)) {
      const int back = renameat2(AT_FDCWD, temp.path.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
      if (back == 0)
        Discard(-1, temp.path);
      else
        Displace(temp.path, prefix, name);
      return SwapResult::kNotThatFile;
    }
    unlink(temp.path.c_str());  // kept by the caller under its own name
    SyncFolder(folder);
    Passed(ReplaceStep::kFolderSynced);
    return SwapResult::kDone;
  }
  if (!g_no_exchange && errno == ENOENT) {
    Discard(-1, temp.path);
    return SwapResult::kNotThatFile;
  }
  if (!g_no_exchange && !NoExchange(errno)) {
    Discard(-1, temp.path);
    return SwapResult::kFailed;
  }
  // No exchange here: while the place still holds the judged file, the new
  // one replaces it by one rename, so that the name never stands empty. The
  // caller holds the folder's turn, so no writer of ours acts between the
  // look and the rename.
  if (!Names(path, dev, ino)) {
    Discard(-1, temp.path);
    return SwapResult::kNotThatFile;
  }
  if (rename(temp.path.c_str(), path.c_str()) != 0) {
    Discard(-1, temp.path);
    return SwapResult::kFailed;
  }
  Placed(folder);
  return SwapResult::kDone;
}

KeepResult KeepUnderNewName(const std::string& from, const std::string& to) {
  if (Link(from, to) == 0) {
    Passed(ReplaceStep::kLinked);
    SyncFolder(ParentFolder(to));
    return KeepResult::kLinked;
  }
  if (!NoLinks(errno)) return KeepResult::kFailed;
  const KeepResult copied = CopyToNewName(from, to);
  if (copied != KeepResult::kMoved) return copied;
  // Nothing to copy from (the file cannot be read): the file itself moves,
  // onto a free name only.
  if (RenameNoReplace(from, to) != 0) return KeepResult::kFailed;
  SyncFolder(ParentFolder(to));
  return KeepResult::kMoved;
}

void SetNoHardLinks(bool none) { g_no_links = none; }
void SetNoRenameExchange(bool none) { g_no_exchange = none; }
void SetBeforeSwapHook(BeforeSwapHook hook) { SwapHook() = std::move(hook); }

void ClearStaleTemporariesOf(const std::string& path) {
  if (path.empty() || path.back() == '/') return;
  const auto [prefix, name] = SplitPath(path);
  ClearStaleTemporaries(ParentFolder(path), prefix, name);
}

}  // namespace platform
