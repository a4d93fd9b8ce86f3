/*
 * Decodes a texture block or BPM file into per-texture host pixels and makes host textures from
 * them on demand. TextureSet_Load walks the chain of 48-byte records: a record with a data size
 * starts the shared data, and the records after it read further into it by 256-byte skip blocks.
 * One Decoder per load charges every allocation against a budget taken from g_decode_budget and
 * keeps one swizzled synthesizer image for records sharing an upload. When a texture pack is
 * installed at load time, entries also get a data hash and descriptor, and TextureSet_GetTexture
 * asks the pack for a replacement before building RGBA through Tex_Palette and Tex_MakeRgba,
 * caching each host name per entry until TextureSet_Release.
 */
#include "hal/gs/texture_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "hal/gs/recording.h"
#include "hal/gs/tex_decode.h"
#include "hal/gs/texture_pack.h"

namespace hal::gs {
namespace {

// Every count, offset and size below comes from the file and is checked
// against it in 64-bit arithmetic before use.

// The synthesizer's textures are at most 1024 texels on a side.
constexpr std::uint32_t kMaxLog2Size = 10;
// What one set may decode into (pixels and synthesizer images together): a
// block meant for 4 MiB of synthesizer memory needs a small part of this, and
// a hostile one cannot make the program allocate without end.
constexpr std::uint64_t kDecodeBudget = std::uint64_t{256} << 20;
// Read only when a Decoder is constructed, so a change through TextureSet_SetDecodeBudget applies
// to loads begun after it.
std::uint64_t g_decode_budget = kDecodeBudget;

// Reads in host byte order through memcpy, so a field needs no alignment within the file.
std::uint16_t U16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t U32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Record {
  std::int32_t format;
  std::uint32_t tbw;
  std::uint32_t log2_width, log2_height;
  std::uint32_t row_width, row_count;
  std::uint32_t data_size, data_offset;
  std::uint32_t clut_size, clut_offset;
  std::uint32_t continuation, skip_blocks, upload_width;
};

// The caller must have checked that 48 bytes exist at `p`. The log2 sides are capped at 10 here,
// so a stored 20 becomes 10 and `1 << log2` later stays at most 1024.
Record ReadRecord(const std::uint8_t* p) {
  Record r;
  r.format = p[kGsTexFormat];
  r.tbw = U16(p + kGsTexBufferWidth);
  r.log2_width = std::min<std::uint32_t>(U16(p + kGsTexLog2Width), kMaxLog2Size);
  r.log2_height = std::min<std::uint32_t>(U16(p + kGsTexLog2Height), kMaxLog2Size);
  r.row_width = U16(p + kGsTexRowWidth);
  r.row_count = U16(p + kGsTexRowCount);
  r.data_size = U32(p + kGsTexDataSize);
  r.data_offset = U32(p + kGsTexDataOffset);
  r.clut_size = U32(p + kGsTexClutSize);
  r.clut_offset = U32(p + kGsTexClutOffset);
  r.continuation = U16(p + kGsTexContinuation);
  r.skip_blocks = U16(p + kGsTexSkipBlocks);
  r.upload_width = U16(p + kGsTexUploadWidth);
  return r;
}

// The pixel data records share: set by a record with a data size, read
// further into by the records without one that follow it.
struct SharedData {
  bool present = false;
  // Set to the block's start plus the record's data offset; not checked here, but Within checks it
  // before any read.
  std::uint64_t start = 0;  // file offset
  std::uint32_t size = 0;
  std::uint32_t row_width = 0;
  // Bytes into the synthesizer image where the current record's texels begin, growing by 256 per
  // skip block.
  std::uint64_t read_offset = 0;
  std::uint32_t u_data = 0;  // upload buffer width of the upload itself
  std::uint32_t u_cur = 0;   // the latest upload buffer width given
};

// One per TextureSet_Load: the file, whether entries are hashed, what is left of the budget, and
// the last swizzled image.
class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> file, bool hash) : file_(file), hash_(hash) {}

