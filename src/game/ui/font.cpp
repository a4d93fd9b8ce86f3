/*
 * Lays out and draws 16-bit code-unit text with a bitmap font whose state sits in fixed guest
 * words: current and second colour, line height, pitch, kept texture page records, a sorted glyph
 * table, and a seven-word metrics block that each measure or draw call rewrites. Text is walked
 * through ReadEscape, which applies inline colour codes on the font object's colour stack and
 * yields the next ordinary code. Breaks start new lines, and each glyph found becomes one sprite
 * packet in the scratch area. Font_LoadPages and Font_LoadGlyphs must succeed before anything
 * appears. The public Font_ calls dispatch through a replaceable operation table.
 */
#include "game/ui/font.h"

#include <algorithm>
#include <cstdio>

#include "game/ui/gs_words.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/texture_set.h"

namespace {

// The glyph sprite record and the line buffer of centred drawing, in the
// scratchpad: each is handed on and consumed before the next is built.
constexpr GuestAddr kSpriteRecord = ui::kPacketArea;
// The line buffer holds 64 units plus a terminator, 130 bytes starting 256 bytes in, clear of the
// 64-byte sprite record.
constexpr GuestAddr kLineBuffer = ui::kPacketArea + 0x100;
constexpr std::int32_t kLineUnits = 64;

constexpr std::uint32_t kEsc = 27;
constexpr std::uint64_t kPrimSprite = 0x156;

using ui::Trunc;

// Reads outside guest memory give 0, so a text that runs off the end stops as it would at a
// terminator.
std::uint16_t Unit(GuestAddr p) { return Guest_InRange(p, 2) ? Guest_ReadU16(p) : 0; }
bool IsBreak(std::uint32_t c) { return c == 10 || c == 13; }
// Past a break code at p, and its partner when one follows.
GuestAddr SkipBreak(GuestAddr p) { return IsBreak(Unit(p + 2)) ? p + 4 : p + 2; }

std::uint16_t LineHeight() { return Guest_ReadU16(kGuestFontLineHeight); }
std::uint32_t Colour() { return Guest_ReadU32(kGuestFontColour); }
void SetColour(std::uint32_t c) { Guest_WriteU32(kGuestFontColour, c); }

// Metric words: 0 glyph count, 2 left, 4 top, 6 right, 8 bottom, 10 width, 12 height. Each keeps
// only the low 16 bits of its value.
void SetMetric(std::uint32_t offset, std::int64_t value) {
  Guest_WriteU16(kGuestFontMetrics + offset, static_cast<std::uint16_t>(value));
}
// The glyph size words hold what the last Font_FindGlyph wrote (raw size) or Font_DrawGlyph wrote
// (scaled size), or 0 after a failed lookup.
std::uint16_t GlyphWidth() { return Guest_ReadU16(kGuestFontGlyphMetrics + 10); }
void SetGlyphSize(std::int32_t w, std::int32_t h) {
  Guest_WriteU16(kGuestFontGlyphMetrics + 10, static_cast<std::uint16_t>(w));
  Guest_WriteU16(kGuestFontGlyphMetrics + 12, static_cast<std::uint16_t>(h));
}

// The colour stack lives in the font object: count at +4 and the data pointer to 4-byte colours at
// +8.
bool StackUsable(GuestAddr font) { return font != 0 && Guest_InRange(font, kFontSize); }

void PushColour(GuestAddr font, std::uint32_t colour) {
  if (!StackUsable(font)) return;
  const std::int32_t count = Guest_ReadI32(font + 4);
  const GuestAddr data = Guest_ReadU32(font + 8);
  // A text that pushes more than it pops would grow the stack each frame it
  // is drawn: beyond the limit the top is replaced.
  if (count >= kFontColourStackLimit) {
    const GuestAddr top = data + 4 * static_cast<GuestAddr>(count - 1);
    if (Guest_InRange(top, 4)) Guest_WriteU32(top, colour);
    return;
  }
  GArray_PushInt(font, static_cast<std::int32_t>(colour));
}

void PopColour(GuestAddr font) {
  if (!StackUsable(font)) return;
  const std::int32_t count = Guest_ReadI32(font + 4);
  // An empty stack pops nothing and keeps the current colour.
  if (count <= 0) return;
  const GuestAddr top = Guest_ReadU32(font + 8) + 4 * static_cast<GuestAddr>(count - 1);
  if (!Guest_InRange(top, 4)) return;
  SetColour(Guest_ReadU32(top));
  // Only the count drops; the storage stays for later pushes.
  Guest_WriteI32(font + 4, count - 1);
}

// The escape sequence at p: its length in code units (0 when p holds no
// ESC), or kCutShort when the text ends inside a colour code. The end shows
// where the colour's high half would be; a low half of 0 is a real colour
// (red is 0x80ff0000), so a terminator right after ESC 1 is seen only when
// another 0 follows it.
constexpr std::int32_t kCutShort = -1;
std::int32_t EscapeUnits(GuestAddr p) {
  if (Unit(p) != kEsc) return 0;
  switch (Unit(p + 2)) {
    case 1: return Unit(p + 6) == 0 ? kCutShort : 4;
    case 2: return 2;
    // ESC followed by any other code counts as the ESC alone, so that code is then read as an
    // ordinary character.
    default: return 1;
  }
}
// The terminator inside a colour code cut short at p.
GuestAddr CutShortEnd(GuestAddr p) { return Unit(p + 4) == 0 ? p + 4 : p + 6; }

// The escape step on a host-held text pointer. A colour code cut short ends
// the text: the pointer stays on its terminator and nothing is pushed.
std::uint16_t ReadEscape(GuestAddr font, GuestAddr& p) {
  // Only one sequence is consumed per call, so an ESC straight after a complete sequence comes
  // back as an ordinary code.
  const std::int32_t units = EscapeUnits(p);
  if (units == kCutShort) {
    p = CutShortEnd(p);
    return 0;
  }
  if (units == 4) {
    PushColour(font, Colour());
    // The new colour is the two units after ESC 1, low half first, and the old colour is saved for
    // ESC 2 to restore.
    SetColour(Unit(p + 4) | static_cast<std::uint32_t>(Unit(p + 6)) << 16);
  } else if (units == 2) {
    PopColour(font);
  }
  p += 2 * static_cast<GuestAddr>(units);
  return Unit(p);
}

// Payload size of a live guest heap block starting at p, 0 for anything else.
std::uint32_t HeapBlockBytes(GuestAddr p) {
  // A live block starts on a 16-byte boundary after a 16-byte header holding its payload size and
  // a word of 1. A size that runs past the heap end is refused.
  if (p < kGuestHeapStart + 16 || p >= kGuestHeapEnd || (p & 15) != 0) return 0;
  const std::uint32_t size = Guest_ReadU32(p - 16);
  if (Guest_ReadU32(p - 12) != 1 || size > kGuestHeapEnd - p) return 0;
  return size;
}

void SayMissing(std::uint32_t asset) { std::fprintf(stderr, "[archive] asset %#x could not be read\n", asset); }

// Records in the page run of a block of `size` bytes, 0 when the run, its
// count or the data it points to do not fit the bytes.
std::uint32_t CheckedPageRun(GuestAddr block, std::uint32_t size) {
  if (size < kFontPageSize) return 0;
  const std::uint32_t kept = hal::gs::GsTextureRecord{block}.continuation();
  // The first record's continuation is taken as the number of records to keep, and all of them
  // must fit in the block.
  if (kept == 0 || std::uint64_t{kept} * kFontPageSize > size) return 0;
  auto fits = [size](std::uint32_t offset, std::uint32_t bytes) {
    return std::uint64_t{offset} + bytes <= size;
  };
  // Records are walked until one has a continuation below 2. Each non-zero image or palette
  // offset, relative to the block, must leave its data inside the block, and a run that reaches
  // past the block fails.
  for (std::uint32_t i = 0;; ++i) {
    const std::uint64_t at = std::uint64_t{i} * kFontPageSize;
    if (at + kFontPageSize > size) return 0;
    const hal::gs::GsTextureRecord r{block + static_cast<GuestAddr>(at)};
    const std::uint32_t image = r.data_offset();
    const std::uint32_t palette = r.clut_offset();
    if (image != 0 && !fits(image, r.data_size())) return 0;
    if (palette != 0 && !fits(palette, r.clut_size())) return 0;
    if (r.continuation() < 2) return kept;
  }
}

// ---- The built operations ----------------------------------------------------

std::uint32_t SetColor(GuestAddr, std::uint32_t colour) {
  const std::uint32_t old = Colour();
  SetColour(colour);
  return old;
}

std::uint32_t SetSecondColor(GuestAddr, std::uint32_t colour) {
  const std::uint32_t old = Guest_ReadU32(kGuestFontSecondColour);
  Guest_WriteU32(kGuestFontSecondColour, colour);
  return old;
}

// Counts lines (one, plus one per break or break pair) and the widest line. Each found glyph adds
// 16 times its raw width times scale, truncated after each addition, and codes without a glyph add
// nothing. Colour codes change the current colour and the stack here too, since they pass through
// ReadEscape.
void Measure(GuestAddr font, GuestAddr text, float scale) {
  std::int32_t lines = 1, widest = 0, line = 0;
  for (GuestAddr p = text; text != 0;) {
    const std::uint16_t c = ReadEscape(font, p);
    if (c == 0) break;
    if (IsBreak(c)) {
      widest = std::max(widest, line);
      line = 0;
      ++lines;
      p = SkipBreak(p);
      continue;
    }
    if (Font_FindGlyph(font, c) != 0) {
      line = Trunc(static_cast<float>(line) + 16.0f * static_cast<float>(GlyphWidth()) * scale);
    }
    p += 2;
  }
  widest = std::max(widest, line);
  // Height is lines times the truncated scaled line height: 3 lines at line height 352 and scale
  // 0.5 give 3 * 176 = 528.
  const std::int64_t height = std::int64_t{lines} * Trunc(static_cast<float>(LineHeight()) * scale);
  // Left and top are zeroed, and the glyph count word keeps its earlier value.
  SetMetric(2, 0);
  SetMetric(4, 0);
  SetMetric(6, widest);
  SetMetric(10, widest);
  SetMetric(8, height);
  SetMetric(12, height);
}

// Draws from (x, y); returns the final pen and line y. A layout may place a
// text anywhere: the pen's sums wrap as the game's 32-bit arithmetic does.
struct Pen {
  std::int32_t x, y;
};
Pen DrawRun(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth, float scale,
            std::int32_t advance) {
  Pen pen{x, y};
  for (GuestAddr p = text; text != 0;) {
    const std::uint16_t c = ReadEscape(font, p);
    if (c == 0) break;
    if (IsBreak(c)) {
      pen.x = x;
      pen.y = ui::ScreenWrapped(std::int64_t{pen.y} + advance);
      p = SkipBreak(p);
      continue;
    }
    Font_DrawGlyph(font, c, pen.x, pen.y, depth, scale);
    // The advance is the width Font_DrawGlyph left behind, already scaled; a code with no glyph
    // leaves 0.
    pen.x = ui::ScreenMoved(pen.x, GlyphWidth());
    p += 2;
  }
  return pen;
}

std::int32_t DrawText(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      float scale, float spacing) {
  // A spacing of zero makes the line advance follow the glyph scale.
  const float s = spacing != 0.0f ? spacing : scale;
  const Pen pen = DrawRun(font, text, x, y, depth, scale, Trunc(static_cast<float>(LineHeight()) * s));
  // Only left, top, right and bottom are written; the count, width and height words keep their
  // earlier values.
  SetMetric(2, x);
  SetMetric(4, y);
  SetMetric(6, ui::ScreenMoved(pen.x, GlyphWidth()));
  SetMetric(8, Trunc(static_cast<float>(LineHeight()) * scale + static_cast<float>(pen.y)));
  return 0;
}

std::int32_t DrawTextUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                              std::uint32_t depth) {
  // The unscaled form advances lines by the raw line height and also stores width and height.
  const Pen pen = DrawRun(font, text, x, y, depth, 1.0f, LineHeight());
  const std::int32_t right = ui::ScreenMoved(pen.x, GlyphWidth());
  const std::int32_t bottom = ui::ScreenWrapped(std::int64_t{pen.y} + LineHeight());
  SetMetric(2, x);
  SetMetric(4, y);
  SetMetric(6, right);
  SetMetric(8, bottom);
  SetMetric(10, std::int64_t{right} - x);
  SetMetric(12, std::int64_t{bottom} - y);
  return 0;
}

