// The archive's LZO1X decoder on arbitrary packed data: the first three bytes
// give the expected size, the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "files/archive_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t expected = data[0] | (data[1] << 8) | ((data[2] & 0x0F) << 16);
  std::vector<std::uint8_t> out;
  const bool ok = Archive_DecodeLzo1x(std::span(data + 3, size - 3), out, expected);
  if (out.size() > expected || (ok && out.size() != expected)) std::abort();
  return 0;
}
