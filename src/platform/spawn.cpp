/*
 * Starts child processes with posix_spawn from an argument vector built out of strings, waits for
 * each one, and turns how it ended into one integer. RunAndWait runs a path directly and shares
 * this process's standard streams. RunAndRead searches PATH, sends the child's standard output
 * into a pipe and its standard error to /dev/null, and reads until end of file, keeping at most
 * `limit` bytes. It reaps the child only after that. Both flush stdio buffers before spawning, and
 * both take their status from WaitFor.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

extern char** environ;

namespace platform {

namespace {

// The pointers point into argv's own strings, so they stay valid only while argv is alive and
// unchanged. The trailing null ends the vector as exec requires.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  v.reserve(argv.size() + 1);
  for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// A signal interrupting waitpid only causes a retry. An exit with code 3 gives 3, a child killed
// by signal 9 gives 137, and any other status gives 1.
int WaitFor(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) break;
    // The status is lost (SIGCHLD ignored, say): the run cannot be vouched for.
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args = ArgumentVector(argv);
  // What this process printed comes before what the child prints.
  std::fflush(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number and does not set errno. Any nonzero value means no child
  // exists, so there is nothing to wait for.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  return WaitFor(pid);
}

std::optional<ProgramOutput> RunAndRead(const std::vector<std::string>& argv, std::size_t limit) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args = ArgumentVector(argv);
  int pipe_fds[2];
  // Both ends are close-on-exec, so the child keeps only the copy that dup2 places on its standard
  // output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::fflush(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end whether or not the spawn worked. While any writer stays open,
  // read would never report end of file.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }
  ProgramOutput result;
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t got = static_cast<std::size_t>(n);
    // Output never exceeds limit, so this subtraction cannot wrap. With limit 10 and 8 bytes kept,
    // a 4096-byte read keeps 2 and sets truncated. Later reads keep 0 bytes but still drain the
    // pipe, so the child is never left blocked on a full pipe.
    std::size_t room = limit - result.output.size();
    if (got > room) result.truncated = true;
    result.output.append(buf, std::min(room, got));
  }
  close(pipe_fds[0]);
  result.status = WaitFor(pid);
  return result;
}

}  // namespace platform
