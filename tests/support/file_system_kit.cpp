/*
 * Process and mount fixtures for the save code's tests. The stop runners fork a child, install a
 * replace-step hook there that calls _exit(42) at the chosen step or call count, and return the
 * child's exit status to the parent. SmallFileSystem mounts a tmpfs on its temporary folder and
 * fills it down to a chosen free space. FileLockedElsewhere forks a holder that locks a file or
 * folder and blocks on a pipe until Release closes the write end.
 */
#include "support/file_system_kit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmr::test {

namespace {

// Runs `body` in a forked process with `hook` as its step hook; the exit
// status, -1 when it did not exit by itself.
int RunWithHook(const platform::ReplaceStepHook& hook, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The hook is set only in the child, so the parent's hook is left as it was.
    platform::SetReplaceStepHook(hook);
    body();
    // _exit skips the forked copy's atexit handlers and static destructors, so the status is 0
    // unless the hook stopped it earlier.
    _exit(0);
  }
  int status = 0;
  // A death by signal or a failed wait both give -1.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int RunStoppedAfter(platform::ReplaceStep stop, const std::function<void()>& body) {
  return RunWithHook(
      [stop](platform::ReplaceStep step) {
        if (step == stop) _exit(42);
        // Returning true lets every other step go on.
        return true;
      },
      body);
}

int RunStoppedAtCall(int call, const std::function<void()>& body) {
  // The counter lives on this stack, but the forked child has its own copy, so each run counts
  // from zero.
  int calls = 0;
  return RunWithHook(
      [&calls, call](platform::ReplaceStep) {
        if (++calls == call) _exit(42);
        return true;
      },
      body);
}

SmallFileSystem::SmallFileSystem(const std::string& options) {
  // Mounting needs privilege; when it fails, errno says why.
  mounted_ = mount("qmr_test", dir_.str().c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH unmounts even while files in it are still open.
  if (mounted_) umount2(dir_.str().c_str(), MNT_DETACH);
}

std::uint64_t SmallFileSystem::FreeBytes() const {
  struct statvfs vfs {};
  if (statvfs(dir_.str().c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t SmallFileSystem::FreeInodes() const {
  struct statvfs vfs {};
  if (statvfs(dir_.str().c_str(), &vfs) != 0) return 0;
  return vfs.f_ffree;
}

bool SmallFileSystem::LeaveBytes(std::uint64_t bytes) const {
  const std::uint64_t free = FreeBytes();
  if (free < bytes) return false;
  // The filler is sized free minus `bytes`, and the exact check after it returns false when the
  // file system cannot end at that amount.
  dir_.Write("filler", std::string(free - bytes, 'f'));
  return FreeBytes() == bytes;
}

bool SmallFileSystem::LeaveInodes(std::uint64_t inodes) const {
  // Each empty file takes one inode; the cap of 100000 files ends the loop if the count never
  // drops.
  for (int n = 0; FreeInodes() > inodes; ++n) {
    if (n >= 100000) return false;
    dir_.Write("inode" + std::to_string(n), "");
  }
  return FreeInodes() == inodes;
}

FileLockedElsewhere::FileLockedElsewhere(const std::filesystem::path& path, const std::string& bytes) {
  Hold([&path, &bytes] {
    // O_EXCL makes the holder fail, and held() stay false, when the path already exists; a short
    // write also counts as failure.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    return fd;
  });
}

FileLockedElsewhere::FileLockedElsewhere(const std::filesystem::path& folder) {
  Hold([&folder] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

void FileLockedElsewhere::Hold(const std::function<int()>& open_held) {
  int ready[2], release[2];
  // Two pipes: `ready` tells the parent the lock is taken, `release` tells the holder to let it
  // go.
  if (pipe(ready) != 0) return;
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  process_ = fork();
  if (process_ == 0) {
    close(ready[0]);
    close(release[1]);
    const int fd = open_held();
    // Exit codes 1 and 2 make Release return false; the lock goes when the holder exits.
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 0;
    // The read returns 0 at end of file, once the parent closes the release end.
    if (write(ready[1], "r", 1) != 1 || read(release[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  // The parent closes its unused ends, so its read below returns 0 if the holder dies before
  // signalling.
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char c = 0;
  // Held only when a byte arrived; a failed fork leaves process_ at -1.
  held_ = process_ > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
}

FileLockedElsewhere::~FileLockedElsewhere() { Release(); }

bool FileLockedElsewhere::Release() {
  if (release_ >= 0) {
    close(release_);  // the other process reads the end of the pipe
    release_ = -1;
  }
  // With no holder left, including a second call, Release returns false.
  if (process_ <= 0) return false;
  int status = 0;
  const bool ended = waitpid(process_, &status, 0) == process_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  process_ = -1;
  held_ = false;
  return ended;
}

pid_t EndedProcessId() {
  const pid_t child = fork();
  // The child is reaped before returning, so the id belongs to no child of this process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

}  // namespace qmr::test
