/*
 * Disk helpers for extraction: free space on a volume, creating an output file, and a write loop
 * that finishes partial writes.
 */
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::uint64_t> AvailableBytes(const std::string& path) {
  struct statvfs vfs {};
  if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  std::uint64_t blocks = vfs.f_bavail, block_size = vfs.f_frsize;
  // A product that would overflow is capped at UINT64_MAX instead of wrapping.
  if (block_size != 0 && blocks > UINT64_MAX / block_size) return UINT64_MAX;
  return blocks * block_size;
}

int CreateFileForWriting(const std::string& path, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  return open(path.c_str(), flags, 0644);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes for a nonzero size is reported as a full disk, so the loop cannot
    // spin.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
