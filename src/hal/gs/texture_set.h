#pragma once
// The game's texture blocks (model files, sprite files, texture uploads)
// decoded once into host pixels, with host textures made on demand, one per
// texture and palette, and replacement textures looked up by hash.
//
// Decoding (TextureSet_Load) needs no renderer; only TextureSet_GetTexture and
// TextureSet_Release talk to it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "guest/guest_field.h"

namespace hal::gs {

// GsTextureRecord: 48 bytes, little-endian, offsets relative to the block.
inline constexpr std::size_t kGsTextureRecordSize = 48;
inline constexpr std::size_t kGsTexFormat = 2;         // u8 pixel format (PSM)
inline constexpr std::size_t kGsTexBufferWidth = 6;    // u16, 64-texel units
inline constexpr std::size_t kGsTexLog2Width = 8;      // u16
inline constexpr std::size_t kGsTexLog2Height = 10;    // u16
inline constexpr std::size_t kGsTexRowWidth = 16;      // u16 upload row width
inline constexpr std::size_t kGsTexRowCount = 18;      // u16 upload row count
inline constexpr std::size_t kGsTexDataSize = 20;      // u32, 0 = inside the previous data
inline constexpr std::size_t kGsTexDataOffset = 24;    // u32
inline constexpr std::size_t kGsTexClutSize = 32;      // u32
inline constexpr std::size_t kGsTexClutOffset = 36;    // u32
inline constexpr std::size_t kGsTexContinuation = 40;  // u16, above 1: another record follows
inline constexpr std::size_t kGsTexSkipBlocks = 42;    // u16, 256-byte blocks into shared data
inline constexpr std::size_t kGsTexUploadWidth = 46;   // u16 upload buffer width

// The guest copy of a GsTextureRecord, where a game upload holds guest
// pointers in its offset words and the sprite sets write each texture's id
// and palette base (the game's TEX0 words take them as unsigned).
struct GsTextureRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kGsTextureRecordSize;
  // The id and palette base the game builds its TEX0 words from.
  GuestField<std::uint8_t> format() const { return At<std::uint8_t>(kGsTexFormat); }
  GuestField<std::uint16_t> texture_id() const { return At<std::uint16_t>(4); }
  GuestField<std::uint16_t> buffer_width() const { return At<std::uint16_t>(kGsTexBufferWidth); }
  GuestField<std::uint16_t> log2_width() const { return At<std::uint16_t>(kGsTexLog2Width); }
  GuestField<std::uint16_t> log2_height() const { return At<std::uint16_t>(kGsTexLog2Height); }
  GuestField<std::uint16_t> palette_base() const { return At<std::uint16_t>(30); }
  GuestField<std::uint32_t> data_size() const { return At<std::uint32_t>(kGsTexDataSize); }
  GuestField<std::uint32_t> data_offset() const { return At<std::uint32_t>(kGsTexDataOffset); }
  GuestField<std::uint32_t> clut_size() const { return At<std::uint32_t>(kGsTexClutSize); }
  GuestField<std::uint32_t> clut_offset() const { return At<std::uint32_t>(kGsTexClutOffset); }
  GuestField<std::uint16_t> continuation() const { return At<std::uint16_t>(kGsTexContinuation); }
};

// Pixel formats the decoder knows.
inline constexpr std::int32_t kPsmCt32 = 0x00;
inline constexpr std::int32_t kPsmT8 = 0x13;
inline constexpr std::int32_t kPsmT4 = 0x14;
inline constexpr std::int32_t kPsmT8H = 0x1b;

// A sprite's rectangle in texels and what it is drawn with.
struct SpriteRef {
  std::int16_t u = 0, v = 0, w = 0, h = 0;
  std::uint8_t palette = 0;
  std::uint8_t texture = 0;
};

struct TextureEntry {
  std::int32_t width = 0;   // texels, a power of two
  std::int32_t height = 0;
  std::int32_t format = 0;
  // One byte per texel for every format but 32-bit colour; empty when nothing
  // could be decoded.
  std::vector<std::uint8_t> index_pixels;
  // Red, green, blue, alpha (0..128) per texel, for 32-bit colour.
  std::vector<std::uint8_t> colour_pixels;
  std::vector<std::uint8_t> clut;  // raw copy of the record's CLUT
  std::map<std::uint32_t, std::uint32_t> cache;  // key -> host texture name
  bool hashed = false;
  std::uint64_t data_hash = 0;
  std::uint32_t descriptor = 0;  // log2 w << 6 | log2 h << 10 | format
};

struct TextureSet {
  std::vector<SpriteRef> sprites;     // a BPM file's sprites, in file order
  std::vector<TextureEntry> entries;  // one per texture record
};

// (Re)fills the set from a whole texture block or BPM file. False when the
// block is malformed; the caller then discards the set. Host textures made
// before are not released (TextureSet_Release does that).
bool TextureSet_Load(TextureSet& set, std::span<const std::uint8_t> bytes);

// What one set may decode into, pixels and synthesizer images together (256
// MiB unless changed); a set that needs more fails to load. Returns the limit
// before. The fuzz targets lower it, so that a few bytes claiming the largest
// textures cost an input little; the decoding is the same at any size.
std::uint64_t TextureSet_SetDecodeBudget(std::uint64_t bytes);

// Host texture of the reference's texture and palette, 0 when it cannot be
// shown.
std::uint32_t TextureSet_GetTexture(TextureSet& set, const SpriteRef& ref);

// Gives back every host texture made for the set but the texture pack's own
// and empties the caches; the decoded pixels stay.
void TextureSet_Release(TextureSet& set);

// Spreads colour into fully transparent texels of an RGBA picture whose
// alphas are only 0 and 255.
void Tex_BleedColour(std::uint8_t* rgba, std::int32_t width, std::int32_t height);

// The RGBA picture GetTexture uploads for an entry: colour pixels, or index
// pixels through `palette` (`entries` RGBA colours), with alphas scaled from
// the console's 0..128 to 0..255 and colour bled into transparent texels.
// Empty when the entry has no pixels.
std::vector<std::uint8_t> Tex_MakeRgba(const TextureEntry& entry,
                                       std::span<const std::uint8_t> palette);

// The p-th palette of an entry's CLUT as GetTexture arranges it (the 256-entry
// palettes of 8-bit formats with bits 3 and 4 of the index exchanged); empty
// when the CLUT is too short.
std::vector<std::uint8_t> Tex_Palette(const TextureEntry& entry, std::uint32_t p);

}  // namespace hal::gs
