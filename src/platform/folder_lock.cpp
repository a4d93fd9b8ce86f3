/*
 * Takes an exclusive non-blocking flock on the folder's own descriptor, retrying every 5 ms until
 * `wait` runs out, and records the outcome in state_ and error_. The descriptor stays open only
 * while the lock is held, and closing it in the destructor releases the lock.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {

namespace {

std::atomic<bool> g_no_locks{false};

}  // namespace

FolderLock::FolderLock(const std::string& folder, std::chrono::milliseconds wait) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    state_ = error_ == ENOENT || error_ == ENOTDIR ? State::kNoFolder : State::kNoLocks;
    return;
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (g_no_locks) {
      errno = ENOLCK;
    } else if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::kHeld;
      return;
    }
    if (errno == EINTR) continue;
    // Any error other than contention, including the test flag's ENOLCK, ends the loop as
    // kNoLocks.
    if (errno != EWOULDBLOCK) break;
    if (std::chrono::steady_clock::now() >= until) {
      error_ = EWOULDBLOCK;
      state_ = State::kBusy;
      close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  error_ = errno;
  state_ = State::kNoLocks;
  close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // lets the lock go
}

void SetNoFolderLocks(bool none) { g_no_locks = none; }

}  // namespace platform
