#pragma once
// The files the model and map viewers read: the character list, motion packs
// and the map list. Free of gtest: fuzz seeds build with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmr::test {

struct CharaListEntrySpec {
  std::uint32_t id = 0;
  std::string name, body, head, texture;
};

// "Common/chara/list": the count (the entries' unless given), the version,
// then per entry its id, name, six more strings (the second the body file,
// the fifth the head file), from version 2 the texture file, then 4 bytes (12
// above version 2).
std::vector<std::uint8_t> CharaListFile(const std::vector<CharaListEntrySpec>& entries, std::uint16_t version = 2,
                                        std::optional<std::uint16_t> count = {});

struct MotionPackEntrySpec {
  std::uint32_t id = 0;
  std::string body;                   // the motion body (a MotionBlob)
  std::optional<std::uint32_t> size;  // the size word written, when not 8 + the body's
};

// A motion pack: the first word, the count (the entries' unless given), then
// per entry its id, size, 8 bytes of zeros and the body.
std::vector<std::uint8_t> MotionPackFile(const std::vector<MotionPackEntrySpec>& entries,
                                         std::optional<std::uint32_t> count = {}, std::uint32_t first_word = 5);

// A little-endian u32 length and the bytes of `text` (the map list's names).
std::string LengthPrefixed(std::string_view text);

}  // namespace qmr::test
