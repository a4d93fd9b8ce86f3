#pragma once
// The game font: UTF-16 texts drawn as textured sprites, one glyph table and
// one set of texture pages for the whole game, a current colour with a stack
// for the colour codes inside texts, a second colour for the marked pages and
// a shared metrics record that every measure or draw leaves its extent in.
//
// Positions and sizes are in 1/16 pixel (GS primitive coordinates, y down);
// glyph sizes in the glyph table are texels.
//
// Text codes: ESC 1 lo hi pushes the current colour and makes lo | hi << 16
// current; ESC 2 pops it back (nothing with an empty stack); ESC and any
// other code drops the ESC. One escape at most before each character. LF and
// CR break the line, a pair of them counting once. Other codes below 32 and
// codes without a glyph draw nothing and do not move the pen. 0 ends.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// Guest word holding the game font object.
inline constexpr GuestAddr kGuestFontWord = 0x2EE67C;

// Font record (12 bytes): the colour stack, a GArray of 32-bit colours.
inline constexpr std::uint32_t kFontSize = 12;
// The font's state in fixed guest words.
inline constexpr GuestAddr kGuestFontDisplay = 0x2EE534;     // u32 display context
inline constexpr GuestAddr kGuestFontPitch = 0x2EE538;       // u16 fixed pitch
inline constexpr GuestAddr kGuestFontLineHeight = 0x2EE53A;  // u16 line height
inline constexpr GuestAddr kGuestFontPages = 0x2EE544;       // u32 kept page records
inline constexpr GuestAddr kGuestFontGlyphCount = 0x2EE548;  // u16
inline constexpr GuestAddr kGuestFontGlyphs = 0x2EE54C;      // u32 glyph table
inline constexpr GuestAddr kGuestFontColour = 0x2EDA58;      // u32 current colour
inline constexpr GuestAddr kGuestFontSecondColour = 0x2EDA5C;
// FontMetrics: 7 x u16 {count, left, top, right, bottom, width, height}.
inline constexpr GuestAddr kGuestFontMetrics = 0x308DE0;
// FontGlyphMetrics: same shape; +10/+12 the size of the last glyph.
inline constexpr GuestAddr kGuestFontGlyphMetrics = 0x308DF0;

// The extent the last measure or draw left.
struct FontMetrics : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 14;
  GuestField<std::uint16_t> count() const { return At<std::uint16_t>(0); }
  GuestField<std::uint16_t> left() const { return At<std::uint16_t>(2); }
  GuestField<std::uint16_t> top() const { return At<std::uint16_t>(4); }
  GuestField<std::uint16_t> right() const { return At<std::uint16_t>(6); }
  GuestField<std::uint16_t> bottom() const { return At<std::uint16_t>(8); }
  GuestField<std::uint16_t> width() const { return At<std::uint16_t>(10); }
  GuestField<std::uint16_t> height() const { return At<std::uint16_t>(12); }
};

inline constexpr std::uint32_t kFontGlyphSize = 10;  // FontGlyph
inline constexpr std::uint32_t kFontPageSize = 48;   // FontPage
inline constexpr std::uint32_t kTextBoxSize = 28;    // TextBox
// Colours a text may push before the top is replaced.
inline constexpr std::int32_t kFontColourStackLimit = 64;

// TextBox flags.
namespace text_box {
inline constexpr std::uint16_t kWrap = 0x01;
inline constexpr std::uint16_t kClip = 0x02;
inline constexpr std::uint16_t kCentre = 0x04;
inline constexpr std::uint16_t kRight = 0x10;
inline constexpr std::uint16_t kColour = 0x20;
inline constexpr std::uint16_t kFixedPitch = 0xC0;
}  // namespace text_box

