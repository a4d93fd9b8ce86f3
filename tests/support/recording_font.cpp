#include "support/recording_font.h"

namespace qmr::test {

namespace {

RecordingFont* g_font = nullptr;

std::u16string Text(GuestAddr text) {
  std::u16string s;
  if (text == 0) return s;
  for (GuestAddr p = text; Guest_ReadU16(p) != 0; p += 2) s.push_back(static_cast<char16_t>(Guest_ReadU16(p)));
  return s;
}

std::uint32_t SetColor(GuestAddr font, std::uint32_t colour) {
  g_font->calls.push_back({"SetColor", font, {}, 0, 0, colour, 0, 0});
  return 0;
}

std::int32_t Draw(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth, float scale,
                  float spacing) {
  g_font->calls.push_back({"DrawText", font, Text(text), x, y, depth, scale, spacing});
  return 0;
}

std::int32_t DrawCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                          float scale, float spacing) {
  g_font->calls.push_back({"DrawTextCentered", font, Text(text), x, y, depth, scale, spacing});
  return 0;
}

void Measure(GuestAddr font, GuestAddr text, float scale) {
  g_font->calls.push_back({"MeasureText", font, Text(text), 0, 0, 0, scale, 0});
  Guest_WriteU16(kGuestFontMetrics + 10, g_font->width);
  Guest_WriteU16(kGuestFontMetrics + 12, g_font->height);
}

GuestAddr Metrics(GuestAddr) { return kGuestFontMetrics; }

constexpr FontCalls kCalls{&SetColor, &Draw, &DrawCentered, &Measure, &Metrics};

}  // namespace

RecordingFont::RecordingFont() {
  g_font = this;
  Font_SetCalls(&kCalls);
}

RecordingFont::~RecordingFont() {
  Font_SetCalls(nullptr);
  g_font = nullptr;
}

}  // namespace qmr::test
