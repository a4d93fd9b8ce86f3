#pragma once
// An advisory lock on a folder, so that processes which judge what is in it
// and then change it take turns: one holds it from its look to its last
// rename and flush, and a process that dies lets it go.
#include <chrono>
#include <string>

namespace platform {

class FolderLock {
 public:
  enum class State {
    kHeld,      // this process holds the folder
    kBusy,      // another holder kept it for the whole wait
    kNoFolder,  // no folder is at `folder` (nothing there to judge)
    kNoLocks,   // the folder cannot be locked here (error() says why)
  };
  // Takes the lock (flock on the folder itself, so no file is added to it),
  // trying again until `wait` has passed while another holds it.
  FolderLock(const std::string& folder, std::chrono::milliseconds wait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::kNoLocks;
  int error_ = 0;
};

// For tests: while set, every folder answers as one whose file system has no
// locks (ENOLCK).
void SetNoFolderLocks(bool none);

}  // namespace platform
