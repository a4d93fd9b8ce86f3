/*
 * Serializes the binary files the UI code reads: font pages and glyphs, layouts with their tracks,
 * the layout table, menu packs, card parameters, the sword picture list and UTF-16 character
 * lists. Each builder lays fixed-size records or counted lists into a byte vector through the
 * PutAt, Append and field helpers, with no state shared between builders.
 */
#include "support/ui_builders.h"

#include <cstring>

#include "support/le_bytes.h"

namespace qmr::test {

std::vector<std::uint8_t> BuildFontPages(const std::vector<FontPageSpec>& pages) {
  // The 48-byte page records come first. Data and palettes are appended after them in page order,
  // with offsets counted from the start: with two pages, page 0's 64 data bytes sit at 96 to 159.
  std::vector<std::uint8_t> out(48 * pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const FontPageSpec& p = pages[i];
    const std::size_t r = 48 * i;
    PutAt<std::uint8_t>(out, r + 2, p.psm);
    PutAt<std::uint16_t>(out, r + 4, p.tbp);
    PutAt<std::uint16_t>(out, r + 6, p.tbw);
    PutAt<std::uint16_t>(out, r + 8, p.tw);
    PutAt<std::uint16_t>(out, r + 10, p.th);
    PutAt<std::uint16_t>(out, r + 30, p.cbp);
    // This field counts the pages from this one to the last, so three pages get 3, 2 and 1.
    PutAt<std::uint16_t>(out, r + 40, static_cast<std::uint16_t>(pages.size() - i));
    if (p.data_bytes != 0) {
      PutAt<std::uint32_t>(out, r + 20, p.data_bytes);
      PutAt<std::uint32_t>(out, r + 24, static_cast<std::uint32_t>(out.size()));
      // Page i's data is filled with the value i + 1, so page 0 gets 1s; palettes get 0x80.
      out.resize(out.size() + p.data_bytes, static_cast<std::uint8_t>(i + 1));
    }
    if (p.palette_bytes != 0) {
      PutAt<std::uint32_t>(out, r + 32, p.palette_bytes);
      PutAt<std::uint32_t>(out, r + 36, static_cast<std::uint32_t>(out.size()));
      out.resize(out.size() + p.palette_bytes, 0x80);
    }
  }
  return out;
}

std::vector<std::uint8_t> BuildFontGlyphs(const std::vector<GlyphSpec>& glyphs) {
  std::vector<std::uint8_t> out;
  // A 16-bit glyph count, then each glyph's seven fields in the order listed.
  Append<std::uint16_t>(out, static_cast<std::uint16_t>(glyphs.size()));
  for (const GlyphSpec& g : glyphs) {
    AppendField(out, g.code);
    AppendField(out, g.u);
    AppendField(out, g.v);
    AppendField(out, g.page);
    AppendField(out, g.palette);
    AppendField(out, g.width);
    AppendField(out, g.height);
  }
  return out;
}

std::vector<std::uint8_t> BuildLayout(const std::vector<LayoutElement>& elements,
                                      const std::vector<LayoutTrack>& tracks) {
  std::vector<std::uint8_t> out;
  Append<std::int32_t>(out, static_cast<std::int32_t>(elements.size()));
  for (const LayoutElement& e : elements) {
    const std::size_t at = out.size();
    // Each element is a 112-byte record: the kind byte, then id, sub id and track at 4, 8 and 12,
    // then four 24-byte vertices from 16 (16 + 4 * 24 = 112). Bytes 1-3 stay zero.
    out.resize(at + 112);
    PutAt<std::uint8_t>(out, at, e.kind);
    PutField(out, at + 4, e.id);
    PutField(out, at + 8, e.sub_id);
    PutField(out, at + 12, e.track);
    for (std::size_t i = 0; i < 4; ++i) {
      const LayoutVertex& v = e.vertices[i];
      const std::size_t o = at + 16 + 24 * i;
      PutField(out, o, v.colour);
      PutField(out, o + 4, v.x);
      PutField(out, o + 8, v.y);
      PutField(out, o + 12, v.depth);
      PutField(out, o + 16, v.u);
      PutField(out, o + 20, v.v);
    }
  }
  // The tracks follow all the elements: a count, then each track's length, key count and keys.
  Append<std::int32_t>(out, static_cast<std::int32_t>(tracks.size()));
  for (const LayoutTrack& t : tracks) {
    AppendField(out, t.length);
    Append<std::int32_t>(out, static_cast<std::int32_t>(t.keys.size()));
    for (const LayoutKey& k : t.keys) {
      AppendField(out, k.cell);
      AppendField(out, k.palette);
      AppendField(out, k.start);
    }
  }
  return out;
}

LayoutElement LayoutRect(std::uint8_t kind, std::int32_t id, std::int32_t sub_id, std::int32_t x0,
                         std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  LayoutElement e;
  e.kind = kind;
  e.id = id;
  e.sub_id = sub_id;
  // Corners go (x0, y0), (x1, y0), (x0, y1), (x1, y1): both corners of the first row, then both of
  // the second. Every other vertex field keeps its default.
  e.vertices[0].x = x0;
  e.vertices[0].y = y0;
  e.vertices[1].x = x1;
  e.vertices[1].y = y0;
  e.vertices[2].x = x0;
  e.vertices[2].y = y1;
  e.vertices[3].x = x1;
  e.vertices[3].y = y1;
  return e;
}

std::vector<std::uint8_t> BuildLayoutTable(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<std::uint8_t> out;
  Append<std::int32_t>(out, static_cast<std::int32_t>(entries.size()));
  for (const auto& [layout, sprites] : entries) {
    // Each entry writes its layout, then its sprite name. Each is a 32-bit length followed by the
    // raw characters, with no terminator.
    for (const std::string* s : {&layout, &sprites}) {
      Append<std::int32_t>(out, static_cast<std::int32_t>(s->size()));
      out.insert(out.end(), s->begin(), s->end());
    }
  }
  return out;
}

std::vector<std::uint8_t> BuildMenuPack(const std::vector<std::uint8_t>& sprites,
                                        const std::vector<std::uint8_t>& params) {
  // The 32-byte header leaves bytes 0-15 zero. At 16-31 it holds the sprites' offset (always 32)
  // and size, then the params' offset and size: 100 sprite bytes put the params at 132.
  std::vector<std::uint8_t> out(32);
  PutAt<std::uint32_t>(out, 16, 32);
  PutAt<std::uint32_t>(out, 20, static_cast<std::uint32_t>(sprites.size()));
  PutAt<std::uint32_t>(out, 24, static_cast<std::uint32_t>(32 + sprites.size()));
  PutAt<std::uint32_t>(out, 28, static_cast<std::uint32_t>(params.size()));
  out.insert(out.end(), sprites.begin(), sprites.end());
  out.insert(out.end(), params.begin(), params.end());
  return out;
}

std::vector<std::uint8_t> BuildCardParams(const std::vector<std::int32_t>& block, std::uint32_t count,
                                          std::int32_t length, const std::vector<GlowEventSpec>& events) {
  std::vector<std::uint8_t> out(292);
  // The first 292 bytes hold up to 73 words of `block` (73 * 4 = 292). Extra words are dropped and
  // missing ones stay zero.
  for (std::size_t k = 0; k < block.size() && k < 73; ++k) PutAt<std::int32_t>(out, 4 * k, block[k]);
  Append<std::uint32_t>(out, count);
  Append<std::int32_t>(out, length);
  for (const GlowEventSpec& e : events) {
    // Each event adds six 32-bit words in this order, 24 bytes per event.
    for (std::int32_t v : {e.start, e.rise, e.fall, e.alpha, e.x, e.y}) Append<std::int32_t>(out, v);
  }
  return out;
}

std::vector<std::uint8_t> BuildSwordPictureList(const std::vector<std::string>& paths, std::int64_t count) {
  std::vector<std::uint8_t> out;
  // A negative count writes paths.size(). Any other count is written as given, even when it
  // disagrees with the paths.
  Append<std::uint32_t>(out, static_cast<std::uint32_t>(count < 0 ? static_cast<std::int64_t>(paths.size()) : count));
  for (const std::string& p : paths) {
    // The length is one byte, so a path longer than 255 characters gets its length wrapped.
    out.push_back(static_cast<std::uint8_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

std::string CharacterList(const std::vector<std::u16string>& lines, const std::u16string& rest, bool mark) {
  std::u16string text;
  // With `mark`, the text starts with U+FEFF. Each line ends in CR LF, and a further CR LF
  // separates the lines from `rest`.
  if (mark) text += u'\xFEFF';
  for (const std::u16string& line : lines) text += line + u"\r\n";
  text += u"\r\n" + rest;
  std::string out;
  for (const char16_t u : text) {
    // Each code unit is written low byte first, so 'A' becomes 0x41 0x00.
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace qmr::test
