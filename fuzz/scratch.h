#pragma once
// Scratch files for the fuzz targets whose reader takes a path: they live in
// memory (/dev/shm, else the temporary folder), are made once per process and
// removed at its exit, so that an input costs a rewrite rather than a disk
// write, and a stalled disk cannot pass for a time-out.
//
// libFuzzer ends a run that times out, crashes, runs out of memory or is
// stopped by a signal with _Exit, which skips the removal; the folder would
// then stay in memory for good. So every process holds a lock on its folder
// for as long as it lives (the system drops it however the process ends),
// and the next one removes the folders whose lock it can take: those whose
// process is gone. A live process's folder is never touched; the folder's
// name says that it is held so (folders of builds that took no lock have no
// "locked-" in their name and are left alone: their process may still run).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz_scratch {

inline constexpr std::string_view kPrefix = "qmr-fuzz-locked-";

// Takes the lock of folder `path`; the open folder, or -1 when another
// process holds it or the folder is gone.
inline int Lock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  // A folder removed between its open and its lock has no links left.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes the scratch folders of processes that ended without removing
// their own: this user's folders under `base` whose lock is free.
inline void RemoveLeftovers(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    const int fd = Lock(e.path().string());
    if (fd < 0) continue;
    std::error_code gone;
    std::filesystem::remove_all(e.path(), gone);
    close(fd);
  }
}

// A folder of this process's own, made on the first call and locked until
// the process ends.
inline const std::string& Dir() {
  static char kept[4096];
  static const std::string dir = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
    RemoveLeftovers(base);
    std::string made;
    // Another process's sweep may take a new folder before its lock is
    // held; then make another.
    for (int tries = 0; made.empty() && tries < 100; ++tries) {
      std::string tmpl = (base / (std::string(kPrefix) + "XXXXXX")).string();
      if (tmpl.size() >= sizeof kept || mkdtemp(tmpl.data()) == nullptr) std::abort();
      if (Lock(tmpl) >= 0) made = tmpl;  // held open, and locked, until exit
    }
    if (made.empty()) std::abort();
    made.copy(kept, sizeof kept - 1);
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(kept, e);
    });
    return made;
  }();
  return dir;
}

// Writes `size` bytes to `path` (folders made as needed); aborts when it
// cannot, since every later run would then read a stale file.
inline void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    f = std::fopen(path.c_str(), "wb");
  }
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace fuzz_scratch