// Centred drawing: lines split at breaks and every 64 units, each measured
// and drawn centred on x, the block centred on y.
template <typename DrawLine>
void DrawCentredLines(GuestAddr font, GuestAddr text, float scale, std::int32_t y, DrawLine draw_line) {
  // The whole text is measured first so the block can be centred on y by its height word. Because
  // each line's own Measure and draw overwrite the metrics, the whole-text values are saved here
  // and restored at the end.
  Measure(font, text, scale);
  std::uint16_t whole[7];
  for (int i = 0; i < 7; ++i) whole[i] = Guest_ReadU16(kGuestFontMetrics + 2 * i);
  const std::int32_t advance = Trunc(static_cast<float>(LineHeight()) * scale);
  // With height 528 and y 1000, the first line starts at 736.
  std::int32_t line_y = ui::ScreenWrapped(std::int64_t{y} - whole[6] / 2);
  for (GuestAddr p = text; text != 0 && Unit(p) != 0;) {
    const GuestAddr line_start = p;
    ReadEscape(font, p);  // an escape that starts a line acts while splitting
    // The code right after a complete escape sequence is an ordinary one.
    bool ordinary = p != line_start;
    std::int32_t n = 0;
    while (n < kLineUnits) {
      const std::uint16_t c = Unit(p);
      if (c == 0) break;
      if (IsBreak(c)) {
        p = SkipBreak(p);
        break;
      }
      std::int32_t units = ordinary ? 0 : EscapeUnits(p);
      if (units == kCutShort) {
        p = CutShortEnd(p);
        break;
      }
      // ESC and another code go together; the code after ESC 1 or ESC 2 is ordinary.
      ordinary = units >= 2;
      // A lone ESC and the code after it are copied as a pair, unless that code ends the text or
      // the line.
      if (units == 1 && Unit(p + 2) != 0 && !IsBreak(Unit(p + 2))) units = 2;
      units = std::max(units, 1);
      // A sequence is never cut: one that does not fit starts the next line.
      if (n + units > kLineUnits) break;
      for (std::int32_t i = 0; i < units; ++i, ++n, p += 2)
        Guest_WriteU16(kLineBuffer + 2 * static_cast<GuestAddr>(n), Unit(p));
    }
    // n is 0 when the line is only a break, which gives an empty line that still advances line_y.
    Guest_WriteU16(kLineBuffer + 2 * static_cast<GuestAddr>(n), 0);
    Measure(font, kLineBuffer, scale);
    // Word 10 of the line's own measurement is its width for centring.
    draw_line(kLineBuffer, Guest_ReadU16(kGuestFontMetrics + 10), line_y);
    line_y = ui::ScreenWrapped(std::int64_t{line_y} + advance);
  }
  for (int i = 0; i < 7; ++i) Guest_WriteU16(kGuestFontMetrics + 2 * i, whole[i]);
}

