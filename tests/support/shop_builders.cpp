/*
 * Serialises the image bank and the shop table into strings. Entry builds each image bank entry,
 * and ImageBankEntryOffset rebuilds all earlier entries to find where one starts.
 */
#include "support/shop_builders.h"

#include "support/le_bytes.h"

namespace qmr::test {

namespace {

void PutText(std::string& s, const std::u16string& t) {
  AppendText16(s, t);
  // Each text ends with a zero UTF-16 unit.
  PutU16(s, 0);
}

std::string Entry(const ImageBankEntrySpec& e) {
  std::string s;
  for (const std::int16_t n : e.numbers) PutU16(s, static_cast<std::uint16_t>(n));
  // The numbers fill bytes 0-7, and these zeros complete a 32-byte header. Its words at 12-24 and
  // at 28 are then set to the texts' and the path's offsets, counted from the entry's start.
  s.append(24, '\0');
  const std::u16string* texts[4] = {&e.name, &e.second, &e.description, &e.third};
  for (int k = 0; k < 4; ++k) {
    PutAt<std::uint32_t>(s, 12 + 4 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(s.size()));
    PutText(s, *texts[k]);
  }
  PutAt<std::uint32_t>(s, 28, static_cast<std::uint32_t>(s.size()));
  s += e.path;
  s.push_back('\0');
  while (s.size() % 4 != 0) s.push_back('\0');
  return s;
}

}  // namespace

std::uint32_t ImageBankEntryOffset(const std::vector<ImageBankEntrySpec>& entries, std::size_t k) {
  // Entries follow the 8-byte head and the offset table: with two entries, the first starts at 16.
  std::uint32_t at = 8 + 4 * static_cast<std::uint32_t>(entries.size());
  for (std::size_t i = 0; i < k; ++i) at += static_cast<std::uint32_t>(Entry(entries[i]).size());
  return at;
}

std::string ImageBankData(const std::vector<ImageBankEntrySpec>& entries) {
  std::string s(4, '\0');
  PutU16(s, static_cast<std::uint16_t>(entries.size()));
  PutU16(s, 0);
  for (std::size_t k = 0; k < entries.size(); ++k) PutU32(s, ImageBankEntryOffset(entries, k));
  for (const auto& e : entries) s += Entry(e);
  return s;
}

std::string ShopTable(const std::array<std::u16string, 5>& shared, const std::vector<ShopEntrySpec>& entries,
                      std::uint32_t format) {
  std::string s;
  PutU32(s, format);
  PutU32(s, static_cast<std::uint32_t>(entries.size()));
  for (const auto& t : shared) PutText(s, t);
  for (const auto& e : entries) {
    for (const auto& tier : e.stock)
      for (const auto& [code, price] : tier) {
        PutU16(s, code);
        PutU16(s, price);
      }
    for (const auto& [sound, text] : e.lines) {
      PutU16(s, sound);
      PutText(s, text);
    }
    s += e.sprite_path;
    s.push_back('\0');
    // Only the path can leave an odd length, so one zero byte keeps the next entry at an even
    // offset.
    if (s.size() % 2 != 0) s.push_back('\0');
  }
  return s;
}

}  // namespace qmr::test
