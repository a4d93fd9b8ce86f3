// Feeds arbitrary bytes to the movie's sound reader: scanned as an MPEG
// program stream for its private stream 1 sound, and split as a sound itself.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hal/movie/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::int16_t> left, right;
  std::int32_t rate = 0;
  Movie_SplitSound(data, size, left, right, rate);

  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return 0;
  std::vector<std::uint8_t> sound;
  Movie_ScanSound(f, sound);
  std::fclose(f);
  if (sound.size() > size) __builtin_trap();  // payloads come from the input only
  Movie_SplitSound(sound.data(), sound.size(), left, right, rate);
  return 0;
}