std::int32_t DrawTextCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                              float scale, float spacing) {
  DrawCentredLines(font, text, scale, y, [&](GuestAddr line, std::int32_t width, std::int32_t line_y) {
    // Each line starts at x minus half its width: width 640 at x 2000 starts at 1680.
    DrawText(font, line, ui::ScreenWrapped(std::int64_t{x} - width / 2), line_y, depth, scale, spacing);
  });
  return 0;
}

std::int32_t DrawTextCenteredUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                      std::uint32_t depth) {
  DrawCentredLines(font, text, 1.0f, y, [&](GuestAddr line, std::int32_t width, std::int32_t line_y) {
    // The unscaled form places each line a further 64 units left.
    DrawTextUnscaled(font, line, ui::ScreenWrapped(std::int64_t{x} - width / 2 - 64), line_y, depth);
  });
  return 0;
}

std::int32_t DrawBox(GuestAddr font, GuestAddr box) {
  // Origin and colour are saved and put back at the end, so neither the layout shifts nor colour
  // codes in the text outlast the call.
  const std::uint16_t x = Guest_ReadU16(box + 8);
  const std::uint16_t y = Guest_ReadU16(box + 10);
  const std::uint32_t colour = Colour();
  const std::uint16_t flags = Guest_ReadU16(box + 24);
  if ((flags & text_box::kColour) != 0) SetColour(Guest_ReadU32(box + 20));
  // Centring runs a measuring pass (draw 0) and moves the origin back by half the measured width
  // and height. Centre takes precedence over right alignment.
  if ((flags & text_box::kCentre) != 0) {
    Font_LayoutBox(font, box, 0);
    Guest_WriteU16(box + 8, static_cast<std::uint16_t>(x - Guest_ReadU16(kGuestFontMetrics + 10) / 2));
    Guest_WriteU16(box + 10, static_cast<std::uint16_t>(y - Guest_ReadU16(kGuestFontMetrics + 12) / 2));
  } else if ((flags & text_box::kRight) != 0) {
    Font_LayoutBox(font, box, 0);
    Guest_WriteU16(box + 8, static_cast<std::uint16_t>(x + Guest_ReadU16(box + 16) -
                                                       Guest_ReadU16(kGuestFontMetrics + 10)));
  }
  // The drawing pass repeats the same layout from the adjusted origin.
  Font_LayoutBox(font, box, 1);
  Guest_WriteU16(box + 8, x);
  Guest_WriteU16(box + 10, y);
  SetColour(colour);
  return 1;
}

