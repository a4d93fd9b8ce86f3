#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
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

// Whether the entry `entry` of the folder is a temporary file of a
// replacement of `name` whose writer is gone: "." name "." pid "." n ".tmp"
// with no process of that id (or one of this process no longer written), or
// the old fixed name "." name ".tmp" when it is old.
bool IsStaleTemporary(const std::string& folder_prefix, const std::string& name, const std::string& entry) {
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

// Removes what stopped writers of `name` left in the folder. A folder at such
// a name goes when it is empty; anything that cannot go is stepped around,
// since every writer takes a name of its own.
void ClearStaleTemporaries(const std::string& folder, const std::string& folder_prefix, const std::string& name) {
  const int saved = errno;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string entry = e->d_name;
      if (entry.empty() || entry[0] != '.' || !IsStaleTemporary(folder_prefix, name, entry)) continue;
      const std::string path = folder_prefix + entry;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      // Unlinking removes a planted link itself, never what it points to.
      if (S_ISDIR(st.st_mode))
        rmdir(path.c_str());
      else
        unlink(path.c_str());
    }
    closedir(dir);
  }
  errno = saved;
}

std::atomic<unsigned long> g_counter{0};

// Creates a temporary file of this writer beside the target, exclusively and
// never through a link: a name taken by anything else is stepped around.
int CreateTemporary(const std::string& folder_prefix, const std::string& name, std::string& temp) {
  for (int tries = 0; tries < 1000; ++tries) {
    temp = folder_prefix + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(g_counter++) + ".tmp";
    const int fd = CreateFileForWriting(temp, true);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Keeps errno across the clean-up calls of a failure.
ReplaceResult Fail(int fd, const std::string& temp) {
  const int saved = errno;
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  errno = saved;
  return ReplaceResult::kFailed;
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

  std::string temp;
  int fd = CreateTemporary(prefix, name, temp);
  if (fd < 0) return kFailed;
  const LiveName live(temp);
  if (!Passed(ReplaceStep::kCreated)) return Fail(fd, temp);
  if (!WriteAll(fd, data, size) || !Passed(ReplaceStep::kWritten)) return Fail(fd, temp);
  if (fsync(fd) != 0 || !Passed(ReplaceStep::kSynced)) return Fail(fd, temp);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0 || !Passed(ReplaceStep::kClosed)) return Fail(fd, temp);
  if (rename(temp.c_str(), path.c_str()) != 0) return Fail(fd, temp);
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
  std::string temp;
  int made = -1;
  for (int tries = 0; tries < 1000; ++tries) {
    temp = prefix + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(g_counter++) + ".tmp";
    made = link(from.c_str(), temp.c_str());
    if (made == 0 || errno != EEXIST) break;
  }
  if (made != 0) {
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
  errno = saved;
  if (!renamed) return LinkResult::kFailed;
  // The link is in place whether or not the flush goes through.
  SyncFolder(ParentFolder(to));
  return LinkResult::kLinked;
}

KeepResult KeepUnderNewName(const std::string& from, const std::string& to, const void* copy, std::size_t size) {
  if (link(from.c_str(), to.c_str()) == 0) {
    SyncFolder(ParentFolder(to));
    return KeepResult::kLinked;
  }
  if (!NoLinks(errno)) return KeepResult::kFailed;
  if (copy != nullptr) {
    const CreateResult made = CreateNewFile(to, copy, size);
    if (made == CreateResult::kCreated) {
      SyncFolder(ParentFolder(to));
      return KeepResult::kCopied;
    }
    if (made == CreateResult::kExists) errno = EEXIST;
    return KeepResult::kFailed;
  }
  // Nothing to copy from (the file cannot be read): the file itself moves,
  // onto a free name only.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return KeepResult::kFailed;
  SyncFolder(ParentFolder(to));
  return KeepResult::kMoved;
}

}  // namespace platform
