// Feeds arbitrary bytes to the sound file readers: as a sample bank, as a
// stream file (opened, played and mixed, looped or not) and as PS-ADPCM
// sample data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hal/spu2/sound.h"
#include "hal/spu2/spu2.h"

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/qmr_fuzz_sound_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::atexit([] { unlink(ScratchPath().c_str()); });
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int16_t> pcm;
  Spu2_DecodeAdpcm(data, size, pcm);

  std::vector<CommonSample> bank;
  std::uint32_t declared = 0;
  Sound_ParseBank(std::vector<std::uint8_t>(data, data + size), bank, declared);

  const std::string& path = ScratchPath();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::uint64_t offset = size > 0 ? data[0] % 8 : 0;
  if (Spu2_OpenStream(0, path, offset) || Spu2_OpenStream(0, path, 0)) {
    Spu2_PlayStream(0, static_cast<int>(size & 1), static_cast<int>(size & 2));
    std::vector<std::int16_t> buf(1024 * 2);
    for (int i = 0; i < 8; ++i) Spu2_Mix(nullptr, reinterpret_cast<std::uint8_t*>(buf.data()), 4096);
    Spu2_ReleaseStream(0);
  }
  return 0;
}