GuestAddr GetMetrics(GuestAddr) { return kGuestFontMetrics; }

// Aggregate initialisation fills FontCalls in its field order, so this list must follow that
// order.
constexpr FontCalls kBuilt{&SetColor,         &DrawText,         &DrawTextCentered,
                           &Measure,          &GetMetrics,       &DrawTextUnscaled,
                           &DrawTextCenteredUnscaled, &DrawBox, &SetSecondColor};
// Every public Font_ call dispatches through this pointer; Font_SetCalls swaps it, and null
// restores the built table.
const FontCalls* g_calls = &kBuilt;

}  // namespace

// ---- Set-up --------------------------------------------------------------------

GuestAddr Font_Init(GuestAddr font, GuestAddr display) {
  // The colour stack is cleared only when the object is readable; the global font words are set
  // regardless.
  if (StackUsable(font)) {
    Guest_WriteI32(font + 0, 0);
    Guest_WriteI32(font + 4, 0);
    Guest_WriteU32(font + 8, 0);
  }
  Guest_WriteU32(kGuestFontDisplay, display);
  Guest_WriteU16(kGuestFontPitch, 352);
  Guest_WriteU16(kGuestFontLineHeight, 352);
  for (GuestAddr a = 0x2EE53C; a <= 0x2EE542; a += 2) Guest_WriteU16(a, 0);
  Guest_WriteU32(kGuestFontPages, 0);
  Guest_WriteU16(kGuestFontGlyphCount, 0);
  Guest_WriteU32(kGuestFontGlyphs, 0);
  SetColour(0x80808080u);
  Guest_WriteU32(kGuestFontSecondColour, 0x80FFFFFFu);
  // Clears all seven words of both the text metrics and the glyph size block.
  for (GuestAddr i = 0; i < 14; i += 2) {
    Guest_WriteU16(kGuestFontMetrics + i, 0);
    Guest_WriteU16(kGuestFontGlyphMetrics + i, 0);
  }
  return font;
}