  // Decodes one record into `e`; false when the set's budget is spent.
  bool Decode(const Record& r, const SharedData& d, TextureEntry& e);
  // Takes `bytes` from the set's budget; false when it is spent.
  bool Charge(std::uint64_t bytes) {
    // A refused charge takes nothing: with 100 bytes left, a charge of 120 fails and 100 remain.
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

 private:
  bool Within(std::uint64_t start, std::uint64_t size) const {
    // Compares `size` with the room left after `start` instead of adding them, so no sum can
    // overflow.
    return start <= file_.size() && size <= file_.size() - start;
  }
  bool DecodeColour(const Record& r, const SharedData& d, TextureEntry& e);
  bool DecodeFromImage(const Record& r, const SharedData& d, std::uint32_t row_width,
                       std::uint32_t bw, TextureEntry& e);
  // The synthesizer image of the shared data uploaded with row width `c`;
  // null when the budget is spent. Records sharing one upload share it.
  const std::vector<std::uint8_t>* Swizzled(const SharedData& d, std::uint32_t c);

  std::span<const std::uint8_t> file_;
  bool hash_;
  std::uint64_t budget_ = g_decode_budget;
  struct {
    bool valid = false;
    std::uint64_t start = 0;
    // `b` and `c` are the upload width and row width the cached image was built with.
    std::uint32_t size = 0, b = 0, c = 0;
    std::vector<std::uint8_t> image;
  } swizzled_;
};

const std::vector<std::uint8_t>* Decoder::Swizzled(const SharedData& d, std::uint32_t c) {
  auto& s = swizzled_;
  // Rebuilt only when the data range or either width differs, so consecutive records sharing an
  // upload and row width reuse one image.
  if (!s.valid || s.start != d.start || s.size != d.size || s.b != d.u_data || s.c != c) {
    std::vector<std::uint8_t> image = Tex_SwizzleCT32(file_.data() + d.start, d.size, d.u_data, c);
    if (!Charge(image.size())) return nullptr;
    s.valid = true;
    s.start = d.start;
    s.size = d.size;
    s.b = d.u_data;
    s.c = c;
    s.image = std::move(image);
  }
  return &s.image;
}

bool Decoder::DecodeColour(const Record& r, const SharedData& d, TextureEntry& e) {
  const std::uint64_t width = e.width, height = e.height;
  // Words per uploaded row: the shared data's row width, else the width.
  const std::uint64_t s = d.row_width != 0 ? d.row_width : width;
  // At most 1024 × 1024 × 4 bytes, since both sides are capped at 1024.
  if (!Charge(width * height * 4)) return false;
  e.colour_pixels.assign(width * height * 4, 0);
  // Whole rows present in the data, capped at the height: 4096 bytes with s = 32 gives 32 rows.
  const std::uint64_t rows = std::min<std::uint64_t>(d.size / 4 / s, height);
  const std::uint64_t copy = std::min(width, s) * 4;
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint64_t at = d.start + i * s * 4;
    // The first row outside the file ends the copy; rows already copied stay.
    if (!Within(at, s * 4)) break;
    std::memcpy(&e.colour_pixels[i * width * 4], file_.data() + at, copy);
  }
  // Hashing needs an upload buffer width, an installed pack and data inside the file.
  if (d.u_data != 0 && hash_ && Within(d.start, d.size)) {
    const auto* image = Swizzled(d, static_cast<std::uint32_t>(s));
    if (image == nullptr) return false;
    std::span<const std::uint8_t> hashed;
    // A read offset past the image hashes an empty span.
    if (d.read_offset < image->size()) hashed = std::span(*image).subspan(d.read_offset);
    e.data_hash = Tex_HashLinear(hashed, 0, r.log2_width, r.log2_height, d.u_data, e.colour_pixels);
    // The format bits stay 0 because kPsmCt32 is 0.
    e.descriptor = r.log2_width << 6 | r.log2_height << 10;
    e.hashed = true;
  }
  return true;
}

