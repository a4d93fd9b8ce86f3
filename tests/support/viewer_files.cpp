/*
 * Serialises the viewer input files into little-endian byte vectors using the le_bytes helpers.
 * Optional counts and size words let a test write a header that disagrees with the entries
 * actually present.
 */
#include "support/viewer_files.h"

#include "support/le_bytes.h"

namespace qmr::test {

std::vector<std::uint8_t> CharaListFile(const std::vector<CharaListEntrySpec>& entries, std::uint16_t version,
                                        std::optional<std::uint16_t> count) {
  std::vector<std::uint8_t> out;
  // The count fills the low 16 bits and the version the high 16. For example, 3 entries at version
  // 2 give 0x00020003.
  PutU32(out, count.value_or(static_cast<std::uint16_t>(entries.size())) | std::uint32_t{version} << 16);
  for (const CharaListEntrySpec& e : entries) {
    PutU32(out, e.id);
    PutSized(out, e.name);
    // Fixed filler strings surround the body and head names, so those two land at the second and
    // fifth of the six positions.
    const std::string more[6] = {"m", e.body, "", "x", e.head, "y"};
    for (const std::string& s : more) PutSized(out, s);
    if (version >= 2) PutSized(out, e.texture);
    // Trailing filler of 0xee bytes: 4 bytes up to version 2, 12 bytes above it.
    out.insert(out.end(), version > 2 ? 12 : 4, 0xee);
  }
  return out;
}

std::vector<std::uint8_t> MotionPackFile(const std::vector<MotionPackEntrySpec>& entries,
                                         std::optional<std::uint32_t> count, std::uint32_t first_word) {
  std::vector<std::uint8_t> out;
  PutU32(out, first_word);
  PutU32(out, count.value_or(static_cast<std::uint32_t>(entries.size())));
  for (const MotionPackEntrySpec& e : entries) {
    PutU32(out, e.id);
    // The default size word counts the 8 zero bytes plus the body. A 20-byte body gives 28.
    PutU32(out, e.size.value_or(static_cast<std::uint32_t>(8 + e.body.size())));
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), e.body.begin(), e.body.end());
  }
  return out;
}

std::string LengthPrefixed(std::string_view text) {
  std::vector<std::uint8_t> out;
  PutSized(out, text);
  return std::string(out.begin(), out.end());
}

}  // namespace qmr::test
