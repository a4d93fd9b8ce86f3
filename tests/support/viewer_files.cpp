#include "support/viewer_files.h"

namespace qmr::test {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void PutText(std::vector<std::uint8_t>& out, std::string_view text) {
  Put32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<std::uint8_t> CharaListFile(const std::vector<CharaListEntrySpec>& entries, std::uint16_t version,
                                        std::optional<std::uint16_t> count) {
  std::vector<std::uint8_t> out;
  Put32(out, count.value_or(static_cast<std::uint16_t>(entries.size())) | std::uint32_t{version} << 16);
  for (const CharaListEntrySpec& e : entries) {
    Put32(out, e.id);
    PutText(out, e.name);
    const std::string more[6] = {"m", e.body, "", "x", e.head, "y"};
    for (const std::string& s : more) PutText(out, s);
    if (version >= 2) PutText(out, e.texture);
    out.insert(out.end(), version > 2 ? 12 : 4, 0xee);
  }
  return out;
}

std::vector<std::uint8_t> MotionPackFile(const std::vector<MotionPackEntrySpec>& entries,
                                         std::optional<std::uint32_t> count, std::uint32_t first_word) {
  std::vector<std::uint8_t> out;
  Put32(out, first_word);
  Put32(out, count.value_or(static_cast<std::uint32_t>(entries.size())));
  for (const MotionPackEntrySpec& e : entries) {
    Put32(out, e.id);
    Put32(out, e.size.value_or(static_cast<std::uint32_t>(8 + e.body.size())));
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), e.body.begin(), e.body.end());
  }
  return out;
}

std::string LengthPrefixed(std::string_view text) {
  std::vector<std::uint8_t> out;
  PutText(out, text);
  return std::string(out.begin(), out.end());
}

}  // namespace qmr::test