// Reads each texel at the synthesizer address for buffer width `bw`, from the cached image
// starting at the read offset; addresses past its end give 0. Formats other than T8 and T4 keep
// all-zero texels but are still hashed.
bool Decoder::DecodeFromImage(const Record& r, const SharedData& d, std::uint32_t row_width,
                              std::uint32_t bw, TextureEntry& e) {
  const auto* image = Swizzled(d, row_width);
  if (image == nullptr) return false;
  std::span<const std::uint8_t> read;
  if (d.read_offset < image->size()) read = std::span(*image).subspan(d.read_offset);

  const std::uint32_t width = static_cast<std::uint32_t>(e.width);
  const std::uint32_t height = static_cast<std::uint32_t>(e.height);
  if (!Charge(std::uint64_t{width} * height)) return false;
  e.index_pixels.assign(std::size_t{width} * height, 0);
  std::uint8_t* out = e.index_pixels.data();
  if (r.format == kPsmT8) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint64_t a = Tex_Address8(x, y, bw);
        *out++ = a < read.size() ? read[a] : 0;
      }
    }
  } else if (r.format == kPsmT4) {
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint64_t a = Tex_Address4(x, y, bw);
        // A T4 address counts nibbles: the byte is a / 2, and an odd address takes the high
        // nibble.
        const std::uint8_t byte = (a >> 1) < read.size() ? read[a >> 1] : 0;
        *out++ = (a & 1) ? byte >> 4 : byte & 15;
      }
    }
  }
  if (hash_) {
    e.data_hash = Tex_HashLinear(read, r.format, r.log2_width, r.log2_height, bw, e.index_pixels);
    e.descriptor = r.log2_width << 6 | r.log2_height << 10 | static_cast<std::uint32_t>(r.format);
    e.hashed = true;
  }
  return true;
}

bool Decoder::Decode(const Record& r, const SharedData& d, TextureEntry& e) {
  if (!d.present) return true;  // nothing uploaded yet: no pixels
  const std::uint64_t width = e.width, height = e.height;
  const bool fits = Within(d.start, d.size);
  // Row width of an upload read through the synthesizer image.
  const std::uint32_t image_row_width = d.row_width != 0 ? d.row_width : e.width / 2;

  switch (r.format) {
    case kPsmCt32:
      return DecodeColour(r, d, e);
    case kPsmT8:
    case kPsmT4: {
      // With tbw 4 and width 256, 4 × 64 covers the width and bw is 2; with tbw 2, 128 falls short
      // and the latest upload width is used.
      const std::uint32_t bw = (r.tbw >= 2 && std::uint64_t{r.tbw} * 64 >= width) ? r.tbw / 2 : d.u_cur;
      if (r.format == kPsmT4) {
        // A T4 texture is decoded only through the synthesizer image, otherwise it keeps no
        // pixels.
        if (fits && d.u_cur != 0) return DecodeFromImage(r, d, image_row_width, bw, e);
        return true;
      }
      // The data must be exactly row width × row count bytes to be read as plain rows.
      if (d.row_width != 0 && std::uint64_t{d.row_width} * r.row_count == d.size && fits) {
        // A plain image, one row of bytes after the other.
        if (!Charge(width * height)) return false;
        e.index_pixels.assign(width * height, 0);
        const std::uint64_t rows = std::min<std::uint64_t>(r.row_count, height);
        const std::uint64_t copy = std::min<std::uint64_t>(width, d.row_width);
        for (std::uint64_t i = 0; i < rows; ++i) {
          std::memcpy(&e.index_pixels[i * width], file_.data() + d.start + i * d.row_width, copy);
        }
        return true;
      }
      if (fits && d.u_cur != 0) return DecodeFromImage(r, d, image_row_width, bw, e);
      // Last resort: the data taken as the texels in order.
      if (d.size >= width * height && Within(d.start, width * height)) {
        if (!Charge(width * height)) return false;
        e.index_pixels.assign(file_.begin() + d.start, file_.begin() + d.start + width * height);
      }
      return true;
    }
    case kPsmT8H:
      // T8H data is always taken as texels in order and never hashed.
      if (Within(d.start, width * height)) {
        if (!Charge(width * height)) return false;
        e.index_pixels.assign(file_.begin() + d.start, file_.begin() + d.start + width * height);
      }
      return true;
    default:
      // Other formats are carried for their hash only; their texels stay 0.
      if (fits && d.u_cur != 0) return DecodeFromImage(r, d, image_row_width, d.u_cur, e);
      return true;
  }
}

}  // namespace

