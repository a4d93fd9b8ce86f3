// Texture-pack files: a DDS header and its levels, and the pack file-name rule,
// on arbitrary bytes. Every level handed on must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hal/gs/texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  DdsImage image;
  if (Dds_Parse(bytes, &image) == DdsResult::kOk) {
    unsigned sum = 0;
    for (const hal::gs::MipLevel& level : image.levels) {
      const auto* p = static_cast<const std::uint8_t*>(level.data);
      if (level.size > 0) sum += p[0] + p[level.size - 1];
    }
    (void)sum;
  }
  TexPackKey key;
  (void)TexPack_ParseFileName(std::string_view(reinterpret_cast<const char*>(data), size), &key);
  return 0;
}
