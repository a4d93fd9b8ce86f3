/*
 * Maps the console's file calls onto POSIX descriptors for files under a game root directory.
 * Iop_Open joins the root and a name, refuses any ".." component and anything but a regular file,
 * and the read, write and seek calls pass straight to the system. Iop_ReadAsync does its whole
 * read before returning and only defers the callback into a queue, so `done(user)` runs during a
 * later Iop_RunCompletions and never inside Iop_ReadAsync. DiscPath_ToHost builds paths under the
 * launcher's data directory, not under the game root.
 */
#include "files/iop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "launcher/process.h"

namespace {

// One queued callback, recorded with the request it answers; the bytes are already in `buffer` by
// the time it is queued.
struct Completion {
  std::string path;
  std::uint32_t offset;
  void* buffer;
  std::uint32_t count;
  IopCompletionFn done;
  void* user;
};

// Set by Iop_SetGameRoot; Iop_Open puts it in front of every name.
std::string& GameRoot() {
  static std::string root;
  return root;
}

std::vector<Completion>& Pending() {
  static std::vector<Completion> queue;
  return queue;
}

// True when some component between '/' or '\' separators is "..".
bool ClimbsOut(std::string_view path) {
  // The `<=` also tests the part after the last separator, e.g. "a/..": "a" (0 to 1), then ".." (2
  // to 4) matches. "..." and ".x" do not match.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A regular file opened for reading; -1 for anything else. Opening never
// blocks on a FIFO.
int OpenRegularForReading(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_CLOEXEC keeps the descriptor
  // out of launched processes.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // fstat on the open descriptor checks the very file that was opened, not whatever the path names
  // a moment later.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  // Clears O_NONBLOCK again so that later Iop_Read calls block as usual; if F_GETFL fails the flag
  // stays set.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void Iop_SetGameRoot(std::string_view dir) {
  GameRoot() = std::string(dir);
  std::printf("[IOP] game root: %s\n", GameRoot().c_str());
}

int Iop_Open(std::string_view name) {
  std::string path = GameRoot() + "/" + std::string(name);
  // The ".." test is made on the caller's name only, before the root is added.
  int fd = ClimbsOut(name) ? -1 : OpenRegularForReading(path);
  if (fd < 0) std::printf("[IOP] open failed: %s\n", path.c_str());
  return fd;
}

int Iop_Close(int fd) { return close(fd); }

std::int64_t Iop_Read(int fd, void* buffer, std::uint32_t count) {
  return static_cast<std::int64_t>(read(fd, buffer, count));
}

std::int64_t Iop_Write(int fd, const void* data, std::uint32_t count) {
  return static_cast<std::int64_t>(write(fd, data, count));
}

std::int64_t Iop_Seek(int fd, std::int64_t offset, int origin) {
  // Any other origin gives -1 without calling lseek.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  return static_cast<std::int64_t>(lseek(fd, static_cast<off_t>(offset), whence));
}

std::int64_t Iop_Tell(int fd) { return Iop_Seek(fd, 0, 1); }

void Iop_ReadAsync(std::string_view path, std::uint32_t offset, void* buffer, std::uint32_t count,
                   IopCompletionFn done, void* user) {
  int fd = Iop_Open(path);
  if (fd >= 0) {
    // A failed seek skips the read but still closes the file and queues the completion, leaving
    // `buffer` untouched.
    if (Iop_Seek(fd, offset, 0) >= 0) {
      // Read until the count is reached or the file ends.
      auto* dst = static_cast<unsigned char*>(buffer);
      std::uint32_t got = 0;
      while (got < count) {
        std::int64_t n = Iop_Read(fd, dst + got, count - got);
        // 0 (end of file) and a negative result (error) both stop the loop; the bytes not read
        // stay as they were, and the count that was read is not passed on to the callback.
        if (n <= 0) break;
        got += static_cast<std::uint32_t>(n);
      }
    }
    Iop_Close(fd);
  }
  // Queued even when the open failed, so every request gets its callback.
  Pending().push_back({std::string(path), offset, buffer, count, done, user});
}

void Iop_RunCompletions() {
  // Take the queue first: a completion may queue another read, which must
  // neither be lost nor disturb this walk.
  std::vector<Completion> batch;
  // The swap leaves the shared queue empty, so reads queued by these callbacks land there for the
  // next call.
  batch.swap(Pending());
  for (const Completion& c : batch)
    if (c.done) c.done(c.user);
}

int Iop_GetStatus(int /*ignored*/, std::int32_t* out_a, std::int32_t* out_b) {
  if (out_a) *out_a = 0;
  if (out_b) *out_b = 0;
  return 0;
}

std::string DiscPath_ToHost(std::string_view disc_path) {
  std::string_view rest = disc_path;
  // Only the first ':' and the first ';' count, e.g. "cdrom0:\BGM\SOUND.TRS;1" gives
  // "\BGM\SOUND.TRS", then "/BGM/SOUND.TRS" after the loop below.
  if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) rest.remove_prefix(colon + 1);
  if (std::size_t semi = rest.find(';'); semi != std::string_view::npos) rest = rest.substr(0, semi);
  std::string tail(rest);
  for (char& c : tail)
    if (c == '\\') c = '/';
  // Tested after the separators are turned to '/', on the part that will be joined to the data
  // directory.
  if (ClimbsOut(tail)) {
    std::printf("[IOP] open failed: %.*s\n", static_cast<int>(disc_path.size()), disc_path.data());
    return {};
  }
  std::string host = launcher::DataDir_Get();
  // "/BGM/SOUND.TRS" already starts with '/', so nothing is added; "BGM/X" gets one.
  if (tail.empty() || tail.front() != '/') host += '/';
  return host + tail;
}
