#pragma once
// Files of the game interface built in code: the font's page and glyph
// assets, sprite layout files and the layout name table.
#include <cstdint>
#include <string>
#include <vector>

namespace qmr::test {

// One font page: its texture fields; `data` and `palette` bytes follow the
// records in the asset.
struct FontPageSpec {
  std::uint8_t psm = 0x14;
  std::uint16_t tbp = 0, tbw = 1, tw = 6, th = 6, cbp = 0;
  std::uint32_t data_bytes = 16, palette_bytes = 16;
};
// Asset 7: the page records (each +40 the records left to the run's end),
// then each page's data and palette.
std::vector<std::uint8_t> BuildFontPages(const std::vector<FontPageSpec>& pages);

struct GlyphSpec {
  std::uint16_t code = 0, u = 0, v = 0;
  std::uint8_t page = 0, palette = 0, width = 0, height = 0;
};
// Asset 8: u16 count, then the 10-byte records in the order given.
std::vector<std::uint8_t> BuildFontGlyphs(const std::vector<GlyphSpec>& glyphs);

// A sprite layout element and its vertices {colour, x, y, depth, u, v}.
struct LayoutVertex {
  std::uint32_t colour = 0x80808080u;
  std::int32_t x = 0, y = 0, depth = 0, u = 0, v = 0;
};
struct LayoutElement {
  std::uint8_t kind = 2;
  std::int32_t id = 0, sub_id = 0, track = 0;
  LayoutVertex vertices[4];
};
struct LayoutKey {
  std::int32_t cell = 0, palette = 0, start = 0;
};
struct LayoutTrack {
  std::int32_t length = 1;
  std::vector<LayoutKey> keys;
};
// A layout file: N, the 112-byte elements, T, then the tracks.
std::vector<std::uint8_t> BuildLayout(const std::vector<LayoutElement>& elements,
                                      const std::vector<LayoutTrack>& tracks);
// An element spanning (x0, y0) to (x1, y1): vertices 0..3 at the corners
// top-left, top-right, bottom-left, bottom-right.
LayoutElement LayoutRect(std::uint8_t kind, std::int32_t id, std::int32_t sub_id, std::int32_t x0,
                         std::int32_t y0, std::int32_t x1, std::int32_t y1);

// A character list (asset 71) as UTF-16LE bytes: the byte-order mark unless
// `mark` is false, `lines` each ended by CR LF, one empty line (CR LF), then
// `rest`.
std::string CharacterList(const std::vector<std::u16string>& lines, const std::u16string& rest = u"",
                          bool mark = true);

// Asset 44: i32 count, then per entry two length-prefixed names.
std::vector<std::uint8_t> BuildLayoutTable(const std::vector<std::pair<std::string, std::string>>& entries);

// A pack of assets 76 and 77: a 32-byte header whose u32 at +16 and +20 are
// the sprite part's offset and size and at +24 and +28 the parameter part's,
// then both parts.
std::vector<std::uint8_t> BuildMenuPack(const std::vector<std::uint8_t>& sprites,
                                        const std::vector<std::uint8_t>& params);

// One glow event of the card parameters.
struct GlowEventSpec {
  std::int32_t start = 0, rise = 0, fall = 0, alpha = 128, x = 0, y = 0;
};
// The swords data's parameter part: the 292-byte card block (73 i32, missing
// ones 0), the event count, the animation length and the events.
std::vector<std::uint8_t> BuildCardParams(const std::vector<std::int32_t>& block, std::uint32_t count,
                                          std::int32_t length, const std::vector<GlowEventSpec>& events);

// Asset 78: u32 count (`count`, or the number of paths when negative), then
// {u8 length, path} per entry.
std::vector<std::uint8_t> BuildSwordPictureList(const std::vector<std::string>& paths, std::int64_t count = -1);

}  // namespace qmr::test