// Returns the old limit, so a test can restore it.
std::uint64_t TextureSet_SetDecodeBudget(std::uint64_t bytes) {
  const std::uint64_t before = g_decode_budget;
  g_decode_budget = bytes;
  return before;
}

bool TextureSet_Load(TextureSet& set, std::span<const std::uint8_t> bytes) {
  set.sprites.clear();
  set.entries.clear();
  const std::uint64_t size = bytes.size();
  // The set is already emptied, so a short input leaves it empty.
  if (size < 64) return false;

  // A failed load leaves the set empty.
  auto fail = [&set] {
    set.sprites.clear();
    set.entries.clear();
    return false;
  };
  const std::uint8_t* p = bytes.data();
  std::uint64_t block = 0;
  if (std::memcmp(p + 8, "BPMF", 4) == 0 && std::memcmp(p + 11, "File", 4) == 0) {
    // A BPM header: sprite count at offset 4, 32-byte sprite entries from offset 16, and the
    // texture block after them.
    const std::uint64_t n = U32(p + 4);
    if (size < 16 + 32 * n) return false;
    set.sprites.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* s = p + 16 + 32 * i;
      SpriteRef ref;
      ref.u = static_cast<std::int16_t>(U16(s + 8));
      ref.v = static_cast<std::int16_t>(U16(s + 10));
      ref.w = static_cast<std::int16_t>(U16(s + 12));
      ref.h = static_cast<std::int16_t>(U16(s + 14));
      ref.palette = s[24];
      ref.texture = s[25];
      set.sprites.push_back(ref);
    }
    // 32 × n + 64 bytes means the first 48-byte record after the sprites is inside the file.
    if (size < 32 * n + 64) return fail();
    block = 16 + 32 * n;
  }

  // Whether to hash is decided once for the whole load.
  Decoder decoder(bytes, TexPack_IsInstalled());
  SharedData d;
  for (std::uint64_t at = block;; at += kGsTextureRecordSize) {
    const Record r = ReadRecord(p + at);
    if (r.data_size != 0) {
      d.present = true;
      d.start = block + r.data_offset;
      d.size = r.data_size;
      d.row_width = r.row_width;
      d.read_offset = 0;
      d.u_data = d.u_cur = r.upload_width;
    } else {
      // Skips add up over consecutive records sharing data; a new upload width replaces u_cur, but
      // u_data keeps the width of the upload itself.
      d.read_offset += std::uint64_t{r.skip_blocks} * 256;
      if (r.upload_width != 0) d.u_cur = r.upload_width;
    }

    TextureEntry e;
    e.width = 1 << r.log2_width;
    e.height = 1 << r.log2_height;
    e.format = r.format;
    const std::uint64_t clut = block + r.clut_offset;
    // The CLUT is copied only when its offset lies in the file, cut at the file's end.
    if (clut < size) {
      const std::uint64_t n = std::min<std::uint64_t>(r.clut_size, size - clut);
      if (!decoder.Charge(n)) return fail();
      e.clut.assign(p + clut, p + clut + n);
    }
    if (!decoder.Decode(r, d, e)) return fail();
    set.entries.push_back(std::move(e));

    // Continuation 0 or 1 ends the chain after this record's entry is pushed.
    if (r.continuation <= 1) return true;
    // The next record must fit whole, else the whole load fails and the set is emptied.
    if (at + 2 * kGsTextureRecordSize > size) return fail();
  }
}

