/*
 * Tests ChildProcess: starting a command with a pipe of a given size, reading its output in
 * exact-size pieces until the end, and closing within a time limit. Closing also reaps the child,
 * killing it if it hangs. Start failures are covered too.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

namespace {

using platform::ChildProcess;
using platform::ChildRead;

// Reads exactly n bytes and checks that the outcome matches expected; the error code is ignored,
// and the buffer is returned even when the read ends early.
std::string Read(ChildProcess& child, std::size_t n, ChildRead expected = ChildRead::kWhole) {
  std::string s(n, '\0');
  int error = 0;
  EXPECT_EQ(platform::ChildProcess_ReadWhole(child, s.data(), n, error), expected);
  return s;
}

// Gone for good: neither running nor left as a zombie to reap.
void ExpectReaped(int pid) {
  // Signal 0 only probes: a zombie still answers it, so ESRCH means the process was reaped, and
  // waitpid failing means no child with that id is left.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, OutputArrivesInWholePiecesThenEnds) {
  ChildProcess child;
  // Written in two pieces with a pause, read back in pieces of another size.
  ASSERT_TRUE(platform::ChildProcess_Start({"sh", "-c", "printf abcd; sleep 0.1; printf efgh"}, 1 << 20, child));
  EXPECT_EQ(Read(child, 3), "abc");
  EXPECT_EQ(Read(child, 4), "defg");
  // After 3 + 4 of the 8 bytes, only "h" remains, so asking for 2 must report the end rather than
  // a whole piece.
  Read(child, 2, ChildRead::kEnd);
  const int pid = child.pid;
  // A successful close resets both pid and output to -1.
  EXPECT_TRUE(platform::ChildProcess_Close(child, 2000));
  EXPECT_EQ(child.pid, -1);
  EXPECT_EQ(child.output, -1);
  ExpectReaped(pid);
}

TEST(ChildProcess, StandardInputAndErrorAreTheNullDeviceAndThePipeIsKeptToItself) {
  ChildProcess child;
  ASSERT_TRUE(platform::ChildProcess_Start(
      {"sh", "-c", "readlink /proc/$$/fd/0; readlink /proc/$$/fd/2"}, 1 << 20, child));
  // Close-on-exec keeps the read end out of any process the test binary starts later.
  EXPECT_NE(fcntl(child.output, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(child.output, F_GETPIPE_SZ), 1 << 20);
  // 20 bytes is exactly two lines of "/dev/null\n".
  EXPECT_EQ(Read(child, 20), "/dev/null\n/dev/null\n");
  EXPECT_TRUE(platform::ChildProcess_Close(child, 2000));
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  ChildProcess child;
  EXPECT_FALSE(platform::ChildProcess_Start({"qmr-no-such-program"}, 1 << 20, child));
  EXPECT_EQ(child.pid, -1);
  EXPECT_EQ(child.output, -1);
  // An empty argument list also fails to start, and closing a child that never started returns
  // true.
  EXPECT_FALSE(platform::ChildProcess_Start({}, 1 << 20, child));
  EXPECT_TRUE(platform::ChildProcess_Close(child, 2000));  // nothing to close
}

TEST(ChildProcess, ClosingEndsAWriterAndKillsAHangingChild) {
  ChildProcess writer;
  ASSERT_TRUE(platform::ChildProcess_Start({"sh", "-c", "exec cat /dev/zero"}, 1 << 20, writer));
  // One full read shows cat is running and writing before the pipe is closed.
  Read(writer, 4096);
  int pid = writer.pid;
  EXPECT_TRUE(platform::ChildProcess_Close(writer, 2000));  // the closed pipe ends it
  ExpectReaped(pid);

  ChildProcess sleeper;
  ASSERT_TRUE(platform::ChildProcess_Start({"sh", "-c", "exec sleep 30"}, 1 << 20, sleeper));
  pid = sleeper.pid;
  // sleep outlasts the 100 ms limit, so Close reports false, yet the child is still killed and
  // reaped.
  EXPECT_FALSE(platform::ChildProcess_Close(sleeper, 100));
  ExpectReaped(pid);
}

}  // namespace
