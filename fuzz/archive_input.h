#pragma once
// Hands an input to the readers through the game archive, as the disc's
// files arrive: a stored archive of the named files is written into an
// in-memory file and opened, so that Archive_Read and Archive_ReadAsset run
// their real path over the input without touching the disk. The archive's
// asset-name table in guest memory is the caller's (fuzz_input::NameAsset).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/archive.h"
#include "guest/memory.h"

namespace fuzz_input {

struct ArchiveFile {
  std::string_view key;  // the archive key, region prefix included ("Us/...")
  std::span<const std::uint8_t> bytes;
};

// Opens an archive holding exactly these files; false when it does not open.
inline bool OpenArchive(std::initializer_list<ArchiveFile> files) {
  static const int fd = [] {
    const int f = memfd_create("qmr-fuzz-archive", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  static std::vector<std::uint8_t> image;
  auto be32 = [](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  const std::size_t base = 20 + 24 * files.size();
  std::size_t total = base;
  for (const ArchiveFile& f : files) total += f.bytes.size();
  image.assign(total, 0);
  be32(0, 0xFADEBABE);
  be32(4, static_cast<std::uint32_t>(files.size()));
  be32(12, static_cast<std::uint32_t>(base));
  std::size_t entry = 20, data = 0;
  for (const ArchiveFile& f : files) {
    const auto start = static_cast<std::uint32_t>(data);
    const auto size = static_cast<std::uint32_t>(f.bytes.size());
    be32(entry, Archive_HashKey(f.key));
    be32(entry + 4, start);
    be32(entry + 8, size);
    be32(entry + 16, start + size);
    if (size != 0) std::memcpy(image.data() + base + data, f.bytes.data(), size);
    entry += 24;
    data += size;
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()))
    std::abort();
  return Archive_Open(path);
}

// Names asset `id` `name` in the guest asset-name table; the name is kept in
// guest memory below the heap, at `at`.
inline void NameAsset(std::uint32_t id, std::string_view name, GuestAddr at) {
  std::memcpy(Guest_Ptr(at), name.data(), name.size());
  Guest_WriteU8(at + static_cast<GuestAddr>(name.size()), 0);
  Guest_WriteU32(kArchiveAssetTable + 4 * id, at);
}

}  // namespace fuzz_input
