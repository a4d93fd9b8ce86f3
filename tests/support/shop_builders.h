#pragma once
// Writers for the files of the shop: the image bank's data set 106 and the
// shop table (asset 140).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qmr::test {

struct ImageBankEntrySpec {
  std::array<std::int16_t, 4> numbers{};
  std::u16string name, second, description, third;
  std::string path;
};

// Data set 106: 4 bytes, i16 count, 2 bytes, the offset table, then each
// entry (32-byte header, its four texts and path, padded to 4 bytes).
std::string ImageBankData(const std::vector<ImageBankEntrySpec>& entries);
// Offset of entry k's header in ImageBankData's output.
std::uint32_t ImageBankEntryOffset(const std::vector<ImageBankEntrySpec>& entries, std::size_t k);

struct ShopEntrySpec {
  // 4 tiers x 8 goods {code, price}.
  std::array<std::array<std::pair<std::uint16_t, std::uint16_t>, 8>, 4> stock{};
  std::array<std::pair<std::uint16_t, std::u16string>, 11> lines{};
  std::string sprite_path;
};

// Asset 140: format 3, entry count, the five shared texts, the entries.
std::string ShopTable(const std::array<std::u16string, 5>& shared, const std::vector<ShopEntrySpec>& entries,
                      std::uint32_t format = 3);

}  // namespace qmr::test
