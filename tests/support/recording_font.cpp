/*
 * Fills a font calls table with recorders that append a Call to the live RecordingFont through
 * g_font. Each text is copied out of guest memory at the moment of the call. The constructor
 * installs the table and the destructor removes it. The draw calls answer 0, DrawBox answers 1,
 * and MeasureText writes the test's width and height into the metrics record.
 */
#include "support/recording_font.h"

namespace qmr::test {

namespace {

RecordingFont* g_font = nullptr;

void Note(const RecordingFont::Call& call) {
  // Every recorder needs a RecordingFont alive, because g_font is set only between its constructor
  // and its destructor.
  g_font->calls.push_back(call);
  if (g_font->on_call) g_font->on_call(g_font->calls.back());
}

std::u16string Text(GuestAddr text) {
  std::u16string s;
  if (text == 0) return s;
  // Reads UTF-16 units up to the zero unit; a zero address gives an empty text.
  for (GuestAddr p = text; Guest_ReadU16(p) != 0; p += 2) s.push_back(static_cast<char16_t>(Guest_ReadU16(p)));
  return s;
}

std::uint32_t SetColor(GuestAddr font, std::uint32_t colour) {
  Note({"SetColor", font, {}, 0, 0, colour, 0, 0});
  return 0;
}

std::int32_t Draw(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth, float scale,
                  float spacing) {
  Note({"DrawText", font, Text(text), x, y, depth, scale, spacing});
  return 0;
}

std::int32_t DrawCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                          float scale, float spacing) {
  Note({"DrawTextCentered", font, Text(text), x, y, depth, scale, spacing});
  return 0;
}

void Measure(GuestAddr font, GuestAddr text, float scale) {
  Note({"MeasureText", font, Text(text), 0, 0, 0, scale, 0});
  Guest_WriteU16(kGuestFontMetrics + 10, g_font->width);
  Guest_WriteU16(kGuestFontMetrics + 12, g_font->height);
}

GuestAddr Metrics(GuestAddr) { return kGuestFontMetrics; }

std::int32_t DrawUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth) {
  Note({"DrawTextUnscaled", font, Text(text), x, y, depth, 1.0f, 0});
  return 0;
}

std::int32_t DrawCenteredUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                  std::uint32_t depth) {
  Note({"DrawTextCenteredUnscaled", font, Text(text), x, y, depth, 1.0f, 0});
  return 0;
}

// A box is noted with its text, corner, depth and flags (in spacing's place).
std::int32_t DrawBox(GuestAddr font, GuestAddr box) {
  // The box record holds the text pointer at +0, scale at +4, x and y at +8 and +10, depth at +12
  // and flags at +24.
  Note({"DrawBox", font, Text(Guest_ReadU32(box)), Guest_ReadU16(box + 8),
                           Guest_ReadU16(box + 10), Guest_ReadU32(box + 12), Guest_ReadF32(box + 4),
                           static_cast<float>(Guest_ReadU16(box + 24))});
  return 1;
}

std::uint32_t SetSecondColor(GuestAddr font, std::uint32_t colour) {
  Note({"SetSecondColor", font, {}, 0, 0, colour, 0, 0});
  return 0;
}

// The initialisation is positional, so this order must match the order of FontCalls' members.
constexpr FontCalls kCalls{&SetColor,     &Draw,    &DrawCentered,  &Measure,       &Metrics,
                           &DrawUnscaled, &DrawCenteredUnscaled, &DrawBox, &SetSecondColor};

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
