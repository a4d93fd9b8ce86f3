#pragma once
// Texture blocks and BPM sprite files for tests, and a test-side swizzler
// that lays texels out the way the graphics synthesizer stores them and turns
// synthesizer memory back into the 32-bit upload that would have put them
// there.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmr::test {

// The fields of one 48-byte texture record, as a test writes them.
struct TexRecordSpec {
  std::uint8_t format = 0;
  std::uint16_t tbw = 0;
  std::uint16_t log2_width = 0, log2_height = 0;
  std::uint16_t row_width = 0, row_count = 0;
  std::uint32_t data_size = 0, data_offset = 0;
  std::uint32_t clut_size = 0, clut_offset = 0;
  std::uint16_t continuation = 0;
  std::uint16_t skip_blocks = 0;
  std::uint16_t upload_width = 0;
};

void WriteTexRecord(std::uint8_t* at, const TexRecordSpec& spec);

// A texture block: its records first, then every record's data and CLUT in
// the order they were added, their sizes and offsets filled in. Continuation
// words are 2 on every record but the last, which gets 0.
class TextureBlockBuilder {
 public:
  // A record with its own data (data_size and data_offset are set from it
  // unless `data` is empty) and CLUT (likewise). Returns the record's index.
  std::size_t Add(TexRecordSpec spec, const std::vector<std::uint8_t>& data = {},
                  const std::vector<std::uint8_t>& clut = {});
  std::vector<std::uint8_t> Build() const;

 private:
  struct Item {
    TexRecordSpec spec;
    std::vector<std::uint8_t> data, clut;
  };
  std::vector<Item> items_;
};

// One sprite record of a BPM file.
struct SpriteSpec {
  std::int16_t u = 0, v = 0, w = 0, h = 0;
  std::uint8_t palette = 0;
  std::uint8_t texture = 0;
  const char* name = nullptr;  // up to 8 characters, space padded; "sprite" when null
};

// A BPM sprite file: 16-byte header with the "BPMFile" mark, the sprite
// records, then `block`.
std::vector<std::uint8_t> BuildBpm(const std::vector<SpriteSpec>& sprites,
                                   const std::vector<std::uint8_t>& block);
// An 8-byte sprite name as the sprite records and the image hold it (space
// padded, cut at 8).
std::uint64_t SpriteName(const char* name);
// A sprite set handle in the guest heap with `bpm` loaded; returns it.
std::uint32_t LoadSpriteSet(const std::vector<std::uint8_t>& bpm);

// Synthesizer memory (`bytes` long) holding 8-bit or 4-bit texels of a
// width x height picture in a buffer `bw` pages wide.
std::vector<std::uint8_t> PlaceT8(const std::vector<std::uint8_t>& texels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bw, std::size_t bytes);
std::vector<std::uint8_t> PlaceT4(const std::vector<std::uint8_t>& texels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bw, std::size_t bytes);

// The 32-bit upload of `rows` rows of `row_width` words into a buffer
// `buffer_width` pages wide that leaves `memory` behind (the inverse of the
// synthesizer's placement; words of memory no row reaches are left out).
std::vector<std::uint8_t> UploadFromMemory(const std::vector<std::uint8_t>& memory,
                                           std::uint32_t buffer_width, std::uint32_t row_width,
                                           std::uint32_t rows);

// Texels of a picture (w x h) as a pure function of position, so that every
// texel of a decoded picture says where it came from. `bits` is 8 or 4.
std::vector<std::uint8_t> PatternTexels(std::uint32_t width, std::uint32_t height, int bits);

// An RGBA palette of `entries` colours whose entry i is {i, 255 - i, i ^ 0x5a, alpha}.
std::vector<std::uint8_t> PatternPalette(std::uint32_t entries, std::uint8_t alpha = 0x80);

// A block of `textures` 16 x 16 8-bit pattern textures, each with a
// 256-colour pattern palette.
std::vector<std::uint8_t> PatternTextureBlock(int textures);

}  // namespace qmr::test
