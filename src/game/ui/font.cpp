#include "game/ui/font.h"

#include "game/flow/stub_log.h"

namespace {

std::uint32_t DefaultSetColor(GuestAddr, std::uint32_t) {
  Stub_LogOnce("Font_SetColor: the game font is not built");
  return 0;
}

std::int32_t DefaultDrawText(GuestAddr, GuestAddr, std::int32_t, std::int32_t, std::uint32_t, float, float) {
  Stub_LogOnce("Font_DrawText: the game font is not built");
  return 0;
}

std::int32_t DefaultDrawTextCentered(GuestAddr, GuestAddr, std::int32_t, std::int32_t, std::uint32_t, float, float) {
  Stub_LogOnce("Font_DrawTextCentered: the game font is not built");
  return 0;
}

void DefaultMeasureText(GuestAddr, GuestAddr, float) { Stub_LogOnce("Font_MeasureText: the game font is not built"); }

// The record's address is answered even so: callers read it right away.
GuestAddr DefaultGetMetrics(GuestAddr) {
  Stub_LogOnce("Font_GetMetrics: the game font is not built");
  return kGuestFontMetrics;
}

constexpr FontCalls kDefaults{&DefaultSetColor, &DefaultDrawText, &DefaultDrawTextCentered, &DefaultMeasureText,
                              &DefaultGetMetrics};
const FontCalls* g_calls = &kDefaults;

}  // namespace

void Font_SetCalls(const FontCalls* calls) { g_calls = calls != nullptr ? calls : &kDefaults; }

std::uint32_t Font_SetColor(GuestAddr font, std::uint32_t colour) { return g_calls->set_color(font, colour); }

std::int32_t Font_DrawText(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           float scale, float line_spacing) {
  return g_calls->draw_text(font, text, x, y, depth, scale, line_spacing);
}

std::int32_t Font_DrawTextCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, float scale, float line_spacing) {
  return g_calls->draw_text_centered(font, text, x, y, depth, scale, line_spacing);
}

void Font_MeasureText(GuestAddr font, GuestAddr text, float scale) { g_calls->measure_text(font, text, scale); }

GuestAddr Font_GetMetrics(GuestAddr font) { return g_calls->get_metrics(font); }