// Turns each record's non-zero image and palette offsets into guest addresses by adding the block
// address, stopping after the first continuation below 2. Because it rewrites the block in place,
// a block must pass through it only once.
GuestAddr Font_RelocatePages(GuestAddr, GuestAddr block) {
  for (GuestAddr at = block;; at += kFontPageSize) {
    const hal::gs::GsTextureRecord r{at};
    for (GuestField<std::uint32_t> field : {r.data_offset(), r.clut_offset()}) {
      if (field != 0) field = field + block;
    }
    if (r.continuation() < 2) break;
  }
  return block;
}

void Font_LoadPagesSized(GuestAddr font, GuestAddr block, std::uint32_t size) {
  // A block that is null, unreadable or fails the record checks is reported, and nothing else
  // changes.
  const std::uint32_t count = block != 0 && Guest_InRange(block, size) ? CheckedPageRun(block, size) : 0;
  if (count == 0) {
    SayMissing(7);
    return;
  }
  Font_RelocatePages(font, block);
  const GuestAddr display = Guest_ReadU32(kGuestFontDisplay);
  // The upload sits between Gs_BeginFrame and GsStub_EndDraw, and another frame is begun before
  // the kept copy is made.
  Gs_BeginFrame(display);
  hal::gs::Gs_UploadTextures(display, block);
  GsStub_EndDraw(display);
  Gs_BeginFrame(display);
  GsStub_BeforeEndFrame(0);
  // Only the counted records are copied into a new block, whose address becomes the page list
  // Font_DrawGlyph reads. If allocation fails, the page list keeps its previous value.
  void* kept = Guest_Alloc(count * kFontPageSize);
  if (kept == nullptr) return;
  std::memcpy(kept, Guest_Ptr(block), count * kFontPageSize);
  Guest_WriteU32(kGuestFontPages, Guest_Addr(kept));
}

