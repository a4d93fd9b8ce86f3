/*
 * Produces the byte images that texture and sprite tests feed to the graphics code.
 * TextureBlockBuilder collects records with their texel data and CLUTs and packs them into a block
 * through WriteTexRecord. BuildBpm puts sprite records in front of such a block. PlaceT8 and
 * PlaceT4 swizzle texels into synthesizer memory with the hal address functions, and
 * UploadFromMemory walks the same tables the other way. The Pattern functions make
 * position-derived texels, palettes and blocks to check results against.
 */
#include "support/texture_builders.h"

#include <algorithm>
#include <cstring>

#include "guest/heap.h"
#include "hal/gs/sprite_set.h"
#include "hal/gs/tex_decode.h"

namespace qmr::test {
namespace {

// memcpy stores the value in host byte order, at unaligned offsets too.
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void WriteTexRecord(std::uint8_t* at, const TexRecordSpec& s) {
  // Bytes the spec has no field for stay zero, including 0-1, 3-5, 12-15, 28-31 and 44-45.
  std::memset(at, 0, 48);
  at[2] = s.format;
  Put16(at + 6, s.tbw);
  Put16(at + 8, s.log2_width);
  Put16(at + 10, s.log2_height);
  Put16(at + 16, s.row_width);
  Put16(at + 18, s.row_count);
  Put32(at + 20, s.data_size);
  Put32(at + 24, s.data_offset);
  Put32(at + 32, s.clut_size);
  Put32(at + 36, s.clut_offset);
  Put16(at + 40, s.continuation);
  Put16(at + 42, s.skip_blocks);
  Put16(at + 46, s.upload_width);
}

std::size_t TextureBlockBuilder::Add(TexRecordSpec spec, const std::vector<std::uint8_t>& data,
                                     const std::vector<std::uint8_t>& clut) {
  items_.push_back({spec, data, clut});
  return items_.size() - 1;
}

std::vector<std::uint8_t> TextureBlockBuilder::Build() const {
  // All records come first at 48 bytes each, and the data and CLUTs are appended after them.
  // Offsets therefore count from the block start: one record with 256 data bytes and a 1024-byte
  // CLUT gets data at 48 and CLUT at 304, for 1328 bytes in all.
  std::vector<std::uint8_t> out(items_.size() * 48);
  std::vector<TexRecordSpec> specs;
  for (const Item& item : items_) {
    TexRecordSpec s = item.spec;
    if (!item.data.empty()) {
      s.data_offset = static_cast<std::uint32_t>(out.size());
      s.data_size = static_cast<std::uint32_t>(item.data.size());
      out.insert(out.end(), item.data.begin(), item.data.end());
    }
    if (!item.clut.empty()) {
      s.clut_offset = static_cast<std::uint32_t>(out.size());
      s.clut_size = static_cast<std::uint32_t>(item.clut.size());
      out.insert(out.end(), item.clut.begin(), item.clut.end());
    }
    specs.push_back(s);
  }
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Continuation is set here, overriding whatever the spec held.
    specs[i].continuation = i + 1 < specs.size() ? 2 : 0;
    WriteTexRecord(&out[i * 48], specs[i]);
  }
  // A block is at least 64 bytes long.
  if (out.size() < 64) out.resize(64);
  return out;
}

std::vector<std::uint8_t> BuildBpm(const std::vector<SpriteSpec>& sprites,
                                   const std::vector<std::uint8_t>& block) {
  // The header is 16 bytes: bytes 0-3 are zero, 4-7 hold the sprite count, 8-14 hold the mark and
  // 15 is zero. Records follow at 16 + 32 * i, so the block starts at 16 + 32 * n.
  std::vector<std::uint8_t> out(16 + 32 * sprites.size());
  Put32(&out[4], static_cast<std::uint32_t>(sprites.size()));
  std::memcpy(&out[8], "BPMFile", 7);
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    std::uint8_t* r = &out[16 + 32 * i];
    const char* name = sprites[i].name != nullptr ? sprites[i].name : "sprite";
    std::memset(r, ' ', 8);  // the name field: the effects look sprites up by it
    // Names longer than 8 characters are cut at 8 and shorter ones keep the space padding.
    std::memcpy(r, name, std::min<std::size_t>(std::strlen(name), 8));
    Put16(r + 8, static_cast<std::uint16_t>(sprites[i].u));
    Put16(r + 10, static_cast<std::uint16_t>(sprites[i].v));
    Put16(r + 12, static_cast<std::uint16_t>(sprites[i].w));
    Put16(r + 14, static_cast<std::uint16_t>(sprites[i].h));
    r[24] = sprites[i].palette;
    r[25] = sprites[i].texture;
  }
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<std::uint8_t> PlaceT8(const std::vector<std::uint8_t>& texels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bw, std::size_t bytes) {
  std::vector<std::uint8_t> memory(bytes, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // at() throws std::out_of_range when a texel's address falls outside `bytes`.
      memory.at(hal::gs::Tex_Address8(x, y, bw)) = texels[y * width + x];
    }
  }
  return memory;
}

