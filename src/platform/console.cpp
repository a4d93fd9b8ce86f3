#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

bool IsDevNull(const struct stat& st) {
  struct stat null_st {};
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
         st.st_rdev == null_st.st_rdev;
}

// Puts `fd` on standard output and standard error and lets go of the
// original descriptor unless it already is one of the two.
void UseForOutput(int fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) close(fd);
  // A write attempted while the descriptor was closed left the error flag.
  std::clearerr(stdout);
  std::clearerr(stderr);
}

}  // namespace

bool StandardOutputUsable() {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  return !IsDevNull(st);
}

bool AttachControllingTerminal() {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  UseForOutput(fd);
  return true;
}

bool RouteOutputToFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  UseForOutput(fd);
  return true;
}

void MakeStandardStreamsUnbuffered() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

std::string AbsoluteExistingPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  char* full = realpath(path.c_str(), nullptr);
  if (!full) return {};
  std::string result(full);
  std::free(full);
  return result;
}

bool ChangeDirectory(const std::string& dir) { return !dir.empty() && chdir(dir.c_str()) == 0; }

}  // namespace platform