void Font_LoadPages(GuestAddr font, GuestAddr block) { Font_LoadPagesSized(font, block, HeapBlockBytes(block)); }

void Font_LoadGlyphsSized(GuestAddr, GuestAddr data, std::uint32_t size) {
  // The data is a 16-bit record count followed by that many glyph records, and they must fit in
  // size. The check runs in 64 bits so a large count cannot wrap.
  const bool readable = data != 0 && size >= 2 && Guest_InRange(data, size);
  const std::uint32_t count = readable ? Guest_ReadU16(data) : 0;
  if (!readable || 2 + std::uint64_t{count} * kFontGlyphSize > size) {
    SayMissing(8);
    return;
  }
  // A zero count still allocates one byte, so the table address is non-zero while lookups, bounded
  // by count 0, find nothing.
  void* table = Guest_Alloc(std::max<std::uint32_t>(count * kFontGlyphSize, 1));
  if (table == nullptr) return;
  std::memcpy(table, Guest_Ptr(data + 2), count * kFontGlyphSize);
  Guest_WriteU16(kGuestFontGlyphCount, static_cast<std::uint16_t>(count));
  Guest_WriteU32(kGuestFontGlyphs, Guest_Addr(table));
}

void Font_LoadGlyphs(GuestAddr font, GuestAddr data) { Font_LoadGlyphsSized(font, data, HeapBlockBytes(data)); }

// ---- Glyphs ----------------------------------------------------------------------

