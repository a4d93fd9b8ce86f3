/*
 * POSIX file helpers: path queries, opening regular files without blocking on FIFOs, exclusive
 * creation that removes partly written files, and comparing two files' contents. The functions
 * share no state; SameContents reads through ReadFull.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace platform {

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    // readlink does not add a terminator. A result that fills the buffer may be cut short, so the
    // buffer doubles and the call repeats.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string CannotReadText(int err) {
  if (err == ELOOP) return "a loop of symbolic links";
  return std::string("cannot be read: ") + std::strerror(err);
}

std::string WhyNotReadableFile(const std::string& path) {
  // Opened with O_NONBLOCK so that a FIFO cannot hang the check.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // An empty path is treated as ENOENT without calling open; ENOTDIR also reads as missing.
    const int err = path.empty() ? ENOENT : errno;
    return err == ENOENT || err == ENOTDIR ? "no such file or directory" : CannotReadText(err);
  }
  struct stat st {};
  const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return file ? std::string() : "not a file";
}

std::FILE* OpenRegularFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // O_NONBLOCK so that a FIFO cannot hang the open; cleared again below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  // Blocking mode is restored so that reads through the FILE wait for data normally.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "rb");
  // On success the FILE owns the descriptor; only a failed fdopen closes it here.
  if (!f) close(fd);
  return f;
}

CreateResult CreateNewFile(const std::string& path, const void* data, std::size_t size) {
  if (path.empty()) return CreateResult::kFailed;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    const ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as a failure, so the loop ends.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A failed close also counts as a failed write.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(path.c_str());  // a short file would pass for a finished one next time
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

ssize_t ReadFull(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file stops the loop, so a short count means the file ended early.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool SameContents(const std::string& a, const std::string& b) {
  const int fa = open(a.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int fb = open(b.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat sa {}, sb {};
  // Files that are missing, not regular, or of different sizes are different without reading any
  // bytes.
  bool same = fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
              S_ISREG(sb.st_mode) && sa.st_size == sb.st_size;
  std::vector<char> ca(65536), cb(65536);
  while (same) {
    const ssize_t na = ReadFull(fa, ca.data(), ca.size());
    const ssize_t nb = ReadFull(fb, cb.data(), cb.size());
    // Each pass compares up to 64 KiB from each file. The loop ends at the first mismatch or read
    // error, or when both reads return 0 at the end.
    same = na >= 0 && na == nb && std::memcmp(ca.data(), cb.data(), static_cast<std::size_t>(na)) == 0;
    if (na <= 0) break;
  }
  // Whichever descriptors did open are closed on every path.
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

}  // namespace platform