std::vector<std::uint8_t> PlaceT4(const std::vector<std::uint8_t>& texels, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t bw, std::size_t bytes) {
  std::vector<std::uint8_t> memory(bytes, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The address counts 4-bit texels, so byte a >> 1 holds it, with odd addresses in the high
      // nibble: a = 5 lands in the high half of byte 2.
      const std::uint64_t a = hal::gs::Tex_Address4(x, y, bw);
      std::uint8_t& byte = memory.at(a >> 1);
      const std::uint8_t nibble = texels[y * width + x] & 15;
      byte = (a & 1) ? static_cast<std::uint8_t>((byte & 0x0f) | nibble << 4)
                     : static_cast<std::uint8_t>((byte & 0xf0) | nibble);
    }
  }
  return memory;
}

std::vector<std::uint8_t> UploadFromMemory(const std::vector<std::uint8_t>& memory,
                                           std::uint32_t buffer_width, std::uint32_t row_width,
                                           std::uint32_t rows) {
  // Word (i, j) of a 32-bit upload sits in page (i / 32) * bw + j / 64; inside
  // the page, 8 x 8-word blocks in the page's block order, and inside a block
  // the words in the block's word order.
  const std::uint32_t e = row_width != 0 ? row_width : buffer_width * 64;
  std::vector<std::uint8_t> upload(std::size_t{e} * rows * 4, 0);
  for (std::uint32_t i = 0; i < rows; ++i) {
    for (std::uint32_t j = 0; j < e; ++j) {
      const std::size_t page = std::size_t{i / 32} * buffer_width + j / 64;
      const std::size_t at = page * 8192 +
                             hal::gs::kGsBlockTable32[(i % 32) / 8][(j % 64) / 8] * 256u +
                             hal::gs::kGsWordTable32[i % 8][j % 8] * 4u;
      // Words whose memory address lies past the end stay zero in the upload. Example: with bw 2,
      // word (33, 70) sits in page 1 * 2 + 1 = 3, starting 24576 bytes in.
      if (at + 4 <= memory.size()) std::memcpy(&upload[(std::size_t{i} * e + j) * 4], &memory[at], 4);
    }
  }
  return upload;
}

std::vector<std::uint8_t> PatternTexels(std::uint32_t width, std::uint32_t height, int bits) {
  std::vector<std::uint8_t> texels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Example: x = 9, y = 1 gives 63 + 13 + 29 + 0 = 105, stored as 105 for 8 bits and 105 & 15
      // = 9 for 4 bits.
      const std::uint32_t v = x * 7 + y * 13 + (x >> 3) * 29 + (y >> 4) * 3;
      texels[std::size_t{y} * width + x] = static_cast<std::uint8_t>(bits == 4 ? v & 15 : v & 255);
    }
  }
  return texels;
}

std::vector<std::uint8_t> PatternPalette(std::uint32_t entries, std::uint8_t alpha) {
  std::vector<std::uint8_t> palette(std::size_t{entries} * 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Each channel is cut to 8 bits, so palettes of more than 256 entries repeat their red and
    // green values.
    palette[i * 4 + 0] = static_cast<std::uint8_t>(i);
    palette[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
    palette[i * 4 + 2] = static_cast<std::uint8_t>(i ^ 0x5a);
    palette[i * 4 + 3] = alpha;
  }
  return palette;
}

std::uint64_t SpriteName(const char* name) {
  char b[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  // The padding and cut match the name field BuildBpm writes, so the value equals that field's 8
  // bytes read as a host-order uint64.
  std::memcpy(b, name, std::min<std::size_t>(std::strlen(name), 8));
  std::uint64_t v;
  std::memcpy(&v, b, 8);
  return v;
}

std::uint32_t LoadSpriteSet(const std::vector<std::uint8_t>& bpm) {
  // The handle's memory comes from the guest heap and is initialised before the bytes are loaded
  // into it.
  const GuestAddr handle = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
  hal::gs::SpriteSet_LoadBytes(handle, bpm.data(), static_cast<std::uint32_t>(bpm.size()));
  return handle;
}

std::vector<std::uint8_t> PatternTextureBlock(int textures) {
  TextureBlockBuilder b;
  for (int i = 0; i < textures; ++i) {
    TexRecordSpec s;
    s.format = 0x13;
    s.log2_width = 4;
    s.log2_height = 4;
    // Each texture adds 256 texel bytes and a 1024-byte palette, so two textures make 96 + 2 *
    // 1280 = 2656 bytes.
    b.Add(s, PatternTexels(16, 16, 8), PatternPalette(256));
  }
  return b.Build();
}

}  // namespace qmr::test
