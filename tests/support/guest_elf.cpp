/*
 * Assembles an ELF image as a string: the fixed 52-byte header, one 32-byte program header per
 * segment, then each segment's bytes appended in order, so a segment's default offset is the file
 * position where its data lands.
 */
#include "support/guest_elf.h"

#include "support/le_bytes.h"

namespace qmr::test {

std::string MakeGuestElf(const std::vector<ElfSegment>& segments) {
  constexpr std::size_t kHeader = 52, kEntry = 32;
  // Zero-filled, so header fields not written here read as 0.
  std::string img(kHeader + kEntry * segments.size(), '\0');
  img[0] = 0x7F;
  img[1] = 'E';
  img[2] = 'L';
  img[3] = 'F';
  img[4] = 1;                      // 32-bit
  img[5] = 1;                      // little-endian
  img[6] = 1;                      // version
  PutAt<std::uint16_t>(img, 16, 2);             // executable
  PutAt<std::uint16_t>(img, 18, 8);             // the console's main processor
  PutAt<std::uint32_t>(img, 20, 1);
  // The entry point is the first segment's address; with no segments, the entry point and the
  // program-header offset are both 0.
  PutAt<std::uint32_t>(img, 24, segments.empty() ? 0 : segments[0].vaddr);
  PutAt<std::uint32_t>(img, 28, segments.empty() ? 0 : kHeader);
  PutAt<std::uint16_t>(img, 40, kHeader);
  PutAt<std::uint16_t>(img, 42, kEntry);
  PutAt<std::uint16_t>(img, 44, static_cast<std::uint16_t>(segments.size()));
  // The section-header entry size is set while their count and offset stay 0, so the image has no
  // section table.
  PutAt<std::uint16_t>(img, 46, 40);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ElfSegment& s = segments[i];
    const std::size_t e = kHeader + kEntry * i;
    // Taken before the append: a single segment's data starts at 52 + 32 = 84.
    const auto stored = static_cast<std::uint32_t>(img.size());
    img += s.data;
    const auto size = static_cast<std::uint32_t>(s.data.size());
    PutAt<std::uint32_t>(img, e + 0, s.type);
    // The optional overrides let a test give offsets or sizes that disagree with the data.
    PutAt<std::uint32_t>(img, e + 4, s.offset.value_or(stored));
    PutAt<std::uint32_t>(img, e + 8, s.vaddr);
    PutAt<std::uint32_t>(img, e + 12, s.vaddr);
    PutAt<std::uint32_t>(img, e + 16, s.file_size.value_or(size));
    PutAt<std::uint32_t>(img, e + 20, s.mem_size.value_or(size));
    PutAt<std::uint32_t>(img, e + 24, 7);       // read, write, execute
    // Alignment 16.
    PutAt<std::uint32_t>(img, e + 28, 16);
  }
  return img;
}

}  // namespace qmr::test
