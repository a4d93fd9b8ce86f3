#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/disk.h"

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

// Keeps errno across the clean-up calls of a failure.
ReplaceResult Fail(int fd, const std::string& temp) {
  const int saved = errno;
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  errno = saved;
  return ReplaceResult::kFailed;
}

}  // namespace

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
  const std::size_t slash = path.rfind('/');
  const std::string folder = ParentFolder(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." + name + ".tmp";

  int fd = CreateFileForWriting(temp, true);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was stopped mid-save. Unlinking removes a planted
    // link itself, never what it points to.
    unlink(temp.c_str());
    fd = CreateFileForWriting(temp, true);
  }
  if (fd < 0) return kFailed;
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

}  // namespace platform
