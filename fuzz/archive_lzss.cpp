// The archive's LZSS decoder on arbitrary packed data: the first two bytes
// give the unpacked size, the rest is the packed data.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "files/archive_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t unpacked = data[0] | (data[1] << 8);
  std::vector<std::uint8_t> out(5, 0xAA);
  Archive_DecodeLzss(std::span(data + 2, size - 2), out, unpacked);
  if (out.size() != unpacked) std::abort();
  return 0;
}
