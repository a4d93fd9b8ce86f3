#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/file_system_kit.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using State = platform::FolderLock::State;
using qmr::test::TempDir;

// What a lock taken now with `wait` finds.
State Try(const TempDir& dir, std::chrono::milliseconds wait = 0ms) {
  const platform::FolderLock lock(dir.str(), wait);
  return lock.state();
}

// Processes take turns on a folder: one holds it until it lets go or ends,
// however it ends, and the others wait for it as long as they are told to.
TEST(FolderLock, ProcessesTakeTurns) {
  const TempDir dir;
  {
    qmr::test::FileLockedElsewhere other(dir.path());
    ASSERT_TRUE(other.held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Try(dir, 50ms), State::kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "waited its time";
    EXPECT_TRUE(other.Release());
  }
  EXPECT_EQ(Try(dir), State::kHeld);

  // Held here: another process waits, and has it once this one lets go.
  // (Forked first: a child forked while the lock is held would hold it too.)
  int go[2], tried[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(tried), 0);
  const pid_t waiter = fork();
  ASSERT_GE(waiter, 0);
  if (waiter == 0) {
    close(go[1]);
    close(tried[0]);
    char c = 0;
    if (read(go[0], &c, 1) != 1) _exit(2);
    const bool busy = Try(dir, 0ms) == State::kBusy;
    if (write(tried[1], "t", 1) != 1) _exit(3);
    _exit(busy && Try(dir, 5000ms) == State::kHeld ? 0 : 1);
  }
  close(go[0]);
  close(tried[1]);
  {
    const platform::FolderLock mine(dir.str(), 0ms);
    EXPECT_EQ(mine.state(), State::kHeld);
    EXPECT_EQ(write(go[1], "g", 1), 1);
    char c = 0;
    EXPECT_EQ(read(tried[0], &c, 1), 1);
  }
  close(go[1]);
  close(tried[0]);
  int status = 0;
  ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A holder that is killed lets go all the same.
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    close(held[0]);
    const platform::FolderLock lock(dir.str(), 0ms);
    if (lock.state() != State::kHeld || write(held[1], "h", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(held[1]);
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  close(held[0]);
  EXPECT_EQ(Try(dir), State::kBusy);
  kill(holder, SIGKILL);
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(Try(dir), State::kHeld);
}

// No folder to lock, and a folder whose file system has no locks.
TEST(FolderLock, NoFolderAndNoLocks) {
  const TempDir dir;
  const std::string missing = dir.str() + "/missing";
  EXPECT_EQ(platform::FolderLock(missing, 0ms).state(), State::kNoFolder);
  const std::string file = dir.Write("file", "x").string();
  EXPECT_EQ(platform::FolderLock(file, 0ms).state(), State::kNoFolder);
  platform::SetNoFolderLocks(true);
  const platform::FolderLock none(dir.str(), 1000ms);
  platform::SetNoFolderLocks(false);
  EXPECT_EQ(none.state(), State::kNoLocks);
  EXPECT_EQ(none.error(), ENOLCK);
}

}  // namespace
