#include "support/guest_elf.h"

namespace qmr::test {

void PutLE16(std::string& image, std::size_t offset, std::uint16_t v) {
  if (image.size() < offset + 2) image.resize(offset + 2, '\0');
  image[offset] = static_cast<char>(v & 0xFF);
  image[offset + 1] = static_cast<char>(v >> 8);
}

void PutLE32(std::string& image, std::size_t offset, std::uint32_t v) {
  PutLE16(image, offset, static_cast<std::uint16_t>(v & 0xFFFF));
  PutLE16(image, offset + 2, static_cast<std::uint16_t>(v >> 16));
}

std::string MakeGuestElf(const std::vector<ElfSegment>& segments) {
  constexpr std::size_t kHeader = 52, kEntry = 32;
  std::string img(kHeader + kEntry * segments.size(), '\0');
  img[0] = 0x7F;
  img[1] = 'E';
  img[2] = 'L';
  img[3] = 'F';
  img[4] = 1;                      // 32-bit
  img[5] = 1;                      // little-endian
  img[6] = 1;                      // version
  PutLE16(img, 16, 2);             // executable
  PutLE16(img, 18, 8);             // the console's main processor
  PutLE32(img, 20, 1);
  PutLE32(img, 24, segments.empty() ? 0 : segments[0].vaddr);
  PutLE32(img, 28, segments.empty() ? 0 : kHeader);
  PutLE16(img, 40, kHeader);
  PutLE16(img, 42, kEntry);
  PutLE16(img, 44, static_cast<std::uint16_t>(segments.size()));
  PutLE16(img, 46, 40);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfSegment& s = segments[i];
    const std::size_t e = kHeader + kEntry * i;
    const auto stored = static_cast<std::uint32_t>(img.size());
    img += s.data;
    const auto size = static_cast<std::uint32_t>(s.data.size());
    PutLE32(img, e + 0, s.type);
    PutLE32(img, e + 4, s.offset.value_or(stored));
    PutLE32(img, e + 8, s.vaddr);
    PutLE32(img, e + 12, s.vaddr);
    PutLE32(img, e + 16, s.file_size.value_or(size));
    PutLE32(img, e + 20, s.mem_size.value_or(size));
    PutLE32(img, e + 24, 7);       // read, write, execute
    PutLE32(img, e + 28, 16);
  }
  return img;
}

}  // namespace qmr::test