namespace {

// T8 and T8H use 256-entry palettes; every other format uses 16 entries.
bool WidePalette(std::int32_t format) { return format == kPsmT8 || format == kPsmT8H; }

std::uint8_t ScaleAlpha(std::uint8_t a) {
  // Maps the console's 0..128 alpha onto 0..255: 128 gives 255, 64 gives 127, and 200 is capped at
  // 255.
  return static_cast<std::uint8_t>(std::min(255u, (a * 255u) >> 7));
}

// Also caches a name of 0, so a failure is not tried again for that key.
std::uint32_t Cache(TextureEntry& e, std::uint32_t key, std::uint32_t name) {
  e.cache[key] = name;
  return name;
}

}  // namespace

std::vector<std::uint8_t> Tex_Palette(const TextureEntry& entry, std::uint32_t p) {
  const std::uint32_t entries = WidePalette(entry.format) ? 256 : 16;
  const std::uint64_t bytes = entries * 4;
  if (entry.clut.size() < (std::uint64_t{p} + 1) * bytes) return {};
  const std::uint8_t* clut = entry.clut.data() + std::uint64_t{p} * bytes;
  std::vector<std::uint8_t> palette(bytes);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // The synthesizer stores 256-colour palettes with index bits 3 and 4
    // exchanged.
    const std::uint32_t from = entries == 256 ? (i & ~0x18u) | ((i & 8) << 1) | ((i & 16) >> 1) : i;
    std::memcpy(&palette[i * 4], clut + from * 4, 4);
  }
  return palette;
}

std::vector<std::uint8_t> Tex_MakeRgba(const TextureEntry& entry,
                                       std::span<const std::uint8_t> palette) {
  std::vector<std::uint8_t> rgba;
  if (!entry.colour_pixels.empty()) {
    rgba = entry.colour_pixels;
  } else if (!entry.index_pixels.empty() && palette.size() >= 4) {
    // Out-of-range indices wrap: with 16 colours, index 0x1F takes colour 15.
    const std::size_t mask = palette.size() / 4 - 1;  // 15 or 255
    rgba.resize(entry.index_pixels.size() * 4);
    std::uint8_t* out = rgba.data();
    for (const std::uint8_t index : entry.index_pixels) {
      std::memcpy(out, &palette[(index & mask) * 4], 4);
      out += 4;
    }
  } else {
    return rgba;
  }
  // Alpha is scaled before bleeding, so the bleed's test for only 0 and 255 sees the scaled
  // values.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = ScaleAlpha(rgba[i]);
  Tex_BleedColour(rgba.data(), entry.width, entry.height);
  return rgba;
}