GuestAddr Font_FindGlyph(GuestAddr, std::uint32_t code) {
  // Binary search, so the table must be sorted by ascending code. Codes below 32, breaks and ESC
  // included, never match. A hit stores the glyph's raw width and height, and a miss stores 0, 0.
  const GuestAddr table = Guest_ReadU32(kGuestFontGlyphs);
  if (code >= 32 && table != 0) {
    std::uint32_t low = 0, high = Guest_ReadU16(kGuestFontGlyphCount);
    while (low < high) {
      const std::uint32_t mid = (low + high) / 2;
      const GuestAddr g = table + mid * kFontGlyphSize;
      const std::uint16_t c = Guest_ReadU16(g);
      if (c == code) {
        SetGlyphSize(Guest_ReadU8(g + 8), Guest_ReadU8(g + 9));
        return g;
      }
      if (c < code) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
  }
  SetGlyphSize(0, 0);
  return 0;
}

std::uint16_t Font_ReadEscape(GuestAddr font, GuestAddr text_ptr) {
  GuestAddr p = Guest_ReadU32(text_ptr);
  const std::uint16_t c = ReadEscape(font, p);
  Guest_WriteU32(text_ptr, p);
  return c;
}

std::int32_t Font_DrawGlyph(GuestAddr font, std::uint32_t code, std::int32_t x, std::int32_t y,
                            std::uint32_t depth, float scale) {
  const GuestAddr g = Font_FindGlyph(font, code);
  if (g == 0) return 0;
  // Glyph record: +0 code, +2 and +4 texel position, +6 page in the low four bits, +7 passed to
  // Tex0, +8 width, +9 height.
  const std::uint32_t u = Guest_ReadU16(g + 2), v = Guest_ReadU16(g + 4);
  const std::uint8_t page_byte = Guest_ReadU8(g + 6);
  const std::uint32_t w = Guest_ReadU8(g + 8), h = Guest_ReadU8(g + 9);
  const std::int32_t sw = Trunc(static_cast<float>(w) * scale);
  const std::int32_t sh = Trunc(static_cast<float>(h) * scale);
  SetGlyphSize(sw, sh);

  // A glyph of a page that was never kept draws nothing, but takes its room.
  const GuestAddr pages = Guest_ReadU32(kGuestFontPages);
  const std::uint32_t page = page_byte & 15u;
  if (pages == 0 || page >= hal::gs::GsTextureRecord{pages}.continuation()) return 0;
  const GuestAddr p = pages + page * kFontPageSize;

  // A page byte of 16 or more draws in the second colour.
  const std::uint32_t colour = page_byte >= 16 ? Guest_ReadU32(kGuestFontSecondColour) : Colour();
  const GuestAddr r = kSpriteRecord;
  // The 64-byte packet holds the texture register and the sprite primitive, then texel, colour and
  // position for the top-left corner and then for the bottom-right. The far corner is 16 * w *
  // scale past x, so a 10-wide glyph at scale 1.5 spans 240 units.
  Guest_WriteU64(r + 0, ui::Tex0(p, Guest_ReadU8(g + 7)));
  Guest_WriteU64(r + 8, kPrimSprite);
  Guest_WriteU64(r + 16, ui::Uv(16 * u, 16 * v));
  Guest_WriteU64(r + 24, ui::Rgbaq(colour));
  Guest_WriteU64(r + 32, ui::Xyz(x, y, depth));
  Guest_WriteU64(r + 40, ui::Uv(16 * (u + w), 16 * (v + h)));
  Guest_WriteU64(r + 48, ui::Rgbaq(colour));
  Guest_WriteU64(r + 56, ui::Xyz(Trunc(16.0f * static_cast<float>(w) * scale + static_cast<float>(x)),
                                 Trunc(16.0f * static_cast<float>(h) * scale + static_cast<float>(y)), depth));
  hal::gs::Gs_DrawSpritePacket(Guest_ReadU32(kGuestFontDisplay), r);
  return 1;
}

// ---- Box layout ------------------------------------------------------------------

std::int32_t Font_LayoutBox(GuestAddr font, GuestAddr box, std::int32_t draw) {
  // Box record: +0 text, +4 scale, +8 and +10 origin, +12 depth, +16 and +18 width and height, +20
  // colour, +24 flags.
  const GuestAddr text = Guest_ReadU32(box + 0);
  const float scale = Guest_ReadF32(box + 4);
  const std::int32_t bx = Guest_ReadU16(box + 8), by = Guest_ReadU16(box + 10);
  const std::uint32_t depth = Guest_ReadU32(box + 12);
  const std::uint16_t flags = Guest_ReadU16(box + 24);
  // Without wrap or clip the limit is 0xFFFF, so no 16-bit origin plus width reaches it; with the
  // flag the limit is the origin plus the size, cut to 16 bits.
  const std::int32_t right_limit =
      (flags & text_box::kWrap) != 0 ? static_cast<std::uint16_t>(bx + Guest_ReadU16(box + 16)) : 0xFFFF;
  const std::int32_t bottom_limit =
      (flags & text_box::kClip) != 0 ? static_cast<std::uint16_t>(by + Guest_ReadU16(box + 18)) : 0xFFFF;
  const float line = static_cast<float>(LineHeight()) * scale;
  const std::int32_t pitch = Trunc(static_cast<float>(Guest_ReadU16(kGuestFontPitch)) * scale);

  // widest records the furthest pen reached on any finished line.
  std::int32_t pen_x = bx, pen_y = by, widest = bx, count = 0;
  // Starts a line; true when it falls below the bottom limit (layout stops).
  auto new_line = [&] {
    widest = std::max(widest, pen_x);
    pen_x = bx;
    pen_y = Trunc(line + static_cast<float>(pen_y));
    return pen_y > bottom_limit;
  };
  for (GuestAddr p = text; text != 0;) {
    const std::uint16_t c = ReadEscape(font, p);
    if (c == 0) break;
    // A pen already past the limit, left by a glyph wider than the box, forces a new line before
    // the next code.
    if (pen_x > right_limit && new_line()) break;
    if (IsBreak(c)) {
      if (new_line()) break;
      p = SkipBreak(p);
      continue;
    }
    // Codes without a glyph take no room and are not counted.
    if (Font_FindGlyph(font, c) == 0) {
      p += 2;
      continue;
    }
    const std::int32_t advance = (flags & text_box::kFixedPitch) != 0
                                     ? pitch
                                     : Trunc(16.0f * static_cast<float>(GlyphWidth()) * scale);
    if (pen_x + advance > right_limit && new_line()) break;
    if (draw != 0) Font_DrawGlyph(font, c, pen_x, pen_y, depth, scale);
    ++count;
    pen_x += advance;
    p += 2;
  }
  // The right edge includes the last line's pen and never falls left of the origin.
  const std::int32_t right = std::max({widest, pen_x, bx});
  // The same metrics come out whether or not glyphs are drawn, which DrawBox's measuring pass
  // relies on.
  SetMetric(0, count);
  SetMetric(2, bx);
  SetMetric(4, by);
  SetMetric(6, right);
  SetMetric(8, Trunc(line + static_cast<float>(pen_y)));
  SetMetric(10, right - bx);
  SetMetric(12, Trunc(static_cast<float>(pen_y - by) + line));
  return 0;
}

// ---- The replaceable calls ---------------------------------------------------------

void Font_SetCalls(const FontCalls* calls) { g_calls = calls != nullptr ? calls : &kBuilt; }
const FontCalls& Font_BuiltCalls() { return kBuilt; }

std::uint32_t Font_SetColor(GuestAddr font, std::uint32_t colour) { return g_calls->set_color(font, colour); }
std::uint32_t Font_SetSecondColor(GuestAddr font, std::uint32_t colour) {
  return g_calls->set_second_color(font, colour);
}

std::int32_t Font_DrawText(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y, std::uint32_t depth,
                           float scale, float line_spacing) {
  return g_calls->draw_text(font, text, x, y, depth, scale, line_spacing);
}

std::int32_t Font_DrawTextUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth) {
  return g_calls->draw_text_unscaled(font, text, x, y, depth);
}

