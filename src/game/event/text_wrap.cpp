/*
 * Wraps text by measuring each candidate line with the game font. The line is copied into the
 * shared event text block, measured there, and its width is read back from the font's metrics
 * record.
 */
#include "game/event/text_wrap.h"

#include "game/event/event_state.h"
#include "game/ui/font.h"

std::u16string TextWrap(const std::u16string& text, float scale, std::int32_t maxWidth) {
  // The width lambda measures through that block, so there is no measuring without it.
  if (EventTextBuffer() == 0) return text;
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  auto width = [&](const std::u16string& s) -> std::int32_t {
    const GuestAddr scratch = Event_CopyText(s);
    Font_MeasureText(font, scratch, scale);
    const GuestAddr metrics = Font_GetMetrics(font);
    const FontMetrics m{metrics};
    // Unreadable metrics give width 0, which lets the word join the line.
    return metrics != 0 && Guest_InRange(m.width().addr(), 2) ? m.width().get() : 0;
  };
  std::u16string out, line;
  const std::size_t n = text.size();
  // b runs up to n inclusive, so the text after the last break is handled too. "a " gives the
  // words "a" and "", and the line keeps its trailing space.
  for (std::size_t b = 0; b <= n;) {
    std::size_t j = text.find_first_of(u" \n", b);
    if (j == std::u16string::npos) j = n;
    const std::u16string word = text.substr(b, j - b);
    std::u16string candidate = line.empty() ? word : line + u" " + word;
    // A line's first word is never measured, so an over-wide word stays whole.
    if (!line.empty() && width(candidate) > maxWidth) {
      out += line + u"\n";
      line = word;
    } else {
      line = std::move(candidate);
    }
    if (j < n && text[j] == u'\n') {
      out += line + u"\n";
      line.clear();
    }
    b = j + 1;
  }
  return out + line;
}
