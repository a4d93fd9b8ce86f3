#pragma once
// Builds small 32-bit little-endian ELF images in memory for loader tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmr::test {

struct ElfSegment {
  std::uint32_t type = 1;  // 1 = loadable
  std::uint32_t vaddr = 0;
  std::string data;        // bytes stored in the file
  std::optional<std::uint32_t> mem_size;   // default: data.size()
  std::optional<std::uint32_t> offset;     // default: where data is stored
  std::optional<std::uint32_t> file_size;  // default: data.size()
};

// A 52-byte header, the program-header table right after it (32 bytes an
// entry) and each segment's data after that, in order.
std::string MakeGuestElf(const std::vector<ElfSegment>& segments);

}  // namespace qmr::test
