#pragma once
// What the save code's tests do to a folder's file system: a small one of
// their own, a writer stopped after any step of a replacement, and a file
// that another process holds locked.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/replace_file.h"
#include "support/temp_dir.h"

namespace qmr::test {

// The steps of a replacement, in order.
inline constexpr platform::ReplaceStep kReplaceSteps[] = {
    platform::ReplaceStep::kCreated, platform::ReplaceStep::kWritten, platform::ReplaceStep::kSynced,
    platform::ReplaceStep::kClosed,  platform::ReplaceStep::kRenamed, platform::ReplaceStep::kFolderSynced};

// Runs `body` in a forked process that stops (exit status 42) right after
// the replacement step `stop` (a kept name's copy counts too); nothing else
// of the child runs. The exit status, -1 when it did not exit by itself.
int RunStoppedAfter(platform::ReplaceStep stop, const std::function<void()>& body);
// The same, stopping right after the `call`-th step of any kind (1 the
// first): every call that changes the card is followed by one. 42 when it
// stopped, 0 when `body` ended before that many steps.
int RunStoppedAtCall(int call, const std::function<void()>& body);

// A tmpfs with `options` ("size=2m,nr_inodes=64") mounted on a temporary
// folder for as long as the object lives (root only). Where none can be
// mounted, mounted() is false and why() says why.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& options);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const TempDir& dir() const { return dir_; }
  // Free bytes and inodes as an unprivileged writer sees them.
  std::uint64_t FreeBytes() const;
  std::uint64_t FreeInodes() const;
  // Takes room with a filler file until `bytes` are free (a whole number of
  // pages); takes inodes with empty files until `inodes` are free. False
  // when it cannot.
  bool LeaveBytes(std::uint64_t bytes) const;
  bool LeaveInodes(std::uint64_t inodes) const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// `path` created by another process with `bytes` in it and held locked
// (flock) by it until Release or the object goes: a live writer's file,
// whatever the process id its name gives.
class FileLockedElsewhere {
 public:
  FileLockedElsewhere(const std::filesystem::path& path, const std::string& bytes);
  // The existing folder `folder` held locked (flock) by another process, as
  // a second game window holds the card folder while it changes the card.
  explicit FileLockedElsewhere(const std::filesystem::path& folder);
  ~FileLockedElsewhere();
  FileLockedElsewhere(const FileLockedElsewhere&) = delete;
  FileLockedElsewhere& operator=(const FileLockedElsewhere&) = delete;

  // Whether the file was made and is held.
  bool held() const { return held_; }
  // Lets the lock go; true when the other process ended as it should.
  bool Release();

 private:
  // Forks the holder, which opens what it holds with `open` (a descriptor,
  // or -1 on failure) and locks it.
  void Hold(const std::function<int()>& open);

  pid_t process_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The id of a process that has ended (its exit collected): an id no process
// here has now.
pid_t EndedProcessId();

}  // namespace qmr::test
