/*
 * Spawns a program with its standard output on a pipe, reads fixed-size blocks from that pipe, and
 * finally closes and reaps it within a deadline. Start, then any number of ReadWhole calls, then
 * Close is the order the functions expect; Close is what prevents a leftover zombie.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

// The current environment, which is passed unchanged to the child.
extern char** environ;

namespace platform {

bool ChildProcess_Start(const std::vector<std::string>& argv, std::size_t pipe_bytes,
                        ChildProcess& child) {
  // Reset first, so every failure path returns an empty child.
  child = ChildProcess{};
  if (argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes char*; the strings in `argv` outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Larger than the system allows an unprivileged process is refused; the
  // default buffer only makes the decoder run less far ahead.
  if (pipe_bytes > 0 && pipe_bytes <= static_cast<std::size_t>(INT_MAX))
    (void)fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(pipe_bytes));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The child's standard output becomes the pipe's write end; dup2 gives the new descriptor no
  // close-on-exec flag, so it survives the exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // What this process printed comes before anything the child might.
  std::fflush(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or reads would never see end of file after the child
  // exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  child.pid = pid;
  child.output = fds[0];
  return true;
}

ChildRead ChildProcess_ReadWhole(ChildProcess& child, void* buffer, std::size_t size, int& error) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(child.output, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return ChildRead::kEnd;
    } else if (errno != EINTR && errno != EAGAIN) {
      error = errno;
      return ChildRead::kError;
    }
  }
  return ChildRead::kWhole;
}

bool ChildProcess_Close(ChildProcess& child, int wait_ms) {
  if (child.output >= 0) close(child.output);
  child.output = -1;
  if (child.pid <= 0) return true;
  const pid_t pid = child.pid;
  child.pid = -1;

  // Polls without blocking every 5 ms until the deadline passes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // not ours to wait for any more
    if (std::chrono::steady_clock::now() >= deadline) break;
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
  // After SIGKILL, a blocking wait reaps the child, repeating the wait when a signal interrupts
  // it.
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace platform