// Set-up, once at boot.
GuestAddr Font_Init(GuestAddr font, GuestAddr display);
// Relocates, uploads and keeps the page records of an asset-7 block of
// `size` bytes. A run that does not fit the bytes loads nothing and says so.
void Font_LoadPagesSized(GuestAddr font, GuestAddr block, std::uint32_t size);
// The same for a block of the guest heap, its size taken from the heap.
void Font_LoadPages(GuestAddr font, GuestAddr block);
// Copies the glyph table of asset-8 data of `size` bytes; a count that does
// not fit the bytes loads nothing and says so.
void Font_LoadGlyphsSized(GuestAddr font, GuestAddr data, std::uint32_t size);
void Font_LoadGlyphs(GuestAddr font, GuestAddr data);
// The relocation of Font_LoadPages alone (no checks); returns the block.
GuestAddr Font_RelocatePages(GuestAddr font, GuestAddr block);

// Glyphs and escapes.
GuestAddr Font_FindGlyph(GuestAddr font, std::uint32_t code);
// Applies an escape at *text_ptr (a guest word holding the text pointer),
// leaves it on the following character and returns that character.
std::uint16_t Font_ReadEscape(GuestAddr font, GuestAddr text_ptr);
std::int32_t Font_DrawGlyph(GuestAddr font, std::uint32_t code, std::int32_t x, std::int32_t y,
                            std::uint32_t depth, float scale);
std::int32_t Font_LayoutBox(GuestAddr font, GuestAddr box, std::int32_t draw);

// Sets the current text colour (RGBA, alpha 0x80 opaque); returns the old one.
std::uint32_t Font_SetColor(GuestAddr font, std::uint32_t colour);
// Sets the colour of glyphs of pages 16 and above; returns the old one.
std::uint32_t Font_SetSecondColor(GuestAddr font, std::uint32_t colour);
// Draws a zero-terminated UTF-16 text at x, y (1/16 pixels); a line spacing
// of 0 moves lines by the scale.
std::int32_t Font_DrawText(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           float scale, float line_spacing);
std::int32_t Font_DrawTextUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth);
// The same with every line centred on x and the block centred on y.
std::int32_t Font_DrawTextCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, float scale, float line_spacing);
std::int32_t Font_DrawTextCenteredUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                           std::uint32_t depth);
// Measures a text into the metrics record without drawing it.
void Font_MeasureText(GuestAddr font, GuestAddr text, float scale);
// Draws a TextBox with its alignment flags; returns 1.
std::int32_t Font_DrawBox(GuestAddr font, GuestAddr box);
// Draws `text` in a TextBox {text, scale, x, y, depth, width, height, colour,
// flags} made for the call; nothing for a null text.
void Font_DrawTextBox(GuestAddr text, float scale, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint16_t flags);
// The guest address of the metrics record.
GuestAddr Font_GetMetrics(GuestAddr font);
// Measures `text` with the game font at scale 1.0 and stores its width and
// height in pixels (the font's 1/16-pixel figures divided by 16). Returns 1.
std::int32_t Text_MeasureSize(GuestAddr text, std::int32_t* width, std::int32_t* height);

// Where the calls above go: the built font, or a test's recording fake.
// Font_SetCalls(nullptr) restores the built-in behaviour.
struct FontCalls {
  std::uint32_t (*set_color)(GuestAddr font, std::uint32_t colour);
  std::int32_t (*draw_text)(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                            float scale, float line_spacing);
  std::int32_t (*draw_text_centered)(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                     std::uint32_t depth, float scale, float line_spacing);
  void (*measure_text)(GuestAddr font, GuestAddr text, float scale);
  GuestAddr (*get_metrics)(GuestAddr font);
  std::int32_t (*draw_text_unscaled)(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                     std::uint32_t depth);
  std::int32_t (*draw_text_centered_unscaled)(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                              std::uint32_t depth);
  std::int32_t (*draw_box)(GuestAddr font, GuestAddr box);
  std::uint32_t (*set_second_color)(GuestAddr font, std::uint32_t colour);
};
void Font_SetCalls(const FontCalls* calls);
// The built font's own calls.
const FontCalls& Font_BuiltCalls();