std::uint32_t TextureSet_GetTexture(TextureSet& set, const SpriteRef& ref) {
  if (ref.texture >= set.entries.size()) return 0;
  TextureEntry& e = set.entries[ref.texture];
  // Bit 16 keeps textures made with packs on apart from those made with them off; a palette number
  // of at most 255 stays below it.
  const std::uint32_t base_key = TexPack_IsActive() ? 1u << 16 : 0u;

  if (!e.colour_pixels.empty()) {
    const std::uint32_t key = base_key;
    if (auto it = e.cache.find(key); it != e.cache.end()) return it->second;
    if (e.hashed) {
      // Colour textures are looked up with a palette hash of 0.
      if (const std::uint32_t name = TexPack_Lookup(e.data_hash, 0, e.descriptor)) {
        return Cache(e, key, name);
      }
    }
    const auto rgba = Tex_MakeRgba(e, {});
    return Cache(e, key, Renderer_CreateTexture(rgba.data(), e.width, e.height));
  }
  if (e.index_pixels.empty()) return 0;

  const bool wide = WidePalette(e.format);
  // An 8-bit texture takes every fourth palette number: 9 selects palette 2.
  const std::uint32_t p = wide ? ref.palette / 4 : ref.palette;
  const std::uint32_t key = base_key | p;
  if (auto it = e.cache.find(key); it != e.cache.end()) return it->second;
  const auto palette = Tex_Palette(e, p);
  if (palette.empty()) {
    std::fprintf(stderr, "[sprites] palette %d out of range\n", static_cast<int>(p));
    // Caching 0 prints the note once per key.
    return Cache(e, key, 0);
  }
  if (e.hashed && e.format != kPsmT8H) {
    const std::uint64_t palette_hash = Tex_Hash(palette);
    if (const std::uint32_t name = TexPack_Lookup(e.data_hash, palette_hash, e.descriptor)) {
      // A replacement of a texture whose texels are only fully transparent or
      // opaque is drawn as a cut-out.
      const std::size_t mask = palette.size() / 4 - 1;
      // Only alphas of palette entries that texels use are checked, still in the 0..128 range.
      bool used[256] = {};
      for (const std::uint8_t index : e.index_pixels) used[index & mask] = true;
      bool zero = false, partial = false, opaque = false;
      for (std::size_t i = 0; i <= mask; ++i) {
        if (!used[i]) continue;
        const std::uint8_t a = palette[i * 4 + 3];
        zero |= a == 0;
        partial |= a > 0 && a < 128;
        opaque |= a >= 128;
      }
      // For example, used alphas 0 and 128 make a cut-out; 0, 64 and 128 do not.
      Renderer_SetCutout(name, opaque && zero && !partial);
      return Cache(e, key, name);
    }
  }
  const auto rgba = Tex_MakeRgba(e, palette);
  return Cache(e, key, Renderer_CreateTexture(rgba.data(), e.width, e.height));
}

void TextureSet_Release(TextureSet& set) {
  for (TextureEntry& e : set.entries) {
    for (const auto& [key, name] : e.cache) {
      // Pack-owned names and 0 are not released.
      if (name != 0 && !TexPack_IsReplacementTexture(name)) Renderer_ReleaseTexture(name);
    }
    e.cache.clear();
  }
}

// Leaves the picture unchanged when any alpha is neither 0 nor 255, or when it lacks either clear
// or opaque texels. Alpha values are never changed.
void Tex_BleedColour(std::uint8_t* rgba, std::int32_t width, std::int32_t height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  bool any_clear = false, any_opaque = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t a = rgba[i * 4 + 3];
    if (a != 0 && a != 255) return;
    any_clear |= a == 0;
    any_opaque |= a == 255;
  }
  if (!any_clear || !any_opaque) return;

  std::vector<std::uint8_t> mask(count), next(count);
  for (std::size_t i = 0; i < count; ++i) mask[i] = rgba[i * 4 + 3] == 255;
  // Each of at most four passes gives clear texels next to the mask the average colour of their
  // masked neighbours among the eight around them, then adds them to the mask, so colour spreads
  // at most four texels.
  for (int pass = 0; pass < 4; ++pass) {
    next = mask;
    bool filled = false;
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::size_t at = std::size_t(y) * width + x;
        if (mask[at]) continue;
        std::uint32_t sum[3] = {}, n = 0;
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = x + dx, ny = y + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const std::size_t from = std::size_t(ny) * width + nx;
            if (!mask[from]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += rgba[from * 4 + c];
            ++n;
          }
        }
        if (n == 0) continue;
        // Only texels of the mask are read, and only texels outside it are
        // written, so filling in place leaves this pass's sources untouched.
        for (int c = 0; c < 3; ++c) rgba[at * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
        next[at] = 1;
        filled = true;
      }
    }
    // A pass that fills nothing ends the loop early.
    if (!filled) break;
    mask.swap(next);
  }
}

}  // namespace hal::gs
