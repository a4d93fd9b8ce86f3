/*
 * Checks platform::RunAndWait and platform::RunAndRead against real child processes started
 * through /bin/sh. Arguments must pass through unsplit, exit codes must come back, a death by
 * signal maps to 128 plus the signal number, and a failed start gives an empty result. An
 * interrupted wait must still finish, and RunAndRead must keep no more output than its byte limit.
 */
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using qmr::test::ReadFile;
using qmr::test::TempDir;

TEST(Spawn, ArgumentsArriveWholeAndTheStatusComesBack) {
  TempDir dir;
  // Each argument on a line of its own: blanks, quotes and shell words mean nothing.
  const std::string script = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"; exit 7";
  // With sh -c the first argument after the script becomes $0, so the output path lands there and
  // the script's redirect writes to it; the arguments after it become $@.
  const std::string out = (dir / "args.txt").string();
  auto status = platform::RunAndWait("/bin/sh", {"sh", "-c", script, out, "a b", "\"q\"", "$(x);|*", ""});
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 7);
  // The empty last argument still gets a line of its own, hence the doubled newline at the end.
  EXPECT_EQ(ReadFile(out), "a b\n\"q\"\n$(x);|*\n\n");
}

TEST(Spawn, AKilledChildIs128PlusItsSignal) {
  // kill -9 $$ signals the shell itself, so it never exits normally: SIGKILL is 9, giving 128 + 9
  // = 137.
  EXPECT_EQ(platform::RunAndWait("/bin/sh", {"sh", "-c", "kill -9 $$"}), 128 + 9);
  EXPECT_EQ(platform::RunAndWait("/bin/sh", {"sh", "-c", "kill -TERM $$"}), 128 + 15);
}

TEST(Spawn, WhatCannotStartIsNothing) {
  TempDir dir;
  EXPECT_FALSE(platform::RunAndWait((dir / "none").string(), {"none"}));
  dir.Write("plain.txt", "not a program");
  EXPECT_FALSE(platform::RunAndWait((dir / "plain.txt").string(), {"plain.txt"}));
  // RunAndRead takes no separate path: the program is named by the first argument alone, here one
  // that cannot be found.
  EXPECT_FALSE(platform::RunAndRead({"qmr-no-such-program-anywhere"}, 100));
  // An empty argument list counts as a failure to start, just like a missing path or a file that
  // is not a program.
  EXPECT_FALSE(platform::RunAndWait("/bin/true", {}));
}

void Ignore(int) {}

// SIGALRM keeps arriving during the 0.3 s sleep, and the status 3 only comes back if RunAndWait
// goes back to waiting after each interruption.
TEST(Spawn, ASignalWhileWaitingDoesNotEndTheWait) {
  struct sigaction sa {};
  sa.sa_handler = Ignore;  // no SA_RESTART: waitpid is interrupted
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval timer{{0, 20000}, {0, 20000}};  // every 20 ms while the child sleeps
  setitimer(ITIMER_REAL, &timer, nullptr);
  auto status = platform::RunAndWait("/bin/sh", {"sh", "-c", "sleep 0.3; exit 3"});
  // The timer is stopped before the old handler is restored, so no late SIGALRM reaches the
  // default action, which would end the test process.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(status, 3);
}

TEST(Spawn, OutputIsReadUpToTheLimit) {
  // Only stdout is collected: the text written to stderr must not appear in output.
  auto run = platform::RunAndRead({"sh", "-c", "printf 'one\\ntwo'; echo noise >&2; exit 4"}, 100);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 4);
  EXPECT_EQ(run->output, "one\ntwo");
  EXPECT_FALSE(run->truncated);

  // 100000 zero bytes against a limit of 10: output holds the first 10 and truncated is set.
  run = platform::RunAndRead({"sh", "-c", "head -c 100000 /dev/zero"}, 10);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->status, 0);  // read to the end, so the child never blocks
  EXPECT_EQ(run->output, std::string(10, '\0'));
  EXPECT_TRUE(run->truncated);
}

}  // namespace
