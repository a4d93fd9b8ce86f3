#pragma once
// Scratch files for the fuzz targets whose reader takes a path: they live in
// memory (/dev/shm, else the temporary folder), are made once per process and
// removed at its exit, so that an input costs a rewrite rather than a disk
// write, and a stalled disk cannot pass for a time-out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_scratch {

// A folder of this process's own, made on the first call.
inline const std::string& Dir() {
  static char kept[4096];
  static const std::string dir = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "qmr-fuzz-XXXXXX").string();
    if (tmpl.size() >= sizeof kept || mkdtemp(tmpl.data()) == nullptr) std::abort();
    tmpl.copy(kept, sizeof kept - 1);
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(kept, e);
    });
    return tmpl;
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
