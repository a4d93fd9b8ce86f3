// Archive_Open and Archive_Read on an arbitrary archive file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/archive.h"

namespace {

const std::string& ArchivePath() {
  static const std::string path = [] {
    std::string p = "/tmp/qmr-fuzz-archive-" + std::to_string(getpid()) + ".dat";
    std::atexit([] { std::remove(ArchivePath().c_str()); });
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(ArchivePath().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  if (!Archive_Open(ArchivePath())) return 0;
  static const char* const kNames[] = {"a.bin", "b.lzs", "c.lzo", "Common/d", "e.bin"};
  std::vector<std::uint8_t> out;
  for (const char* name : kNames) {
    // Sizes a damaged table claims are honoured (stored and LZSS entries are
    // padded to them); keep them within the fuzzer's memory limit.
    const ArchiveEntry* e = Archive_FindEntry(Archive_MakeKey(name));
    if (e && e->size > (1u << 16)) continue;
    const bool ok = Archive_Read(name, out);
    if (ok && e && out.size() != e->size) std::abort();
  }
  return 0;
}
