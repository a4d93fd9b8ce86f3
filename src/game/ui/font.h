#pragma once
// The game font's calls as the text layer beneath the interface makes them.
// The font itself is built with the rest of the game interface; until then
// each call only reports, once, that it is missing.
#include <cstdint>

#include "guest/memory.h"

// Guest word holding the game font object.
inline constexpr GuestAddr kGuestFontWord = 0x2EE67C;
// The font's metrics record: u16 width at +10, u16 height at +12, both in
// 1/16 pixels, filled by the last measure or draw.
inline constexpr GuestAddr kGuestFontMetrics = 0x308DE0;

// Sets the current text colour (RGBA, alpha 0x80 opaque); returns the old one.
std::uint32_t Font_SetColor(GuestAddr font, std::uint32_t colour);
// Draws a zero-terminated UTF-16 text at x, y (1/16 pixels); a line spacing
// of 0 moves lines by the scale.
std::int32_t Font_DrawText(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           float scale, float line_spacing);
// The same with every line centred on x and the block centred on y.
std::int32_t Font_DrawTextCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, float scale, float line_spacing);
// Measures a text into the metrics record without drawing it.
void Font_MeasureText(GuestAddr font, GuestAddr text, float scale);
// The guest address of the metrics record.
GuestAddr Font_GetMetrics(GuestAddr font);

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
};
void Font_SetCalls(const FontCalls* calls);
