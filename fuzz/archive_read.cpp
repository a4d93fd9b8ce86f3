// Archive_Open and Archive_Read on an arbitrary archive file, written to a
// scratch file in memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/archive.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz_scratch::Dir() + "/VOLUME.DAT";
  fuzz_scratch::Write(path, data, size);

  if (!Archive_Open(path)) return 0;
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