std::int32_t Font_DrawTextCentered(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, float scale, float line_spacing) {
  return g_calls->draw_text_centered(font, text, x, y, depth, scale, line_spacing);
}

std::int32_t Font_DrawTextCenteredUnscaled(GuestAddr font, GuestAddr text, std::int32_t x, std::int32_t y,
                                           std::uint32_t depth) {
  return g_calls->draw_text_centered_unscaled(font, text, x, y, depth);
}

void Font_MeasureText(GuestAddr font, GuestAddr text, float scale) { g_calls->measure_text(font, text, scale); }

std::int32_t Font_DrawBox(GuestAddr font, GuestAddr box) { return g_calls->draw_box(font, box); }

GuestAddr Font_GetMetrics(GuestAddr font) { return g_calls->get_metrics(font); }

void Font_DrawTextBox(GuestAddr text, float scale, std::int32_t x, std::int32_t y, std::uint32_t depth,
                      std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint16_t flags) {
  if (text == 0) return;
  // Builds a temporary box on the guest heap, draws it with the global font through the
  // replaceable DrawBox, and frees it. A null text or a failed allocation draws nothing.
  const GuestAddr box = Guest_Addr(Guest_Alloc(kTextBoxSize));
  if (box == 0) return;
  Guest_WriteU32(box, text);
  Guest_WriteF32(box + 4, scale);
  Guest_WriteU16(box + 8, static_cast<std::uint16_t>(x));
  Guest_WriteU16(box + 10, static_cast<std::uint16_t>(y));
  Guest_WriteU32(box + 12, depth);
  Guest_WriteU16(box + 16, static_cast<std::uint16_t>(width));
  Guest_WriteU16(box + 18, static_cast<std::uint16_t>(height));
  Guest_WriteU32(box + 20, colour);
  Guest_WriteU16(box + 24, flags);
  Font_DrawBox(Guest_ReadU32(kGuestFontWord), box);
  Guest_Free(Guest_Ptr(box));
}

std::int32_t Text_MeasureSize(GuestAddr text, std::int32_t* width, std::int32_t* height) {
  const GuestAddr font = Guest_ReadU32(kGuestFontWord);
  Font_MeasureText(font, text, 1.0f);
  // Width and height are divided by 16 to return to glyph-table units: a measured width of 640
  // reports 40.
  const GuestAddr metrics = Font_GetMetrics(font);
  *width = metrics == 0 ? 0 : Guest_ReadU16(metrics + 10) / 16;
  *height = metrics == 0 ? 0 : Guest_ReadU16(metrics + 12) / 16;
  return 1;
}
